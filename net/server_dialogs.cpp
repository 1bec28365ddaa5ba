/*
 * Runs blocking server requests with a cancellable wait and reports failures in the error box. A
 * ModalNetWait on the stack installs modal_wait as the HTTP wait hook, and its destructor puts the
 * earlier hook back. The request functions share one pattern: send inside a scope that holds the
 * wait, leave the scope, then show the error.
 */
#include "net/server_dialogs.h"

#include <string>

#include "app/app_state.h"
#include "net/account.h"
#include "platform/clock.h"
#include "ui/dialog.h"
#include "ui/message_box.h"

const char* const WAITING_TEXT = "Waiting for the server... (Escape cancels)";

static bool modal_wait(void* context) {
    ModalNetWait* w = static_cast<ModalNetWait*>(context);
    if (clock_ms() - w->started_ms < MODAL_WAIT_GRACE_MS) return false;
    return dialog_wait_step(w->fb, w->text) != 0;
}

ModalNetWait::ModalNetWait(Framebuffer f, const char* t) : fb(f), text(t), started_ms(clock_ms()) {
    // The hook keeps this object's address, so the object must not move while it lives.
    previous = http_set_wait_hook(HttpWaitHook{modal_wait, this});
}

ModalNetWait::~ModalNetWait() {
    http_set_wait_hook(previous);
}

// A wait the user cancelled needs no message.
static void show(Framebuffer fb, const ServerError& err) {
    if (err.status == HTTP_REQUEST_CANCELLED) return;
    error_box(fb, err.status, err.message.c_str());
}

int sign_out_dialog(Framebuffer fb) {
    std::string text = std::string("You are signed in as ") + login_user + ".";
    if (!confirm_box(fb, "Sign out?", text.c_str(), "Sign out")) return 0;
    clear_account();
    return 1;
}

int upload_save(Framebuffer fb) {
    ServerError err;
    int failed;
    {
        // The inner scope ends the wait before show, so the error box runs with the earlier hook
        // restored.
        ModalNetWait wait(fb, WAITING_TEXT);
        failed = upload_current_save(&err);
    }
    if (!failed) return 0;
    show(fb, err);
    return 1;
}

int tag_action(Framebuffer fb, const char* action, const char* tag) {
    ServerError err;
    int failed;
    {
        ModalNetWait wait(fb, WAITING_TEXT);
        failed = send_tag_action(action, tag, &err);
    }
    if (failed == 0) return 0;
    show(fb, err);
    return 1;
}

void delete_save(Framebuffer fb, const char* id) {
    ServerError err;
    int failed;
    {
        ModalNetWait wait(fb, WAITING_TEXT);
        failed = send_delete(id, &err);
    }
    if (failed) show(fb, err);
}

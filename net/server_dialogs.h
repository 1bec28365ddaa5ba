// The dialogs and single requests through which the user signs in, uploads, tags, votes on and
// deletes simulations. Each is modal or blocking, and shows its failures with the error box.
#pragma once

#include <cstdint>

#include "net/http.h"
#include "render/framebuffer.h"

// Sign-in dialog; changes the account state (the caller writes the preferences when signed_in).
void login_dialog(Framebuffer fb);
// Asks "Sign out?"; confirmed, forgets the account (the caller then writes the preferences, so
// the stored credential goes too). Returns 1 when signed out.
int sign_out_dialog(Framebuffer fb);
// Asks for the simulation's name with a preview: 0 cancelled, 1 same simulation (its id stays),
// 2 new simulation.
int save_dialog(Framebuffer fb);
// Uploads the whole world under save_name: 0 on success, 1 after showing an error.
int upload_save(Framebuffer fb);
// Lists save_tags with delete and vote buttons and a field for a new tag.
void tag_editor(Framebuffer fb);
// action "add", "delete", "vote" or "down" on tag: 0 on success, 1 after showing an error.
int tag_action(Framebuffer fb, const char* action, const char* tag);
// Deletes the simulation id on the server (the browser asks first).
void delete_save(Framebuffer fb, const char* id);

// While alive, blocking requests (http_finish, http_get) keep the window drawn and polled, show
// text in the busy box, and let Escape or a window close cancel them (status 608).
// An answer within MODAL_WAIT_GRACE_MS leaves the window as it was, so quick requests do not
// flash the box.
constexpr uint64_t MODAL_WAIT_GRACE_MS = 300;
struct ModalNetWait {
    Framebuffer fb;
    const char* text;
    HttpWaitHook previous;
    uint64_t started_ms;
    ModalNetWait(Framebuffer fb, const char* text);
    ~ModalNetWait();
    ModalNetWait(const ModalNetWait&) = delete;
    ModalNetWait& operator=(const ModalNetWait&) = delete;
};
// The text shown while a dialog waits for the server.
extern const char* const WAITING_TEXT;

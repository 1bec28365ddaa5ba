#include "net/server_dialogs.h"

#include "net/account.h"
#include "ui/message_box.h"

static void show(Framebuffer fb, const ServerError& err) {
    error_box(fb, err.status, err.message.c_str());
}

void upload_save(Framebuffer fb) {
    ServerError err;
    if (upload_current_save(&err)) show(fb, err);
}

int tag_action(Framebuffer fb, const char* action, const char* tag) {
    ServerError err;
    if (send_tag_action(action, tag, &err) == 0) return 0;
    show(fb, err);
    return 1;
}

void delete_save(Framebuffer fb, const char* id) {
    ServerError err;
    if (send_delete(id, &err)) show(fb, err);
}

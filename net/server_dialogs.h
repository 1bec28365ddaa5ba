// The dialogs and single requests through which the user signs in, uploads, tags, votes on and
// deletes simulations. Each is modal or blocking, and shows its failures with the error box.
#pragma once

#include "render/framebuffer.h"

// Sign-in dialog; changes the account state (the caller writes the preferences when signed_in).
void login_dialog(Framebuffer fb);
// Asks for the simulation's name with a preview: 0 cancelled, 1 same simulation (its id stays),
// 2 new simulation.
int save_dialog(Framebuffer fb);
// Uploads the whole world under save_name.
void upload_save(Framebuffer fb);
// Lists save_tags with delete and vote buttons and a field for a new tag.
void tag_editor(Framebuffer fb);
// action "add", "delete", "vote" or "down" on tag: 0 on success, 1 after showing an error.
int tag_action(Framebuffer fb, const char* action, const char* tag);
// Deletes the simulation id on the server (the browser asks first).
void delete_save(Framebuffer fb, const char* id);

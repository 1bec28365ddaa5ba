// The user's standing with the simulation server and the signed requests that change things
// there. Everything here is free of drawing: the dialogs (net/server_dialogs.h) call these and
// show the ServerError they hand back.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "net/http.h"

// The account: who is signed in, with the MD5 credential of their password.
extern char login_user[64];
extern char login_hash[33];
extern int signed_in;
extern int is_admin;

// The current online save: whether the world came from the server, whether it is the user's
// own, its id, name and tags, and the bytes it was opened from (for reloading).
extern int save_from_server;
extern int save_is_own;
extern char save_id[32];
extern char save_name[64];
extern char save_tags[256];
extern std::vector<uint8_t> opened_save;

// What the error box shows: with status 0 the message alone, else the status code and message.
struct ServerError {
    int status = 0;
    std::string message;
};

// The body of an answer as text: up to its first NUL byte.
std::string answer_text(const HttpResult& r);

// Signs out: login_user and login_hash emptied, signed_in, save_is_own and is_admin cleared.
void clear_account();

// Sign-in answer: 200 with a body starting "OK" signs in (is_admin exactly for "OK ADMIN");
// anything else fills err and clears the account. 0 on success, 1 after a failure.
int apply_login_answer(const HttpResult& r, ServerError* err);

// The rule the POST endpoints share: 0 for a 200 answer starting "OK" or without a body;
// otherwise 1 with err set (the status and its text, or the body as the message).
int check_post_answer(const HttpResult& r, ServerError* err);

// Upload answer: "OK <id>" sets save_id (cut to 15 characters); without an id afterwards the
// upload failed with "No ID supplied by server". On success the id's cached thumbnail is
// dropped (so the browser fetches the new one) and save_is_own is set.
int apply_upload_answer(const HttpResult& r, ServerError* err);

// Tag answer: "OK <tags>" replaces save_tags (cut to 255 characters); "OK" alone keeps them.
int apply_tag_answer(const HttpResult& r, ServerError* err);

// Signed requests, blocking. Each returns 0 on success, 1 with err filled.
// Sets login_user (cut to 63) and login_hash from the password, then asks the server.
int sign_in(const char* user, const char* password, ServerError* err);
// Sends the whole world and its thumbnail as save_name (with save_id when there is one). The
// save sent replaces opened_save whatever the answer.
int upload_current_save(ServerError* err);
// action is "add", "delete", "vote" or "down"; applies to save_id.
int send_tag_action(const char* action, const char* tag, ServerError* err);
int send_delete(const char* id, ServerError* err);

// A tag is 1 to TAG_MAX_LENGTH letters, digits, '_', '.' or '-' (what the server takes); the
// editor checks a new tag before sending it and says so with INVALID_TAG_TEXT.
constexpr size_t TAG_MAX_LENGTH = 32;
extern const char* const INVALID_TAG_TEXT;
bool tag_is_valid(const char* tag);

// Copies src into a buffer of cap bytes, cut to cap - 1 characters.
void copy_cut(char* dst, size_t cap, const char* src);

/*
 * Holds the signed-in account and the current online save in globals, and turns server answers
 * into changes to them. A request function gathers its fields, blocks in http_auth_request, then
 * hands the result to the matching apply or check function, which either accepts it or fills a
 * ServerError. sign_in has to come first, because the other requests are signed with the
 * login_user and login_hash it leaves behind. Errors carry the HTTP status when it is not 200, and
 * status 0 when the server answered 200 with a refusal or the failure was found here.
 */
#include "net/account.h"

#include <cstring>

#include "net/auth_request.h"
#include "net/md5.h"
#include "net/server_url.h"
#include "sim/world.h"
#include "storage/save_format.h"
#include "storage/thumb_cache.h"
#include "storage/thumbnail.h"

char login_user[64] = "";
char login_hash[33] = "";
int signed_in = 0;
int is_admin = 0;
int save_from_server = 0;
int save_is_own = 0;
char save_id[32] = "";
char save_name[64] = "";
char save_tags[256] = "";
std::vector<uint8_t> opened_save;

// cap must be at least 1: cap - 1 is unsigned and would wrap at 0. With cap 16, a 20-character src
// leaves 15 characters and the NUL.
void copy_cut(char* dst, size_t cap, const char* src) {
    size_t n = std::strlen(src);
    if (n > cap - 1) n = cap - 1;
    std::memcpy(dst, src, n);
    dst[n] = 0;
}

std::string answer_text(const HttpResult& r) {
    if (r.body.empty()) return std::string();
    const uint8_t* p = r.body.data();
    const void* nul = std::memchr(p, 0, r.body.size());
    size_t n = nul ? (size_t)((const uint8_t*)nul - p) : r.body.size();
    return std::string((const char*)p, n);
}

static bool starts_ok(const std::string& s) {
    return s.compare(0, 2, "OK") == 0;
}

void clear_account() {
    login_user[0] = 0;
    login_hash[0] = 0;
    signed_in = 0;
    save_is_own = 0;
    is_admin = 0;
}

static void status_error(int status, ServerError* err) {
    err->status = status;
    err->message = http_status_text(status);
}

int apply_login_answer(const HttpResult& r, ServerError* err) {
    std::string body = answer_text(r);
    if (r.status == 200 && starts_ok(body)) {
        signed_in = 1;
        // The whole text is compared, so a longer answer such as "OK ADMINS" signs in without
        // admin rights.
        is_admin = body == "OK ADMIN";
        return 0;
    }
    if (r.status != 200) {
        status_error(r.status, err);
    } else {
        err->status = 0;
        err->message = r.body.empty() ? "Unspecified Error" : body;
    }
    // sign_in has already written login_user and login_hash by now; clearing them keeps refused
    // credentials from lingering for later requests.
    clear_account();
    return 1;
}

int check_post_answer(const HttpResult& r, ServerError* err) {
    if (r.status != 200) {
        status_error(r.status, err);
        return 1;
    }
    if (r.body.empty()) return 0;
    std::string body = answer_text(r);
    if (starts_ok(body)) return 0;
    err->status = 0;
    err->message = body;
    return 1;
}

int apply_upload_answer(const HttpResult& r, ServerError* err) {
    if (check_post_answer(r, err)) return 1;
    std::string body = answer_text(r);
    // The id starts after "OK" and one separator: "OK 123" stores "123". A bare "OK" or an empty
    // body leaves save_id alone, so uploading a save again keeps the id it had.
    if (body.size() > 2) copy_cut(save_id, 16, body.c_str() + 3);
    // An answer without a body is success without data; without an id the save cannot be
    // found again, so it fails like a bare "OK" for a new save.
    if (!save_id[0]) {
        err->status = 0;
        err->message = "No ID supplied by server";
        return 1;
    }
    thumb_cache_remove(save_id);
    save_is_own = 1;
    return 0;
}

int apply_tag_answer(const HttpResult& r, ServerError* err) {
    if (check_post_answer(r, err)) return 1;
    std::string body = answer_text(r);
    if (body.size() > 2) copy_cut(save_tags, sizeof save_tags, body.c_str() + 3);
    return 0;
}

int sign_in(const char* user, const char* password, ServerError* err) {
    copy_cut(login_user, sizeof login_user, user);
    md5_hex(password, 0, login_hash);
    HttpResult r = http_auth_request(server_url("/granulon/login.php").c_str(), nullptr, login_user,
                                     login_hash);
    return apply_login_answer(r, err);
}

int upload_current_save(ServerError* err) {
    std::vector<uint8_t> save = encode_save(0, 0, GRID_WIDTH, GRID_HEIGHT);
    if (save.empty()) {
        err->status = 0;
        err->message = "Could not build the simulation";
        return 1;
    }
    std::vector<uint8_t> thumb = build_thumbnail(1);
    std::vector<AuthField> fields;
    // The order matters: auth_digest hashes the values, and X-Auth-Objects lists the names, in the
    // order they are pushed here.
    fields.push_back({"name", save_name});
    fields.push_back({"data:save.bin", std::string(save.begin(), save.end())});
    fields.push_back({"thumb:thumb.bin", std::string(thumb.begin(), thumb.end())});
    if (save_id[0]) fields.push_back({"id", save_id});
    thumb.clear();
    HttpResult r = http_auth_request(server_url("/granulon/save.php").c_str(), &fields, login_user,
                                     login_hash);
    opened_save = std::move(save);
    return apply_upload_answer(r, err);
}

int send_tag_action(const char* action, const char* tag, ServerError* err) {
    std::string path = std::string("/granulon/tag") + action + ".php";
    std::vector<AuthField> fields{{"id", save_id}, {"tag", tag}};
    HttpResult r =
        http_auth_request(server_url(path.c_str()).c_str(), &fields, login_user, login_hash);
    return apply_tag_answer(r, err);
}

int send_delete(const char* id, ServerError* err) {
    std::vector<AuthField> fields{{"id", id}};
    HttpResult r = http_auth_request(server_url("/granulon/delete.php").c_str(), &fields,
                                     login_user, login_hash);
    // Only the answer is checked; save_id and the other save globals stay as they are even when id
    // names the current save.
    return check_post_answer(r, err);
}

const char* const INVALID_TAG_TEXT = "Tags: 1-32 letters, digits, _ . or -";

bool tag_is_valid(const char* tag) {
    size_t n = std::strlen(tag);
    if (n == 0 || n > TAG_MAX_LENGTH) return false;
    for (const char* p = tag; *p; p++) {
        char c = *p;
        bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                  c == '_' || c == '.' || c == '-';
        if (!ok) return false;
    }
    return true;
}

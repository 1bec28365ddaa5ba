/*
 * Asks the server for the current version in the background, shows a clickable notice when it is
 * newer, and on consent downloads and installs the new program. One request is opened at start;
 * repeated polling turns its answer into new_version_flag and the version pair, which the drawing,
 * hit test and prompt then read. The notice width must be measured before the first drawing, since
 * the box is placed by it. After an update, finish_update compares the version kept in the
 * preferences with this program's.
 */
#include "app/version_check.h"

#include <cstdio>
#include <cstring>
#include <vector>

#include "app/preferences.h"
#include "app/version.h"
#include "net/http.h"
#include "net/server_url.h"
#include "net/update_download.h"
#include "net/update_install.h"
#include "render/text.h"
#include "storage/preferences.h"
#include "ui/message_box.h"

static const char* const NOTICE_TEXT = "A new version is available - click here!";
static const char* const UPDATE_FAILED = "Update failed - try downloading a new version.";
static const char* const UPDATE_PATH = "/update/granulon-win32-sse3.bin";

int new_version_flag = 0;
int new_version_major = 0, new_version_minor = 0;
int version_poll_phase = 0;
int version_notice_w = 0;
static HttpRequest* version_request = nullptr;

bool parse_newer_version(const uint8_t* body, size_t len, int* major, int* minor) {
    char text[32];
    // The body need not end in a NUL, so at most 31 bytes are copied and terminated here for
    // sscanf.
    size_t n = len < sizeof(text) - 1 ? len : sizeof(text) - 1;
    std::memcpy(text, body, n);
    text[n] = 0;
    int a, b;
    if (std::sscanf(text, "%d.%d", &a, &b) != 2) return false;
    // The numbers compare as integers, major first: against 1.9, both 1.10 and 2.0 pass while 1.9
    // itself fails. On failure the outputs stay untouched.
    if (!(a > VERSION_MAJOR || (a == VERSION_MAJOR && b > VERSION_MINOR))) return false;
    *major = a;
    *minor = b;
    return true;
}

bool version_older_than_ours(int major, int minor) {
    return major < VERSION_MAJOR || (major == VERSION_MAJOR && minor < VERSION_MINOR);
}

void version_check_measure() { version_notice_w = text_width(NOTICE_TEXT); }

void version_check_start() {
    std::string url = server_url("/granulon/version.txt");
    version_request = http_start(nullptr, url.c_str(), nullptr, 0, false);
    http_limit_body(version_request, VERSION_ANSWER_LIMIT);
}

void version_check_poll() {
    if (!version_request) return;
    // The request is polled on every 16th call only: phase 0 asks, phases 1 to 15 just count.
    if (version_poll_phase == 0 && http_poll(version_request)) {
        HttpResult res = http_finish(version_request); // releases the request
        version_request = nullptr;
        int major, minor;
        // Any other answer leaves the flag as it was, and with the request released nothing here
        // asks again.
        if (res.status == 200 && !res.body.empty() &&
            parse_newer_version(res.body.data(), res.body.size(), &major, &minor)) {
            new_version_flag = 1;
            new_version_major = major;
            new_version_minor = minor;
        }
    }
    version_poll_phase = (version_poll_phase + 1) % 16;
}

void version_check_release() {
    if (version_request) http_destroy(version_request);
}

void draw_version_notice(Framebuffer fb) {
    if (!new_version_flag) return;
    int w = version_notice_w;
    // With a width of 200 this blackens x 292 to 499; the hit test accepts 293 to 498, one pixel
    // less on each side.
    for (int y = 361; y <= 376; y++)
        for (int x = 492 - w; x <= 499; x++)
            if (x >= 0 && x < SCREEN_WIDTH) fb[y * SCREEN_WIDTH + x] = 0;
    draw_text(fb, 496 - w, 365, NOTICE_TEXT, 255, 216, 32, 255);
    draw_rect(fb, 493 - w, 362, w + 5, 13, 255, 216, 32);
}

bool version_notice_hit(int mx, int my, int buttons, int prev_buttons) {
    if (!new_version_flag || !buttons || prev_buttons) return false;
    int w = version_notice_w;
    return !(mx < 493 - w || mx > 498 || my < 362 || my > 375);
}

bool version_notice_click(Framebuffer fb, int mx, int my, int buttons, int prev_buttons) {
    if (!version_notice_hit(mx, my, buttons, prev_buttons)) return false;
    char text[96];
    std::snprintf(text, sizeof(text), "Your version: %d.%d, new version: %d.%d.", VERSION_MAJOR,
                  VERSION_MINOR, new_version_major, new_version_minor);
    if (!confirm_box(fb, "Do you want to update The Granulon?", text, "Update")) return false;
    std::vector<uint8_t> exe;
    std::string url = server_url(UPDATE_PATH);
    if (!download_update(fb, url.c_str(), update_public_key, &exe)) return false;
    // Written before installing, because success returns at once and this program must then exit;
    // a failed install writes 0 instead.
    write_preferences(1);
    if (install_update(exe.data(), exe.size()) == 0) return true;
    write_preferences(0);
    error_box(fb, 0, UPDATE_FAILED);
    return false;
}

void finish_update(Framebuffer fb) {
    if (!update_pending) return;
    show_busy_message(fb, "Finalizing update...");
    // The comparison is strict, so a stored version equal to ours also counts as a failed update.
    if (!version_older_than_ours(prefs_version_major, prefs_version_minor)) {
        // The program that set the flag was not older than this one: the update did not take.
        remove_update_leftover();
        error_box(fb, 0, UPDATE_FAILED);
    } else if (remove_update_leftover() != 0) {
        error_box(fb, 0, UPDATE_FAILED);
    } else {
        notice_box(fb, "Update success", "You have successfully updated the Granulon!");
    }
    update_pending = 0;
}

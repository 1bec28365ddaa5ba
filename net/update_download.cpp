/*
 * Runs an update download as a polling loop that keeps drawing frames and reading events until the
 * body has arrived or Escape is pressed. The detached signature is then fetched from the same URL
 * with ".sig" added, and unpack_update judges body and signature together. Each failure after the
 * loop is shown in an error box, while Escape returns false without one.
 */
#include "net/update_download.h"

#include <cstdio>
#include <string>

#include "net/http.h"
#include "net/update_file.h"
#include "render/text.h"
#include "ui/dialog.h"
#include "ui/events.h"
#include "ui/message_box.h"

static void draw_centred(Framebuffer fb, const char* text, int y, int r, int g, int b) {
    draw_text(fb, 272 - (text_width(text) - 1) / 2, y, text, r, g, b, 255);
}

void draw_update_progress(Framebuffer fb, uint32_t received, uint32_t length) {
    clear_rect_inside(fb, 150, 160, 244, 64);
    draw_rect(fb, 152, 162, 240, 60, 192, 192, 192);
    draw_text(fb, 160, 170, "Please wait", 255, 216, 32, 255);
    draw_text(fb, 160, 188, "Downloading update...", 255, 255, 255, 255);
    if (length > 0) {
        // Clamped so the bar cannot leave its frame, and 64 bits wide because 236 times a body
        // above about 18 MB overflows 32 bits. With 1 MiB of 4 MiB received, the bar is 59 pixels
        // wide and the text says 25%.
        uint64_t done = received > length ? length : received;
        int bar = (int)(done * 236 / length);
        for (int y = 208; y <= 220; y++)
            for (int x = 154; x < 154 + bar; x++) blend_pixel(fb, x, y, 0xFF, 0xD8, 0x20, 255);
        int percent = (int)(done * 100 / length);
        char text[16];
        std::snprintf(text, sizeof(text), "%d%%", percent);
        // The percentage is centred at x = 272, which the bar reaches at 50% (154 + 118), so the
        // text turns from light grey to black there to stay readable.
        int grey = percent < 50 ? 192 : 0;
        draw_centred(fb, text, 210, grey, grey, grey);
    } else {
        draw_centred(fb, "Waiting...", 210, 255, 216, 32);
    }
    draw_rect(fb, 152, 206, 240, 16, 192, 192, 192);
}

bool download_update(Framebuffer fb, const char* url, const uint8_t public_key[32],
                     std::vector<uint8_t>* exe) {
    HttpRequest* req = http_start(nullptr, url, nullptr, 0, false);
    http_limit_body(req, UPDATE_DOWNLOAD_LIMIT);
    http_set_deadline(req, UPDATE_DOWNLOAD_DEADLINE);
    while (!http_poll(req)) {
        // Escape stops the download; a quit request is left for the main loop.
        poll_events();
        if (escape_pressed()) {
            http_destroy(req);
            return false;
        }
        uint32_t length = 0, received = 0;
        http_progress(req, &length, &received);
        draw_update_progress(fb, received, length);
        present_frame(fb);
    }
    HttpResult res = http_finish(req);
    if (res.status != 200) {
        error_box(fb, res.status, http_status_text(res.status));
        return false;
    }
    if (res.body.empty()) {
        error_box(fb, 0, "Server did not return data");
        return false;
    }
    // The detached signature of the executable sits beside it.
    std::string sig_url = std::string(url) + ".sig";
    HttpResult sig = http_get(sig_url.c_str());
    // A signature that could not be fetched is passed as null, which unpack_update refuses, so it
    // ends in the same message as a damaged body.
    const uint8_t* sig_bytes = sig.status == 200 ? sig.body.data() : nullptr;
    size_t sig_len = sig.status == 200 ? sig.body.size() : 0;
    if (unpack_update(res.body.data(), res.body.size(), sig_bytes, sig_len, public_key, exe) != 0) {
        error_box(fb, 0, "Downloaded update is corrupted");
        return false;
    }
    return true;
}

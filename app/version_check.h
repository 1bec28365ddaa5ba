// Asking the server for the current version, the new-version notice, the update prompt, and
// finishing an update on the first start of the new program.
#pragma once
#include <cstddef>
#include <cstdint>

#include "render/framebuffer.h"

// The version text is a few characters; a longer answer is refused unread.
constexpr size_t VERSION_ANSWER_LIMIT = 1024;

extern int new_version_flag;
extern int new_version_major, new_version_minor;
extern int version_poll_phase;
// Width of the notice text minus 1, measured once at start-up.
extern int version_notice_w;

// Reads "%d.%d" from the start of a version body; true when the pair is newer than ours.
bool parse_newer_version(const uint8_t* body, size_t len, int* major, int* minor);
// Whether a stored version major.minor is older than this program.
bool version_older_than_ours(int major, int minor);

void version_check_measure();
void version_check_start();
void version_check_poll();
void version_check_release();
void draw_version_notice(Framebuffer fb);
// A fresh click on the new-version notice.
bool version_notice_hit(int mx, int my, int buttons, int prev_buttons);
// A fresh click inside the notice offers the update; returns true when the new program runs and
// this one must exit with status 0.
bool version_notice_click(Framebuffer fb, int mx, int my, int buttons, int prev_buttons);
// First iteration after an update: reports whether it took, and clears the flag in memory.
void finish_update(Framebuffer fb);

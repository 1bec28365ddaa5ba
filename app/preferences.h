// The preferences file read into and written from the state of its owners: the account and the
// proxy (net/), the display scale and mode (render/), and the version and update flag kept here.
#pragma once

// What the file said about the program that wrote it (0, 0 when it said nothing), and whether
// that program had just installed an update.
extern int prefs_version_major;
extern int prefs_version_minor;
extern int update_pending;

// Every field at its default.
void set_preference_defaults();
// Sets the defaults, then takes what the file holds; a missing or damaged file leaves defaults.
void read_preferences_file(const char* path);
void read_preferences();
// Writes every field with this program's version and the given update flag: 0 on success, -1
// when the file could not be written (what it held before is then unchanged).
int write_preferences_file(const char* path, int pending);
int write_preferences(int pending);

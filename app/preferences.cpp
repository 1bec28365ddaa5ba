/*
 * Carries settings between the preferences file and the globals of the modules that own them,
 * using a Preferences record in between. Reading replaces all of those globals at once through
 * take. Writing gathers them again but stamps the running program's version, not the one that was
 * read.
 */
#include "app/preferences.h"

#include <cstring>

#include "app/version.h"
#include "net/account.h"
#include "net/server_url.h"
#include "render/display_modes.h"
#include "render/framebuffer.h"
#include "sim/world.h"
#include "storage/preferences.h"

int prefs_version_major = 0;
int prefs_version_minor = 0;
int update_pending = 0;

static void take(const Preferences& p) {
    // Copies whole arrays, so the record's fields must be at least as large as the globals.
    std::memcpy(login_user, p.user, sizeof(login_user));
    std::memcpy(login_hash, p.hash, sizeof(login_hash));
    signed_in = p.signed_in;
    display_scale = p.display_scale;
    display_mode = p.display_mode;
    is_admin = p.is_admin;
    std::memcpy(proxy_setting, p.proxy, sizeof(proxy_setting));
    prefs_version_major = p.version_major;
    prefs_version_minor = p.version_minor;
    update_pending = p.update_pending;
}

void set_preference_defaults() {
    take(Preferences{});
}

void read_preferences_file(const char* path) {
    Preferences p;
    load_preferences(path, &p);
    take(p);
}

void read_preferences() {
    read_preferences_file(PREFS_FILE);
}

int write_preferences_file(const char* path, int pending) {
    Preferences p;
    copy_cut(p.user, sizeof(p.user), login_user);
    copy_cut(p.hash, sizeof(p.hash), login_hash);
    p.signed_in = signed_in;
    p.display_scale = display_scale;
    p.display_mode = display_mode;
    p.is_admin = is_admin;
    copy_cut(p.proxy, sizeof(p.proxy), proxy_setting);
    p.version_major = VERSION_MAJOR;
    p.version_minor = VERSION_MINOR;
    // Taken from the caller; the update_pending global is neither used nor changed by writing.
    p.update_pending = pending;
    return store_preferences(path, p);
}

int write_preferences(int pending) {
    return write_preferences_file(PREFS_FILE, pending);
}

// The preferences file is read at every start: any content must leave bounded texts and valid
// settings, never overflow the account or proxy texts.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "app/preferences.h"
#include "app/app_state.h"
#include "platform/credential_protect.h"
#include "render/framebuffer.h"
#include "sim/world.h"
#include "storage/preferences.h"

// An empty TMPDIR counts as unset.
static std::string scratch(const char* leaf) {
    const char* tmp = std::getenv("TMPDIR");
    return std::string(tmp && tmp[0] ? tmp : "/tmp") + "/" + leaf;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::string file = scratch("granulon-prefs-fuzz.def");
    static bool keyed = false;
    // Runs once per process, with the key path set before the first credential call; the sealed
    // text is dropped.
    if (!keyed) {
        credential_key_path = scratch("granulon-prefs-fuzz.key");
        std::string sealed;
        protect_credential("0123456789abcdef0123456789abcdef", &sealed);
        keyed = true;
    }
    // Opening with "wb" truncates, so nothing of a longer earlier input remains behind a short
    // one.
    FILE* f = std::fopen(file.c_str(), "wb");
    if (!f) return 0;
    if (size) std::fwrite(data, 1, size, f);
    std::fclose(f);
    read_preferences_file(file.c_str());
    // strlen leaves out the final NUL: a hash of 32 characters passes, one of 33 aborts. The
    // settings are not reset here between inputs, so values left by an earlier one are checked
    // too.
    if (std::strlen(login_user) > 63 || std::strlen(login_hash) > 32 ||
        std::strlen(proxy_setting) > 255)
        std::abort();
    if ((display_scale != 1 && display_scale != 2) || display_mode < 0 || display_mode > 3)
        std::abort();
    return 0;
}

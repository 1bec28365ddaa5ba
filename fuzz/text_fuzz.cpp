// Text drawing and the text field take bytes from saves, stamps and server answers (names,
// tags, sign texts): any bytes must draw, measure and edit without reading or writing outside.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "render/text.h"
#include "ui/events.h"
#include "ui/text_field.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static std::vector<uint32_t> fb(SCREEN_WIDTH * SCREEN_HEIGHT);
    if (size < 8) return 0;
    int x = (int16_t)(data[0] | data[1] << 8) % 700;
    int y = (int16_t)(data[2] | data[3] << 8) % 600;
    int max_width = data[4] * 3 - 100;
    int key = data[5] | (data[6] & 1) << 8;
    int mods = data[7];
    std::string text((const char*)data + 8, size - 8);
    text = text.c_str(); // up to the first NUL, as the callers pass it
    draw_text(fb.data(), x, y, text.c_str(), 255, 255, 255, data[4]);
    draw_text_ellipsis(fb.data(), x, y, max_width, text.c_str(), 255, 255, 255, 255);
    text_width(text.c_str());
    text_width_n(text.c_str(), data[5]);
    text_index_at(text.c_str(), x);

    TextField f{};
    f.x = x;
    f.y = y;
    f.width = max_width;
    f.hit_margin = 1;
    f.masked = mods & 1;
    f.focused = 1;
    text_field_set(&f, text.c_str());
    f.cursor = data[6];
    last_key = key;
    last_char = data[6];
    key_mods = mods & 0xC0;
    text_field_update(x + data[7] % 200, y, mods & 2, &f);
    draw_text_field(fb.data(), &f);
    last_key = last_char = key_mods = 0;
    return 0;
}

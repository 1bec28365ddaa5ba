// Stamp files are drawn as previews before anything is loaded: any bytes must give an image of
// the declared size or none.
#include <cstdint>
#include <cstdlib>

#include "storage/save_format.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    int w = 0, h = 0;
    std::vector<uint32_t> image = render_save_preview(data, size, &w, &h);
    if (!image.empty() && image.size() != (size_t)w * h) std::abort();
    return 0;
}

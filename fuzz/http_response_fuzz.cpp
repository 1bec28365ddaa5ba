// Feeds arbitrary server bytes to the response parser, in pieces whose sizes come from the
// input, and checks that it never keeps more body than it was given nor more than its caps.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "net/http.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    size_t step = data[0] % 17 + 1;
    data++;
    size--;
    HttpResponse r;
    http_response_reset(&r);
    if (data[-1] >= 128) r.body_limit = 100; // a small cap, reached by small inputs
    size_t used = 0;
    while (used < size && !r.done) {
        size_t n = size - used < step ? size - used : step;
        used += http_response_feed(&r, data + used, n);
    }
    if (r.body.size() > used) std::abort();
    if (r.body.size() > r.body_limit || r.line.size() > HTTP_MAX_LINE) std::abort();
    if (r.head_bytes > HTTP_MAX_HEAD + 1) std::abort(); // the byte over the cap is counted
    if (r.done && !http_response_byte(&r, 'x')) std::abort();
    (void)http_status_text(static_cast<int>(r.status));
    return 0;
}

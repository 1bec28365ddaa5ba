// Search answers come from the network: parsing any bytes must neither crash nor overread.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "app/search_response.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    // The first byte picks whether vote counts are expected; the rest is the answer, copied to
    // a buffer of its exact size so any read past the end is caught.
    bool votes = data[0] & 1;
    std::vector<char> body(data + 1, data + size);
    static SearchResult results[MAX_SEARCH_RESULTS];
    std::vector<PopularTag> tags;
    int n = parse_search_response(body.data(), body.size(), votes, results, tags);
    if (n < 0 || n > SEARCH_RESULT_LIMIT || tags.size() > (size_t)MAX_POPULAR_TAGS) std::abort();
    for (int i = 0; i < MAX_SEARCH_RESULTS; i++)
        if (i >= n && !results[i].id.empty()) std::abort();
    return 0;
}

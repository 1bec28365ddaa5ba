/*
 * Exercises building, packing and drawing thumbnails of the particle world, and the cache that
 * keeps thumbnail bytes under string ids. The image tests place particles and walls or fill a raw
 * image by hand, then compare bytes or screen pixels with values worked out here. The cache tests
 * watch both lookup results and the entries' slots and ages. World and cache are global state, so
 * tests that use them reset them first.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "render/framebuffer.h"
#include "sim/world.h"
#include "storage/bzip.h"
#include "storage/thumb_cache.h"
#include "storage/thumbnail.h"
#include "support/storage_helpers.h"

namespace {

// Builds a packed thumbnail whose header fields can be varied one at a time. Width and height
// count cells, not pixels, which lets them fit in a byte: 136 * 4 = 544 and 96 * 4 = 384.
std::vector<uint8_t> compressed_image(const std::vector<uint8_t>& image, int version = 22,
                                      int cell = 4, int w = 136, int h = 96) {
    std::vector<uint8_t> out = {0x53,          0x68,       0x49,      0x74, (uint8_t)version,
                                (uint8_t)cell, (uint8_t)w, (uint8_t)h};
    // The stream is appended after the eight header bytes, so the header itself stays
    // uncompressed.
    bz_compress_append(out, image.data(), image.size());
    return out;
}

struct Screen {
    // The fill is neither black nor a colour the tests expect to be drawn, so a pixel left
    // untouched can be told from one drawn as empty.
    std::vector<uint32_t> px = std::vector<uint32_t>(SCREEN_WIDTH * SCREEN_HEIGHT, 0x123456);
    uint32_t at(int x, int y) const { return px[y * SCREEN_WIDTH + x]; }
};

uint32_t channel(uint32_t c, int shift) {
    return (c >> shift) & 0xFF;
}

} // namespace

TEST(Thumbnail, RawImageOfTheWorld) {
    storage_reset_world();
    // Fractional positions round to the nearest pixel: (10.4, 20.6) lands in column 10, row 21.
    storage_put_particle(3, WATR, 10.4f, 20.6f);
    std::vector<uint8_t> img = build_thumbnail(0);
    ASSERT_EQ(THUMB_IMAGE_SIZE, img.size());
    for (size_t i = 0; i < img.size(); i++)
        ASSERT_EQ(i == 21 * 544 + 10 ? (int)WATR : 0, img[i]) << i;

    // A wall covers its whole cell, over the particle.
    storage_put_particle(4, DUST, 41, 42);
    // Just past the wall's corner: the cell covers 40 to 43 on both axes, so this particle must
    // survive while the one at (41, 42) is hidden.
    storage_put_particle(5, OIL, 44, 44);
    wall_grid[cell_index(40, 40)] = WALL_ABSORB;
    img = build_thumbnail(0);
    for (int y = 40; y < 44; y++)
        for (int x = 40; x < 44; x++)
            EXPECT_EQ(THUMB_WALL, img[y * 544 + x]);
    EXPECT_EQ(OIL, img[44 * 544 + 44]);
    EXPECT_EQ(0, img[39 * 544 + 40]);
}

TEST(Thumbnail, CompressedRoundTripDraws) {
    storage_reset_world();
    // A 12 by 12 patch fills exactly four 6 by 6 blocks at the scale used below, so each of their
    // 36 pixels has the same colour.
    for (int x = 0; x < 12; x++)
        for (int y = 0; y < 12; y++)
            storage_put_particle(y * 12 + x, PLNT, (float)x, (float)y);
    std::vector<uint8_t> packed = build_thumbnail(1);
    ASSERT_GT(packed.size(), 8u);
    const uint8_t head[8] = {0x53, 0x68, 0x49, 0x74, 22, 4, 136, 96};
    EXPECT_EQ(0, std::memcmp(packed.data(), head, 8));
    std::vector<uint8_t> image(THUMB_IMAGE_SIZE);
    // Decompression starts after the header, and the result must equal the uncompressed build of
    // the same world.
    ASSERT_EQ(0, bz_decompress(packed.data() + 8, packed.size() - 8, image));
    EXPECT_EQ(build_thumbnail(0), image);

    Screen s;
    ASSERT_EQ(THUMB_OK, draw_thumbnail(packed.data(), packed.size(), 1, s.px.data(), 100, 50, 6));
    uint32_t plant = ElementTable[PLNT].colour;
    // A block of one element draws that colour within the truncation of 256 / n.
    uint32_t q = 256 / 36;
    // Here q is 7, so the factor is 36 * 7 = 252 rather than 256: a channel of 255 comes out as
    // 255 * 252 >> 8 = 251.
    uint32_t want = ((channel(plant, 16) * 36 * q) >> 8) << 16 |
                    ((channel(plant, 8) * 36 * q) >> 8) << 8 | ((channel(plant, 0) * 36 * q) >> 8);
    EXPECT_EQ(want, s.at(100, 50));
    EXPECT_EQ(want, s.at(101, 51));
    // The third block holds no particles; it is still drawn, as black, instead of keeping the
    // background.
    EXPECT_EQ(0u, s.at(102, 50));
    // 544 / 6 = 90 columns and 384 / 6 = 64 rows are drawn, nothing beyond.
    EXPECT_EQ(0u, s.at(189, 113));
    EXPECT_EQ(0x123456u, s.at(190, 113));
    EXPECT_EQ(0x123456u, s.at(189, 114));
    EXPECT_EQ(0x123456u, s.at(99, 50));
}

TEST(Thumbnail, BlockAveraging) {
    std::vector<uint8_t> img(THUMB_IMAGE_SIZE, 0);
    // Block (0, 0): 16 walls. Block (1, 0): 8 walls and 8 WATR pixels.
    for (int y = 0; y < 4; y++)
        for (int x = 0; x < 8; x++)
            img[y * 544 + x] = (x < 4 || y < 2) ? THUMB_WALL : (uint8_t)WATR;
    Screen s;
    ASSERT_EQ(THUMB_OK, draw_thumbnail(img.data(), img.size(), 0, s.px.data(), 204, 154, 4));
    // A wall pixel adds 256 to each channel but counts twice in the divisor, giving mid grey: 16 *
    // 256 * (256 / 32) >> 8 = 128, or 0x80.
    EXPECT_EQ(0x808080u, s.at(204, 154));
    // Eight walls count as 16 and eight WATR pixels as 8, hence 24 and q = 10. A channel that is 0
    // in WATR gives 2048 * 10 >> 8 = 80.
    uint32_t w = ElementTable[WATR].colour, q = 256 / 24;
    auto mix = [&](int shift) { return ((8 * 256 + 8 * channel(w, shift)) * q) >> 8; };
    EXPECT_EQ(mix(16) << 16 | mix(8) << 8 | mix(0), s.at(205, 154));
    EXPECT_EQ(0u, s.at(206, 154));
    EXPECT_EQ(0x123456u, s.at(204 + 136, 154));
}

TEST(Thumbnail, Results) {
    std::vector<uint8_t> img(THUMB_IMAGE_SIZE, 0);
    std::vector<uint8_t> bad_value = img;
    // Only one pixel differs from the blank image, so a rejection can come only from its value.
    bad_value[1000] = 100;
    std::vector<uint8_t> good = compressed_image(img);
    std::vector<uint8_t> bad_magic = good;
    bad_magic[0] = 'X';
    std::vector<uint8_t> too_long(THUMB_IMAGE_SIZE + 1, 0);
    // Each failing case departs from a good input in one respect where possible, so the result
    // points at a single check. Header faults have results of their own; damaged or wrongly sized
    // data gives THUMB_CORRUPT.
    struct Case {
        const char* what;
        std::vector<uint8_t> data;
        int compressed;
        int want;
    } cases[] = {
        {"fine", good, 1, THUMB_OK},
        {"version 23", compressed_image(img, 23), 1, THUMB_NEWER_VERSION},
        {"width 135", compressed_image(img, 22, 4, 135), 1, THUMB_WRONG_GEOMETRY},
        {"height 95", compressed_image(img, 22, 4, 136, 95), 1, THUMB_WRONG_GEOMETRY},
        {"cell size 2", compressed_image(img, 22, 2), 1, THUMB_WRONG_GEOMETRY},
        {"value 100", compressed_image(bad_value, 22), 1, THUMB_CORRUPT},
        {"raw value 100", bad_value, 0, THUMB_CORRUPT},
        {"failed download placeholder", std::vector<uint8_t>(4, 0), 1, THUMB_CORRUPT},
        {"bad magic", bad_magic, 1, THUMB_CORRUPT},
        {"short image", compressed_image(std::vector<uint8_t>(1000, 0)), 1, THUMB_CORRUPT},
        {"long image", compressed_image(too_long), 1, THUMB_CORRUPT},
        {"cut stream", std::vector<uint8_t>(good.begin(), good.end() - 10), 1, THUMB_CORRUPT},
        {"raw too short", std::vector<uint8_t>(THUMB_IMAGE_SIZE - 1, 0), 0, THUMB_CORRUPT},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Screen s;
        EXPECT_EQ(c.want,
                  draw_thumbnail(c.data.data(), c.data.size(), c.compressed, s.px.data(), 0, 0, 3));
    }
}

// A successful lookup has to refresh an entry's age, otherwise insertion order alone would decide
// what is evicted.
TEST(ThumbCache, EvictsTheLeastRecentlyUsed) {
    thumb_cache_clear();
    for (int i = 0; i < THUMB_CACHE_SIZE; i++) {
        std::string id = std::to_string(i);
        uint8_t b = (uint8_t)i;
        // Both the id and the byte go out of scope after each pass, so the lookups below need the
        // cache to hold its own copies.
        thumb_cache_put(id.c_str(), &b, 1);
    }
    std::vector<uint8_t> out;
    ASSERT_EQ(0, thumb_cache_get("0", out)); // "0" is now the most recent; "1" the oldest
    EXPECT_EQ(std::vector<uint8_t>{0}, out);
    uint8_t b = 99;
    thumb_cache_put("new", &b, 1);
    EXPECT_EQ(-1, thumb_cache_get("1", out));
    EXPECT_EQ(0, thumb_cache_get("0", out));
    // With "1" gone and "0" refreshed again, "2" is the oldest entry and gives up its slot.
    thumb_cache_put("newer", &b, 1);
    EXPECT_EQ(-1, thumb_cache_get("2", out));
    EXPECT_EQ(0, thumb_cache_get("new", out));
    EXPECT_EQ(std::vector<uint8_t>{99}, out);

    // The ages stay distinct ranks 0..255.
    std::vector<int> seen(THUMB_CACHE_SIZE, 0);
    for (const ThumbCacheEntry& e : thumb_cache.entries) {
        ASSERT_TRUE(e.used);
        ASSERT_GE(e.age, 0);
        ASSERT_LT(e.age, THUMB_CACHE_SIZE);
        // Counting each rank once over a full cache shows the ages are a permutation; a repeated
        // rank would leave another one missing and make the eviction order ambiguous.
        seen[e.age]++;
    }
    for (int n : seen)
        EXPECT_EQ(1, n);
}

TEST(ThumbCache, PutReplacesAndRemoveFreesTheSlot) {
    thumb_cache_clear();
    const uint8_t a[] = {1, 2, 3}, b[] = {4};
    thumb_cache_put("x", a, 3);
    thumb_cache_put("y", a, 3);
    // Storing under an existing id must replace the entry, even with a different size, and not
    // leave a second "x" behind.
    thumb_cache_put("x", b, 1);
    std::vector<uint8_t> out;
    ASSERT_EQ(0, thumb_cache_get("x", out));
    EXPECT_EQ(std::vector<uint8_t>{4}, out);
    int used = 0;
    for (const ThumbCacheEntry& e : thumb_cache.entries)
        used += e.used;
    // Three puts but two ids, so two slots are in use.
    EXPECT_EQ(2, used);
    // The replaced "x" took the first free entry again, as the most recent.
    EXPECT_EQ("x", thumb_cache.entries[0].id);
    EXPECT_EQ(0, thumb_cache.entries[0].age);
    EXPECT_EQ(1, thumb_cache.entries[0].size);
    EXPECT_EQ(1, thumb_cache.entries[1].age);

    thumb_cache_remove("y");
    EXPECT_EQ(-1, thumb_cache_get("y", out));
    EXPECT_FALSE(thumb_cache.entries[1].used);
    // The freed slot is reused and "z" becomes rank 0, which pushes "x" from 0 to 1.
    thumb_cache_put("z", a, 3);
    EXPECT_EQ("z", thumb_cache.entries[1].id);
    EXPECT_EQ(0, thumb_cache.entries[1].age);
    EXPECT_EQ(1, thumb_cache.entries[0].age);
    // Removing an unknown id and looking up a null one are both accepted; the lookup reports a
    // miss.
    thumb_cache_remove("absent");
    EXPECT_EQ(-1, thumb_cache_get(nullptr, out));
}

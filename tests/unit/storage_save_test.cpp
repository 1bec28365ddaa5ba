/*
 * Checks that encode_save, load_save and render_save_preview agree on one binary format and that a
 * refused load changes nothing. Tests either fill the global world arrays, encode, then unpack or
 * reload the result, or build a payload by hand and wrap it with storage_make_save to get other
 * versions and damaged sections. The payload runs in a fixed order: wall codes, two bytes per fan,
 * one type byte per pixel, then velocities, lives and ctypes of the particles found, then signs.
 * The world is shared by the tests, so those that use it first call storage_reset_world or
 * fill_world.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "sim/world.h"
#include "storage/save_format.h"
#include "tools/signs.h"
#include "support/storage_helpers.h"

namespace {

// Counts slots, not pixels: two particles on the same pixel count as two. The comparison adds 0 or
// 1.
int count_particles() {
    int n = 0;
    for (const Particle& p : particles)
        n += p.type != EMPTY;
    return n;
}

// Any non-zero code counts, so a fan cell is a wall here too.
int count_walls() {
    int n = 0;
    for (uint8_t w : wall_grid)
        n += w != 0;
    return n;
}

// A slot is taken when its text is not empty, so a sign with an empty text would count as a free
// slot.
int count_signs() {
    int n = 0;
    for (const Sign& s : signs)
        n += s.text[0] != 0;
    return n;
}

// The extra byte copies the terminating zero. The length is not checked here, so the caller must
// keep text plus terminator within Sign::text; the longest used below is 255 characters.
void add_sign(int slot, int x, int y, int just, const std::string& text) {
    signs[slot].x = x;
    signs[slot].y = y;
    signs[slot].justification = just;
    std::memcpy(signs[slot].text, text.c_str(), text.size() + 1);
}

// The slot of the particle whose pixel is (x, y), or -1.
int slot_at(int x, int y) {
    // The scan goes on after a match, so the highest slot is returned when several particles share
    // the pixel. The test with every slot in use depends on this.
    int found = -1;
    for (int i = 0; i < MAX_PARTICLES; i++)
        if (particles[i].type != EMPTY && pixel_of(particles[i].x) == x &&
            pixel_of(particles[i].y) == y)
            found = i;
    return found;
}

// Gives the value a velocity should have after a save and a load: one byte with 127 as zero, in
// steps of 1 / scale. At scale 16, 1.03 becomes 143.98, is cut to 143 and comes back as 16 / 16 =
// 1.0.
float decoded(float v, float scale) {
    float t = v * scale + 127.5f;
    // Clamping comes before the cast to int. At scale 16, 8.5 gives 263.5, is held at 255 and
    // decodes to 8.0, while -9 is held at 0 and decodes to -127 / 16.
    int b = t < 0 ? 0 : t > 255 ? 255 : (int)t;
    return (b - 127) / scale;
}

// A world with something of every kind, to see a load clear or keep it.
void fill_world() {
    // Leaves exactly one particle, one wall and one sign, so callers can expect a count of 1 for
    // each when a load is refused.
    storage_reset_world();
    storage_put_particle(7, DUST, 300, 200);
    wall_grid[cell_index(400, 300)] = WALL_SOLID;
    add_sign(0, 50, 50, 1, "keep");
}

// FNV-1a over everything a load may touch: particles, walls, charges, fans, air and signs.
uint64_t world_hash() {
    // Raw bytes are hashed, so a change in an unused slot or in a field the count helpers do not
    // look at also shows. Two hashes are comparable only within one run of the program's own
    // layout.
    uint64_t h = 1469598103934665603ull;
    // h is captured by reference, so each call carries on from the previous array and the order of
    // the calls is part of the result.
    auto mix = [&h](const void* data, size_t n) {
        const uint8_t* p = static_cast<const uint8_t*>(data);
        for (size_t i = 0; i < n; i++)
            h = (h ^ p[i]) * 1099511628211ull;
    };
    mix(particles, sizeof(particles));
    mix(wall_grid, sizeof(wall_grid));
    mix(wall_charge, sizeof(wall_charge));
    mix(fan_vx, sizeof(fan_vx));
    mix(fan_vy, sizeof(fan_vy));
    mix(air_pressure, sizeof(air_pressure));
    mix(air_vx, sizeof(air_vx));
    mix(air_vy, sizeof(air_vy));
    mix(signs, sizeof(signs));
    return h;
}

} // namespace

TEST(SaveFormat, EmptyWholeAreaHasMinimalPayload) {
    storage_reset_world();
    std::vector<uint8_t> save = encode_save(0, 0, GRID_WIDTH, GRID_HEIGHT);
    ASSERT_GE(save.size(), 16u);
    // Four magic bytes, version 24, cell size 4, then width and height in cells: 544 / 4 = 136 and
    // 384 / 4 = 96.
    const uint8_t head[8] = {0x66, 0x75, 0x43, 0x4B, 24, 4, 136, 96};
    EXPECT_EQ(0, std::memcmp(save.data(), head, 8));
    // 136 * 96 = 13056 wall bytes, 16 type bytes per cell = 208896, and one sign count. With no
    // fans or particles the other sections take no bytes.
    const uint32_t n = 13056 + 208896 + 1;
    // The payload length is little-endian in bytes 8 to 11. The cast on the top byte keeps its
    // shift out of the sign bit of int.
    EXPECT_EQ(n, save[8] | save[9] << 8 | save[10] << 16 | (uint32_t)save[11] << 24);
    std::vector<uint8_t> payload = storage_payload_of(save);
    ASSERT_EQ(n, payload.size());
    for (uint8_t b : payload)
        ASSERT_EQ(0, b);
}

// Makes every section as long as it can be. Walls 13056, fans 26112, types 208896, four bytes for
// each of 208896 particles, and 1 + 16 * (6 + 255) for the signs add up to 1087825.
TEST(SaveFormat, LargestPayload) {
    storage_reset_world();
    // One particle per pixel, row by row. CLNE and SPRK are the types that carry a ctype byte, so
    // each particle costs two velocity bytes, a life and a ctype.
    for (int i = 0; i < MAX_PARTICLES; i++)
        storage_put_particle(i, i % 2 ? CLNE : SPRK, (float)(i % GRID_WIDTH),
                             (float)(i / GRID_WIDTH));
    std::memset(wall_grid, WALL_FAN, sizeof(wall_grid));
    // Each sign gets its own letter, so the check of slot 15 for 'p' also shows that the signs
    // came back in order.
    for (int s = 0; s < MAX_SIGNS; s++)
        add_sign(s, s * 10, s * 10, 0, std::string(255, 'a' + s));
    std::vector<uint8_t> save = encode_save(0, 0, GRID_WIDTH, GRID_HEIGHT);
    std::vector<uint8_t> payload = storage_payload_of(save);
    EXPECT_EQ(1087825u, payload.size());

    // And it loads back whole.
    storage_reset_world();
    ASSERT_EQ(LOAD_OK, load_save(save.data(), save.size(), 1, 0, 0));
    EXPECT_EQ(MAX_PARTICLES, count_particles());
    EXPECT_EQ(MAX_SIGNS, count_signs());
    EXPECT_EQ(std::string(255, 'p'), signs[15].text);
}

// Saves from scattered slots and reloads at the same place, so what changes is due to the
// encoding: rounded positions, velocities in steps, lives in fours and slots renumbered.
TEST(SaveFormat, RoundTripOfEveryElement) {
    storage_reset_world();
    // One particle of each element at a row of pixels, with velocities, lives and ctypes.
    for (int t = 1; t < ELEMENT_COUNT; t++) {
        // These velocities stay within about 4.1 either way, inside what a byte at scale 16 can
        // hold, so clamping plays no part here. The check loop below repeats the same formulas and
        // must be changed along with them.
        float vx = (t - 10) * 0.37f, vy = (t % 5) * -0.8f;
        storage_put_particle(100 + t, t, 48.0f + t * 3, 90.3f, vx, vy, t * 47 + 1, 200 + t);
    }
    for (int c = 0; c < 3; c++) {
        int cell = cell_index(44 + 4 * c, 84);
        wall_grid[cell] = WALL_FAN;
        fan_vx[cell] = 0.5f * c;
        fan_vy[cell] = -0.3f * c;
    }
    wall_grid[cell_index(60, 100)] = WALL_CONDUCTOR;
    add_sign(3, 120, 110, 2, "hello world");
    add_sign(5, 10, 10, 0, "outside"); // left of the rectangle: not saved

    std::vector<uint8_t> save = encode_save(40, 80, 200, 120);
    ASSERT_FALSE(save.empty());
    // The header holds cells, not pixels: 200 / 4 = 50 wide and 120 / 4 = 30 high.
    EXPECT_EQ(50, save[6]);
    EXPECT_EQ(30, save[7]);

    storage_reset_world();
    ASSERT_EQ(LOAD_OK, load_save(save.data(), save.size(), 1, 40, 80));
    EXPECT_EQ(ELEMENT_COUNT - 1, count_particles());
    for (int t = 1; t < ELEMENT_COUNT; t++) {
        SCOPED_TRACE(t);
        int slot = t - 1; // after a replace, slots are taken from 0 in pixel order
        const Particle& p = particles[slot];
        float vx = (t - 10) * 0.37f, vy = (t % 5) * -0.8f;
        int life = t * 47 + 1;
        EXPECT_EQ(t, p.type);
        // Only the pixel is saved. The x values were whole numbers and return unchanged; y was
        // 90.3 and returns as 90.
        EXPECT_EQ(48.0f + t * 3, p.x);
        EXPECT_EQ(90.0f, p.y);
        EXPECT_EQ(decoded(vx, 16), p.vx);
        EXPECT_EQ(decoded(vy, 16), p.vy);
        // Life is stored in units of 4, rounded up, in one byte. For t = 3 the life 142 gives 145
        // / 4 = 36 and comes back as 144.
        EXPECT_EQ((((life + 3) / 4) & 255) * 4, p.life);
        // Other types have no ctype byte, so after the reset their ctype stays 0 although 200 + t
        // was set before saving.
        EXPECT_EQ(t == CLNE || t == SPRK ? 200 + t : 0, p.ctype);
        EXPECT_EQ(0u, p.flags);
    }
    for (int c = 0; c < 3; c++) {
        int cell = cell_index(44 + 4 * c, 84);
        EXPECT_EQ(WALL_FAN, wall_grid[cell]);
        EXPECT_EQ(decoded(0.5f * c, 64), fan_vx[cell]);
        EXPECT_EQ(decoded(-0.3f * c, 64), fan_vy[cell]);
    }
    EXPECT_EQ(WALL_CONDUCTOR, wall_grid[cell_index(60, 100)]);
    // Three fans and the conductor; a higher count would mean that fan bytes had been read as wall
    // codes.
    EXPECT_EQ(4, count_walls());
    // The sign saved from slot 3 arrives in slot 0, since the save holds a list of signs and not
    // their slot numbers.
    ASSERT_EQ(1, count_signs());
    EXPECT_STREQ("hello world", signs[0].text);
    EXPECT_EQ(120, signs[0].x);
    EXPECT_EQ(110, signs[0].y);
    EXPECT_EQ(2, signs[0].justification);
}

TEST(SaveFormat, ValueEncodings) {
    // Each row is an edge of the encoding. Life 1021 rounds up to 256 units, which wraps to 0 in a
    // byte, while 1020 is 255 units and survives. 8.5 and -9 lie beyond the velocity range, 1.03
    // is cut to a step, and -0.03 must return as exact zero.
    struct Case {
        float v;
        int life;
        float want_v;
        int want_life;
    } cases[] = {
        {0.0f, 1021, 0.0f, 0}, {8.5f, 7, 8.0f, 8},         {-9.0f, 4, -127 / 16.0f, 4},
        {1.03f, 0, 1.0f, 0},   {-0.03f, 1020, 0.0f, 1020},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.v);
        storage_reset_world();
        storage_put_particle(0, WATR, 4, 4, c.v, c.v, c.life);
        int cell = cell_index(0, 0);
        wall_grid[cell] = WALL_FAN;
        // Fans use scale 64, four times that of particles, so v / 4 lands on the same byte as v
        // does for the particle.
        fan_vx[cell] = c.v / 4;
        fan_vy[cell] = 3.0f;
        std::vector<uint8_t> save = encode_save(0, 0, 8, 8);
        storage_reset_world();
        ASSERT_EQ(LOAD_OK, load_save(save.data(), save.size(), 1, 0, 0));
        EXPECT_EQ(c.want_v, particles[0].vx);
        EXPECT_EQ(c.want_v, particles[0].vy);
        EXPECT_EQ(c.want_life, particles[0].life);
        EXPECT_EQ(decoded(c.v / 4, 64), fan_vx[cell]);
        // 3.0 * 64 + 127.5 is past 255, and the largest byte decodes to 128 / 64 = 2.0.
        EXPECT_EQ(2.0f, fan_vy[cell]);
    }
    // A still fan is stored as 127 and comes back as exactly 0.
    storage_reset_world();
    wall_grid[0] = WALL_FAN;
    // A single cell, so byte 0 is the wall code and the two fan bytes follow directly.
    std::vector<uint8_t> payload = storage_payload_of(encode_save(0, 0, 4, 4));
    ASSERT_GE(payload.size(), 3u);
    EXPECT_EQ(127, payload[1]);
    EXPECT_EQ(127, payload[2]);
}

// A save has one type byte per pixel, so one of two particles on a pixel must be dropped. (10.2,
// 10.4) and (9.6, 9.9) both round to pixel (10, 10).
TEST(SaveFormat, HigherSlotWinsASharedPixel) {
    storage_reset_world();
    storage_put_particle(3, DUST, 10.2f, 10.4f);
    storage_put_particle(8, OIL, 9.6f, 9.9f);
    storage_put_particle(5, STNE, 11, 10);
    std::vector<uint8_t> payload = storage_payload_of(encode_save(8, 8, 4, 4));
    ASSERT_GE(payload.size(), 17u);
    // Pixel (10, 10) is column 2, row 2 of the rectangle at (8, 8), and the type bytes start after
    // the one wall byte.
    EXPECT_EQ(OIL, payload[1 + 2 * 4 + 2]);
    EXPECT_EQ(STNE, payload[1 + 2 * 4 + 3]);
    // Exactly two types in the 16 pixels shows that the DUST of slot 3 was left out, not moved to
    // a neighbour.
    int types = 0;
    for (int i = 1; i < 17; i++)
        types += payload[i] != 0;
    EXPECT_EQ(2, types);
}

// A stamp that would stick out is shifted, not cut. At (540, 380) a 40 x 40 stamp would end at
// (580, 420), so it moves to (504, 344) to end at the grid's edge.
TEST(SaveFormat, MergeIsPushedInsideTheGrid) {
    storage_reset_world();
    storage_put_particle(0, GOO, 0, 0);
    storage_put_particle(1, METL, 39, 39);
    wall_grid[0] = WALL_SOLID;
    std::vector<uint8_t> stamp = encode_save(0, 0, 40, 40);
    storage_reset_world();
    ASSERT_EQ(LOAD_OK, load_save(stamp.data(), stamp.size(), 0, 540, 380));
    // 504 / 4 = 126 and 344 / 4 = 86: the walls must shift by the same amount as the particles.
    EXPECT_EQ(WALL_SOLID, wall_grid[86 * CELL_COLS + 126]);
    EXPECT_EQ(1, count_walls());
    // The stamp's opposite corners; (39, 39) lands on (543, 383), the last pixel of the grid.
    int a = slot_at(504, 344), b = slot_at(543, 383);
    ASSERT_GE(a, 0);
    ASSERT_GE(b, 0);
    EXPECT_EQ(GOO, particles[a].type);
    EXPECT_EQ(METL, particles[b].type);
}

// Covers what a merge leaves alone, where a replace would clear the world first. The stamp goes to
// (20, 20), so its cells (0, 0) and (1, 0) fall on grid cells (5, 5) and (6, 5).
TEST(SaveFormat, MergeKeepsWallsAndReusesOccupiedPixels) {
    storage_reset_world();
    storage_put_particle(0, WATR, 2, 2, 1.0f, 0, 40);
    storage_put_particle(1, FIRE, 3, 3);
    wall_grid[1] = WALL_LIQUID; // cell (1, 0)
    std::vector<uint8_t> stamp = encode_save(0, 0, 8, 4);

    storage_reset_world();
    wall_grid[5 * CELL_COLS + 5] = WALL_SOLID;    // under a stamp cell with code 0: kept
    wall_grid[5 * CELL_COLS + 6] = WALL_DETECTOR; // under the stamp's wall: replaced
    storage_put_particle(5, DUST, 22.3f, 21.8f, 0, 0, 0, 77); // on the target pixel (22, 22)
    // Flags are not in the save, so a non-zero value shows whether the slot was reused as it stood
    // or wiped first.
    particles[5].flags = 9;
    ASSERT_EQ(LOAD_OK, load_save(stamp.data(), stamp.size(), 0, 20, 20));
    EXPECT_EQ(WALL_SOLID, wall_grid[5 * CELL_COLS + 5]);
    EXPECT_EQ(WALL_LIQUID, wall_grid[5 * CELL_COLS + 6]);
    EXPECT_EQ(2, count_walls());
    // The occupied pixel keeps its slot, takes the saved type and position, keeps what the
    // save does not carry.
    EXPECT_EQ(WATR, particles[5].type);
    EXPECT_EQ(22.0f, particles[5].x);
    EXPECT_EQ(22.0f, particles[5].y);
    EXPECT_EQ(1.0f, particles[5].vx);
    EXPECT_EQ(40, particles[5].life);
    EXPECT_EQ(77, particles[5].ctype);
    EXPECT_EQ(9u, particles[5].flags);
    // The other particle takes the lowest free slot.
    EXPECT_EQ(FIRE, particles[0].type);
    EXPECT_EQ(23.0f, particles[0].x);
    EXPECT_EQ(2, count_particles());
}

// A particle that finds no slot must still use up its bytes in the later sections, or the ones
// after it would read the wrong values.
TEST(SaveFormat, ParticlesBeyondTheLastFreeSlotAreSkippedButConsumed) {
    storage_reset_world();
    // The two lives differ, so a shift of one byte shows: OIL would come back with 100 in place of
    // 200.
    storage_put_particle(0, DUST, 0, 0, 0, 0, 100);
    storage_put_particle(1, OIL, 1, 0, 0, 0, 200);
    std::vector<uint8_t> stamp = encode_save(0, 0, 4, 4);

    // Every slot used, every pixel but (0, 0) occupied: (1, 0) appears twice.
    storage_reset_world();
    for (int i = 0; i < MAX_PARTICLES; i++)
        storage_put_particle(i, STNE, (float)(i % GRID_WIDTH), (float)(i / GRID_WIDTH));
    // Moving slot 0 empties pixel (0, 0) but frees no slot, so the stamp's DUST has neither a
    // particle to take over nor a slot to fill.
    particles[0].x = 1;
    ASSERT_EQ(LOAD_OK, load_save(stamp.data(), stamp.size(), 0, 0, 0));
    EXPECT_EQ(-1, slot_at(0, 0));
    // Slots 0 and 1 are both here and slot_at gives the higher one, so the load must also take
    // over the higher of the two.
    int s = slot_at(1, 0);
    ASSERT_GE(s, 0);
    EXPECT_EQ(OIL, particles[s].type);
    EXPECT_EQ(200, particles[s].life);
}

// The version is checked before the sizes, so a newer save is reported as newer even when its cell
// size and width would be refused too. The largest accepted block is 136 x 96 cells.
TEST(SaveFormat, HeaderResults) {
    std::vector<uint8_t> ok_payload(1 + 16 * 1 + 1, 0);
    struct Case {
        const char* what;
        int version, cell, bw, bh;
        int want;
    } cases[] = {
        {"version 25", 25, 4, 1, 1, LOAD_NEWER_VERSION},
        {"newer beats too large", 25, 8, 200, 1, LOAD_NEWER_VERSION},
        {"version 0", 0, 4, 1, 1, LOAD_OK},
        {"cell size 8", 24, 8, 1, 1, LOAD_TOO_LARGE},
        {"137 cells wide", 24, 4, 137, 1, LOAD_TOO_LARGE},
        {"97 cells high", 24, 4, 1, 97, LOAD_TOO_LARGE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fill_world();
        // Per cell one wall byte and 16 type bytes, plus a zero sign count: the payload is
        // complete, so only the header can cause the refusal.
        std::vector<uint8_t> payload((size_t)c.bw * c.bh * 17 + 1, 0);
        std::vector<uint8_t> save = storage_make_save(payload, c.bw, c.bh, c.version, c.cell);
        EXPECT_EQ(c.want, load_save(save.data(), save.size(), 1, 0, 0));
        // The loads use replace mode, so a world still holding one of each shows that the header
        // was judged before anything was cleared.
        if (c.want != LOAD_OK) {
            EXPECT_EQ(1, count_particles());
            EXPECT_EQ(1, count_walls());
            EXPECT_EQ(1, count_signs());
        }
    }
}

// Damages one section after another and expects the same result each time, in merge and in replace
// mode, with the world unchanged down to the byte.
TEST(SaveFormat, CorruptionGivesCorruptAndLeavesTheWorldAsItWas) {
    // One 1 x 1-cell block: 1 wall byte, 16 type bytes, then per-particle sections and signs.
    auto block = [](std::vector<uint8_t> types, std::vector<uint8_t> rest, uint8_t wall = 0) {
        std::vector<uint8_t> p = {wall};
        if (wall == WALL_FAN) {
            p.push_back(130);
            p.push_back(120);
        }
        // Fills the pixels not named with zero, so a case needs to list only the first ones.
        types.resize(16, 0);
        p.insert(p.end(), types.begin(), types.end());
        p.insert(p.end(), rest.begin(), rest.end());
        return p;
    };
    // Two particles: four velocity bytes, lives 5 and 6, ctype 9 for the CLNE, and a sign count of
    // 0. The damaged blocks below follow this order.
    std::vector<uint8_t> good = block({WATR, CLNE}, {127, 127, 127, 127, 5, 6, 9, 0});
    std::vector<uint8_t> good_save = storage_make_save(good, 1, 1);
    // Takes bytes off the packed data while the header still declares the full length.
    std::vector<uint8_t> cut_stream(good_save.begin(), good_save.end() - 8);
    std::vector<uint8_t> bad_magic = good_save;
    bad_magic[1] = 'X';

    // Most cases stop partway through one section. For example, "ctype missing" has one byte for
    // two particles, and "sign record short" has three of the six bytes that come before a sign's
    // text.
    struct Case {
        const char* what;
        std::vector<uint8_t> save;
        bool found_late; // the fault lies in a section after the header checks
    } cases[] = {
        {"shorter than 16 bytes", std::vector<uint8_t>(good_save.begin(), good_save.begin() + 15),
         false},
        {"bad magic", bad_magic, false},
        {"cut stream", cut_stream, false},
        {"stream longer than declared", storage_make_save(good, 1, 1, 24, 4, good.size() - 1),
         false},
        {"payload shorter than the walls", storage_make_save({}, 2, 2), false},
        {"fan bytes missing", storage_make_save({WALL_FAN, 127}, 1, 1), true},
        {"type section ends early", storage_make_save(std::vector<uint8_t>(10, 0), 1, 1), true},
        {"type above ACID", storage_make_save(block({22}, {127, 127, 0, 0}), 1, 1), true},
        {"velocities missing", storage_make_save(block({WATR, DUST}, {127, 127, 127}), 1, 1), true},
        {"life missing", storage_make_save(block({WATR, DUST}, {127, 127, 127, 127, 1}), 1, 1),
         true},
        {"ctype missing",
         storage_make_save(block({CLNE, SPRK}, {127, 127, 127, 127, 1, 1, 4}), 1, 1), true},
        {"sign record short", storage_make_save(block({WATR}, {127, 127, 1, 1, 2, 0, 3}), 1, 1),
         true},
        {"sign text short",
         storage_make_save(block({WATR}, {127, 127, 1, 1, 1, 0, 1, 0, 0, 5, 'a', 'b'}), 1, 1),
         true},
        {"second sign short", storage_make_save(block({}, {2, 1, 0, 1, 0, 0, 1, 'a', 0}), 1, 1),
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (int replace = 0; replace < 2; replace++) {
            fill_world();
            // Air and fan speed are invisible to the count helpers, so these values let the hash
            // catch a load that clears them before it finds the damage.
            air_pressure[5] = 1.5f;
            fan_vx[0] = 0.25f;
            uint64_t before = world_hash();
            EXPECT_EQ(LOAD_CORRUPT, load_save(c.save.data(), c.save.size(), replace, 0, 0));
            EXPECT_EQ(before, world_hash()) << "replace " << replace;
            EXPECT_EQ(1, count_particles());
            EXPECT_EQ(1, count_walls());
            EXPECT_EQ(1, count_signs());
        }
    }
    // The undamaged block must load, which shows that the cases above fail because of their damage
    // and not because of how block builds them.
    fill_world();
    EXPECT_EQ(LOAD_OK, load_save(good_save.data(), good_save.size(), 1, 0, 0));
    EXPECT_EQ(2, count_particles());
    EXPECT_EQ(9, particles[1].ctype);
}

// The wall and the type byte are readable and the fault comes after them, so a load that wrote to
// the world while reading would already have placed the wall.
TEST(SaveFormat, CorruptMergeChangesNothing) {
    std::vector<uint8_t> p(17, 0);
    p[0] = WALL_SOLID;
    p[1] = DUST; // the velocities of this particle are missing
    std::vector<uint8_t> save = storage_make_save(p, 1, 1);
    fill_world();
    uint64_t before = world_hash();
    EXPECT_EQ(LOAD_CORRUPT, load_save(save.data(), save.size(), 0, 100, 100));
    EXPECT_EQ(before, world_hash());
    // Looks at the merge target itself, well away from what fill_world puts down.
    EXPECT_EQ(0, wall_grid[cell_index(100, 100)]);
    EXPECT_EQ(-1, slot_at(100, 100));
}

// Tries each possible payload length short of the whole, in both modes, so a missing length check
// in any section is found without a case of its own.
TEST(SaveFormat, SaveCutAnywhereLeavesTheWorldAsItWas) {
    // A block with every section: walls and a fan, particles with a ctype, and two signs.
    storage_reset_world();
    wall_grid[cell_index(4, 4)] = WALL_FAN;
    fan_vx[cell_index(4, 4)] = 0.5f;
    wall_grid[cell_index(8, 0)] = WALL_SOLID;
    storage_put_particle(0, WATR, 1, 1, 0.5f, -0.5f, 40);
    storage_put_particle(1, CLNE, 9, 3, 0, 0, 0, DUST);
    storage_put_particle(2, SPRK, 14, 14, 0, 0, 4, METL);
    add_sign(0, 3, 3, 1, "one");
    add_sign(1, 10, 12, 2, "second sign");
    std::vector<uint8_t> save = encode_save(0, 0, 16, 16);
    std::vector<uint8_t> payload = storage_payload_of(save);
    ASSERT_FALSE(payload.empty());
    // Walls 16, fans 1 + 1, types 256, velocities 6, life 3, ctypes 2: the signs follow.
    const size_t signs_at = 16 + 2 + 256 + 6 + 3 + 2;
    ASSERT_GT(payload.size(), signs_at);

    fill_world();
    air_vx[3] = -2.0f;
    const uint64_t before = world_hash();
    for (size_t len = 0; len < payload.size(); len++) {
        std::vector<uint8_t> cut(payload.begin(), payload.begin() + (long)len);
        // Packed again with a header for the shorter length, so the stream itself is whole and the
        // load has to notice the missing bytes while reading the sections.
        std::vector<uint8_t> damaged = storage_make_save(cut, 4, 4);
        for (int replace = 0; replace < 2; replace++) {
            int rc = load_save(damaged.data(), damaged.size(), replace, 0, 0);
            // 285 bytes end exactly after the ctypes. Such a save is accepted as one without
            // signs, so this length is the one exception.
            if (len == signs_at) {
                // Without a sign section the save is whole.
                EXPECT_EQ(LOAD_OK, rc);
                // The accepted load has changed the world, so it is rebuilt to match the hash
                // taken before the loop; the air value has to be set again as well.
                fill_world();
                air_vx[3] = -2.0f;
                continue;
            }
            ASSERT_EQ(LOAD_CORRUPT, rc) << "cut at " << len << " replace " << replace;
            ASSERT_EQ(before, world_hash()) << "cut at " << len << " replace " << replace;
        }
    }
    EXPECT_EQ(LOAD_OK, load_save(save.data(), save.size(), 1, 0, 0));
    EXPECT_EQ(3, count_particles());
    EXPECT_EQ(2, count_signs());
}

// The same bytes are valid or short depending on the version: 20 expects one ctype here, for CLNE,
// while 21 expects a second one for SPRK and runs out.
TEST(SaveFormat, Version20CarriesCtypeForClneOnly) {
    std::vector<uint8_t> p(17, 0);
    p[1] = CLNE;
    p[2] = SPRK;
    std::vector<uint8_t> rest = {127, 127, 127, 127, 1, 1, 7}; // one ctype byte, no sign section
    p.insert(p.end(), rest.begin(), rest.end());
    struct Case {
        int version, want, spark_ctype;
    } cases[] = {{20, LOAD_OK, 99}, {21, LOAD_CORRUPT, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.version);
        storage_reset_world();
        // A SPRK already on pixel (1, 0) is taken over by the merge. Its 99 must remain, because
        // version 20 brings no ctype to replace it.
        storage_put_particle(4, SPRK, 1, 0, 0, 0, 0, 99);
        std::vector<uint8_t> save = storage_make_save(p, 1, 1, c.version);
        EXPECT_EQ(c.want, load_save(save.data(), save.size(), 0, 0, 0));
        if (c.want == LOAD_OK) {
            EXPECT_EQ(0, count_signs());
            EXPECT_EQ(CLNE, particles[0].type);
            EXPECT_EQ(7, particles[0].ctype);
            EXPECT_EQ(c.spark_ctype, particles[4].ctype);
        }
    }
}

// Sixteen signs arrive with six slots free: new0 to new5 go to slots 10 to 15 and the rest are
// dropped, while the load still succeeds.
TEST(SaveFormat, SignsFillOnlyFreeSlots) {
    storage_reset_world();
    for (int s = 0; s < MAX_SIGNS; s++)
        add_sign(s, 4 * s, 8, s % 3, "new" + std::to_string(s));
    std::vector<uint8_t> save = encode_save(0, 0, 80, 80);
    storage_reset_world();
    for (int s = 0; s < 10; s++)
        add_sign(s, 300, 300, 0, "old");
    ASSERT_EQ(LOAD_OK, load_save(save.data(), save.size(), 0, 200, 100));
    EXPECT_EQ(MAX_SIGNS, count_signs());
    // Positions shift with the stamp: new1 was at (4, 8) and ends at (204, 108) in slot 11.
    for (int s = 10; s < MAX_SIGNS; s++) {
        EXPECT_EQ("new" + std::to_string(s - 10), signs[s].text);
        EXPECT_EQ(200 + 4 * (s - 10), signs[s].x);
        EXPECT_EQ(108, signs[s].y);
        EXPECT_EQ((s - 10) % 3, signs[s].justification);
    }
}

// The payload stops after the type bytes although it holds a particle: the preview must manage
// without velocities, lives or signs.
TEST(SavePreview, DrawsWallsAndParticles) {
    // Cells 0..7 carry wall codes 1..8; a particle of DUST over cell 0, an invalid type over 1.
    const int bw = 8, bh = 1, pw = 32;
    // Eight wall codes, then two bytes for the one fan among them. If the preview did not step
    // over those two, the types would be read two pixels off.
    std::vector<uint8_t> p = {1, 2, 3, 4, 5, 6, 7, 8, 127, 127};
    std::vector<uint8_t> types(pw * 4, 0);
    types[1 * pw + 1] = DUST;
    // Column 4, row 0 is the first pixel of cell 1. An unknown type is not drawn, so the loop
    // below still expects the wall's dot there.
    types[0 * pw + 4] = 100;
    p.insert(p.end(), types.begin(), types.end());
    std::vector<uint8_t> save = storage_make_save(p, bw, bh);
    int w = 0, h = 0;
    std::vector<uint32_t> img = render_save_preview(save.data(), save.size(), &w, &h);
    ASSERT_EQ(32, w);
    ASSERT_EQ(4, h);
    ASSERT_EQ(128u, img.size());
    // Takes a cell, then column and row inside it: px(1, 0, 0) is pixel 4 of the first row.
    auto px = [&](int cell, int c, int r) { return img[r * pw + cell * 4 + c]; };
    EXPECT_EQ(ElementTable[DUST].colour, px(0, 1, 1));
    EXPECT_EQ(0x808080u, px(0, 2, 3));
    // One cell's pattern in rows of four; the bars only make it readable, which is why the index
    // steps by 5 per row.
    const char* dotted = "X.X.|....|.X.X|....";
    for (int r = 0; r < 4; r++)
        for (int c = 0; c < 4; c++) {
            bool on = dotted[r * 5 + c] == 'X';
            bool even = c % 2 == 0 && r % 2 == 0;
            SCOPED_TRACE(testing::Message() << c << "," << r);
            EXPECT_EQ(on ? 0x808080u : 0u, px(1, c, r));
            EXPECT_EQ(even ? 0xC0C0C0u : 0u, px(2, c, r));
            EXPECT_EQ(on ? 0x8080FFu : 0u, px(3, c, r));
            EXPECT_EQ(0u, px(4, c, r));
            EXPECT_EQ(on ? 0xFF8080u : 0u, px(5, c, r));
            EXPECT_EQ(r % 2 == 0 || c % 2 == 0 ? 0x808080u : 0u, px(6, c, r));
            EXPECT_EQ(even ? 0xC0C0C0u : 0x808080u, px(7, c, r));
        }
}

// The preview shares the header limits of a load but reports failure as an empty image instead of
// a code.
TEST(SavePreview, FailuresGiveNoImage) {
    std::vector<uint8_t> walls_only = {0};
    // One wall byte and 15 of the 16 type bytes, one short of the complete block below.
    std::vector<uint8_t> short_types(1 + 15, 0);
    std::vector<uint8_t> fine(1 + 16, 0);
    struct Case {
        const char* what;
        std::vector<uint8_t> save;
    } cases[] = {
        {"payload ends at the types", storage_make_save(walls_only, 1, 1)},
        {"type section short", storage_make_save(short_types, 1, 1)},
        {"version 25", storage_make_save(fine, 1, 1, 25)},
        {"cell size 3", storage_make_save(fine, 1, 1, 24, 3)},
        {"too wide", storage_make_save(std::vector<uint8_t>(137 * 17, 0), 137, 1)},
        {"damaged stream", std::vector<uint8_t>(40, 0x66)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        int w = -1, h = -1;
        EXPECT_TRUE(render_save_preview(c.save.data(), c.save.size(), &w, &h).empty());
    }
    int w = 0, h = 0;
    std::vector<uint8_t> save = storage_make_save(fine, 1, 1);
    // The same 17 bytes with an accepted header give one cell of 4 x 4 pixels, so the version and
    // cell size cases fail on the header alone.
    EXPECT_EQ(16u, render_save_preview(save.data(), save.size(), &w, &h).size());
}

/*
 * Turns a rectangle of the world into a compressed save, loads one back, and draws a preview
 * without touching the world. The payload holds walls, fan velocities, element types, particle
 * velocities, life, ctype and signs, in that order and without section lengths. How long a section
 * is follows from the walls and types before it, so the writer, the checker and the loader must
 * agree on each step. A load checks the header, unpacks, and walks the payload before it changes
 * anything; then it writes the walls and hands the rest to read_sections.
 */
#include "storage/save_format.h"

#include <cstring>
#include <new>

#include "sim/world.h"
#include "storage/bzip.h"
#include "tools/signs.h"

static const uint8_t SAVE_MAGIC[4] = {0x66, 0x75, 0x43, 0x4B};

// clamp(trunc(v * scale + 127.5)) into one byte; NaN writes 0.
static uint8_t encode_velocity(float v, float scale) {
    // Zero velocity becomes 127, and the loader subtracts 127, so rest survives exactly. With
    // scale 16, a velocity of 1 gives 143.5, is stored as 143 and reads back as 16 / 16 = 1.
    float t = v * scale + 127.5f;
    // Written as a negated test because comparisons with NaN are false; t < 0 would let NaN reach
    // the integer cast.
    if (!(t >= 0.0f)) return 0;
    if (t >= 255.0f) return 255;
    return (uint8_t)(int)t;
}

// Low byte first, as Reader::u16 expects.
static void put_u16(std::vector<uint8_t>& out, int v) {
    out.push_back((uint8_t)(v & 0xFF));
    out.push_back((uint8_t)((v >> 8) & 0xFF));
}

static bool has_ctype_byte(int type, int version) {
    // Decides which particles own a byte in the ctype section. Writer, checker and loader all ask
    // here, since a different answer in one of them would shift the signs that follow. Sparks have
    // the byte only from version 21 on.
    return type == CLNE || (type == SPRK && version > 20);
}

std::vector<uint8_t> encode_save(int x, int y, int w, int h) {
    int cx = x / CELL_SIZE, cy = y / CELL_SIZE;
    // Sizes round up to whole cells: a width of 5 gives 8 / 4 = 2 cells.
    int bw = (w + 3) / CELL_SIZE, bh = (h + 3) / CELL_SIZE;
    // Callers pass aligned rectangles inside the area; keep anything else inside the grids.
    if (cx < 0) cx = 0;
    if (cy < 0) cy = 0;
    if (cx + bw > CELL_COLS) bw = CELL_COLS - cx;
    if (cy + bh > CELL_ROWS) bh = CELL_ROWS - cy;
    if (bw <= 0 || bh <= 0) return {};
    int px = cx * CELL_SIZE, py = cy * CELL_SIZE;
    int pw = bw * CELL_SIZE, ph = bh * CELL_SIZE;

    std::vector<uint8_t> payload;
    std::vector<int32_t> map;
    try {
        // Upper bound: per cell a wall and two fan bytes; per pixel type, two velocities, life and
        // ctype; one sign count; per sign 6 fixed bytes and up to 255 of text.
        payload.reserve((size_t)bw * bh * 3 + (size_t)pw * ph * 5 + 1 + MAX_SIGNS * 261);
        map.assign((size_t)pw * ph, 0);
    } catch (const std::bad_alloc&) {
        return {};
    }

    for (int r = 0; r < bh; r++)
        for (int c = 0; c < bw; c++)
            payload.push_back(wall_grid[(cy + r) * CELL_COLS + cx + c]);
    // All x components come first, then all y components, and only fan cells have any.
    for (int pass = 0; pass < 2; pass++) {
        const float* fan = pass == 0 ? fan_vx : fan_vy;
        for (int r = 0; r < bh; r++)
            for (int c = 0; c < bw; c++) {
                int i = (cy + r) * CELL_COLS + cx + c;
                if (wall_grid[i] == WALL_FAN) payload.push_back(encode_velocity(fan[i], 64.0f));
            }
    }

    for (int i = 0; i < MAX_PARTICLES; i++) {
        const Particle& p = particles[i];
        if (p.type == EMPTY) continue;
        int col = pixel_of(p.x), row = pixel_of(p.y);
        if (col < px || col >= px + pw || row < py || row >= py + ph) continue;
        // Stored as slot + 1 so that 0 can mean an empty pixel. When several particles round to
        // one pixel, the highest slot wins and the others are not saved.
        map[(size_t)(row - py) * pw + (col - px)] = i + 1;
    }
    for (int32_t e : map)
        payload.push_back(e ? (uint8_t)particles[e - 1].type : 0);
    for (int32_t e : map) {
        if (!e) continue;
        payload.push_back(encode_velocity(particles[e - 1].vx, 16.0f));
        payload.push_back(encode_velocity(particles[e - 1].vy, 16.0f));
    }
    // Life is kept in units of four, rounded up: 5 is stored as 2 and loads as 8, while 1 loads as
    // 4 and not as 0. The 64-bit sum keeps the + 3 from overflowing.
    for (int32_t e : map)
        if (e) payload.push_back((uint8_t)(((int64_t)particles[e - 1].life + 3) / 4));
    for (int32_t e : map)
        if (e && has_ctype_byte(particles[e - 1].type, SAVE_VERSION))
            payload.push_back((uint8_t)particles[e - 1].ctype);

    auto sign_inside = [&](const Sign& s) {
        return s.text[0] && s.x >= px && s.x < px + pw && s.y >= py && s.y < py + ph;
    };
    int count = 0;
    for (const Sign& s : signs)
        count += sign_inside(s);
    payload.push_back((uint8_t)count);
    for (const Sign& s : signs) {
        if (!sign_inside(s)) continue;
        // The length must fit the single byte written below, so longer text is cut at 255.
        size_t n = strnlen(s.text, 255);
        put_u16(payload, s.x - px);
        put_u16(payload, s.y - py);
        payload.push_back((uint8_t)s.justification);
        payload.push_back((uint8_t)n);
        payload.insert(payload.end(), s.text, s.text + n);
    }

    std::vector<uint8_t> out;
    uint32_t n = (uint32_t)payload.size();
    try {
        // Header plus the worst case that bz_compress_append asks for, so its resize finds the
        // room already reserved.
        out.reserve(SAVE_HEADER_SIZE + (payload.size() * 101 + 99) / 100 + 600);
    } catch (const std::bad_alloc&) {
        return {};
    }
    out.insert(out.end(), SAVE_MAGIC, SAVE_MAGIC + 4);
    out.push_back((uint8_t)SAVE_VERSION);
    out.push_back((uint8_t)CELL_SIZE);
    out.push_back((uint8_t)bw);
    out.push_back((uint8_t)bh);
    // The uncompressed length, low byte first, lands in bytes 8 to 11, where check_header reads
    // it.
    for (int b = 0; b < 4; b++)
        out.push_back((uint8_t)(n >> (8 * b)));
    if (bz_compress_append(out, payload.data(), payload.size()) != 0) return {};
    return out;
}

namespace {

struct Header {
    int version, bw, bh;
    uint32_t length;
};

// Size, magic, version and cell size; returns LOAD_OK or the failing result.
int check_header(const uint8_t* data, size_t size, Header* h) {
    // The size test has to come before memcmp and the byte reads below, which rely on it to stay
    // inside the data.
    if (!data || size < 16 || std::memcmp(data, SAVE_MAGIC, 4) != 0) return LOAD_CORRUPT;
    h->version = data[4];
    if (h->version > SAVE_VERSION) return LOAD_NEWER_VERSION;
    h->bw = data[6];
    h->bh = data[7];
    h->length = (uint32_t)data[8] | (uint32_t)data[9] << 8 | (uint32_t)data[10] << 16 |
                (uint32_t)data[11] << 24;
    // Tested last, when the header fields are already filled in; a different cell size is reported
    // as a grid that does not fit.
    if (data[5] != CELL_SIZE) return LOAD_TOO_LARGE;
    return LOAD_OK;
}

// Decompresses the payload. The buffer is the declared length, but never more than the
// largest payload a block of this size can hold (255 signs of 255 bytes included), so a
// forged length cannot make us allocate gigabytes.
int decompress_payload(const uint8_t* data, size_t size, const Header& h,
                       std::vector<uint8_t>& payload) {
    size_t cells = (size_t)h.bw * h.bh;
    // For a single cell this is 3 + 80 + 1 + 66555 = 66639 bytes.
    size_t largest = cells * 3 + cells * 16 * 5 + 1 + 255 * 261;
    size_t cap = h.length < largest ? h.length : largest;
    try {
        payload.assign(cap, 0);
    } catch (const std::bad_alloc&) {
        return -1;
    }
    if (bz_decompress(data + SAVE_HEADER_SIZE, size - SAVE_HEADER_SIZE, payload) != 0) return -1;
    // The wall section must be complete: render_save_preview indexes one byte per cell without a
    // further check.
    if (payload.size() < cells) return -1;
    return 0;
}

// Reads the payload sequentially; any read past the end marks it truncated.
struct Reader {
    const std::vector<uint8_t>& bytes;
    size_t pos = 0;
    // Compares by subtraction, so a large n cannot overflow pos + n. byte and u16 do not check for
    // themselves; callers ask has first.
    bool has(size_t n) const { return pos <= bytes.size() && bytes.size() - pos >= n; }
    uint8_t byte() { return bytes[pos++]; }
    int u16() {
        int v = bytes[pos] | bytes[pos + 1] << 8;
        pos += 2;
        return v;
    }
};

// Walks the whole payload as read_sections will, touching nothing: true when every section is
// complete and every type is an element, so a damaged save is refused before the world changes.
bool payload_is_whole(const std::vector<uint8_t>& bytes, const Header& h) {
    const size_t cells = (size_t)h.bw * h.bh;
    const size_t pixels = cells * CELL_SIZE * CELL_SIZE;
    size_t len = bytes.size();
    if (len < cells) return false;
    size_t fans = 0;
    for (size_t i = 0; i < cells; i++)
        fans += bytes[i] == WALL_FAN;
    // The types start after the walls and two bytes for each fan cell.
    size_t pos = cells + 2 * fans;
    // pos > len must be tested first, because the unsigned len - pos would wrap to a huge value.
    if (pos > len || len - pos < pixels) return false;
    size_t count = 0, ctypes = 0;
    for (size_t k = 0; k < pixels; k++) {
        int t = bytes[pos + k];
        if (t >= ELEMENT_COUNT) return false;
        if (t == EMPTY) continue;
        count++;
        ctypes += has_ctype_byte(t, h.version);
    }
    pos += pixels;
    // Each particle has two velocity bytes and one life byte, and some have a ctype byte. Two dust
    // particles and one clone need 3 * 3 + 1 = 10.
    size_t rest = 3 * count + ctypes;
    if (len - pos < rest) return false;
    pos += rest;
    // A payload may end here without a sign section; read_sections accepts the same.
    if (pos == len) return true;
    int signs_count = bytes[pos++];
    for (int s = 0; s < signs_count; s++) {
        // The fixed part of a sign is x and y in two bytes each, justification, and the text
        // length at offset 5.
        if (len - pos < 6) return false;
        size_t n = bytes[pos + 5];
        pos += 6;
        if (len - pos < n) return false;
        pos += n;
    }
    return true;
}

// The signs are kept apart from what world_init resets, so a replacing load has to empty them as
// well.
void clear_for_replace() {
    world_init();
    std::memset(signs, 0, sizeof(signs));
}

void clear_after_corruption() {
    std::memset(signs, 0, sizeof(signs));
    std::memset(particles, 0, sizeof(particles));
    note_all_records_changed();
    std::memset(wall_grid, 0, sizeof(wall_grid));
}

// Steps after the walls: fans, particles, their sections and the signs. True when whole.
bool read_sections(Reader& in, const Header& h, int cx, int cy) {
    const int bw = h.bw, bh = h.bh, pw = bw * CELL_SIZE, ph = bh * CELL_SIZE;
    const int px = cx * CELL_SIZE, py = cy * CELL_SIZE;
    // The walls are the first bw * bh bytes of the payload and can be indexed whatever the read
    // position is. The saved walls decide which cells have fan bytes, because wall_grid may also
    // hold fans that were there before the load.
    const std::vector<uint8_t>& saved_walls = in.bytes;

    for (int pass = 0; pass < 2; pass++) {
        float* fan = pass == 0 ? fan_vx : fan_vy;
        for (int i = 0; i < bw * bh; i++) {
            if (saved_walls[i] != WALL_FAN) continue;
            if (!in.has(1)) return false;
            // Undoes encode_velocity: a byte of 191 gives 64 / 64 = 1. The row is i / bw and the
            // column i % bw within the block.
            fan[(cy + i / bw) * CELL_COLS + cx + i % bw] = (in.byte() - 127) / 64.0f;
        }
    }

    // Occupancy of the world before the load, and its free slots in ascending order.
    std::vector<int32_t> free_slots;
    std::vector<int32_t> map;
    try {
        free_slots.reserve(MAX_PARTICLES);
        map.assign((size_t)pw * ph, 0);
    } catch (const std::bad_alloc&) {
        return false;
    }
    // The map is rebuilt from the records, so the entries looked up below name particles as they
    // stand now, after a replacing load has cleared them or with the old ones still present.
    std::memset(particle_grid, 0, sizeof(particle_grid));
    for (int i = 0; i < MAX_PARTICLES; i++) {
        const Particle& p = particles[i];
        if (p.type == EMPTY) {
            free_slots.push_back(i);
            continue;
        }
        int col = pixel_of(p.x), row = pixel_of(p.y);
        if (in_area(col, row))
            particle_grid[pixel_index(col, row)] = ((uint32_t)i << 8) | (uint8_t)p.type;
    }

    // A map entry has three states: 0 for no particle, slot + 1 for a placed one, and SKIPPED for
    // one that found no free slot. Skipped particles still own bytes in the later sections, so the
    // loops below read those bytes and drop them; otherwise every following particle would get its
    // neighbour's values.
    constexpr int32_t SKIPPED = -1;
    size_t next_free = 0;
    std::vector<uint8_t> saved_type;
    try {
        saved_type.assign((size_t)pw * ph, 0);
    } catch (const std::bad_alloc&) {
        return false;
    }
    for (int row = 0; row < ph; row++)
        for (int col = 0; col < pw; col++) {
            if (!in.has(1)) return false;
            int t = in.byte();
            if (t >= ELEMENT_COUNT) return false;
            if (t == EMPTY) continue;
            size_t k = (size_t)row * pw + col;
            saved_type[k] = (uint8_t)t;
            int tx = px + col, ty = py + row;
            uint32_t e = particle_grid[pixel_index(tx, ty)];
            int32_t slot;
            // A particle already on this pixel gives up its slot to the loaded one, so the load
            // does not stack two on one pixel. Only an unoccupied pixel uses up a free slot.
            if (entry_is_particle(e)) {
                slot = (int32_t)(e >> 8);
            } else if (next_free < free_slots.size()) {
                slot = free_slots[next_free++];
                particle_grid[pixel_index(tx, ty)] = ((uint32_t)slot << 8) | (uint8_t)t;
            } else {
                map[k] = SKIPPED;
                continue;
            }
            Particle& p = particles[slot];
            p.type = t;
            // The type is written straight into the record, so the block must be marked for the
            // next map rebuild to read it.
            note_record_changed(slot);
            p.x = (float)tx;
            p.y = (float)ty;
            map[k] = slot + 1;
        }

    for (size_t k = 0; k < map.size(); k++) {
        if (!map[k]) continue;
        if (!in.has(2)) return false;
        float vx = (in.byte() - 127) / 16.0f;
        float vy = (in.byte() - 127) / 16.0f;
        if (map[k] > 0) {
            particles[map[k] - 1].vx = vx;
            particles[map[k] - 1].vy = vy;
        }
    }
    for (size_t k = 0; k < map.size(); k++) {
        if (!map[k]) continue;
        if (!in.has(1)) return false;
        int life = in.byte() * 4;
        if (map[k] > 0) particles[map[k] - 1].life = life;
    }
    for (size_t k = 0; k < map.size(); k++) {
        // The saved type is asked and not the record, since a skipped particle has no record to
        // look in.
        if (!map[k] || !has_ctype_byte(saved_type[k], h.version)) continue;
        if (!in.has(1)) return false;
        int ctype = in.byte();
        if (map[k] > 0) particles[map[k] - 1].ctype = ctype;
    }

    if (!in.has(1)) return true;
    int count = in.byte();
    for (int s = 0; s < count; s++) {
        if (!in.has(6)) return false;
        int sx = in.u16() + px, sy = in.u16() + py;
        int just = in.byte();
        int n = in.byte();
        if (!in.has((size_t)n)) return false;
        Sign* slot = nullptr;
        // Empty text marks a free sign. When none is left the sign is dropped, but its text is
        // still stepped over below so that the next one is read from the right place.
        for (Sign& candidate : signs)
            if (!candidate.text[0]) {
                slot = &candidate;
                break;
            }
        if (slot) {
            slot->x = sx;
            slot->y = sy;
            slot->justification = just;
            std::memcpy(slot->text, in.bytes.data() + in.pos, (size_t)n);
            slot->text[n] = 0;
        }
        in.pos += (size_t)n;
    }
    return true;
}

} // namespace

int load_save(const uint8_t* data, size_t size, int replace, int x, int y) {
    Header h;
    int rc = check_header(data, size, &h);
    if (rc == LOAD_NEWER_VERSION || rc == LOAD_CORRUPT) return rc;
    int cx = x / CELL_SIZE, cy = y / CELL_SIZE;
    // A block that would stick out is moved back inside: at x = 540 cx is 135, and a block 10
    // cells wide moves to 126. One 140 cells wide gives -4, is set to 0 and then fails the width
    // test.
    if (cx + h.bw > CELL_COLS) cx = CELL_COLS - h.bw;
    if (cy + h.bh > CELL_ROWS) cy = CELL_ROWS - h.bh;
    if (rc != LOAD_OK) return rc;
    if (cx < 0) cx = 0;
    if (cx + h.bw > CELL_COLS) return LOAD_TOO_LARGE;
    if (cy < 0) cy = 0;
    if (cy + h.bh > CELL_ROWS) return LOAD_TOO_LARGE;

    std::vector<uint8_t> payload;
    if (decompress_payload(data, size, h, payload) != 0) return LOAD_CORRUPT;
    // Must come before the clearing and the wall writes, so that a refused save leaves the world
    // as it was.
    if (!payload_is_whole(payload, h)) return LOAD_CORRUPT;

    if (replace) clear_for_replace();
    Reader in{payload};
    for (int r = 0; r < h.bh; r++)
        for (int c = 0; c < h.bw; c++) {
            uint8_t code = in.byte();
            // Code 0 leaves the existing wall in place, so a load without replace merges into the
            // world.
            if (code) wall_grid[(cy + r) * CELL_COLS + cx + c] = code;
        }
    if (!read_sections(in, h, cx, cy)) {
        if (replace) clear_after_corruption();
        return LOAD_CORRUPT;
    }
    return LOAD_OK;
}

std::vector<uint32_t> render_save_preview(const uint8_t* data, size_t size, int* width,
                                          int* height) {
    Header h;
    if (check_header(data, size, &h) != LOAD_OK) return {};
    if (h.bw > CELL_COLS || h.bh > CELL_ROWS) return {};
    std::vector<uint8_t> payload;
    if (decompress_payload(data, size, h, payload) != 0) return {};
    const int bw = h.bw, bh = h.bh, pw = bw * CELL_SIZE, ph = bh * CELL_SIZE;
    std::vector<uint32_t> image;
    try {
        image.assign((size_t)pw * ph, 0);
    } catch (const std::bad_alloc&) {
        return {};
    }
    size_t fans = 0;
    for (int i = 0; i < bw * bh; i++) {
        int code = payload[i];
        if (code == WALL_FAN) fans++;
        // Points at the cell's top left pixel; the look's character k then goes to row k / 4 and
        // column k % 4 of the cell.
        uint32_t* cell =
            image.data() + (size_t)(i / bw) * CELL_SIZE * pw + (size_t)(i % bw) * CELL_SIZE;
        // The range test comes first because the code is a raw byte from the save and indexes the
        // table.
        if (code >= WALL_CODE_COUNT || !wall_looks[code].in_preview) continue;
        const WallLook& look = wall_looks[code];
        for (int k = 0; k < CELL_SIZE * CELL_SIZE; k++)
            if (look.cell[k] != '.')
                cell[(size_t)(k / CELL_SIZE) * pw + k % CELL_SIZE] =
                    look.cell[k] == 'a' ? look.a : look.b;
    }
    size_t start = (size_t)bw * bh + 2 * fans;
    // Only the type section has to be present, since the preview uses nothing after it.
    if (payload.size() <= start || payload.size() - start < (size_t)pw * ph) return {};
    for (size_t k = 0; k < (size_t)pw * ph; k++) {
        int t = payload[start + k];
        // Particles are painted over the walls. A type outside the element table is passed over
        // here, whereas load_save refuses the whole save.
        if (t >= 1 && t < ELEMENT_COUNT) image[k] = ElementTable[t].colour;
    }
    *width = pw;
    *height = ph;
    return image;
}

// LOAD_OK and unknown results give an empty string, so the caller never gets a null pointer.
const char* load_result_text(int result) {
    switch (result) {
    case LOAD_CORRUPT:
        return "Simulation corrupted";
    case LOAD_NEWER_VERSION:
        return "Simulation from a newer version";
    case LOAD_TOO_LARGE:
        return "Simulation on a too large grid";
    default:
        return "";
    }
}

// Builds the gallery of example creations that the reference server imports on first start:
// each is a world made with the simulation's own spawn and wall functions, run for a few frames,
// then written with encode_save and build_thumbnail. Usage: make_gallery OUT_DIR
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "sim/air.h"
#include "sim/particle_ops.h"
#include "sim/random.h"
#include "sim/step.h"
#include "sim/world.h"
#include "storage/save_format.h"
#include "storage/thumbnail.h"

namespace {

// Target for simulation_step; the pixels are not read back here, so one buffer serves all
// creations.
std::vector<uint32_t> frame(GRID_WIDTH*(GRID_HEIGHT + 60));

// Must run before each build function. Reseeding with the same number keeps the random draws of
// one creation from shifting those of the next. The kernel has to exist before the first air_step:
// until it is built its weights are zero, and smoothing would wipe out the air.
void fresh() {
    world_init();
    paused = 0;
    display_mode = 0;
    seed_rng(main_rng, 2405);
    build_air_kernel();
}

// The boundary pass comes first in each frame, so the air step starts from damped edges and still
// air at blocking walls.
void run(int frames) {
    for (int i = 0; i < frames; i++) {
        air_boundary_pass();
        air_step();
        simulation_step(frame.data());
    }
}

// Walls are whole cells; coordinates here are cells.
void walls(int cx0, int cy0, int cx1, int cy1, int code) {
    // Both corners are inclusive and cells outside the grid are skipped. Existing codes are
    // overwritten, which lets a later call carve a hole in an earlier block.
    for (int cy = cy0; cy <= cy1; cy++)
        for (int cx = cx0; cx <= cx1; cx++)
            if (cx >= 0 && cx < CELL_COLS && cy >= 0 && cy < CELL_ROWS)
                wall_grid[cy * CELL_COLS + cx] = static_cast<uint8_t>(code);
}

// Floor, left and right side; the top stays open. Cell row 95 begins at y = 95 * 4 = 380, so fills
// resting on the floor end at 379.
void frame_walls() {
    walls(0, 95, 135, 95, WALL_SOLID);
    walls(0, 0, 0, 95, WALL_SOLID);
    walls(135, 0, 135, 95, WALL_SOLID);
}

// The wall code and the velocity live in separate grids, and the air step adds the velocity only
// where the code is WALL_FAN. The rectangle must lie wholly inside the grid, since the velocities
// are written without the clipping that walls() does.
void fans(int cx0, int cy0, int cx1, int cy1, float vx, float vy) {
    walls(cx0, cy0, cx1, cy1, WALL_FAN);
    for (int cy = cy0; cy <= cy1; cy++)
        for (int cx = cx0; cx <= cx1; cx++) {
            fan_vx[cy * CELL_COLS + cx] = vx;
            fan_vy[cy * CELL_COLS + cx] = vy;
        }
}

// Particles are pixels; `every` thins the fill (1 = every pixel).
void fill(int x0, int y0, int x1, int y1, int type, int every = 1, int ctype = 0) {
    for (int y = y0; y <= y1; y++)
        for (int x = x0; x <= x1; x++) {
            // The factor 7 shifts the pattern from row to row, so thinned fills do not form
            // columns. With every = 9, row 0 keeps x = 0, 9, 18 and row 1 keeps x = 2, 11, 20. A
            // value of 0 would divide by zero.
            if (!in_area(x, y) || (x + y * 7) % every) continue;
            int i = spawn_particle(-1, x, y, type);
            // A negative index means no particle was placed; a ctype of 0 leaves the field as the
            // spawn set it.
            if (i >= 0 && ctype) particles[i].ctype = ctype;
        }
}

void disc(int cx, int cy, int r, int type) {
    for (int y = cy - r; y <= cy + r; y++)
        for (int x = cx - r; x <= cx + r; x++)
            if ((x - cx) * (x - cx) + (y - cy) * (y - cy) <= r * r && in_area(x, y))
                spawn_particle(-1, x, y, type);
}

void mound(int cx, int base, int half, int height, int type) {
    for (int y = base - height; y <= base; y++) {
        // The half width grows from 0 at the top to half at the base, so height must not be 0.
        // Multiplying first keeps the integer division precise: for the volcano, y = 304 gives 200
        // * 75 / 150 = 100.
        int w = half * (y - (base - height)) / height;
        fill(cx - w, y, cx + w, y, type);
    }
}

void volcano() {
    frame_walls();
    // The magma first: a fill skips pixels that already hold a particle.
    fill(262, 250, 282, 379, LAVA);
    disc(272, 248, 16, LAVA);
    mound(272, 379, 200, 150, STNE);
    run(40);
}

void forest_fire() {
    frame_walls();
    fill(1, 360, 542, 379, STNE);
    for (int t = 0; t < 8; t++) {
        int x = 40 + t * 64;
        // The trunk goes in before the crown, so it stays wood where the two overlap at y 280 to
        // 292.
        fill(x, 280, x + 6, 359, WOOD);
        disc(x + 3, 270, 22, PLNT);
    }
    fill(20, 330, 30, 358, FIRE);
    run(60);
}

// A spark in place of the metal under it, remembering it was metal.
void spark(int x0, int y0, int x1, int y1) {
    // The metal has to go first, because the fill would skip every occupied pixel and place no
    // spark.
    for (int y = y0; y <= y1; y++)
        for (int x = x0; x <= x1; x++)
            remove_particle_at(x, y);
    fill(x0, y0, x1, y1, SPRK, 1, METL);
}

void electric_circuit() {
    frame_walls();
    fill(80, 100, 460, 105, METL);
    fill(80, 280, 460, 285, METL);
    fill(80, 100, 85, 285, METL);
    fill(455, 100, 460, 285, METL);
    // The middle bar fits exactly between the top and bottom bars and splits the ring into two
    // loops.
    fill(265, 106, 270, 279, METL);
    walls(30, 40, 34, 44, WALL_CONDUCTOR);
    spark(150, 100, 153, 105);
    spark(300, 280, 303, 285);
    run(10);
}

void chain_reaction() {
    frame_walls();
    walls(40, 60, 95, 60, WALL_SOLID);
    for (int b = 0; b < 6; b++)
        fill(170 + b * 36, 200, 190 + b * 36, 236, PLUT);
    fill(160, 120, 400, 140, NEUT, 9);
    fill(1, 330, 542, 379, WATR);
    run(6);
}

void fans_and_pressure() {
    frame_walls();
    fans(10, 60, 12, 90, 1.5f, 0.0f);
    fans(120, 20, 125, 22, -1.0f, 1.0f);
    fill(60, 200, 500, 370, DUST, 3);
    fill(300, 100, 380, 140, GAS, 2);
    walls(70, 40, 72, 80, WALL_AIRONLY);
    run(40);
}

void plant_garden() {
    frame_walls();
    fill(1, 340, 542, 379, STNE);
    fill(120, 300, 420, 339, WATR);
    for (int p = 0; p < 9; p++)
        disc(60 + p * 55, 290, 5, PLNT);
    run(80);
}

void oil_and_water() {
    // A solid block is hollowed out from its top row down, leaving a basin with two sides and a
    // floor but no lid. The order of the two calls matters, and the contents must stay within the
    // hollow.
    walls(20, 40, 115, 95, WALL_SOLID);
    walls(21, 40, 114, 94, WALL_NONE);
    fill(88, 240, 455, 375, WATR);
    fill(88, 180, 455, 239, OIL);
    fill(250, 100, 290, 120, OIL);
    run(30);
}

void explosives() {
    frame_walls();
    fill(60, 300, 160, 379, C4);
    mound(272, 379, 60, 60, GUN);
    // A shelf: cell row 70 starts at y = 280, directly below the last row of NITR.
    walls(100, 70, 120, 70, WALL_SOLID);
    fill(400, 240, 480, 279, NITR);
    fill(20, 370, 24, 379, FIRE);
    run(4);
}

void ice_and_lava() {
    frame_walls();
    fill(1, 330, 542, 379, LAVA);
    fill(150, 200, 390, 300, ICE);
    fill(420, 80, 520, 120, SNOW, 2);
    run(30);
}

void acid_bath() {
    walls(30, 50, 105, 95, WALL_SOLID);
    walls(31, 50, 104, 94, WALL_NONE);
    fill(124, 280, 419, 375, ACID);
    // The three blocks end at y = 279, resting on the acid surface at 280.
    fill(160, 200, 200, 279, METL);
    fill(260, 190, 300, 279, STNE);
    fill(340, 220, 380, 279, WOOD);
    run(20);
}

void cloner_fountain() {
    frame_walls();
    // The spacing of 1 is spelled out only to reach the ctype argument.
    fill(250, 60, 294, 70, CLNE, 1, WATR);
    fill(100, 300, 180, 310, CLNE, 1, SNOW);
    walls(60, 85, 100, 85, WALL_LIQUID);
    run(50);
}

void snow_and_wind() {
    frame_walls();
    mound(150, 379, 120, 60, STNE);
    mound(400, 379, 130, 90, ICE);
    fill(1, 10, 542, 80, SNOW, 5);
    fans(130, 10, 133, 30, -1.2f, 0.4f);
    run(30);
}

// The stem names both output files and starts the index line, so it must be unique or a later
// creation replaces an earlier one. No text here may contain a tab or newline, which separate the
// index fields and lines.
struct Creation {
    const char* stem;
    const char* title;
    const char* tags;
    void (*build)();
};

const Creation creations[] = {
    {"volcano", "Volcano", "volcano lava stone", volcano},
    {"forest-fire", "Forest fire", "fire wood plant", forest_fire},
    {"electric-circuit", "Electric circuit", "electricity metal spark", electric_circuit},
    {"chain-reaction", "Chain reaction", "plutonium neutrons nuclear", chain_reaction},
    {"fans-and-pressure", "Fans and pressure", "fan air pressure dust", fans_and_pressure},
    {"plant-garden", "Plant garden", "plant water garden", plant_garden},
    {"oil-and-water", "Oil on water", "oil water liquids", oil_and_water},
    {"explosives", "Explosives", "explosives c4 gunpowder nitro", explosives},
    {"ice-and-lava", "Ice over lava", "ice lava heat", ice_and_lava},
    {"acid-bath", "Acid bath", "acid metal", acid_bath},
    {"cloner-fountain", "Cloner fountain", "cloner water snow", cloner_fountain},
    {"snow-and-wind", "Snow and wind", "snow fan ice", snow_and_wind},
};

// Writes beside the target and renames at the end, so a failed write leaves no partial file under
// the final name, though the .tmp file may remain.
bool write_file(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::string tmp = path + ".tmp";
    FILE* f = std::fopen(tmp.c_str(), "wb");
    if (!f) return false;
    bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    // Buffered data may fail to reach the disk only at the close, so its result counts too; it
    // stands first so that the file is closed even after a short write.
    ok = std::fclose(f) == 0 && ok;
    return ok && std::rename(tmp.c_str(), path.c_str()) == 0;
}

} // namespace

// Returns 2 for wrong usage and 1 at the first failure, leaving files already written in place.
// OUT_DIR must exist, as nothing here creates it.
int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_gallery OUT_DIR\n");
        return 2;
    }
    std::string dir = argv[1];
    std::string index;
    for (const Creation& c : creations) {
        fresh();
        c.build();
        // Save and thumbnail are both taken from the world as the build left it, so they must come
        // before the next fresh().
        std::vector<uint8_t> save = encode_save(0, 0, GRID_WIDTH, GRID_HEIGHT);
        std::vector<uint8_t> thumb = build_thumbnail(1);
        if (save.empty() || thumb.empty() || !write_file(dir + "/" + c.stem + ".save", save) ||
            !write_file(dir + "/" + c.stem + ".thumb", thumb)) {
            std::fprintf(stderr, "make_gallery: cannot write %s in %s\n", c.stem, dir.c_str());
            return 1;
        }
        index += std::string(c.stem) + "\t" + c.title + "\t" + c.tags + "\n";
    }
    std::vector<uint8_t> text(index.begin(), index.end());
    // The index goes last, so it is written only once every file it lists is in place.
    if (!write_file(dir + "/gallery.txt", text)) {
        std::fprintf(stderr, "make_gallery: cannot write %s/gallery.txt\n", dir.c_str());
        return 1;
    }
    return 0;
}

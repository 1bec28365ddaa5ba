// A damaged stamp placed into the world, and a damaged kept copy reloaded, say so in the error
// box and leave the world exactly as it was.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "app/app_state.h"
#include "app/input.h"
#include "sim/particle_ops.h"
#include "sim/world.h"
#include "storage/save_format.h"
#include "support/box_expect.h"
#include "platform/window.h"
#include "support/input_script.h"
#include "support/storage_helpers.h"

namespace {

uint32_t screen[SCREEN_WIDTH * SCREEN_HEIGHT];

// A stamp of an 8 x 8 block holding a row of water.
std::vector<uint8_t> damaged_stamp() {
    world_init();
    for (int i = 0; i < 8; i++)
        spawn_particle(-1, i, 3, WATR);
    std::vector<uint8_t> good = encode_save(0, 0, 8, 8);
    world_init();
    return good;
}

} // namespace

TEST(StampErrors, DamagedStampOrReloadShowsItsErrorAndChangesNothing) {
    input_open_window();
    std::vector<uint8_t> good = damaged_stamp();
    ASSERT_FALSE(good.empty());
    // The payload cut inside the life bytes: it decompresses, but its sections end early.
    std::vector<uint8_t> payload = storage_payload_of(good);
    ASSERT_GT(payload.size(), 4u + 64 + 16 + 1);
    payload.resize(4 + 64 + 16 + 4);
    std::vector<uint8_t> cut = storage_make_save(payload, 2, 2);
    for (int reload = 0; reload < 2; reload++) {
        SCOPED_TRACE(reload ? "reload" : "stamp");
        world_init();
        spawn_particle(-1, 300, 300, DUST);
        wall_grid[cell_index(200, 200)] = WALL_SOLID;
        std::vector<Particle> before(particles, particles + MAX_PARTICLES);
        std::memset(screen, 0, sizeof screen);
        input_reset();
        input_step(0, 0, 0);
        input_start(); // the box closes on the quit once the script runs out
        int buttons = 0;
        if (reload) {
            opened_save = cut;
            save_from_server = 1;
            loop.prev_buttons = 0;
            buttons = 1;
            pointer_actions(screen, 27, 433, &buttons); // the Reload button
        } else {
            held_stamp = HeldStamp{};
            held_stamp.present = 1;
            held_stamp.armed = 1; // the press began over the world
            held_stamp.w = held_stamp.h = 8;
            held_stamp.preview.assign(64, 0xFFFFFF);
            held_stamp.data = cut;
            loop.prev_buttons = 1; // the left button is released over the world
            pointer_actions(screen, 100, 100, &buttons);
        }
        EXPECT_EQ(0, std::memcmp(before.data(), particles, sizeof(Particle) * MAX_PARTICLES));
        EXPECT_EQ(wall_grid[cell_index(200, 200)], WALL_SOLID);
        EXPECT_TRUE(shows_error_box(screen, 0, "Simulation corrupted"));
    }
    opened_save.clear();
    save_from_server = 0;
    held_stamp = HeldStamp{};
}

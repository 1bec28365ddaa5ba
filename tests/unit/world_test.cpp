/*
 * Pins down sample rows of the element table, the free list that world_init builds, the index and
 * rounding helpers, and the wall lookup tables. The free-list test dirties the shared particle and
 * wall arrays first, so that a world_init which skipped them would show.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "sim/world.h"

TEST(ElementTable, Rows) {
    EXPECT_STREQ(ElementTable[EMPTY].name, "");
    EXPECT_STREQ(ElementTable[C4].name, "C-4");
    EXPECT_STREQ(ElementTable[ACID].description, "Dissolves almost everything");
    EXPECT_EQ(ElementTable[PLNT].colour, 0x0CAC00u);
    EXPECT_FLOAT_EQ(ElementTable[NEUT].collision, -0.99f);
    EXPECT_FLOAT_EQ(ElementTable[SNOW].hot_air, -0.00005f);
    EXPECT_EQ(ElementTable[NITR].explosive, 2);
    EXPECT_EQ(ElementTable[FIRE].falldown, 1);
    EXPECT_EQ(ElementTable[C4].meltable, 50);
    EXPECT_EQ(ElementTable[DUST].acid_chance, 30);
    for (int i = 1; i < ELEMENT_COUNT; i++) {
        EXPECT_GT(std::strlen(ElementTable[i].name), 1u);
        EXPECT_GT(std::strlen(ElementTable[i].description), 5u);
    }
}

TEST(World, InitChainsEverySlot) {
    particles[5].type = DUST;
    wall_grid[7] = 3;
    world_init();
    // A free slot keeps the index of the next free one in life: slot 0 leads to 1, and the last
    // slot ends the chain with -1.
    EXPECT_EQ(free_list_head, 0);
    EXPECT_EQ(particles[0].life, 1);
    EXPECT_EQ(particles[MAX_PARTICLES - 2].life, MAX_PARTICLES - 1);
    EXPECT_EQ(particles[MAX_PARTICLES - 1].life, -1);
    EXPECT_EQ(particles[5].type, 0);
    EXPECT_EQ(wall_grid[7], 0);
}

TEST(World, Indexing) {
    EXPECT_EQ(MAX_PARTICLES, 0x33000);
    // 383 / 4 = 95 and 543 / 4 = 135: the last of 136 columns.
    EXPECT_EQ(cell_index(543, 383), 95 * 136 + 135);
    EXPECT_EQ(cell_index(0, 0), 0);
    EXPECT_EQ(pixel_index(543, 383), MAX_PARTICLES - 1);
    EXPECT_FALSE(entry_is_particle(WALL_BLOCKED));
    EXPECT_FALSE(entry_is_particle(0));
    // 208895 is MAX_PARTICLES - 1, the highest slot an entry can carry above its element byte.
    EXPECT_TRUE(entry_is_particle((208895u << 8) | 1));
    EXPECT_EQ(pixel_of(2.49f), 2);
    EXPECT_EQ(pixel_of(2.5f), 3);
    EXPECT_EQ(pixel_of(-0.7f), 0); // truncation towards zero
    EXPECT_EQ(pixel_of(-1.6f), -1);
}

TEST(WallCodes, ToolsAndTexts) {
    EXPECT_EQ(wall_looks[1].tool, 31);
    EXPECT_EQ(wall_looks[10].tool, 33);
    EXPECT_STREQ(wall_looks[9].text, "Wall. Indestructible. Blocks particles, allows air");
}

// The standard scenes of the benchmarks: each builds a fresh world with the benchmarks' seed.
#pragma once

struct BenchScene {
    const char* name;
    void (*build)();
};

// Empty world, still air, no walls, unpaused, normal display, seeded main generator.
void bench_reset();
// 0 empty world, 1 dust at rest, 2 100k falling water and dust, 3 gas cloud, 4 packed inner area.
constexpr int BENCH_SCENE_COUNT = 5;
extern const BenchScene bench_scenes[BENCH_SCENE_COUNT];
// The scene number a benchmark's argument gives, or -1, said on stderr, when it names none of the
// `count` scenes.
int bench_scene_arg(const char* text, int count);
// Dust at rest in the lowest `bench_dust_rows` rows above the floor.
extern int bench_dust_rows;
void bench_scene_dust_rows();

#include "sim/step_schedule.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>

#include "sim/step_layout.h"
#include "sim/step_rebuild.h"
#include "sim/step_threads.h"

namespace step {

namespace {

// A particle whose tile another tile's update may look at while that tile runs: its state is
// read and written with relaxed atomics (either marking keeps it out of the owner's run).
inline uint8_t state_of(int32_t n) {
    return std::atomic_ref<uint8_t>(frame.slot_state[n]).load(std::memory_order_relaxed);
}
inline void set_state(int32_t n, uint8_t s) {
    std::atomic_ref<uint8_t>(frame.slot_state[n]).store(s, std::memory_order_relaxed);
    // Tiles finishing side by side may mark the same later tile.
    const int owner = frame.tile_of_slot[n];
    if (owner >= 0)
        std::atomic_ref<uint8_t>(frame.tile_marked[owner]).store(1, std::memory_order_relaxed);
}

// Particles this tile shifted out of the reach of a tile that has not run yet, or removed before
// their turn, leave that tile's run: another tile running beside it could touch them. Every such
// tile reaches into this one, so it starts only after this. A particle shifted but still within
// its tile's reach stays in its tile's run, which checks its own reach as for any other.
void finish_tile(StepTile& t) {
    for (int32_t n : t.displaced) {
        int owner = frame.tile_of_slot[n];
        if (owner < 0 || state_of(n) != SLOT_TILE || frame.tiles[owner].phase <= t.phase) continue;
        if (!in_reach(owner, safe_pixel(particles[n].x), safe_pixel(particles[n].y))) {
            set_state(n, SLOT_DEFER);
            t.deferred.push_back(n);
        }
    }
    for (int32_t n : t.removed)
        set_state(n, SLOT_SKIP);
    t.traded = (int)t.displaced.size();
    t.displaced.clear();
    t.removed.clear();
}

// Out of line: the tile loop's code then stays as it is whatever the schedule around it.
[[gnu::noinline]] void run_tile(StepTile& t, Framebuffer fb) {
    if (step_tile_probe) step_tile_probe(t.index, false);
    set_current_step_tile(&t);
    set_current_rng(&t.rng);
    const PixelRect region = frame.tile_region[t.index];
    const bool all_spread = frame.tile_spreads[t.index];
    const QuickFit quick = quick_fit_of(region, {t.x0, t.y0, t.x1, t.y1}, all_spread);
    // Every tile that may mark this one's slots has finished before it starts.
    const bool marked =
        std::atomic_ref<uint8_t>(frame.tile_marked[t.index]).load(std::memory_order_relaxed);
    // Records to be traded with are fetched ahead where trades were common in the tile's last
    // run (one in 16 of its particles): in the first frames of a fall hardly any sink.
    const bool trades = all_spread && t.traded * 16 >= frame.tile_filed[t.index];
    // The slot's test and call inline in the loop; the full fit test, seldom needed, stays out.
    for_each_filed(
        t.index, trades, [&](int32_t n) __attribute__((always_inline)) {
            if (marked && state_of(n) != SLOT_TILE) return;
            const Particle& p = particles[n];
            // An update of a record emptied earlier in the tile returns at once; the full test
            // must not defer it, since its slot may be given out again before the serial pass.
            if (!fits_quickly(quick, p)) {
                if (p.type == 0) return;
                if (!fits_region(region, all_spread, p)) {
                    t.deferred.push_back(n);
                    return;
                }
            }
            update_particle(n, fb);
        });
    set_current_step_tile(nullptr);
    set_current_rng(nullptr);
    finish_tile(t);
    if (step_tile_probe) step_tile_probe(t.index, true);
}

// Which runs first among free tiles: the earlier phase, then the busier tile. Any choice gives
// the same world; this one keeps the front of the graph moving. One worker has no front to keep:
// it takes the free tile first in row order, so that the tile it runs next mostly borders the
// last and finds the records, map and pixels they share in its caches.
bool runs_before(int a, int b) {
    if (frame.workers == 1) return a < b;
    if (frame.tiles[a].phase != frame.tiles[b].phase)
        return frame.tiles[a].phase < frame.tiles[b].phase;
    if (frame.tile_filed[a] != frame.tile_filed[b])
        return frame.tile_filed[a] > frame.tile_filed[b];
    return a < b;
}

// Under the lock: makes the tiles of the segment starting at `first` ready or waiting; skips
// segments without work. Sets done after the last.
void start_segment(int first) {
    Schedule& s = frame.schedule;
    while (first < PHASE_COUNT) {
        int last = s.segment_end[first];
        s.segment_first = first;
        s.left = 0;
        for (int p = first; p <= last; p++)
            for (int t : frame.phase_tiles[p]) {
                if (!has_work(t)) continue;
                s.left++;
                int waiting = 0;
                for (int k = 0; k < frame.earlier_count[t]; k++)
                    if (frame.tiles[frame.earlier_meeting[t][k]].phase >= first) waiting++;
                s.waiting_preds[t] = waiting;
                if (waiting == 0) s.ready[s.ready_count++] = t;
            }
        if (s.left > 0) return;
        first = last + 1;
    }
    s.done = true;
}

// Under the lock, when the segment's last tile has finished: its fills, then the next segment.
void end_segment() {
    Schedule& s = frame.schedule;
    int last = s.segment_end[s.segment_first];
    for (int p = s.segment_first; p <= last; p++)
        for (int ti : frame.phase_tiles[p]) {
            StepTile& t = frame.tiles[ti];
            for (size_t k = 0; k + 1 < t.fills.size(); k += 2)
                electric_fill(t.fills[k], t.fills[k + 1]);
            t.fills.clear();
        }
    start_segment(last + 1);
}

void set_phase_side(int side) {
    if (side == frame.phase_side) return;
    frame.phase_side = side;
    for (auto& list : frame.phase_tiles)
        list.clear();
    for (int i = 0; i < TILE_COUNT; i++) {
        StepTile& t = frame.tiles[i];
        int col = i % TILE_COLS, row = i / TILE_COLS;
        t.phase = (row % side) * side + col % side;
        frame.phase_tiles[t.phase].push_back(i);
    }
}

// The fewer the phases, the shorter the chains of tiles that must run one after another: where
// tiles meet only their eight neighbours, the longest holds 4 tiles with 2 x 2 phases and 7 with
// 3 x 3. The choice depends on the reaches alone, so on the world, never on the number of workers.
int choose_phase_side(const int* busy, int busy_count) {
    for (int i = 0; i < busy_count; i++)
        for (int j = 0; j < layout.may_meet_count[busy[i]]; j++) {
            const int a = busy[i], b = layout.may_meet[a][j];
            if (b < a || !has_work(b)) continue;
            const int dc = std::abs(a % TILE_COLS - b % TILE_COLS);
            const int dr = std::abs(a / TILE_COLS - b / TILE_COLS);
            if (dc % NEAR_PHASE_SIDE == 0 && dr % NEAR_PHASE_SIDE == 0 && reaches_meet(a, b))
                return PHASE_SIDE;
        }
    return NEAR_PHASE_SIDE;
}

} // namespace

void plan_segments() {
    Schedule& s = frame.schedule;
    int busy[TILE_COUNT], busy_count = 0;
    int narrow = 0;
    for (int t = 0; t < TILE_COUNT; t++) {
        frame.earlier_count[t] = frame.later_count[t] = 0;
        if (!has_work(t)) continue;
        busy[busy_count++] = t;
        narrow += frame.tile_region[t].y1 - frame.tiles[t].y1 < REACH_DOWN;
    }
    last_step_stats.narrow_tiles = narrow;
    set_phase_side(choose_phase_side(busy, busy_count));
    last_step_stats.phases = frame.phase_side * frame.phase_side;
    for (int i = 0; i < busy_count; i++)
        for (int j = 0; j < layout.may_meet_count[busy[i]]; j++) {
            int a = busy[i], b = layout.may_meet[a][j];
            if (b < a || !has_work(b)) continue;
            if (frame.tiles[a].phase == frame.tiles[b].phase || !reaches_meet(a, b)) continue;
            if (frame.tiles[a].phase > frame.tiles[b].phase) std::swap(a, b);
            frame.later_meeting[a][frame.later_count[a]++] = (int16_t)b;
            frame.earlier_meeting[b][frame.earlier_count[b]++] = (int16_t)a;
        }
    bool fills[PHASE_COUNT] = {};
    for (int o = 0; o < TILE_COUNT; o++) {
        if (!frame.tile_conductive[o]) continue;
        for (int j = -1; j < layout.may_meet_count[o]; j++) {
            const int t = j < 0 ? o : layout.may_meet[o][j];
            if (has_work(t) && tile_within_reach(o, t)) fills[frame.tiles[t].phase] = true;
        }
    }
    int end = PHASE_COUNT - 1;
    for (int p = PHASE_COUNT - 1; p >= 0; p--) {
        if (fills[p]) end = p;
        s.segment_end[p] = end;
    }
    s.ready_count = 0;
    s.sleepers = 0;
    s.done = false;
    start_segment(0);
}

void run_schedule(int worker, Framebuffer fb) {
    Schedule& s = frame.schedule;
    std::chrono::steady_clock::duration busy{0};
    int particles = 0;
    std::unique_lock<std::mutex> held(s.lock, std::defer_lock);
    lock_briefly(held);
    for (;;) {
        if (s.done) break;
        if (s.ready_count == 0) {
            const int seen = s.version.load(std::memory_order_relaxed);
            held.unlock();
            bool changed =
                wait_briefly([&] { return s.version.load(std::memory_order_relaxed) != seen; });
            lock_briefly(held);
            if (changed || s.version.load(std::memory_order_relaxed) != seen) continue;
            s.sleepers++;
            s.wake.wait(held);
            s.sleepers--;
            continue;
        }
        int best = -1, own = -1;
        for (int k = 0; k < s.ready_count; k++) {
            int t = s.ready[k];
            if (best < 0 || runs_before(t, s.ready[best])) best = k;
            if (frame.tile_band[t] == worker && (own < 0 || runs_before(t, s.ready[own]))) own = k;
        }
        if (own >= 0) best = own;
        int t = s.ready[best];
        s.ready[best] = s.ready[--s.ready_count];
        held.unlock();
        const auto t0 = std::chrono::steady_clock::now(); // figures only
        run_tile(frame.tiles[t], fb);
        busy += std::chrono::steady_clock::now() - t0;
        particles += frame.tile_filed[t];
        lock_briefly(held);
        int before = s.ready_count;
        for (int k = 0; k < frame.later_count[t]; k++) {
            int o = frame.later_meeting[t][k];
            if (frame.tiles[o].phase <= s.segment_end[s.segment_first] && --s.waiting_preds[o] == 0)
                s.ready[s.ready_count++] = o;
        }
        if (--s.left == 0) end_segment();
        if (s.ready_count > before || s.done) {
            s.version.fetch_add(1, std::memory_order_relaxed);
            if (s.sleepers > 0) s.wake.notify_all();
        }
    }
    if (worker < STAT_WORKERS) {
        last_step_stats.worker_tile_ms[worker] =
            std::chrono::duration<double, std::milli>(busy).count();
        last_step_stats.worker_tile_particles[worker] = particles;
    }
}

void run_serial_pass(Framebuffer fb) {
    std::vector<int32_t>& deferred = frame.serial_deferred;
    for (const StepTile& t : frame.tiles)
        deferred.insert(deferred.end(), t.deferred.begin(), t.deferred.end());
    std::sort(deferred.begin(), deferred.end());
    deferred.erase(std::unique(deferred.begin(), deferred.end()), deferred.end());
    last_step_stats.deferred = (int)deferred.size();
    set_current_rng(&frame.serial_rng);
    for (int32_t n : deferred) {
        if (frame.slot_state[n] == SLOT_SKIP) continue;
        update_particle(n, fb);
    }
    set_current_rng(nullptr);
    for (size_t k = 0; k + 1 < serial_fills.size(); k += 2)
        electric_fill(serial_fills[k], serial_fills[k + 1]);
    serial_fills.clear();
}

} // namespace step

// Timing shared by the benchmarks: the clock, spans in ms and the median of a run's frames (the
// machine is shared: the median ignores frames another process preempted).
#pragma once
#include <algorithm>
#include <chrono>
#include <vector>

using BenchClock = std::chrono::steady_clock;

inline double ms_between(BenchClock::time_point a, BenchClock::time_point b) {
    return std::chrono::duration<double, std::milli>(b - a).count();
}
inline double ms_since(BenchClock::time_point a) {
    return ms_between(a, BenchClock::now());
}
inline double median(std::vector<double> v) {
    if (v.empty()) return 0.0;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// What a safe rewrite costs: the preferences (about 120 bytes), the stamp index (160 bytes) and a
// frame capture (626,703 bytes) written beside the old file, flushed and renamed over it, against
// a plain write in place without a flush, alternated in one run. Writes into the folder given
// (default: the current one), which should be on the disk the program runs from.
//
//   file_write_bench [folder] [rounds]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench/bench_timing.h"
#include "platform/file_ops.h"

static void write_in_place(const char* path, const std::vector<uint8_t>& data) {
    FILE* f = std::fopen(path, "wb");
    if (!f) return;
    std::fwrite(data.data(), 1, data.size(), f);
    std::fclose(f);
}

int main(int argc, char** argv) {
    std::string dir = argc > 1 ? argv[1] : ".";
    int rounds = argc > 2 ? std::atoi(argv[2]) : 20;
    std::string path = dir + "/file_write_bench.tmp";
    for (size_t size : {size_t(120), size_t(160), size_t(626703)}) {
        std::vector<uint8_t> data(size, 0x5A);
        double safe = 0, plain = 0;
        for (int i = 0; i < rounds; i++) {
            auto t0 = std::chrono::steady_clock::now();
            replace_file(path.c_str(), data.data(), data.size());
            safe += ms_since(t0);
            t0 = std::chrono::steady_clock::now();
            write_in_place(path.c_str(), data);
            plain += ms_since(t0);
        }
        std::printf(
            "%7zu bytes: beside, flushed and renamed %.2f ms, in place %.3f ms (mean of %d)\n",
            size, safe / rounds, plain / rounds, rounds);
    }
    std::remove(path.c_str());
    return 0;
}

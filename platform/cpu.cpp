/*
 * Asks the CPUID instruction for the vendor and SSE3 support; a leaf the processor lacks leaves
 * its fields zero.
 */
#include "platform/cpu.h"

#include <cpuid.h>
#include <cstring>

CpuInfo cpu_identify() {
    CpuInfo info{};
    unsigned a = 0, b = 0, c = 0, d = 0;
    if (__get_cpuid(0, &a, &b, &c, &d)) {
        // CPUID returns the vendor text in the order EBX, EDX, ECX.
        std::memcpy(info.vendor, &b, 4);
        std::memcpy(info.vendor + 4, &d, 4);
        std::memcpy(info.vendor + 8, &c, 4);
    }
    info.vendor[12] = 0;
    if (__get_cpuid(1, &a, &b, &c, &d)) info.sse3 = (c & 1u) != 0;
    return info;
}

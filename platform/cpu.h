#pragma once
// Reads the processor's vendor string and feature flags once.
struct CpuInfo {
    char vendor[13];
    bool sse3;
};
CpuInfo cpu_identify();

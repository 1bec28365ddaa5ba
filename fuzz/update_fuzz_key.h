// A fixed key pair for fuzzing updates only: the seeds are signed with it, so that the fuzzer
// starts from updates that are accepted.
#pragma once
#include <cstdint>
#include <sodium.h>

inline bool fuzz_update_key(uint8_t pk[32], uint8_t sk[64]) {
    static const unsigned char seed[crypto_sign_SEEDBYTES] = {'g', 'r', 'a', 'n', 'u', 'l',
                                                              'o', 'n', 'f', 'u', 'z', 'z'};
    uint8_t spare[64];
    if (sodium_init() < 0) return false;
    return crypto_sign_seed_keypair(pk, sk ? sk : spare, seed) == 0;
}

// Putting a downloaded executable in place of the running one, and cleaning up afterwards.
#pragma once
#include <cstddef>
#include <cstdint>

// 0 when the new program has been started (the caller exits at once), 1 on failure.
int install_update(const uint8_t* exe, size_t len);
// 0 when the leftover of the previous program is gone (or was never there), 1 when it could
// not be deleted within 30 seconds.
int remove_update_leftover();

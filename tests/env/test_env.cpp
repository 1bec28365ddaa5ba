// Linked into every unit test: the dummy video driver and the source and build folders, unless
// the caller already set them, so a test binary behaves the same under ctest and run by hand.
#include <cstdlib>

#include "platform/frame_pace.h"

namespace {
struct TestEnvironment {
    TestEnvironment() {
        setenv("SDL_VIDEODRIVER", "dummy", 0);
        setenv("GRANULON_SOURCE_DIR", GRANULON_TEST_SOURCE_DIR, 0);
        setenv("GRANULON_BINARY_DIR", GRANULON_TEST_BINARY_DIR, 0);
        // Scripted dialogs run as fast as they can; the pace has tests of its own.
        frame_rate = 0;
    }
} test_environment;
} // namespace

/*
 * Synthetic SDL events go through SDL's own queue, and poll_events turns them into globals such as
 * last_key, wheel_steps and zoom_key_held, which the tests then read. One poll takes in what is
 * queued unless a quit event ends it early. Key, character and wheel results last for a single
 * poll, while the held state of the zoom key carries over to later ones. A last, separate test
 * looks at what cpu_identify reports.
 */
#include <SDL/SDL.h>
#include <gtest/gtest.h>

#include "app/main_loop.h"
#include "platform/cpu.h"
#include "ui/events.h"

namespace {
class Events : public ::testing::Test {
  protected:
    static void SetUpTestSuite() { create_window(); }
    // Empties the queue, so that events from opening the window or from an earlier test are not
    // counted in the next one.
    void SetUp() override {
        SDL_Event e;
        while (SDL_PollEvent(&e)) {
        }
    }
    static void push_key(int type, SDLKey sym, int unicode) {
        SDL_Event e{};
        // SDL_Event is a union whose first byte is the type, so both assignments set the same
        // byte.
        e.type = (Uint8)type;
        e.key.type = (Uint8)type;
        e.key.state = type == SDL_KEYDOWN ? SDL_PRESSED : SDL_RELEASED;
        e.key.keysym.sym = sym;
        e.key.keysym.unicode = (Uint16)unicode;
        SDL_PushEvent(&e);
    }
    static void push_button(int button) {
        SDL_Event e{};
        e.type = SDL_MOUSEBUTTONDOWN;
        e.button.type = SDL_MOUSEBUTTONDOWN;
        e.button.button = (Uint8)button;
        e.button.state = SDL_PRESSED;
        SDL_PushEvent(&e);
    }
};
} // namespace

TEST_F(Events, OnlyTheLastKeyOfAPollIsSeen) {
    push_key(SDL_KEYDOWN, SDLK_a, 'a');
    push_key(SDL_KEYDOWN, SDLK_b, 'b');
    EXPECT_EQ(poll_events(), 0);
    EXPECT_EQ(last_key, SDLK_b);
    EXPECT_EQ(last_char, 'b');
    EXPECT_EQ(poll_events(), 0); // the next poll starts clean
    EXPECT_EQ(last_key, 0);
    EXPECT_EQ(last_char, 0);
}

TEST_F(Events, ZoomKeyHeldFromPressToReleaseOfTheSameSymbol) {
    push_key(SDL_KEYDOWN, SDLK_z, 'Z'); // Shift+Z types Z
    poll_events();
    EXPECT_EQ(zoom_key_held, 1);
    EXPECT_EQ(zoom_key_sym, SDLK_z);
    push_key(SDL_KEYUP, SDLK_y, 0); // another key's release changes nothing
    poll_events();
    EXPECT_EQ(zoom_key_held, 1);
    push_key(SDL_KEYUP, SDLK_z, 0);
    poll_events();
    EXPECT_EQ(zoom_key_held, 0);
}

TEST_F(Events, WheelStepsCountUpAndDown) {
    push_button(SDL_BUTTON_WHEELUP);
    push_button(SDL_BUTTON_WHEELUP);
    push_button(SDL_BUTTON_WHEELDOWN);
    push_button(SDL_BUTTON_WHEELUP);
    push_button(SDL_BUTTON_LEFT); // other buttons are read from the state, not counted
    poll_events();
    // Three steps up less one down give 2; the left button adds nothing.
    EXPECT_EQ(wheel_steps, 2);
    poll_events();
    EXPECT_EQ(wheel_steps, 0);
}

TEST_F(Events, QuitReturnsAtOnceAndLeavesTheRestQueued) {
    SDL_Event q{};
    q.type = SDL_QUIT;
    SDL_PushEvent(&q);
    push_key(SDL_KEYDOWN, SDLK_x, 'x');
    EXPECT_EQ(poll_events(), 1);
    EXPECT_EQ(last_key, 0);
    EXPECT_EQ(poll_events(), 0);
    EXPECT_EQ(last_key, SDLK_x);
}

TEST_F(Events, ModifierStateIsReadAfterThePoll) {
    SDL_SetModState(KMOD_LCTRL);
    poll_events();
    EXPECT_EQ(key_mods & 0x40, 0x40);
    SDL_SetModState(KMOD_NONE);
    poll_events();
    EXPECT_EQ(key_mods, 0);
}

TEST(Cpu, ThisMachineHasSse3AndAVendor) {
    CpuInfo c = cpu_identify();
    EXPECT_TRUE(c.sse3);
    // Building the string needs a terminated vendor; CPUID vendor names are 12 characters long.
    EXPECT_EQ(std::string(c.vendor).size(), 12u);
}

// The event poll over the window's real SDL events: their translation into the program's own
// key codes and records, and what the poll keeps of them.
#include <SDL/SDL.h>
#include <gtest/gtest.h>

#include "app/main_loop.h"
#include "platform/cpu.h"
#include "render/framebuffer.h"
#include "ui/events.h"

namespace {
class Events : public ::testing::Test {
  protected:
    static void SetUpTestSuite() { create_window(); }
    void SetUp() override {
        SDL_Event e;
        while (SDL_PollEvent(&e)) {
        }
    }
    static void push_key(int type, SDLKey sym, int unicode) {
        SDL_Event e{};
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
    EXPECT_EQ(last_key, KEY_B);
    EXPECT_EQ(last_char, 'b');
    EXPECT_EQ(poll_events(), 0); // the next poll starts clean
    EXPECT_EQ(last_key, 0);
    EXPECT_EQ(last_char, 0);
}

TEST_F(Events, ZoomKeyHeldFromPressToReleaseOfTheSameSymbol) {
    push_key(SDL_KEYDOWN, SDLK_z, 'Z'); // Shift+Z types Z
    poll_events();
    EXPECT_EQ(zoom_key_held, 1);
    EXPECT_EQ(zoom_key_sym, KEY_Z);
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
    EXPECT_EQ(last_key, KEY_X);
}

TEST_F(Events, ModifierStateIsReadAfterThePoll) {
    SDL_SetModState(KMOD_LCTRL);
    poll_events();
    EXPECT_EQ(key_mods & KEYMOD_CTRL, KEYMOD_LCTRL);
    SDL_SetModState(KMOD_NONE);
    poll_events();
    EXPECT_EQ(key_mods, 0);
}

TEST(Cpu, ThisMachineHasSse3AndAVendor) {
    CpuInfo c = cpu_identify();
    EXPECT_TRUE(c.sse3);
    EXPECT_EQ(std::string(c.vendor).size(), 12u);
}

TEST_F(Events, KeysArriveInTheProgramsOwnCodes) {
    struct {
        SDLKey sym;
        int key;
    } cases[] = {
        {SDLK_RETURN, KEY_RETURN}, {SDLK_ESCAPE, KEY_ESCAPE},     {SDLK_BACKSPACE, KEY_BACKSPACE},
        {SDLK_DELETE, KEY_DELETE}, {SDLK_SPACE, KEY_SPACE},       {SDLK_q, KEY_Q},
        {SDLK_9, KEY_9},           {SDLK_KP_ENTER, KEY_KP_ENTER}, {SDLK_LEFT, KEY_LEFT},
        {SDLK_RIGHT, KEY_RIGHT},   {SDLK_HOME, KEY_HOME},         {SDLK_END, KEY_END},
        {SDLK_F1, KEY_F1},
    };
    for (auto& c : cases) {
        push_key(SDL_KEYDOWN, c.sym, 0);
        poll_events();
        EXPECT_EQ(last_key, c.key) << c.sym;
    }
    // Keys without a name of their own stay apart from each other and from every named one.
    push_key(SDL_KEYDOWN, SDLK_F5, 0);
    poll_events();
    int f5 = last_key;
    push_key(SDL_KEYDOWN, SDLK_F6, 0);
    poll_events();
    EXPECT_GE(f5, KEY_OTHER);
    EXPECT_GE(last_key, KEY_OTHER);
    EXPECT_NE(f5, last_key);
}

TEST_F(Events, WarpedPointerIsReadAfterThePoll) {
    // SDL's own pointer, moved with SDL_WarpMouse, no button held.
    display_scale = 1;
    SDL_WarpMouse(123, 45);
    EXPECT_EQ(poll_events(), 0);
    int mx = -1, my = -1;
    EXPECT_EQ(read_mouse(&mx, &my), 0);
    EXPECT_EQ(mx, 123);
    EXPECT_EQ(my, 45);
}

TEST_F(Events, PointerFollowsTheWindowsMouseEvents) {
    SDL_Event e{};
    e.type = SDL_MOUSEMOTION;
    e.motion.type = SDL_MOUSEMOTION;
    e.motion.x = 40, e.motion.y = 50;
    SDL_PushEvent(&e);
    poll_events();
    // The pointer is SDL's own once its events are polled (SDL_PushEvent moves nothing there).
    int x = -1, y = -1, sx = -2, sy = -2;
    int buttons = read_mouse(&x, &y);
    int sdl_buttons = SDL_GetMouseState(&sx, &sy);
    EXPECT_EQ(buttons, sdl_buttons);
    EXPECT_EQ(x, sx);
    EXPECT_EQ(y, sy);
}

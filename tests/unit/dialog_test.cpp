/*
 * Checks the input side of dialogs by playing a script of mouse states and keys, one step for each
 * poll, and reading what the dialog functions report. A key belongs to the step before it, and
 * input_start must follow the last scripted entry.
 */
#include <gtest/gtest.h>

#include "render/framebuffer.h"
#include "support/input_script.h"
#include "ui/dialog.h"
#include "ui/events.h"

class Dialog : public ::testing::Test {
  protected:
    void SetUp() override {
        input_open_window();
        input_reset();
    }
};

TEST_F(Dialog, PressEdgesAndKeys) {
    // dialog_enter uses up this released step while it waits for the buttons, so the first poll
    // sees (10, 20).
    input_step(0, 0, 0);
    input_step(10, 20, 1);
    input_key(KEY_A, 'a');
    input_step(11, 21, 1);
    input_step(12, 22, 0);
    input_step(13, 23, 4);
    input_start();
    DialogInput in;
    ASSERT_EQ(dialog_enter(&in), 0);
    struct {
        int x, y, buttons, clicked, key;
    } want[] = {{10, 20, 1, 1, 'a'}, {11, 21, 1, 0, 0}, {12, 22, 0, 0, 0}, {13, 23, 4, 1, 0}};
    // A click is reported only when a button goes down after none was held: held at (11, 21) it is
    // 0, and button value 4 at (13, 23) counts again.
    for (auto& w : want) {
        ASSERT_EQ(dialog_poll(&in), 0);
        EXPECT_EQ(in.mx, w.x);
        EXPECT_EQ(in.my, w.y);
        EXPECT_EQ(in.buttons, w.buttons);
        EXPECT_EQ(in.clicked, w.clicked);
        EXPECT_EQ(last_key, w.key);
    }
    EXPECT_EQ(dialog_poll(&in), 0); // the script ran out: no button, and a quit queued
    EXPECT_EQ(dialog_poll(&in), 1);
}

TEST_F(Dialog, WaitForReleaseEndsOnReleaseOrQuit) {
    input_step(0, 0, 1);
    input_step(0, 0, 1);
    input_step(0, 0, 0);
    input_start();
    EXPECT_EQ(wait_for_release(), 0);
    EXPECT_EQ(input_steps_used(), 3);

    input_reset();
    input_step(0, 0, 1);
    input_quit();
    input_step(0, 0, 1);
    input_start();
    // The quit ends the wait although the button is still down.
    EXPECT_EQ(wait_for_release(), 1);
    EXPECT_EQ(input_overruns(), 0);
}

TEST_F(Dialog, MouseIsDividedByTheScale) {
    // At scale 2 window pixel (625, 421) is Framebuffer pixel (312, 210).
    input_set_mouse(625, 421, 1);
    poll_events();
    display_scale = 2;
    int mx, my;
    int buttons = read_mouse(&mx, &my);
    display_scale = 1;
    EXPECT_EQ(buttons, 1);
    EXPECT_EQ(mx, 312);
    EXPECT_EQ(my, 210);
}

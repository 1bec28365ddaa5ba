"""No work lost to a stray key: Escape cancels first, quitting asks about unsaved work, and a
held stamp leaves the tool strip working."""
import os
import sys
import time

sys.path.insert(0, os.path.dirname(__file__))
from harness import Session, run_tests, wait_until  # noqa: E402
from ui_helpers import COLOUR, TOOL, close, count_colour, mark_colour, park, pick, quiet  # noqa: E402

SERVER = "server:127.0.0.1:9"


def wall_count(img):
    return count_colour(img, 0, 0, 544, 384, COLOUR["WALL"], 2)


def stamp_from_a_wall_block(s):
    """Draws a 40 x 40 wall block, saves it as a stamp and takes it with l."""
    pick(s, "WALL")
    s.drag([(300, 260), (339, 299)], keys=["ctrl"])
    s.key("s")
    s.drag([(296, 256), (344, 304)])
    stamps = os.path.join(s.workdir, "stamps")
    wait_until(lambda: os.path.isdir(stamps) and any(f.endswith(".stm") for f in os.listdir(stamps)),
               what="the stamp file")
    s.key("l")


def test_escape_with_a_stamp_held_cancels_it_and_keeps_running():
    with Session(args=[SERVER]) as s:
        stamp_from_a_wall_block(s)
        s.move(100, 100)
        s.wait_pixels(lambda img: count_colour(img, 76, 76, 124, 124, (64, 64, 64), 10) > 400,
                      what="the held stamp's preview")
        s.key("Escape")
        time.sleep(0.5)
        assert s.running()
        quiet(s)
        img = s.screenshot(save_as="quit_escape_stamp")
        assert wall_count(img) == 1600  # only the block drawn: nothing pasted, nothing lost
        assert not s.quit_box_shown(img)
        # The world was saved as a stamp since its last edit: a second Escape quits at once.
        s.key("Escape")
        assert s.wait_exit() == 0


def test_q_after_drawing_asks_and_waits_for_the_answer():
    with Session(args=[SERVER]) as s:
        pick(s, "WALL")
        s.drag([(100, 100), (139, 139)], keys=["ctrl"])
        park(s)
        s.key("q")
        s.wait_pixels(s.quit_box_shown, what="the box asking to quit")
        time.sleep(1)
        assert s.running()
        img = s.screenshot(save_as="quit_box")
        assert count_colour(img, 160, 188, 390, 198, COLOUR["WHITE"], 40) > 20  # its text
        # Escape returns to the world untouched.
        s.key("Escape")
        img = s.wait_pixels(lambda img: not s.quit_box_shown(img), what="the box to close")
        time.sleep(0.3)
        assert s.running()
        assert wall_count(s.screenshot()) == 1600
        # Closing the window asks the same way; closing it again while asked quits.
        s.request_close()
        s.wait_pixels(s.quit_box_shown, what="the box after closing the window")
        assert s.running()
        s.request_close()
        assert s.wait_exit() == 0


def test_strip_click_with_a_stamp_held_picks_the_tool_and_pastes_nothing():
    with Session(args=[SERVER]) as s:
        stamp_from_a_wall_block(s)
        s.move(100, 100)
        time.sleep(0.3)
        pick(s, "WATR")
        park(s)
        time.sleep(0.5)
        img = s.screenshot(save_as="quit_strip_with_stamp")
        assert close(mark_colour(img, TOOL["WATR"]), COLOUR["RED"], 0)
        assert count_colour(img, 0, 0, 544, 384, COLOUR["WATR"], 30) == 0
        assert wall_count(img) == 1600
        # The stamp is still held: a click in the world places it.
        s.move(100, 100)
        time.sleep(0.2)
        s.click(100, 100)
        quiet(s)
        assert wall_count(s.screenshot()) == 3200
        assert s.quit_confirmed() == 0


if __name__ == "__main__":
    run_tests([test_escape_with_a_stamp_held_cancels_it_and_keeps_running,
               test_q_after_drawing_asks_and_waits_for_the_answer,
               test_strip_click_with_a_stamp_held_picks_the_tool_and_pastes_nothing])

"""Picking tools and drawing with the mouse: water falls, lines, boxes and fills."""
import os
import sys
import time

sys.path.insert(0, os.path.dirname(__file__))
from harness import Session, run_tests  # noqa: E402
from ui_helpers import (COLOUR, TOOL, close, count_colour, mark_colour, park, pick,  # noqa: E402
                        quiet)


def test_pick_water_and_watch_it_fall_and_spread():
    # At the program's own pace: the stroke pours water every frame, and flat out on a fast
    # machine it poured more than the basin holds.
    with Session(pace=True) as s:
        # A basin: a wall floor at rows 300..303 with walls at both ends, high enough to hold
        # what the stroke pours.
        pick(s, "WALL")
        s.drag([(100, 200), (100, 300)], keys=["shift"])
        s.drag([(100, 300), (440, 300)], keys=["shift"])
        s.drag([(440, 300), (440, 200)], keys=["shift"])
        pick(s, "WATR")
        img = s.screenshot()
        assert close(mark_colour(img, TOOL["WATR"]), COLOUR["RED"], 0), mark_colour(img, TOOL["WATR"])
        assert close(mark_colour(img, TOOL["EMPTY"]), COLOUR["BLUE"], 0)
        assert close(mark_colour(img, TOOL["DUST"]), COLOUR["BLACK"], 0)
        s.move(250, 60)
        s.wheel(3)  # a radius-5 brush pours more at once
        s.drag([(250, 60), (270, 64), (290, 60), (270, 56), (250, 60), (290, 62)])
        park(s)

        # The water falls onto the floor and spreads along it, far beyond the stroke.
        def spread(img):
            xs = [x for x in range(104, 440) if close(img.pixel(x, 299), COLOUR["WATR"])]
            low = count_colour(img, 100, 250, 444, 300, COLOUR["WATR"])
            return xs and min(xs) < 150 and max(xs) > 390 and low > 10 * count_colour(img, 0, 0, 544, 250, COLOUR["WATR"])
        img = s.wait_pixels(spread, timeout=30, what="water spread on the floor")
        img.save_as("ui_water_fell")
        assert count_colour(img, 0, 304, 544, 384, COLOUR["WATR"]) == 0


def test_shift_drag_draws_a_straight_line():
    with Session() as s:
        pick(s, "WALL")
        s.drag([(60, 100), (90, 160), (140, 130), (180, 140)], keys=["shift"])
        quiet(s)
        img = s.screenshot(save_as="ui_shift_line")
        # The wall cells along the straight segment from (60, 100) to (180, 140) are grey...
        for t in range(0, 11):
            x = 60 + 12 * t
            y = 100 + (40 * 12 * t) // 120
            assert close(img.pixel(x - x % 4 + 1, y - y % 4 + 1), COLOUR["WALL"], 2), (x, y)
        # ...and none lie on the path the pointer took in between.
        assert not close(img.pixel(89, 157), COLOUR["WALL"], 2)
        assert count_colour(img, 60, 150, 200, 350, COLOUR["WALL"], 2) == 0


def test_ctrl_drag_fills_a_box():
    with Session() as s:
        pick(s, "WALL")
        s.drag([(300, 100), (330, 150), (359, 139)], keys=["ctrl"])
        quiet(s)
        img = s.screenshot(save_as="ui_ctrl_box")
        inside = count_colour(img, 300, 100, 360, 140, COLOUR["WALL"], 2)
        assert inside == 60 * 40, inside
        assert count_colour(img, 296, 96, 364, 100, COLOUR["WALL"], 2) == 0
        assert count_colour(img, 296, 140, 364, 144, COLOUR["WALL"], 2) == 0
        assert count_colour(img, 360, 100, 364, 140, COLOUR["WALL"], 2) == 0


def test_ctrl_shift_click_floods_a_walled_ring():
    with Session() as s:
        pick(s, "WALL")
        # A closed ring of wall cells from (200, 200) to (280, 260).
        corners = [(200, 200), (280, 200), (280, 260), (200, 260), (200, 200)]
        for a, b in zip(corners, corners[1:]):
            s.drag([a, b], keys=["shift"])
        pick(s, "WOOD")
        s.move(240, 230)
        s._run(["xdotool", "keydown", "ctrl", "keydown", "shift"])
        s.click(240, 230)
        s._run(["xdotool", "keyup", "shift", "keyup", "ctrl"])
        quiet(s)
        img = s.screenshot(save_as="ui_flood_ring")
        wood = count_colour(img, 204, 204, 280, 260, COLOUR["WOOD"], 2)
        assert wood == 76 * 56, wood
        assert count_colour(img, 0, 0, 544, 196, COLOUR["WOOD"], 2) == 0
        assert count_colour(img, 0, 264, 544, 384, COLOUR["WOOD"], 2) == 0
        assert count_colour(img, 284, 190, 544, 270, COLOUR["WOOD"], 2) == 0


if __name__ == "__main__":
    run_tests([test_pick_water_and_watch_it_fall_and_spread, test_shift_drag_draws_a_straight_line,
               test_ctrl_drag_fills_a_box, test_ctrl_shift_click_floods_a_walled_ring])

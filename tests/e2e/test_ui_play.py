"""A minute of scripted play, kept as screenshots for a person to look at."""
import os
import sys
import time

sys.path.insert(0, os.path.dirname(__file__))
from harness import Session, run_tests  # noqa: E402
from ui_helpers import (COLOUR, TOOL, close, count_colour, count_lit, mark_colour,  # noqa: E402
                        park, pick, quiet)


def fiery(p):
    return p[0] > 120 and p[0] > p[1] + 40 and p[0] > p[2] + 60


def test_scripted_play():
    # At the program's own pace, so that the pictures show what a person sees.
    with Session(args=["server:127.0.0.1:9"], pace=True) as s:
        # A basin of walls.
        pick(s, "WALL")
        s.drag([(40, 250), (40, 340)], keys=["shift"])
        s.drag([(40, 340), (500, 340)], keys=["shift"])
        s.drag([(500, 340), (500, 250)], keys=["shift"])
        s.drag([(250, 340), (250, 260)], keys=["shift"])  # a divider
        # Wood on the right with the right button (Ctrl box), water on the left.
        pick(s, "WOOD", button=3)
        s.drag([(330, 300), (420, 336)], button=3, keys=["ctrl"])
        pick(s, "WATR")
        s.move(120, 80)
        s.wheel(2)
        s.drag([(80, 80), (120, 90), (160, 80), (200, 90), (120, 100), (80, 90)])
        # A fan in the top right corner, blowing upwards, away from the pour and the fire (how
        # far it carries falling matter would otherwise depend on the machine's frame rate).
        pick(s, "FAN")
        s.drag([(500, 60), (530, 60)], keys=["shift"])
        s.drag([(515, 60), (515, 20)], keys=["shift"])
        # Looked for now: the fire's glow, which the fan's air may draw over it, tints it later.
        s.wait_pixels(lambda img: count_colour(img, 480, 40, 544, 80, COLOUR["FAN"], 2) > 20,
                      timeout=10, what="the fan")
        # A sign over it all.
        pick(s, "SIGN")
        s.click(272, 60)
        s.wait_pixels(lambda img: img.pixel(176, 152) == (192, 192, 192), timeout=10, what="sign editor")
        s.type("Granulon lab")
        s.key("Return")
        # More water on the left button, then fire on the right button sets the wood alight.
        pick(s, "WATR")
        s.drag([(100, 120), (180, 120)])
        pick(s, "FIRE", button=3)
        s.drag([(340, 296), (410, 296)], button=3)
        # How many frames pass between two actions depends on the machine, so the fire is
        # watched for rather than expected after a fixed pause.
        park(s)
        img = s.wait_pixels(lambda img: img.count(320, 200, 440, 340, fiery) > 30, timeout=15,
                            what="the wood to burn")
        img.save_as("ui_play_burning")
        assert close(mark_colour(img, TOOL["WATR"]), COLOUR["RED"], 0)
        assert close(mark_colour(img, TOOL["FIRE"]), COLOUR["BLUE"], 0)
        assert count_colour(img, 44, 250, 250, 340, COLOUR["WATR"]) > 400
        assert count_colour(img, 40, 340, 200, 344, COLOUR["WALL"], 2) == 160 * 4  # away from the glow
        assert img.pixel(272, 56) == (192, 192, 192)  # the sign's pointer
        started = time.monotonic()
        # A metal wire with a spark, a plant in the pool, lava and dust onto the ashes, a stone
        # block with acid on it: the rest of the minute.
        pick(s, "METL")
        s.drag([(60, 230), (230, 230)], keys=["shift"])
        pick(s, "SPRK")
        s.click(62, 230)
        pick(s, "PLNT")
        s.click(200, 330)
        pick(s, "LAVA")
        s.drag([(300, 200), (330, 200)])
        pick(s, "DUST")
        s.drag([(380, 120), (470, 120)])
        pick(s, "STNE")
        s.drag([(440, 60), (480, 90)], keys=["ctrl"])
        pick(s, "ACID")
        s.click(460, 50)
        for _ in range(4):  # once round the display modes, back to the fire display
            s.key("c")
            time.sleep(2)
        quiet(s, max(0.0, 45 - (time.monotonic() - started)))
        img = s.screenshot(save_as="ui_play_minute")
        assert close(mark_colour(img, TOOL["ACID"]), COLOUR["RED"], 0)
        assert close(mark_colour(img, TOOL["FIRE"]), COLOUR["BLUE"], 0)
        assert count_colour(img, 40, 340, 200, 344, COLOUR["WALL"], 2) == 160 * 4
        assert img.pixel(272, 56) == (192, 192, 192)
        assert count_lit(img, 44, 250, 250, 340) > 2000  # the pool still holds its matter


if __name__ == "__main__":
    run_tests([test_scripted_play])

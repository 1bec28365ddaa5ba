"""The sign tool places a sign with typed text."""
import os
import sys
import time

sys.path.insert(0, os.path.dirname(__file__))
from harness import Session, run_tests  # noqa: E402
from ui_helpers import COLOUR, count_colour, hurry_intro, pick, quiet  # noqa: E402

FRAME = (192, 192, 192)


def test_sign_tool_places_a_sign_with_typed_text():
    with Session() as s:
        hurry_intro(s)
        pick(s, "SIGN")
        s.click(200, 200)
        # The editor is modal: the picture dims and the dialog box appears.
        s.wait_pixels(lambda img: img.pixel(176, 152) == FRAME and img.pixel(368, 232) == FRAME,
                      timeout=10, what="the sign editor")
        s.type("Hello sign")
        time.sleep(0.3)
        s.key("Return")
        quiet(s, 0.8)
        img = s.screenshot(save_as="ui_sign")
        # The centred sign hangs above its anchor: outline rows 182 and 196, pointer 197..200.
        for y in range(197, 201):
            assert img.pixel(200, y) == FRAME, y
        assert img.pixel(200, 182) == FRAME and img.pixel(200, 196) == FRAME
        row = [x for x in range(100, 300) if img.pixel(x, 182) == FRAME]
        left, right = min(row), max(row)
        assert right - left > 40 and abs((left + right) // 2 - 200) <= 1, (left, right)
        for y in range(183, 196):
            assert img.pixel(left, y) == FRAME and img.pixel(right, y) == FRAME, y
        # White text inside, nothing outside the box above the anchor.
        assert count_colour(img, left + 1, 183, right, 196, COLOUR["WHITE"], 30) > 30
        assert count_colour(img, 0, 150, 544, 181, COLOUR["WHITE"], 30) == 0
        # The editor has gone: its frame is no longer drawn.
        assert img.pixel(176, 152) != FRAME


if __name__ == "__main__":
    run_tests([test_sign_tool_places_a_sign_with_typed_text])

"""The wheel and brush outline, pausing, the display modes, the zoom window and Erase."""
import os
import sys
import time

sys.path.insert(0, os.path.dirname(__file__))
from harness import Session, run_tests  # noqa: E402
from ui_helpers import (COLOUR, TOOL, bar_click, close, count_colour, count_lit,  # noqa: E402
                        display_mode_shown, hurry_intro, mark_colour, park, pick, quiet)

GREY_C0 = (192, 192, 192)


def outline_pixels(img, cx, cy, reach=8):
    """The contrast pixels of the brush outline around (cx, cy) on a black area."""
    return {(x - cx, y - cy) for y in range(cy - reach, cy + reach + 1)
            for x in range(cx - reach, cx + reach + 1) if close(img.pixel(x, y), GREY_C0, 0)}


def disc_edge(r):
    pts = set()
    for i in range(r + 1):
        for j in range(r + 1):
            if i * i + j * j <= r * r and ((j + 1) ** 2 + i * i > r * r or j * j + (i + 1) ** 2 > r * r):
                for sx in (1, -1):
                    for sy in (1, -1):
                        pts.add((sx * j, sy * i))
    return pts


def test_wheel_changes_the_brush_outline():
    with Session() as s:
        hurry_intro(s)
        s.move(300, 200)
        time.sleep(0.5)
        img = s.screenshot()
        assert outline_pixels(img, 300, 200) == disc_edge(2)
        s.wheel(2)
        s.move(301, 200)
        s.move(300, 200)
        img = s.screenshot(save_as="ui_brush_radius4")
        assert outline_pixels(img, 300, 200) == disc_edge(4)
        s.wheel(-9)  # down to radius 0: the single pixel
        img = s.screenshot()
        assert outline_pixels(img, 300, 200) == {(0, 0)}


def test_space_pauses_and_resumes():
    with Session() as s:
        s.key("space")
        pick(s, "DUST")
        s.drag([(200, 40), (260, 40), (320, 40)])  # drawing still works while paused
        park(s)
        time.sleep(0.3)
        a = s.screenshot()
        assert count_colour(a, 190, 30, 330, 50, COLOUR["DUST"], 4) > 50
        time.sleep(1.0)
        b = s.screenshot(save_as="ui_paused")
        assert a.region(0, 0, 544, 350) == b.region(0, 0, 544, 350)  # nothing moves
        # The pause button shows its filled block.
        assert b.pixel(494, 426) == COLOUR["WHITE"] and b.pixel(508, 440) == COLOUR["WHITE"]
        s.key("space")
        c = s.wait_pixels(lambda img: count_colour(img, 190, 30, 330, 50, COLOUR["DUST"], 4) < 20,
                          timeout=10, what="the dust to fall")
        assert c.pixel(500, 433) == COLOUR["BLACK"]


def test_display_mode_button_and_c_key_cycle_four_modes():
    with Session() as s:
        hurry_intro(s)
        assert display_mode_shown(s.screenshot()) == 3
        seen = []
        for _ in range(4):
            bar_click(s, "mode")
            park(s)
            img = s.screenshot()
            seen.append(display_mode_shown(img))
        assert seen == [0, 1, 2, 3], seen
        bar_click(s, "mode", button=3)  # the right button goes back
        park(s)
        assert display_mode_shown(s.screenshot()) == 2
        seen = []
        for _ in range(4):
            s.key("c")
            seen.append(display_mode_shown(s.screenshot()))
        assert seen == [3, 0, 1, 2], seen
        s.screenshot(save_as="ui_mode_pressure_after_c")


def test_persistent_mode_leaves_trails_and_velocity_mode_shows_the_air():
    # At the program's own pace: a trail fades by frames, and flat out on a fast machine it has
    # gone before a screenshot can catch it.
    with Session(pace=True) as s:
        hurry_intro(s)
        s.key("c", "c", "c")  # 3 -> 0 -> 1 -> 2: trails
        pick(s, "DUST")
        s.drag([(250, 30), (280, 30)])
        park(s)

        # Dust falls away from the top, and its dimmer trail stays behind (one level dimmer every
        # third frame).
        def trail(img):
            return img.count(240, 40, 290, 200, lambda p: 16 < p[0] < 0xF8 and p[0] > p[2] + 8)
        img = s.wait_pixels(lambda img: trail(img) > 30, timeout=10, what="dust trails")
        s.screenshot(save_as="ui_trails")
        assert display_mode_shown(img) == 2
        # Velocity mode: a fan blows air to the right, which shows in red downwind of it only.
        s.key("c", "c")  # 2 -> 3 -> 0
        pick(s, "FAN")
        s.drag([(100, 200), (100, 240)], keys=["shift"])
        s.drag([(100, 220), (300, 220)], keys=["shift"])  # direction and strength: 200 px right
        quiet(s, 2.0)
        img = s.screenshot(save_as="ui_velocity_fan")
        assert display_mode_shown(img) == 0
        downwind = img.count(110, 200, 300, 240, lambda p: p[0] > 40 and p[0] > p[2])
        upwind = img.count(0, 200, 90, 240, lambda p: p[0] > 40 and p[0] > p[2])
        assert downwind > 2000 and downwind > 5 * upwind, (downwind, upwind)


def test_zoom_key_shows_the_window_and_a_click_pins_it():
    with Session() as s:
        hurry_intro(s)
        pick(s, "WALL")
        s.click(100, 100)
        s.move(100, 100)
        s._run(["xdotool", "keydown", "z"])
        s.settle()
        img = s.screenshot()
        # Window at the top right: a grey frame left of it, the wall cell magnified inside.
        assert img.pixel(414, 60) == GREY_C0 and img.pixel(450, 128) == GREY_C0
        assert close(img.pixel(416 + 8 * 8 + 3, 8 * 8 + 3), COLOUR["WALL"], 0)
        assert img.pixel(416 + 8 * 8 + 7, 8 * 8 + 3) == COLOUR["BLACK"]  # the grid line
        s.click(100, 100)  # while following, a click only pins
        s._run(["xdotool", "keyup", "z"])
        park(s)
        img = s.screenshot(save_as="ui_zoom_pinned")
        assert img.pixel(414, 60) == GREY_C0
        assert not close(img.pixel(89, 93), COLOUR["WALL"], 0)
        # A click inside the pinned window draws on the pixel it magnifies: source (92, 92) + (4, 4).
        s.click(416 + 8 * 4 + 3, 8 * 4 + 3)
        park(s)
        img = s.screenshot()
        assert close(img.pixel(97, 97), COLOUR["WALL"], 0)
        assert close(img.pixel(416 + 8 * 4 + 3, 8 * 4 + 3), COLOUR["WALL"], 0)
        # Z again makes it follow; letting go hides it.
        s.key("z")
        park(s)
        img = s.screenshot()
        assert img.pixel(414, 60) == COLOUR["BLACK"]


def test_erase_button_empties_the_world():
    with Session() as s:
        pick(s, "WALL")
        s.drag([(50, 300), (450, 300)], keys=["shift"])
        pick(s, "WATR")
        s.drag([(200, 100), (300, 100)])
        s.key("space")
        quiet(s, 0.3)
        assert count_lit(s.screenshot(), 0, 0, 544, 384) > 300
        bar_click(s, "erase")
        park(s)
        # It asks first, over the world it would erase.
        box = s.wait_pixels(s.quit_box_shown, what="the box asking to erase")
        assert count_lit(box, 0, 0, 140, 384) > 0
        s.key("Return")
        img = s.wait_pixels(lambda img: count_lit(img, 0, 0, 544, 384, 0) == 0, timeout=20,
                            what="an empty area")
        s.screenshot(save_as="ui_erased")
        assert img.pixel(494, 426) == COLOUR["WHITE"]  # still paused


def test_scale2_maps_the_pointer_to_framebuffer_pixels():
    with Session(args=["scale:2"]) as s:
        pick(s, "WOOD")
        img = s.screenshot()
        assert close(mark_colour(img, TOOL["WOOD"]), COLOUR["RED"], 0)
        pick(s, "WALL")
        s.drag([(200, 100), (239, 119)], keys=["ctrl"])
        quiet(s)
        img = s.screenshot(save_as="ui_scale2_box")
        assert count_colour(img, 200, 100, 240, 120, COLOUR["WALL"], 2) == 40 * 20
        assert count_colour(img, 190, 90, 250, 130, COLOUR["WALL"], 2) == 40 * 20


if __name__ == "__main__":
    run_tests([test_wheel_changes_the_brush_outline, test_space_pauses_and_resumes,
               test_display_mode_button_and_c_key_cycle_four_modes,
               test_persistent_mode_leaves_trails_and_velocity_mode_shows_the_air,
               test_zoom_key_shows_the_window_and_a_click_pins_it, test_erase_button_empties_the_world,
               test_scale2_maps_the_pointer_to_framebuffer_pixels])

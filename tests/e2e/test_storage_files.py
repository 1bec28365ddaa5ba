"""Frame captures and the preferences file, seen from outside the program."""
import os
import sys
import time

sys.path.insert(0, os.path.dirname(__file__))
from harness import Session, parse_ppm, run_tests, wait_until  # noqa: E402
from ui_helpers import pick, quiet  # noqa: E402


def test_p_captures_the_simulation_area():
    with Session() as s:
        pick(s, "WALL")
        s.drag([(200, 150), (263, 213)], keys=["ctrl"])
        pick(s, "FAN")
        s.drag([(40, 300), (79, 339)], keys=["ctrl"])
        quiet(s, 1.5)
        s.key("p")
        path = os.path.join(s.workdir, "frame0000.ppm")
        wait_until(lambda: os.path.exists(path) and os.path.getsize(path) == 626703, what="capture")
        with open(path, "rb") as f:
            blob = f.read()
        assert blob[:15] == b"P6\n544 384\n255\n"
        w, h, data = parse_ppm(blob)
        assert (w, h) == (544, 384)

        def differing(img):
            window = bytes(v for y in range(384) for x in range(544) for v in img.pixel(x, y))
            return sum(1 for i in range(0, len(window), 3) if window[i:i + 3] != data[i:i + 3])
        # The capture holds no overlays; once the fading texts are gone the window shows the same.
        s.wait_pixels(lambda img: differing(img) == 0, timeout=15, what="window equal to the capture")
        s.screenshot(save_as="storage_capture_window")
        assert data[(180 * 544 + 230) * 3:(180 * 544 + 230) * 3 + 3] == b"\x80\x80\x80"
        s.key("p")
        wait_until(lambda: os.path.exists(os.path.join(s.workdir, "frame0001.ppm")), what="second capture")
        assert s.quit_confirmed() == 0  # captures do not save the simulation


def scale_byte(s):
    with open(os.path.join(s.workdir, "granulon.def"), "rb") as f:
        data = f.read()
    assert data[:4] == b"MoFo"
    pos = 4
    for _ in range(2):  # user and credential
        pos += 2 + (data[pos] | data[pos + 1] << 8)
    return data[pos]


def test_scale_option_survives_a_restart():
    with Session(args=["scale:2"]) as s:
        assert s.window_size() == (1088, 888)
        assert scale_byte(s) == 2
        s.key("q")
        assert s.wait_exit() == 0
        s.stop()
        s.start(args=[], scale=2)
        assert s.window_size() == (1088, 888)
        s.key("q")
        assert s.wait_exit() == 0
        s.stop()
        s.start(args=["scale:1"])
        assert s.window_size() == (544, 444)
        assert scale_byte(s) == 1
        s.key("q")
        assert s.wait_exit() == 0


if __name__ == "__main__":
    run_tests([test_p_captures_the_simulation_area, test_scale_option_survives_a_restart])

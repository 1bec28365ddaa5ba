"""The window, its scale and the ways out of the program."""
import os
import subprocess
import sys

sys.path.insert(0, os.path.dirname(__file__))
from harness import BIN, Session, run_tests  # noqa: E402


def test_scale1_window_size_and_q_quits():
    with Session() as s:
        assert s.window_size() == (544, 444)
        s.key("q")
        assert s.wait_exit() == 0


def test_scale2_doubles_every_pixel_and_escape_quits():
    with Session(args=["scale:2"]) as s:
        img = s.screenshot(save_as="window_scale2")
        assert (img.width, img.height) == (1088, 888)
        # Every Framebuffer pixel is a 2 x 2 block.
        for y in range(0, 888, 37):
            for x in range(0, 1088, 41):
                bx, by = x - x % 2, y - y % 2
                block = {img.raw(bx, by), img.raw(bx + 1, by), img.raw(bx, by + 1), img.raw(bx + 1, by + 1)}
                assert len(block) == 1, (x, y, block)
        s.key("Escape")
        assert s.wait_exit() == 0


def test_window_close_request_exits_zero():
    with Session() as s:
        s.request_close()
        assert s.wait_exit() == 0


def test_missing_video_driver_reports_and_exits_one():
    r = subprocess.run([BIN], env=dict(os.environ, SDL_VIDEODRIVER="no-such-driver"),
                       stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=20)
    assert r.returncode == 1, r.returncode
    assert r.stderr.decode().startswith("Initializing SDL: "), r.stderr


if __name__ == "__main__":
    run_tests([test_scale1_window_size_and_q_quits, test_scale2_doubles_every_pixel_and_escape_quits,
               test_window_close_request_exits_zero, test_missing_video_driver_reports_and_exits_one])

"""The pace of the frames a person sees, and the processor time a quiet world takes."""
import os
import sys
import time

sys.path.insert(0, os.path.dirname(__file__))
from harness import Session, run_tests  # noqa: E402
from ui_helpers import hurry_intro, park  # noqa: E402

SERVER = "server:127.0.0.1:9"  # nothing listens there: the version check fails at once


# Frames beyond the pace, per second of counting: one more frame may fall inside the counting
# window than its length allows, and an X server running behind on a loaded two-processor machine
# reports a frame or two presented just before the count began (77 frames were seen in 3 s at
# fps:25). Still well short of what a fault of the pace would show.
SLACK = 1.0


def frames_per_second(s, seconds=3.0):
    return s.count_frames(seconds) / seconds


def test_default_pace_is_sixty_frames_a_second():
    with Session(args=[SERVER], pace=True) as s:
        park(s)
        time.sleep(0.5)
        fps = frames_per_second(s)
        print("default pace, empty world: %.1f frames per second" % fps)
        assert 40 <= fps <= 62 + SLACK, fps
        s.key("q")
        assert s.wait_exit() == 0


def test_fps_option_sets_the_pace_and_zero_lifts_it():
    with Session(args=[SERVER, "fps:25"]) as s:
        park(s)
        time.sleep(0.5)
        fps = frames_per_second(s)
        print("fps:25: %.1f frames per second" % fps)
        assert 20 <= fps <= 25 + SLACK, fps
        s.key("q")
        assert s.wait_exit() == 0
    with Session(args=[SERVER, "fps:0"]) as s:
        park(s)
        time.sleep(0.5)
        fps = frames_per_second(s)
        print("fps:0: %.1f frames per second" % fps)
        assert fps > 2 * 62, fps
        s.key("q")
        assert s.wait_exit() == 0


def test_paused_empty_world_takes_little_processor_time():
    with Session(args=[SERVER], pace=True) as s:
        hurry_intro(s)
        s.key("space")
        park(s)
        time.sleep(0.5)
        c0, t0 = s.cpu_seconds(), time.monotonic()
        time.sleep(5)
        c1, t1 = s.cpu_seconds(), time.monotonic()
        share = (c1 - c0) / (t1 - t0)
        print("paused, empty, default pace: %.1f %% of a processor" % (100 * share))
        # The aim is under a tenth of a core; a loaded machine may add some.
        assert share < 0.2, share
        s.key("q")
        assert s.wait_exit() == 0


if __name__ == "__main__":
    run_tests([test_default_pace_is_sixty_frames_a_second,
               test_fps_option_sets_the_pace_and_zero_lifts_it,
               test_paused_empty_world_takes_little_processor_time])

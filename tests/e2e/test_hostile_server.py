"""The real program against a hostile loopback server: endless bodies, chunks and head lines,
a trickle, silence, a connection closed at once, a huge title, a huge tag list and negative
votes. Each open ends in its error (or is cancelled with Escape), the window keeps drawing, the
painted world stays as it was, and the program's peak memory stays bounded."""
import os
import sys
import time

sys.path.insert(0, os.path.dirname(__file__))
from harness import Session, run_tests, wait_until  # noqa: E402
from hostile_server import HostileServer, answer  # noqa: E402
from test_online_browser import paint_scene, scene_shown, sign_in  # noqa: E402
from ui_helpers import bar_click, park  # noqa: E402

GREY = (192, 192, 192)
POPUP = (160, 160, 192)
# Peak resident memory the program may reach whatever the server sends. It holds the world,
# the picture and at most one capped answer (the largest, a save, is about 1.1 MB).
PEAK_LIMIT_KB = 64 * 1024

SAVES = [  # id, title, votes, what the download does, what ends it
    ("11", "Endless body", 3, "endless_body", "606"),
    ("12", "W" * 200000, -1, "endless_chunk", "606"),
    ("13", "Endless line", -12, "endless_line", "606"),
    ("14", "Closed at once", 0, "close", "607"),
    ("15", "Silence", 1, "silence", "Escape"),
    ("16", "Trickle", 2, "trickle", "605"),
]


def peak_kb(s):
    with open("/proc/%d/status" % s.proc.pid) as f:
        for line in f:
            if line.startswith("VmHWM:"):
                return int(line.split()[1])
    return 0


def routes():
    lines = ["%d %s mallory %s" % (votes, sid, title) for sid, title, votes, _, _ in SAVES]
    lines += ["TAG t%d %d" % (i, 1000 - i) for i in range(400)]  # more than the browser keeps
    r = {"/granulon/version.txt": "endless_line",
         "/granulon/login.php": answer(b"OK ADMIN"),
         "/granulon/search.php": answer("\n".join(lines).encode()),
         "/granulon/tags.php": answer(b"tag " * 300000)}
    for sid, _, _, behaviour, _ in SAVES:
        r["/granulon/saves/%s" % sid] = behaviour
    return r


def save_point(i):
    """A point inside save i of the front page (row 0 holds the tag cloud)."""
    c, r = i % 5, 1 + i // 5
    return 95 + 108 * c - 40, 33 + 99 * r + 40


def busy_box(img):
    return img.pixel(272, 180) == GREY and img.pixel(272, 204) == GREY


def error_box(img):
    return img.pixel(152, 162) == GREY


def test_hostile_answers_end_in_their_errors_and_keep_the_world():
    figures = []
    with HostileServer(routes()) as srv, Session(args=["server:" + srv.host]) as s:
        paint_scene(s)
        s.wait_pixels(scene_shown, what="the painted scene")
        start_peak = peak_kb(s)
        sign_in(s, "mallory", "x")  # answered "OK ADMIN": the results carry votes
        s.wait_pixels(lambda img: img.pixel(176, 152) != GREY, what="the sign-in to end")
        for i, (sid, title, _, behaviour, ends) in enumerate(SAVES):
            bar_click(s, "open")
            s.wait_pixels(lambda img: img.pixel(48, 8) == GREY, what="the browser")
            x, y = save_point(i)
            s.move(272, 420)  # away from the saves, so no preview covers them
            # The saves are listed (their frames), whatever their titles and votes.
            s.wait_pixels(lambda img: img.pixel(x - 48, y - 36) == (128, 128, 128),
                          timeout=15, what="save %s listed" % sid)
            s.move(x, y)
            if len(title) > 1000:
                # The preview of a title wider than the screen spans it, frame to frame.
                img = s.wait_pixels(lambda img: img.pixel(0, 88) == POPUP, what="the wide preview")
                assert img.pixel(543, 88) == POPUP
                s.screenshot(save_as="hostile_wide_preview")
            clicked = time.monotonic()
            s.click(x, y)
            if ends == "Escape":
                s.wait_pixels(busy_box, what="the busy box of a silent server")
                # The window keeps drawing while it waits, and Escape ends the wait.
                time.sleep(1.0)
                assert busy_box(s.screenshot())
                s.key("Escape")
                park(s)
                s.wait_pixels(lambda img: not busy_box(img) and img.pixel(48, 8) != GREY,
                              timeout=5, what="the cancelled wait")
            else:
                s.wait_pixels(error_box, timeout=40, what="the error of %s" % behaviour)
                s.screenshot(save_as="hostile_%s" % behaviour)
                s.key("Return")
                park(s)
                s.wait_pixels(lambda img: not error_box(img), what="the error box to close")
            took = time.monotonic() - clicked
            s.wait_pixels(scene_shown, what="the world unchanged after %s" % behaviour)
            figures.append((behaviour, ends, took, peak_kb(s)))
        assert s.quit_confirmed() == 0  # the painted scene is unsaved work
    print("peak resident memory at the start: %d KiB" % start_peak)
    for behaviour, ends, took, peak in figures:
        print("%-14s ends with %-6s after %5.1f s; peak resident memory %d KiB"
              % (behaviour, ends, took, peak))
    for behaviour, ends, took, peak in figures:
        assert peak < PEAK_LIMIT_KB, (behaviour, peak)
        if ends == "605":
            assert 29 <= took < 30 + 10, (behaviour, took)  # the request's deadline, with slack
        else:
            assert took < 10, (behaviour, took)


def test_quitting_never_waits_for_the_version_request():
    for behaviour in ("trickle", "silence"):
        with HostileServer({"/granulon/version.txt": behaviour}) as srv, \
                Session(args=["server:" + srv.host]) as s:
            wait_until(lambda: "/granulon/version.txt" in srv.paths, what="the version request")
            time.sleep(1.0)
            asked = time.monotonic()
            s.key("q")
            assert s.wait_exit(timeout=10) == 0
            took = time.monotonic() - asked
            print("quit while the version request meets %s: %.2f s" % (behaviour, took))
            assert took < 5, took


if __name__ == "__main__":
    run_tests([test_hostile_answers_end_in_their_errors_and_keep_the_world,
               test_quitting_never_waits_for_the_version_request])

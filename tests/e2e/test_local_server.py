"""The local server as the run command starts it (the example gallery, accounts made at a new
name's first sign-in): the browser's front page shows the gallery, a new name signs in, and its
upload appears in the browser, in a real window."""
import os
import subprocess
import sys
import tempfile
import urllib.request

sys.path.insert(0, os.path.dirname(__file__))
from harness import BUILD_DIR, Session, run_tests, wait_until  # noqa: E402
from server_helpers import TestServer  # noqa: E402
from ui_helpers import COLOUR, bar_click, count_colour, park, pick, quiet  # noqa: E402

GREY = (192, 192, 192)
GALLERY_SIZE = 12


def box_open(x, y):
    return lambda img: img.pixel(x, y) == GREY


def box_closed(x, y):
    return lambda img: img.pixel(x, y) != GREY


def thumbnails_shown(img, rows):
    """Grid cells of the given rows whose thumbnail has something drawn in it."""
    shown = 0
    for r in rows:
        for c in range(5):
            x, y = 95 + 108 * c - 86, 33 + 99 * r + 6
            lit = 90 * 64 - count_colour(img, x, y, x + 90, y + 64, (0, 0, 0), tol=24)
            shown += lit > 40
    return shown


def test_gallery_sign_up_and_upload():
    gallery = tempfile.mkdtemp(prefix="granulon-gallery-")
    tool = os.path.join(BUILD_DIR, "server", "gallery", "make_gallery")
    subprocess.run([tool, gallery], check=True, timeout=60)
    with TestServer(extra=["--gallery", gallery, "--open-signup"], standalone=True) as srv:
        with urllib.request.urlopen(srv.url("/granulon/search.php?s=0&n=21&q=")) as r:
            assert len(r.read().decode().splitlines()) == GALLERY_SIZE
        with Session(args=["server:" + srv.host]) as s:
            # The front page: the tag cloud, then the gallery's saves with their thumbnails.
            bar_click(s, "open")
            s.wait_pixels(lambda img: img.pixel(48, 8) == GREY, what="the browser")
            s.move(300, 5)
            img = s.wait_pixels(lambda img: thumbnails_shown(img, (1, 2, 3)) >= GALLERY_SIZE,
                                timeout=20, what="the gallery's thumbnails")
            s.screenshot(save_as="local_server_gallery")
            assert count_colour(img, 0, 25, 544, 40, (255, 192, 64), tol=30) > 20  # "Popular tags:"
            s.key("Escape")
            s.wait_pixels(lambda img: img.pixel(48, 8) != GREY, what="the browser to close")

            # A name nobody has used signs in with any password.
            bar_click(s, "sign_in")
            s.wait_pixels(box_open(176, 152), what="the sign-in dialog")
            s.type("newcomer")
            s.key("Return")
            s.type("any password")
            s.key("Return")
            s.wait_pixels(box_closed(176, 152), what="the sign-in dialog to close")
            prefs = os.path.join(s.workdir, "granulon.def")
            wait_until(lambda: os.path.exists(prefs) and b"newcomer" in open(prefs, "rb").read(),
                       timeout=5, what="the user name in granulon.def")

            # Its upload appears in the browser.
            s.key("space")
            pick(s, "WALL")
            s.drag([(120, 100), (200, 150)], keys=["ctrl"])
            quiet(s, 0.3)
            bar_click(s, "save")
            s.wait_pixels(box_open(176, 110), what="the save dialog")
            s.type("First steps")
            s.key("Return")
            s.wait_pixels(box_closed(176, 110), what="the save dialog to close")

            def stored():
                with urllib.request.urlopen(srv.url("/granulon/search.php?s=0&n=21&q=First")) as r:
                    return r.read().decode()
            line = wait_until(stored, timeout=10, what="the upload").strip()
            assert line.endswith(" newcomer First steps"), line
            bar_click(s, "open")
            s.wait_pixels(lambda img: img.pixel(48, 8) == GREY, what="the browser")
            s.click(200, 15)
            s.type("First")
            s.move(300, 300)
            s.wait_pixels(lambda img: count_colour(img, 9, 39, 98, 102, COLOUR["WALL"], tol=40) > 30,
                          timeout=15, what="the upload's thumbnail")
            s.screenshot(save_as="local_server_upload")
            s.key("Escape")
            park(s)
            s.key("q")
            assert s.wait_exit() == 0


if __name__ == "__main__":
    run_tests([test_gallery_sign_up_and_upload])

"""Signing in, saving to the server, finding the save in the online browser, opening and
reloading it, and the error box of a server that is down, in a real window."""
import os
import socket
import sys
import time
import urllib.request

sys.path.insert(0, os.path.dirname(__file__))
from harness import Session, run_tests, wait_until  # noqa: E402
from server_helpers import TestServer  # noqa: E402
from ui_helpers import COLOUR, bar_click, count_colour, park, pick, quiet  # noqa: E402

GREY = (192, 192, 192)


def box_open(x, y):
    return lambda img: img.pixel(x, y) == GREY


def box_closed(x, y):
    return lambda img: img.pixel(x, y) != GREY


def sign_in(s, user, password):
    bar_click(s, "sign_in")
    s.wait_pixels(box_open(176, 152), what="the sign-in dialog")
    s.type(user)
    s.key("Return")  # on to the password field
    s.type(password)
    s.key("Return")


def paint_scene(s):
    """Pauses, then paints a wall box and a line of dust that stay where they are."""
    s.key("space")
    pick(s, "WALL")
    s.drag([(120, 100), (200, 150)], keys=["ctrl"])
    pick(s, "DUST")
    s.drag([(260, 200), (300, 200), (340, 200)])
    quiet(s, 0.5)


def scene_shown(img):
    return (count_colour(img, 120, 100, 200, 150, COLOUR["WALL"]) > 2000
            and count_colour(img, 255, 190, 345, 210, COLOUR["DUST"], tol=40) > 30)


def world_empty(img):
    return count_colour(img, 0, 0, 544, 384, (0, 0, 0), tol=24) > 544 * 384 - 50


def test_save_find_open_and_reload():
    with TestServer() as srv:
        srv.add_user("alice", "secret")
        with Session(args=["server:" + srv.host]) as s:
            paint_scene(s)
            s.wait_pixels(scene_shown, what="the painted scene")

            sign_in(s, "alice", "secret")
            s.wait_pixels(box_closed(176, 152), what="the sign-in dialog to close")
            # A successful sign-in is remembered in the preferences.
            prefs = os.path.join(s.workdir, "granulon.def")

            def remembered():
                return os.path.exists(prefs) and b"alice" in open(prefs, "rb").read()
            wait_until(remembered, timeout=5, what="the user name in granulon.def")
            # Signed in, the save button opens the save dialog.
            bar_click(s, "save")
            s.wait_pixels(box_open(176, 110), what="the save dialog")
            s.screenshot(save_as="online_save_dialog")
            s.type("E2E Tower")
            s.key("Return")
            s.wait_pixels(box_closed(176, 110), what="the save dialog to close")

            # The server holds it now.
            def stored():
                with urllib.request.urlopen(srv.url("/granulon/search.php?s=0&n=21&q=Tower")) as r:
                    return r.read().decode()
            lines = wait_until(stored, timeout=10, what="the upload").splitlines()
            assert len(lines) == 1 and lines[0].endswith(" alice E2E Tower"), lines
            save_id = lines[0].split(" ")[0]

            bar_click(s, "erase")
            s.confirm("the box asking to erase")
            park(s)
            s.wait_pixels(world_empty, what="the erased world")

            # The browser: the typed name is searched by itself (Return would open the only
            # result at once), and the save appears with its thumbnail.
            bar_click(s, "open")
            s.wait_pixels(lambda img: img.pixel(48, 8) == GREY, what="the browser")
            s.click(200, 15)
            s.type("Tower")

            def listed(img):
                frame = img.pixel(7, 37) in ((128, 128, 128), (160, 160, 192))
                thumb = count_colour(img, 9, 39, 98, 102, COLOUR["WALL"], tol=40)
                return frame and thumb > 30
            s.move(300, 300)
            img = s.wait_pixels(listed, timeout=15, what="the save and its thumbnail")
            s.screenshot(save_as="online_browser_grid")
            # Its title sits under the thumbnail.
            assert count_colour(img, 8, 105, 100, 120, GREY, tol=10) > 10

            # A click opens it into the world.
            s.click(50, 70, hold=0.5)
            img = s.wait_pixels(scene_shown, timeout=15, what="the opened save")
            s.screenshot(save_as="online_opened")
            # The click that opened it did not reach the simulation area as a brush dab (the
            # pointer is parked first: its brush outline is no dab).
            park(s)
            img = s.screenshot()
            assert count_colour(img, 30, 50, 70, 90, (0, 0, 0), tol=24) == 40 * 40

            # Paint over it; Reload puts the opened save back as it was. (Erasing would end the
            # current save, and Reload with it.)
            pick(s, "WATR")
            s.drag([(60, 300), (100, 300), (140, 300)])
            park(s)
            s.wait_pixels(lambda img: count_colour(img, 50, 290, 150, 310, COLOUR["WATR"]) > 30,
                          what="the water")
            bar_click(s, "reload")
            park(s)
            s.wait_pixels(lambda img: scene_shown(img)
                          and count_colour(img, 0, 0, 544, 384, COLOUR["WATR"]) == 0,
                          what="the reloaded save")

            s.key("q")
            assert s.wait_exit() == 0
        assert save_id.isdigit()


def free_port():
    with socket.socket() as sock:
        sock.bind(("127.0.0.1", 0))
        return sock.getsockname()[1]


def test_server_down_shows_the_client_status():
    port = free_port()  # nothing listens there once the socket is closed
    # At scale 2, so the dialogs' and the browser's pointer positions are divided by the scale.
    with Session(args=["scale:2", "server:127.0.0.1:%d" % port]) as s:
        sign_in(s, "alice", "secret")
        # The error box: outline at (152, 162), the title in red-orange.
        img = s.wait_pixels(box_open(152, 162), timeout=30, what="the error box")
        s.screenshot(save_as="online_server_down")
        # "HTTP error:" (a status came with it) reaches well past where "Error:" would end.
        assert count_colour(img, 190, 170, 240, 180, (255, 64, 32), tol=40) > 5
        assert count_colour(img, 160, 188, 380, 198, (255, 255, 255), tol=40) > 20
        s.key("Return")
        s.wait_pixels(box_closed(152, 162), what="the error box to close")
        # The browser with no server shows an empty grid and still leaves on Escape.
        bar_click(s, "open")
        s.wait_pixels(lambda img: img.pixel(48, 8) == GREY, what="the browser")
        time.sleep(0.5)
        img = s.screenshot()
        assert img.pixel(7, 37) == (0, 0, 0)
        # The sort button still answers: by date shows as a white box.
        s.click(440, 15)
        s.move(300, 300)
        s.wait_pixels(lambda img: img.pixel(415, 8) == (255, 255, 255), what="sorting by date")
        s.key("Escape")
        s.wait_pixels(lambda img: img.pixel(48, 8) != GREY, what="the browser to close")
        s.key("q")
        assert s.wait_exit() == 0


if __name__ == "__main__":
    run_tests([test_save_find_open_and_reload, test_server_down_shows_the_client_status])

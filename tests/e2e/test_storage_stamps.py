"""Stamps: s and a drag save one, l takes the newest, k browses two or more, a click places."""
import os
import sys
import time

sys.path.insert(0, os.path.dirname(__file__))
from harness import Session, run_tests, wait_until  # noqa: E402
from ui_helpers import COLOUR, count_colour, park, pick, quiet  # noqa: E402


def wall_count(img, x0, y0, x1, y1):
    return count_colour(img, x0, y0, x1, y1, COLOUR["WALL"], 2)


def stamp_files(s):
    d = os.path.join(s.workdir, "stamps")
    return sorted(f for f in os.listdir(d) if f.endswith(".stm")) if os.path.isdir(d) else []


def index_names(s):
    with open(os.path.join(s.workdir, "stamps", "stamps.def"), "rb") as f:
        data = f.read()
    return [data[i:i + 10].decode() for i in range(0, len(data), 10)]


def save_selection(s, corner, end, count):
    s.key("s")
    s.drag([corner, end])
    wait_until(lambda: len(stamp_files(s)) == count, what="stamp file %d" % count)


def place_at(s, x, y):
    s.move(x, y)
    time.sleep(0.2)
    s.click(x, y)
    quiet(s)


def test_save_take_and_place_stamps():
    with Session() as s:
        # Stamp A: a 40 x 40 wall block at (300, 260), selected with a 4-pixel margin.
        pick(s, "WALL")
        s.drag([(300, 260), (339, 299)], keys=["ctrl"])
        save_selection(s, (296, 256), (344, 304), 1)
        [a] = stamp_files(s)
        assert len(a) == 14 and all(c in "0123456789abcdef" for c in a[:10]), a
        assert index_names(s) == [a[:10]]
        assert os.path.getsize(os.path.join(s.workdir, "stamps", a)) > 16

        # l takes it; a click centres the 48 x 48 stamp on the cell grid under the pointer.
        quiet(s)
        assert wall_count(s.screenshot(), 60, 260, 140, 340) == 0
        s.key("l")
        place_at(s, 100, 300)
        img = s.screenshot(save_as="storage_stamp_placed")
        assert wall_count(img, 80, 280, 120, 320) == 1600
        assert wall_count(img, 60, 260, 140, 340) == 1600
        assert wall_count(img, 296, 256, 344, 304) == 1600  # the original stays

        # Stamp B: a 12 x 12 block, now the newest.
        pick(s, "WALL")
        s.drag([(420, 260), (431, 271)], keys=["ctrl"])
        save_selection(s, (416, 256), (436, 276), 2)
        b = [f for f in stamp_files(s) if f != a][0]
        assert index_names(s) == [b[:10], a[:10]]

        # k opens the browser: newest in the first grid cell, A centred in the second.
        quiet(s)
        s.key("k")
        shown = s.wait_pixels(lambda im: wall_count(im, 180, 24, 228, 72) > 0
                              and wall_count(im, 300, 256, 340, 300) == 0, what="stamp browser")
        s.screenshot(save_as="storage_stamp_browser")
        assert wall_count(shown, 0, 0, 136, 96) > 0
        s.click(204, 48)
        # A is held now and moved to the front of the index.
        wait_until(lambda: index_names(s) == [a[:10], b[:10]], what="index reorder")
        place_at(s, 150, 330)
        img = s.screenshot(save_as="storage_stamp_browsed")
        assert wall_count(img, 132, 312, 172, 352) == 1600
        assert wall_count(img, 120, 300, 192, 372) == 1600  # nothing around it
        park(s)
        assert s.quit_confirmed() == 0  # the pasted stamps are unsaved work


if __name__ == "__main__":
    run_tests([test_save_take_and_place_stamps])

"""A full disk and hostile files: every failed write says so and keeps the old file, and pipes,
huge sparse stamps or a pipe for the preferences do not hold up the window."""
import os
import stat
import sys
import time

sys.path.insert(0, os.path.dirname(__file__))
from harness import Session, run_tests, wait_until  # noqa: E402
from ui_helpers import pick, quiet  # noqa: E402

ERROR_TITLE = (255, 64, 32)


def error_box_shown(img):
    return img.count(150, 160, 394, 224, lambda p: p == ERROR_TITLE) > 5


def read(path):
    with open(path, "rb") as f:
        return f.read()


def stamp_names(workdir):
    d = os.path.join(workdir, "stamps")
    return sorted(f for f in os.listdir(d) if f.endswith(".stm")) if os.path.isdir(d) else []


def peak_memory_kib(pid):
    with open("/proc/%d/status" % pid) as f:
        for line in f:
            if line.startswith("VmHWM:"):
                return int(line.split()[1])
    return -1


def full_disk_wrapper(workdir):
    """A start script that lets the program write no byte to any file, as a full disk would:
    the file size limit is 0 and the signal it raises is ignored, so writes fail instead."""
    path = os.path.join(workdir, "full-disk.sh")
    with open(path, "w") as f:
        f.write("#!/bin/sh\ntrap '' XFSZ\nulimit -f 0\nexec '%s' \"$@\"\n" % os.environ["GRANULON_BIN"])
    os.chmod(path, 0o755)
    return path


def make_stamp(s, count):
    pick(s, "WALL")
    s.drag([(100, 100), (139, 139)], keys=["ctrl"])
    s.key("s")
    s.drag([(96, 96), (144, 144)])
    wait_until(lambda: len(stamp_names(s.workdir)) == count, what="stamp %d" % count)


def test_failed_writes_say_so_and_keep_the_old_files():
    with Session() as s:
        make_stamp(s, 1)
        s.key("q")
        assert s.wait_exit() == 0
        s.stop()
        prefs = read(os.path.join(s.workdir, "granulon.def"))
        index = read(os.path.join(s.workdir, "stamps", "stamps.def"))
        stamps = stamp_names(s.workdir)

        s.binary = full_disk_wrapper(s.workdir)
        s.start(args=["scale:2"])
        # The preferences could not be written at start-up: the box says so over the window.
        s.wait_pixels(error_box_shown, timeout=15, what="the preferences error box")
        s.screenshot(save_as="storage_faults_prefs_box")
        assert read(os.path.join(s.workdir, "granulon.def")) == prefs
        s.key("Return")
        s.wait_pixels(lambda img: not error_box_shown(img), what="the box to close")
        # A frame capture fails with a box and leaves no file.
        s.key("p")
        s.wait_pixels(error_box_shown, what="the capture error box")
        assert not any(f.startswith("frame") for f in os.listdir(s.workdir))
        s.key("Return")
        s.wait_pixels(lambda img: not error_box_shown(img), what="the box to close")
        # So does a stamp; the library on disk stays as it was.
        s.key("s")
        s.drag([(200, 200), (260, 260)])
        s.wait_pixels(error_box_shown, what="the stamp error box")
        assert stamp_names(s.workdir) == stamps
        assert read(os.path.join(s.workdir, "stamps", "stamps.def")) == index
        assert [f for f in os.listdir(os.path.join(s.workdir, "stamps")) if f.endswith(".new")] == []
        s.key("Return")
        s.wait_pixels(lambda img: not error_box_shown(img), what="the box to close")
        s.key("q")
        assert s.wait_exit() == 0
        assert read(os.path.join(s.workdir, "granulon.def")) == prefs


def test_hostile_files_do_not_hold_up_the_window():
    with Session() as s:
        make_stamp(s, 1)
        s.key("q")
        assert s.wait_exit() == 0
        s.stop()
        [good] = stamp_names(s.workdir)
        stamps = os.path.join(s.workdir, "stamps")
        # The index lists a named pipe, a sparse stamp of 3 GiB and the good stamp.
        os.mkfifo(os.path.join(stamps, "00000000aa.stm"))
        with open(os.path.join(stamps, "00000000bb.stm"), "wb") as f:
            f.truncate(3 << 30)
        with open(os.path.join(stamps, "stamps.def"), "wb") as f:
            f.write(b"00000000aa00000000bb" + good[:10].encode())
        # And the preferences file is a named pipe too.
        os.remove(os.path.join(s.workdir, "granulon.def"))
        os.mkfifo(os.path.join(s.workdir, "granulon.def"))

        began = time.monotonic()
        s.start(args=[])
        print("window after %.2f s" % (time.monotonic() - began))
        peak = peak_memory_kib(s.proc.pid)
        print("peak memory %d KiB" % peak)
        assert 0 < peak < 200 * 1024
        # The pipe was replaced by a real preferences file, not waited on.
        assert stat.S_ISREG(os.stat(os.path.join(s.workdir, "granulon.def")).st_mode)
        # k shows the one good stamp, in the third place of the browser; l and placing work.
        quiet(s)
        s.key("k")
        s.wait_pixels(lambda img: img.count(0, 0, 544, 384, lambda p: p == (0x80, 0x80, 0x80)) > 0,
                      what="the good stamp's thumbnail")
        img = s.screenshot(save_as="storage_faults_browser")
        grey = [(x, y) for y in range(384) for x in range(544) if img.pixel(x, y) == (0x80, 0x80, 0x80)]
        assert all(272 <= x < 408 and 0 <= y < 96 for x, y in grey), grey[:5]
        s.key("Escape")
        quiet(s)
        assert read(os.path.join(stamps, "stamps.def")) == b"00000000aa00000000bb" + good[:10].encode()
        assert stat.S_ISFIFO(os.stat(os.path.join(stamps, "00000000aa.stm")).st_mode)
        s.key("q")
        assert s.wait_exit() == 0


def test_a_taken_stamp_name_keeps_both_stamps():
    with Session() as s:
        # Files already hold the names the clock gives for the next minute (as after a restart
        # within the same second, or a clock set back).
        stamps = os.path.join(s.workdir, "stamps")
        os.makedirs(stamps, exist_ok=True)
        now = int(time.time())
        taken = {}
        for t in range(now - 2, now + 60):
            name = "%08x00" % t
            taken[name] = b"an older stamp " + name.encode()
            with open(os.path.join(stamps, name + ".stm"), "wb") as f:
                f.write(taken[name])
        make_stamp(s, len(taken) + 1)
        [fresh] = [n[:10] for n in stamp_names(s.workdir) if n[:10] not in taken]
        assert fresh.endswith("01"), fresh
        for name, content in taken.items():
            assert read(os.path.join(stamps, name + ".stm")) == content, name
        assert read(os.path.join(stamps, "stamps.def")) == fresh.encode()
        s.key("q")
        assert s.wait_exit() == 0


if __name__ == "__main__":
    run_tests([test_failed_writes_say_so_and_keep_the_old_files, test_hostile_files_do_not_hold_up_the_window,
               test_a_taken_stamp_name_keeps_both_stamps])

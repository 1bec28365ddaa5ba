"""Self-update against the reference server: the notice, the prompt, a signed download, the
hand-over to the new program, its finishing step, and a tampered update that is refused."""
import bz2
import os
import shutil
import struct
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(__file__))
from harness import Session, run_tests, wait_until  # noqa: E402
from server_helpers import TestServer  # noqa: E402

OLD = os.environ.get("GRANULON_UPDATE_OLD", "")
NEW = os.environ.get("GRANULON_UPDATE_NEW", "")
KEYTOOL = os.environ.get("GRANULON_UPDATE_KEYTOOL", "")
SECRET = os.environ.get("GRANULON_UPDATE_SECRET", "")

YELLOW = (255, 216, 32)
NOTICE_BLUE = (160, 160, 255)
ERROR_RED = (255, 64, 32)


def read(path):
    with open(path, "rb") as f:
        return f.read()


def make_update_dir(exe_bytes, signed_bytes):
    """version.txt announcing 24.10, the packed executable, and a signature over signed_bytes."""
    d = tempfile.mkdtemp(prefix="granulon-update-")
    with open(os.path.join(d, "version.txt"), "w") as f:
        f.write("24.10")
    with open(os.path.join(d, "granulon-win32-sse3.bin"), "wb") as f:
        f.write(b"BuTT" + struct.pack("<I", len(exe_bytes)) + bz2.compress(exe_bytes, 9))
    signed = os.path.join(d, "signed.bin")
    with open(signed, "wb") as f:
        f.write(signed_bytes)
    subprocess.run([KEYTOOL, "sign", SECRET, signed, os.path.join(d, "granulon-win32-sse3.bin.sig")],
                   check=True, timeout=30)
    os.unlink(signed)
    return d


def install_dir():
    d = tempfile.mkdtemp(prefix="granulon-installed-")
    exe = os.path.join(d, "granulon")
    shutil.copy2(OLD, exe)
    return d, exe


def count(img, colour, x0, y0, x1, y1):
    return img.count(x0, y0, x1, y1, lambda p: p == colour)


def wait_for_notice(s):
    # The notice's frame ends at x 498 over rows 362..375.
    s.wait_pixels(lambda img: img.pixel(498, 368) == YELLOW and img.pixel(498, 362) == YELLOW,
                  timeout=30, what="the new-version notice")


def accept_update(s):
    s.click(450, 368)  # inside the notice
    img = s.wait_pixels(lambda img: count(img, YELLOW, 312, 206, 392, 223) > 20, timeout=10,
                        what="the update prompt")
    s.screenshot(save_as="update_prompt")
    assert count(img, YELLOW, 160, 168, 390, 182) > 20  # the prompt's title
    s.click(350, 214)  # "Update"


def other_granulon_pids(exe, exclude):
    r = subprocess.run(["pgrep", "-f", "-x", exe], stdout=subprocess.PIPE, timeout=10)
    return [int(p) for p in r.stdout.split() if int(p) != exclude]


def test_signed_update_installs_and_finishes():
    update = make_update_dir(read(NEW), read(NEW))
    inst, exe = install_dir()
    new_pids = []
    try:
        with TestServer(update_dir=update) as srv, \
                Session(args=["server:" + srv.host], workdir=inst, binary=exe) as s:
            wait_for_notice(s)
            s.screenshot(save_as="update_notice")
            accept_update(s)
            # The old program hands over and ends with 0.
            assert s.wait_exit(timeout=60) == 0, s.stderr()
            assert read(exe) == read(NEW)
            new_pids = wait_until(lambda: other_granulon_pids(exe, s.proc.pid), timeout=20,
                                  what="the new program")
            s.window = s.find_window_of_any()
            img = s.wait_pixels(lambda img: count(img, NOTICE_BLUE, 160, 168, 390, 182) > 20,
                                timeout=30, what='the "Update success" box')
            s.screenshot(save_as="update_success")
            assert not os.path.exists(os.path.join(inst, "granulon_update.exe"))
            s.key("Return")
            s.key("q")
            wait_until(lambda: not other_granulon_pids(exe, -1), timeout=20, what="the new program to quit")
    finally:
        for p in new_pids:
            try:
                os.kill(p, 9)
            except OSError:
                pass
        shutil.rmtree(update, ignore_errors=True)
        shutil.rmtree(inst, ignore_errors=True)


def test_tampered_update_is_refused_and_nothing_written():
    # The signature covers other bytes than the ones served.
    update = make_update_dir(read(NEW), read(OLD))
    inst, exe = install_dir()
    try:
        with TestServer(update_dir=update) as srv, \
                Session(args=["server:" + srv.host], workdir=inst, binary=exe) as s:
            wait_for_notice(s)
            accept_update(s)
            s.wait_pixels(lambda img: count(img, ERROR_RED, 160, 168, 390, 182) > 10, timeout=30,
                          what="the corrupted-update error")
            s.screenshot(save_as="update_corrupted")
            assert read(exe) == read(OLD)
            assert not os.path.exists(os.path.join(inst, "granulon_update.exe"))
            s.key("Return")
            s.key("q")
            assert s.wait_exit() == 0
    finally:
        shutil.rmtree(update, ignore_errors=True)
        shutil.rmtree(inst, ignore_errors=True)


if __name__ == "__main__":
    run_tests([test_signed_update_installs_and_finishes, test_tampered_update_is_refused_and_nothing_written])

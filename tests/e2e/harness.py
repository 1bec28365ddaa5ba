"""End-to-end harness: the real program in a real window under Xvfb, driven by xdotool.

Typical use:

    from harness import Session
    with Session(args=["scale:2"]) as s:      # starts Xvfb and the program in a fresh working dir
        s.click(100, 50)                        # Framebuffer coordinates; scaled for you
        img = s.screenshot()                    # Image in Framebuffer coordinates
        assert img.pixel(100, 50) == (0, 0, 0)
        s.key("q")
        assert s.wait_exit() == 0

The program runs with "fps:0" (no frame pacing, as fast as the machine allows) unless the test
names its own "fps:" option or passes pace=True to keep the program's default pace.

Every wait has a timeout; a test that exceeds one fails with TimeoutError. Screenshots are kept
under <build>/e2e-shots/ when save_as is given.
"""

import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time

BIN = os.environ.get("GRANULON_BIN", "")
CLOSE_WINDOW = os.environ.get("GRANULON_CLOSE_WINDOW", os.path.join(os.path.dirname(BIN), "tests", "close_window"))
COUNT_FRAMES = os.environ.get("GRANULON_COUNT_FRAMES", os.path.join(os.path.dirname(BIN), "tests", "count_frames"))
BUILD_DIR = os.environ.get("GRANULON_BINARY_DIR", os.getcwd())
SHOT_DIR = os.path.join(BUILD_DIR, "e2e-shots")


def wait_until(pred, timeout=10.0, interval=0.05, what="condition"):
    end = time.monotonic() + timeout
    while True:
        v = pred()
        if v:
            return v
        if time.monotonic() > end:
            raise TimeoutError("timed out after %.1fs waiting for %s" % (timeout, what))
        time.sleep(interval)


class Image:
    """A decoded screenshot; pixel() takes Framebuffer coordinates when scale is set."""

    def __init__(self, width, height, data, scale=1):
        self.width, self.height, self.data, self.scale = width, height, data, scale

    def raw(self, x, y):
        i = (y * self.width + x) * 3
        return (self.data[i], self.data[i + 1], self.data[i + 2])

    def pixel(self, x, y):
        return self.raw(x * self.scale, y * self.scale)

    def region(self, x0, y0, x1, y1):
        """Pixels of the Framebuffer rectangle [x0, x1) x [y0, y1)."""
        return [self.pixel(x, y) for y in range(y0, y1) for x in range(x0, x1)]

    def count(self, x0, y0, x1, y1, pred):
        return sum(1 for p in self.region(x0, y0, x1, y1) if pred(p))

    def save_as(self, name):
        """Keeps the picture under the build tree's e2e-shots folder (PPM, and PNG when possible)."""
        os.makedirs(SHOT_DIR, exist_ok=True)
        ppm = os.path.join(SHOT_DIR, name + ".ppm")
        self.save_ppm(ppm)
        if shutil.which("convert"):
            subprocess.run(["convert", ppm, os.path.join(SHOT_DIR, name + ".png")],
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

    def save_ppm(self, path):
        with open(path, "wb") as f:
            f.write(b"P6\n%d %d\n255\n" % (self.width, self.height))
            f.write(self.data)


def parse_ppm(blob):
    # P6 header: magic, width, height, maxval, separated by whitespace, then one byte of whitespace.
    fields, pos = [], 0
    while len(fields) < 4:
        while blob[pos:pos + 1].isspace():
            pos += 1
        if blob[pos:pos + 1] == b"#":
            while blob[pos:pos + 1] not in (b"\n", b""):
                pos += 1
            continue
        start = pos
        while not blob[pos:pos + 1].isspace():
            pos += 1
        fields.append(blob[start:pos])
    pos += 1
    if fields[0] != b"P6" or fields[3] != b"255":
        raise ValueError("not an 8-bit P6 image")
    w, h = int(fields[1]), int(fields[2])
    return w, h, blob[pos:pos + w * h * 3]


class Session:
    def __init__(self, args=(), workdir=None, env=None, start=True, timeout=20.0, binary=None,
                 pace=False):
        self.pace = pace
        self.args = list(args)
        self.binary = binary or BIN
        self.own_workdir = workdir is None
        self.workdir = workdir or tempfile.mkdtemp(prefix="granulon-e2e-")
        self.extra_env = dict(env or {})
        self.timeout = timeout
        self.xvfb = None
        self.proc = None
        self.window = None
        self.display = None
        self.scale = 2 if any(a.startswith("scale:2") for a in self.args) else 1
        if start:
            self.start_x()
            self.start()

    # --- lifecycle -------------------------------------------------------------------------
    def start_x(self):
        # Xvfb picks a free display itself and writes its number to the pipe.
        rfd, wfd = os.pipe()
        self.xvfb = subprocess.Popen(
            ["Xvfb", "-displayfd", str(wfd), "-screen", "0", "1280x1024x24", "-nolisten", "tcp", "-noreset"],
            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, pass_fds=(wfd,))
        os.close(wfd)
        buf = b""
        end = time.monotonic() + self.timeout
        import select
        while not buf.endswith(b"\n"):
            left = end - time.monotonic()
            if left <= 0 or not select.select([rfd], [], [], left)[0]:
                os.close(rfd)
                raise TimeoutError("Xvfb did not report its display")
            chunk = os.read(rfd, 16)
            if not chunk:
                break
            buf += chunk
        os.close(rfd)
        if not buf.strip():
            raise RuntimeError("Xvfb exited at start")
        self.display = ":" + buf.strip().decode()
        wait_until(lambda: self._run(["xdotool", "getmouselocation"], check=False).returncode == 0,
                   timeout=self.timeout, what="X server to answer")

    def env(self):
        e = dict(os.environ)
        e.pop("SDL_VIDEODRIVER", None)
        e["DISPLAY"] = self.display
        e["HOME"] = self.workdir
        e["XDG_CONFIG_HOME"] = os.path.join(self.workdir, ".config")
        e.update(self.extra_env)
        return e

    def start(self, args=None, scale=None):
        """Starts (or restarts) the program; waits for its window to map."""
        if args is not None:
            self.args = list(args)
            self.scale = 2 if any(a.startswith("scale:2") for a in self.args) else 1
        if scale is not None:
            self.scale = scale
        self.stdout_path = os.path.join(self.workdir, "stdout.txt")
        self.stderr_path = os.path.join(self.workdir, "stderr.txt")
        self._out = open(self.stdout_path, "wb")
        self._err = open(self.stderr_path, "wb")
        # Every start names a loopback server, so nothing is looked up or sent off the machine;
        # nothing listens on port 1, so the version request fails at once.
        args = list(self.args)
        if not any(a.startswith("server:") for a in args):
            args.append("server:127.0.0.1:1")
        if not self.pace and not any(a.startswith("fps:") for a in args):
            args.append("fps:0")  # tests wait for effects, not for a person's pace
        self.proc = subprocess.Popen([self.binary] + args, cwd=self.workdir, env=self.env(),
                                     stdout=self._out, stderr=self._err)
        self.window = self.find_window()
        self.focus()
        return self

    def find_window(self, name="The Granulon"):
        def look():
            if self.proc.poll() is not None:
                raise RuntimeError("program exited with %s before its window appeared; stderr: %s"
                                   % (self.proc.returncode, self.stderr()))
            r = self._run(["xdotool", "search", "--onlyvisible", "--name", "^%s$" % name], check=False)
            ids = r.stdout.split()
            return ids[-1].decode() if ids else None
        return wait_until(look, timeout=self.timeout, what="the window")

    def find_window_of_any(self, name="The Granulon"):
        """The program's window, whichever process shows it (after a hand-over, say)."""
        def look():
            r = self._run(["xdotool", "search", "--onlyvisible", "--name", "^%s$" % name], check=False)
            ids = r.stdout.split()
            return ids[-1].decode() if ids else None
        w = wait_until(look, timeout=self.timeout, what="a program window")
        self.window = w
        self.focus()
        return w

    def focus(self):
        self._run(["xdotool", "windowfocus", "--sync", self.window], check=False)

    def request_close(self):
        """Sends the window the close message a window manager sends."""
        self._run([CLOSE_WINDOW, self.window])

    def quit_box_shown(self, img=None):
        """The box that asks before quitting (or erasing): its grey outline and yellow title."""
        img = img or self.screenshot()
        title = img.region(160, 170, 230, 180)
        return img.pixel(152, 162) == (192, 192, 192) and img.pixel(392, 222) == (192, 192, 192) \
            and any(p == (255, 216, 32) for p in title)

    def confirm(self, what="the confirmation box"):
        """Waits for a confirmation box (quitting, erasing) and confirms it with Return."""
        self.wait_pixels(self.quit_box_shown, what=what)
        self.key("Return")

    def quit_confirmed(self):
        """q with unsaved work: waits for the box that asks, confirms with Return; the exit status."""
        self.key("q")
        self.wait_pixels(self.quit_box_shown, what="the box asking to quit")
        self.key("Return")
        return self.wait_exit()

    def count_frames(self, seconds):
        """The number of pictures the window presents in the given time."""
        r = self._run([COUNT_FRAMES, self.window, str(seconds)], timeout=seconds + 20)
        return int(r.stdout.split()[0])

    def cpu_seconds(self):
        """Processor time the program has used so far, user and system, in seconds."""
        with open("/proc/%d/stat" % self.proc.pid) as f:
            fields = f.read().rsplit(")", 1)[1].split()
        return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")

    def wait_exit(self, timeout=None):
        try:
            return self.proc.wait(timeout=timeout or self.timeout)
        except subprocess.TimeoutExpired:
            raise TimeoutError("program did not exit within %ss" % (timeout or self.timeout))

    def running(self):
        return self.proc is not None and self.proc.poll() is None

    def stop(self):
        if self.proc is not None and self.proc.poll() is None:
            self.proc.send_signal(signal.SIGTERM)
            try:
                self.proc.wait(timeout=5)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()
        for f in ("_out", "_err"):
            if hasattr(self, f):
                getattr(self, f).close()

    def close(self):
        self.stop()
        if self.xvfb is not None:
            self.xvfb.terminate()
            try:
                self.xvfb.wait(timeout=5)
            except subprocess.TimeoutExpired:
                self.xvfb.kill()
        if self.own_workdir and not os.environ.get("GRANULON_E2E_KEEP"):
            shutil.rmtree(self.workdir, ignore_errors=True)

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()
        return False

    def stderr(self):
        try:
            with open(self.stderr_path, "rb") as f:
                return f.read().decode(errors="replace")
        except OSError:
            return ""

    # --- acting -----------------------------------------------------------------------------
    def _run(self, cmd, check=True, timeout=None):
        env = dict(os.environ)
        if self.display:
            env["DISPLAY"] = self.display
        r = subprocess.run(cmd, stdout=subprocess.PIPE, stderr=subprocess.PIPE, env=env,
                           timeout=timeout or self.timeout)
        if check and r.returncode != 0:
            raise RuntimeError("%s failed: %s" % (" ".join(cmd), r.stderr.decode(errors="replace")))
        return r

    def _xy(self, x, y):
        # The centre of the Framebuffer pixel in window pixels.
        return str(x * self.scale + self.scale // 2), str(y * self.scale + self.scale // 2)

    def move(self, x, y):
        # A synchronous move waits for a motion that never comes when the pointer is already
        # on the target, so a move to the current spot is skipped.
        if getattr(self, "_last_point", None) == (self.window, x, y):
            return
        wx, wy = self._xy(x, y)
        self._run(["xdotool", "mousemove", "--sync", "--window", self.window, wx, wy])
        self._last_point = (self.window, x, y)
        self.settle()

    def down(self, button=1):
        self._run(["xdotool", "mousedown", str(button)])
        self.settle()

    def up(self, button=1):
        self._run(["xdotool", "mouseup", str(button)])
        self.settle()

    def click(self, x, y, button=1, hold=0.1):
        self.move(x, y)
        self.down(button)
        time.sleep(hold)
        self.up(button)

    def drag(self, points, button=1, step_pause=0.05, keys=()):
        """Presses at the first point, moves through the others, releases at the last; optional
        modifier keys (e.g. ["shift"]) are held throughout."""
        for k in keys:
            self._run(["xdotool", "keydown", k])
        self.move(*points[0])
        self.down(button)
        for p in points[1:]:
            self.move(*p)
            time.sleep(step_pause)
        self.up(button)
        for k in keys:
            self._run(["xdotool", "keyup", k])
        self.settle()

    def key(self, *names):
        self.focus()
        self._run(["xdotool", "key", "--delay", "60"] + list(names))
        self.settle()

    def type(self, text):
        self.focus()
        self._run(["xdotool", "type", "--delay", "60", text])
        self.settle()

    def wheel(self, steps):
        button = "4" if steps > 0 else "5"
        for _ in range(abs(steps)):
            self._run(["xdotool", "click", button])
            time.sleep(0.05)
        self.settle()

    def settle(self, seconds=0.15):
        # A short pause lets the program run a few frames.
        time.sleep(seconds)

    # --- looking ----------------------------------------------------------------------------
    def screenshot(self, save_as=None):
        r = self._run(["import", "-window", self.window, "-depth", "8", "ppm:-"], timeout=30)
        w, h, data = parse_ppm(r.stdout)
        img = Image(w, h, data, self.scale)
        if save_as:
            img.save_as(save_as)
        return img

    def window_size(self):
        img = self.screenshot()
        return img.width, img.height

    def wait_pixels(self, pred, timeout=10.0, what="pixels"):
        """Takes screenshots until pred(image) is true; returns that image."""
        holder = {}

        def look():
            holder["img"] = self.screenshot()
            return pred(holder["img"])
        wait_until(look, timeout=timeout, interval=0.1, what=what)
        return holder["img"]


def run_tests(tests):
    """Runs test functions in order; prints a closing line and exits non-zero on any failure."""
    if not BIN or not os.path.exists(BIN):
        print("GRANULON_BIN does not name the program")
        sys.exit(1)
    failed = 0
    for t in tests:
        start = time.monotonic()
        try:
            t()
            print("PASS %s (%.1fs)" % (t.__name__, time.monotonic() - start))
        except Exception as e:  # report and go on with the next test
            failed += 1
            import traceback
            traceback.print_exc()
            print("FAIL %s: %s" % (t.__name__, e))
    print("%d passed, %d failed" % (len(tests) - failed, failed))
    sys.exit(1 if failed else 0)

"""Unit tests of the reference simulation server: the multipart reader, signing, the rules
and its behaviour on malformed input. Run: python3 -m unittest discover server/tests"""

import bz2
import hashlib
import os
import random
import re
import struct
import time
import socket
import subprocess
import sys
import tempfile
import threading
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
SCRIPT = os.path.join(os.path.dirname(HERE), "granulon_server.py")
sys.path.insert(0, os.path.dirname(HERE))

sys.dont_write_bytecode = True  # keep the source tree clean
import granulon_server as gs  # noqa: E402


def md5(text):
    return hashlib.md5(text if isinstance(text, bytes) else text.encode()).hexdigest()


def multipart(fields, boundary="B0"):
    out = b""
    for name, value in fields:
        out += b"--" + boundary.encode() + b"\r\nContent-transfer-encoding: binary\r\n"
        field, _, filename = name.partition(":")
        if filename:
            out += b'content-disposition: form-data; name="%s"; filename="%s"\r\n\r\n' % (
                field.encode(), filename.encode())
        else:
            out += b'content-disposition: form-data; name="%s"\r\n\r\n' % field.encode()
        out += value + b"\r\n"
    return out + b"--" + boundary.encode() + b"--\r\n"


class MultipartTest(unittest.TestCase):
    def test_round_trip_keeps_binary_values(self):
        fields = [("name", b"a b"), ("data:save.bin", b"\x00\r\n--B\r\n\xff"), ("id", b"")]
        got = gs.parse_multipart(multipart(fields, "Zz9"), "multipart/form-data, boundary=Zz9")
        self.assertEqual(got, [("name", b"a b"), ("data", b"\x00\r\n--B\r\n\xff"), ("id", b"")])

    def test_malformed_bodies(self):
        good = multipart([("a", b"1")])
        cases = [
            (good, "text/plain; boundary=B0"),
            (good, "multipart/form-data"),
            (good, "multipart/form-data, boundary=Other"),
            (good[:-8], "multipart/form-data, boundary=B0"),  # no closing delimiter
            (b"junk" + good, "multipart/form-data, boundary=B0"),
            (b"--B0\r\nno blank line\r\n--B0--\r\n", "multipart/form-data, boundary=B0"),
            (b"--B0\r\nX: y\r\n\r\nv\r\n--B0--\r\n", "multipart/form-data, boundary=B0"),
            (b"", "multipart/form-data, boundary=B0"),
            (good, None),
        ]
        for body, ctype in cases:
            self.assertIsNone(gs.parse_multipart(body, ctype), (body, ctype))


class UploadCheckTest(unittest.TestCase):
    """The upload checks take any bytes: damaged saves and thumbnails are refused, never crash."""

    def test_mutated_uploads_are_refused_or_accepted_without_error(self):
        import granulon_uploads as up
        rng = random.Random(7)
        save = make_save(bw=3, bh=2, types=bytes([2, 9, 15, 0]) * 24,
                         tail=bytes(48) + b"\x01" + bytes(5) + b"\x02ok")
        thumb = make_thumb(bytes([0, 1, 255, 21]) * (544 * 96))
        self.assertIsNone(up.check_save(save))
        self.assertIsNone(up.check_thumbnail(thumb))
        payload = bz2.decompress(save[12:])
        for i in range(400):
            data = bytearray(save if i % 2 else thumb)
            kind = i % 4
            if kind == 0:
                data[rng.randrange(len(data))] ^= 1 << rng.randrange(8)
            elif kind == 1:
                del data[rng.randrange(len(data)):]
            elif kind == 2:
                data[rng.randrange(4, 12)] = rng.randrange(256)
            else:
                # A payload changed before compression: sections of the wrong length or values.
                p = bytearray(payload)
                p[rng.randrange(len(p))] = rng.randrange(256)
                p = p[:rng.randrange(len(p) + 1)] if rng.random() < 0.5 else p
                data = bytearray(save[:12]) + bz2.compress(bytes(p))
            result = (up.check_save if i % 2 or kind == 3 else up.check_thumbnail)(bytes(data))
            self.assertTrue(result is None or isinstance(result, str))


# The server under test: by default the standalone server on SQLite; with GRANULON_TEST_DB set to
# a database URL and GRANULON_TEST_GUNICORN_WORKERS to a count, the WSGI application under
# gunicorn with that many workers on that database. The same cases run against either.
TEST_DB = os.environ.get("GRANULON_TEST_DB")
GUNICORN_WORKERS = int(os.environ.get("GRANULON_TEST_GUNICORN_WORKERS") or 0)
STANDALONE = not GUNICORN_WORKERS
MAX_SAVES, MAX_BYTES = 6, 3 * 1024 * 1024  # per-user limits the server under test runs with
SERVER = {}


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def wait_listening(port, proc, timeout=20.0):
    end = time.monotonic() + timeout
    while time.monotonic() < end:
        if proc.poll() is not None:
            raise RuntimeError("server exited with %s" % proc.returncode)
        try:
            socket.create_connection(("127.0.0.1", port), timeout=0.5).close()
            return
        except OSError:
            time.sleep(0.05)
    raise RuntimeError("server did not listen")


def start_server(tmp, db, extra=()):
    """Starts the server under test; returns (process, port)."""
    env = dict(os.environ, PYTHONDONTWRITEBYTECODE="1")
    if GUNICORN_WORKERS:
        port = free_port()
        env.update(GRANULON_DB=db, GRANULON_UPDATE_DIR=os.path.join(tmp, "upd"),
                   GRANULON_MAX_SAVES_PER_USER=str(MAX_SAVES), GRANULON_MAX_BYTES_PER_USER=str(MAX_BYTES))
        proc = subprocess.Popen(
            ["gunicorn", "--workers", str(GUNICORN_WORKERS), "--worker-class", "gthread", "--threads", "8",
             "--bind", "127.0.0.1:%d" % port,
             "--chdir", os.path.dirname(SCRIPT), "granulon_wsgi:application"],
            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, env=env)
        wait_listening(port, proc)
        return proc, port
    proc = subprocess.Popen(
        [sys.executable, SCRIPT, "serve", "--db", db, "--port", "0", "--exit-with-parent",
         "--update-dir", os.path.join(tmp, "upd"), "--max-saves-per-user", str(MAX_SAVES),
         "--max-bytes-per-user", str(MAX_BYTES)] + list(extra),
        stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, env=env)
    line = proc.stdout.readline().decode()
    if not line.startswith("listening on "):
        proc.kill()
        raise RuntimeError("server did not start: %r" % line)
    return proc, int(line.rsplit(":", 1)[1])


def stop_server(proc):
    proc.terminate()
    try:
        proc.wait(timeout=10)
    except subprocess.TimeoutExpired:
        proc.kill()
        proc.wait()
    if proc.stdout:
        proc.stdout.close()


def setUpModule():
    tmp = tempfile.TemporaryDirectory()
    os.mkdir(os.path.join(tmp.name, "upd"))
    db = TEST_DB or os.path.join(tmp.name, "s.db")
    store = gs.Store(db)
    proc, port = start_server(tmp.name, db)
    SERVER.update(tmp=tmp, db=db, store=store, proc=proc, port=port)


def tearDownModule():
    stop_server(SERVER["proc"])
    SERVER["store"].close()
    SERVER["tmp"].cleanup()


def tree_rss(pid):
    """Resident bytes of a process and all its descendants."""
    children = {}
    for entry in os.listdir("/proc"):
        if entry.isdigit():
            try:
                with open("/proc/%s/stat" % entry) as f:
                    ppid = int(f.read().rsplit(")", 1)[1].split()[1])
            except (OSError, IndexError, ValueError):
                continue
            children.setdefault(ppid, []).append(int(entry))
    total, todo = 0, [pid]
    while todo:
        p = todo.pop()
        todo.extend(children.get(p, []))
        try:
            with open("/proc/%d/status" % p) as f:
                for line in f:
                    if line.startswith("VmRSS:"):
                        total += int(line.split()[1]) * 1024
        except OSError:
            pass
    return total


def make_save(bw=1, bh=1, types=None, version=24, tail=b"\x00", declared=None, stream=None):
    """A save of bw x bh cells without walls; `types` gives the pixel types (default all empty)."""
    pixels = 16 * bw * bh
    types = types if types is not None else bytes(pixels)
    particles = pixels - types.count(0)
    payload = bytes(bw * bh) + types + bytes(3 * particles) + tail
    stream = bz2.compress(payload, 9) if stream is None else stream
    length = len(payload) if declared is None else declared
    return b"fuCK" + struct.pack("<BBBBI", version, 4, bw, bh, length) + stream


def make_thumb(image=None, head=b"ShIt\x16\x04\x88\x60"):
    return head + bz2.compress(image if image is not None else bytes(544 * 384), 9)


def read_answer(sock):
    """One whole answer from a connection that may stay open after it."""
    data = b""
    while b"\r\n\r\n" not in data:
        chunk = sock.recv(65536)
        if not chunk:
            return data
        data += chunk
    head, _, rest = data.partition(b"\r\n\r\n")
    m = re.search(rb"(?i)\r\nContent-Length: *(\d+)", head)
    length = int(m.group(1)) if m else 0
    while len(rest) < length:
        chunk = sock.recv(65536)
        if not chunk:
            break
        rest += chunk
    return head + b"\r\n\r\n" + rest


SAVE = make_save()
THUMB = make_thumb()


class LiveServer(unittest.TestCase):
    """Each case starts from an empty database holding the users alice and bob."""

    def setUp(self):
        self.store = SERVER["store"]
        self.store.reset()
        self.port = SERVER["port"]
        self.db = SERVER["db"]
        self.update_dir = os.path.join(SERVER["tmp"].name, "upd")
        for name in os.listdir(self.update_dir):
            os.remove(os.path.join(self.update_dir, name))
        self.tmp = tempfile.TemporaryDirectory()
        self.store.add_user("alice", md5("pw"), False)
        self.store.add_user("bob", md5("pw2"), False)

    def tearDown(self):
        self.tmp.cleanup()

    def raw(self, data, timeout=5.0):
        """Sends bytes, half-closes, and returns everything the server answers."""
        with socket.create_connection(("127.0.0.1", self.port), timeout=timeout) as s:
            try:
                s.sendall(data)
                s.shutdown(socket.SHUT_WR)
            except OSError:
                # The server may answer and close before a request it refuses has all been sent;
                # what it answered is still to be read.
                pass
            out = b""
            while True:
                try:
                    chunk = s.recv(65536)
                except (ConnectionResetError, socket.timeout):
                    break
                if not chunk:
                    break
                out += chunk
            return out

    def request(self, method, path, headers=(), body=b""):
        head = "%s %s HTTP/1.1\r\nHost: x\r\nConnection: close\r\n" % (method, path)
        for k, v in headers:
            head += "%s: %s\r\n" % (k, v)
        if method == "POST":
            head += "Content-Length: %d\r\n" % len(body)
        answer = self.raw(head.encode("latin-1") + b"\r\n" + body)
        status_line, _, rest = answer.partition(b"\r\n")
        _, _, payload = rest.partition(b"\r\n\r\n")
        return int(status_line.split(b" ")[1]), payload

    def signed_post(self, path, fields, user="alice", secret=None, objects=None):
        secret = secret or md5("pw")
        digest = md5(user.encode() + b"-" + b"".join(v + b"-" for _, v in fields) + secret.encode())
        names = objects if objects is not None else " ".join(n.partition(":")[0] for n, _ in fields)
        headers = [("X-Auth-User", user), ("X-Auth-Objects", names), ("X-Auth-Hash", digest),
                   ("Content-type", "multipart/form-data, boundary=B0")]
        return self.request("POST", path, headers, multipart(fields))

    def upload(self, name=b"sim", user="alice", secret=None):
        return self.signed_post("/granulon/save.php", [
            ("name", name), ("data:save.bin", SAVE), ("thumb:thumb.bin", THUMB)],
            user, secret)

    def alive(self):
        status, body = self.request("GET", "/granulon/search.php?s=0&n=1&q=")
        return status == 200

    def test_password_is_stored_as_its_digest(self):
        rc = subprocess.run([sys.executable, SCRIPT, "adduser", "--db", self.db, "--user", "carol",
                             "--password", "secret words"], capture_output=True)
        self.assertEqual(rc.returncode, 0, rc.stderr)
        rc = subprocess.run([sys.executable, SCRIPT, "adduser", "--db", self.db, "--user", "dave",
                             "--password-stdin", "--admin"], input=b"line pw\n", capture_output=True)
        self.assertEqual(rc.returncode, 0, rc.stderr)
        self.assertEqual(self.store.user("carol"), (md5("secret words"), False))
        self.assertEqual(self.store.user("dave"), (md5("line pw"), True))
        rc = subprocess.run([sys.executable, SCRIPT, "adduser", "--db", self.db, "--user", "bad name",
                             "--password", "x"], capture_output=True)
        self.assertNotEqual(rc.returncode, 0)

    def test_signature_rules(self):
        self.assertEqual(self.upload()[1], b"OK 1")
        cases = [
            ("wrong secret", dict(secret=md5("nope")), b"Bad password"),
            ("unknown user", dict(user="zed"), b"Bad password"),
            ("objects do not match the body", dict(objects="name data"), b"Bad signature"),
            ("objects reordered", dict(objects="thumb data name"), b"Bad signature"),
        ]
        fields = [("name", b"x"), ("data:save.bin", SAVE), ("thumb:thumb.bin", THUMB)]
        for what, kw, answer in cases:
            self.assertEqual(self.signed_post("/granulon/save.php", fields, **kw)[1], answer, what)
        status, body = self.request("POST", "/granulon/delete.php",
                                    [("Content-type", "multipart/form-data, boundary=B0")],
                                    multipart([("id", b"1")]))
        self.assertEqual((status, body), (200, b"Not signed in"))
        status, body = self.request("GET", "/granulon/saves/1")
        self.assertEqual(status, 200)

    def test_update_of_anothers_save_and_missing_ids(self):
        self.assertEqual(self.upload()[1], b"OK 1")
        base = [("name", b"n"), ("data:save.bin", SAVE), ("thumb:thumb.bin", THUMB)]
        cases = [
            (base + [("id", b"1")], "bob", md5("pw2"), b"Not your simulation"),
            (base + [("id", b"77")], "alice", None, b"No such simulation"),
            (base + [("id", b"1 OR 1=1")], "alice", None, b"No such simulation"),
            (base[:2], "alice", None, b"Bad signature"),
            ([("name", b"\xff\xfe")] + base[1:], "alice", None, b"Bad simulation name"),
            ([("name", b"x" * 64)] + base[1:], "alice", None, b"Bad simulation name"),
            ([("name", b"ok")] + [("data:save.bin", SAVE), ("thumb:thumb.bin", b"PNG")], "alice",
             None, b"Thumbnail corrupted"),
        ]
        for fields, user, secret, answer in cases:
            self.assertEqual(self.signed_post("/granulon/save.php", fields, user, secret)[1], answer)
        self.assertEqual(self.signed_post("/granulon/save.php", base + [("id", b"1")])[1], b"OK 1")

    def test_search_text_is_data_not_sql(self):
        self.upload(b"it's 100% _fun_")
        self.upload(b"plain")
        for query, expect in [
            ("it%27s", b"1 alice it's 100% _fun_\n"),
            ("100%25", b"1 alice it's 100% _fun_\n"),
            ("_", b"1 alice it's 100% _fun_\n"),
            ("%27%20OR%20%271%27%3D%271", b""),
            ("user%3Aalice%27--", b""),
        ]:
            status, body = self.request("GET", "/granulon/search.php?s=0&n=21&q=" + query)
            self.assertEqual((status, body), (200, expect), query)

    def test_tag_list_is_bounded(self):
        self.upload()
        added = 0
        while True:
            tag = b"t%02d-%s" % (added, b"x" * 20)
            answer = self.signed_post("/granulon/tagadd.php", [("id", b"1"), ("tag", tag)])[1]
            if answer == b"Too many tags":
                break
            self.assertTrue(answer.startswith(b"OK "), answer)
            self.assertLessEqual(len(answer) - 3, 255)
            added += 1
            self.assertLess(added, 20)
        self.assertEqual(added, 10)

    def test_malformed_requests_never_take_it_down(self):
        self.upload()
        junk = [
            b"\x00\x01\x02\n\n",
            b"GET\n\n",
            b"GET / HTTP/9.9\n\n",
            b"GET /granulon/saves/%ZZ HTTP/1.1\nConnection: close\n\n",
            b"GET /granulon/tags.php?id=%00 HTTP/1.1\nConnection: close\n\n",
            b"GET /granulon/search.php?s=1e9999&n=-5&q=%FF HTTP/1.1\nConnection: close\n\n",
            b"GET " + b"/x" * 40000 + b" HTTP/1.1\n\n",
            b"POST /granulon/save.php HTTP/1.1\nContent-Length: 999999999999\n\n",
            b"POST /granulon/save.php HTTP/1.1\nContent-Length: -1\n\n",
            b"POST /granulon/save.php HTTP/1.1\n\n",
            b"POST /granulon/save.php HTTP/1.1\nContent-Length: 50\n\nshort",
            b"POST /granulon/tagvote.php HTTP/1.1\nContent-type: multipart/form-data, boundary=B0\n"
            b"X-Auth-User: alice\nX-Auth-Hash: x\nContent-Length: 4\nConnection: close\n\n--B0",
            b"POST /granulon/nothing.php HTTP/1.1\nContent-Length: 0\nConnection: close\n\n",
            b"GET /granulon/login.php HTTP/1.1\nX-Auth-User: \xff\xfe\nX-Auth-Hash: 0\n"
            b"Connection: close\n\n",
        ]
        for data in junk:
            answer = self.raw(data)
            # Lines that are no HTTP/1.x request get the library's bare error page.
            if answer.startswith(b"HTTP/1."):
                self.assertNotIn(b" 500 ", answer.partition(b"\r\n")[0], data[:40])
            elif answer:
                self.assertIn(b"Error response", answer, data[:40])
                self.assertNotIn(b"Error code: 500", answer, data[:40])
            self.assertTrue(self.alive(), data[:40])

    def test_unknown_paths_and_update_files_without_folder(self):
        for path in ["/", "/granulon/", "/granulon/version.txt", "/update/granulon-win32-sse3.bin",
                     "/granulon/thumbs/", "/granulon/saves/-1", "/granulon/saves/../../etc/passwd"]:
            self.assertEqual(self.request("GET", path)[0], 404, path)

    def test_update_files_come_only_from_the_folder(self):
        with open(os.path.join(self.update_dir, "version.txt"), "w") as f:
            f.write("25.0")
        with open(os.path.join(os.path.dirname(self.update_dir), "secret.txt"), "w") as f:
            f.write("no")
        self.assertEqual(self.request("GET", "/granulon/version.txt"), (200, b"25.0"))
        self.assertEqual(self.request("GET", "/update/../secret.txt")[0], 404)
        self.assertEqual(self.request("GET", "/update/granulon-win32-sse3.bin.sig")[0], 404)

    # ---- attacks and limits

    def test_a_signature_acts_only_at_its_own_endpoint(self):
        self.assertEqual(self.upload()[1], b"OK 1")
        tag = [("id", b"1"), ("tag", b"fire")]
        cases = [
            ("a tag request replayed to delete", "/granulon/delete.php", tag),
            ("a delete replayed to a tag vote", "/granulon/tagvote.php", [("id", b"1")]),
            ("a tag request replayed to an upload", "/granulon/save.php", tag),
            ("an upload replayed to delete", "/granulon/delete.php",
             [("id", b"1"), ("name", b"x"), ("data:save.bin", SAVE), ("thumb:thumb.bin", THUMB)]),
            ("an upload's fields to a tag", "/granulon/tagadd.php",
             [("name", b"x"), ("data:save.bin", SAVE), ("thumb:thumb.bin", THUMB), ("id", b"1")]),
            ("extra field on a tag", "/granulon/tagdelete.php", tag + [("x", b"1")]),
        ]
        for what, path, fields in cases:
            self.assertEqual(self.signed_post(path, fields)[1], b"Bad signature", what)
        self.assertEqual(self.request("GET", "/granulon/saves/1")[0], 200)
        digest = md5("alice-" + md5("pw"))
        login = [("X-Auth-User", "alice"), ("X-Auth-Hash", digest)]
        self.assertEqual(self.request("GET", "/granulon/login.php", login)[1], b"OK")
        self.assertEqual(self.request("GET", "/granulon/login.php", login + [("X-Auth-Objects", "id")])[1],
                         b"Bad signature")

    def test_unsigned_large_posts_are_refused_before_their_bodies(self):
        body_chunk = b"x" * (1 << 20)

        def attack(path, mib, headers, refusal, out):
            head = ("POST %s HTTP/1.1\r\nHost: x\r\nContent-Length: %d\r\n"
                    "Content-type: multipart/form-data, boundary=B0\r\n%s\r\n" % (
                        path, mib << 20, "".join("%s: %s\r\n" % h for h in headers)))
            try:
                with socket.create_connection(("127.0.0.1", self.port), timeout=20) as s:
                    s.sendall(head.encode())
                    try:
                        for _ in range(mib):
                            s.sendall(body_chunk)
                    except OSError:
                        pass  # refused and closed before the body was sent
                    out.append((refusal, read_answer(s)))
            except OSError as e:
                out.append((refusal, repr(e).encode()))

        pid = SERVER["proc"].pid
        before = tree_rss(pid)
        peak = [before]
        done = threading.Event()

        def sample():
            while not done.is_set():
                peak[0] = max(peak[0], tree_rss(pid))
                time.sleep(0.02)
        sampler = threading.Thread(target=sample)
        sampler.start()
        answers = []
        signed_unknown = [("X-Auth-User", "nobody"), ("X-Auth-Objects", "name data thumb"),
                          ("X-Auth-Hash", "0" * 32)]
        threads = [threading.Thread(target=attack, args=args) for args in
                   [("/granulon/save.php", 15, [], b"Request Entity Too Large", answers)] * 20 +
                   [("/granulon/save.php", 3, [], b"Not signed in", answers)] * 20 +
                   [("/granulon/save.php", 3, signed_unknown, b"Bad password", answers)] * 20]
        for t in threads:
            t.start()
        for t in threads:
            t.join()
        done.set()
        sampler.join()
        growth = peak[0] - before
        print("\nmemory: %.1f MiB before, peak growth %.1f MiB during 20 x 15 MiB + 40 x 3 MiB "
              "unsigned posts" % (before / 1048576, growth / 1048576), file=sys.stderr)
        self.assertLess(growth, 40 << 20)
        # Each is refused; a server that closes at once may reset the connection before the
        # refusal is read (gunicorn does), which refuses it as well.
        self.assertEqual(len(answers), 60)
        for refusal, answer in answers:
            if answer.startswith(b"HTTP/"):
                self.assertTrue(answer.endswith(refusal), (answer, refusal))
            else:
                self.assertIn(b"Connection", answer)
        self.assertGreater(sum(1 for _, a in answers if a.startswith(b"HTTP/")), 0)
        self.assertTrue(self.alive())

    def test_uploads_must_decode(self):
        rng = random.Random(24)
        noise = bytes(rng.getrandbits(8) for _ in range(200000))
        water = bytes([2]) * 16
        good_stream = bz2.compress(bytes(1 + 16) + b"\x00", 9)
        bad_saves = [
            ("magic and random bytes", b"fuCK" + noise),
            ("random stream", make_save(stream=noise)),
            ("stream cut short", make_save(stream=good_stream[:-5])),
            ("bytes after the stream", make_save(stream=good_stream + b"junk")),
            ("declared length too short", make_save(declared=10)),
            ("declared length beyond any save", make_save(declared=2000000)),
            ("newer version", make_save(version=25)),
            ("no cells", make_save(bw=0)),
            ("too wide", make_save(bw=137)),
            ("unknown element", make_save(types=bytes([22]) * 16)),
            ("particles truncated", make_save(types=water, tail=b"")[:0] + make_save(
                stream=bz2.compress(bytes(1) + water + bytes(40), 9))),
            ("sign text truncated", make_save(tail=b"\x01" + bytes(5) + b"\x09abc")),
        ]
        bad_thumbs = [
            ("magic and random bytes", b"ShIt" + noise),
            ("newer version", make_thumb(head=b"ShIt\x17\x04\x88\x60")),
            ("wrong width", make_thumb(head=b"ShIt\x16\x04\x87\x60")),
            ("short image", make_thumb(bytes(544 * 383))),
            ("long image", make_thumb(bytes(544 * 385))),
            ("invalid pixel", make_thumb(bytes(1000) + b"\x64" + bytes(544 * 384 - 1001))),
        ]
        for what, data in bad_saves:
            fields = [("name", b"x"), ("data:save.bin", data), ("thumb:thumb.bin", THUMB)]
            self.assertEqual(self.signed_post("/granulon/save.php", fields)[1],
                             b"Simulation data corrupted", what)
        for what, thumb in bad_thumbs:
            fields = [("name", b"x"), ("data:save.bin", SAVE), ("thumb:thumb.bin", thumb)]
            self.assertEqual(self.signed_post("/granulon/save.php", fields)[1], b"Thumbnail corrupted",
                             what)
        self.assertEqual(self.request("GET", "/granulon/search.php?s=0&n=21&q=")[1], b"")
        goods = [
            make_save(types=water),
            make_save(bw=2, bh=1, types=bytes([9]) * 32, tail=bytes(32) + b"\x01" + bytes(5) + b"\x02hi"),
            make_save(types=bytes([15]) * 16, version=20, tail=b""),
            make_save(bw=136, bh=96),
        ]
        for i, data in enumerate(goods):
            fields = [("name", b"g%d" % i), ("data:save.bin", data), ("thumb:thumb.bin", THUMB)]
            self.assertTrue(self.signed_post("/granulon/save.php", fields)[1].startswith(b"OK "), i)

    def test_per_user_limits(self):
        for i in range(MAX_SAVES):
            self.assertEqual(self.upload(b"s%d" % i)[1], b"OK %d" % (i + 1))
        answer = self.upload(b"one more")[1]
        self.assertTrue(answer.startswith(b"You have too many simulations"), answer)
        # Replacing one of them is still allowed, and bob has his own allowance.
        base = [("name", b"again"), ("data:save.bin", SAVE), ("thumb:thumb.bin", THUMB)]
        self.assertEqual(self.signed_post("/granulon/save.php", base + [("id", b"2")])[1], b"OK 2")
        self.assertTrue(self.upload(b"bobs", "bob", md5("pw2"))[1].startswith(b"OK "))
        # Space: saves of random particles compress badly.
        rng = random.Random(5)
        PLAIN = [t for t in range(1, 22) if t not in (9, 15)]  # no ctype bytes
        pixels = 544 * 384
        payload = bytes(136 * 96) + bytes(rng.choice(PLAIN) for _ in range(pixels)) + \
            rng.randbytes(3 * pixels) + b"\x00"
        big = b"fuCK" + struct.pack("<BBBBI", 24, 4, 136, 96, len(payload)) + bz2.compress(payload, 9)
        self.assertGreater(len(big), MAX_BYTES // 5)
        answers = []
        for i in range(60):
            fields = [("name", b"big%d" % i), ("data:save.bin", big), ("thumb:thumb.bin", THUMB)]
            answers.append(self.signed_post("/granulon/save.php", fields, "bob", md5("pw2"))[1])
            if not answers[-1].startswith(b"OK "):
                break
        self.assertTrue(answers[-1].startswith(b"Your simulations use all your space"), answers[-1])
        self.assertLessEqual(self.store.usage("bob")[1], MAX_BYTES)

    def test_one_user_moves_a_score_by_at_most_one(self):
        self.upload()
        for i in range(6):
            answer = self.signed_post("/granulon/tagadd.php", [("id", b"1"), ("tag", b"own%d" % i)])[1]
            self.assertTrue(answer.startswith(b"OK "), answer)
        bob = dict(user="bob", secret=md5("pw2"))
        added = []
        for i in range(10):
            answer = self.signed_post("/granulon/tagadd.php", [("id", b"1"), ("tag", b"b%d" % i)], **bob)[1]
            added.append(answer.startswith(b"OK "))
        self.assertEqual(added, [True] * 3 + [False] * 7)
        self.assertEqual(answer, b"You may add only 3 tags to someone else's simulation")
        tags = self.request("GET", "/granulon/tags.php?id=1")[1].split()
        self.assertEqual(len(tags), 9)

        def score():
            body = self.request("GET", "/granulon/search.php?s=0&n=5&v=1&q=")[1]
            return int(body.split(b" ")[0])
        for tag in tags:
            self.assertTrue(self.signed_post("/granulon/tagdown.php", [("id", b"1"), ("tag", tag)],
                                             **bob)[1].startswith(b"OK "))
        self.assertEqual(score(), -1)
        self.store.add_user("carol", md5("pw3"), False)
        carol = dict(user="carol", secret=md5("pw3"))
        for tag in tags[:4]:
            self.signed_post("/granulon/tagvote.php", [("id", b"1"), ("tag", tag)], **carol)
        self.assertEqual(score(), 0)
        # Bob changes his mind on more tags than he voted down: still one vote.
        for tag in tags:
            self.signed_post("/granulon/tagvote.php", [("id", b"1"), ("tag", tag)], **bob)
        self.assertEqual(score(), 2)
        self.signed_post("/granulon/tagdelete.php", [("id", b"1"), ("tag", tags[0])])
        self.assertEqual(score(), 2)

    def test_small_faults_get_a_4xx(self):
        words = "+".join("w%d" % i for i in range(992))
        cases = [
            ("17 search words", b"GET /granulon/search.php?q=" + b"+".join([b"a"] * 17) +
             b" HTTP/1.1\r\nConnection: close\r\n\r\n", 400),
            ("992 search words", b"GET /granulon/search.php?s=0&n=5&q=" + words.encode() +
             b" HTTP/1.1\r\nConnection: close\r\n\r\n", 400),
            ("non-ASCII digit length", "POST /granulon/delete.php HTTP/1.1\r\nContent-Length: \u0661\r\n"
             "Connection: close\r\n\r\nx".encode("utf-8"), 400),
            ("duplicate length", b"POST /granulon/delete.php HTTP/1.1\r\nContent-Length: 1\r\n"
             b"Content-Length: 1\r\nConnection: close\r\n\r\nx", 400),
            ("GET with a body", b"GET /granulon/search.php?q= HTTP/1.1\r\nContent-Length: 44\r\n\r\n"
             b"GET /granulon/saves/1 HTTP/1.1\r\nHost: x\r\n\r\n", 400),
        ]
        for what, data, status in cases:
            answer = self.raw(data)
            head = answer.partition(b"\r\n")[0]
            self.assertRegex(head, rb"^HTTP/1\.[01] 4\d\d ", what)
            self.assertEqual(int(head.split(b" ")[1]), status, what)
            self.assertEqual(answer.count(b"HTTP/1."), 1, what)  # one answer, not two
            self.assertTrue(self.alive(), what)
        answer = self.raw(b"GET /granulon/search.php?q= HTTP/1.1\r\nConnection: close\r\n\r\n")
        server = re.search(rb"\r\nServer: ([^\r]*)", answer)
        self.assertIsNotNone(server)
        self.assertNotRegex(server.group(1).lower(), rb"python|\d")

    def test_kept_connection_serves_every_request(self):
        self.upload()
        request = b"GET /granulon/thumbs/1 HTTP/1.1\r\nHost: x\r\n\r\n"
        with socket.create_connection(("127.0.0.1", self.port), timeout=10) as s:
            got = 0
            for _ in range(30):
                s.sendall(request)
                data = b""
                while b"\r\n\r\n" not in data:
                    data += s.recv(65536)
                head, _, rest = data.partition(b"\r\n\r\n")
                length = int(re.search(rb"Content-Length: (\d+)", head).group(1))
                while len(rest) < length:
                    rest += s.recv(65536)
                self.assertEqual(rest, THUMB)
                got += 1
                self.assertNotIn(b"Connection: close", head)
        self.assertEqual(got, 30)

    def test_listen_backlog_holds_bursts(self):
        out = subprocess.run(["ss", "-ltnH", "sport = :%d" % self.port], capture_output=True, text=True)
        if out.returncode != 0:
            self.skipTest("ss is not available")
        backlog = int(out.stdout.split()[2])  # Send-Q of a listening socket is its backlog
        self.assertGreaterEqual(backlog, 128)

    @unittest.skipUnless(TEST_DB and TEST_DB.startswith("postgres"), "a PostgreSQL database")
    def test_workers_reconnect_after_the_database_drops_them(self):
        self.upload()
        self.store.run("SELECT pg_terminate_backend(pid) FROM pg_stat_activity "
                       "WHERE pid <> pg_backend_pid() AND datname = current_database()")
        # A read that finds its connection gone runs again on a new one.
        statuses = [self.request("GET", "/granulon/saves/1")[0] for _ in range(4 * GUNICORN_WORKERS + 8)]
        self.assertEqual(statuses, [200] * len(statuses), statuses)

    def test_gallery_is_imported_once(self):
        import granulon_gallery
        folder = os.path.join(self.tmp.name, "gallery")
        os.mkdir(folder)
        for stem, data, thumb in [("a", make_save(types=bytes([2]) * 16), THUMB),
                                  ("b", SAVE, THUMB), ("bad", b"fuCK" + bytes(40), THUMB)]:
            with open(os.path.join(folder, stem + ".save"), "wb") as f:
                f.write(data)
            with open(os.path.join(folder, stem + ".thumb"), "wb") as f:
                f.write(thumb)
        with open(os.path.join(folder, "gallery.txt"), "w") as f:
            f.write("a\tWater drop\twater demo\nb\tEmpty box\tdemo\nbad\tBroken\tx\nmissing\tGone\tx\n")
        self.assertEqual(granulon_gallery.import_once(self.store, folder), 2)
        self.assertEqual(granulon_gallery.import_once(self.store, folder), 0)
        body = self.request("GET", "/granulon/search.php?s=0&n=21&t=5&q=")[1]
        # In the order of the index: the first is the newest.
        self.assertEqual(body, b"TAG demo 2\nTAG water 1\n2 granulon Water drop\n1 granulon Empty box\n")
        self.assertEqual(self.request("GET", "/granulon/tags.php?id=2")[1], b"demo water")
        self.assertEqual(self.request("GET", "/granulon/saves/2")[1], make_save(types=bytes([2]) * 16))
        # Nobody can sign in as the gallery's author, whatever digest they try.
        for secret in ["!", "", md5("")]:
            digest = md5("granulon-" + secret)
            answer = self.request("GET", "/granulon/login.php",
                                  [("X-Auth-User", "granulon"), ("X-Auth-Hash", digest)])[1]
            self.assertEqual(answer, b"Bad password", secret)


@unittest.skipUnless(STANDALONE, "the standalone server's own options and limits")
class StandaloneServer(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.TemporaryDirectory()
        os.mkdir(os.path.join(self.tmp.name, "upd"))
        self.procs = []

    def tearDown(self):
        for p in self.procs:
            stop_server(p)
        self.tmp.cleanup()

    def start(self, *extra, db=None):
        proc, port = start_server(self.tmp.name, db or os.path.join(self.tmp.name, "x.db"), extra)
        self.procs.append(proc)
        return port

    def get(self, port, path, headers=()):
        head = "GET %s HTTP/1.1\r\nConnection: close\r\n%s\r\n" % (
            path, "".join("%s: %s\r\n" % h for h in headers))
        with socket.create_connection(("127.0.0.1", port), timeout=10) as s:
            s.sendall(head.encode())
            data = b""
            while True:
                chunk = s.recv(65536)
                if not chunk:
                    break
                data += chunk
        return data.partition(b"\r\n\r\n")[2]

    def test_database_file_is_private(self):
        db = os.path.join(self.tmp.name, "new", "granulon.db")
        self.start(db=db)
        self.assertEqual(os.stat(db).st_mode & 0o777, 0o600)

    def test_open_signup_makes_an_account_at_first_sign_in(self):
        port = self.start("--open-signup")

        def login(user, password):
            digest = md5(user + "-" + md5(password))
            return self.get(port, "/granulon/login.php", [("X-Auth-User", user), ("X-Auth-Hash", digest)])
        self.assertEqual(login("newcomer", "pw"), b"OK")
        self.assertEqual(login("newcomer", "pw"), b"OK")
        self.assertEqual(login("newcomer", "other"), b"Bad password")
        self.assertEqual(login("bad name", "pw"), b"Bad password")
        rc = subprocess.run([sys.executable, SCRIPT, "serve", "--db", os.path.join(self.tmp.name, "y.db"),
                             "--host", "0.0.0.0", "--port", "0", "--open-signup"],
                            capture_output=True, timeout=20)
        self.assertEqual(rc.returncode, 2)
        self.assertIn(b"loopback", rc.stderr)

    def test_connections_beyond_the_cap_are_told_busy(self):
        import granulon_server
        port = self.start()
        held = []
        try:
            for _ in range(granulon_server.MAX_CONNECTIONS + 10):
                held.append(socket.create_connection(("127.0.0.1", port), timeout=10))
            busy = 0
            for s in held[-10:]:
                s.settimeout(5)
                busy += s.recv(4096).startswith(b"HTTP/1.1 503 ")
            self.assertGreaterEqual(busy, 8)
        finally:
            for s in held:
                s.close()
        for _ in range(100):
            try:
                if self.get(port, "/granulon/search.php?q=") == b"":
                    break
            except OSError:
                pass
            time.sleep(0.05)
        self.assertEqual(self.get(port, "/granulon/search.php?q="), b"")


if __name__ == "__main__":
    unittest.main()

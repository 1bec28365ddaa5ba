"""Unit tests of the reference simulation server: the multipart reader, signing, the rules
and its behaviour on malformed input. Run: python3 -m unittest discover server/tests"""

import hashlib
import os
import socket
import sqlite3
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


class LiveServer(unittest.TestCase):
    """One server per test on a free loopback port with a fresh database."""

    def setUp(self):
        self.tmp = tempfile.TemporaryDirectory()
        self.db = os.path.join(self.tmp.name, "s.db")
        self.server = gs.make_server(self.db, "127.0.0.1", 0)
        self.port = self.server.server_address[1]
        self.thread = threading.Thread(target=self.server.serve_forever, args=(0.05,), daemon=True)
        self.thread.start()
        self.server.store.add_user("alice", md5("pw"), False)
        self.server.store.add_user("bob", md5("pw2"), False)

    def tearDown(self):
        self.server.shutdown()
        self.server.server_close()
        self.server.store.close()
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
        head = "%s %s HTTP/1.1\nHost: x\nConnection: close\n" % (method, path)
        for k, v in headers:
            head += "%s: %s\n" % (k, v)
        if method == "POST":
            head += "Content-Length: %d\n" % len(body)
        answer = self.raw(head.encode("latin-1") + b"\n" + body)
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
            ("name", name), ("data:save.bin", b"fuCK\x00"), ("thumb:thumb.bin", b"ShIt\x00")],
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
        with sqlite3.connect(self.db) as db:
            rows = dict(db.execute("SELECT name, pass_hash FROM users").fetchall())
            admin = db.execute("SELECT is_admin FROM users WHERE name = 'dave'").fetchone()[0]
        self.assertEqual(rows["carol"], md5("secret words"))
        self.assertEqual(rows["dave"], md5("line pw"))
        self.assertEqual(admin, 1)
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
        fields = [("name", b"x"), ("data:save.bin", b"fuCK"), ("thumb:thumb.bin", b"ShIt")]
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
        base = [("name", b"n"), ("data:save.bin", b"fuCK"), ("thumb:thumb.bin", b"ShIt")]
        cases = [
            (base + [("id", b"1")], "bob", md5("pw2"), b"Not your simulation"),
            (base + [("id", b"77")], "alice", None, b"No such simulation"),
            (base + [("id", b"1 OR 1=1")], "alice", None, b"No such simulation"),
            (base[:2], "alice", None, b"Missing simulation data"),
            ([("name", b"\xff\xfe")] + base[1:], "alice", None, b"Bad simulation name"),
            ([("name", b"x" * 64)] + base[1:], "alice", None, b"Bad simulation name"),
            ([("name", b"ok")] + [("data:save.bin", b"fuCK"), ("thumb:thumb.bin", b"PNG")], "alice",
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
        folder = os.path.join(self.tmp.name, "upd")
        os.mkdir(folder)
        with open(os.path.join(folder, "version.txt"), "w") as f:
            f.write("25.0")
        with open(os.path.join(self.tmp.name, "secret.txt"), "w") as f:
            f.write("no")
        self.server.update_dir = folder
        self.assertEqual(self.request("GET", "/granulon/version.txt"), (200, b"25.0"))
        self.assertEqual(self.request("GET", "/update/../secret.txt")[0], 404)
        self.assertEqual(self.request("GET", "/update/granulon-win32-sse3.bin.sig")[0], 404)


if __name__ == "__main__":
    unittest.main()

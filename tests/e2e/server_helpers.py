"""Runs the reference simulation server for end-to-end tests.

    from server_helpers import TestServer
    with TestServer(update_dir=None) as srv:   # free loopback port, fresh database
        srv.add_user("alice", "pw")            # admin=True for an administrator
        args = ["server:" + srv.host]          # point the program at it
        ...

srv.url(path) gives "http://127.0.0.1:<port>" + path; srv.db is the database file.
"""

import os
import shutil
import subprocess
import sys
import tempfile
import time

SOURCE_DIR = os.environ.get(
    "GRANULON_SOURCE_DIR", os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__)))))
SCRIPT = os.path.join(SOURCE_DIR, "server", "granulon_server.py")
# With GRANULON_TEST_PG naming a PostgreSQL database URL, the server is the WSGI application under
# gunicorn with several workers, on a fresh database beside that one; GRANULON_TEST_PYTHON names
# an interpreter that has psycopg.
POSTGRES = os.environ.get("GRANULON_TEST_PG", "")
PYTHON = os.environ.get("GRANULON_TEST_PYTHON") or sys.executable


class TestServer:
    def __init__(self, update_dir=None, timeout=10.0, extra=(), standalone=False):
        """`extra` adds options of the standalone server; `standalone` runs it even when
        GRANULON_TEST_PG asks for gunicorn."""
        self.update_dir = update_dir
        self.extra = list(extra)
        self.standalone = standalone
        self.timeout = timeout
        self.proc = None
        self.dir = None
        self.port = 0

    def start(self):
        self.dir = tempfile.mkdtemp(prefix="granulon-server-")
        self.db = os.path.join(self.dir, "server.db")
        cmd = [PYTHON, SCRIPT, "serve", "--db", self.db, "--port", "0", "--exit-with-parent"]
        cmd += self.extra
        self.postgres = POSTGRES and not self.standalone
        if self.postgres:
            cmd = [PYTHON, os.path.join(SOURCE_DIR, "server", "tests", "gunicorn_server.py"),
                   "--pg", POSTGRES, "--exit-with-parent"]
        if self.update_dir:
            cmd += ["--update-dir", self.update_dir]
        env = dict(os.environ, PYTHONDONTWRITEBYTECODE="1")
        self.proc = subprocess.Popen(cmd, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, env=env)
        line = self._first_line()
        if not line.startswith("listening on "):
            self.stop()
            raise RuntimeError("reference server did not start: %r" % line)
        self.port = int(line.rsplit(":", 1)[1])
        if self.postgres:
            self.db = POSTGRES.rsplit("/", 1)[0] + "/granulon_t%d" % self.port
        return self

    def _first_line(self):
        # The server prints its address once it listens; give up after the timeout.
        import selectors
        sel = selectors.DefaultSelector()
        sel.register(self.proc.stdout, selectors.EVENT_READ)
        end = time.monotonic() + self.timeout
        data = b""
        while b"\n" not in data and time.monotonic() < end:
            if sel.select(timeout=0.1):
                chunk = os.read(self.proc.stdout.fileno(), 256)
                if not chunk:
                    break
                data += chunk
        sel.close()
        return data.decode("utf-8", "replace").strip()

    @property
    def host(self):
        return "127.0.0.1:%d" % self.port

    def url(self, path):
        return "http://%s%s" % (self.host, path)

    def add_user(self, user, password, admin=False):
        cmd = [PYTHON, SCRIPT, "adduser", "--db", self.db, "--user", user, "--password-stdin"]
        if admin:
            cmd.append("--admin")
        subprocess.run(cmd, input=(password + "\n").encode("utf-8"), check=True, timeout=self.timeout,
                       env=dict(os.environ, PYTHONDONTWRITEBYTECODE="1"))

    def stop(self):
        if self.proc:
            self.proc.terminate()
            try:
                self.proc.wait(timeout=5)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()
            if self.proc.stdout:
                self.proc.stdout.close()
            self.proc = None
        if self.dir:
            shutil.rmtree(self.dir, ignore_errors=True)
            self.dir = None

    def __enter__(self):
        return self.start()

    def __exit__(self, *exc):
        self.stop()


def start_server(update_dir=None):
    """Starts a server; call .stop() when done (or use TestServer as a context manager)."""
    return TestServer(update_dir).start()

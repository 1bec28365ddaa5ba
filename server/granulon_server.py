#!/usr/bin/env python3
"""Reference simulation server for Granulon: accounts, shared saves, thumbnails, tags, votes,
the version text and the signed update file. This is the standalone server (standard library
only, SQLite by default); the same application runs under gunicorn through granulon_wsgi.py.

    granulon_server.py serve --db URL [--host 127.0.0.1] [--port 8080] [--update-dir DIR]
                             [--gallery DIR] [--open-signup]
    granulon_server.py adduser --db URL --user NAME (--password P | --password-stdin) [--admin]

--db takes a file path (SQLite) or a database URL (sqlite:///path, postgresql://...).
With --port 0 a free port is chosen; the first line on standard output is always
"listening on HOST:PORT".
"""

import argparse
import email.utils
import ipaddress
import os
import socket
import sys
import threading
import urllib.parse
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

sys.dont_write_bytecode = True  # keep the source tree clean when run from it
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import granulon_app  # noqa: E402
import granulon_gallery  # noqa: E402
from granulon_app import App, Busy, md5_hex, parse_multipart, USER_RE  # noqa: E402,F401
from granulon_store import Store  # noqa: E402

IDLE_TIMEOUT = 30  # seconds an idle kept connection stays open
MAX_CONNECTIONS = 256  # connections served at once; more are answered 503 and closed
MAX_BYTES_IN_FLIGHT = 64 * 1024 * 1024  # request bodies held at once across all connections
LISTEN_BACKLOG = 1024  # connections the kernel queues before they are accepted
SERVER_NAME = "Granulon"

BUSY_ANSWER = (b"HTTP/1.1 503 Service Unavailable\r\nServer: Granulon\r\nContent-Type: text/plain\r\n"
               b"Content-Length: 22\r\nConnection: close\r\n\r\nServer busy, try again")


class BudgetedInput:
    """The request body stream; its first read takes the declared length from the server's
    budget of bytes in flight, so that many large bodies at once are refused, not held."""

    def __init__(self, stream, server, length):
        self.stream, self.server, self.length = stream, server, length
        self.reserved = 0

    def read(self, size=-1):
        if not self.reserved and self.length:
            if not self.server.reserve(self.length):
                raise Busy()
            self.reserved = self.length
        return self.stream.read(size)

    def release(self):
        if self.reserved:
            self.server.release(self.reserved)
            self.reserved = 0


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    server_version = SERVER_NAME
    sys_version = ""
    timeout = IDLE_TIMEOUT

    def setup(self):
        super().setup()
        # Every answer goes out in one send; without this the delayed acknowledgement of the
        # peer would hold the next request on a kept connection.
        self.connection.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)

    def version_string(self):
        return SERVER_NAME

    def log_message(self, format, *args):
        if self.server.verbose:
            sys.stderr.write("%s - %s\n" % (self.address_string(), format % args))

    def do_GET(self):
        self.serve()

    do_POST = do_HEAD = do_PUT = do_DELETE = do_OPTIONS = do_PATCH = do_GET

    def serve(self):
        try:
            self.serve_request()
        except (ConnectionError, TimeoutError, socket.timeout):
            self.close_connection = True

    def environ(self):
        target = self.path
        if target.startswith("http://"):
            # Absolute form, as sent through a proxy.
            target = "/" + target[7:].partition("/")[2]
        path, _, query = target.partition("?")
        env = {
            "REQUEST_METHOD": self.command,
            "PATH_INFO": urllib.parse.unquote_to_bytes(path).decode("latin-1"),
            "QUERY_STRING": query,
            "SERVER_PROTOCOL": self.request_version,
            "REMOTE_ADDR": self.client_address[0],
        }
        for name, value in self.headers.items():
            key = name.upper().replace("-", "_")
            if key in ("CONTENT_LENGTH", "CONTENT_TYPE"):
                env.setdefault(key, value)
            else:
                env.setdefault("HTTP_" + key, value)
        return env

    def serve_request(self):
        if len(self.headers.get_all("Content-Length") or []) > 1:
            return self.send_whole(granulon_app.error(400, close=True))
        if self.headers.get("Transfer-Encoding") is not None:
            return self.send_whole(granulon_app.error(501, close=True))
        env = self.environ()
        length = env.get("CONTENT_LENGTH", "").strip()
        length = int(length) if granulon_app.LENGTH_RE.match(length) else 0
        body = BudgetedInput(self.rfile, self.server, length)
        env["wsgi.input"] = body
        try:
            answer = self.server.app.respond(env)
        finally:
            body.release()
        self.send_whole(answer)

    def send_whole(self, answer):
        if answer.close:
            self.close_connection = True
        head = ["%s %d %s" % (self.protocol_version, answer.status,
                              granulon_app.REASONS.get(answer.status, "")),
                "Server: " + SERVER_NAME,
                "Date: " + email.utils.formatdate(usegmt=True),
                "Content-Type: " + answer.content_type,
                "Content-Length: %d" % len(answer.body)]
        if self.close_connection:
            head.append("Connection: close")
        data = ("\r\n".join(head) + "\r\n\r\n").encode("latin-1")
        if self.command != "HEAD":
            data += answer.body
        self.wfile.write(data)  # one send: the socket writer is unbuffered
        self.log_request(answer.status, len(answer.body))


class Server(ThreadingHTTPServer):
    daemon_threads = True
    block_on_close = False
    allow_reuse_address = True
    request_queue_size = LISTEN_BACKLOG

    def __init__(self, address, app, verbose=False, max_connections=MAX_CONNECTIONS,
                 max_bytes_in_flight=MAX_BYTES_IN_FLIGHT):
        super().__init__(address, Handler)
        self.app = app
        self.verbose = verbose
        self.max_connections = max_connections
        self.max_bytes_in_flight = max_bytes_in_flight
        self.count_lock = threading.Lock()
        self.connections = 0
        self.bytes_in_flight = 0

    # The tests and older callers reach these through the server.
    @property
    def store(self):
        return self.app.store

    @property
    def update_dir(self):
        return self.app.update_dir

    @update_dir.setter
    def update_dir(self, folder):
        self.app.update_dir = folder

    def reserve(self, n):
        with self.count_lock:
            if self.bytes_in_flight + n > self.max_bytes_in_flight:
                return False
            self.bytes_in_flight += n
            return True

    def release(self, n):
        with self.count_lock:
            self.bytes_in_flight -= n

    def process_request(self, request, client_address):
        with self.count_lock:
            busy = self.connections >= self.max_connections
            if not busy:
                self.connections += 1
        if busy:
            try:
                request.settimeout(1.0)
                request.sendall(BUSY_ANSWER)
            except OSError:
                pass
            self.shutdown_request(request)
            return
        try:
            super().process_request(request, client_address)
        except Exception:
            self.connection_done()
            raise

    def process_request_thread(self, request, client_address):
        try:
            super().process_request_thread(request, client_address)
        finally:
            self.connection_done()

    def connection_done(self):
        with self.count_lock:
            self.connections -= 1


def is_loopback(host):
    if host == "localhost":
        return True
    try:
        return ipaddress.ip_address(host).is_loopback
    except ValueError:
        return False


def make_server(db, host="127.0.0.1", port=0, update_dir=None, verbose=False, open_signup=False,
                gallery=None, max_saves=granulon_app.MAX_SAVES_PER_USER,
                max_bytes=granulon_app.MAX_BYTES_PER_USER):
    if open_signup and not is_loopback(host):
        raise ValueError("--open-signup is allowed only on a loopback address")
    store = Store(db)
    if gallery:
        granulon_gallery.import_once(store, gallery)
    return Server((host, port), App(store, update_dir, open_signup, verbose, max_saves, max_bytes),
                  verbose)


def watch_parent():
    """Ends the process once its parent is gone, so a test that dies leaves no server behind."""
    parent = os.getppid()

    def watch():
        while True:
            threading.Event().wait(0.5)
            if os.getppid() != parent:
                os._exit(0)
    threading.Thread(target=watch, daemon=True).start()


def main(argv=None):
    parser = argparse.ArgumentParser(description="Granulon reference simulation server")
    sub = parser.add_subparsers(dest="command", required=True)
    serve = sub.add_parser("serve", help="run the server")
    serve.add_argument("--db", required=True,
                       help="SQLite file (created 0600 when missing) or database URL")
    serve.add_argument("--host", default="127.0.0.1", help="address to listen on")
    serve.add_argument("--port", type=int, default=8080, help="port (0 picks a free one)")
    serve.add_argument("--update-dir", help="folder with version.txt and the update files")
    serve.add_argument("--gallery", help="folder of example saves imported into an empty database")
    serve.add_argument("--open-signup", action="store_true",
                       help="create an account at the first sign-in of a new name (loopback only)")
    serve.add_argument("--max-saves-per-user", type=int, default=granulon_app.MAX_SAVES_PER_USER)
    serve.add_argument("--max-bytes-per-user", type=int, default=granulon_app.MAX_BYTES_PER_USER)
    serve.add_argument("--verbose", action="store_true", help="log requests to standard error")
    serve.add_argument("--exit-with-parent", action="store_true",
                       help="stop when the process that started the server ends (for tests)")
    add = sub.add_parser("adduser", help="create a user or replace its password")
    add.add_argument("--db", required=True)
    add.add_argument("--user", required=True)
    group = add.add_mutually_exclusive_group(required=True)
    group.add_argument("--password", help="the password (visible to other local users)")
    group.add_argument("--password-stdin", action="store_true", help="read the password line from stdin")
    add.add_argument("--admin", action="store_true")
    args = parser.parse_args(argv)

    if args.command == "adduser":
        if not USER_RE.match(args.user):
            sys.stderr.write("user names are 1 to 63 of A-Z a-z 0-9 _ . -\n")
            return 2
        password = args.password
        if args.password_stdin:
            password = sys.stdin.readline().rstrip("\r\n")
        store = Store(args.db)
        # The client signs with md5_hex of the password, so that is what is kept.
        store.add_user(args.user, md5_hex(password.encode("utf-8")), args.admin)
        store.close()
        return 0

    try:
        server = make_server(args.db, args.host, args.port, args.update_dir, args.verbose,
                             args.open_signup, args.gallery, args.max_saves_per_user,
                             args.max_bytes_per_user)
    except (ValueError, OSError) as e:
        sys.stderr.write("cannot serve: %s\n" % e)
        return 2
    host, port = server.server_address[:2]
    print("listening on %s:%d" % (host, port), flush=True)
    if args.exit_with_parent:
        watch_parent()
    try:
        server.serve_forever()
    except KeyboardInterrupt:
        pass
    finally:
        server.server_close()
        server.store.close()
    return 0


if __name__ == "__main__":
    sys.exit(main())

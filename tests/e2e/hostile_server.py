"""A hostile simulation server on 127.0.0.1 for the window tests: each path answers in a way a
broken or malicious server might (endless bodies, endless chunks and head lines, trickles,
silence, closing at once, huge titles and tag lists, negative votes)."""
import socket
import threading
import time

HEAD_OK = b"HTTP/1.1 200 OK\r\n"

# What each kind of answer sends: a head, then a piece repeated forever (with a pause between
# pieces), or nothing more.
BEHAVIOURS = {
    "endless_body": (HEAD_OK + b"Content-Length: 4294967295\r\n\r\n", b"\0" * 65536, 0),
    "endless_chunk": (HEAD_OK + b"Transfer-Encoding: chunked\r\n\r\nFFFFFFFF\r\n", b"\0" * 65536, 0),
    "endless_line": (HEAD_OK + b"X-Endless: ", b"a" * 65536, 0),
    # Under every cap, so only the request's deadline ends it.
    "trickle": (HEAD_OK + b"Content-Length: 1000000\r\n\r\n", b"x" * 64, 0.5),
    "silence": (None, None, 0),
    "close": (b"", None, 0),
}


def answer(body, status=b"200 OK"):
    return (b"HTTP/1.1 " + status + b"\r\nContent-Length: %d\r\nConnection: close\r\n\r\n"
            % len(body) + body)


class HostileServer:
    """routes maps a path prefix to a behaviour name or to a whole answer (bytes)."""

    def __init__(self, routes):
        self.routes = routes
        self.sock = socket.socket()
        self.sock.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        self.sock.bind(("127.0.0.1", 0))
        self.sock.listen(16)
        self.port = self.sock.getsockname()[1]
        self.host = "127.0.0.1:%d" % self.port
        self.stopping = False
        self.paths = []
        self.thread = threading.Thread(target=self._serve, daemon=True)

    def __enter__(self):
        self.thread.start()
        return self

    def __exit__(self, *exc):
        self.stopping = True
        self.sock.close()
        return False

    def _serve(self):
        while not self.stopping:
            try:
                conn, _ = self.sock.accept()
            except OSError:
                return
            threading.Thread(target=self._connection, args=(conn,), daemon=True).start()

    def _route(self, path):
        for prefix, what in self.routes.items():
            if path.startswith(prefix):
                return what
        return answer(b"", b"404 Not Found")

    def _connection(self, conn):
        try:
            data = b""
            while b"\n\n" not in data and b"\r\n\r\n" not in data:
                chunk = conn.recv(4096)
                if not chunk:
                    return
                data += chunk
            path = data.split(b" ")[1].decode(errors="replace")
            self.paths.append(path)
            what = self._route(path)
            if isinstance(what, bytes):
                conn.sendall(what)
                return
            head, piece, pause = BEHAVIOURS[what]
            if head is None:  # silence: hold the connection until the client gives up
                while not self.stopping and conn.recv(4096):
                    pass
                return
            conn.sendall(head)
            while piece and not self.stopping:
                conn.sendall(piece)
                if pause:
                    time.sleep(pause)
        except OSError:
            pass  # the client closed: what a capped client does
        finally:
            conn.close()

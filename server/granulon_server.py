#!/usr/bin/env python3
"""Reference simulation server for Granulon: accounts, shared saves, thumbnails, tags, votes,
the version text and the signed update file. Standard library only (http.server + sqlite3).

    granulon_server.py serve --db FILE [--host 127.0.0.1] [--port 8080] [--update-dir DIR]
    granulon_server.py adduser --db FILE --user NAME (--password P | --password-stdin) [--admin]

With --port 0 a free port is chosen; the first line on standard output is always
"listening on HOST:PORT".
"""

import argparse
import hashlib
import hmac
import os
import re
import sqlite3
import sys
import threading
import urllib.parse
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

MAX_BODY = 16 * 1024 * 1024  # largest request body accepted
MAX_NAME = 63  # longest simulation name
MAX_TAG = 32  # longest tag
MAX_TAG_LIST = 255  # the client keeps at most this much of a tag list
MAX_RESULTS = 100  # most save lines per search
MAX_TAGS_LISTED = 256  # most "TAG" lines per search
IDLE_TIMEOUT = 30  # seconds an idle kept connection stays open

USER_RE = re.compile(r"^[A-Za-z0-9_.\-]{1,63}$")
TAG_RE = re.compile(r"^[A-Za-z0-9_.\-]{1,%d}$" % MAX_TAG)
HASH_RE = re.compile(r"^[0-9a-f]{32}$")
ID_RE = re.compile(r"^[0-9]{1,15}$")

SAVE_MAGIC = b"fuCK"
THUMB_MAGIC = b"ShIt"

UPDATE_FILES = {
    "/granulon/version.txt": "version.txt",
    "/update/granulon-win32-sse3.bin": "granulon-win32-sse3.bin",
    "/update/granulon-win32-sse3.bin.sig": "granulon-win32-sse3.bin.sig",
}

SCHEMA = """
CREATE TABLE IF NOT EXISTS users (
    name TEXT PRIMARY KEY,
    pass_hash TEXT NOT NULL,
    is_admin INTEGER NOT NULL DEFAULT 0
);
CREATE TABLE IF NOT EXISTS saves (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    owner TEXT NOT NULL,
    name TEXT NOT NULL,
    data BLOB NOT NULL,
    thumb BLOB NOT NULL,
    seq INTEGER NOT NULL
);
CREATE TABLE IF NOT EXISTS tags (
    save_id INTEGER NOT NULL,
    tag TEXT NOT NULL,
    added_by TEXT NOT NULL,
    PRIMARY KEY (save_id, tag)
);
CREATE TABLE IF NOT EXISTS votes (
    save_id INTEGER NOT NULL,
    tag TEXT NOT NULL,
    user TEXT NOT NULL,
    value INTEGER NOT NULL,
    PRIMARY KEY (save_id, tag, user)
);
"""


def md5_hex(data):
    return hashlib.md5(data).hexdigest()


class Store:
    """The SQLite database; one connection shared by the request threads under a lock."""

    def __init__(self, path):
        self.lock = threading.Lock()
        self.db = sqlite3.connect(path, check_same_thread=False)
        self.db.executescript(SCHEMA)
        self.db.commit()

    def close(self):
        with self.lock:
            self.db.close()

    def add_user(self, name, pass_hash, admin):
        with self.lock, self.db:
            self.db.execute(
                "INSERT INTO users (name, pass_hash, is_admin) VALUES (?, ?, ?) "
                "ON CONFLICT(name) DO UPDATE SET pass_hash = excluded.pass_hash, "
                "is_admin = excluded.is_admin",
                (name, pass_hash, 1 if admin else 0),
            )

    def user(self, name):
        with self.lock:
            row = self.db.execute(
                "SELECT pass_hash, is_admin FROM users WHERE name = ?", (name,)
            ).fetchone()
        return (row[0], bool(row[1])) if row else None

    def save_owner(self, save_id):
        with self.lock:
            row = self.db.execute("SELECT owner FROM saves WHERE id = ?", (save_id,)).fetchone()
        return row[0] if row else None

    def put_save(self, owner, name, data, thumb, save_id=None):
        with self.lock, self.db:
            seq = self.db.execute("SELECT COALESCE(MAX(seq), 0) + 1 FROM saves").fetchone()[0]
            if save_id is None:
                cur = self.db.execute(
                    "INSERT INTO saves (owner, name, data, thumb, seq) VALUES (?, ?, ?, ?, ?)",
                    (owner, name, data, thumb, seq),
                )
                return cur.lastrowid
            self.db.execute(
                "UPDATE saves SET name = ?, data = ?, thumb = ?, seq = ? WHERE id = ?",
                (name, data, thumb, seq, save_id),
            )
            return save_id

    def delete_save(self, save_id):
        with self.lock, self.db:
            self.db.execute("DELETE FROM saves WHERE id = ?", (save_id,))
            self.db.execute("DELETE FROM tags WHERE save_id = ?", (save_id,))
            self.db.execute("DELETE FROM votes WHERE save_id = ?", (save_id,))

    def blob(self, save_id, column):
        query = {"data": "SELECT data FROM saves WHERE id = ?",
                 "thumb": "SELECT thumb FROM saves WHERE id = ?"}[column]
        with self.lock:
            row = self.db.execute(query, (save_id,)).fetchone()
        return bytes(row[0]) if row else None

    def tag_list(self, save_id):
        """The save's tags, best voted first, joined by single spaces."""
        with self.lock:
            rows = self.db.execute(
                "SELECT t.tag FROM tags t LEFT JOIN votes v "
                "ON v.save_id = t.save_id AND v.tag = t.tag "
                "WHERE t.save_id = ? GROUP BY t.tag "
                "ORDER BY COALESCE(SUM(v.value), 0) DESC, t.tag ASC",
                (save_id,),
            ).fetchall()
        return " ".join(r[0] for r in rows)

    def has_tag(self, save_id, tag):
        with self.lock:
            return self.db.execute(
                "SELECT 1 FROM tags WHERE save_id = ? AND tag = ?", (save_id, tag)
            ).fetchone() is not None

    def add_tag(self, save_id, tag, user):
        with self.lock, self.db:
            self.db.execute(
                "INSERT OR IGNORE INTO tags (save_id, tag, added_by) VALUES (?, ?, ?)",
                (save_id, tag, user),
            )

    def delete_tag(self, save_id, tag):
        with self.lock, self.db:
            self.db.execute("DELETE FROM tags WHERE save_id = ? AND tag = ?", (save_id, tag))
            self.db.execute("DELETE FROM votes WHERE save_id = ? AND tag = ?", (save_id, tag))

    def vote(self, save_id, tag, user, value):
        with self.lock, self.db:
            self.db.execute(
                "INSERT INTO votes (save_id, tag, user, value) VALUES (?, ?, ?, ?) "
                "ON CONFLICT(save_id, tag, user) DO UPDATE SET value = excluded.value",
                (save_id, tag, user, value),
            )

    def search(self, words, author, by_date, start, count, votes_wanted):
        """Save lines of one page of a search."""
        where, params = [], []
        if author is not None:
            where.append("s.owner = ?")
            params.append(author)
        for w in words:
            pattern = "%" + w.replace("\\", "\\\\").replace("%", "\\%").replace("_", "\\_") + "%"
            where.append(
                "(s.name LIKE ? ESCAPE '\\' OR EXISTS "
                "(SELECT 1 FROM tags t WHERE t.save_id = s.id AND t.tag = ? COLLATE NOCASE))"
            )
            params.extend([pattern, w])
        sql = (
            "SELECT s.id, s.owner, s.name, "
            "(SELECT COALESCE(SUM(v.value), 0) FROM votes v WHERE v.save_id = s.id) AS score "
            "FROM saves s"
        )
        if where:
            sql += " WHERE " + " AND ".join(where)
        sql += " ORDER BY s.seq DESC" if by_date else " ORDER BY score DESC, s.seq DESC"
        sql += " LIMIT ? OFFSET ?"
        params.extend([count, start])
        with self.lock:
            rows = self.db.execute(sql, params).fetchall()
        lines = []
        for save_id, owner, name, score in rows:
            line = "%d %s %s" % (save_id, owner, name)
            lines.append(("%d " % score + line) if votes_wanted else line)
        return lines

    def popular_tags(self, count):
        with self.lock:
            rows = self.db.execute(
                "SELECT tag, COUNT(*) AS n FROM tags GROUP BY tag ORDER BY n DESC, tag ASC LIMIT ?",
                (count,),
            ).fetchall()
        return ["TAG %s %d" % (tag, n) for tag, n in rows]


def parse_multipart(body, content_type):
    """Fields of a multipart body in order, as (name, value bytes); None when malformed."""
    m = re.search(r"boundary=([0-9A-Za-z'()+_,\-./:=? ]{1,70})", content_type or "")
    if not m or not content_type.lower().startswith("multipart/form-data"):
        return None
    delimiter = b"\r\n--" + m.group(1).strip().encode("ascii")
    pieces = (b"\r\n" + body).split(delimiter)
    if len(pieces) < 2 or pieces[0] != b"":
        return None
    fields = []
    closed = False
    for piece in pieces[1:]:
        if closed:
            return None
        if piece.startswith(b"--"):
            closed = True
            continue
        if not piece.startswith(b"\r\n"):
            return None
        head, sep, value = piece[2:].partition(b"\r\n\r\n")
        if not sep:
            return None
        name = None
        for line in head.split(b"\r\n"):
            key, colon, rest = line.partition(b":")
            if colon and key.strip().lower() == b"content-disposition":
                nm = re.search(rb'(?:^|;)\s*name="([^"]*)"', rest)
                if nm:
                    name = nm.group(1).decode("utf-8", "replace")
        if name is None:
            return None
        fields.append((name, value))
    if not closed:
        return None
    return fields


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    server_version = "GranulonServer/1.0"
    timeout = IDLE_TIMEOUT

    def log_message(self, format, *args):
        if self.server.verbose:
            sys.stderr.write("%s - %s\n" % (self.address_string(), format % args))

    # ---- answers

    def answer(self, status, body=b"", content_type="text/plain"):
        if isinstance(body, str):
            body = body.encode("utf-8")
        self.send_response(status)
        self.send_header("Content-Type", content_type)
        self.send_header("Content-Length", str(len(body)))
        if self.close_connection:
            self.send_header("Connection", "close")
        self.end_headers()
        if self.command != "HEAD":
            self.wfile.write(body)

    def text(self, message):
        self.answer(200, message)

    # ---- dispatch

    def route(self):
        target = self.path
        if target.startswith("http://"):
            # Absolute form, as sent through a proxy.
            target = "/" + target[7:].partition("/")[2]
        path, _, query = target.partition("?")
        return path, query

    def do_GET(self):
        self.guarded(self.handle_get)

    def do_POST(self):
        self.guarded(self.handle_post)

    def guarded(self, handler):
        try:
            handler()
        except (ConnectionError, TimeoutError):
            self.close_connection = True
        except Exception as e:  # a bad request must never take the server down
            self.close_connection = True
            if self.server.verbose:
                sys.stderr.write("error: %r\n" % (e,))
            try:
                self.answer(500, "Internal Server Error")
            except Exception:
                pass

    def handle_get(self):
        path, query = self.route()
        if path in UPDATE_FILES:
            return self.serve_update_file(UPDATE_FILES[path])
        if path == "/granulon/login.php":
            return self.login()
        if path == "/granulon/search.php":
            return self.search(query)
        if path == "/granulon/tags.php":
            params = urllib.parse.parse_qs(query, keep_blank_values=True)
            save_id = self.parse_id(params.get("id", [""])[0])
            if save_id is None or self.server.store.save_owner(save_id) is None:
                return self.answer(404, "Not Found")
            return self.text(self.server.store.tag_list(save_id))
        for prefix, column, kind in (("/granulon/saves/", "data", "application/octet-stream"),
                                     ("/granulon/thumbs/", "thumb", "application/octet-stream")):
            if path.startswith(prefix):
                save_id = self.parse_id(urllib.parse.unquote(path[len(prefix):]))
                blob = None if save_id is None else self.server.store.blob(save_id, column)
                if blob is None:
                    return self.answer(404, "Not Found")
                return self.answer(200, blob, kind)
        self.answer(404, "Not Found")

    def handle_post(self):
        path, _ = self.route()
        length = self.headers.get("Content-Length")
        if length is None or not length.strip().isdigit():
            self.close_connection = True
            return self.answer(411, "Length Required")
        length = int(length)
        if length > MAX_BODY:
            self.close_connection = True
            return self.answer(413, "Request Entity Too Large")
        body = self.rfile.read(length)
        if len(body) != length:
            self.close_connection = True
            return
        fields = parse_multipart(body, self.headers.get("Content-type"))
        if fields is None:
            return self.answer(400, "Bad Request")
        actions = {
            "/granulon/save.php": self.upload,
            "/granulon/delete.php": self.delete,
            "/granulon/tagadd.php": lambda f: self.tag(f, "add"),
            "/granulon/tagdelete.php": lambda f: self.tag(f, "delete"),
            "/granulon/tagvote.php": lambda f: self.tag(f, "vote"),
            "/granulon/tagdown.php": lambda f: self.tag(f, "down"),
        }
        action = actions.get(path)
        if action is None:
            return self.answer(404, "Not Found")
        action(fields)

    # ---- signing

    def authenticate(self, fields):
        """The signed-in user as (name, is_admin), or None after answering the refusal."""
        user = self.headers.get("X-Auth-User")
        digest = (self.headers.get("X-Auth-Hash") or "").strip()
        if not user or not digest:
            self.text("Not signed in")
            return None
        account = self.server.store.user(user) if USER_RE.match(user) else None
        if fields is not None:
            objects = self.headers.get("X-Auth-Objects")
            names = [n.partition(":")[0] for n, _ in fields]
            listed = objects.split(" ") if objects else []
            if objects is None or listed != names:
                self.text("Bad signature")
                return None
        if account is None:
            self.text("Bad password")
            return None
        md5 = hashlib.md5()
        md5.update(user.encode("utf-8") + b"-")
        for _, value in fields or []:
            md5.update(value + b"-")
        md5.update(account[0].encode("ascii"))
        if not hmac.compare_digest(md5.hexdigest(), digest.lower()):
            self.text("Bad password")
            return None
        return user, account[1]

    @staticmethod
    def parse_id(text):
        return int(text) if isinstance(text, str) and ID_RE.match(text) else None

    @staticmethod
    def field(fields, name):
        for n, v in fields:
            if n == name:
                return v
        return None

    # ---- endpoints

    def login(self):
        who = self.authenticate(None)
        if who:
            self.text("OK ADMIN" if who[1] else "OK")

    def upload(self, fields):
        who = self.authenticate(fields)
        if not who:
            return
        name = self.field(fields, "name")
        data = self.field(fields, "data")
        thumb = self.field(fields, "thumb")
        if name is None or data is None or thumb is None:
            return self.text("Missing simulation data")
        try:
            name = name.decode("utf-8")
        except UnicodeDecodeError:
            return self.text("Bad simulation name")
        if not name.strip() or len(name) > MAX_NAME or any(ord(c) < 32 or ord(c) == 127 for c in name):
            return self.text("Bad simulation name")
        if not data.startswith(SAVE_MAGIC):
            return self.text("Simulation data corrupted")
        if not thumb.startswith(THUMB_MAGIC):
            return self.text("Thumbnail corrupted")
        raw_id = self.field(fields, "id")
        save_id = None
        if raw_id is not None:
            save_id = self.parse_id(raw_id.decode("ascii", "replace"))
            owner = None if save_id is None else self.server.store.save_owner(save_id)
            if owner is None:
                return self.text("No such simulation")
            if owner != who[0]:
                return self.text("Not your simulation")
        save_id = self.server.store.put_save(who[0], name, data, thumb, save_id)
        self.text("OK %d" % save_id)

    def delete(self, fields):
        who = self.authenticate(fields)
        if not who:
            return
        raw = self.field(fields, "id")
        save_id = self.parse_id(raw.decode("ascii", "replace")) if raw is not None else None
        owner = None if save_id is None else self.server.store.save_owner(save_id)
        if owner is None:
            return self.text("No such simulation")
        if owner != who[0] and not who[1]:
            return self.text("Not your simulation")
        self.server.store.delete_save(save_id)
        self.text("OK")

    def tag(self, fields, action):
        who = self.authenticate(fields)
        if not who:
            return
        user, admin = who
        raw_id, raw_tag = self.field(fields, "id"), self.field(fields, "tag")
        save_id = self.parse_id(raw_id.decode("ascii", "replace")) if raw_id is not None else None
        owner = None if save_id is None else self.server.store.save_owner(save_id)
        if owner is None:
            return self.text("No such simulation")
        tag = raw_tag.decode("utf-8", "replace") if raw_tag is not None else ""
        if not TAG_RE.match(tag):
            return self.text("Invalid tag")
        store = self.server.store
        if action == "add":
            if not store.has_tag(save_id, tag):
                current = store.tag_list(save_id)
                if len(current) + (1 if current else 0) + len(tag) > MAX_TAG_LIST:
                    return self.text("Too many tags")
                store.add_tag(save_id, tag, user)
        elif action == "delete":
            if owner != user and not admin:
                return self.text("Not your simulation")
            if not store.has_tag(save_id, tag):
                return self.text("No such tag")
            store.delete_tag(save_id, tag)
        else:
            if owner == user and not admin:
                return self.text("You cannot vote on your own simulation")
            if not store.has_tag(save_id, tag):
                return self.text("No such tag")
            store.vote(save_id, tag, user, 1 if action == "vote" else -1)
        # "OK " even for an empty list: a bare "OK" would leave the client's old list in place.
        self.text("OK " + store.tag_list(save_id))

    def search(self, query):
        params = urllib.parse.parse_qs(query, keep_blank_values=True)

        def number(key, default, low, high):
            raw = params.get(key, [None])[0]
            if raw is None:
                return default
            if not re.match(r"^-?[0-9]{1,9}$", raw):
                raise ValueError(key)
            return max(low, min(high, int(raw)))

        try:
            start = number("s", 0, 0, 10 ** 9)
            count = number("n", 20, 0, MAX_RESULTS)
            tag_count = number("t", 0, 0, MAX_TAGS_LISTED)
        except ValueError:
            return self.answer(400, "Bad Request")
        votes = params.get("v", ["0"])[0] == "1"
        words, author, by_date = [], None, False
        for word in params.get("q", [""])[0].split():
            if word.startswith("user:"):
                author = word[5:]
            elif word == "sort:date":
                by_date = True
            else:
                words.append(word)
        store = self.server.store
        lines = store.popular_tags(tag_count) if tag_count else []
        lines += store.search(words, author, by_date, start, count, votes)
        self.text("".join(line + "\n" for line in lines))

    def serve_update_file(self, name):
        folder = self.server.update_dir
        if not folder:
            return self.answer(404, "Not Found")
        try:
            with open(os.path.join(folder, name), "rb") as f:
                data = f.read()
        except OSError:
            return self.answer(404, "Not Found")
        self.answer(200, data, "text/plain" if name.endswith(".txt") else "application/octet-stream")


class Server(ThreadingHTTPServer):
    daemon_threads = True
    allow_reuse_address = True

    def __init__(self, address, store, update_dir=None, verbose=False):
        super().__init__(address, Handler)
        self.store = store
        self.update_dir = update_dir
        self.verbose = verbose


def make_server(db_path, host="127.0.0.1", port=0, update_dir=None, verbose=False):
    return Server((host, port), Store(db_path), update_dir, verbose)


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
    serve.add_argument("--db", required=True, help="SQLite database file (created when missing)")
    serve.add_argument("--host", default="127.0.0.1", help="address to listen on")
    serve.add_argument("--port", type=int, default=8080, help="port (0 picks a free one)")
    serve.add_argument("--update-dir", help="folder with version.txt and the update files")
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

    server = make_server(args.db, args.host, args.port, args.update_dir, args.verbose)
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

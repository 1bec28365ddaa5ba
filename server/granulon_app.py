"""The simulation server's endpoints as a WSGI application: accounts, shared saves, thumbnails,
tags, votes, searches, the version text and the signed update file.

Run it under any WSGI server (gunicorn, see granulon_wsgi.py) or the standalone server of
granulon_server.py. The application reads a request body only after the request's user is
known, the fields it declares are exactly those of its endpoint and its length fits the
endpoint's cap, so an unsigned request costs no memory.
"""

import hashlib
import hmac
import os
import re
import sys
import urllib.parse

import granulon_uploads as uploads

MAX_UPLOAD = 4 * 1024 * 1024  # body of an upload: the largest save and thumbnail fit well within
MAX_SMALL_BODY = 4096  # body of a tag or delete request
MAX_NAME = 63  # longest simulation name
MAX_TAG = 32  # longest tag
MAX_TAG_LIST = 255  # the client keeps at most this much of a tag list
MAX_TAGS_ON_OTHERS = 3  # tags one user may add to a simulation of someone else
MAX_SAVES_PER_USER = 500  # simulations one user may keep
MAX_BYTES_PER_USER = 64 * 1024 * 1024  # their saves and thumbnails together
MAX_RESULTS = 100  # most save lines per search
MAX_TAGS_LISTED = 256  # most "TAG" lines per search
MAX_SEARCH_WORDS = 16  # words in one search
MAX_QUERY = 16384  # bytes of a request's query string
READ_CHUNK = 65536

USER_RE = re.compile(r"^[A-Za-z0-9_.\-]{1,63}$")
TAG_RE = re.compile(r"^[A-Za-z0-9_.\-]{1,%d}$" % MAX_TAG)
HASH_RE = re.compile(r"^[0-9a-f]{32}$")
ID_RE = re.compile(r"^[0-9]{1,15}$")
LENGTH_RE = re.compile(r"^[0-9]{1,12}$", re.ASCII)
NUMBER_RE = re.compile(r"^-?[0-9]{1,9}$", re.ASCII)

# An account made at its first sign-in on a local server keeps that sign-in's digest here.
FIRST_SIGNIN = "signin:"

UPDATE_FILES = {
    "/granulon/version.txt": "version.txt",
    "/update/granulon-win32-sse3.bin": "granulon-win32-sse3.bin",
    "/update/granulon-win32-sse3.bin.sig": "granulon-win32-sse3.bin.sig",
}

# Each signed POST accepts exactly these field lists in X-Auth-Objects, so that a request signed
# for one endpoint cannot act at another; and at most this many body bytes.
SIGNED_POSTS = {
    "/granulon/save.php": ([["name", "data", "thumb"], ["name", "data", "thumb", "id"]], MAX_UPLOAD),
    "/granulon/delete.php": ([["id"]], MAX_SMALL_BODY),
    "/granulon/tagadd.php": ([["id", "tag"]], MAX_SMALL_BODY),
    "/granulon/tagdelete.php": ([["id", "tag"]], MAX_SMALL_BODY),
    "/granulon/tagvote.php": ([["id", "tag"]], MAX_SMALL_BODY),
    "/granulon/tagdown.php": ([["id", "tag"]], MAX_SMALL_BODY),
}

REASONS = {200: "OK", 400: "Bad Request", 404: "Not Found", 405: "Method Not Allowed",
           411: "Length Required", 413: "Request Entity Too Large", 414: "URI Too Long",
           500: "Internal Server Error", 501: "Not Implemented", 503: "Service Unavailable"}


def md5_hex(data):
    return hashlib.md5(data).hexdigest()


class Busy(Exception):
    """The front server holds too many request bytes already; raised by its body reader."""


class Answer:
    """A whole answer; `close` asks the front server to end the connection after it (the body
    of the request may be left unread)."""

    __slots__ = ("status", "body", "content_type", "close")

    def __init__(self, status, body=b"", content_type="text/plain", close=False):
        self.status = status
        self.body = body.encode("utf-8") if isinstance(body, str) else body
        self.content_type = content_type
        self.close = close


def text(message):
    return Answer(200, message)


def error(status, close=False):
    return Answer(status, REASONS[status], close=close)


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


def parse_id(raw):
    if isinstance(raw, bytes):
        raw = raw.decode("ascii", "replace")
    return int(raw) if isinstance(raw, str) and ID_RE.match(raw) else None


def field(fields, name):
    for n, v in fields:
        if n == name:
            return v
    return None


def header(environ, name):
    """A request header as text (WSGI hands them over as Latin-1)."""
    value = environ.get("HTTP_" + name.upper().replace("-", "_"))
    return None if value is None else value.strip()


class App:
    def __init__(self, store, update_dir=None, open_signup=False, verbose=False,
                 max_saves=MAX_SAVES_PER_USER, max_bytes=MAX_BYTES_PER_USER):
        self.store = store
        self.limits = (max_saves, max_bytes)
        self.update_dir = update_dir
        # Creates an account at the first sign-in of an unknown name (a local server only).
        self.open_signup = open_signup
        self.verbose = verbose

    # ---- WSGI

    def __call__(self, environ, start_response):
        answer = self.respond(environ)
        headers = [("Content-Type", answer.content_type), ("Content-Length", str(len(answer.body)))]
        if answer.close:
            headers.append(("Connection", "close"))
        start_response("%d %s" % (answer.status, REASONS.get(answer.status, "")), headers)
        return [answer.body]

    def respond(self, environ):
        try:
            return self.dispatch(environ)
        except Busy:
            return Answer(503, "Server busy, try again", close=True)
        except Exception as e:  # a bad request must never take the server down
            if self.verbose:
                sys.stderr.write("error: %r\n" % (e,))
            try:
                reconnected = self.store.recover()
            except Exception:
                reconnected = False
            if reconnected and environ.get("REQUEST_METHOD", "GET") in ("GET", "HEAD"):
                # The database dropped this process's connection (a restart, a fail-over): a
                # read is safe to run again on the new one, so the user sees no failure.
                try:
                    return self.dispatch(environ)
                except Exception:
                    pass
            return error(500, close=True)

    def dispatch(self, environ):
        method = environ.get("REQUEST_METHOD", "GET")
        path = environ.get("PATH_INFO", "")
        query = environ.get("QUERY_STRING", "")
        length = environ.get("CONTENT_LENGTH", "") or ""
        if length and not LENGTH_RE.match(length.strip()):
            return error(400, close=True)
        length = int(length) if length else None
        if len(query) > MAX_QUERY:
            return error(414, close=True)
        if method in ("GET", "HEAD"):
            if length:
                return error(400, close=True)  # a body here would be read as the next request
            return self.get(environ, path, query)
        if method == "POST":
            return self.post(environ, path, length)
        return error(405, close=True)

    # ---- GET

    def get(self, environ, path, query):
        if path in UPDATE_FILES:
            return self.update_file(UPDATE_FILES[path])
        if path == "/granulon/login.php":
            return self.login(environ)
        if path == "/granulon/search.php":
            return self.search(query)
        store = self.store
        if path == "/granulon/tags.php":
            params = urllib.parse.parse_qs(query, keep_blank_values=True)
            save_id = parse_id(params.get("id", [""])[0])
            if save_id is None or store.save_owner(save_id) is None:
                return error(404)
            return text(store.tag_list(save_id))
        for prefix, column in (("/granulon/saves/", "data"), ("/granulon/thumbs/", "thumb")):
            if path.startswith(prefix):
                save_id = parse_id(path[len(prefix):])
                blob = None if save_id is None else store.blob(save_id, column)
                if blob is None:
                    return error(404)
                return Answer(200, blob, "application/octet-stream")
        return error(404)

    def update_file(self, name):
        if not self.update_dir:
            return error(404)
        try:
            with open(os.path.join(self.update_dir, name), "rb") as f:
                data = f.read(64 * 1024 * 1024 + 1)
        except OSError:
            return error(404)
        if len(data) > 64 * 1024 * 1024:
            return error(404)
        return Answer(200, data, "text/plain" if name.endswith(".txt") else "application/octet-stream")

    # ---- signing

    def account(self, user):
        return self.store.user(user) if user and USER_RE.match(user) else None

    def signature_ok(self, account, user, values, digest):
        """`digest` is MD5 over the user, "-", each value and "-", and the password digest."""
        pass_hash = account[0]
        if pass_hash.startswith(FIRST_SIGNIN):
            # Made at a first sign-in: the server never learns that password's digest, so a
            # sign-in must repeat that first one, and other requests are trusted only while
            # the server still runs for one machine's user.
            if not values:
                return hmac.compare_digest(pass_hash[len(FIRST_SIGNIN):], digest)
            return self.open_signup
        if not HASH_RE.match(pass_hash):
            return False  # a locked account, such as the gallery's author
        md5 = hashlib.md5()
        md5.update(user.encode("utf-8") + b"-")
        for value in values:
            md5.update(value + b"-")
        md5.update(pass_hash.encode("ascii"))
        return hmac.compare_digest(md5.hexdigest(), digest)

    def login(self, environ):
        user = header(environ, "X-Auth-User")
        digest = (header(environ, "X-Auth-Hash") or "").lower()
        if not user or not digest:
            return text("Not signed in")
        if header(environ, "X-Auth-Objects"):
            return text("Bad signature")
        account = self.account(user)
        if account is None and self.open_signup and USER_RE.match(user) and HASH_RE.match(digest):
            if self.store.add_user_if_new(user, FIRST_SIGNIN + digest):
                return text("OK")
            account = self.account(user)
        if account is None or not self.signature_ok(account, user, [], digest):
            return text("Bad password")
        return text("OK ADMIN" if account[1] else "OK")

    # ---- POST

    def post(self, environ, path, length):
        endpoint = SIGNED_POSTS.get(path)
        if endpoint is None:
            return error(404, close=True)
        lists, cap = endpoint
        if length is None:
            if environ.get("HTTP_TRANSFER_ENCODING"):
                return error(501, close=True)
            return error(411, close=True)
        if length > cap:
            return error(413, close=True)
        # Everything that needs no body is checked before a byte of it is read.
        user = header(environ, "X-Auth-User")
        digest = (header(environ, "X-Auth-Hash") or "").lower()
        if not user or not digest:
            return Answer(200, "Not signed in", close=True)
        objects = header(environ, "X-Auth-Objects")
        listed = objects.split(" ") if objects else []
        if listed not in lists:
            return Answer(200, "Bad signature", close=True)
        account = self.account(user)
        if account is None:
            return Answer(200, "Bad password", close=True)
        body = read_body(environ["wsgi.input"], length)
        if body is None:
            return error(400, close=True)
        fields = parse_multipart(body, environ.get("CONTENT_TYPE"))
        if fields is None:
            return error(400)
        if [n.partition(":")[0] for n, _ in fields] != listed:
            return text("Bad signature")
        if not self.signature_ok(account, user, [v for _, v in fields], digest):
            return text("Bad password")
        who = (user, account[1])
        if path == "/granulon/save.php":
            return self.upload(who, fields)
        if path == "/granulon/delete.php":
            return self.delete(who, fields)
        return self.tag(who, fields, path[len("/granulon/tag"):-len(".php")])

    def upload(self, who, fields):
        name, data, thumb = field(fields, "name"), field(fields, "data"), field(fields, "thumb")
        try:
            name = name.decode("utf-8")
        except UnicodeDecodeError:
            return text("Bad simulation name")
        if not name.strip() or len(name) > MAX_NAME or any(ord(c) < 32 or ord(c) == 127 for c in name):
            return text("Bad simulation name")
        if uploads.check_save(data) is not None:
            return text("Simulation data corrupted")
        if uploads.check_thumbnail(thumb) is not None:
            return text("Thumbnail corrupted")
        raw_id = field(fields, "id")
        save_id = None
        if raw_id is not None:
            save_id = parse_id(raw_id)
            owner = None if save_id is None else self.store.save_owner(save_id)
            if owner is None:
                return text("No such simulation")
            if owner != who[0]:
                return text("Not your simulation")
        result = self.store.put_save(who[0], name, data, thumb, save_id,
                                     self.limits)
        if isinstance(result, str):
            return text(result)
        return text("OK %d" % result)

    def delete(self, who, fields):
        save_id = parse_id(field(fields, "id"))
        owner = None if save_id is None else self.store.save_owner(save_id)
        if owner is None:
            return text("No such simulation")
        if owner != who[0] and not who[1]:
            return text("Not your simulation")
        self.store.delete_save(save_id)
        return text("OK")

    def tag(self, who, fields, action):
        user, admin = who
        save_id = parse_id(field(fields, "id"))
        store = self.store
        owner = None if save_id is None else store.save_owner(save_id)
        if owner is None:
            return text("No such simulation")
        tag = field(fields, "tag").decode("utf-8", "replace")
        if not TAG_RE.match(tag):
            return text("Invalid tag")
        if action == "add":
            limit = None if owner == user or admin else MAX_TAGS_ON_OTHERS
            refusal = store.add_tag(save_id, tag, user, MAX_TAG_LIST, limit)
            if refusal:
                return text(refusal)
        elif action == "delete":
            if owner != user and not admin:
                return text("Not your simulation")
            if not store.has_tag(save_id, tag):
                return text("No such tag")
            store.delete_tag(save_id, tag)
        else:
            if owner == user and not admin:
                return text("You cannot vote on your own simulation")
            if not store.has_tag(save_id, tag):
                return text("No such tag")
            store.vote(save_id, tag, user, 1 if action == "vote" else -1)
        # "OK " even for an empty list: a bare "OK" would leave the client's old list in place.
        return text("OK " + store.tag_list(save_id))

    # ---- search

    def search(self, query):
        params = urllib.parse.parse_qs(query, keep_blank_values=True)

        def number(key, default, low, high):
            raw = params.get(key, [None])[0]
            if raw is None:
                return default
            if not NUMBER_RE.match(raw):
                raise ValueError(key)
            return max(low, min(high, int(raw)))

        try:
            start = number("s", 0, 0, 10 ** 9)
            count = number("n", 20, 0, MAX_RESULTS)
            tag_count = number("t", 0, 0, MAX_TAGS_LISTED)
        except ValueError:
            return error(400)
        votes = params.get("v", ["0"])[0] == "1"
        words, author, by_date = [], None, False
        for word in params.get("q", [""])[0].split():
            if word.startswith("user:"):
                author = word[5:]
            elif word == "sort:date":
                by_date = True
            else:
                words.append(word)
        if len(words) > MAX_SEARCH_WORDS:
            return error(400)
        lines = self.store.popular_tags(tag_count) if tag_count else []
        lines += self.store.search(words, author, by_date, start, count, votes)
        return text("".join(line + "\n" for line in lines))


def read_body(stream, length):
    """Reads exactly `length` bytes in chunks; None when the peer sends fewer."""
    parts, got = [], 0
    while got < length:
        chunk = stream.read(min(READ_CHUNK, length - got))
        if not chunk:
            return None
        parts.append(chunk)
        got += len(chunk)
    return b"".join(parts)

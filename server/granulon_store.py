"""The server's database: accounts, saves with their thumbnails, tags and votes, on SQLite or on
PostgreSQL with the same schema and the same answers. The backend is chosen by a database URL:

    sqlite:///absolute/path.db, sqlite:relative.db or a plain file path   (standard library)
    postgresql://user@host:port/dbname, postgresql:///dbname?host=/socket/dir   (python3-psycopg)

Every process keeps one connection and serialises its threads on it; any number of processes, on
any number of machines, may share one PostgreSQL database.
"""

import os
import sqlite3
import threading

# One statement per entry, so both backends can run them one by one.
SCHEMA = [
    """CREATE TABLE IF NOT EXISTS users (
        name TEXT PRIMARY KEY,
        pass_hash TEXT NOT NULL,
        is_admin INTEGER NOT NULL DEFAULT 0
    )""",
    """CREATE TABLE IF NOT EXISTS saves (
        id {serial},
        owner TEXT NOT NULL,
        name TEXT NOT NULL,
        seq BIGINT NOT NULL,
        score INTEGER NOT NULL DEFAULT 0,
        size BIGINT NOT NULL DEFAULT 0,
        data {blob} NOT NULL,
        thumb {blob} NOT NULL
    )""",
    "CREATE INDEX IF NOT EXISTS saves_by_owner ON saves (owner)",
    "CREATE INDEX IF NOT EXISTS saves_by_seq ON saves (seq)",
    "CREATE INDEX IF NOT EXISTS saves_by_score ON saves (score, seq)",
    """CREATE TABLE IF NOT EXISTS tags (
        save_id BIGINT NOT NULL,
        tag TEXT NOT NULL,
        added_by TEXT NOT NULL,
        PRIMARY KEY (save_id, tag)
    )""",
    "CREATE INDEX IF NOT EXISTS tags_by_name ON tags (tag)",
    """CREATE TABLE IF NOT EXISTS votes (
        save_id BIGINT NOT NULL,
        tag TEXT NOT NULL,
        voter TEXT NOT NULL,
        value INTEGER NOT NULL,
        PRIMARY KEY (save_id, tag, voter)
    )""",
    """CREATE TABLE IF NOT EXISTS meta (
        key TEXT PRIMARY KEY,
        value TEXT NOT NULL
    )""",
]

# A save's score counts each voter once, whatever the number of tags they voted on: +1 when
# their votes on its tags add up to more than zero, -1 below zero.
SCORE_OF_SAVE = (
    "SELECT COALESCE(SUM(CASE WHEN total > 0 THEN 1 WHEN total < 0 THEN -1 ELSE 0 END), 0) "
    "FROM (SELECT SUM(value) AS total FROM votes WHERE save_id = ? GROUP BY voter) per_voter"
)


def like_pattern(word):
    """A LIKE pattern matching the word anywhere, its wildcard characters taken literally."""
    escaped = word.lower().replace("\\", "\\\\").replace("%", "\\%").replace("_", "\\_")
    return "%" + escaped + "%"


class Store:
    """One connection to the database, shared by a process's threads under a lock."""

    def __init__(self, url):
        self.lock = threading.RLock()
        self.url = url
        if url.startswith("postgres://") or url.startswith("postgresql://"):
            import psycopg  # from Debian's python3-psycopg; only the PostgreSQL backend needs it

            self.kind = "postgresql"
            self.db = psycopg.connect(url, autocommit=True)
            self.db.execute("SET client_min_messages TO WARNING")
            self.marker = "%s"
            self.integrity_error = psycopg.IntegrityError
            serial, blob = "BIGSERIAL PRIMARY KEY", "BYTEA"
        else:
            path = url
            if path.startswith("sqlite:///"):
                path = path[len("sqlite://"):]
            elif path.startswith("sqlite:"):
                path = path[len("sqlite:"):]
            self.kind = "sqlite"
            create_private(path)
            # Autocommit; transactions are opened explicitly by `transaction`.
            self.db = sqlite3.connect(path, check_same_thread=False, isolation_level=None)
            self.db.execute("PRAGMA journal_mode=WAL")
            self.db.execute("PRAGMA busy_timeout=10000")
            self.marker = "?"
            self.integrity_error = sqlite3.IntegrityError
            serial, blob = "INTEGER PRIMARY KEY AUTOINCREMENT", "BLOB"
        with self.lock:
            if self.kind == "sqlite":
                self.upgrade_old_sqlite()
            with self.transaction():
                if self.kind == "postgresql":
                    # Processes starting together must not create the tables twice.
                    self.run("SELECT pg_advisory_xact_lock(2405)")
                for statement in SCHEMA:
                    self.run(statement.format(serial=serial, blob=blob))

    # ---- plumbing

    def sql(self, statement):
        return statement if self.marker == "?" else statement.replace("?", self.marker)

    def run(self, statement, params=()):
        return self.db.execute(self.sql(statement), params)

    def one(self, statement, params=()):
        with self.lock:
            return self.run(statement, params).fetchone()

    def all(self, statement, params=()):
        with self.lock:
            return self.run(statement, params).fetchall()

    def transaction(self):
        store = self

        class Transaction:
            def __enter__(self):
                store.lock.acquire()
                store.db.execute("BEGIN IMMEDIATE" if store.kind == "sqlite" else "BEGIN")

            def __exit__(self, kind, value, trace):
                try:
                    store.db.execute("COMMIT" if kind is None else "ROLLBACK")
                finally:
                    store.lock.release()
                return False

        return Transaction()

    def lock_save(self, save_id):
        """Within a transaction, makes other processes' changes to this save wait for ours."""
        if self.kind == "postgresql":
            self.run("SELECT id FROM saves WHERE id = ? FOR UPDATE", (save_id,))

    def upgrade_old_sqlite(self):
        """Brings a database of the earlier layout (votes by "user", no score or size) up to date."""
        columns = [r[1] for r in self.db.execute("PRAGMA table_info(votes)").fetchall()]
        if "user" not in columns:
            return
        self.db.execute("BEGIN IMMEDIATE")
        try:
            self.db.execute("ALTER TABLE votes RENAME COLUMN user TO voter")
            self.db.execute("ALTER TABLE saves ADD COLUMN score INTEGER NOT NULL DEFAULT 0")
            self.db.execute("ALTER TABLE saves ADD COLUMN size BIGINT NOT NULL DEFAULT 0")
            self.db.execute("UPDATE saves SET size = length(data) + length(thumb)")
            for (save_id,) in self.db.execute("SELECT id FROM saves").fetchall():
                self.db.execute("UPDATE saves SET score = (%s) WHERE id = ?" % SCORE_OF_SAVE,
                                (save_id, save_id))
            self.db.execute("COMMIT")
        except Exception:
            self.db.execute("ROLLBACK")
            raise

    def close(self):
        with self.lock:
            self.db.close()

    def recover(self):
        """After a failed request: opens the connection again if the database server dropped
        it (a restart, a fail-over), so the process does not fail every request after. True
        when it opened a new connection."""
        if self.kind != "postgresql":
            return False
        import psycopg
        with self.lock:
            if self.db.broken or self.db.closed:
                try:
                    self.db = psycopg.connect(self.url, autocommit=True)
                    return True
                except psycopg.Error:
                    pass  # the next failed request tries again
        return False

    def reset(self):
        """Empties every table (for tests that share one database between cases)."""
        with self.transaction():
            for table in ("users", "saves", "tags", "votes", "meta"):
                self.run("DELETE FROM " + table)
            if self.kind == "postgresql":
                self.run("ALTER SEQUENCE saves_id_seq RESTART WITH 1")
            else:
                self.run("DELETE FROM sqlite_sequence")

    # ---- accounts

    def add_user(self, name, pass_hash, admin):
        with self.transaction():
            self.run(
                "INSERT INTO users (name, pass_hash, is_admin) VALUES (?, ?, ?) "
                "ON CONFLICT (name) DO UPDATE SET pass_hash = excluded.pass_hash, "
                "is_admin = excluded.is_admin",
                (name, pass_hash, 1 if admin else 0),
            )

    def add_user_if_new(self, name, pass_hash):
        """Creates an account unless the name is taken; True when it was created."""
        with self.transaction():
            cur = self.run(
                "INSERT INTO users (name, pass_hash, is_admin) VALUES (?, ?, 0) "
                "ON CONFLICT (name) DO NOTHING",
                (name, pass_hash),
            )
            return cur.rowcount == 1

    def user(self, name):
        row = self.one("SELECT pass_hash, is_admin FROM users WHERE name = ?", (name,))
        return (row[0], bool(row[1])) if row else None

    # ---- meta

    def meta(self, key):
        row = self.one("SELECT value FROM meta WHERE key = ?", (key,))
        return row[0] if row else None

    def set_meta_if_new(self, key, value):
        with self.transaction():
            cur = self.run("INSERT INTO meta (key, value) VALUES (?, ?) ON CONFLICT (key) DO NOTHING",
                           (key, value))
            return cur.rowcount == 1

    # ---- saves

    def save_owner(self, save_id):
        row = self.one("SELECT owner FROM saves WHERE id = ?", (save_id,))
        return row[0] if row else None

    def usage(self, owner):
        """Number of saves and their total bytes for one owner."""
        row = self.one("SELECT COUNT(*), COALESCE(SUM(size), 0) FROM saves WHERE owner = ?", (owner,))
        return int(row[0]), int(row[1])

    def put_save(self, owner, name, data, thumb, save_id=None, limits=None):
        """Stores a save; returns its id, or a refusal text when `limits` (max_saves, max_bytes)
        would be exceeded."""
        size = len(data) + len(thumb)
        with self.transaction():
            if self.kind == "postgresql":
                # Uploads of one owner are serialised, so two processes cannot both pass the limits.
                self.run("SELECT pg_advisory_xact_lock(hashtext(?))", (owner,))
            if limits:
                count, total = (int(v) for v in self.run(
                    "SELECT COUNT(*), COALESCE(SUM(size), 0) FROM saves WHERE owner = ?",
                    (owner,)).fetchone())
                if save_id is not None:
                    old = self.run("SELECT size FROM saves WHERE id = ?", (save_id,)).fetchone()
                    count, total = count - 1, total - (int(old[0]) if old else 0)
                max_saves, max_bytes = limits
                if count + 1 > max_saves:
                    return "You have too many simulations (%d): delete one first" % max_saves
                if total + size > max_bytes:
                    return "Your simulations use all your space (%d MiB): delete one first" % (
                        max_bytes >> 20)
            seq = self.run("SELECT COALESCE(MAX(seq), 0) + 1 FROM saves").fetchone()[0]
            if save_id is None:
                row = self.run(
                    "INSERT INTO saves (owner, name, data, thumb, seq, size) "
                    "VALUES (?, ?, ?, ?, ?, ?) RETURNING id",
                    (owner, name, data, thumb, seq, size),
                ).fetchone()
                return int(row[0])
            self.run("UPDATE saves SET name = ?, data = ?, thumb = ?, seq = ?, size = ? WHERE id = ?",
                     (name, data, thumb, seq, size, save_id))
            return save_id

    def delete_save(self, save_id):
        with self.transaction():
            self.run("DELETE FROM saves WHERE id = ?", (save_id,))
            self.run("DELETE FROM tags WHERE save_id = ?", (save_id,))
            self.run("DELETE FROM votes WHERE save_id = ?", (save_id,))

    def blob(self, save_id, column):
        query = {"data": "SELECT data FROM saves WHERE id = ?",
                 "thumb": "SELECT thumb FROM saves WHERE id = ?"}[column]
        row = self.one(query, (save_id,))
        return bytes(row[0]) if row else None

    def save_count(self):
        return int(self.one("SELECT COUNT(*) FROM saves")[0])

    # ---- tags and votes

    def tag_list(self, save_id):
        """The save's tags, best voted first, joined by single spaces."""
        rows = self.all(
            "SELECT t.tag FROM tags t LEFT JOIN votes v "
            "ON v.save_id = t.save_id AND v.tag = t.tag "
            "WHERE t.save_id = ? GROUP BY t.tag "
            "ORDER BY COALESCE(SUM(v.value), 0) DESC, t.tag ASC",
            (save_id,),
        )
        return " ".join(r[0] for r in rows)

    def has_tag(self, save_id, tag):
        return self.one("SELECT 1 FROM tags WHERE save_id = ? AND tag = ?", (save_id, tag)) is not None

    def add_tag(self, save_id, tag, user, max_list, max_by_user):
        """Adds a tag; returns None, or a refusal text when the list would grow past `max_list`
        characters or `user` has already added `max_by_user` tags (None: no such limit)."""
        with self.transaction():
            self.lock_save(save_id)
            if self.run("SELECT 1 FROM tags WHERE save_id = ? AND tag = ?", (save_id, tag)).fetchone():
                return None
            tags = [r[0] for r in self.run("SELECT tag FROM tags WHERE save_id = ?", (save_id,))]
            length = sum(len(t) for t in tags) + len(tags)  # the names and a space before each
            if length + len(tag) > max_list:
                return "Too many tags"
            if max_by_user is not None:
                mine = self.run("SELECT COUNT(*) FROM tags WHERE save_id = ? AND added_by = ?",
                                (save_id, user)).fetchone()[0]
                if mine >= max_by_user:
                    return "You may add only %d tags to someone else's simulation" % max_by_user
            self.run("INSERT INTO tags (save_id, tag, added_by) VALUES (?, ?, ?)", (save_id, tag, user))
            return None

    def delete_tag(self, save_id, tag):
        with self.transaction():
            self.lock_save(save_id)
            self.run("DELETE FROM tags WHERE save_id = ? AND tag = ?", (save_id, tag))
            self.run("DELETE FROM votes WHERE save_id = ? AND tag = ?", (save_id, tag))
            self.run("UPDATE saves SET score = (%s) WHERE id = ?" % SCORE_OF_SAVE, (save_id, save_id))

    def vote(self, save_id, tag, user, value):
        with self.transaction():
            self.lock_save(save_id)
            self.run(
                "INSERT INTO votes (save_id, tag, voter, value) VALUES (?, ?, ?, ?) "
                "ON CONFLICT (save_id, tag, voter) DO UPDATE SET value = excluded.value",
                (save_id, tag, user, value),
            )
            self.run("UPDATE saves SET score = (%s) WHERE id = ?" % SCORE_OF_SAVE, (save_id, save_id))

    def score(self, save_id):
        row = self.one("SELECT score FROM saves WHERE id = ?", (save_id,))
        return int(row[0]) if row else None

    # ---- search

    def search(self, words, author, by_date, start, count, votes_wanted):
        """Save lines of one page of a search."""
        where, params = [], []
        if author is not None:
            where.append("s.owner = ?")
            params.append(author)
        for w in words:
            where.append(
                "(LOWER(s.name) LIKE ? ESCAPE '\\' OR EXISTS "
                "(SELECT 1 FROM tags t WHERE t.save_id = s.id AND LOWER(t.tag) = ?))"
            )
            params.extend([like_pattern(w), w.lower()])
        sql = "SELECT s.id, s.owner, s.name, s.score FROM saves s"
        if where:
            sql += " WHERE " + " AND ".join(where)
        sql += " ORDER BY s.seq DESC" if by_date else " ORDER BY s.score DESC, s.seq DESC"
        sql += " LIMIT ? OFFSET ?"
        params.extend([count, start])
        lines = []
        for save_id, owner, name, score in self.all(sql, params):
            line = "%d %s %s" % (save_id, owner, name)
            lines.append(("%d " % score + line) if votes_wanted else line)
        return lines

    def popular_tags(self, count):
        rows = self.all(
            "SELECT tag, COUNT(*) AS n FROM tags GROUP BY tag ORDER BY n DESC, tag ASC LIMIT ?",
            (count,),
        )
        return ["TAG %s %d" % (tag, n) for tag, n in rows]


def create_private(path):
    """Creates the database file readable by its owner only: it holds the password digests, which
    act as credentials. An existing file keeps its mode."""
    if path == ":memory:" or os.path.exists(path):
        return
    folder = os.path.dirname(os.path.abspath(path))
    os.makedirs(folder, mode=0o700, exist_ok=True)
    try:
        fd = os.open(path, os.O_WRONLY | os.O_CREAT | os.O_EXCL, 0o600)
        os.close(fd)
    except FileExistsError:
        pass

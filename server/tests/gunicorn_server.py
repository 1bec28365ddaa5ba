#!/usr/bin/env python3
"""Runs the server as the several-machine set-up does, for the program's own tests: a fresh
PostgreSQL database named granulon_t<PORT> beside the one of BASE_URL, served by gunicorn with
several workers on a free loopback port. Prints "listening on 127.0.0.1:PORT" like the
standalone server; on SIGTERM (or when its parent ends, with --exit-with-parent) it stops
gunicorn and drops the database.

    gunicorn_server.py --pg BASE_URL [--workers 3] [--update-dir DIR] [--exit-with-parent]
"""

import argparse
import os
import signal
import socket
import subprocess
import sys
import time
import urllib.parse

SERVER_DIR = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, SERVER_DIR)


def database_url(base, name):
    parts = urllib.parse.urlsplit(base)
    return urllib.parse.urlunsplit(parts._replace(path="/" + name))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--pg", required=True)
    parser.add_argument("--workers", type=int, default=3)
    parser.add_argument("--update-dir")
    parser.add_argument("--exit-with-parent", action="store_true")
    args = parser.parse_args()
    import psycopg

    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        port = s.getsockname()[1]
    name = "granulon_t%d" % port
    admin = psycopg.connect(args.pg, autocommit=True)
    admin.execute("DROP DATABASE IF EXISTS " + name)
    admin.execute("CREATE DATABASE " + name)
    url = database_url(args.pg, name)
    env = dict(os.environ, GRANULON_DB=url, PYTHONDONTWRITEBYTECODE="1")
    if args.update_dir:
        env["GRANULON_UPDATE_DIR"] = args.update_dir
    gunicorn = subprocess.Popen(
        ["gunicorn", "--workers", str(args.workers), "--worker-class", "gthread", "--threads", "8",
         "--bind", "127.0.0.1:%d" % port,
         "--chdir", SERVER_DIR, "granulon_wsgi:application"],
        stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, env=env)
    stopping = []

    def stop(*_):
        stopping.append(1)
    signal.signal(signal.SIGTERM, stop)
    signal.signal(signal.SIGINT, stop)
    try:
        # The schema exists before the first request, so adduser can run at once.
        from granulon_store import Store
        Store(url).close()
        for _ in range(400):
            try:
                socket.create_connection(("127.0.0.1", port), timeout=0.5).close()
                break
            except OSError:
                time.sleep(0.05)
        print("listening on 127.0.0.1:%d" % port, flush=True)
        parent = os.getppid()
        while not stopping and gunicorn.poll() is None:
            time.sleep(0.1)
            if args.exit_with_parent and os.getppid() != parent:
                break
    finally:
        gunicorn.terminate()
        try:
            gunicorn.wait(timeout=10)
        except subprocess.TimeoutExpired:
            gunicorn.kill()
            gunicorn.wait()
        admin.execute("DROP DATABASE IF EXISTS %s WITH (FORCE)" % name)
        admin.close()
    return 0


if __name__ == "__main__":
    sys.exit(main())

#!/usr/bin/env python3
"""Load on the reference server, side by side in one run: the standalone server on SQLite, and
the WSGI application under gunicorn on PostgreSQL with 1, 2 and 4 workers. Each gets the same
database of example saves with tags, then 50 clients for a fixed time on a mix of front page,
searches, thumbnails, saves and tag lists, then one client on one kept connection.

    cmake -S . -B build-rel -DCMAKE_BUILD_TYPE=Release -DGRANULON_E2E=OFF
    cmake --build build-rel -j --target server_load_bench make_gallery
    scripts/with_postgres.sh /usr/bin/python3 bench/server_load.py --build build-rel [--seconds 10]

Without a PostgreSQL (GRANULON_TEST_PG, set by scripts/with_postgres.sh) only the SQLite rows run.
"""

import argparse
import os
import socket
import subprocess
import sys
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(ROOT, "server"))
sys.dont_write_bytecode = True

import granulon_gallery  # noqa: E402
from granulon_store import Store  # noqa: E402


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def wait_port(port, proc):
    for _ in range(400):
        if proc.poll() is not None:
            raise RuntimeError("server exited")
        try:
            socket.create_connection(("127.0.0.1", port), timeout=0.5).close()
            return
        except OSError:
            time.sleep(0.05)
    raise RuntimeError("server did not listen")


def seed(url, gallery, count):
    store = Store(url)
    store.reset()
    store.add_user("bench", "!", False)
    items = granulon_gallery.entries(gallery)
    for i in range(count):
        title, tags, data, thumb = items[i % len(items)]
        save_id = store.put_save("bench", "%s %d" % (title, i), data, thumb)
        for tag in tags + ["demo"]:
            store.add_tag(save_id, tag, "bench", 255, None)
    store.close()


def start_standalone(db):
    proc = subprocess.Popen([sys.executable, os.path.join(ROOT, "server", "granulon_server.py"), "serve",
                             "--db", db, "--port", "0"], stdout=subprocess.PIPE,
                            stderr=subprocess.DEVNULL)
    line = proc.stdout.readline().decode()
    return proc, int(line.rsplit(":", 1)[1])


def start_gunicorn(url, workers, threads=8):
    port = free_port()
    env = dict(os.environ, GRANULON_DB=url, PYTHONDONTWRITEBYTECODE="1")
    proc = subprocess.Popen(["gunicorn", "--workers", str(workers), "--worker-class", "gthread",
                             "--threads", str(threads), "--backlog", "1024", "--bind", "127.0.0.1:%d" % port,
                             "--chdir", os.path.join(ROOT, "server"), "granulon_wsgi:application"],
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, env=env)
    wait_port(port, proc)
    return proc, port


def stop(proc):
    proc.terminate()
    try:
        proc.wait(timeout=10)
    except subprocess.TimeoutExpired:
        proc.kill()
        proc.wait()


def load(bench, port, seconds, clients, saves):
    out = subprocess.run([bench, "127.0.0.1", str(port), str(seconds), str(clients), str(saves)],
                         capture_output=True, text=True, check=True).stdout.split()
    return dict(zip(out[0::2], out[1::2]))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", default=os.path.join(ROOT, "build-rel"))
    parser.add_argument("--seconds", type=float, default=10)
    parser.add_argument("--clients", type=int, default=50)
    parser.add_argument("--saves", type=int, default=300)
    args = parser.parse_args()
    bench = os.path.join(args.build, "bench", "server_load_bench")
    tmp = tempfile.TemporaryDirectory()
    gallery = os.path.join(tmp.name, "gallery")
    os.mkdir(gallery)
    subprocess.run([os.path.join(args.build, "server", "gallery", "make_gallery"), gallery], check=True)

    configs = [("standalone, SQLite, 1 process", "sqlite", os.path.join(tmp.name, "bench.db"), 0)]
    pg = os.environ.get("GRANULON_TEST_PG")
    if pg:
        configs += [("gunicorn, PostgreSQL, %d worker%s" % (w, "s" if w > 1 else ""), "pg", pg, w)
                    for w in (1, 2, 4)]
    else:
        print("no GRANULON_TEST_PG: PostgreSQL rows skipped (run under scripts/with_postgres.sh)")
    print("%d clients for %gs, then 1 client on one kept connection; %d saves" % (
        args.clients, args.seconds, args.saves))
    print("%-34s %9s %7s %7s %7s %7s | %9s %7s" % ("server", "req/s", "p50 ms", "p95 ms", "p99 ms",
                                                "errors", "1 conn/s", "p99 ms"))
    for name, kind, url, workers in configs:
        seed(url, gallery, args.saves)
        proc, port = start_standalone(url) if kind == "sqlite" else start_gunicorn(url, workers)
        try:
            load(bench, port, 1, args.clients, args.saves)  # warm up
            many = load(bench, port, args.seconds, args.clients, args.saves)
            one = load(bench, port, args.seconds, 1, args.saves)
        finally:
            stop(proc)
        print("%-34s %9s %7s %7s %7s %7s | %9s %7s" % (name, many["rps"], many["p50"], many["p95"],
                                                    many["p99"], many["errors"], one["rps"],
                                                    one["p99"]), flush=True)
    tmp.cleanup()


if __name__ == "__main__":
    main()

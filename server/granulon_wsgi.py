"""The simulation server as a WSGI application for a multi-process server such as gunicorn:

    GRANULON_DB=postgresql://granulon@dbhost/granulon \
        gunicorn --workers 4 --bind 0.0.0.0:8080 --chdir server granulon_wsgi:application

Settings come from the environment: GRANULON_DB (database URL; required), GRANULON_UPDATE_DIR
(folder with version.txt and the update files), GRANULON_GALLERY (example saves imported into
an empty database), GRANULON_MAX_SAVES_PER_USER and GRANULON_MAX_BYTES_PER_USER. Each worker process opens its own connection on its first request.
"""

import os
import sys
import threading

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from granulon_app import App  # noqa: E402
import granulon_gallery  # noqa: E402
from granulon_store import Store  # noqa: E402

_app = None
_lock = threading.Lock()


def _make():
    url = os.environ.get("GRANULON_DB")
    if not url:
        raise RuntimeError("GRANULON_DB names no database")
    store = Store(url)
    gallery = os.environ.get("GRANULON_GALLERY")
    if gallery:
        granulon_gallery.import_once(store, gallery)
    limits = {}
    for key, name in (("max_saves", "GRANULON_MAX_SAVES_PER_USER"),
                      ("max_bytes", "GRANULON_MAX_BYTES_PER_USER")):
        if os.environ.get(name):
            limits[key] = int(os.environ[name])
    return App(store, os.environ.get("GRANULON_UPDATE_DIR") or None,
               verbose=bool(os.environ.get("GRANULON_VERBOSE")), **limits)


def application(environ, start_response):
    global _app
    if _app is None:
        with _lock:
            if _app is None:
                _app = _make()
    return _app(environ, start_response)

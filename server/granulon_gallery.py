"""Imports the example creations into a database the first time a server starts on it, so a new
user's online browser has something to open, vote on and learn from.

A gallery folder holds `gallery.txt`, one line per creation: the file stem, a tab, the title, a
tab and its tags separated by spaces; and beside it STEM.save and STEM.thumb, written by the
project's make_gallery tool from the real simulation."""

import os
import sys

import granulon_uploads as uploads

AUTHOR = "granulon"  # a locked account: nobody can sign in as the gallery's author
LOCKED = "!"
MAX_FILE = 4 * 1024 * 1024


def read_capped(path):
    with open(path, "rb") as f:
        data = f.read(MAX_FILE + 1)
    if len(data) > MAX_FILE:
        raise ValueError("%s is too large" % path)
    return data


def entries(folder):
    """(title, tags, save bytes, thumbnail bytes) of every good entry; bad ones are reported."""
    out = []
    with open(os.path.join(folder, "gallery.txt"), encoding="utf-8") as f:
        lines = f.read(1 << 20).splitlines()
    for line in lines:
        if not line.strip() or line.startswith("#"):
            continue
        parts = line.split("\t")
        if len(parts) != 3:
            sys.stderr.write("gallery: bad line %r\n" % line)
            continue
        stem, title, tags = parts
        try:
            data = read_capped(os.path.join(folder, stem + ".save"))
            thumb = read_capped(os.path.join(folder, stem + ".thumb"))
        except (OSError, ValueError) as e:
            sys.stderr.write("gallery: %s\n" % e)
            continue
        if uploads.check_save(data) or uploads.check_thumbnail(thumb):
            sys.stderr.write("gallery: %s does not decode\n" % stem)
            continue
        out.append((title, tags.split(), data, thumb))
    return out


def import_once(store, folder):
    """Imports the gallery unless this database has had it before. Returns the number imported."""
    if store.meta("gallery") is not None:
        return 0
    try:
        items = entries(folder)
    except OSError as e:
        sys.stderr.write("gallery: %s\n" % e)
        return 0
    if not store.set_meta_if_new("gallery", "imported"):
        return 0  # another process got there first
    if store.user(AUTHOR) is None:
        store.add_user(AUTHOR, LOCKED, False)
    # The newest comes first in the browser, so the first of the index is stored last.
    for title, tags, data, thumb in reversed(items):
        save_id = store.put_save(AUTHOR, title, data, thumb)
        for tag in tags:
            store.add_tag(save_id, tag, AUTHOR, 255, None)
    return len(items)

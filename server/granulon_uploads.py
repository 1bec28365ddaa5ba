"""Checks that an uploaded simulation save and thumbnail decode as the program reads them, so the
server never stores bytes that every client would refuse. Each returns None when the bytes are
good, else the reason."""

import bz2
import struct

SAVE_MAGIC = b"fuCK"
SAVE_VERSION = 24  # newest save layout the program reads
THUMB_MAGIC = b"ShIt"
THUMB_VERSION = 22
CELL_SIZE = 4
CELL_COLS, CELL_ROWS = 136, 96
WALL_FAN = 4
HIGHEST_ELEMENT = 21  # ACID
CLNE, SPRK = 9, 15
THUMB_WALL = 255
THUMB_BYTES = 544 * 384
# Largest payload a save of the whole area can have: every cell a fan, every pixel a cloner,
# sixteen signs of 255 characters.
MAX_SAVE_PAYLOAD = 1087825

_NOT_ELEMENTS = bytes(range(HIGHEST_ELEMENT + 1))
_THUMB_VALUES = bytes(range(HIGHEST_ELEMENT + 1)) + bytes([THUMB_WALL])


def _inflate(stream, cap):
    """The bzip2 stream's content, or None when it is damaged, longer than `cap` bytes, does not
    end, or is followed by anything."""
    d = bz2.BZ2Decompressor()
    try:
        out = d.decompress(stream, max_length=cap + 1)
    except (OSError, ValueError, EOFError):
        return None
    if len(out) > cap or not d.eof or d.unused_data:
        return None
    return out


def check_save(data):
    if len(data) < 16 or data[:4] != SAVE_MAGIC:
        return "not a save"
    version, cell, bw, bh, declared = struct.unpack_from("<BBBBI", data, 4)
    if version > SAVE_VERSION:
        return "newer version"
    if cell != CELL_SIZE or not (1 <= bw <= CELL_COLS and 1 <= bh <= CELL_ROWS):
        return "bad grid"
    if declared > MAX_SAVE_PAYLOAD:
        return "payload too long"
    payload = _inflate(data[12:], declared)
    if payload is None:
        return "bad compression"
    pos = bw * bh
    if len(payload) < pos:
        return "walls truncated"
    fans = payload[:pos].count(WALL_FAN)
    pos += 2 * fans
    pixels = 16 * bw * bh
    types = payload[pos:pos + pixels]
    if len(types) < pixels:
        return "types truncated"
    if types.translate(None, _NOT_ELEMENTS):
        return "unknown element"
    pos += pixels
    particles = pixels - types.count(0)
    ctypes = types.count(CLNE) + (types.count(SPRK) if version > 20 else 0)
    pos += 3 * particles + ctypes
    if pos > len(payload):
        return "particles truncated"
    if pos == len(payload):
        return None  # no sign section
    count = payload[pos]
    pos += 1
    for _ in range(count):
        if pos + 6 > len(payload):
            return "signs truncated"
        pos += 6 + payload[pos + 5]
        if pos > len(payload):
            return "signs truncated"
    return None


def check_thumbnail(data):
    if len(data) < 16 or data[:4] != THUMB_MAGIC:
        return "not a thumbnail"
    version, cell, cols, rows = data[4], data[5], data[6], data[7]
    if version > THUMB_VERSION:
        return "newer version"
    if cell != CELL_SIZE or cols != CELL_COLS or rows != CELL_ROWS:
        return "bad grid"
    image = _inflate(data[8:], THUMB_BYTES)
    if image is None or len(image) != THUMB_BYTES:
        return "bad compression"
    if image.translate(None, _THUMB_VALUES):
        return "bad pixel"
    return None

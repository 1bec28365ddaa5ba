"""Screen geometry and pixel checks shared by the tool strip and drawing tests."""
import time


# Tool ids of the strip: the elements, then the wall and special tools.
ELEMENTS = ["EMPTY", "DUST", "WATR", "OIL", "FIRE", "STNE", "LAVA", "GUN", "NITR", "CLNE", "GAS",
            "C4", "GOO", "ICE", "METL", "SPRK", "SNOW", "WOOD", "NEUT", "PLUT", "PLNT", "ACID"]
TOOL = {name: i for i, name in enumerate(ELEMENTS)}
TOOL.update({"CONDUCTOR": 22, "EWALL": 23, "DETECTOR": 24, "STREAMLINE": 25, "SIGN": 26, "FAN": 27,
             "LIQUID_WALL": 28, "ABSORB_WALL": 29, "WALL_ERASER": 30, "WALL": 31, "AIR_WALL": 32,
             "SOLID_WALL": 33})

COLOUR = {"WATR": (0x20, 0x30, 0xD0), "WOOD": (0xC0, 0xA0, 0x40), "DUST": (0xFF, 0xE0, 0xA0),
          "WALL": (0x80, 0x80, 0x80), "FAN": (0x80, 0x80, 0xFF), "SIGN_FRAME": (192, 192, 192),
          "BLACK": (0, 0, 0), "WHITE": (255, 255, 255), "RED": (255, 0, 0), "BLUE": (0, 0, 255),
          "MAGENTA": (255, 0, 255)}

# Bottom bar buttons: a point inside each.
BAR = {"open": (9, 433), "reload": (27, 433), "save": (100, 433), "tags": (270, 433),
       "erase": (375, 433), "sign_in": (430, 433), "mode": (485, 433), "pause": (501, 433)}

# Where the pointer rests while looking: in the bottom bar right of every button, so no tooltip,
# no brush outline (it is clipped to the simulation area) and no drawing.
PARK = (530, 441)

# The colour the display mode glyph at (481, 429) shows in each mode.
MODE_GLYPH = {0: [(128, 160, 255)], 1: [(255, 212, 32)], 2: [(212, 212, 212)],
              3: [(255, 0, 0), (255, 255, 64)]}


def tool_origin(tool_id):
    return (tool_id // 2) * 32 + 2, 386 + (tool_id % 2) * 20


def tool_centre(tool_id):
    x0, y0 = tool_origin(tool_id)
    return x0 + 14, y0 + 8


def pick(s, name, button=1):
    s.click(*tool_centre(TOOL[name]), button=button)


def bar_click(s, name, button=1):
    s.click(*BAR[name], button=button)


def park(s):
    s.move(*PARK)


def close(p, c, tol=8):
    return all(abs(a - b) <= tol for a, b in zip(p, c))


def count_colour(img, x0, y0, x1, y1, colour, tol=8):
    return img.count(x0, y0, x1, y1, lambda p: close(p, colour, tol))


def count_lit(img, x0, y0, x1, y1, level=24):
    return img.count(x0, y0, x1, y1, lambda p: max(p) > level)


def mark_colour(img, tool_id):
    """The colour of a button's selection mark (its top-left corner pixel)."""
    x0, y0 = tool_origin(tool_id)
    return img.pixel(x0 - 1, y0 - 1)


def display_mode_shown(img):
    """The display mode the bottom bar glyph shows, or None."""
    pix = img.region(479, 427, 492, 440)

    def has(c):
        return any(close(p, c, 2) for p in pix)
    found = [m for m, colours in MODE_GLYPH.items() if all(has(c) for c in colours)]
    if 3 in found:
        return 3
    return found[0] if len(found) == 1 else None


def quiet(s, seconds=1.0):
    """Lets the intro text, info message and tooltips fade with the pointer parked."""
    park(s)
    time.sleep(seconds)


def hurry_intro(s):
    """Any mouse press cuts the intro text to its last 50 frames; waits until it has gone (on an
    otherwise empty simulation area)."""
    s.click(*PARK)
    s.wait_pixels(lambda img: count_lit(img, 0, 0, 544, 384) == 0, timeout=20, what="the intro text to fade")


def wait_faded(s, timeout=20):
    """Parks the pointer and waits until the tooltip row is dark again."""
    park(s)
    return s.wait_pixels(lambda img: count_lit(img, 16, 358, 544, 372, 0) == 0, timeout=timeout,
                         what="the tooltip to fade")

#include "tools/edit_ops.h"

#include <cstddef>
#include <vector>

#include "sim/world.h"
#include "sim/particle_ops.h"

int tool_wall_code(int tool) {
    return tool == TOOL_FAN_MARK ? WALL_FAN_MARK : wall_code_of_tool(tool);
}

static bool streamline_nearby(int cx, int cy) {
    for (int j = cy - 1; j <= cy + 1; j++)
        for (int i = cx - 1; i <= cx + 1; i++)
            if (i >= 0 && i < CELL_COLS && j >= 0 && j < CELL_ROWS &&
                wall_grid[j * CELL_COLS + i] == WALL_STREAM)
                return true;
    return false;
}

static void paint_wall_cell(int x, int y, int tool, int code) {
    // Callers keep wall dabs inside the area; a stray one must not write past the grid.
    if (!in_area(x, y)) return;
    int cx = x / CELL_SIZE, cy = y / CELL_SIZE;
    if (tool == TOOL_STREAMLINE && streamline_nearby(cx, cy)) return;
    int c = cy * CELL_COLS + cx;
    wall_grid[c] = (uint8_t)code;
    if (tool == TOOL_FAN) {
        fan_vx[c] = 0.0f;
        fan_vy[c] = 0.0f;
    }
}

int brush(int x, int y, int radius, int tool) {
    int code = tool_wall_code(tool);
    if (code >= 0) {
        paint_wall_cell(x, y, tool, code);
        return 1;
    }
    if (tool == EMPTY) {
        for (int dy = -radius; dy <= radius; dy++)
            for (int dx = -radius; dx <= radius; dx++)
                if (dx * dx + dy * dy <= radius * radius && in_area(x + dx, y + dy))
                    remove_particle_at(x + dx, y + dy);
        return 1;
    }
    // The sign tool and ids outside the tables paint nothing.
    if (tool < 0 || tool >= ELEMENT_COUNT) return 1;
    int ok = 1;
    for (int dy = -radius; dy <= radius; dy++)
        for (int dx = -radius; dx <= radius; dx++)
            if (dx * dx + dy * dy <= radius * radius &&
                spawn_particle(-1, x + dx, y + dy, tool) == -1)
                ok = 0;
    return ok;
}

// Tools whose thick lines still get a dab at every minor step (one-cell dabs leave gaps otherwise).
static bool line_keeps_edges(int radius, int tool) {
    if (radius == 0) return true;
    if (radius < 0) return false;
    switch (tool) {
    case TOOL_CONDUCTOR:
    case TOOL_EWALL:
    case TOOL_DETECTOR:
    case TOOL_STREAMLINE:
    case TOOL_FAN:
    case TOOL_LIQUID_WALL:
    case TOOL_ABSORB_WALL:
    case TOOL_WALL:
    case TOOL_AIR_WALL:
    case TOOL_SOLID_WALL:
        return true;
    default:
        return false;
    }
}

void draw_line(int x1, int y1, int x2, int y2, int radius, int tool) {
    int adx = x2 > x1 ? x2 - x1 : x1 - x2;
    int ady = y2 > y1 ? y2 - y1 : y1 - y2;
    bool steep = ady > adx;
    // Work in (major, minor) coordinates.
    int a1 = steep ? y1 : x1, b1 = steep ? x1 : y1;
    int a2 = steep ? y2 : x2, b2 = steep ? x2 : y2;
    if (a1 > a2) {
        int t = a1;
        a1 = a2;
        a2 = t;
        t = b1;
        b1 = b2;
        b2 = t;
    }
    int major = a2 - a1;
    int minor = b2 > b1 ? b2 - b1 : b1 - b2;
    float m = major == 0 ? 0.0f : (float)minor / (float)major;
    int s = b1 < b2 ? 1 : -1;
    bool extra = line_keeps_edges(radius, tool);
    float err = 0.0f;
    int b = b1;
    for (int a = a1; a <= a2; a++) {
        if (steep)
            brush(b, a, radius, tool);
        else
            brush(a, b, radius, tool);
        err += m;
        if (err >= 0.5f) {
            b += s;
            err -= 1.0f;
            if (extra) {
                if (steep)
                    brush(b, a, radius, tool);
                else
                    brush(a, b, radius, tool);
            }
        }
    }
}

void draw_box(int x1, int y1, int x2, int y2, int tool) {
    if (x1 > x2) {
        int t = x1;
        x1 = x2;
        x2 = t;
    }
    if (y1 > y2) {
        int t = y1;
        y1 = y2;
        y2 = t;
    }
    for (int y = y1; y <= y2; y++)
        for (int x = x1; x <= x2; x++)
            brush(x, y, 1, tool);
}

namespace {

// The fill's working state. Pixels already dabbed by this fill never match again, so a dab that
// leaves its pixel unchanged (a refused streamline, a wall marker the eraser cannot remove)
// cannot make the fill revisit it forever.
struct Fill {
    int tool;
    int c;
    int d;
    int step;
    int top_limit; // rows above are visited only from rows greater than this
    std::vector<uint8_t> done;
};

// One recursion level: a filled span and which neighbour row it is scanning.
struct Span {
    int y;
    int left;
    int right;
    int px;
    int phase; // 0 scanning row y - step, 1 scanning row y + step
};

bool matches(const Fill& f, int px, int py) {
    if (!in_area(px, py)) return false;
    int p = pixel_index(px, py);
    if (f.done[p]) return false;
    return (int)(particle_grid[p] & 0xFF) == f.c && (int)wall_grid[cell_index(px, py)] == f.d;
}

// Extends and dabs the span through (x, y); 0 when a dab failed.
int fill_span(Fill& f, int x, int y, Span& out) {
    int left = x, right = x;
    while (left > 3 && matches(f, left - 1, y))
        left--;
    while (right < GRID_WIDTH - 4 && matches(f, right + 1, y))
        right++;
    for (int px = left; px <= right; px++) {
        f.done[pixel_index(px, y)] = 1;
        if (!brush(px, y, 0, f.tool)) return 0;
    }
    out = Span{y, left, right, left, 0};
    return 1;
}

} // namespace

int flood_fill(int x, int y, int tool, int match_element, int match_wall) {
    bool wall_tool = !is_element_tool(tool);
    int c = match_element, d = match_wall;
    if (c == -1) {
        c = 0;
        if (tool == EMPTY) {
            c = in_area(x, y) ? (int)(particle_grid[pixel_index(x, y)] & 0xFF) : 0;
            if (c == 0) return 0;
        }
    }
    if (d == -1) {
        d = 0;
        if (tool == TOOL_WALL_ERASER) {
            d = in_area(x, y) ? wall_grid[cell_index(x, y)] : 0;
            if (d == 0) return 0;
            // Blocking walls carry the marker in every pixel; match it instead of empty pixels.
            if (d == WALL_SOLID || particle_grid[pixel_index(x, y)] == WALL_BLOCKED) c = 0xFF;
        }
    }
    Fill f{tool,
           c,
           d,
           wall_tool ? CELL_SIZE : 1,
           wall_tool ? 7 : 4,
           std::vector<uint8_t>((std::size_t)GRID_WIDTH * GRID_HEIGHT, 0)};
    if (!matches(f, x, y)) return 1;
    const int bottom_limit = GRID_HEIGHT - 5; // 379

    // Recursion kept on the heap: a maze-shaped region nests thousands of spans deep.
    std::vector<Span> stack(1);
    if (!fill_span(f, x, y, stack.back())) return 0;
    while (!stack.empty()) {
        Span& s = stack.back();
        int ny = s.phase == 0 ? s.y - f.step : s.y + f.step;
        bool row_ok = s.phase == 0 ? s.y > f.top_limit : ny <= bottom_limit;
        int found = -1;
        if (row_ok) {
            for (; s.px <= s.right; s.px++) {
                if (matches(f, s.px, ny)) {
                    found = s.px++;
                    break;
                }
            }
        }
        if (found < 0) {
            if (s.phase == 0) {
                s.phase = 1;
                s.px = s.left;
            } else {
                stack.pop_back();
            }
            continue;
        }
        Span next;
        if (!fill_span(f, found, ny, next)) return 0;
        stack.push_back(next);
    }
    return 1;
}

int set_fan_direction(int x, int y, int drag_x, int drag_y) {
    if (!in_area(x, y) || wall_grid[cell_index(x, y)] != WALL_FAN) return 0;
    flood_fill(x, y, TOOL_FAN_MARK, -1, WALL_FAN);
    float vx = (float)(drag_x * 0.005), vy = (float)(drag_y * 0.005);
    for (int c = 0; c < CELL_COUNT; c++) {
        if (wall_grid[c] != WALL_FAN_MARK) continue;
        wall_grid[c] = WALL_FAN;
        fan_vx[c] = vx;
        fan_vy[c] = vy;
    }
    return 1;
}

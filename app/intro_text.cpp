/*
 * Builds the start-up text once and draws it and the short info messages with a shared fade. The
 * caller owns each timer, and the draw functions count it down by one per call, so they have to be
 * called once a frame. Raising a timer shows its text again, and a timer at 0 draws nothing.
 */
#include "app/intro_text.h"

#include <string>

#include "render/text.h"

static const char* const TITLE = "The Granulon";

static std::string build_intro() {
    std::string s;
    // '\b' is one backspace character, and the letter after it picks the colour: "\br" is two
    // characters, not a word.
    s += "\br";
    s += TITLE;
    s += "\n";
    // Rule glyphs (4 pixels each) under every inked column of the title.
    int bars = (text_width(TITLE) + 4) / 4;
    // The division leaves the rule at least as wide as the title: a width of 61 gives 65 / 4 = 16
    // glyphs, or 64 pixels.
    s += std::string((size_t)bars, '\x7f');
    s += "\n";
    s +=
        "\bwMaterials on the bottom right are walls, materials on the bottom left are particles.\n";
    s += "\n";
    s += "\bgPick your material from the bottom bar using mouse left/right buttons.\n";
    s += "Draw freeform lines by dragging your mouse left/right button across the drawing area.\n";
    s += "Shift+drag will create straight lines of particles.\n";
    s += "Ctrl+drag will result in filled rectangles.\n";
    s += "Ctrl+Shift+click will flood-fill a closed area.\n";
    s += "\n";
    s += "\boUse 'Z' for a zoom tool. Click to make the drawable zoom window stay around.\n";
    s += "Use 'S' to save parts of the window as 'stamps'.\n";
    s += "'L' will load the most recent stamp, 'K' shows a library of stamps you saved.\n";
    s += "\n";
    s += "\brQuestions, ideas and bug reports are welcome on the project's issue tracker.\n";
    s += "\bbShare your simulations with the Open and Save buttons in the bottom bar.\n";
    s += "\n";
    s += "\bgThis program is a community project, free to use, copy and change.\n";
    s += "\n";
    s += "\bgThanks to everyone who tested it, drew saves for it and reported what broke.\n";
    s += "Built with SDL for the window and bzip2 for every file it stores or sends.\n";
    s += "Have fun!";
    return s;
}

const char* intro_text() {
    // Built on the first call and kept for the whole run, so the returned pointer stays valid.
    static const std::string text = build_intro();
    return text.c_str();
}

int fade_alpha(int timer) {
    // 5 * 51 is 255, so the fade joins the opaque phase without a jump; a timer of 10 gives 50.
    return timer <= FADE_FRAMES ? 5 * timer : 255;
}

void draw_intro_text(Framebuffer fb, int* timer) {
    if (*timer <= 0) return;
    (*timer)--;
    // The timer was lowered first, so the last drawn frame has alpha 0.
    draw_text(fb, 16, 20, intro_text(), 255, 255, 255, fade_alpha(*timer));
}

void draw_info_message(Framebuffer fb, const char* message, int* timer) {
    if (*timer <= 0) return;
    (*timer)--;
    // Centred on the summed glyph widths: an empty message sits at x 272.
    int x = (SCREEN_WIDTH + 1 - text_advance(message)) / 2;
    draw_text(fb, x, 182, message, 255, 255, 255, fade_alpha(*timer));
}

/*
 * Checks a picture of the help window against the tables of lines and frames, and measures where
 * ink falls in it. picture_faults runs separate passes over the frames, the empty area and the
 * text lines, which add messages to one list and share the border and band tests to decide what a
 * pixel may be. looks_painted tells a caller that polls the window when a picture is complete
 * enough to judge. client_of_window_shot cuts the client area out of a whole-window picture, so
 * that the span functions can work on it in client coordinates.
 */
#include "help_picture.h"

#include <cstdio>

#include "ui/help_text.h"

namespace {

bool on_border(const HelpFrame& frame, int x, int y)
{
    // All four edges are inclusive: left, right, top and bottom name the border pixels themselves.
    bool inside = x >= frame.left && x <= frame.right && y >= frame.top && y <= frame.bottom;
    return inside && (x == frame.left || x == frame.right || y == frame.top || y == frame.bottom);
}

bool on_any_border(int x, int y)
{
    for (const HelpFrame& frame : kHelpFrames)
        if (on_border(frame, x, y)) return true;
    return false;
}

// Where line `i` may leave ink: its cell of 12 rows from its x to the right
// edge (nothing is measured, so the text runs on as far as it goes), and the
// row above and below it, where anti-aliasing leaves the faint edge of an
// outline that overshoots the cell by a fraction of a pixel.
bool in_band(int i, int x, int y)
{
    const HelpLine& line = kLinuxHelpLines[i];
    return x >= line.x && y >= line.y - 1 && y <= line.y + kHelpFontHeight;
}

// Clearly ink, not an anti-aliased edge.
bool is_ink(unsigned pixel) { return (pixel & 0xFF) < 0xC0; }

int band_at(int x, int y)
{
    // Where the bands of two lines overlap, the lower index wins.
    for (int i = 0; i < kHelpLineCount; ++i)
        if (in_band(i, x, y)) return i;
    return -1;
}

bool neutral_and_darker(unsigned pixel, unsigned than)
{
    // Only the low byte of `than` is compared, which is enough when it is itself a gray: 0x404040
    // passes against 0x808080, while 0x404050 fails as tinted.
    unsigned r = pixel >> 16, g = (pixel >> 8) & 0xFF, b = pixel & 0xFF;
    return r == g && g == b && r < (than & 0xFF);
}

std::string hex(unsigned pixel)
{
    char text[16];
    std::snprintf(text, sizeof text, "#%06X", pixel);
    return text;
}

std::string at(int x, int y) { return "(" + std::to_string(x) + "," + std::to_string(y) + ")"; }

void check_frames(const Image& client, std::vector<std::string>& faults)
{
    for (const HelpFrame& frame : kHelpFrames) {
        // The scan takes in a ring one pixel wide around the frame, so a border drawn too thick or
        // out of place shows up as well as a missing one.
        for (int y = frame.top - 1; y <= frame.bottom + 1; ++y) {
            for (int x = frame.left - 1; x <= frame.right + 1; ++x) {
                if (x < 0 || y < 0 || x >= client.width || y >= client.height) continue;
                unsigned pixel = client.at(x, y);
                int band = band_at(x, y);
                if (on_border(frame, x, y)) {
                    // Lines drawn after the frames may ink over them.
                    bool inked_over = band >= kLinesBeforeFrames && neutral_and_darker(pixel, kFrameGray);
                    if (pixel != kFrameGray && !inked_over)
                        faults.push_back("frame pixel " + at(x, y) + " is " + hex(pixel));
                } else {
                    // Gray is looked for only directly beside an edge, on either side; pixels
                    // deeper inside the frame are not judged here.
                    bool next_to_border = x == frame.left - 1 || x == frame.left + 1 || x == frame.right - 1 ||
                                          x == frame.right + 1 || y == frame.top - 1 || y == frame.top + 1 ||
                                          y == frame.bottom - 1 || y == frame.bottom + 1;
                    if (next_to_border && pixel == kFrameGray)
                        faults.push_back("frame gray next to the frame at " + at(x, y));
                }
            }
        }
    }
}

void check_background(const Image& client, std::vector<std::string>& faults)
{
    // The count comes last in the condition, so it rises only for faulty pixels, and a wholly
    // wrong picture adds 20 messages rather than one per pixel.
    int reported = 0;
    for (int y = 0; y < client.height; ++y)
        for (int x = 0; x < client.width; ++x)
            if (!on_any_border(x, y) && band_at(x, y) < 0 && client.at(x, y) != kBackground && reported++ < 20)
                faults.push_back("outside the text and frames, " + at(x, y) + " is " + hex(client.at(x, y)));
}

int leading_blanks(const char* text)
{
    int blanks = 0;
    while (text[blanks] == ' ') ++blanks;
    return blanks;
}

void check_lines(const Image& client, std::vector<std::string>& faults)
{
    for (int i = 0; i < kHelpLineCount; ++i) {
        const HelpLine& line = kLinuxHelpLines[i];
        if (line.x >= client.width || line.y + kHelpFontHeight > client.height) continue;
        // The limits start beyond any real pixel, so the first ink replaces them; bottom stays -1
        // when there is none.
        int left = client.width, top = client.height, bottom = -1;
        for (int y = line.y - 1; y <= line.y + kHelpFontHeight; ++y)
            for (int x = line.x; x < client.width; ++x)
                if (!on_any_border(x, y) && is_ink(client.at(x, y))) {
                    if (x < left) left = x;
                    if (y < top) top = y;
                    if (y > bottom) bottom = y;
                }
        std::string name = "line " + std::to_string(i + 1);
        if (bottom < 0) {
            faults.push_back(name + " has no ink");
            continue;
        }
        // A blank is half a cell wide in a fixed-pitch Korean face; a glyph
        // starts a pixel or two into its cell.
        int first_ink_limit = line.x + leading_blanks(line.text) * kHelpFontHeight / 2 + 3;
        // With two leading blanks and a 12-pixel cell the limit is line.x + 2 * 12 / 2 + 3, or
        // line.x + 15. Only a late start can be reported, since the scan begins at line.x.
        if (left > first_ink_limit)
            faults.push_back(name + " starts at x " + std::to_string(left) + ", not at " + std::to_string(line.x));
        // The point is the top of the cell: the tallest glyphs reach it.
        if (top > line.y + 1)
            faults.push_back(name + " begins at y " + std::to_string(top) + ", not at " + std::to_string(line.y));
        // A 12-pixel cell covers rows line.y to line.y + 11, so clear ink in row line.y + 12 is a
        // fault; a faint edge there is too light for is_ink.
        if (bottom >= line.y + kHelpFontHeight)
            faults.push_back(name + " runs below its cell, to y " + std::to_string(bottom));
    }
}

}  // namespace

std::vector<std::string> picture_faults(const Image& client)
{
    std::vector<std::string> faults;
    check_frames(client, faults);
    check_background(client, faults);
    check_lines(client, faults);
    return faults;
}

bool looks_painted(const Image& client)
{
    const HelpFrame& frame = kHelpFrames[0];
    // This comes before the first pixel is read, so a picture too small to hold the first frame
    // counts as unpainted.
    if (client.width <= frame.right || client.height <= frame.bottom) return false;
    if (client.at(frame.left, frame.top) != kFrameGray) return false;
    // The first frame's corner alone could come from a half-drawn window, so the last line must
    // also show some pixel that is not background.
    const HelpLine& last = kLinuxHelpLines[kHelpLineCount - 1];
    for (int y = last.y; y < last.y + kHelpFontHeight && y < client.height; ++y)
        for (int x = last.x; x < client.width; ++x)
            if (client.at(x, y) != kBackground) return true;
    return false;
}

InkSpan ink_span(const Image& client, int top, int bottom, int left, int right)
{
    // A left of -1 tells callers that no ink was found; both ends of a span are inclusive.
    InkSpan span{-1, -1};
    for (int y = top; y <= bottom && y < client.height; ++y)
        for (int x = left; x <= right && x < client.width; ++x) {
            const unsigned pixel = client.at(x, y);
            // All three channels must be dark, unlike in is_ink, which looks at the low byte
            // alone: 0x40FFFF is a colored fringe here, not ink.
            const bool clear_ink = (pixel >> 16) < 0xC0 && ((pixel >> 8) & 0xFF) < 0xC0 && (pixel & 0xFF) < 0xC0;
            if (!clear_ink || on_any_border(x, y)) continue;
            if (span.left < 0 || x < span.left) span.left = x;
            if (x > span.right) span.right = x;
        }
    return span;
}

std::vector<InkSpan> line_ink_spans(const Image& client)
{
    std::vector<InkSpan> spans;
    // The spans come in the order of kLinuxHelpLines, so callers can index them by line. Each
    // search covers the full width, so ink left of the line's x is measured too.
    for (const HelpLine& line : kLinuxHelpLines)
        spans.push_back(ink_span(client, line.y, line.y + kHelpFontHeight - 1, 0, client.width - 1));
    return spans;
}

namespace {

bool frame_tops_at(const Image& shot, int origin_x, int origin_y)
{
    for (const HelpFrame& frame : kHelpFrames) {
        // Checking the right end and the top row first keeps the reads below inside the picture.
        if (origin_x + frame.right >= shot.width || origin_y + frame.top >= shot.height) return false;
        for (int x = frame.left; x <= frame.right; ++x)
            if (shot.at(origin_x + x, origin_y + frame.top) != kFrameGray) return false;
    }
    return true;
}

}  // namespace

bool client_of_window_shot(const Image& window, Image& client)
{
    const HelpFrame& first = kHelpFrames[0];
    // Candidate origins are tried row by row from the top left, and the first one where the top
    // edges of all frames are exactly kFrameGray is taken. The client image is not touched until
    // then, so a failed search leaves it as it was.
    for (int origin_y = 0; origin_y + first.top < window.height; ++origin_y)
        for (int origin_x = 0; origin_x + first.left < window.width; ++origin_x) {
            if (!frame_tops_at(window, origin_x, origin_y)) continue;
            // The window's frame is as wide on the right and at the bottom as on the left.
            client.width = window.width - 2 * origin_x;
            // The left border's width stands in for the bottom one: with the origin at 4,30 in a
            // 500 x 400 window, the client is 500 - 8 = 492 wide and 400 - 30 - 4 = 366 high.
            client.height = window.height - origin_y - origin_x;
            client.pixels.clear();
            for (int y = 0; y < client.height; ++y)
                for (int x = 0; x < client.width; ++x) client.pixels.push_back(window.at(origin_x + x, origin_y + y));
            return true;
        }
    return false;
}

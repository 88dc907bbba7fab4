// What a screenshot of the help window's client area must show, checked
// pixel by pixel against the help text table.
#pragma once

#include <string>
#include <vector>

#include "x11_harness.h"

constexpr unsigned kBackground = 0xF0F0F0;
constexpr unsigned kFrameGray = 0x808080;

// Every fault found, one line each; empty when the picture is right. The
// image may be cut or larger than 570 x 400: only what it holds is checked.
std::vector<std::string> picture_faults(const Image& client);

// True once both frames and the last line are on the screen: the first paint is done.
bool looks_painted(const Image& client);

// The leftmost and rightmost x of clear ink in the rectangle from (left, top)
// to (right, bottom), the frames' borders left out; -1 and -1 where none.
struct InkSpan {
    int left, right;
};
InkSpan ink_span(const Image& client, int top, int bottom, int left, int right);
// The ink span of each line across the client area, in its 12-pixel cell rows.
std::vector<InkSpan> line_ink_spans(const Image& client);

// The client area of a shot of the whole window (frame and title bar
// included, as the Wine suite takes it), found by the top edges of the two
// gray frames at their client points; false when they are not in the shot.
bool client_of_window_shot(const Image& window, Image& client);

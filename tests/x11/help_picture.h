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

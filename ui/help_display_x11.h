// Opening the display for the help window without hanging on a server that
// accepts the connection and never answers (a stopped X server, a socket that
// something else listens on).
#pragma once

#include <X11/Xlib.h>

// How long the server may take to send its first reply, the connection setup.
constexpr int kDisplayAnswerWaitMs = 5000;

// XOpenDisplay(nullptr), waited for at most `wait_ms`: nullptr when there is
// no display or it has not answered by then (the attempt is left to itself and
// ends with the program).
Display* open_display_within(int wait_ms);

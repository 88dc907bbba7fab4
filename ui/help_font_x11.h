// The help font on X11: the counterpart of the Korean fixed-pitch font request
// of the Windows window, opened through fontconfig and Xft.
#pragma once

#include <X11/Xft/Xft.h>

#include "help_text.h"

// Opens the help font on the first call and hands back the same font on every
// later one; it is never closed. Chooses the first installed face of
// kHelpFaces that covers Hangul, else any fixed-pitch face that covers Korean,
// else any face that covers Korean, else any face with Hangul, else the
// monospace face; and sizes it so that its character cell (ascent + descent)
// is kHelpFontHeight pixels high. nullptr when no font at all can be opened.
XftFont* open_help_font(Display* display, int screen);

// Whether `font` has a glyph for every character of the help text: without
// one, the window draws boxes (or, without a font, no text at all).
bool draws_help_text(Display* display, XftFont* font);

// The faces asked for, in order of preference: the Windows window's face
// (its proportional and its fixed-pitch cut), then Korean monospace faces
// that Debian packages.
constexpr const char* kHelpFaces[] = {kHelpFace, "GulimChe", "NanumGothicCoding", "D2Coding"};

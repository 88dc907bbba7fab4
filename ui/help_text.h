// What the help window shows: 13 lines of usage text at fixed client-area
// points, and two gray frames around the two examples of line 10. Both
// platforms' windows share the points, the frames and the font; the words of
// the lines that tell how to call the program differ (a command prompt and a
// shortcut's Target field on Windows, a shell and a launcher's Exec line on
// Linux).
#pragma once

struct HelpLine {
    int x, y;          // top-left corner of the text, in client-area pixels
    const char* text;  // UTF-8
};

// A closed 1-pixel outline covering every pixel of x left..right, y top..bottom.
struct HelpFrame {
    int left, top, right, bottom;
};

constexpr int kHelpLineCount = 13;
constexpr int kHelpFrameCount = 2;
// Lines 1-7 are drawn before the frames, lines 8-13 after them.
constexpr int kLinesBeforeFrames = 7;
// Line 10, the one whose two examples stand inside the frames.
constexpr int kFramedLine = 9;

constexpr int kHelpWindowWidth = 570;   // outer size, frame and title bar included
constexpr int kHelpWindowHeight = 400;
constexpr int kHelpFontHeight = 12;     // character cell height in pixels
constexpr unsigned kFrameColour = 0x808080;  // 0xRRGGBB: RGB(128, 128, 128)
// The face of the text, as Korean Windows names it; other platforms ask for it
// first and fall back on faces of the same make.
constexpr char kHelpFace[] = "굴림";
// The same name in UTF-16, for the Windows font request: read alike by every
// Windows, whatever its ANSI code page, unlike the narrow name.
constexpr char16_t kHelpFaceUtf16[] = u"굴림";

extern const HelpLine kWindowsHelpLines[kHelpLineCount];
#ifndef _WIN32
// The Linux window's lines, and what the program prints where it shows no window.
extern const HelpLine kLinuxHelpLines[kHelpLineCount];
#endif
extern const HelpFrame kHelpFrames[kHelpFrameCount];

constexpr char kHelpClassName[] = "PELVANOUTPUTCLASS";
constexpr char kHelpTitle[] = "PELVAN_OUTPUT";

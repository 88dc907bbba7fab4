// The X11 help window against the Windows program's: each line that both
// windows word alike covers the same stretch of the client area, within 2
// pixels, as in the screenshot of the Windows window that the Wine suite
// takes, and so do line 10's two examples inside their frames where they are
// alike. A line that only Linux words so ends where its characters' cells end,
// as on Windows: half the 12-pixel cell for a character of one byte, a whole
// one for Hangul, whatever the face's own advance. Without a fresh screenshot
// (no Wine suite in this build), the committed one stands in. Another
// reference (a whole-window shot of the X11 window, so every line alike) and
// tolerance may be named in PELVAN_LAYOUT_REFERENCE and
// PELVAN_LAYOUT_TOLERANCE: an ARM build's window against this build's.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>
#include <thread>

#include "help_picture.h"
#include "ui/help_text.h"

namespace {

const char* reference_shot()
{
    if (const char* other = std::getenv("PELVAN_LAYOUT_REFERENCE")) return other;
    return std::ifstream(WINDOWS_SHOT_FRESH).good() ? WINDOWS_SHOT_FRESH : WINDOWS_SHOT_COMMITTED;
}

// The lines the reference picture shows.
const HelpLine* reference_lines()
{
    return std::getenv("PELVAN_LAYOUT_REFERENCE") ? kLinuxHelpLines : kWindowsHelpLines;
}

// The stretch of the cells of the characters of `text` drawn from `x` whose
// cells lie wholly within `left`..`right`, blanks left out; -1, -1 where none do.
InkSpan cell_span(const char* text, int x, int left, int right)
{
    InkSpan span{-1, -1};
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p; ++p) {
        if ((*p & 0xC0) == 0x80) continue;
        const int width = *p < 0x80 ? kHelpFontHeight / 2 : kHelpFontHeight;
        if (*p != ' ' && x >= left && x + width - 1 <= right) {
            if (span.left < 0) span.left = x;
            span.right = x + width - 1;
        }
        x += width;
    }
    return span;
}

int tolerance()
{
    const char* other = std::getenv("PELVAN_LAYOUT_TOLERANCE");
    return other != nullptr ? std::atoi(other) : 2;
}

Image painted_linux_client()
{
    XServer x;
    if (!start_x_server(x)) return {};
    Program program = start_program({}, x.name.c_str());
    Image client;
    if (Window window = wait_for_window(x.display, kHelpTitle, kHelpClassName, 10000)) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        do {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            XSync(x.display, False);
            client = grab(x.display, window);
        } while (!looks_painted(client) && std::chrono::steady_clock::now() < deadline);
        send_delete_window(x.display, window);
    }
    wait_for_exit(program, 1000);
    stop_x_server(x);
    return client;
}

}  // namespace

TEST(HelpLayout, EachLineCoversTheSameStretchAsOnWindows)
{
    const char* reference = reference_shot();
    const int kTolerance = tolerance();
    std::printf("reference picture: %s, tolerance %d px\n", reference, kTolerance);
    Image windows_shot, windows_client;
    ASSERT_TRUE(load_png(reference, windows_shot)) << reference;
    ASSERT_TRUE(client_of_window_shot(windows_shot, windows_client)) << "no help window frames in " << reference;

    const Image linux_client = painted_linux_client();
    ASSERT_TRUE(looks_painted(linux_client)) << "the X11 window was not painted";

    const HelpLine* reference_text = reference_lines();
    std::vector<InkSpan> windows_spans = line_ink_spans(windows_client);
    std::vector<InkSpan> linux_spans = line_ink_spans(linux_client);
    std::vector<std::string> names;
    std::vector<bool> alike;
    std::vector<InkSpan> cells;
    for (int i = 0; i < kHelpLineCount; ++i) {
        const HelpLine& line = kLinuxHelpLines[i];
        names.push_back("line " + std::to_string(i + 1));
        alike.push_back(std::string(line.text) == reference_text[i].text);
        cells.push_back(cell_span(line.text, line.x, 0, linux_client.width - 1));
    }
    // Line 10's two examples, each inside its frame.
    const HelpLine& framed_line = kLinuxHelpLines[kFramedLine];
    for (int f = 0; f < kHelpFrameCount; ++f) {
        const HelpFrame& frame = kHelpFrames[f];
        const int top = framed_line.y, bottom = framed_line.y + kHelpFontHeight - 1;
        const InkSpan inside = cell_span(framed_line.text, framed_line.x, frame.left + 1, frame.right - 1);
        windows_spans.push_back(ink_span(windows_client, top, bottom, frame.left + 1, frame.right - 1));
        // Where the words differ, the character whose cell the frame cuts ("or") is left out.
        const int from = alike[kFramedLine] ? frame.left + 1 : inside.left - 1;
        linux_spans.push_back(ink_span(linux_client, top, bottom, from, frame.right - 1));
        names.push_back("line 10 inside frame " + std::to_string(f + 1));
        alike.push_back(alike[kFramedLine]);
        cells.push_back(inside);
    }

    int compared = 0;
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (!alike[i]) {
            // A glyph starts a pixel or two into its cell and ends within it.
            SCOPED_TRACE(names[i] + " (Linux words): cells x " + std::to_string(cells[i].left) + "-" +
                         std::to_string(cells[i].right) + ", X11 x " + std::to_string(linux_spans[i].left) + "-" +
                         std::to_string(linux_spans[i].right));
            EXPECT_GE(linux_spans[i].left, cells[i].left - 1);
            EXPECT_LE(linux_spans[i].left, cells[i].left + 3);
            EXPECT_GE(linux_spans[i].right, cells[i].right - kHelpFontHeight / 2);
            EXPECT_LE(linux_spans[i].right, cells[i].right + 1);
            continue;
        }
        ++compared;
        SCOPED_TRACE(names[i] + ": reference x " + std::to_string(windows_spans[i].left) + "-" +
                     std::to_string(windows_spans[i].right) + ", X11 x " + std::to_string(linux_spans[i].left) +
                     "-" + std::to_string(linux_spans[i].right));
        ASSERT_GE(windows_spans[i].left, 0) << "no ink in the reference";
        EXPECT_NEAR(linux_spans[i].left, windows_spans[i].left, kTolerance);
        EXPECT_NEAR(linux_spans[i].right, windows_spans[i].right, kTolerance);
    }
    EXPECT_GT(compared, kHelpLineCount / 2) << "most lines are worded alike and so compared with the reference";
}

// The X11 help window against the Windows program's: each of the 13 lines
// covers the same stretch of the client area, within 2 pixels, as in the
// screenshot of the Windows window that the Wine suite takes, and so do line
// 10's two example targets inside their frames. Without a fresh screenshot (no
// Wine suite in this build), the committed one stands in. Another reference
// (a whole-window shot) and tolerance may be named in PELVAN_LAYOUT_REFERENCE
// and PELVAN_LAYOUT_TOLERANCE: an ARM build's window against this build's.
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

    std::vector<InkSpan> windows_spans = line_ink_spans(windows_client);
    std::vector<InkSpan> linux_spans = line_ink_spans(linux_client);
    std::vector<std::string> names;
    for (int i = 0; i < kHelpLineCount; ++i) names.push_back("line " + std::to_string(i + 1));
    // Line 10's two example targets, each inside its frame.
    const HelpLine& framed_line = kHelpLines[kFramedLine];
    for (int f = 0; f < kHelpFrameCount; ++f) {
        const HelpFrame& frame = kHelpFrames[f];
        const int top = framed_line.y, bottom = framed_line.y + kHelpFontHeight - 1;
        windows_spans.push_back(ink_span(windows_client, top, bottom, frame.left + 1, frame.right - 1));
        linux_spans.push_back(ink_span(linux_client, top, bottom, frame.left + 1, frame.right - 1));
        names.push_back("line 10 inside frame " + std::to_string(f + 1));
    }

    for (std::size_t i = 0; i < names.size(); ++i) {
        SCOPED_TRACE(names[i] + ": reference x " + std::to_string(windows_spans[i].left) + "-" +
                     std::to_string(windows_spans[i].right) + ", X11 x " + std::to_string(linux_spans[i].left) +
                     "-" + std::to_string(linux_spans[i].right));
        ASSERT_GE(windows_spans[i].left, 0) << "no ink in the reference";
        EXPECT_NEAR(linux_spans[i].left, windows_spans[i].left, kTolerance);
        EXPECT_NEAR(linux_spans[i].right, windows_spans[i].right, kTolerance);
    }
}

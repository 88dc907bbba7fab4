// The X11 help window against the Windows program's: each of the 13 lines
// covers the same stretch of the client area, within 2 pixels, as in the
// screenshot of the Windows window that the Wine suite takes, and so do line
// 10's two example targets inside their frames. Without a fresh screenshot (no
// Wine suite in this build), the committed one stands in.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>
#include <thread>

#include "help_picture.h"
#include "ui/help_text.h"

namespace {

constexpr int kTolerance = 2;

const char* windows_reference()
{
    return std::ifstream(WINDOWS_SHOT_FRESH).good() ? WINDOWS_SHOT_FRESH : WINDOWS_SHOT_COMMITTED;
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
    const char* reference = windows_reference();
    std::printf("Windows picture: %s\n", reference);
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
        SCOPED_TRACE(names[i] + ": Windows x " + std::to_string(windows_spans[i].left) + "-" +
                     std::to_string(windows_spans[i].right) + ", X11 x " + std::to_string(linux_spans[i].left) +
                     "-" + std::to_string(linux_spans[i].right));
        ASSERT_GE(windows_spans[i].left, 0) << "no ink on Windows";
        EXPECT_NEAR(linux_spans[i].left, windows_spans[i].left, kTolerance);
        EXPECT_NEAR(linux_spans[i].right, windows_spans[i].right, kTolerance);
    }
}

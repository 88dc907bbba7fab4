// help_shot_check: checks a screenshot of the help window against the help
// text table, pixel by pixel, in the window's client coordinates.
//
// Usage: help_shot_check SHOT.ppm CLIENT_X CLIENT_Y CLIENT_W CLIENT_H BACKGROUND [CLIENT_OUT.ppm]
//   SHOT.ppm      the whole screen, binary PPM with 8-bit samples
//   CLIENT_*      the client area's origin on the screen and its size
//   BACKGROUND    the button-face colour the client area is erased with, "R,G,B"
//   CLIENT_OUT    where to write the client area alone (to compare shots)
//
// Within the part of the client area that the shot shows:
// - every border pixel of both frames is RGB(128, 128, 128), but for the few
//   that line 10's glyphs cover;
// - each of the 13 lines leaves ink (dark pixels) in its 12-pixel band, from
//   its x on, and none left of it;
// - every other pixel outside the bands and frames is the background colour.
// Prints one line per fault and a summary; exit status 0 when there is none.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "ui/help_text.h"

namespace {

struct Image {
    int width = 0, height = 0;
    std::vector<unsigned char> rgb;
};

bool read_ppm(const char* path, Image& image)
{
    FILE* file = std::fopen(path, "rb");
    if (file == nullptr) return false;
    int maxval = 0;
    const bool header = std::fscanf(file, "P6 %d %d %d", &image.width, &image.height, &maxval) == 3 &&
                        maxval == 255 && std::fgetc(file) != EOF;
    image.rgb.resize(static_cast<std::size_t>(image.width) * image.height * 3);
    const bool body = header && std::fread(image.rgb.data(), 1, image.rgb.size(), file) == image.rgb.size();
    std::fclose(file);
    return body;
}

struct Colour {
    int r, g, b;
    bool operator==(const Colour& other) const { return r == other.r && g == other.g && b == other.b; }
};

struct Client {
    const Image& shot;
    int x, y, width, height;  // visible part of the client area, in its own coordinates

    Colour at(int cx, int cy) const
    {
        const unsigned char* p = &shot.rgb[(static_cast<std::size_t>(y + cy) * shot.width + (x + cx)) * 3];
        return {p[0], p[1], p[2]};
    }
    bool shows(int cx, int cy) const { return cx >= 0 && cy >= 0 && cx < width && cy < height; }
};

// Glyph pixels: the text colour is black; anti-aliased edges are lighter.
bool is_ink(Colour c) { return c.r < 160 && c.g < 160 && c.b < 160 && !(c == Colour{128, 128, 128}); }

bool on_frame_border(int cx, int cy)
{
    for (const HelpFrame& f : kHelpFrames) {
        const bool across = cx >= f.left && cx <= f.right && (cy == f.top || cy == f.bottom);
        const bool down = cy >= f.top && cy <= f.bottom && (cx == f.left || cx == f.right);
        if (across || down) return true;
    }
    return false;
}

// The rows that a line's glyphs may touch: its 12-pixel cell.
bool in_line_band(int cy, const HelpLine& line) { return cy >= line.y && cy < line.y + kHelpFontHeight; }

int faults = 0;

void fault(const std::string& text)
{
    if (++faults <= 40) std::printf("fault: %s\n", text.c_str());
}

// Line 10 is drawn after the frames, and with a 6-pixel character cell a few of
// its glyphs reach the frames' sides ("or" the left side of the second frame,
// "0x261" its right side): there a border pixel may be darker ink instead.
void check_frames(const Client& client)
{
    const HelpLine& framed_line = kWindowsHelpLines[kFramedLine];
    int overdrawn = 0;
    for (int cy = 0; cy < client.height; ++cy)
        for (int cx = 0; cx < client.width; ++cx) {
            if (!on_frame_border(cx, cy)) continue;
            const Colour c = client.at(cx, cy);
            if (c == Colour{128, 128, 128}) continue;
            const bool glyph = in_line_band(cy, framed_line) && c.r < 128 && c.r == c.g && c.g == c.b;
            if (glyph && ++overdrawn <= 12) continue;
            fault("frame pixel (" + std::to_string(cx) + "," + std::to_string(cy) + ") is " + std::to_string(c.r) +
                  "," + std::to_string(c.g) + "," + std::to_string(c.b));
        }
}

void check_lines(const Client& client)
{
    for (int index = 0; index < kHelpLineCount; ++index) {
        const HelpLine& line = kWindowsHelpLines[index];
        if (!client.shows(line.x, line.y)) continue;  // cut off by a smaller window
        int ink = 0, stray = 0;
        for (int cy = line.y; cy < line.y + kHelpFontHeight && cy < client.height; ++cy)
            for (int cx = 0; cx < client.width; ++cx) {
                if (!is_ink(client.at(cx, cy))) continue;
                if (cx >= line.x) ++ink;
                else ++stray;
            }
        const std::string name = "line " + std::to_string(index + 1);
        if (ink < 40) fault(name + ": only " + std::to_string(ink) + " ink pixels in its band");
        if (stray > 0) fault(name + ": " + std::to_string(stray) + " ink pixels left of x " + std::to_string(line.x));
    }
}

void check_background(const Client& client, Colour background)
{
    int wrong = 0;
    for (int cy = 0; cy < client.height; ++cy) {
        bool band = false;
        for (const HelpLine& line : kWindowsHelpLines) band = band || in_line_band(cy, line);
        if (band) continue;
        for (int cx = 0; cx < client.width; ++cx)
            if (!on_frame_border(cx, cy) && !(client.at(cx, cy) == background)) {
                if (wrong++ == 0)
                    fault("pixel (" + std::to_string(cx) + "," + std::to_string(cy) +
                          ") outside every line and frame is not the background");
            }
    }
    if (wrong > 1) fault(std::to_string(wrong) + " pixels outside every line and frame are not the background");
}

bool write_client(const Client& client, const char* path)
{
    FILE* file = std::fopen(path, "wb");
    if (file == nullptr) return false;
    std::fprintf(file, "P6\n%d %d\n255\n", client.width, client.height);
    for (int cy = 0; cy < client.height; ++cy)
        std::fwrite(&client.shot.rgb[(static_cast<std::size_t>(client.y + cy) * client.shot.width + client.x) * 3], 1,
                    static_cast<std::size_t>(client.width) * 3, file);
    return std::fclose(file) == 0;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 7 && argc != 8) {
        std::fputs("usage: help_shot_check SHOT.ppm CLIENT_X CLIENT_Y CLIENT_W CLIENT_H R,G,B [CLIENT_OUT.ppm]\n",
                   stderr);
        return 2;
    }
    Image shot;
    if (!read_ppm(argv[1], shot)) {
        std::fprintf(stderr, "help_shot_check: cannot read %s as an 8-bit PPM\n", argv[1]);
        return 2;
    }
    Colour background{};
    if (std::sscanf(argv[6], "%d,%d,%d", &background.r, &background.g, &background.b) != 3) return 2;

    const int x = std::atoi(argv[2]), y = std::atoi(argv[3]);
    int width = std::atoi(argv[4]), height = std::atoi(argv[5]);
    // The part of the client area that lies on the screen.
    if (x < 0 || y < 0 || x >= shot.width || y >= shot.height) {
        std::fputs("help_shot_check: the client area is off the screen\n", stderr);
        return 2;
    }
    if (x + width > shot.width) width = shot.width - x;
    if (y + height > shot.height) height = shot.height - y;
    const Client client{shot, x, y, width, height};

    check_frames(client);
    check_lines(client);
    check_background(client, background);
    if (argc == 8 && !write_client(client, argv[7])) return 2;

    std::printf("%s: %d faults in the client area %dx%d at (%d,%d)\n", faults ? "FAILED" : "ok", faults, width,
                height, x, y);
    return faults ? 1 : 0;
}

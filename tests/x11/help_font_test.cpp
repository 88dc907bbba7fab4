// The help font as the window opens it, on an Xvfb of its own: the preferred
// installed face, a 12-pixel cell, fixed pitch, and a glyph for every
// character of the help text; and on machines with other fonts (a private
// font configuration each), the face it falls back on.
#include <gtest/gtest.h>

#include <fontconfig/fontconfig.h>

#include <stdlib.h>

#include <filesystem>
#include <set>
#include <string>

#include "ui/help_font_x11.h"
#include "ui/help_text.h"
#include "font_fixture.h"
#include "x11_harness.h"

namespace {

bool installed(const char* family)
{
    FcPattern* pattern = FcPatternCreate();
    FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(family));
    FcObjectSet* objects = FcObjectSetBuild(FC_FAMILY, nullptr);
    FcFontSet* fonts = FcFontList(nullptr, pattern, objects);
    bool found = fonts && fonts->nfont > 0;
    if (fonts) FcFontSetDestroy(fonts);
    FcObjectSetDestroy(objects);
    FcPatternDestroy(pattern);
    return found;
}

std::set<FcChar32> characters_of_the_text()
{
    std::set<FcChar32> characters;
    for (const HelpLine& line : kLinuxHelpLines) {
        const FcChar8* at = reinterpret_cast<const FcChar8*>(line.text);
        int left = static_cast<int>(std::char_traits<char>::length(line.text));
        FcChar32 character;
        int used;
        while (left > 0 && (used = FcUtf8ToUcs4(at, &character, left)) > 0) {
            characters.insert(character);
            at += used;
            left -= used;
        }
    }
    return characters;
}

int advance(Display* display, XftFont* font, FcChar32 character)
{
    XGlyphInfo extents;
    XftTextExtents32(display, font, &character, 1, &extents);
    return extents.xOff;
}

class HelpFont : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(start_x_server(x)); }
    void TearDown() override { stop_x_server(x); }
    XServer x;
};

TEST_F(HelpFont, IsThePreferredInstalledKoreanFaceWithATwelvePixelCell)
{
    XftFont* font = open_help_font(x.display, DefaultScreen(x.display));
    ASSERT_NE(font, nullptr);
    EXPECT_EQ(open_help_font(x.display, DefaultScreen(x.display)), font) << "opened once and kept";
    EXPECT_EQ(font->ascent + font->descent, kHelpFontHeight);

    const char* preferred = nullptr;
    for (const char* face : kHelpFaces)
        if (!preferred && installed(face)) preferred = face;
    ASSERT_NE(preferred, nullptr) << "no Korean fixed-pitch face is installed (scripts/setup installs one)";
    FcChar8* family = nullptr;
    ASSERT_EQ(FcPatternGetString(font->pattern, FC_FAMILY, 0, &family), FcResultMatch);
    EXPECT_STREQ(reinterpret_cast<const char*>(family), preferred);
}

// Fixed pitch as a Korean terminal face has it: one advance for every Latin
// character and a wider one, about twice as wide, for every Hangul syllable
// (each rounded to whole pixels on its own).
TEST_F(HelpFont, DrawsEveryCharacterOfTheTextInFixedPitch)
{
    XftFont* font = open_help_font(x.display, DefaultScreen(x.display));
    ASSERT_NE(font, nullptr);
    std::set<int> latin, hangul;
    for (FcChar32 character : characters_of_the_text()) {
        EXPECT_TRUE(XftCharExists(x.display, font, character)) << "U+" << std::hex << character << " is drawn as a box";
        bool syllable = character >= 0xAC00 && character <= 0xD7A3;
        (syllable ? hangul : latin).insert(advance(x.display, font, character));
    }
    ASSERT_EQ(latin.size(), 1u) << "Latin advances differ";
    ASSERT_EQ(hangul.size(), 1u) << "Hangul advances differ";
    int cell = *latin.begin();
    EXPECT_GE(*hangul.begin(), 2 * cell - 1);
    EXPECT_LE(*hangul.begin(), 2 * cell);
}

// A machine with only these faces installed; `chosen` is the family the help
// font must come from ("" for none at all), `draws_text` whether it has every
// character of the text.
struct FontMachine {
    const char* id;
    std::vector<std::string> families;
    std::vector<FaceRename> renames;
    std::string chosen;
    bool draws_text;
};

const FontMachine kMachines[] = {
    {"PreferredFace", {"NanumGothicCoding", "NanumGothic", "DejaVu Sans Mono"}, {}, "NanumGothicCoding", true},
    // NanumGothicCoding under another name: a fixed-pitch Korean face of a make
    // the program does not ask for, chosen over a proportional Korean face
    // that the monospace alias names.
    {"OtherFixedPitchKoreanFace",
     {"NanumGothicCoding", "NanumGothic", "DejaVu Sans Mono"},
     {{"NanumGothicCoding", "Other Coding"}},
     "Other Coding",
     true},
    {"ProportionalKoreanFaceOnly", {"NanumMyeongjo", "DejaVu Sans Mono"}, {}, "NanumMyeongjo", true},
    {"LatinFacesOnly", {"DejaVu Sans Mono", "DejaVu Sans"}, {}, "DejaVu Sans Mono", false},
    {"NoFaceAtAll", {}, {}, "", false},
};

class HelpFontFallback : public ::testing::TestWithParam<FontMachine> {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(start_x_server(x));
        char pattern[] = "/tmp/pelvan-fonts-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        folder = pattern;
    }
    void TearDown() override
    {
        stop_x_server(x);
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }
    XServer x;
    std::string folder;
};

TEST_P(HelpFontFallback, TakesTheBestFaceThatIsInstalled)
{
    const FontMachine& machine = GetParam();
    std::vector<std::string> environment = make_font_fixture(folder, machine.families, machine.renames);
    ASSERT_FALSE(environment.empty()) << "a face of the machine is not installed (scripts/setup x11-tests)";
    Program probe = start_test_helper({HELP_FONT_PROBE_PATH}, x.name.c_str(), environment);
    std::string said = read_output(probe);
    ASSERT_EQ(wait_for_exit(probe, 10000), 0);
    if (machine.chosen.empty()) {
        // Xft finds no font at all where fontconfig offers none.
        EXPECT_EQ(said, "no font\n");
        return;
    }
    EXPECT_EQ(said, "family=" + machine.chosen + "\ndraws_text=" + (machine.draws_text ? "1" : "0") + "\n");
}

INSTANTIATE_TEST_SUITE_P(Machines, HelpFontFallback, ::testing::ValuesIn(kMachines),
                         [](const ::testing::TestParamInfo<FontMachine>& info) { return info.param.id; });

}  // namespace

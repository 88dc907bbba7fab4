#include "help_font_x11.h"

#include <cstring>

#include "help_text.h"

namespace {

XftFont* g_help_font = nullptr;

constexpr FcChar32 kHangulSyllableGa = 0xAC00;  // 가: a face without it draws boxes

bool covers_hangul(FcPattern* face)
{
    FcCharSet* charset = nullptr;
    return FcPatternGetCharSet(face, FC_CHARSET, 0, &charset) == FcResultMatch &&
           FcCharSetHasChar(charset, kHangulSyllableGa);
}

bool covers_korean(FcPattern* face)
{
    FcLangSet* languages = nullptr;
    return FcPatternGetLangSet(face, FC_LANG, 0, &languages) == FcResultMatch &&
           FcLangSetHasLang(languages, reinterpret_cast<const FcChar8*>("ko")) == FcLangEqual;
}

bool is_fixed_pitch(FcPattern* face)
{
    int spacing = FC_PROPORTIONAL;
    FcPatternGetInteger(face, FC_SPACING, 0, &spacing);
    return spacing >= FC_DUAL;  // dual: Hangul twice as wide as Latin, as in the Windows face
}

bool is_preferred(FcPattern* face)
{
    FcChar8* family = nullptr;
    for (int i = 0; FcPatternGetString(face, FC_FAMILY, i, &family) == FcResultMatch; ++i)
        for (const char* preferred : kHelpFaces)
            if (FcStrCmpIgnoreCase(family, reinterpret_cast<const FcChar8*>(preferred)) == 0) return true;
    return false;
}

// How well a face serves the text, lower is better: a preferred face, then
// any fixed-pitch face that covers Korean, then any face that covers Korean,
// then any face that has Hangul at all; kUnfit draws the Hangul as boxes.
constexpr int kUnfit = 4;
int rank_of(FcPattern* face)
{
    if (!covers_hangul(face)) return kUnfit;
    if (is_preferred(face)) return 0;
    if (!covers_korean(face)) return 3;
    return is_fixed_pitch(face) ? 1 : 2;
}

FcPattern* help_face_request(Display* display, int screen)
{
    FcPattern* request = FcPatternCreate();
    if (!request) return nullptr;
    for (const char* face : kHelpFaces)
        FcPatternAddString(request, FC_FAMILY, reinterpret_cast<const FcChar8*>(face));
    FcPatternAddString(request, FC_FAMILY, reinterpret_cast<const FcChar8*>("monospace"));
    FcPatternAddString(request, FC_LANG, reinterpret_cast<const FcChar8*>("ko"));
    FcPatternAddInteger(request, FC_SPACING, FC_MONO);
    FcPatternAddDouble(request, FC_PIXEL_SIZE, kHelpFontHeight);
    FcConfigSubstitute(nullptr, request, FcMatchPattern);
    XftDefaultSubstitute(display, screen, request);
    return request;
}

// Every installed face, in fontconfig's order for the request (the listed
// families first, then faces for Korean, then fixed pitch); the best ranked
// face is taken, the first of equals. Without any face that has Hangul, the
// first in fontconfig's order (monospace), which still draws the Latin
// characters. The result is ready to open.
FcPattern* choose_help_face(Display* display, int screen)
{
    FcPattern* request = help_face_request(display, screen);
    if (!request) return nullptr;
    FcResult result;
    FcFontSet* ranked = FcFontSort(nullptr, request, FcFalse, nullptr, &result);
    FcPattern* chosen = nullptr;
    if (ranked && ranked->nfont > 0) {
        FcPattern* best = ranked->fonts[0];
        int best_rank = rank_of(best);
        for (int i = 1; i < ranked->nfont && best_rank > 0; ++i) {
            const int rank = rank_of(ranked->fonts[i]);
            if (rank < best_rank) {
                best = ranked->fonts[i];
                best_rank = rank;
            }
        }
        chosen = FcFontRenderPrepare(nullptr, request, best);
    }
    if (ranked) FcFontSetDestroy(ranked);
    FcPatternDestroy(request);
    return chosen;
}

XftFont* open_at_pixel_size(Display* display, FcPattern* face, double pixel_size)
{
    FcPattern* sized = FcPatternDuplicate(face);
    if (!sized) return nullptr;
    FcPatternDel(sized, FC_PIXEL_SIZE);
    FcPatternAddDouble(sized, FC_PIXEL_SIZE, pixel_size);
    XftFont* font = XftFontOpenPattern(display, sized);  // owns `sized` on success
    if (!font) FcPatternDestroy(sized);
    return font;
}

int cell_height(const XftFont* font) { return font->ascent + font->descent; }

// Xft rounds ascent and descent up one by one, so the cell grows in steps that
// do not follow the pixel size exactly: walk in quarter pixels from the asked
// height to the nearest size whose cell is as high as asked, never higher.
XftFont* open_with_cell_height(Display* display, FcPattern* face, int wanted)
{
    constexpr double kStep = 0.25;
    constexpr int kMaxSteps = 48;  // 12 pixels either way
    double size = wanted;
    XftFont* font = open_at_pixel_size(display, face, size);
    if (!font) return nullptr;
    if (cell_height(font) > wanted) {
        for (int i = 0; i < kMaxSteps && cell_height(font) > wanted && size > kStep; ++i) {
            size -= kStep;
            XftFont* smaller = open_at_pixel_size(display, face, size);
            if (!smaller) break;
            XftFontClose(display, font);
            font = smaller;
        }
        return font;
    }
    for (int i = 0; i < kMaxSteps && cell_height(font) < wanted; ++i) {
        size += kStep;
        XftFont* larger = open_at_pixel_size(display, face, size);
        if (!larger) break;
        if (cell_height(larger) > wanted) {
            XftFontClose(display, larger);
            break;
        }
        XftFontClose(display, font);
        font = larger;
    }
    return font;
}

}  // namespace

XftFont* open_help_font(Display* display, int screen)
{
    if (g_help_font) return g_help_font;
    FcPattern* face = choose_help_face(display, screen);
    if (face) {
        g_help_font = open_with_cell_height(display, face, kHelpFontHeight);
        FcPatternDestroy(face);
    }
    if (!g_help_font) g_help_font = XftFontOpenName(display, screen, "monospace");
    return g_help_font;
}

bool draws_help_text(Display* display, XftFont* font)
{
    if (!font) return false;
    for (const HelpLine& line : kLinuxHelpLines) {
        const FcChar8* at = reinterpret_cast<const FcChar8*>(line.text);
        int left = static_cast<int>(std::strlen(line.text));
        FcChar32 character;
        for (int used; left > 0 && (used = FcUtf8ToUcs4(at, &character, left)) > 0; at += used, left -= used)
            if (!XftCharExists(display, font, character)) return false;
    }
    return true;
}

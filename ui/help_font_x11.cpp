#include "help_font_x11.h"

#include "help_text.h"

namespace {

XftFont* g_help_font = nullptr;

constexpr FcChar32 kHangulSyllableGa = 0xAC00;  // 가: a face without it draws boxes

bool covers_hangul(FcPattern* font)
{
    FcCharSet* charset = nullptr;
    return FcPatternGetCharSet(font, FC_CHARSET, 0, &charset) == FcResultMatch &&
           FcCharSetHasChar(charset, kHangulSyllableGa);
}

// The installed face nearest to the request: fontconfig ranks the faces by the
// family list first, so the first listed face that is installed leads; the
// first ranked face that can draw Hangul is taken. The result is ready to open.
FcPattern* choose_help_face(Display* display, int screen)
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

    FcResult result;
    FcFontSet* ranked = FcFontSort(nullptr, request, FcFalse, nullptr, &result);
    FcPattern* chosen = nullptr;
    if (ranked && ranked->nfont > 0) {
        FcPattern* best = ranked->fonts[0];
        for (int i = 0; i < ranked->nfont; ++i) {
            if (covers_hangul(ranked->fonts[i])) {
                best = ranked->fonts[i];
                break;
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

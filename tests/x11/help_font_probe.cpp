// Opens the help font as the window does, on $DISPLAY under the fontconfig
// configuration of its environment, and says which face it got:
// "family=<name>" and "draws_text=<0|1>" on two lines, or "no font".
#include <cstdio>

#include "ui/help_font_x11.h"

int main()
{
    Display* display = XOpenDisplay(nullptr);
    if (!display) return 2;
    XftFont* font = open_help_font(display, DefaultScreen(display));
    if (!font) {
        std::puts("no font");
        return 0;
    }
    FcChar8* family = nullptr;
    FcPatternGetString(font->pattern, FC_FAMILY, 0, &family);
    std::printf("family=%s\ndraws_text=%d\n", family ? reinterpret_cast<const char*>(family) : "",
                draws_help_text(display, font) ? 1 : 0);
    return 0;
}

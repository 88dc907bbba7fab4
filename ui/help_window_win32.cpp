// The help window on Windows, drawn with GDI's ANSI text calls.
//
// The help text table is compiled with code page 949 as the execution
// character set (cmake/windows.cmake), so its lines reach TextOutA as code page
// 949 bytes. TextOutA reads them in the code page of the font's character set
// (HANGEUL_CHARSET, so 949) on every Windows. The face name is different:
// CreateFontA would read it in the system's ANSI code page, which on an
// English or German Windows turns it into a name no font has, and the font
// mapper then picks a face without Hangul. So the face is named in UTF-16.
#include <windows.h>

#include "help_text.h"
#include "help_window.h"

namespace {

// Made when the window is created and kept until the process ends.
HFONT help_font;

static_assert(sizeof(wchar_t) == sizeof(char16_t), "Windows' wide characters are UTF-16 code units");

constexpr WORD kIconResource = 116;  // the program has no such icon: the window shows the default one

void draw_lines(HDC context, int first, int end)
{
    for (int index = first; index < end; ++index) {
        const HelpLine& line = kWindowsHelpLines[index];
        TextOutA(context, line.x, line.y, line.text, lstrlenA(line.text));
    }
}

void draw_frame(HDC context, const HelpFrame& frame)
{
    MoveToEx(context, frame.left, frame.top, nullptr);
    LineTo(context, frame.right, frame.top);
    LineTo(context, frame.right, frame.bottom);
    LineTo(context, frame.left, frame.bottom);
    LineTo(context, frame.left, frame.top);
}

void paint_help(HWND window)
{
    PAINTSTRUCT paint;
    HDC context = BeginPaint(window, &paint);
    SetBkMode(context, TRANSPARENT);
    SelectObject(context, help_font);
    draw_lines(context, 0, kLinesBeforeFrames);

    HPEN frame_pen = CreatePen(PS_SOLID, 1, RGB(kFrameColour >> 16, (kFrameColour >> 8) & 0xFF, kFrameColour & 0xFF));
    HGDIOBJ previous_pen = SelectObject(context, frame_pen);
    for (const HelpFrame& frame : kHelpFrames) draw_frame(context, frame);
    SelectObject(context, previous_pen);
    DeleteObject(frame_pen);

    // Line 10 goes on top of the frames.
    draw_lines(context, kLinesBeforeFrames, kHelpLineCount);
    EndPaint(window, &paint);
}

LRESULT CALLBACK help_window_proc(HWND window, UINT message, WPARAM w_param, LPARAM l_param)
{
    switch (message) {
    case WM_CREATE:
        help_font = CreateFontW(kHelpFontHeight, 0, 0, 0, 0, FALSE, FALSE, FALSE, HANGEUL_CHARSET, 0, 0, 0,
                                FIXED_PITCH | FF_MODERN, reinterpret_cast<const wchar_t*>(kHelpFaceUtf16));
        return 0;
    case WM_PAINT:
        paint_help(window);
        return 0;
    case WM_DESTROY:
        PostQuitMessage(0);
        return 0;
    default:
        return DefWindowProcA(window, message, w_param, l_param);
    }
}

int register_help_class(HINSTANCE instance)
{
    WNDCLASSA window_class;
    window_class.style = CS_HREDRAW | CS_VREDRAW;
    window_class.lpfnWndProc = help_window_proc;
    window_class.cbClsExtra = 0;
    window_class.cbWndExtra = 0;
    window_class.hInstance = instance;
    window_class.hIcon = LoadIconA(instance, MAKEINTRESOURCEA(kIconResource));
    window_class.hCursor = LoadCursorA(nullptr, IDC_ARROW);
    window_class.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
    window_class.lpszMenuName = nullptr;
    window_class.lpszClassName = kHelpClassName;
    return RegisterClassA(&window_class);
}

int create_help_window(HINSTANCE instance, int show_command)
{
    HWND window = CreateWindowExA(0, kHelpClassName, kHelpTitle, WS_OVERLAPPEDWINDOW, CW_USEDEFAULT, CW_USEDEFAULT,
                                  kHelpWindowWidth, kHelpWindowHeight, nullptr, nullptr, instance, nullptr);
    if (window == nullptr) return 0;
    ShowWindow(window, show_command);
    UpdateWindow(window);  // the first paint happens before the loop starts
    return 1;
}

}  // namespace

int run_help_window(void* instance, int show_command)
{
    HINSTANCE module = static_cast<HINSTANCE>(instance);
    if (register_help_class(module) == 0) return 0;
    if (create_help_window(module, show_command) == 0) return 0;

    MSG message;
    while (GetMessageA(&message, nullptr, 0, 0)) {
        TranslateMessage(&message);
        DispatchMessageA(&message);
    }
    return static_cast<int>(message.wParam);
}

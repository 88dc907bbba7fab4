#include "help_text.h"

namespace {

// Lines 11 and 12 repeat lines 4 and 7 word for word, on both platforms.
constexpr char kResetExplanation[] = "설명: 0x261 경광등을 모두 끄고, 초기 상태로 만든다";
constexpr char kOptionsExplanation[] = "옵션: 테스트 프로그램 tovak-mfc.exe를 실행해서 Function Call에 표시되는 내용";

constexpr char kPurpose[] = "1. 이 프로그램은 소스 레벨의 프로그램 수정이 곤란한 시스템에서, Shell 기능으로 경광등을";
constexpr char kPurposeGoesOn[] = "   제어하기 위한 프로그램입니다. 옵션을 주면 윈도우 창이 표시되지 않고 실행됩니다.";
constexpr char kOutputExplanation[] = "설명: 0x261 경광등의 적색 램프와 부저를 1초 주기로 깜빡임";
constexpr char kAddTheOption[] = "   항목에 다음과 같이 옵션을 추가하면, 더블 클릭하여서 경고등을 멈출 수 있습니다.";

}  // namespace

const HelpLine kWindowsHelpLines[kHelpLineCount] = {
    {30, 30, kPurpose},
    {30, 50, kPurposeGoesOn},
    {60, 80, "실행: C:\\>pelvan-output 0x261"},
    {60, 100, kResetExplanation},
    {60, 130, "실행: C:\\>pelvan-output 0x261,0x55,1,2,0,0"},
    {60, 150, kOutputExplanation},
    {60, 180, kOptionsExplanation},
    {30, 210, "2. 실행 파일(pelvan-output.exe)의 바로가기 아이콘을 만든 다음, '속성' 메뉴의 '대상(T)'"},
    {30, 230, kAddTheOption},
    {60, 260, "대상(T):  C:\\User...\\pelvan-output.exe 0x261   or   \"C:\\........output.exe\" 0x261"},
    {60, 280, kResetExplanation},
    {60, 300, kOptionsExplanation},
    {30, 330, "3. 바탕화면에 바로가기 아이콘을 여러개 만들어서, 상황별로 경광등을 제어할 수 있습니다."},
};

#ifndef _WIN32
// The same steps on a Linux desktop: a shell prompt, and a launcher (a
// .desktop file) whose Exec line is the call. Line 10's two examples fill the
// frames as the Windows targets do: a program by its path, and the installed
// one found in PATH.
const HelpLine kLinuxHelpLines[kHelpLineCount] = {
    {30, 30, kPurpose},
    {30, 50, kPurposeGoesOn},
    {60, 80, "실행: $ pelvan-output 0x261"},
    {60, 100, kResetExplanation},
    {60, 130, "실행: $ pelvan-output 0x261,0x55,1,2,0,0"},
    {60, 150, kOutputExplanation},
    {60, 180, kOptionsExplanation},
    {30, 210, "2. 실행 파일(pelvan-output)의 실행기(.desktop 파일)를 만든 다음, 그 파일의 'Exec'"},
    {30, 230, kAddTheOption},
    {60, 260, "실행기:   Exec=/home/.../pelvan-output 0x261   or   Exec=pelvan-output 0x261"},
    {60, 280, kResetExplanation},
    {60, 300, kOptionsExplanation},
    {30, 330, "3. 바탕화면에 실행기를 여러개 만들어서, 상황별로 경광등을 제어할 수 있습니다."},
};
#endif

const HelpFrame kHelpFrames[kHelpFrameCount] = {
    {110, 256, 330, 274},
    {352, 256, 525, 274},
};

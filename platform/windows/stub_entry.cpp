// The stub's entry point, in place of the C runtime's start-up code. The stub needs nothing that
// code prepares (argument vectors, the environment, a console, static constructors, which the
// link refuses: cmake/stub-image.cmake), and leaving it out keeps some 10 KB out of every
// installer. The C runtime proper is msvcrt.dll, which sets itself up when it is loaded.
#include "platform.h"

int WINAPI WinMain(HINSTANCE instance, HINSTANCE previous, LPSTR commandLine, int showCommand);

namespace {

// What follows the program's name on the command line, as the runtime's start-up passes it: the
// name ends at its closing quote, or unquoted at the first blank.
LPSTR ArgumentsOf(LPSTR line) {
    if (*line == '"') {
        ++line;
        while (*line != '\0' && *line != '"')
            ++line;
        if (*line == '"')
            ++line;
    } else {
        while (static_cast<unsigned char>(*line) > ' ')
            ++line;
    }
    while (*line == ' ' || *line == '\t')
        ++line;
    return line;
}

} // namespace

// Named to the linker as the image's entry point. It never returns: ExitProcess ends the process
// with WinMain's result, as the runtime's start-up does.
extern "C" [[noreturn]] void PlainsfxStubStart() {
    STARTUPINFOA startup{};
    GetStartupInfoA(&startup);
    const int show =
        (startup.dwFlags & STARTF_USESHOWWINDOW) != 0 ? startup.wShowWindow : SW_SHOWDEFAULT;
    ExitProcess(static_cast<UINT>(
        WinMain(GetModuleHandleA(nullptr), nullptr, ArgumentsOf(GetCommandLineA()), show)));
}

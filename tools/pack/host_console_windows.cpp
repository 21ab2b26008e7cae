// The machine that packs, on Windows: its processors and its console.
#include "pack.h"
#include "platform.h"

unsigned MachineCores() {
    SYSTEM_INFO info{};
    GetSystemInfo(&info);
    return info.dwNumberOfProcessors > 0 ? info.dwNumberOfProcessors : 1;
}

bool ErrorOutputIsTerminal() {
    // A console answers GetConsoleMode; a pipe, a file or NUL do not (_isatty would take NUL,
    // a character device, for a terminal).
    DWORD mode = 0;
    return GetConsoleMode(GetStdHandle(STD_ERROR_HANDLE), &mode) != 0;
}

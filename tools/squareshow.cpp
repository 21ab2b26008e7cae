// squareshow: shows the installer's progress square and steps it through progress values.
//
//   squareshow [VALUE] [--pause MILLISECONDS]
//
// Without VALUE it shows every value from 0 to 100, each for the pause (default 50 ms); with
// VALUE it shows just that one. Then it keeps the square up until it is closed (Alt+F4 on it),
// pumping with PumpMessages as the stub does, and ends. It prints "showing V" once V has been
// painted, and "closed after V" when the pump has seen the close, so that scripts can follow.
// Exit status: 0 once closed; 1 when the window cannot be made; 2 for a usage error.
#include "installer.h"
#include "platform.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

constexpr DWORD kDefaultPauseMs = 50;
// How often the square's messages are served while it waits.
constexpr DWORD kPumpIntervalMs = 10;

bool ParseNumber(const char* text, long low, long high, long& value) {
    char* end = nullptr;
    value = std::strtol(text, &end, 10);
    return end != text && *end == '\0' && value >= low && value <= high;
}

// Serves the square's messages for `milliseconds`, or until it is closed.
void Wait(DWORD milliseconds) {
    for (DWORD waited = 0; !cancelRequested; waited += kPumpIntervalMs) {
        PumpMessages();
        if (waited >= milliseconds)
            return;
        Sleep(kPumpIntervalMs);
    }
}

} // namespace

int main(int argc, char** argv) {
    long first = 0;
    long last = 100;
    long pause = kDefaultPauseMs;
    for (int i = 1; i < argc; ++i) {
        long value = 0;
        if (std::strcmp(argv[i], "--pause") == 0 && i + 1 < argc &&
            ParseNumber(argv[i + 1], 0, 60000, value)) {
            pause = value;
            ++i;
        } else if (ParseNumber(argv[i], 0, 100, value)) {
            first = last = value;
        } else {
            std::fprintf(stderr, "usage: squareshow [VALUE 0-100] [--pause MILLISECONDS]\n");
            return 2;
        }
    }

    const HWND window = CreateProgressWindow(GetModuleHandleA(nullptr));
    if (window == nullptr)
        return 1;
    long shown = first;
    for (long value = first; value <= last && !cancelRequested; ++value) {
        SetWindowLongA(window, GWL_USERDATA, value);
        InvalidateRect(window, nullptr, TRUE);
        PumpMessages();
        shown = value;
        std::printf("showing %ld\n", value);
        std::fflush(stdout);
        Wait(static_cast<DWORD>(pause));
    }
    while (!cancelRequested)
        Wait(kPumpIntervalMs);
    std::printf("closed after %ld\n", shown);
    std::fflush(stdout);
    return 0;
}

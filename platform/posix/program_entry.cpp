// The start-up of a program built over the layer, linked into programs that define WinMain (never
// into tests): what the platform's start-up code does for a Windows program.
#include "platform.h"

int main() {
    char noArguments[] = "";
    return WinMain(GetModuleHandleA(nullptr), nullptr, noArguments, SW_SHOWNORMAL);
}

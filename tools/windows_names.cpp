// File names as Windows treats them.
#include "windows_names.h"

#include <cctype>
#include <cstring>
#include <initializer_list>

bool IsDeviceName(const char* part, std::size_t length) {
    std::size_t base = 0;
    while (base < length && part[base] != '.')
        ++base;
    while (base > 0 && part[base - 1] == ' ')
        --base;
    if (base < 3 || base > 7)
        return false;
    char upper[8] = {};
    for (std::size_t i = 0; i < base; ++i)
        upper[i] = static_cast<char>(std::toupper(static_cast<unsigned char>(part[i])));
    for (const char* device : {"CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$"})
        if (std::strcmp(upper, device) == 0)
            return true;
    const auto digit = static_cast<unsigned char>(upper[3]);
    const bool numbered =
        (digit >= '1' && digit <= '9') || digit == 0xB9 || digit == 0xB2 || digit == 0xB3;
    return base == 4 &&
           (std::strncmp(upper, "COM", 3) == 0 || std::strncmp(upper, "LPT", 3) == 0) && numbered;
}

char ReservedNameCharacter(const char* part, std::size_t length) {
    for (std::size_t i = 0; i < length; ++i) {
        const auto c = static_cast<unsigned char>(part[i]);
        if ((c >= 1 && c <= 31) || (c != 0 && std::strchr("<>:\"|?*", c) != nullptr))
            return static_cast<char>(c);
    }
    return 0;
}

// The text-mode output stream on Windows: the C runtime's own.
#include "platform.h"

std::FILE* OpenTextOutput(const char* path) {
    return std::fopen(path, "wt");
}

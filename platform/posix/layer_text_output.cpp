// The text-mode output stream: a C stream over the layer's own file calls that stores every
// line feed as CR LF, as the Windows runtime's "wt" streams do.
#include "layer_internal.h"

#include <sys/types.h>

#include <cstdio>
#include <string>

namespace {

// The stream hands over what it has buffered; it is translated and written in one WriteFile,
// as the runtime writes its translated buffer. Returns the bytes taken, or 0 when the write
// failed, which puts the stream in its error state.
ssize_t WriteTranslated(void* cookie, const char* buffer, std::size_t size) {
    std::string translated;
    translated.reserve(size + size / 8);
    for (std::size_t i = 0; i < size; ++i) {
        if (buffer[i] == '\n')
            translated.push_back('\r');
        translated.push_back(buffer[i]);
    }
    DWORD written = 0;
    if (!WriteFile(static_cast<HANDLE>(cookie), translated.data(),
                   static_cast<DWORD>(translated.size()), &written, nullptr))
        return 0;
    return static_cast<ssize_t>(size);
}

int CloseFile(void* cookie) {
    return CloseHandle(static_cast<HANDLE>(cookie)) ? 0 : EOF;
}

} // namespace

std::FILE* OpenTextOutput(const char* path) {
    // What the runtime asks of the platform for "w": write access, shared reading and writing,
    // created or truncated.
    const HANDLE file = CreateFileA(path, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                    nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return nullptr;
    std::FILE* stream = ::fopencookie(file, "w", {nullptr, WriteTranslated, nullptr, CloseFile});
    if (stream == nullptr)
        CloseHandle(file);
    return stream;
}

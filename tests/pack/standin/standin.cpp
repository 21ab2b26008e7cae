// A stand-in for the installer stub in the packer's tests, built for Windows only. Started
// with a file name, it writes there what the loader shows it of its payload slot, RCDATA 1 in
// its own image (its size and CRC-32, or that there is none), and the platform's checksum of
// its own file beside the one its header states:
//
//     payload 1234 0a1b2c3d        or        payload none
//     checksum 0 0001f00d 0001f00d           (MapFileAndCheckSumA's status, header, computed)
//
// Exit status 0, or 2 when the report cannot be written.
#include <windows.h>

#include <imagehlp.h>
#include <zlib.h>

#include <cstdio>
#include <cstring>

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR commandLine, int) {
    char reportPath[MAX_PATH] = "";
    std::snprintf(reportPath, sizeof reportPath, "%s", commandLine);
    std::size_t length = std::strlen(reportPath);
    if (length >= 2 && reportPath[0] == '"' && reportPath[length - 1] == '"') {
        std::memmove(reportPath, reportPath + 1, length - 2);
        reportPath[length - 2] = '\0';
    }
    std::FILE* report = std::fopen(reportPath, "w");
    if (report == nullptr)
        return 2;

    HRSRC found = FindResourceA(nullptr, MAKEINTRESOURCEA(1), MAKEINTRESOURCEA(10));
    if (found == nullptr) {
        std::fprintf(report, "payload none\n");
    } else {
        const DWORD size = SizeofResource(nullptr, found);
        const void* data = LockResource(LoadResource(nullptr, found));
        const uLong crc = data != nullptr ? crc32(0, static_cast<const Bytef*>(data), size) : 0;
        std::fprintf(report, "payload %lu %08lx\n", static_cast<unsigned long>(size),
                     static_cast<unsigned long>(crc));
    }

    char self[MAX_PATH] = "";
    GetModuleFileNameA(nullptr, self, MAX_PATH);
    DWORD header = 0;
    DWORD computed = 0;
    const DWORD status = MapFileAndCheckSumA(self, &header, &computed);
    std::fprintf(report, "checksum %lu %08lx %08lx\n", static_cast<unsigned long>(status),
                 static_cast<unsigned long>(header), static_cast<unsigned long>(computed));
    return std::fclose(report) == 0 ? 0 : 2;
}

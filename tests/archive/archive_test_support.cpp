#include "archive_test_support.h"

namespace test {

StreamRead ReadCurrentEntry(DirectoryReader* directory, std::uint32_t piece) {
    StreamRead result;
    result.open = OpenEntryStream(directory);
    Bytes buffer(piece);
    for (;;) {
        result.lastRead = ReadEntryStream(directory, buffer.data(), piece);
        if (result.lastRead <= 0)
            break;
        result.data.insert(result.data.end(), buffer.begin(), buffer.begin() + result.lastRead);
    }
    result.verdict = CloseEntryStream(directory);
    return result;
}

InFolder::InFolder(const std::string& folder) {
    EXPECT_GT(GetCurrentDirectoryA(MAX_PATH, previous_), 0u);
    EXPECT_TRUE(SetCurrentDirectoryA(folder.c_str())) << folder;
}

InFolder::~InFolder() {
    EXPECT_TRUE(SetCurrentDirectoryA(previous_));
}

FileTimes ReadFileTimes(const std::string& path) {
    FileTimes times;
    HANDLE file = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    EXPECT_NE(file, INVALID_HANDLE_VALUE) << path;
    if (file == INVALID_HANDLE_VALUE)
        return times;
    FILETIME creation{}, access{}, write{};
    EXPECT_TRUE(GetFileTime(file, &creation, &access, &write)) << path;
    CloseHandle(file);
    times.creation = Ticks(creation);
    times.access = Ticks(access);
    times.write = Ticks(write);
    return times;
}

std::uint64_t FileTimeFromUnix(std::int64_t seconds) {
    constexpr std::int64_t secondsFrom1601To1970 = 11644473600;
    return static_cast<std::uint64_t>(seconds + secondsFrom1601To1970) * 10000000u;
}

Bytes Patched(Bytes bytes, std::size_t offset, std::uint32_t value, int width) {
    for (int i = 0; i < width; ++i)
        bytes.at(offset + i) = static_cast<std::uint8_t>(value >> (8 * i));
    return bytes;
}

} // namespace test

// Small helpers shared by the tests: fixture paths, scratch folders, whole-file reads.
// They use the C++ library only, so that they work the same over the Linux layer and over
// real Windows, and never stand in for the calls under test.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace test {

using Bytes = std::vector<std::uint8_t>;

// The full name of a file under tests/fixtures, in the form the platform's calls accept.
std::string FixturePath(const std::string& name);

// The whole content of a file; fails the current test when it cannot be read.
Bytes ReadFileBytes(const std::string& path);
void WriteFileBytes(const std::string& path, const Bytes& bytes);
inline Bytes ReadFixture(const std::string& name) {
    return ReadFileBytes(FixturePath(name));
}

// A new, empty folder under the temporary folder, removed with everything in it (read-only
// files included) when the object goes.
class ScratchFolder {
public:
    ScratchFolder();
    ~ScratchFolder();
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;

    // The folder's name, without a trailing separator.
    const std::string& path() const { return path_; }
    // `name` inside the folder, joined with the platform's separator.
    std::string operator/(const std::string& name) const;

private:
    std::string path_;
};

// True when the Windows build runs under Wine rather than on Windows.
bool RunningUnderWine();

// Where Wine and the platform's documentation disagree, the tests hold to the documentation
// and step aside under Wine, saying why.
#define SKIP_UNDER_WINE(reason)                                                                    \
    do {                                                                                           \
        if (::test::RunningUnderWine())                                                            \
            GTEST_SKIP() << "Wine differs from the documentation here: " << reason;                \
    } while (false)

} // namespace test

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

// Under Wine a file's read-only attribute is the absence of its Unix write bits, which bind an
// ordinary user and not root (root's CAP_DAC_OVERRIDE writes past them). So a run as root sees
// read-only files take writers, and a run as an ordinary user sees Wine itself refused where it
// writes to them (hidden and system, kept in an extended attribute). These say which of the two
// runs this is; both are false on Windows and over the Linux layer, which keeps read-only for
// root too.
bool WineRunsAsRoot();
bool WineRunsAsAnOrdinaryUser();

// Where Wine and the platform's documentation disagree, the tests hold to the documentation
// and step aside under Wine, saying why.
#define SKIP_UNDER_WINE(reason)                                                                    \
    do {                                                                                           \
        if (::test::RunningUnderWine())                                                            \
            GTEST_SKIP() << "Wine differs from the documentation here: " << reason;                \
    } while (false)

// Read-only files refusing writers can only be shown where the write bits bind. A root run
// under Wine steps aside; the suite's run as an ordinary user (unprivileged_wine.py) shows them.
#define SKIP_UNDER_WINE_AS_ROOT()                                                                  \
    do {                                                                                           \
        if (::test::WineRunsAsRoot())                                                              \
            GTEST_SKIP() << "the run is root, and Wine keeps read-only as the Unix write bits, "   \
                            "which root writes past; the suite's unprivileged run checks this";    \
    } while (false)

// Where Wine differs from the documentation only for an ordinary user, whom the write bits bind.
#define SKIP_UNDER_WINE_AS_AN_ORDINARY_USER(reason)                                                \
    do {                                                                                           \
        if (::test::WineRunsAsAnOrdinaryUser())                                                    \
            GTEST_SKIP() << "Wine differs from the documentation for an ordinary user here: "      \
                         << reason;                                                                \
    } while (false)

} // namespace test

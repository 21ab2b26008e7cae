#include "test_support.h"

#include <gtest/gtest.h>

#ifdef _WIN32
#include <windows.h>
#endif

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <system_error>

namespace fs = std::filesystem;

namespace test {

bool RunningUnderWine() {
#ifdef _WIN32
    const HMODULE ntdll = GetModuleHandleA("ntdll.dll");
    return ntdll != nullptr && GetProcAddress(ntdll, "wine_get_version") != nullptr;
#else
    return false;
#endif
}

namespace {

// Whether the process that opens files for this program may write past the Unix write bits
// (CAP_DAC_OVERRIDE in its effective capabilities). Asked of the kernel, through the Unix name
// space Wine offers under \\?\unix, rather than told by whoever starts the tests: a run started
// by hand then decides the same way, and the answer owes nothing to the read-only behaviour the
// tests check. /proc/self there is whichever process Wine opens files in (its server, today),
// and that runs with the program's rights. Without an answer the run counts as an ordinary one.
bool WritesPastWriteBits() {
    constexpr int kCapDacOverride = 1;
    std::ifstream status("\\\\?\\unix\\proc\\self\\status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("CapEff:", 0) == 0)
            return ((std::strtoull(line.c_str() + 7, nullptr, 16) >> kCapDacOverride) & 1) != 0;
    }
    return false;
}

} // namespace

bool WineRunsAsRoot() {
    static const bool root = RunningUnderWine() && WritesPastWriteBits();
    return root;
}

bool WineRunsAsAnOrdinaryUser() {
    return RunningUnderWine() && !WineRunsAsRoot();
}

std::string FixturePath(const std::string& name) {
    // A run as another user reads copies: this tree may be out of that user's reach.
    const char* copies = std::getenv("PLAINSFX_FIXTURE_DIR");
    return std::string(copies != nullptr && *copies != '\0' ? copies : PLAINSFX_FIXTURE_DIR) + "/" +
           name;
}

Bytes ReadFileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    EXPECT_TRUE(in.good()) << "cannot read " << path;
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteFileBytes(const std::string& path, const Bytes& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
    EXPECT_TRUE(out.good()) << "cannot write " << path;
}

ScratchFolder::ScratchFolder() {
    static std::atomic<unsigned> counter{0};
    const auto stamp = std::chrono::steady_clock::now().time_since_epoch().count();
    for (;;) {
        fs::path candidate = fs::temp_directory_path() / ("plainsfx-test-" + std::to_string(stamp) +
                                                          "-" + std::to_string(counter++));
        std::error_code error;
        if (fs::create_directory(candidate, error)) {
            path_ = candidate.string();
            return;
        }
        if (error) {
            ADD_FAILURE() << "cannot make a scratch folder: " << error.message();
            return;
        }
    }
}

ScratchFolder::~ScratchFolder() {
    if (path_.empty())
        return;
    std::error_code error;
    // Read-only files would stop the removal on Windows: give every entry write permission.
    for (auto it = fs::recursive_directory_iterator(path_, error);
         !error && it != fs::recursive_directory_iterator(); it.increment(error))
        fs::permissions(it->path(), fs::perms::owner_write, fs::perm_options::add, error);
    fs::remove_all(path_, error);
}

std::string ScratchFolder::operator/(const std::string& name) const {
    return (fs::path(path_) / name).string();
}

} // namespace test

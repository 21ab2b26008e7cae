// Temporary folder disposal where the platform itself can be the referee: PathExists and
// DeleteFolderNow run natively over the layer and, from the Windows builds, on real Win32 under
// Wine. ScheduleFolderDeletion writes to the platform's registrations and the Windows folder,
// so it is tried natively (disposal_layer_test.cpp) and under Wine only in a prefix of its own
// (restart_under_wine.py).
#include "installer.h"
#include "platform_test_support.h"

#include <string>

namespace test {
namespace {

TEST(PathExists, TellsWhetherAnythingIsThere) {
    ScratchFolder scratch;
    MakeFile(scratch / "file.txt");
    MakeFile(scratch / "locked.txt");
    ASSERT_TRUE(SetFileAttributesA((scratch / "locked.txt").c_str(), FILE_ATTRIBUTE_READONLY));
    ASSERT_TRUE(CreateDirectoryA((scratch / "folder").c_str(), nullptr));
    const struct {
        std::string path;
        bool exists;
    } rows[] = {
        {scratch / "file.txt", true},         {scratch / "locked.txt", true},
        {scratch / "folder", true},           {scratch.path(), true},
        {scratch / "missing", false},         {scratch / "missing/file.txt", false},
        {scratch / "file.txt/inside", false}, {"", false},
    };
    for (const auto& row : rows)
        EXPECT_EQ(PathExists(row.path.c_str()), row.exists) << "'" << row.path << "'";
    EXPECT_FALSE(PathExists(nullptr));
}

// The temporary folder as the run leaves it, and worse: read-only and hidden files, a read-only
// subfolder, a nested folder with content.
void FillLikeATemporaryFolder(const ScratchFolder& scratch, const std::string& name) {
    ASSERT_TRUE(CreateDirectoryA((scratch / name).c_str(), nullptr));
    for (const char* file : {"setup.exe", "data.bin", "readme.txt", "hidden.dat"})
        MakeFile(scratch / (name + "/" + file), file);
    ASSERT_TRUE(
        SetFileAttributesA((scratch / (name + "/readme.txt")).c_str(), FILE_ATTRIBUTE_READONLY));
    ASSERT_TRUE(SetFileAttributesA((scratch / (name + "/hidden.dat")).c_str(),
                                   FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM));
    ASSERT_TRUE(CreateDirectoryA((scratch / (name + "/sub")).c_str(), nullptr));
    ASSERT_TRUE(CreateDirectoryA((scratch / (name + "/sub/deeper")).c_str(), nullptr));
    MakeFile(scratch / (name + "/sub/deeper/inner.txt"));
    ASSERT_TRUE(SetFileAttributesA((scratch / (name + "/sub")).c_str(), FILE_ATTRIBUTE_READONLY));
}

TEST(DeleteFolderNow, RemovesTheFolderWithEverythingInIt) {
    ScratchFolder scratch;
    FillLikeATemporaryFolder(scratch, "zoinst1.tmp");
    FillLikeATemporaryFolder(scratch, "zoinst1.tmp2");
    MakeFile(scratch / "zoinst1.tmp.txt");
    EXPECT_EQ(DeleteFolderNow((scratch / "zoinst1.tmp").c_str()), 0);
    EXPECT_FALSE(PathExists((scratch / "zoinst1.tmp").c_str()));
    // Only that folder: not its neighbours whose names begin the same.
    EXPECT_TRUE(PathExists((scratch / "zoinst1.tmp2/sub/deeper/inner.txt").c_str()));
    EXPECT_TRUE(PathExists((scratch / "zoinst1.tmp.txt").c_str()));
}

TEST(DeleteFolderNow, ReportsWhatTheShellCouldNotDo) {
    ScratchFolder scratch;
    EXPECT_NE(DeleteFolderNow((scratch / "missing").c_str()), 0);

    FillLikeATemporaryFolder(scratch, "held");
    Handle held = Open(scratch / "held/data.bin", GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING);
    ASSERT_TRUE(held.valid());
    EXPECT_EQ(DeleteFolderNow((scratch / "held").c_str()),
              static_cast<int>(ERROR_SHARING_VIOLATION));
    EXPECT_TRUE(PathExists((scratch / "held/data.bin").c_str()));
    held.Reset();
    EXPECT_EQ(DeleteFolderNow((scratch / "held").c_str()), 0);
}

TEST(DeleteFolderNow, RefusesPathsItCannotPassOn) {
    ScratchFolder scratch;
    MakeFile(scratch / "kept.txt");
    ScopedCurrentFolder back;
    ASSERT_TRUE(SetCurrentDirectoryA(scratch.path().c_str()));
    const std::string overlong = scratch.path() + "\\" + std::string(MAX_PATH, 'x');
    for (const char* folder : {static_cast<const char*>(nullptr), "", overlong.c_str()})
        EXPECT_EQ(DeleteFolderNow(folder), static_cast<int>(ERROR_INVALID_PARAMETER));
    EXPECT_TRUE(PathExists((scratch / "kept.txt").c_str())) << "the current folder is left alone";
}

} // namespace
} // namespace test

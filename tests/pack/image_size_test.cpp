// The size warning of win32 installers: above 1 GiB, and for win32 alone.
#include "pack.h"

#include <gtest/gtest.h>

namespace test {
namespace {

TEST(ImageSize, Win32InstallersAboveOneGibibyteAreWarnedAbout) {
    struct SizeCase {
        StubArch arch;
        std::uint64_t size;
        bool warned;
    };
    const SizeCase cases[] = {
        {StubArch::win32, 40000, false},
        {StubArch::win32, WIN32_IMAGE_WARNING_SIZE, false},
        {StubArch::win32, WIN32_IMAGE_WARNING_SIZE + 1, true},
        {StubArch::win32, LARGEST_INSTALLER_IMAGE, true},
        {StubArch::win64, LARGEST_INSTALLER_IMAGE, false},
    };
    for (const SizeCase& c : cases) {
        PackMessages messages;
        WarnOfImageSize(c.arch, c.size, &messages);
        EXPECT_TRUE(messages.errors.empty());
        ASSERT_EQ(messages.warnings.size(), c.warned ? 1u : 0u) << c.size;
        if (c.warned) {
            EXPECT_EQ(messages.warnings[0],
                      "an installer of " + std::to_string(c.size) +
                          " bytes, over 1 GiB: 32-bit Windows maps it whole into one free range "
                          "of a process's 2 GiB of address space, and may find none that large, "
                          "so that it does not start");
        }
    }
}

} // namespace
} // namespace test

// The zlib that the Windows builds make for the stub (cmake/windows-zlib.cmake), as every Windows
// test links it: built with the options chosen for size, and sound on the paths those options
// change, the tables that are built on first use.
#include <gtest/gtest.h>
#include <zlib.h>

#include <string>

namespace {

// Bits of zlibCompileFlags(), as zlib.h documents them.
constexpr uLong BUILDFIXED_FLAG = 1ul << 12;
constexpr uLong DYNAMIC_CRC_TABLE_FLAG = 1ul << 13;
constexpr uLong NO_GZIP_FLAG = 1ul << 17;

TEST(StubZlib, IsDebiansVersionBuiltForSize) {
    EXPECT_STREQ(zlibVersion(), "1.2.13");
    const uLong flags = zlibCompileFlags();
    EXPECT_EQ(flags & BUILDFIXED_FLAG, BUILDFIXED_FLAG);
    EXPECT_EQ(flags & DYNAMIC_CRC_TABLE_FLAG, DYNAMIC_CRC_TABLE_FLAG);
    EXPECT_EQ(flags & NO_GZIP_FLAG, NO_GZIP_FLAG);
}

TEST(StubZlib, TablesBuiltOnFirstUseAreRight) {
    // The first crc32 call builds the CRC tables; "123456789" gives the CRC-32 check value.
    EXPECT_EQ(crc32(0, reinterpret_cast<const Bytef*>("123456789"), 9), 0xCBF43926u);

    // A raw deflate stream of fixed-code blocks, decoded through the fixed tables that inflate
    // builds on first use.
    std::string text;
    for (int i = 0; i < 200; ++i)
        text += "fixed codes, line " + std::to_string(i) + "\n";
    z_stream deflater{};
    ASSERT_EQ(deflateInit2(&deflater, 9, Z_DEFLATED, -MAX_WBITS, 8, Z_FIXED), Z_OK);
    std::string packed(deflateBound(&deflater, text.size()), '\0');
    deflater.next_in = reinterpret_cast<Bytef*>(text.data());
    deflater.avail_in = static_cast<uInt>(text.size());
    deflater.next_out = reinterpret_cast<Bytef*>(packed.data());
    deflater.avail_out = static_cast<uInt>(packed.size());
    ASSERT_EQ(deflate(&deflater, Z_FINISH), Z_STREAM_END);
    packed.resize(deflater.total_out);
    deflateEnd(&deflater);
    ASSERT_EQ(packed[0] & 0x06, 0x02) << "the first block uses the fixed codes";

    z_stream inflater{};
    ASSERT_EQ(inflateInit2(&inflater, -MAX_WBITS), Z_OK);
    std::string unpacked(text.size() + 1, '\0');
    inflater.next_in = reinterpret_cast<Bytef*>(packed.data());
    inflater.avail_in = static_cast<uInt>(packed.size());
    inflater.next_out = reinterpret_cast<Bytef*>(unpacked.data());
    inflater.avail_out = static_cast<uInt>(unpacked.size());
    EXPECT_EQ(inflate(&inflater, Z_SYNC_FLUSH), Z_STREAM_END);
    unpacked.resize(inflater.total_out);
    inflateEnd(&inflater);
    EXPECT_EQ(unpacked, text);
}

} // namespace

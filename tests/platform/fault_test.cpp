// The Linux layer's test-control side (native only): faults that count calls down and fire
// once or from then on, on one handle or on any, a full disk, capped transfers, and the
// counters tests use to prove that code closes what it opens.
#include "layer_control.h"
#include "platform_test_support.h"
#include "system_control.h"

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace test {
namespace {

using layer::Call;

constexpr DWORD kReadWrite = GENERIC_READ | GENERIC_WRITE;
// An error no layer call gives by itself, so it can only come from an injected fault.
constexpr DWORD kInjected = ERROR_HANDLE_EOF;
constexpr DWORD kUntouched = 0x12345;

std::int64_t Position(HANDLE file) {
    LONG high = 0;
    const DWORD low = SetFilePointer(file, 0, &high, FILE_CURRENT);
    return static_cast<std::int64_t>((std::uint64_t{static_cast<DWORD>(high)} << 32) | low);
}

std::uint64_t Ticks(const FILETIME& time) {
    return (std::uint64_t{time.dwHighDateTime} << 32) | time.dwLowDateTime;
}

bool Exists(const std::string& path) {
    return std::filesystem::exists(path);
}

class LayerControl : public ::testing::Test {
protected:
    void SetUp() override { layer::ResetLayer(); }
    void TearDown() override { layer::ResetLayer(); }
};

// ---------------------------------------------------------------------------------------------
// When a fault fires

struct CountdownRow {
    layer::Fault fault;
    const char* pattern; // one character per WriteFile call: '.' succeeds, 'F' fails
};

// Five one-byte writes in a row: the pattern says which fail. A failed write stores nothing,
// so the file ends up holding exactly the bytes of the writes that succeeded.
TEST_F(LayerControl, FaultsFireOnTheNthMatchingCallOnceOrFromThenOn) {
    const CountdownRow rows[] = {
        {layer::Fault{}, "F...."}, // the defaults: any call, the next one, ERROR_GEN_FAILURE
        {{Call::WriteFile, 1, ERROR_WRITE_FAULT, false, nullptr}, "F...."},
        {{Call::WriteFile, 3, ERROR_DISK_FULL, false, nullptr}, "..F.."},
        {{Call::WriteFile, 5, ERROR_ACCESS_DENIED, false, nullptr}, "....F"},
        {{Call::WriteFile, 6, ERROR_ACCESS_DENIED, false, nullptr}, "....."},
        {{Call::WriteFile, 1, ERROR_NOT_ENOUGH_MEMORY, true, nullptr}, "FFFFF"},
        {{Call::WriteFile, 4, kInjected, true, nullptr}, "...FF"},
        {{Call::ReadFile, 1, kInjected, true, nullptr}, "....."},
    };
    for (std::size_t i = 0; i < std::size(rows); ++i) {
        const CountdownRow& row = rows[i];
        SCOPED_TRACE(testing::Message() << "row " << i << " (" << row.pattern << ")");
        layer::ResetLayer();
        ScratchFolder scratch;
        Handle file = Open(scratch / "file.bin", GENERIC_WRITE, 0, CREATE_NEW);
        ASSERT_TRUE(file.valid());
        layer::InjectFault(row.fault);
        std::string kept;
        unsigned failures = 0;
        for (std::size_t call = 0; call < 5; ++call) {
            const char byte = static_cast<char>('a' + call);
            const bool fails = row.pattern[call] == 'F';
            DWORD written = 77;
            SetLastError(kUntouched);
            EXPECT_EQ(WriteFile(file.get(), &byte, 1, &written, nullptr) != FALSE, !fails)
                << "call " << call + 1;
            if (fails) {
                EXPECT_EQ(GetLastError(), row.fault.error) << "call " << call + 1;
                EXPECT_EQ(written, 0u) << "call " << call + 1;
                ++failures;
            } else {
                EXPECT_EQ(written, 1u) << "call " << call + 1;
                kept += byte;
            }
        }
        EXPECT_EQ(layer::FaultsFired(), failures);
        file.Reset();
        EXPECT_EQ(FileText(scratch / "file.bin"), kept);
    }
}

// The calls a sequence can make: on handle A or B, or on names.
enum class Op { ReadA, ReadB, SeekA, OpenFile, Attributes, DuplicateA, DuplicateB };

struct MatchRow {
    const char* what;
    Call call;
    unsigned nth;
    bool persistent;
    char handle; // 'A', 'B' or 0 for none
    std::vector<Op> ops;
    const char* pattern; // one character per op: '.' succeeds, 'F' fails
};

// A fault counts only the calls it matches: of its kind (every listed call for Call::Any) and
// on its handle; calls that take no handle never match a fault that names one.
TEST_F(LayerControl, FaultsCountOnlyTheCallsTheyMatch) {
    const MatchRow rows[] = {
        {"second read, any handle",
         Call::ReadFile,
         2,
         false,
         0,
         {Op::ReadA, Op::SeekA, Op::ReadB, Op::ReadA},
         "..F."},
        {"second read on A",
         Call::ReadFile,
         2,
         false,
         'A',
         {Op::ReadA, Op::ReadB, Op::SeekA, Op::ReadB, Op::ReadA},
         "....F"},
        {"third call of any kind",
         Call::Any,
         3,
         false,
         0,
         {Op::OpenFile, Op::SeekA, Op::Attributes, Op::ReadA},
         "..F."},
        {"second call of any kind on A",
         Call::Any,
         2,
         false,
         'A',
         {Op::ReadA, Op::OpenFile, Op::Attributes, Op::ReadB, Op::SeekA},
         "....F"},
        {"every call on A",
         Call::Any,
         1,
         true,
         'A',
         {Op::OpenFile, Op::Attributes, Op::ReadB, Op::ReadA, Op::SeekA, Op::DuplicateA},
         "...FFF"},
        {"duplicating B counts its source",
         Call::DuplicateHandle,
         1,
         false,
         'B',
         {Op::DuplicateA, Op::ReadB, Op::DuplicateB, Op::DuplicateB},
         "..F."},
        {"names only",
         Call::GetFileAttributesA,
         2,
         true,
         0,
         {Op::Attributes, Op::OpenFile, Op::ReadA, Op::Attributes, Op::Attributes},
         "...FF"},
    };
    for (const MatchRow& row : rows) {
        SCOPED_TRACE(row.what);
        layer::ResetLayer();
        ScratchFolder scratch;
        const std::string name = scratch / "file.txt";
        MakeFile(name, "0123456789");
        Handle a = Open(name, GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING);
        Handle b = Open(name, GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING);
        ASSERT_TRUE(a.valid() && b.valid());
        const HANDLE named = row.handle == 'A' ? a.get() : row.handle == 'B' ? b.get() : nullptr;
        layer::InjectFault({row.call, row.nth, kInjected, row.persistent, named});
        for (std::size_t i = 0; i < row.ops.size(); ++i) {
            char byte = 0;
            DWORD count = 0;
            HANDLE copy = nullptr;
            bool succeeded = false;
            SetLastError(kUntouched);
            switch (row.ops[i]) {
            case Op::ReadA:
            case Op::ReadB:
                succeeded = ReadFile(row.ops[i] == Op::ReadA ? a.get() : b.get(), &byte, 1, &count,
                                     nullptr) != FALSE;
                break;
            case Op::SeekA:
                succeeded = SetFilePointer(a.get(), 0, nullptr, FILE_BEGIN) == 0;
                break;
            case Op::OpenFile:
                succeeded = Open(name, GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING).valid();
                break;
            case Op::Attributes:
                succeeded = GetFileAttributesA(name.c_str()) != INVALID_FILE_ATTRIBUTES;
                break;
            case Op::DuplicateA:
            case Op::DuplicateB:
                succeeded = DuplicateHandle(GetCurrentProcess(),
                                            row.ops[i] == Op::DuplicateA ? a.get() : b.get(),
                                            GetCurrentProcess(), &copy, 0, FALSE,
                                            DUPLICATE_SAME_ACCESS) != FALSE;
                if (succeeded)
                    CloseHandle(copy);
                break;
            }
            const bool fails = row.pattern[i] == 'F';
            EXPECT_EQ(succeeded, !fails) << "op " << i + 1;
            if (fails) {
                EXPECT_EQ(GetLastError(), kInjected) << "op " << i + 1;
            }
        }
    }
}

TEST_F(LayerControl, SeveralFaultsCountSideBySide) {
    ScratchFolder scratch;
    MakeFile(scratch / "file.txt", "0123456789");
    Handle file = Open(scratch / "file.txt", GENERIC_READ, 0, OPEN_EXISTING);
    ASSERT_TRUE(file.valid());
    char byte = 0;
    DWORD count = 0;
    const auto read = [&] { return ReadFile(file.get(), &byte, 1, &count, nullptr) != FALSE; };
    const auto seek = [&] { return SetFilePointer(file.get(), 0, nullptr, FILE_CURRENT) == 1; };

    // Each counts its own calls: the second read fails one, the third call of any kind the
    // other.
    layer::InjectFault({Call::ReadFile, 2, ERROR_READ_FAULT, false, nullptr});
    layer::InjectFault({Call::Any, 3, ERROR_GEN_FAILURE, false, nullptr});
    EXPECT_TRUE(read());
    EXPECT_FALSE(read());
    EXPECT_EQ(GetLastError(), ERROR_READ_FAULT);
    EXPECT_FALSE(seek());
    EXPECT_EQ(GetLastError(), ERROR_GEN_FAILURE);
    EXPECT_TRUE(seek());
    EXPECT_EQ(layer::FaultsFired(), 2u);

    // A call that both reach fails once, and spends both.
    layer::ClearFaults();
    layer::InjectFault({Call::ReadFile, 1, ERROR_READ_FAULT, false, nullptr});
    layer::InjectFault({Call::Any, 1, ERROR_GEN_FAILURE, false, file.get()});
    EXPECT_FALSE(read());
    EXPECT_TRUE(GetLastError() == ERROR_READ_FAULT || GetLastError() == ERROR_GEN_FAILURE)
        << GetLastError();
    EXPECT_EQ(layer::FaultsFired(), 1u) << "one call failed, however many faults fired on it";
    EXPECT_TRUE(read()) << "both one-shot faults are spent";
}

// A call on a handle that is not open fails as it always does, and neither counts towards a
// fault nor in CallCount. Calls outside the list never fail, so cleanup always works.
TEST_F(LayerControl, ClosedHandlesAndUnlistedCallsAreNotCounted) {
    ScratchFolder scratch;
    MakeFile(scratch / "file.txt", "0123456789");
    Handle open = Open(scratch / "file.txt", GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING);
    Handle closed = Open(scratch / "file.txt", GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING);
    ASSERT_TRUE(open.valid() && closed.valid());
    const HANDLE stale = closed.Release();
    ASSERT_TRUE(CloseHandle(stale));
    const std::size_t reads = layer::CallCount(Call::ReadFile);

    layer::InjectFault({Call::ReadFile, 1, kInjected, false, nullptr});
    char byte = 0;
    DWORD count = 0;
    EXPECT_FALSE(ReadFile(stale, &byte, 1, &count, nullptr));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    EXPECT_EQ(layer::FaultsFired(), 0u);
    EXPECT_EQ(layer::CallCount(Call::ReadFile), reads);
    EXPECT_FALSE(ReadFile(open.get(), &byte, 1, &count, nullptr));
    EXPECT_EQ(GetLastError(), kInjected);
    EXPECT_EQ(layer::CallCount(Call::ReadFile), reads + 1);

    layer::InjectFault({Call::Any, 1, kInjected, true, nullptr});
    const std::size_t before = layer::CallCount(Call::Any);
    char folder[MAX_PATH * 4];
    FILETIME time{};
    EXPECT_GT(GetCurrentDirectoryA(sizeof folder, folder), 0u);
    EXPECT_TRUE(SetCurrentDirectoryA(folder));
    EXPECT_NE(GetStdHandle(STD_ERROR_HANDLE), INVALID_HANDLE_VALUE);
    EXPECT_TRUE(DosDateTimeToFileTime(0x21, 0, &time));
    EXPECT_TRUE(CloseHandle(open.Release()));
    EXPECT_EQ(layer::CallCount(Call::Any), before);
    EXPECT_EQ(layer::OpenHandleCount(), 0u);
}

// ---------------------------------------------------------------------------------------------
// A call failed on purpose does nothing else

// A file "file.bin" holding "0123456789", open for reading and writing with its pointer at 4
// and a known last write time; a closed file "other.txt" and an empty folder "empty".
struct World {
    ScratchFolder scratch;
    Handle file;
    std::string other = scratch / "other.txt";
    std::string empty = scratch / "empty";
    FILETIME written{0x11111111, 0x01D00000};
    World() {
        MakeFile(scratch / "file.bin", "0123456789");
        MakeFile(other, "other");
        EXPECT_TRUE(CreateDirectoryA(empty.c_str(), nullptr));
        file = Open(scratch / "file.bin", kReadWrite, 0, OPEN_EXISTING);
        EXPECT_TRUE(file.valid());
        EXPECT_EQ(SetFilePointer(file.get(), 4, nullptr, FILE_BEGIN), 4u);
        EXPECT_TRUE(SetFileTime(file.get(), nullptr, nullptr, &written));
    }
    // The state every row keeps unless it says otherwise.
    void CheckUntouched() {
        EXPECT_EQ(Position(file.get()), 4);
        EXPECT_EQ(FileText(scratch / "file.bin"), "0123456789");
        FILETIME now{};
        EXPECT_TRUE(GetFileTime(file.get(), nullptr, nullptr, &now));
        EXPECT_EQ(Ticks(now), Ticks(written));
        EXPECT_EQ(FileText(other), "other");
        EXPECT_EQ(GetFileAttributesA(other.c_str()), FILE_ATTRIBUTE_ARCHIVE);
        EXPECT_EQ(GetFileAttributesA(empty.c_str()), FILE_ATTRIBUTE_DIRECTORY);
    }
};

struct FailedCallRow {
    const char* what;
    Call call;
    bool (*act)(World&); // true when the call reported success
    void (*check)(World&);
};

void NoCheck(World&) {}

TEST_F(LayerControl, AFailedCallDoesNothingElse) {
    const FailedCallRow rows[] = {
        {"CreateFileA makes no file", Call::CreateFileA,
         [](World& w) { return Open(w.scratch / "new.txt", GENERIC_WRITE, 0, CREATE_NEW).valid(); },
         [](World& w) { EXPECT_FALSE(Exists(w.scratch / "new.txt")); }},
        {"CreateFileA truncates nothing", Call::CreateFileA,
         [](World& w) { return Open(w.other, GENERIC_WRITE, 0, CREATE_ALWAYS).valid(); }, NoCheck},
        {"ReadFile reads nothing", Call::ReadFile,
         [](World& w) {
             char buffer[5] = "####";
             DWORD count = 77;
             const bool ok = ReadFile(w.file.get(), buffer, 4, &count, nullptr) != FALSE;
             EXPECT_EQ(count, 0u);
             EXPECT_STREQ(buffer, "####");
             return ok;
         },
         NoCheck},
        {"WriteFile writes nothing", Call::WriteFile,
         [](World& w) {
             DWORD count = 77;
             const bool ok = WriteFile(w.file.get(), "xyz", 3, &count, nullptr) != FALSE;
             EXPECT_EQ(count, 0u);
             return ok;
         },
         NoCheck},
        {"SetFilePointer moves nothing", Call::SetFilePointer,
         [](World& w) {
             LONG high = 0x55;
             const bool ok =
                 SetFilePointer(w.file.get(), 2, &high, FILE_BEGIN) != INVALID_SET_FILE_POINTER;
             EXPECT_EQ(high, 0x55);
             return ok;
         },
         NoCheck},
        {"GetFileType", Call::GetFileType,
         [](World& w) { return GetFileType(w.file.get()) != FILE_TYPE_UNKNOWN; }, NoCheck},
        {"DuplicateHandle makes no handle", Call::DuplicateHandle,
         [](World& w) {
             HANDLE copy = nullptr;
             return DuplicateHandle(GetCurrentProcess(), w.file.get(), GetCurrentProcess(), &copy,
                                    0, FALSE, DUPLICATE_SAME_ACCESS) != FALSE;
         },
         NoCheck},
        {"DuplicateHandle still closes its source", Call::DuplicateHandle,
         [](World& w) {
             HANDLE copy = nullptr;
             Handle source = Open(w.other, GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING);
             EXPECT_TRUE(source.valid());
             const bool ok =
                 DuplicateHandle(GetCurrentProcess(), source.get(), GetCurrentProcess(), &copy, 0,
                                 FALSE, DUPLICATE_SAME_ACCESS | DUPLICATE_CLOSE_SOURCE);
             const DWORD error = GetLastError();
             EXPECT_FALSE(CloseHandle(source.Release())) << "the source should be closed";
             SetLastError(error);
             return ok;
         },
         NoCheck},
        {"CreatePipe makes no handles", Call::CreatePipe,
         [](World&) {
             HANDLE readEnd = nullptr, writeEnd = nullptr;
             return CreatePipe(&readEnd, &writeEnd, nullptr, 0) != FALSE;
         },
         NoCheck},
        {"SetFileTime sets nothing", Call::SetFileTime,
         [](World& w) {
             const FILETIME later{0x22222222, 0x01D10000};
             return SetFileTime(w.file.get(), &later, &later, &later) != FALSE;
         },
         NoCheck},
        {"GetFileTime", Call::GetFileTime,
         [](World& w) {
             FILETIME time{};
             return GetFileTime(w.file.get(), &time, &time, &time) != FALSE;
         },
         NoCheck},
        {"CreateDirectoryA makes no folder", Call::CreateDirectoryA,
         [](World& w) { return CreateDirectoryA((w.scratch / "new").c_str(), nullptr) != FALSE; },
         [](World& w) { EXPECT_FALSE(Exists(w.scratch / "new")); }},
        {"RemoveDirectoryA removes nothing", Call::RemoveDirectoryA,
         [](World& w) { return RemoveDirectoryA(w.empty.c_str()) != FALSE; }, NoCheck},
        {"DeleteFileA deletes nothing", Call::DeleteFileA,
         [](World& w) { return DeleteFileA(w.other.c_str()) != FALSE; }, NoCheck},
        {"GetFileAttributesA", Call::GetFileAttributesA,
         [](World& w) { return GetFileAttributesA(w.other.c_str()) != INVALID_FILE_ATTRIBUTES; },
         NoCheck},
        {"SetFileAttributesA changes nothing", Call::SetFileAttributesA,
         [](World& w) {
             return SetFileAttributesA(w.other.c_str(),
                                       FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN) != FALSE;
         },
         [](World& w) {
             std::error_code error;
             const auto perms = std::filesystem::status(w.other, error).permissions();
             EXPECT_NE(perms & std::filesystem::perms::owner_write, std::filesystem::perms::none);
         }},
        {"FindFirstFileA opens no search", Call::FindFirstFileA,
         [](World& w) {
             WIN32_FIND_DATAA data{};
             return FindFirstFileA((w.scratch / "*").c_str(), &data) != INVALID_HANDLE_VALUE;
         },
         NoCheck},
        {"FindNextFileA", Call::FindNextFileA,
         [](World& w) {
             WIN32_FIND_DATAA data{};
             const HANDLE search = FindFirstFileA((w.scratch / "*").c_str(), &data);
             const bool ok = FindNextFileA(search, &data) != FALSE;
             const DWORD error = GetLastError();
             FindClose(search);
             SetLastError(error);
             return ok;
         },
         NoCheck},
        {"GetFileSize", Call::GetFileSize,
         [](World& w) { return GetFileSize(w.file.get(), nullptr) != INVALID_FILE_SIZE; }, NoCheck},
        {"GetWindowsDirectoryA fills nothing", Call::GetWindowsDirectoryA,
         [](World& w) {
             layer::SetWindowsFolder(w.empty);
             char buffer[MAX_PATH] = "#";
             const bool ok = GetWindowsDirectoryA(buffer, MAX_PATH) != 0;
             EXPECT_STREQ(buffer, "#");
             return ok;
         },
         NoCheck},
        {"MoveFileExA moves nothing", Call::MoveFileExA,
         [](World& w) {
             return MoveFileExA(w.other.c_str(), (w.scratch / "moved").c_str(), 0) != FALSE;
         },
         NoCheck},
        {"MoveFileExA records no delayed deletion", Call::MoveFileExA,
         [](World& w) {
             return MoveFileExA(w.other.c_str(), nullptr, MOVEFILE_DELAY_UNTIL_REBOOT) != FALSE;
         },
         [](World&) { EXPECT_TRUE(layer::PendingOperations().empty()); }},
        {"MoveFileA moves nothing", Call::MoveFileA,
         [](World& w) {
             return MoveFileA(w.other.c_str(), (w.scratch / "moved").c_str()) != FALSE;
         },
         NoCheck},
        {"SHFileOperationA deletes nothing", Call::SHFileOperationA,
         [](World& w) {
             const std::string list = w.empty + std::string(2, '\0');
             SHFILEOPSTRUCTA operation{};
             operation.wFunc = FO_DELETE;
             operation.pFrom = list.c_str();
             operation.fFlags = FOF_SILENT | FOF_NOCONFIRMATION | FOF_NOERRORUI;
             const int result = SHFileOperationA(&operation);
             // The shell reports through its result, not the last error.
             EXPECT_EQ(result, static_cast<int>(kInjected));
             SetLastError(static_cast<DWORD>(result));
             return result == 0;
         },
         NoCheck},
    };
    for (const FailedCallRow& row : rows) {
        SCOPED_TRACE(row.what);
        layer::ResetLayer();
        World world;
        const std::size_t handles = layer::OpenHandleCount();
        const std::size_t calls = layer::CallCount(row.call);
        layer::InjectFault({row.call, 1, kInjected, false, nullptr});
        SetLastError(kUntouched);
        EXPECT_FALSE(row.act(world));
        EXPECT_EQ(GetLastError(), kInjected);
        EXPECT_EQ(layer::FaultsFired(), 1u);
        EXPECT_EQ(layer::CallCount(row.call), calls + 1);
        layer::ClearFaults();
        EXPECT_EQ(layer::OpenHandleCount(), handles);
        world.CheckUntouched();
        row.check(world);
    }
}

// ---------------------------------------------------------------------------------------------
// The full disk

struct DiskRow {
    std::uint64_t room;
    std::size_t cap; // LimitTransferSize; 0: none
    std::vector<DWORD> writes;
    std::vector<DWORD> stored; // what each write reports
    const char* pattern;       // '.' succeeds, 'F' fails with ERROR_DISK_FULL
};

TEST_F(LayerControl, AFullDiskTakesWhatFitsThenRefusesEveryByte) {
    const DiskRow rows[] = {
        {10, 0, {6, 4, 1, 0}, {6, 4, 0, 0}, "..F."}, {10, 0, {6, 8, 3}, {6, 4, 0}, ".FF"},
        {0, 0, {5, 0, 1}, {0, 0, 0}, "F.F"},         {10, 3, {16, 2}, {10, 0}, "FF"},
        {100, 7, {50, 50}, {50, 50}, ".."},
    };
    const std::string data(128, 'd');
    for (std::size_t i = 0; i < std::size(rows); ++i) {
        const DiskRow& row = rows[i];
        SCOPED_TRACE(testing::Message() << "row " << i);
        layer::ResetLayer();
        ScratchFolder scratch;
        Handle file = Open(scratch / "file.bin", GENERIC_WRITE, 0, CREATE_NEW);
        ASSERT_TRUE(file.valid());
        layer::FillDiskAfter(row.room);
        layer::LimitTransferSize(row.cap);
        DWORD total = 0;
        unsigned refused = 0;
        for (std::size_t n = 0; n < row.writes.size(); ++n) {
            DWORD count = 77;
            SetLastError(kUntouched);
            const bool fails = row.pattern[n] == 'F';
            EXPECT_EQ(WriteFile(file.get(), data.data(), row.writes[n], &count, nullptr) != FALSE,
                      !fails)
                << "write " << n + 1;
            EXPECT_EQ(count, row.stored[n]) << "write " << n + 1;
            if (fails) {
                EXPECT_EQ(GetLastError(), ERROR_DISK_FULL) << "write " << n + 1;
                ++refused;
            }
            total += row.stored[n];
        }
        EXPECT_EQ(layer::FaultsFired(), refused);
        EXPECT_EQ(Position(file.get()), total);
        file.Reset();
        EXPECT_EQ(FileText(scratch / "file.bin"), std::string(total, 'd'));
    }
}

TEST_F(LayerControl, AFullDiskOnOneHandleLeavesTheOthersAndClearFaultsEmptiesIt) {
    ScratchFolder scratch;
    Handle full = Open(scratch / "full.bin", GENERIC_WRITE, 0, CREATE_NEW);
    Handle spare = Open(scratch / "free.bin", GENERIC_WRITE, 0, CREATE_NEW);
    ASSERT_TRUE(full.valid() && spare.valid());
    layer::FillDiskAfter(2, full.get());
    DWORD count = 0;
    EXPECT_TRUE(WriteFile(spare.get(), "abcdef", 6, &count, nullptr));
    EXPECT_EQ(count, 6u);
    EXPECT_FALSE(WriteFile(full.get(), "abcdef", 6, &count, nullptr));
    EXPECT_EQ(GetLastError(), ERROR_DISK_FULL);
    EXPECT_EQ(count, 2u);
    layer::ClearFaults();
    EXPECT_TRUE(WriteFile(full.get(), "cdef", 4, &count, nullptr));
    EXPECT_EQ(count, 4u);
    full.Reset();
    EXPECT_EQ(FileText(scratch / "full.bin"), "abcdef");
}

// ---------------------------------------------------------------------------------------------
// Capped transfers

TEST_F(LayerControl, CappedTransfersStillMoveEveryByteOfAFile) {
    std::string data(10000, '\0');
    for (std::size_t i = 0; i < data.size(); ++i)
        data[i] = static_cast<char>(i * 7 + i / 251);
    for (const std::size_t cap : {std::size_t{1}, std::size_t{7}, std::size_t{4096}}) {
        SCOPED_TRACE(testing::Message() << "cap " << cap);
        layer::ResetLayer();
        ScratchFolder scratch;
        Handle file = Open(scratch / "file.bin", kReadWrite, 0, CREATE_NEW);
        ASSERT_TRUE(file.valid());
        layer::LimitTransferSize(cap);
        DWORD count = 0;
        EXPECT_TRUE(
            WriteFile(file.get(), data.data(), static_cast<DWORD>(data.size()), &count, nullptr));
        EXPECT_EQ(count, data.size());
        ASSERT_EQ(SetFilePointer(file.get(), 0, nullptr, FILE_BEGIN), 0u);
        std::string back(data.size() + 10, '\0');
        EXPECT_TRUE(
            ReadFile(file.get(), back.data(), static_cast<DWORD>(back.size()), &count, nullptr));
        EXPECT_EQ(count, data.size());
        back.resize(count);
        EXPECT_EQ(back, data);
        // However many POSIX transfers that took, each was one call of the layer's.
        EXPECT_EQ(layer::CallCount(Call::WriteFile), 1u);
        EXPECT_EQ(layer::CallCount(Call::ReadFile), 1u);
        EXPECT_EQ(layer::FaultsFired(), 0u);
        file.Reset();
        EXPECT_EQ(FileText(scratch / "file.bin"), data);
    }
}

TEST_F(LayerControl, CappedReadsOnAPipeReturnWhatOneTransferGave) {
    Handle readEnd, writeEnd;
    ASSERT_TRUE(CreatePipe(readEnd.Out(), writeEnd.Out(), nullptr, 0));
    layer::LimitTransferSize(3);
    DWORD count = 0;
    EXPECT_TRUE(WriteFile(writeEnd.get(), "abcdefghij", 10, &count, nullptr));
    EXPECT_EQ(count, 10u) << "writes move every byte, pipes too";
    writeEnd.Reset(); // so that a read finding nothing fails instead of waiting
    char buffer[32] = {};
    EXPECT_TRUE(ReadFile(readEnd.get(), buffer, sizeof buffer, &count, nullptr));
    EXPECT_EQ(std::string(buffer, count), "abc");
    layer::LimitTransferSize(0);
    EXPECT_TRUE(ReadFile(readEnd.get(), buffer, sizeof buffer, &count, nullptr));
    EXPECT_EQ(std::string(buffer, count), "defghij");
}

// ---------------------------------------------------------------------------------------------
// Counters and ResetLayer

TEST_F(LayerControl, CountersFollowCallsAndHandles) {
    ScratchFolder scratch;
    EXPECT_EQ(layer::OpenHandleCount(), 0u);
    EXPECT_EQ(layer::CallCount(Call::Any), 0u);
    Handle file = Open(scratch / "file.txt", kReadWrite, 0, CREATE_NEW);
    ASSERT_TRUE(file.valid());
    EXPECT_EQ(layer::OpenHandleCount(), 1u);
    EXPECT_FALSE(Open(scratch / "missing.txt", GENERIC_READ, 0, OPEN_EXISTING).valid());
    EXPECT_EQ(layer::OpenHandleCount(), 1u) << "a failed open leaves no handle";
    Handle copy;
    ASSERT_TRUE(DuplicateHandle(GetCurrentProcess(), file.get(), GetCurrentProcess(), copy.Out(), 0,
                                FALSE, DUPLICATE_SAME_ACCESS));
    Handle readEnd, writeEnd;
    ASSERT_TRUE(CreatePipe(readEnd.Out(), writeEnd.Out(), nullptr, 0));
    EXPECT_EQ(layer::OpenHandleCount(), 4u);
    const HANDLE standard = GetStdHandle(STD_ERROR_HANDLE);
    EXPECT_EQ(layer::OpenHandleCount(), 4u) << "standard handles are the process's";
    copy.Reset();
    EXPECT_EQ(layer::OpenHandleCount(), 3u);
    EXPECT_TRUE(WriteText(file.get(), "abc"));
    GetFileAttributesA((scratch / "file.txt").c_str());

    const std::pair<Call, std::size_t> expected[] = {
        {Call::CreateFileA, 2},        {Call::DuplicateHandle, 1},
        {Call::CreatePipe, 1},         {Call::WriteFile, 1},
        {Call::GetFileAttributesA, 1}, {Call::ReadFile, 0},
        {Call::SetFilePointer, 0},     {Call::Any, 6},
    };
    for (const auto& [call, count] : expected) {
        EXPECT_EQ(layer::CallCount(call), count) << "call " << static_cast<int>(call);
    }
    layer::ClearFaults();
    EXPECT_EQ(layer::CallCount(Call::Any), 6u) << "ClearFaults keeps the counts";

    // ResetLayer: everything back to the start, standard handles excepted.
    layer::InjectFault({Call::Any, 1, kInjected, true, nullptr});
    layer::FillDiskAfter(0);
    layer::LimitTransferSize(1);
    EXPECT_FALSE(WriteText(file.get(), "x"));
    EXPECT_GT(layer::FaultsFired(), 0u);
    SetLastError(kUntouched);
    layer::ResetLayer();
    EXPECT_EQ(GetLastError(), NO_ERROR);
    EXPECT_EQ(layer::OpenHandleCount(), 0u);
    EXPECT_EQ(layer::FaultsFired(), 0u);
    EXPECT_EQ(layer::CallCount(Call::Any), 0u);
    EXPECT_EQ(layer::CallCount(Call::CreateFileA), 0u);
    EXPECT_FALSE(WriteText(file.get(), "x"));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE) << "ResetLayer closed the file";
    EXPECT_EQ(GetStdHandle(STD_ERROR_HANDLE), standard);
    SetLastError(kUntouched);
    GetFileType(standard);
    EXPECT_NE(GetLastError(), ERROR_INVALID_HANDLE) << "the standard handle stays open";
    Handle again = Open(scratch / "file.txt", kReadWrite, 0, OPEN_EXISTING);
    ASSERT_TRUE(again.valid()) << "no fault is armed any more";
    EXPECT_EQ(ReadToEnd(again.get()), "abc");
    EXPECT_TRUE(WriteText(again.get(), "def")) << "the disk is no longer full";
}

} // namespace
} // namespace test

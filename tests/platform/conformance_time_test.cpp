// Time conversion and the per-thread last error, as the platform documents them. The expected
// FILETIME values are fixed numbers (100-ns ticks since 1601-01-01), not recomputed here.
#include "platform_test_support.h"

#include <atomic>
#include <thread>

namespace test {
namespace {

std::uint64_t Ticks(const FILETIME& time) {
    return (std::uint64_t{time.dwHighDateTime} << 32) | time.dwLowDateTime;
}

constexpr WORD DosDate(unsigned year, unsigned month, unsigned day) {
    return static_cast<WORD>(((year - 1980) << 9) | (month << 5) | day);
}

constexpr WORD DosTime(unsigned hour, unsigned minute, unsigned secondsField) {
    return static_cast<WORD>((hour << 11) | (minute << 5) | secondsField);
}

constexpr std::uint64_t k1980 = 0x01A8E79FE1D58000; // 1980-01-01 00:00:00
constexpr std::uint64_t k2000 = 0x01BF53EB256D4000; // 2000-01-01 00:00:00

struct DosRow {
    const char* what;
    WORD date;
    WORD time;
    std::uint64_t ticks; // 0: refused
};

void CheckDosRows(const DosRow* rows, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) {
        const DosRow& row = rows[i];
        FILETIME time{1, 1};
        const BOOL converted = DosDateTimeToFileTime(row.date, row.time, &time);
        EXPECT_EQ(converted != FALSE, row.ticks != 0) << "row " << i << " (" << row.what << ")";
        if (row.ticks != 0) {
            EXPECT_EQ(Ticks(time), row.ticks) << "row " << i << " (" << row.what << ")";
        }
    }
}

TEST(DosDateTimeToFileTime, ConvertsEveryValidDateAndTime) {
    const DosRow rows[] = {
        {"first day", DosDate(1980, 1, 1), 0, k1980},
        {"last second of a day", DosDate(1980, 1, 1), DosTime(23, 59, 29), 0x01A8E8690B0E1300},
        {"31 January", DosDate(1980, 1, 31), 0, 0x01A8FF32DA3A0000},
        {"29 February of a leap year", DosDate(1980, 2, 29), 0, 0x01A915FCA834C000},
        {"29 February 2000", DosDate(2000, 2, 29), 0, 0x01BF8247EBCC8000},
        {"last of the format", DosDate(2107, 12, 31), DosTime(23, 59, 29), 0x023868B866D29300},
    };
    CheckDosRows(rows, std::size(rows));
}

// The format's documented ranges: day 1-31 (of that month), month 1-12, hour 0-23,
// minute 0-59, seconds/2 0-29. Nothing says which error is left, so only FALSE is checked.
TEST(DosDateTimeToFileTime, RefusesValuesOutsideTheFormat) {
    const DosRow rows[] = {
        {"all zero", 0, 0, 0},
        {"month 0", DosDate(1980, 0, 1), 0, 0},
        {"month 13", DosDate(1980, 13, 1), 0, 0},
        {"month 15", DosDate(1980, 15, 1), 0, 0},
        {"day 0", DosDate(1980, 1, 0), 0, 0},
        {"30 February", DosDate(1980, 2, 30), 0, 0},
        {"31 April", DosDate(1980, 4, 31), 0, 0},
        {"hour 24", DosDate(1980, 1, 1), DosTime(24, 0, 0), 0},
        {"hour 31", DosDate(1980, 1, 1), DosTime(31, 0, 0), 0},
        {"minute 60", DosDate(1980, 1, 1), DosTime(23, 60, 0), 0},
        {"minute 63", DosDate(1980, 1, 1), DosTime(0, 63, 0), 0},
        {"seconds field 30", DosDate(1980, 1, 1), DosTime(23, 59, 30), 0},
        {"seconds field 31", DosDate(1980, 1, 1), DosTime(23, 59, 31), 0},
    };
    CheckDosRows(rows, std::size(rows));
}

TEST(DosDateTimeToFileTime, RefusesTwentyNinthFebruaryOutsideLeapYears) {
    SKIP_UNDER_WINE("it takes 29 February of any year, as 1 March");
    const DosRow rows[] = {
        {"1981", DosDate(1981, 2, 29), 0, 0},
        {"2100", DosDate(2100, 2, 29), 0, 0},
    };
    CheckDosRows(rows, std::size(rows));
}

struct SystemRow {
    const char* what;
    SYSTEMTIME time;
    std::uint64_t ticks; // when converted
    bool converts;
};

void CheckSystemRows(const SystemRow* rows, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) {
        const SystemRow& row = rows[i];
        FILETIME time{1, 1};
        SetLastError(NO_ERROR);
        const BOOL converted = SystemTimeToFileTime(&row.time, &time);
        EXPECT_EQ(converted != FALSE, row.converts) << "row " << i << " (" << row.what << ")";
        if (row.converts) {
            EXPECT_EQ(Ticks(time), row.ticks) << "row " << i << " (" << row.what << ")";
        } else {
            EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER)
                << "row " << i << " (" << row.what << ")";
        }
    }
}

TEST(SystemTimeToFileTime, ConvertsTheDocumentedRangeAndIgnoresTheWeekday) {
    const SystemRow rows[] = {
        {"the first instant", {1601, 1, 0, 1, 0, 0, 0, 0}, 0, true},
        {"the last instant", {30827, 12, 0, 31, 23, 59, 59, 999}, 0x7FFF35F4F06C58F0, true},
        {"2000", {2000, 1, 0, 1, 0, 0, 0, 0}, k2000, true},
        {"2000, weekday 6", {2000, 1, 6, 1, 0, 0, 0, 0}, k2000, true},
        {"2000, weekday 7", {2000, 1, 7, 1, 0, 0, 0, 0}, k2000, true},
        {"2000, weekday 99", {2000, 1, 99, 1, 0, 0, 0, 0}, k2000, true},
        {"29 February 2000", {2000, 2, 0, 29, 0, 0, 0, 0}, 0x01BF8247EBCC8000, true},
        {"milliseconds", {2000, 1, 0, 1, 0, 0, 1, 234}, k2000 + 12'340'000, true},
    };
    CheckSystemRows(rows, std::size(rows));
}

TEST(SystemTimeToFileTime, RefusesFieldsOutOfRange) {
    const SystemRow rows[] = {
        {"1600", {1600, 12, 0, 31, 23, 59, 59, 999}, 0, false},
        {"month 0", {2000, 0, 0, 1, 0, 0, 0, 0}, 0, false},
        {"month 13", {2000, 13, 0, 1, 0, 0, 0, 0}, 0, false},
        {"day 0", {2000, 1, 0, 0, 0, 0, 0, 0}, 0, false},
        {"32 January", {2000, 1, 0, 32, 0, 0, 0, 0}, 0, false},
        {"31 April", {2001, 4, 0, 31, 0, 0, 0, 0}, 0, false},
        {"hour 24", {2000, 1, 0, 1, 24, 0, 0, 0}, 0, false},
        {"minute 60", {2000, 1, 0, 1, 0, 60, 0, 0}, 0, false},
        {"second 60", {2000, 1, 0, 1, 0, 0, 60, 0}, 0, false},
        {"millisecond 1000", {2000, 1, 0, 1, 0, 0, 0, 1000}, 0, false},
    };
    CheckSystemRows(rows, std::size(rows));
}

// SYSTEMTIME's years run to 30827, and a FALSE return "can indicate ... the additional day
// added in a leap year" landing in a year without one.
TEST(SystemTimeToFileTime, RefusesDaysThatDoNotExistAndYearsPastTheRange) {
    SKIP_UNDER_WINE("it takes 29 February of any year and years up to 30828");
    const SystemRow rows[] = {
        {"29 February 2001", {2001, 2, 0, 29, 0, 0, 0, 0}, 0, false},
        {"29 February 1900", {1900, 2, 0, 29, 0, 0, 0, 0}, 0, false},
        {"30828", {30828, 1, 0, 1, 0, 0, 0, 0}, 0, false},
    };
    CheckSystemRows(rows, std::size(rows));
}

struct FileTimeRow {
    std::uint64_t ticks;
    SYSTEMTIME expected;
};

TEST(FileTimeToSystemTime, FillsEveryFieldWithTheWeekday) {
    const FileTimeRow rows[] = {
        {0, {1601, 1, 1, 1, 0, 0, 0, 0}},
        {0x019DB1DED53E8000, {1970, 1, 4, 1, 0, 0, 0, 0}},
        {k2000, {2000, 1, 6, 1, 0, 0, 0, 0}},
        {0x01BF8247EBCC8000, {2000, 2, 2, 29, 0, 0, 0, 0}},
        {k2000 + 12'345'678, {2000, 1, 6, 1, 0, 0, 1, 234}},
        {0x7FFFFFFFFFFFFFFF, {30828, 9, 4, 14, 2, 48, 5, 477}},
    };
    for (std::size_t i = 0; i < std::size(rows); ++i) {
        const FILETIME time{static_cast<DWORD>(rows[i].ticks),
                            static_cast<DWORD>(rows[i].ticks >> 32)};
        SYSTEMTIME got{};
        ASSERT_TRUE(FileTimeToSystemTime(&time, &got)) << "row " << i;
        const SYSTEMTIME& want = rows[i].expected;
        EXPECT_EQ(got.wYear, want.wYear) << "row " << i;
        EXPECT_EQ(got.wMonth, want.wMonth) << "row " << i;
        EXPECT_EQ(got.wDayOfWeek, want.wDayOfWeek) << "row " << i;
        EXPECT_EQ(got.wDay, want.wDay) << "row " << i;
        EXPECT_EQ(got.wHour, want.wHour) << "row " << i;
        EXPECT_EQ(got.wMinute, want.wMinute) << "row " << i;
        EXPECT_EQ(got.wSecond, want.wSecond) << "row " << i;
        EXPECT_EQ(got.wMilliseconds, want.wMilliseconds) << "row " << i;
    }
}

TEST(FileTimeToSystemTime, RefusesValuesFromTwoToTheSixtyThird) {
    for (const std::uint64_t ticks : {std::uint64_t{1} << 63, ~std::uint64_t{0}}) {
        const FILETIME time{static_cast<DWORD>(ticks), static_cast<DWORD>(ticks >> 32)};
        SYSTEMTIME got{};
        EXPECT_FALSE(FileTimeToSystemTime(&time, &got)) << ticks;
        EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER) << ticks;
    }
}

TEST(FileTimeToSystemTime, RoundTripsThroughSystemTime) {
    for (std::uint64_t ticks = 0; ticks < 0x7F00000000000000; ticks += 0x0123456789ABCDE) {
        const std::uint64_t whole = ticks - ticks % 10'000; // SYSTEMTIME stops at milliseconds
        const FILETIME time{static_cast<DWORD>(whole), static_cast<DWORD>(whole >> 32)};
        SYSTEMTIME system{};
        ASSERT_TRUE(FileTimeToSystemTime(&time, &system)) << whole;
        FILETIME back{};
        ASSERT_TRUE(SystemTimeToFileTime(&system, &back)) << whole;
        EXPECT_EQ(Ticks(back), whole);
    }
}

TEST(LastError, IsKeptPerThread) {
    // The threads take turns without any platform call between a SetLastError and the
    // GetLastError that checks it: starting and joining a thread may set the value themselves.
    std::atomic<int> turn{0};
    DWORD seenInThread = 0;
    std::thread other([&] {
        while (turn.load() != 1) {
        }
        SetLastError(222);
        seenInThread = GetLastError();
        turn.store(2);
    });
    SetLastError(111);
    turn.store(1);
    while (turn.load() != 2) {
    }
    const DWORD seenHere = GetLastError();
    other.join();
    EXPECT_EQ(seenInThread, 222u);
    EXPECT_EQ(seenHere, 111u);
}

} // namespace
} // namespace test

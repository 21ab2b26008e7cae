// Time conversion: FILETIME, SYSTEMTIME, MS-DOS dates and POSIX times, all without time zones.
#include "layer_internal.h"

namespace layer::detail {
namespace {

constexpr std::uint64_t kTicksPerSecond = 10'000'000;
constexpr std::uint64_t kTicksPerDay = kTicksPerSecond * 86'400;
// 1601-01-01 to 1970-01-01, in 100-nanosecond ticks.
constexpr std::int64_t kPosixEpochTicks = 116'444'736'000'000'000;
// The platform refuses file times from 2^63 on.
constexpr std::uint64_t kTickLimit = std::uint64_t{1} << 63;

bool IsLeapYear(unsigned year) {
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

unsigned DaysInMonth(unsigned year, unsigned month) {
    static constexpr unsigned kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return month == 2 && IsLeapYear(year) ? 29 : kDays[month - 1];
}

// Days from 1970-01-01 to a proleptic Gregorian date (H. Hinnant's days_from_civil).
std::int64_t DaysFromCivil(std::int64_t year, unsigned month, unsigned day) {
    year -= month <= 2;
    const std::int64_t era = (year >= 0 ? year : year - 399) / 400;
    const auto yearOfEra = static_cast<unsigned>(year - era * 400);
    const unsigned dayOfYear = (153 * (month > 2 ? month - 3 : month + 9) + 2) / 5 + day - 1;
    const unsigned dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    return era * 146097 + static_cast<std::int64_t>(dayOfEra) - 719468;
}

// The inverse: a date from days since 1970-01-01.
void CivilFromDays(std::int64_t days, std::int64_t& year, unsigned& month, unsigned& day) {
    days += 719468;
    const std::int64_t era = (days >= 0 ? days : days - 146096) / 146097;
    const auto dayOfEra = static_cast<unsigned>(days - era * 146097);
    const unsigned yearOfEra =
        (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    const unsigned dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    const unsigned monthIndex = (5 * dayOfYear + 2) / 153;
    day = dayOfYear - (153 * monthIndex + 2) / 5 + 1;
    month = monthIndex < 10 ? monthIndex + 3 : monthIndex - 9;
    year = static_cast<std::int64_t>(yearOfEra) + era * 400 + (month <= 2);
}

const std::int64_t kDaysTo1601 = DaysFromCivil(1601, 1, 1);

// Ticks for a date and time already checked to be valid and not before 1601.
std::uint64_t TicksFromFields(unsigned year, unsigned month, unsigned day, unsigned hour,
                              unsigned minute, unsigned second, unsigned milliseconds) {
    const auto days = static_cast<std::uint64_t>(DaysFromCivil(year, month, day) - kDaysTo1601);
    const std::uint64_t seconds = std::uint64_t{hour} * 3600 + minute * 60 + second;
    return days * kTicksPerDay + seconds * kTicksPerSecond + std::uint64_t{milliseconds} * 10'000;
}

} // namespace

std::uint64_t TicksOf(const FILETIME& time) {
    return (std::uint64_t{time.dwHighDateTime} << 32) | time.dwLowDateTime;
}

FILETIME FileTimeOf(std::uint64_t ticks) {
    return FILETIME{static_cast<DWORD>(ticks), static_cast<DWORD>(ticks >> 32)};
}

std::uint64_t TicksFromPosix(std::int64_t seconds, long nanoseconds) {
    // Before 1601 the platform has no way to say it; such times read as 1601.
    const std::int64_t earliest = -kPosixEpochTicks / static_cast<std::int64_t>(kTicksPerSecond);
    if (seconds < earliest)
        return 0;
    // Past the year 30828 (tmpfs can hold such times) the count would overflow: the latest.
    const std::int64_t latest =
        (INT64_MAX - kPosixEpochTicks - 9'999'999) / static_cast<std::int64_t>(kTicksPerSecond);
    if (seconds > latest)
        return static_cast<std::uint64_t>(INT64_MAX);
    const std::int64_t ticks =
        kPosixEpochTicks + seconds * static_cast<std::int64_t>(kTicksPerSecond) + nanoseconds / 100;
    return ticks < 0 ? 0 : static_cast<std::uint64_t>(ticks);
}

bool PosixFromTicks(std::uint64_t ticks, std::int64_t& seconds, long& nanoseconds) {
    if (ticks >= kTickLimit)
        return false;
    const std::int64_t sincePosix = static_cast<std::int64_t>(ticks) - kPosixEpochTicks;
    const auto perSecond = static_cast<std::int64_t>(kTicksPerSecond);
    seconds = sincePosix / perSecond;
    std::int64_t rest = sincePosix % perSecond;
    if (rest < 0) {
        rest += perSecond;
        --seconds;
    }
    nanoseconds = static_cast<long>(rest * 100);
    return true;
}

} // namespace layer::detail

using namespace layer::detail;

BOOL DosDateTimeToFileTime(WORD fatDate, WORD fatTime, LPFILETIME fileTime) {
    const unsigned day = fatDate & 0x1F;
    const unsigned month = (fatDate >> 5) & 0x0F;
    const unsigned year = 1980 + (fatDate >> 9);
    const unsigned seconds = (fatTime & 0x1F) * 2;
    const unsigned minute = (fatTime >> 5) & 0x3F;
    const unsigned hour = fatTime >> 11;
    if (fileTime == nullptr || month < 1 || month > 12 || day < 1 ||
        day > DaysInMonth(year, month) || hour > 23 || minute > 59 || seconds > 58)
        return Fail(ERROR_INVALID_PARAMETER);
    *fileTime = FileTimeOf(TicksFromFields(year, month, day, hour, minute, seconds, 0));
    return TRUE;
}

BOOL SystemTimeToFileTime(const SYSTEMTIME* systemTime, LPFILETIME fileTime) {
    if (systemTime == nullptr || fileTime == nullptr)
        return Fail(ERROR_INVALID_PARAMETER);
    const SYSTEMTIME& t = *systemTime;
    if (t.wYear < 1601 || t.wYear > 30827 || t.wMonth < 1 || t.wMonth > 12 || t.wDay < 1 ||
        t.wDay > DaysInMonth(t.wYear, t.wMonth) || t.wHour > 23 || t.wMinute > 59 ||
        t.wSecond > 59 || t.wMilliseconds > 999)
        return Fail(ERROR_INVALID_PARAMETER);
    *fileTime = FileTimeOf(
        TicksFromFields(t.wYear, t.wMonth, t.wDay, t.wHour, t.wMinute, t.wSecond, t.wMilliseconds));
    return TRUE;
}

BOOL FileTimeToSystemTime(const FILETIME* fileTime, LPSYSTEMTIME systemTime) {
    if (fileTime == nullptr || systemTime == nullptr)
        return Fail(ERROR_INVALID_PARAMETER);
    const std::uint64_t ticks = TicksOf(*fileTime);
    if (ticks >= kTickLimit)
        return Fail(ERROR_INVALID_PARAMETER);
    const std::uint64_t days = ticks / kTicksPerDay;
    const std::uint64_t inDay = ticks % kTicksPerDay;
    std::int64_t year = 0;
    unsigned month = 0;
    unsigned day = 0;
    CivilFromDays(kDaysTo1601 + static_cast<std::int64_t>(days), year, month, day);
    const std::uint64_t secondsInDay = inDay / kTicksPerSecond;
    SYSTEMTIME& t = *systemTime;
    t.wYear = static_cast<WORD>(year);
    t.wMonth = static_cast<WORD>(month);
    // 1601-01-01 was a Monday.
    t.wDayOfWeek = static_cast<WORD>((days + 1) % 7);
    t.wDay = static_cast<WORD>(day);
    t.wHour = static_cast<WORD>(secondsInDay / 3600);
    t.wMinute = static_cast<WORD>(secondsInDay / 60 % 60);
    t.wSecond = static_cast<WORD>(secondsInDay % 60);
    t.wMilliseconds = static_cast<WORD>(inDay % kTicksPerSecond / 10'000);
    return TRUE;
}

// The public face of the reader: opening, describing entries, closing; the last status.
#include "archive_internal.h"

#include <cstring>
#include <ctime>
#include <memory>
#include <new>

namespace {

ArchiveStatus lastStatus = ARC_OK;

ArchiveStatus Remember(ArchiveStatus status) {
    lastStatus = status;
    return status;
}

// The handle checks that every operation on a handle makes first.
ArchiveStatus CheckHandle(const ArchiveHandle* handle) {
    if (handle == nullptr)
        return ARC_BAD_ARGUMENT;
    if (handle->tag != READER_TAG)
        return ARC_WRONG_HANDLE;
    return ARC_OK;
}

constexpr std::uint8_t UT_FLAG_WRITE = 0x01;
constexpr std::uint8_t UT_FLAG_ACCESS = 0x02;
constexpr std::uint8_t UT_FLAG_CREATION = 0x04;

// Takes the times of the first "UT" block of a local extra field. Its flags alone say which
// values follow; a value the field does not hold in full is not read, and that time keeps what
// it had (the DOS time).
void ApplyExtendedTimestamp(const std::uint8_t* extra, std::uint32_t length, ArchiveEntry* entry) {
    if (length <= 4)
        return;
    std::uint32_t pos = 0;
    do {
        if (extra[pos] == 'U' && extra[pos + 1] == 'T') {
            const std::uint8_t flags = extra[pos + 4];
            std::uint32_t valuePos = pos + 5;
            for (auto [flag, time] : {std::pair{UT_FLAG_WRITE, &entry->writeTime},
                                      {UT_FLAG_ACCESS, &entry->accessTime},
                                      {UT_FLAG_CREATION, &entry->creationTime}}) {
                if ((flags & flag) == 0)
                    continue;
                if (valuePos + 4 > length)
                    return;
                UnixTimeToFileTime(static_cast<std::int32_t>(LittleEndian32(extra + valuePos)),
                                   time);
                valuePos += 4;
            }
            return;
        }
        pos += 4 + LittleEndian16(extra + pos + 2);
    } while (pos + 4 < length);
}

} // namespace

bool MoveToEntry(DirectoryReader* directory, std::uint32_t index) {
    // A reader stopped by a record it could not read starts over, so a later request walks
    // the directory again instead of giving up where the last one failed.
    if (index < directory->currentIndex || !directory->currentValid)
        GoToFirstEntry(directory);
    while (directory->currentValid && directory->currentIndex < index) {
        if (GoToNextEntry(directory) != DIR_OK)
            break;
    }
    return directory->currentValid && directory->currentIndex == index;
}

const char* ArchiveStatusName(ArchiveStatus status) {
    switch (status) {
    case ARC_OK:
        return "ARC_OK";
    case ARC_DUPLICATE_FAILED:
        return "ARC_DUPLICATE_FAILED";
    case ARC_OPEN_FAILED:
        return "ARC_OPEN_FAILED";
    case ARC_WRITE_FAILED:
        return "ARC_WRITE_FAILED";
    case ARC_MORE:
        return "ARC_MORE";
    case ARC_CORRUPT:
        return "ARC_CORRUPT";
    case ARC_READ_FAILED:
        return "ARC_READ_FAILED";
    case ARC_BAD_ARGUMENT:
        return "ARC_BAD_ARGUMENT";
    case ARC_WRONG_HANDLE:
        return "ARC_WRONG_HANDLE";
    case ARC_ALREADY_OPEN:
        return "ARC_ALREADY_OPEN";
    case ARC_NOT_DISK_FILE:
        return "ARC_NOT_DISK_FILE";
    case ARC_STREAM_FAILED:
        return "ARC_STREAM_FAILED";
    default:
        return "ARC_UNKNOWN";
    }
}

std::uint32_t AttributesFromExternal(std::uint32_t external) {
    std::uint32_t attributes = FILE_ATTRIBUTE_NORMAL;
    if ((external & 0x40000000) != 0 || (external & 0x00000010) != 0)
        attributes |= FILE_ATTRIBUTE_DIRECTORY;
    if ((external & 0x00000020) != 0)
        attributes |= FILE_ATTRIBUTE_ARCHIVE;
    if ((external & 0x00000002) != 0)
        attributes |= FILE_ATTRIBUTE_HIDDEN;
    if ((external & 0x08000000) == 0 || (external & 0x00000001) != 0)
        attributes |= FILE_ATTRIBUTE_READONLY;
    if ((external & 0x00000004) != 0)
        attributes |= FILE_ATTRIBUTE_SYSTEM;
    return attributes;
}

bool UnixTimeToFileTime(std::int32_t seconds, FILETIME* fileTime) {
    if (seconds < 0)
        return false;
    const std::time_t time = seconds;
    const std::tm* parts = std::gmtime(&time);
    if (parts == nullptr)
        return false;
    SYSTEMTIME system{};
    system.wYear = static_cast<WORD>(parts->tm_year + 1900);
    system.wMonth = static_cast<WORD>(parts->tm_mon + 1);
    system.wDay = static_cast<WORD>(parts->tm_mday);
    system.wHour = static_cast<WORD>(parts->tm_hour);
    system.wMinute = static_cast<WORD>(parts->tm_min);
    system.wSecond = static_cast<WORD>(parts->tm_sec);
    system.wMilliseconds = 0;
    FILETIME converted;
    if (!SystemTimeToFileTime(&system, &converted))
        return false;
    *fileTime = converted;
    return true;
}

void InitReader(ArchiveReader* reader) {
    reader->directory = nullptr;
    reader->openEntry = -1;
    reader->cachedEntry = ArchiveEntry{};
    reader->cachedIndex = -1;
    reader->rootFolder[0] = '\0';
}

ArchiveStatus OpenReader(ArchiveReader* reader, const void* source, std::uint32_t length,
                         std::int32_t kind) {
    if (reader->directory != nullptr || reader->openEntry != -1)
        return ARC_ALREADY_OPEN;

    // The current folder with one backslash after it; a folder that leaves no room for the
    // backslash (or that the platform cannot give) leaves the root empty, which names the same
    // place for the relative names it is joined with.
    const DWORD folderLength = GetCurrentDirectoryA(MAX_PATH, reader->rootFolder);
    if (folderLength == 0 || folderLength + 2 > MAX_PATH) {
        reader->rootFolder[0] = '\0';
    } else if (reader->rootFolder[folderLength - 1] != '\\') {
        reader->rootFolder[folderLength] = '\\';
        reader->rootFolder[folderLength + 1] = '\0';
    }

    if (kind == ARC_HANDLE && GetFileType(const_cast<HANDLE>(source)) != FILE_TYPE_DISK)
        return ARC_NOT_DISK_FILE;

    ArchiveStatus status = ARC_OK;
    ArchiveSource* opened = OpenSource(kind, source, length, &status);
    if (opened == nullptr)
        return status;
    reader->directory = OpenDirectory(opened);
    return reader->directory != nullptr ? ARC_OK : ARC_CORRUPT;
}

ArchiveStatus DescribeEntry(ArchiveReader* reader, std::int32_t index, ArchiveEntry* entry) {
    DirectoryReader* directory = reader->directory;
    if (directory == nullptr || entry == nullptr || index < -1 ||
        index >= static_cast<std::int32_t>(directory->entryCount))
        return ARC_BAD_ARGUMENT;

    // Describing ends any unfinished extraction into memory, from the cache too.
    if (reader->openEntry != -1) {
        CloseEntryStream(directory);
        reader->openEntry = -1;
    }
    if (index != -1 && index == reader->cachedIndex) {
        *entry = reader->cachedEntry;
        return ARC_OK;
    }
    if (index == -1) {
        *entry = ArchiveEntry{};
        entry->index = static_cast<std::int32_t>(directory->entryCount);
        return ARC_OK;
    }

    ArchiveEntry described{};
    EntryHeaderInfo info{};
    if (!MoveToEntry(directory, static_cast<std::uint32_t>(index)) ||
        GetCurrentEntryInfo(directory, &info, described.name, MAX_PATH, nullptr, 0, nullptr, 0) !=
            DIR_OK)
        return ARC_CORRUPT;
    // A name that does not fit is refused rather than cut into another name.
    if (info.nameLength >= MAX_PATH)
        return ARC_CORRUPT;

    std::uint32_t variableLength = 0, localExtraPos = 0, localExtraLength = 0;
    if (CheckLocalHeader(directory, &variableLength, &localExtraPos, &localExtraLength) != DIR_OK)
        return ARC_CORRUPT;

    ArchiveSource* source = directory->source;
    if (SourceSeek(source, static_cast<std::int32_t>(localExtraPos + directory->bytesBefore),
                   SOURCE_FROM_START) != 0)
        return ARC_READ_FAILED;
    std::unique_ptr<std::uint8_t[]> extra;
    if (localExtraLength != 0) {
        extra.reset(new (std::nothrow) std::uint8_t[localExtraLength]);
        if (!extra || SourceRead(source, extra.get(), 1, localExtraLength) != localExtraLength)
            return ARC_READ_FAILED;
    }

    described.index = static_cast<std::int32_t>(directory->currentIndex);
    described.attributes = AttributesFromExternal(info.externalAttributes);
    described.compressedSize = info.compressedSize;
    described.uncompressedSize = info.uncompressedSize;

    // The DOS time first, for all three; a date the platform refuses stays 0, unknown.
    FILETIME dosTime{0, 0};
    if (!DosDateTimeToFileTime(static_cast<WORD>(info.dosDateTime >> 16),
                               static_cast<WORD>(info.dosDateTime & 0xFFFF), &dosTime))
        dosTime = FILETIME{0, 0};
    described.accessTime = described.creationTime = described.writeTime = dosTime;
    ApplyExtendedTimestamp(extra.get(), localExtraLength, &described);

    *entry = described;
    reader->cachedEntry = described;
    reader->cachedIndex = index;
    return ARC_OK;
}

ArchiveStatus CloseReader(ArchiveReader* reader) {
    if (reader->openEntry != -1) {
        CloseEntryStream(reader->directory);
        reader->openEntry = -1;
    }
    if (reader->directory != nullptr) {
        CloseDirectory(reader->directory);
        reader->directory = nullptr;
    }
    return ARC_OK;
}

ArchiveHandle* OpenArchive(const void* source, std::uint32_t length, std::int32_t kind) {
    std::unique_ptr<ArchiveReader> reader(new (std::nothrow) ArchiveReader);
    if (!reader) {
        Remember(ARC_OPEN_FAILED);
        return nullptr;
    }
    InitReader(reader.get());
    if (Remember(OpenReader(reader.get(), source, length, kind)) != ARC_OK)
        return nullptr;

    auto* handle = new (std::nothrow) ArchiveHandle{READER_TAG, reader.get()};
    if (handle == nullptr) {
        CloseReader(reader.get());
        Remember(ARC_OPEN_FAILED);
        return nullptr;
    }
    reader.release();
    return handle;
}

ArchiveStatus GetArchiveEntry(ArchiveHandle* handle, std::int32_t index, ArchiveEntry* entry) {
    if (const ArchiveStatus status = CheckHandle(handle); status != ARC_OK)
        return Remember(status);
    return Remember(DescribeEntry(handle->reader, index, entry));
}

ArchiveStatus ExtractArchiveEntry(ArchiveHandle* handle, std::int32_t index, void* target,
                                  std::uint32_t length, std::int32_t kind) {
    if (const ArchiveStatus status = CheckHandle(handle); status != ARC_OK)
        return Remember(status);
    return Remember(ExtractEntry(handle->reader, index, target, length, kind));
}

ArchiveStatus CloseArchive(ArchiveHandle* handle) {
    if (const ArchiveStatus status = CheckHandle(handle); status != ARC_OK)
        return Remember(status);
    const ArchiveStatus status = Remember(CloseReader(handle->reader));
    delete handle->reader;
    delete handle;
    return status;
}

ArchiveStatus GetLastArchiveStatus() {
    return lastStatus;
}

// The central directory: the end record's search and checks, and the walk over the records.
#include "archive_internal.h"

#include <memory>
#include <new>

std::uint32_t FindEndRecord(ArchiveSource* source) {
    if (SourceSeek(source, 0, SOURCE_FROM_END) != 0)
        return 0;
    const std::uint32_t size = SourceTell(source);
    const std::uint32_t maxBack = size < END_SEARCH_LIMIT ? size : END_SEARCH_LIMIT;

    std::unique_ptr<std::uint8_t[]> window(new (std::nothrow) std::uint8_t[END_SEARCH_WINDOW]);
    if (!window)
        return 0;

    // Windows run from the end toward the start and each is scanned downward, so the
    // signature nearest the end wins: an archive comment may hold a whole archive of its own.
    std::uint32_t back = 4;
    while (back < maxBack) {
        back = back + END_SEARCH_STEP < maxBack ? back + END_SEARCH_STEP : maxBack;
        const std::uint32_t readPos = size - back;
        const std::uint32_t n = back < END_SEARCH_WINDOW ? back : END_SEARCH_WINDOW;
        if (SourceSeek(source, static_cast<std::int32_t>(readPos), SOURCE_FROM_START) != 0 ||
            SourceRead(source, window.get(), n, 1) != 1)
            return 0;
        for (std::uint32_t i = n - 4 + 1; i-- > 0;) {
            if (window[i] != 0x50 || window[i + 1] != 0x4B || window[i + 2] != 0x05 ||
                window[i + 3] != 0x06)
                continue;
            // A signature in the last 21 bytes has no whole record after it: its fields would
            // come from beyond the data. It is not an end record; the search goes on.
            if (back - i < END_RECORD_SIZE)
                continue;
            const std::uint32_t found = readPos + i;
            if (found != 0)
                return found;
        }
    }
    return 0;
}

DirectoryReader* OpenDirectory(ArchiveSource* source) {
    const std::uint32_t pos = FindEndRecord(source);
    if (pos == 0) {
        CloseSource(source);
        return nullptr;
    }

    // The signature is read again but not compared: the search found it.
    std::uint8_t fixed[END_RECORD_SIZE] = {};
    const bool readable =
        SourceSeek(source, static_cast<std::int32_t>(pos), SOURCE_FROM_START) == 0 &&
        ReadFixedPart(source, fixed, END_RECORD_SIZE) == DIR_OK;
    const std::uint32_t thisDisk = LittleEndian16(fixed + 4);
    const std::uint32_t directoryDisk = LittleEndian16(fixed + 6);
    const std::uint32_t recordsHere = LittleEndian16(fixed + 8);
    const std::uint32_t recordsTotal = LittleEndian16(fixed + 10);
    const std::uint32_t directorySize = LittleEndian32(fixed + 12);
    const std::uint32_t directoryOffset = LittleEndian32(fixed + 16);
    const std::uint32_t commentLength = LittleEndian16(fixed + 20);

    // The directory must end where the end record begins or before. Summed in 64 bits, so
    // that an offset near 4 GiB cannot wrap around and pass.
    const bool directoryFits =
        std::uint64_t{source->baseOffset} + pos >= std::uint64_t{directoryOffset} + directorySize;
    if (!readable || recordsTotal != recordsHere || thisDisk != 0 || directoryDisk != 0 ||
        !directoryFits) {
        CloseSource(source);
        return nullptr;
    }

    auto* reader = new (std::nothrow) DirectoryReader{};
    if (reader == nullptr) {
        CloseSource(source);
        return nullptr;
    }
    reader->source = source;
    reader->entryCount = recordsHere;
    reader->commentLength = commentLength;
    reader->bytesBefore = source->baseOffset + pos - directorySize - directoryOffset;
    reader->endRecordPos = pos;
    reader->directorySize = directorySize;
    reader->directoryOffset = directoryOffset;
    reader->stream = nullptr;
    // From here on a seek from the start of a handle source is an absolute file position;
    // bytesBefore carries where the archive starts.
    source->baseOffset = 0;

    GoToFirstEntry(reader); // shows in currentValid
    return reader;
}

std::int32_t CloseDirectory(DirectoryReader* reader) {
    if (reader == nullptr)
        return DIR_BAD_PARAM;
    if (reader->stream != nullptr)
        CloseEntryStream(reader);
    CloseSource(reader->source);
    delete reader;
    return DIR_OK;
}

namespace {

// Reads one variable part of a record (name or comment: `terminate`; extra field: not) into
// `buffer`, after skipping what is still to be skipped, and adds what it leaves unread to
// `skip`. Without a buffer the whole part is left to skip.
std::int32_t ReadRecordPart(ArchiveSource* source, std::uint32_t partLength, void* buffer,
                            std::uint32_t bufferSize, bool terminate, std::uint32_t* skip) {
    if (buffer == nullptr || bufferSize == 0) {
        *skip += partLength;
        return DIR_OK;
    }
    if (*skip != 0) {
        if (SourceSeek(source, static_cast<std::int32_t>(*skip), SOURCE_FROM_CURRENT) != 0)
            return DIR_IO_ERROR;
        *skip = 0;
    }
    std::uint32_t wanted = partLength;
    if (terminate && partLength < bufferSize)
        static_cast<char*>(buffer)[partLength] = '\0';
    else if (partLength >= bufferSize)
        wanted = bufferSize; // fills the buffer; a text part then has no terminator
    if (wanted != 0 && SourceRead(source, buffer, 1, wanted) != wanted)
        return DIR_IO_ERROR;
    *skip = partLength - wanted;
    return DIR_OK;
}

} // namespace

std::int32_t ReadEntryHeader(DirectoryReader* reader, EntryHeaderInfo* info,
                             std::uint32_t* localOffset, char* name, std::uint32_t nameSize,
                             void* extra, std::uint32_t extraSize, char* comment,
                             std::uint32_t commentSize) {
    if (reader == nullptr)
        return DIR_BAD_PARAM;
    ArchiveSource* source = reader->source;
    if (SourceSeek(source,
                   static_cast<std::int32_t>(reader->currentHeaderPos + reader->bytesBefore),
                   SOURCE_FROM_START) != 0)
        return DIR_IO_ERROR;

    std::uint8_t fixed[CENTRAL_RECORD_SIZE];
    if (ReadFixedPart(source, fixed, CENTRAL_RECORD_SIZE) != DIR_OK)
        return DIR_IO_ERROR;
    const std::int32_t status =
        LittleEndian32(fixed) == CENTRAL_RECORD_SIGNATURE ? DIR_OK : DIR_BAD_ARCHIVE;

    EntryHeaderInfo record{};
    record.versionMadeBy = LittleEndian16(fixed + 4);
    record.versionNeeded = LittleEndian16(fixed + 6);
    record.flags = LittleEndian16(fixed + 8);
    record.method = LittleEndian16(fixed + 10);
    record.dosDateTime = LittleEndian32(fixed + 12);
    record.crc = LittleEndian32(fixed + 16);
    record.compressedSize = LittleEndian32(fixed + 20);
    record.uncompressedSize = LittleEndian32(fixed + 24);
    record.nameLength = LittleEndian16(fixed + 28);
    record.extraLength = LittleEndian16(fixed + 30);
    record.commentLength = LittleEndian16(fixed + 32);
    record.diskStart = LittleEndian16(fixed + 34);
    record.internalAttributes = LittleEndian16(fixed + 36);
    record.externalAttributes = LittleEndian32(fixed + 38);
    const std::uint32_t recordLocalOffset = LittleEndian32(fixed + 42);
    DecodeDosDateTime(record.dosDateTime, &record.date);
    if (status != DIR_OK)
        return status;

    std::uint32_t skip = 0;
    if (ReadRecordPart(source, record.nameLength, name, nameSize, true, &skip) != DIR_OK ||
        ReadRecordPart(source, record.extraLength, extra, extraSize, false, &skip) != DIR_OK ||
        ReadRecordPart(source, record.commentLength, comment, commentSize, true, &skip) != DIR_OK)
        return DIR_IO_ERROR;

    if (info != nullptr)
        *info = record;
    if (localOffset != nullptr)
        *localOffset = recordLocalOffset;
    return DIR_OK;
}

std::int32_t GetCurrentEntryInfo(DirectoryReader* reader, EntryHeaderInfo* info, char* name,
                                 std::uint32_t nameSize, void* extra, std::uint32_t extraSize,
                                 char* comment, std::uint32_t commentSize) {
    return ReadEntryHeader(reader, info, nullptr, name, nameSize, extra, extraSize, comment,
                           commentSize);
}

std::int32_t GoToFirstEntry(DirectoryReader* reader) {
    if (reader == nullptr)
        return DIR_BAD_PARAM;
    reader->currentHeaderPos = reader->directoryOffset;
    reader->currentIndex = 0;
    const std::int32_t status = ReadEntryHeader(
        reader, &reader->current, &reader->localHeaderOffset, nullptr, 0, nullptr, 0, nullptr, 0);
    reader->currentValid = status == DIR_OK;
    return status;
}

std::int32_t GoToNextEntry(DirectoryReader* reader) {
    if (reader == nullptr)
        return DIR_BAD_PARAM;
    if (!reader->currentValid || reader->currentIndex + 1 >= reader->entryCount)
        return DIR_END_OF_LIST;
    reader->currentIndex += 1;
    reader->currentHeaderPos += CENTRAL_RECORD_SIZE + reader->current.nameLength +
                                reader->current.extraLength + reader->current.commentLength;
    const std::int32_t status = ReadEntryHeader(
        reader, &reader->current, &reader->localHeaderOffset, nullptr, 0, nullptr, 0, nullptr, 0);
    reader->currentValid = status == DIR_OK;
    return status;
}

void DecodeDosDateTime(std::uint32_t value, DateParts* parts) {
    parts->second = static_cast<std::int32_t>((value & 0x1F) * 2);
    parts->minute = static_cast<std::int32_t>((value >> 5) & 0x3F);
    parts->hour = static_cast<std::int32_t>((value >> 11) & 0x1F);
    parts->day = static_cast<std::int32_t>((value >> 16) & 0x1F);
    parts->month = static_cast<std::int32_t>((value >> 21) & 0x0F) - 1;
    parts->year = static_cast<std::int32_t>((value >> 25) & 0x7F) + 1980;
}

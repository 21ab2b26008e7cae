// The reader's inner layers, for the reader's own files and its tests. Callers outside the
// archive folder use archive.h only and see nothing of this.
//
//   ArchiveSource    one byte source (memory block, file handle, named file) with seek, tell
//                    and read; the value readers on top of it.
//   DirectoryReader  finds and checks the end-of-central-directory record, then walks the
//                    central directory record by record.
//   EntryStream      checks the current entry's local header and delivers its data, stored
//                    or inflated, with a CRC-32 verdict.
//   ArchiveReader    what an ArchiveHandle stands for: the directory reader, the entry left
//                    open between memory extractions, a one-entry cache, the root folder.
//
// Inner statuses are signed: DIR_OK (0) for success, small negative values for failure; the
// stream's read returns a positive byte count instead when it delivers data.
//
// Positions: an archive position counts from the archive's first byte; the source position is
// the archive position + bytesBefore (the bytes ahead of the archive in its source). All
// positions and sizes are unsigned 32-bit: archives are at most 4 GiB, as ZIP without its
// 64-bit extensions is.
#pragma once

#include "archive.h"
#include "platform.h"

#include <cstdint>
#include <memory>
#include <zlib.h>

// ---------------------------------------------------------------------------------------------
// Directory reader statuses.

inline constexpr std::int32_t DIR_OK = 0;
inline constexpr std::int32_t DIR_IO_ERROR = -1;      // a seek or read failed (now or earlier)
inline constexpr std::int32_t DIR_END_OF_LIST = -100; // no further entry, or current not valid
inline constexpr std::int32_t DIR_BAD_PARAM = -102;   // no reader, or no open stream
inline constexpr std::int32_t DIR_BAD_ARCHIVE = -103; // a signature or consistency check failed
inline constexpr std::int32_t DIR_NO_MEMORY = -104;   // the stream could not be allocated
inline constexpr std::int32_t DIR_CRC_ERROR = -105;   // the data delivered fails its check

// ---------------------------------------------------------------------------------------------
// Byte source.

// Seek origins; a handle source passes them on as FILE_BEGIN, FILE_CURRENT and FILE_END.
inline constexpr std::int32_t SOURCE_FROM_START = 0;
inline constexpr std::int32_t SOURCE_FROM_CURRENT = 1;
inline constexpr std::int32_t SOURCE_FROM_END = 2;

// SourceSeek's refusals of its own (a handle source also reports the platform's error).
inline constexpr std::int32_t SOURCE_NOT_SEEKABLE = 29;
inline constexpr std::int32_t SOURCE_BAD_ORIGIN = 19;

// Small reads of a handle source (record headers, names, extra fields) are served from two
// read-ahead windows, so that walking the directory and checking each entry's local header
// costs a platform read per window rather than per record. The least recently used window is
// refilled: one stays on the central directory while the other follows the local headers.
inline constexpr std::uint32_t SOURCE_WINDOW_SIZE = 4096;

struct SourceWindow {
    std::int64_t start;    // file position of bytes[0]
    std::uint32_t length;  // bytes held; less than the size only at the end of the file
    std::uint32_t lastUse; // for choosing the window to refill
    std::uint8_t bytes[SOURCE_WINDOW_SIZE];
};

struct ArchiveSource {
    bool isHandle;            // a handle or file-name source; false for a memory block
    bool seekable;            // always for memory; for a handle, when it is a disk file
    HANDLE handle;            // owned: the caller's handle duplicated, or the file opened by name
    bool readFailed;          // a platform read has failed; never cleared
    std::uint32_t baseOffset; // the handle's position at open; 0 once the directory is open
    const std::uint8_t* data; // memory only
    std::uint32_t length;     // memory only
    std::uint32_t position;   // memory only
    // Seekable handles: the read position in the file. The handle's own file pointer is shared
    // with the caller's handle it was duplicated from, so it is set afresh before every
    // platform read rather than trusted.
    std::int64_t filePosition;
    SourceWindow windows[2];
    std::uint32_t useClock;
};

// Opens a source of `kind` over `source` (a handle, a file name or a block of `length` bytes).
// Always writes *status: ARC_OK, ARC_BAD_ARGUMENT, ARC_DUPLICATE_FAILED or ARC_OPEN_FAILED.
ArchiveSource* OpenSource(std::int32_t kind, const void* source, std::uint32_t length,
                          ArchiveStatus* status);
// -1 when no source is given, else 0. Closes the source's own handle; the caller's handle and
// block are untouched.
std::int32_t CloseSource(ArchiveSource* source);
// A handle source whose platform read has failed.
bool SourceFailed(const ArchiveSource* source);
// The position, relative to baseOffset; 0 for a handle that is not seekable.
std::uint32_t SourceTell(ArchiveSource* source);
// 0 on success. From the start, `offset` is a position and its 32 bits are taken unsigned;
// from the current position or the end it is a signed distance. A memory source accepts any
// position (reads past the end deliver nothing); a handle source refuses a position before
// the file's start (ERROR_NEGATIVE_SEEK) or beyond 4 GiB, and reports the platform's refusal
// of a seek from the end.
std::int32_t SourceSeek(ArchiveSource* source, std::int32_t offset, std::int32_t origin);
// Reads up to size * count bytes; returns the number of whole items of `size` bytes read.
std::uint32_t SourceRead(ArchiveSource* source, void* buffer, std::uint32_t size,
                         std::uint32_t count);

// Little-endian value readers: DIR_OK or DIR_IO_ERROR. When the source ends inside a value,
// the missing bytes read as 0 and the result is DIR_OK: the callers' signature and
// consistency checks are what catch a short archive. After an I/O error the value is 0.
std::int32_t ReadByte(ArchiveSource* source, std::uint32_t* value);
std::int32_t ReadUInt16(ArchiveSource* source, std::uint32_t* value);
std::int32_t ReadUInt32(ArchiveSource* source, std::uint32_t* value);
// The fixed part of a record, `size` bytes, in one read, by the same rule as the value readers:
// bytes beyond the end of the source read as 0 (DIR_OK), and DIR_IO_ERROR when the read came up
// short after a platform read failed. A record's fields are then decoded from the block, which
// saves a platform call per byte.
std::int32_t ReadFixedPart(ArchiveSource* source, std::uint8_t* block, std::uint32_t size);

inline std::uint32_t LittleEndian16(const std::uint8_t* bytes) {
    return bytes[0] | (std::uint32_t{bytes[1]} << 8);
}
inline std::uint32_t LittleEndian32(const std::uint8_t* bytes) {
    return LittleEndian16(bytes) | (LittleEndian16(bytes + 2) << 16);
}

// ---------------------------------------------------------------------------------------------
// Directory reader.

inline constexpr std::uint32_t END_RECORD_SIGNATURE = 0x06054B50;
inline constexpr std::uint32_t CENTRAL_RECORD_SIGNATURE = 0x02014B50;
inline constexpr std::uint32_t LOCAL_HEADER_SIGNATURE = 0x04034B50;
inline constexpr std::uint32_t END_RECORD_SIZE = 22;
inline constexpr std::uint32_t CENTRAL_RECORD_SIZE = 46;
inline constexpr std::uint32_t LOCAL_HEADER_SIZE = 30;
// The end record is searched for in at most the last 65,535 bytes, through one window that
// steps back 1,024 bytes at a time and overlaps the previous one by the signature's 4 bytes.
inline constexpr std::uint32_t END_SEARCH_LIMIT = 0xFFFF;
inline constexpr std::uint32_t END_SEARCH_STEP = 1024;
inline constexpr std::uint32_t END_SEARCH_WINDOW = END_SEARCH_STEP + 4;

struct DateParts {
    std::int32_t second;
    std::int32_t minute;
    std::int32_t hour;
    std::int32_t day;
    std::int32_t month; // 0 to 11
    std::int32_t year;  // full year
};

// The fixed part of one central directory record, every field widened.
struct EntryHeaderInfo {
    std::uint32_t versionMadeBy;
    std::uint32_t versionNeeded;
    std::uint32_t flags;
    std::uint32_t method;
    std::uint32_t dosDateTime; // time in the low 16 bits, date in the high 16 bits
    std::uint32_t crc;
    std::uint32_t compressedSize;
    std::uint32_t uncompressedSize;
    std::uint32_t nameLength;
    std::uint32_t extraLength;
    std::uint32_t commentLength;
    std::uint32_t diskStart;
    std::uint32_t internalAttributes;
    std::uint32_t externalAttributes;
    DateParts date;
};

struct EntryStream;

struct DirectoryReader {
    ArchiveSource* source; // owned
    std::uint32_t entryCount;
    std::uint32_t commentLength; // stored only; the archive comment is never read
    std::uint32_t bytesBefore;
    std::uint32_t currentIndex;
    std::uint32_t currentHeaderPos; // archive position of the current central record
    bool currentValid;              // the current central record was read without failure
    std::uint32_t endRecordPos;     // source position of the end record, as found
    std::uint32_t directorySize;
    std::uint32_t directoryOffset;
    EntryHeaderInfo current;
    std::uint32_t localHeaderOffset; // archive position of the current entry's local header
    EntryStream* stream;             // open on the current entry, or null; see the stream
};

// Source position of the end record, or 0 when there is none: the last signature in the
// searched range that has a whole record after it. A match at position 0 counts as none.
std::uint32_t FindEndRecord(ArchiveSource* source);
// A reader on entry 0, or null when the source holds no readable directory. Takes over the
// source in both cases: on failure it is closed.
DirectoryReader* OpenDirectory(ArchiveSource* source);
// DIR_BAD_PARAM without a reader; else closes an open stream and the source, frees the reader.
std::int32_t CloseDirectory(DirectoryReader* reader);
// Back to entry 0, or one entry on. The status of reading the record also shows in
// currentValid; GoToNextEntry answers DIR_END_OF_LIST on the last entry or after a failure,
// and does not move then.
std::int32_t GoToFirstEntry(DirectoryReader* reader);
std::int32_t GoToNextEntry(DirectoryReader* reader);
// Decodes the central record at currentHeaderPos. The outputs are optional; each buffer is
// optional (null or size 0: not wanted). A name or comment shorter than its buffer is
// terminated; a longer one fills the buffer without a terminator. On failure (DIR_IO_ERROR,
// DIR_BAD_ARCHIVE) neither `info` nor `localOffset` is written.
std::int32_t ReadEntryHeader(DirectoryReader* reader, EntryHeaderInfo* info,
                             std::uint32_t* localOffset, char* name, std::uint32_t nameSize,
                             void* extra, std::uint32_t extraSize, char* comment,
                             std::uint32_t commentSize);
std::int32_t GetCurrentEntryInfo(DirectoryReader* reader, EntryHeaderInfo* info, char* name,
                                 std::uint32_t nameSize, void* extra, std::uint32_t extraSize,
                                 char* comment, std::uint32_t commentSize);
// MS-DOS date and time fields, without any range check.
void DecodeDosDateTime(std::uint32_t value, DateParts* parts);

// ---------------------------------------------------------------------------------------------
// Entry data stream.

inline constexpr std::uint32_t METHOD_STORED = 0;
inline constexpr std::uint32_t METHOD_DEFLATED = 8;
inline constexpr std::uint32_t FLAG_DATA_DESCRIPTOR = 0x0008; // CRC and sizes follow the data
inline constexpr std::uint32_t STREAM_BUFFER_SIZE = 16384;

struct EntryStream {
    std::unique_ptr<std::uint8_t[]> readBuffer; // STREAM_BUFFER_SIZE stored bytes
    z_stream inflater;     // its input and output cursors also serve the stored copy
    std::uint32_t dataPos; // archive position of the next stored byte to fetch
    bool inflaterReady;    // inflateInit2 succeeded: close calls inflateEnd
    bool dataEnded;        // the deflate data has ended, whatever the sizes say
    std::uint32_t runningCrc;
    std::uint32_t expectedCrc;
    std::uint32_t storedLeft; // stored bytes not yet fetched
    std::uint32_t outputLeft; // bytes still to deliver
    ArchiveSource* source;    // the reader's; not owned
    std::uint32_t method;
    std::uint32_t bytesBefore;
};

// Compares the current entry's local header with its central record: the signature, the
// method (equal, and stored or deflated), the CRC-32 and both sizes (unless the local flags
// have bit 3) and the name length. DIR_OK, DIR_IO_ERROR (wins over any mismatch) or
// DIR_BAD_ARCHIVE (the first mismatch). The outputs are set in every case (0 first):
// the local name + extra length, the archive position and the length of the local extra field.
std::int32_t CheckLocalHeader(DirectoryReader* reader, std::uint32_t* variableLength,
                              std::uint32_t* localExtraPos, std::uint32_t* localExtraLength);
// Opens a stream on the current entry, closing any earlier one: DIR_OK, DIR_BAD_PARAM (no
// reader or no valid current entry), DIR_BAD_ARCHIVE (the local header check failed) or
// DIR_NO_MEMORY. A failed inflateInit2 does not fail the open; the first read reports it.
std::int32_t OpenEntryStream(DirectoryReader* reader);
// Delivers up to `length` bytes into `buffer`, filling it unless the entry ends: the number
// of bytes (> 0), 0 when nothing is left, or a failure (< 0: DIR_BAD_PARAM, DIR_IO_ERROR,
// DIR_BAD_ARCHIVE for stored data that ends before its size, or zlib's status). Bytes placed
// by a failing call are not counted. The stream never delivers more than the central
// uncompressed size, and it positions the source before every fetch.
std::int32_t ReadEntryStream(DirectoryReader* reader, void* buffer, std::uint32_t length);
// Closes the stream: DIR_OK, DIR_BAD_PARAM (none open) or DIR_CRC_ERROR. The verdict is given
// once the entry's size has been delivered or its deflate data has ended: DIR_CRC_ERROR when
// the CRC-32 differs or the data ended short of the size. A stream closed earlier is not judged.
std::int32_t CloseEntryStream(DirectoryReader* reader);

// ---------------------------------------------------------------------------------------------
// Archive reader.

struct ArchiveReader {
    DirectoryReader* directory; // owned; null until opened
    std::int32_t openEntry;     // the entry whose stream stays open between calls, or -1
    ArchiveEntry cachedEntry;
    std::int32_t cachedIndex; // the index cachedEntry describes, or -1
    // The current folder when the archive was opened, with one backslash after it; empty when
    // that does not fit, as relative names then resolve against the same folder anyway.
    char rootFolder[MAX_PATH];
};

// Win32 attribute bits for the external attributes of a central record.
std::uint32_t AttributesFromExternal(std::uint32_t externalAttributes);
// The FILETIME of a Unix time. False, with *fileTime untouched, for a time before 1970 (the
// top bit set), which gmtime cannot break down everywhere.
bool UnixTimeToFileTime(std::int32_t seconds, FILETIME* fileTime);

// A new reader: no directory, no open entry, no cached entry.
void InitReader(ArchiveReader* reader);
ArchiveStatus OpenReader(ArchiveReader* reader, const void* source, std::uint32_t length,
                         std::int32_t kind);
ArchiveStatus DescribeEntry(ArchiveReader* reader, std::int32_t index, ArchiveEntry* entry);
ArchiveStatus CloseReader(ArchiveReader* reader);

// Moves the directory reader onto `index`: forward from the current entry, or from the first
// entry when going back or when the current record could not be read. False when a record on
// the way cannot be read; the walk ends there, as the reader does not advance past it.
bool MoveToEntry(DirectoryReader* directory, std::uint32_t index);

// ---------------------------------------------------------------------------------------------
// Extraction.

// The body of ExtractArchiveEntry, after the handle checks.
ArchiveStatus ExtractEntry(ArchiveReader* reader, std::int32_t index, void* target,
                           std::uint32_t length, std::int32_t kind);
// Creates every folder of `path` under `root` (which ends in a separator), parents first, one
// CreateDirectoryA per level; existing folders are fine and failures are not reported. Both
// separators count at every level. False, with nothing created, when root + path does not fit
// MAX_PATH.
bool MakeFolderPath(const char* root, const char* path);

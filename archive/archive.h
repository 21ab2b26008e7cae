// The payload archive reader: a ZIP reader over zlib for stored and deflated entries.
//
// An archive is opened from one of three sources, read in place, and closed:
//
//     ArchiveHandle* h = OpenArchive(block, blockSize, ARC_MEMORY);
//     if (h == nullptr) { ... GetLastArchiveStatus() says why ... }
//     ArchiveEntry e;
//     GetArchiveEntry(h, -1, &e);                    // e.index is the number of entries
//     for (int32_t i = 0; i < e.index; ++i) {
//         ArchiveEntry entry;
//         if (GetArchiveEntry(h, i, &entry) != ARC_OK) ...
//         ExtractArchiveEntry(h, i, path, 0, ARC_FILENAME);
//     }
//     CloseArchive(h);
//
// Every operation answers with an ArchiveStatus and also keeps it as the last status, which
// GetLastArchiveStatus() reads. Nothing here throws or prints.
//
// Ownership: the handle owns everything the reader opens. A caller's OS handle is duplicated
// when the archive is opened, so the caller keeps and later closes its own; a caller's memory
// block is read in place, never copied or released, and must stay valid and unchanged until
// CloseArchive.
//
// One thread: the last status is one unguarded value and the time conversion uses the C
// runtime's shared gmtime result. A handle must never be used from two threads.
#pragma once

#include "platform.h"

#include <cstdint>

// ---------------------------------------------------------------------------------------------
// Source and target kinds: what the pointer-sized argument of OpenArchive and
// ExtractArchiveEntry is.

inline constexpr std::int32_t ARC_HANDLE = 1;   // an OS file handle
inline constexpr std::int32_t ARC_FILENAME = 2; // a NUL-terminated narrow file name
inline constexpr std::int32_t ARC_MEMORY = 3;   // a memory block; `length` is its size in bytes

// ---------------------------------------------------------------------------------------------
// Statuses.

using ArchiveStatus = std::uint32_t;

inline constexpr ArchiveStatus ARC_OK = 0x00000000;
// Opening with ARC_HANDLE: the caller's handle could not be duplicated.
inline constexpr ArchiveStatus ARC_DUPLICATE_FAILED = 0x00000100;
// Opening with ARC_FILENAME: the file could not be opened for reading (or memory for the
// reader could not be had). Extracting with ARC_FILENAME: the target file could not be
// created, its name does not fit MAX_PATH, or it names a device rather than a disk file.
inline constexpr ArchiveStatus ARC_OPEN_FAILED = 0x00000200;
// Extracting to a file name or a handle: reading the entry data or writing the target failed,
// or the data did not pass its CRC-32 check.
inline constexpr ArchiveStatus ARC_WRITE_FAILED = 0x00000400;
// Extracting into memory: a piece was delivered and the entry stays open for the next call.
inline constexpr ArchiveStatus ARC_MORE = 0x00000600;
// Opening: the source holds no readable ZIP directory. Describing an entry: its central
// record cannot be read, its name does not fit MAX_PATH, or its local header cannot be read
// or disagrees with the central record.
inline constexpr ArchiveStatus ARC_CORRUPT = 0x00000700;
// Describing an entry: its local extra field cannot be reached or read in full.
inline constexpr ArchiveStatus ARC_READ_FAILED = 0x00000800;
// No handle, no place for the result, a kind other than 1 to 3, or an index out of range.
inline constexpr ArchiveStatus ARC_BAD_ARGUMENT = 0x00010000;
// The handle's tag is not READER_TAG.
inline constexpr ArchiveStatus ARC_WRONG_HANDLE = 0x00080000;
// Opening a reader that already holds a directory or an open entry.
inline constexpr ArchiveStatus ARC_ALREADY_OPEN = 0x01000000;
// Opening with ARC_HANDLE: the handle does not refer to a disk file.
inline constexpr ArchiveStatus ARC_NOT_DISK_FILE = 0x02000000;
// Extracting into memory: reading the entry data failed, or the data did not pass its
// CRC-32 check.
inline constexpr ArchiveStatus ARC_STREAM_FAILED = 0x05000000;

// The status's name ("ARC_CORRUPT"), or "ARC_UNKNOWN" for a value that is none of the above.
const char* ArchiveStatusName(ArchiveStatus status);

// ---------------------------------------------------------------------------------------------
// Records.

inline constexpr std::int32_t READER_TAG = 1;

struct ArchiveReader; // the reader's state; owned by the handle, never touched by callers

// What the caller holds between OpenArchive and CloseArchive.
struct ArchiveHandle {
    std::int32_t tag;      // READER_TAG in every handle OpenArchive makes
    ArchiveReader* reader; // owned by the handle
};

// One entry, as GetArchiveEntry describes it.
struct ArchiveEntry {
    // The entry's index; for a request with index -1, the number of entries instead.
    std::int32_t index;
    // The name exactly as the central directory stores it, NUL-terminated: forward slashes,
    // a trailing slash and any "../" parts remain. An entry whose name does not fit is not
    // described (ARC_CORRUPT) rather than given a cut name.
    char name[MAX_PATH];
    // Win32 file attributes (FILE_ATTRIBUTE_*), derived from the stored external attributes:
    // always NORMAL; DIRECTORY for bit 30 or bit 4; ARCHIVE for bit 5; HIDDEN for bit 1;
    // SYSTEM for bit 2; READONLY unless bit 27 (0x08000000) is set and bit 0 is clear.
    std::uint32_t attributes;
    // From the "UT" extended-timestamp block of the entry's local header where it gives them
    // (Unix times before 1970 are not taken), otherwise from the DOS date and time. No time
    // zone is applied. A DOS date that is not a real date gives a FILETIME of 0: unknown.
    FILETIME accessTime;
    FILETIME creationTime;
    FILETIME writeTime;
    // From the central directory record.
    std::uint32_t compressedSize;
    std::uint32_t uncompressedSize;
};

// ---------------------------------------------------------------------------------------------
// Operations.

// Opens the archive in `source`: a memory block of `length` bytes (ARC_MEMORY), an OS file
// handle of a disk file (ARC_HANDLE), or a file name (ARC_FILENAME). The archive may follow
// other bytes; a handle source starts at the handle's current position. `length` is ignored
// for the two handle kinds. Returns a handle, or null with the reason in the last status:
// ARC_BAD_ARGUMENT, ARC_NOT_DISK_FILE, ARC_DUPLICATE_FAILED, ARC_OPEN_FAILED, or ARC_CORRUPT
// when no readable directory is found. The process's current folder at this moment is where
// ExtractArchiveEntry creates the folders of relative target names.
ArchiveHandle* OpenArchive(const void* source, std::uint32_t length, std::int32_t kind);

// Describes entry `index` (0 to count-1) in `*entry`, or with index -1 puts the number of
// entries in entry->index (name empty, everything else 0). `*entry` is written only on ARC_OK.
// Fails with ARC_BAD_ARGUMENT (no handle, no entry, index out of range), ARC_WRONG_HANDLE,
// ARC_CORRUPT or ARC_READ_FAILED. Describing ends an unfinished extraction into memory. The
// last entry described is cached, so describing it again reads nothing.
ArchiveStatus GetArchiveEntry(ArchiveHandle* handle, std::int32_t index, ArchiveEntry* entry);

// Writes entry `index` to `target`:
//   ARC_FILENAME  `target` is a file name. The file is created (CREATE_ALWAYS, no sharing)
//                 under that name exactly, with the entry's attributes, and gets the entry's
//                 creation, access and write times. Where the file's folder is missing, the
//                 folders of the name's folder part are created under the folder that was
//                 current when the archive was opened, unless that part is absolute (a
//                 leading separator, a drive) or holds "..\" or "../": such a name goes into
//                 folders that must exist. A directory entry creates the folders of its own
//                 name there instead, whatever the target name; one whose name holds a ".."
//                 part is refused with ARC_OPEN_FAILED and makes nothing. ARC_OPEN_FAILED when
//                 the file cannot be created, or when the name, or the root folder joined
//                 with a folder part, does not fit MAX_PATH (then nothing is created); and
//                 when the name opens as anything but a disk file (a device name such as
//                 "nul.txt" or "CON", in any folder): the device is closed again and nothing
//                 is written to it.
//   ARC_HANDLE    `target` is an open handle with write access; the data goes where its file
//                 pointer stands, and a disk file gets the entry's times. The handle stays
//                 open. A directory entry writes nothing.
//   ARC_MEMORY    `target` is a buffer of `length` bytes. Each call delivers the next
//                 min(length, bytes left) bytes at the start of the buffer and returns
//                 ARC_MORE; the call after the last piece returns ARC_OK (or
//                 ARC_STREAM_FAILED). Every piece but the last fills the buffer. A call for
//                 another index, any GetArchiveEntry, or a length of 0 ends the entry; the
//                 next call for it starts again at its first byte.
// Failures: ARC_BAD_ARGUMENT (no handle, a kind other than 1 to 3, an index out of range, no
// name or buffer), ARC_WRONG_HANDLE, ARC_CORRUPT or ARC_READ_FAILED (file and handle: the
// entry cannot be described; nothing is created), ARC_OPEN_FAILED, ARC_WRITE_FAILED (the file
// keeps what was written, is closed, and gets no times; it is not deleted), ARC_STREAM_FAILED.
// Data whose CRC-32 or length disagrees with the directory is never reported as ARC_OK.
ArchiveStatus ExtractArchiveEntry(ArchiveHandle* handle, std::int32_t index, void* target,
                                  std::uint32_t length, std::int32_t kind);

// Closes the archive; the handle and everything it owns are gone afterwards, also an entry
// still open for memory extraction. ARC_OK, or ARC_BAD_ARGUMENT / ARC_WRONG_HANDLE for a
// handle that is not one.
ArchiveStatus CloseArchive(ArchiveHandle* handle);

// The status of the most recent operation, including OpenArchive's reason for returning null.
ArchiveStatus GetLastArchiveStatus();

// One byte source over a memory block, a caller's file handle or a file opened by name.
#include "archive_internal.h"

#include <cstring>
#include <new>

namespace {

// The handle's file pointer as a 64-bit position, or -1 when the platform refuses the move.
// The high half is always passed so that positions between 2 and 4 GiB are reachable, and the
// platform's answer is examined, as a seek that silently stayed put would make the next read
// deliver bytes from somewhere else.
std::int64_t MoveFilePointer(HANDLE handle, std::int64_t distance, DWORD moveMethod) {
    LONG high = static_cast<LONG>(distance >> 32);
    SetLastError(NO_ERROR);
    const DWORD low =
        SetFilePointer(handle, static_cast<LONG>(distance & 0xFFFFFFFF), &high, moveMethod);
    if (low == INVALID_SET_FILE_POINTER && GetLastError() != NO_ERROR)
        return -1;
    return (static_cast<std::int64_t>(high) << 32) | low;
}

} // namespace

ArchiveSource* OpenSource(std::int32_t kind, const void* source, std::uint32_t length,
                          ArchiveStatus* status) {
    if (kind != ARC_HANDLE && kind != ARC_FILENAME && kind != ARC_MEMORY) {
        *status = ARC_BAD_ARGUMENT;
        return nullptr;
    }
    if (source == nullptr && kind != ARC_HANDLE) {
        *status = ARC_BAD_ARGUMENT;
        return nullptr;
    }

    HANDLE handle = INVALID_HANDLE_VALUE;
    if (kind == ARC_HANDLE) {
        if (!DuplicateHandle(GetCurrentProcess(), const_cast<HANDLE>(source), GetCurrentProcess(),
                             &handle, 0, FALSE, DUPLICATE_SAME_ACCESS)) {
            *status = ARC_DUPLICATE_FAILED;
            return nullptr;
        }
    } else if (kind == ARC_FILENAME) {
        handle = CreateFileA(static_cast<const char*>(source), GENERIC_READ, FILE_SHARE_READ,
                             nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (handle == INVALID_HANDLE_VALUE) {
            *status = ARC_OPEN_FAILED;
            return nullptr;
        }
    }

    auto* opened = new (std::nothrow) ArchiveSource{};
    if (opened == nullptr) {
        if (kind != ARC_MEMORY)
            CloseHandle(handle);
        *status = ARC_OPEN_FAILED;
        return nullptr;
    }

    if (kind == ARC_MEMORY) {
        opened->isHandle = false;
        opened->seekable = true;
        opened->handle = INVALID_HANDLE_VALUE;
        opened->data = static_cast<const std::uint8_t*>(source);
        opened->length = length;
        opened->position = 0;
        opened->baseOffset = 0;
    } else {
        opened->isHandle = true;
        opened->handle = handle;
        opened->readFailed = false;
        opened->seekable = GetFileType(handle) == FILE_TYPE_DISK;
        opened->baseOffset = 0;
        if (opened->seekable) {
            // Without its starting position the archive would be looked for in the wrong
            // place, and a start beyond 4 GiB cannot be addressed.
            const std::int64_t position = MoveFilePointer(handle, 0, FILE_CURRENT);
            if (position < 0 || position > 0xFFFFFFFF) {
                CloseHandle(handle);
                delete opened;
                *status = ARC_OPEN_FAILED;
                return nullptr;
            }
            opened->baseOffset = static_cast<std::uint32_t>(position);
            opened->filePosition = position;
        }
    }
    *status = ARC_OK;
    return opened;
}

std::int32_t CloseSource(ArchiveSource* source) {
    if (source == nullptr)
        return -1;
    if (source->isHandle)
        CloseHandle(source->handle);
    delete source;
    return 0;
}

bool SourceFailed(const ArchiveSource* source) {
    return source->isHandle && source->readFailed;
}

std::uint32_t SourceTell(ArchiveSource* source) {
    if (!source->isHandle)
        return source->position;
    if (!source->seekable)
        return 0;
    return static_cast<std::uint32_t>(source->filePosition) - source->baseOffset;
}

std::int32_t SourceSeek(ArchiveSource* source, std::int32_t offset, std::int32_t origin) {
    if (!source->isHandle) {
        switch (origin) {
        case SOURCE_FROM_START:
            source->position = static_cast<std::uint32_t>(offset);
            break;
        case SOURCE_FROM_CURRENT:
            source->position += static_cast<std::uint32_t>(offset);
            break;
        case SOURCE_FROM_END:
            source->position = source->length + static_cast<std::uint32_t>(offset);
            break;
        default:
            break;
        }
        return 0;
    }
    if (!source->seekable)
        return SOURCE_NOT_SEEKABLE;

    std::int64_t position = 0;
    switch (origin) {
    case SOURCE_FROM_START:
        position = std::int64_t{source->baseOffset} + static_cast<std::uint32_t>(offset);
        break;
    case SOURCE_FROM_CURRENT:
        position = source->filePosition + offset;
        break;
    case SOURCE_FROM_END:
        // Only the platform knows where the file ends.
        position = MoveFilePointer(source->handle, offset, FILE_END);
        if (position < 0)
            return static_cast<std::int32_t>(GetLastError());
        break;
    default:
        return SOURCE_BAD_ORIGIN;
    }
    if (position < 0)
        return static_cast<std::int32_t>(ERROR_NEGATIVE_SEEK);
    // Positions are 32-bit: a file larger than 4 GiB cannot be read as a ZIP archive of its
    // own, and a silently truncated position would read the wrong bytes.
    if (position > 0xFFFFFFFF)
        return static_cast<std::int32_t>(ERROR_INVALID_PARAMETER);
    source->filePosition = position;
    return 0;
}

namespace {

// Reads `size` bytes at the source's file position straight from the platform: the count
// delivered, with readFailed set when the seek or the read failed.
DWORD ReadFromFile(ArchiveSource* source, std::int64_t position, void* buffer, DWORD size) {
    DWORD got = 0;
    if (MoveFilePointer(source->handle, position, FILE_BEGIN) < 0 ||
        !ReadFile(source->handle, buffer, size, &got, nullptr))
        source->readFailed = true;
    return got;
}

// A read of fewer than SOURCE_WINDOW_SIZE bytes at the file position, through the windows.
DWORD ReadThroughWindow(ArchiveSource* source, void* buffer, DWORD size) {
    const std::int64_t position = source->filePosition;
    SourceWindow* window = nullptr;
    for (SourceWindow& candidate : source->windows) {
        const std::int64_t end = candidate.start + candidate.length;
        // A full window must hold the whole request; a short one ends where the file does, so
        // it holds all there is.
        if (position >= candidate.start && position < end &&
            (position + size <= end || candidate.length < SOURCE_WINDOW_SIZE))
            window = &candidate;
    }
    if (window == nullptr) {
        SourceWindow* oldest = &source->windows[0];
        if (source->windows[1].lastUse < oldest->lastUse)
            oldest = &source->windows[1];
        window = oldest;
        window->start = position;
        window->length = ReadFromFile(source, position, window->bytes, SOURCE_WINDOW_SIZE);
        if (source->readFailed && window->length < SOURCE_WINDOW_SIZE) {
            // What a failed read delivered is passed on once but never kept.
            const auto got = static_cast<DWORD>(window->length < size ? window->length : size);
            std::memcpy(buffer, window->bytes, got);
            window->length = 0;
            return got;
        }
    }
    window->lastUse = ++source->useClock;
    const auto offset = static_cast<std::uint32_t>(position - window->start);
    const std::uint32_t held = window->length - offset;
    const DWORD got = size < held ? size : held;
    std::memcpy(buffer, window->bytes + offset, got);
    return got;
}

} // namespace

std::uint32_t SourceRead(ArchiveSource* source, void* buffer, std::uint32_t size,
                         std::uint32_t count) {
    if (size == 0)
        return 0;
    const std::uint64_t wanted = std::uint64_t{size} * count;
    if (wanted > 0xFFFFFFFF)
        return 0;
    const auto total = static_cast<std::uint32_t>(wanted);

    std::uint32_t bytesRead = 0;
    if (source->isHandle && !source->seekable) {
        DWORD got = 0;
        if (!ReadFile(source->handle, buffer, total, &got, nullptr))
            source->readFailed = true;
        bytesRead = got;
    } else if (source->isHandle) {
        bytesRead = total < SOURCE_WINDOW_SIZE
                        ? ReadThroughWindow(source, buffer, total)
                        : ReadFromFile(source, source->filePosition, buffer, total);
        source->filePosition += bytesRead;
    } else if (source->position < source->length) {
        const std::uint32_t left = source->length - source->position;
        bytesRead = total < left ? total : left;
        std::memcpy(buffer, source->data + source->position, bytesRead);
        source->position += bytesRead;
    }
    return bytesRead / size;
}

std::int32_t ReadByte(ArchiveSource* source, std::uint32_t* value) {
    std::uint8_t byte = 0;
    if (SourceRead(source, &byte, 1, 1) == 1) {
        *value = byte;
        return DIR_OK;
    }
    *value = 0;
    return SourceFailed(source) ? DIR_IO_ERROR : DIR_OK;
}

namespace {

std::int32_t ReadLittleEndian(ArchiveSource* source, int byteCount, std::uint32_t* value) {
    std::uint32_t result = 0;
    for (int i = 0; i < byteCount; ++i) {
        std::uint32_t byte = 0;
        const std::int32_t status = ReadByte(source, &byte);
        if (status != DIR_OK) {
            *value = 0;
            return status;
        }
        result |= byte << (8 * i);
    }
    *value = result;
    return DIR_OK;
}

} // namespace

std::int32_t ReadUInt16(ArchiveSource* source, std::uint32_t* value) {
    return ReadLittleEndian(source, 2, value);
}

std::int32_t ReadUInt32(ArchiveSource* source, std::uint32_t* value) {
    return ReadLittleEndian(source, 4, value);
}

std::int32_t ReadFixedPart(ArchiveSource* source, std::uint8_t* block, std::uint32_t size) {
    const std::uint32_t got = SourceRead(source, block, 1, size);
    std::memset(block + got, 0, size - got);
    return got < size && SourceFailed(source) ? DIR_IO_ERROR : DIR_OK;
}

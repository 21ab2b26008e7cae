// Entry extraction: one entry written to a file by name, to an open handle, or into memory
// piece by piece; folders for directory entries and for the folder parts of target names.
#include "archive_internal.h"

#include <cstring>

namespace {

bool IsSeparator(char c) {
    return c == '/' || c == '\\';
}

// A path with a "..\" or "../" part may lead out of the folder it is joined to.
bool ClimbsOut(const char* path) {
    return std::strstr(path, "..\\") != nullptr || std::strstr(path, "../") != nullptr;
}

// Sets the times only on a disk file: a pipe or a console has none.
void SetEntryTimes(HANDLE file, const ArchiveEntry& entry) {
    if (GetFileType(file) == FILE_TYPE_DISK)
        SetFileTime(file, &entry.creationTime, &entry.accessTime, &entry.writeTime);
}

// Creates the target file `name` (CREATE_ALWAYS, no sharing, with the entry's attributes), and
// the folders of its folder part under `root` where it needs them. INVALID_HANDLE_VALUE when it
// cannot be created, or when the name, or the root joined with its folder part, does not fit
// MAX_PATH: then nothing is created. A name that opens as anything but a disk file (a device
// name such as "nul.txt" or "CON", in any folder) gives INVALID_HANDLE_VALUE too, the device
// closed again: the entry's data must not pour into a device and be reported as extracted.
HANDLE CreateTargetFile(const char* root, const char* name, DWORD attributes) {
    const std::size_t nameLength = std::strlen(name);
    if (nameLength >= MAX_PATH)
        return INVALID_HANDLE_VALUE;
    const char* lastSeparator = nullptr;
    for (const char* c = name; *c != '\0'; ++c)
        if (IsSeparator(*c))
            lastSeparator = c;

    char folder[MAX_PATH] = "";
    if (lastSeparator != nullptr) {
        const auto folderLength = static_cast<std::size_t>(lastSeparator - name);
        std::memcpy(folder, name, folderLength);
        folder[folderLength] = '\0';
    }
    const bool absolute = IsSeparator(folder[0]) || (folder[0] != '\0' && folder[1] == ':');
    // Folders are made only under the root: a name that climbs out with ".." or names its own
    // root is created as it stands, in folders that must exist.
    const bool makesFolders = folder[0] != '\0' && !absolute && !ClimbsOut(folder);
    if (makesFolders && std::strlen(root) + std::strlen(folder) >= MAX_PATH)
        return INVALID_HANDLE_VALUE;

    HANDLE file = CreateFileA(name, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, attributes, nullptr);
    // An archive lists its files folder by folder, so most go into folders made already: the
    // folders are made, one call per level, only when the file cannot be created without them.
    if (file == INVALID_HANDLE_VALUE && makesFolders && GetLastError() == ERROR_PATH_NOT_FOUND) {
        MakeFolderPath(root, folder);
        file = CreateFileA(name, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, attributes, nullptr);
    }
    if (file != INVALID_HANDLE_VALUE && GetFileType(file) != FILE_TYPE_DISK) {
        CloseHandle(file);
        return INVALID_HANDLE_VALUE;
    }
    return file;
}

ArchiveStatus ExtractIntoMemory(ArchiveReader* reader, std::int32_t index, void* target,
                                std::uint32_t length) {
    DirectoryReader* directory = reader->directory;
    if (index != reader->openEntry) {
        if (reader->openEntry != -1)
            CloseEntryStream(directory);
        reader->openEntry = -1;
        if (static_cast<std::uint32_t>(index) >= directory->entryCount)
            return ARC_BAD_ARGUMENT;
        // A reader that cannot reach the entry has no valid current entry, so the stream does
        // not open and the read below reports the failure.
        MoveToEntry(directory, static_cast<std::uint32_t>(index));
        OpenEntryStream(directory);
        reader->openEntry = index;
    }

    const std::int32_t n = ReadEntryStream(directory, target, length);
    if (n > 0)
        return ARC_MORE;
    const std::int32_t verdict = CloseEntryStream(directory);
    reader->openEntry = -1;
    // The last call is where a bad CRC-32 shows: it is never reported as success.
    if (n < 0 || verdict == DIR_CRC_ERROR)
        return ARC_STREAM_FAILED;
    return ARC_OK;
}

ArchiveStatus ExtractToFileOrHandle(ArchiveReader* reader, std::int32_t index, void* target,
                                    std::int32_t kind) {
    DirectoryReader* directory = reader->directory;
    if (reader->openEntry != -1) {
        CloseEntryStream(directory);
        reader->openEntry = -1;
    }
    if (static_cast<std::uint32_t>(index) >= directory->entryCount)
        return ARC_BAD_ARGUMENT;

    // Positioned first: a description from the cache leaves the reader where it stands.
    // Nothing is created for an entry that cannot be described.
    ArchiveEntry entry;
    if (!MoveToEntry(directory, static_cast<std::uint32_t>(index)))
        return ARC_CORRUPT;
    if (const ArchiveStatus described = DescribeEntry(reader, index, &entry); described != ARC_OK)
        return described;

    if ((entry.attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        if (kind == ARC_HANDLE)
            return ARC_OK;
        // The folders come from the archive's own name, joined to the root: a name that climbs
        // would make them outside it, so it is refused and nothing is made.
        if (ClimbsOut(entry.name) || !MakeFolderPath(reader->rootFolder, entry.name))
            return ARC_OPEN_FAILED;
        return ARC_OK;
    }

    HANDLE file = kind == ARC_FILENAME
                      ? CreateTargetFile(reader->rootFolder, static_cast<const char*>(target),
                                         entry.attributes)
                      : static_cast<HANDLE>(target);
    if (file == INVALID_HANDLE_VALUE)
        return ARC_OPEN_FAILED;

    bool failed = false;
    OpenEntryStream(directory); // a stream that did not open shows as a failed read
    std::uint8_t transfer[STREAM_BUFFER_SIZE];
    for (;;) {
        const std::int32_t n = ReadEntryStream(directory, transfer, sizeof transfer);
        if (n <= 0) {
            failed = n < 0;
            break;
        }
        DWORD written = 0;
        if (!WriteFile(file, transfer, static_cast<DWORD>(n), &written, nullptr) ||
            written != static_cast<DWORD>(n)) {
            failed = true;
            break;
        }
    }
    // The verdict comes before the times: a file whose data fails its check keeps what was
    // written but is not dated as if it were the entry.
    if (CloseEntryStream(directory) == DIR_CRC_ERROR)
        failed = true;
    if (!failed)
        SetEntryTimes(file, entry);
    if (kind == ARC_FILENAME)
        CloseHandle(file);
    return failed ? ARC_WRITE_FAILED : ARC_OK;
}

} // namespace

bool MakeFolderPath(const char* root, const char* path) {
    if (path[0] == '\0')
        return true;
    const std::size_t rootLength = std::strlen(root);
    const std::size_t pathLength = std::strlen(path);
    if (rootLength + pathLength >= MAX_PATH)
        return false;

    char folder[MAX_PATH];
    std::memcpy(folder, root, rootLength);
    std::memcpy(folder + rootLength, path, pathLength + 1);
    // Parents first: every separator after the path's first character ends one level.
    for (std::size_t i = 1; i < pathLength; ++i) {
        char& c = folder[rootLength + i];
        if (!IsSeparator(c))
            continue;
        const char separator = c;
        c = '\0';
        CreateDirectoryA(folder, nullptr); // an existing folder is fine
        c = separator;
    }
    CreateDirectoryA(folder, nullptr);
    return true;
}

ArchiveStatus ExtractEntry(ArchiveReader* reader, std::int32_t index, void* target,
                           std::uint32_t length, std::int32_t kind) {
    if (kind != ARC_HANDLE && kind != ARC_FILENAME && kind != ARC_MEMORY)
        return ARC_BAD_ARGUMENT;
    if (index < 0 || (target == nullptr && kind != ARC_HANDLE))
        return ARC_BAD_ARGUMENT;
    if (reader->directory == nullptr)
        return ARC_BAD_ARGUMENT;
    if (kind == ARC_MEMORY)
        return ExtractIntoMemory(reader, index, target, length);
    return ExtractToFileOrHandle(reader, index, target, kind);
}

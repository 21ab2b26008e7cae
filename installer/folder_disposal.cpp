// Temporary folder disposal: delete a folder now through the shell, or have it deleted at the
// next start, through the platform or through the start-up file.
#include "folder_disposal_internal.h"
#include "installer.h"
#include "installer_internal.h"

#include <cstddef>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <new>
#include <utility>

namespace {

constexpr char kStartupFileName[] = "\\wininit.ini";
// Where the new content is written in full before it takes the start-up file's place.
constexpr char kNewStartupFileName[] = "\\wininit.new";
constexpr char kRenameHeader[] = "[rename]";
constexpr char kDeletionKey[] = "NUL=";

// ---------------------------------------------------------------------------------------------
// Text lists: the deletion list and the line list.

// One string of a list. Its characters, NUL-terminated, follow the node in the same block.
struct TextNode {
    TextNode* next;
    std::size_t length;
    char* Text() { return reinterpret_cast<char*>(this + 1); }
};

struct NodeRelease {
    void operator()(TextNode* node) const { ::operator delete(node); }
};
using OwnedNode = std::unique_ptr<TextNode, NodeRelease>;

// An ordered list of strings, a linked list that owns its nodes: strings are added at the back
// and taken from the front; one taken off can be put back at the front.
class TextList {
public:
    TextList() = default;
    TextList(const TextList&) = delete;
    TextList& operator=(const TextList&) = delete;
    ~TextList() {
        while (PopFront()) {
        }
    }

    bool Empty() const { return head_ == nullptr; }
    TextNode* Front() const { return head_; }

    // `prefix` then `text`, as one string; false when memory ran out.
    bool Append(const char* prefix, std::size_t prefixLength, const char* text,
                std::size_t length) {
        void* block = ::operator new(sizeof(TextNode) + prefixLength + length + 1, std::nothrow);
        if (block == nullptr)
            return false;
        auto* node = new (block) TextNode{nullptr, prefixLength + length};
        std::memcpy(node->Text(), prefix, prefixLength);
        std::memcpy(node->Text() + prefixLength, text, length);
        node->Text()[node->length] = '\0';
        (tail_ != nullptr ? tail_->next : head_) = node;
        tail_ = node;
        return true;
    }
    bool Append(const char* text, std::size_t length) { return Append("", 0, text, length); }
    bool Append(const char* text) { return Append(text, std::strlen(text)); }

    OwnedNode PopFront() {
        TextNode* node = head_;
        if (node != nullptr) {
            head_ = node->next;
            if (head_ == nullptr)
                tail_ = nullptr;
            node->next = nullptr;
        }
        return OwnedNode(node);
    }

    void PushFront(OwnedNode owned) {
        TextNode* node = owned.release();
        node->next = head_;
        head_ = node;
        if (tail_ == nullptr)
            tail_ = node;
    }

private:
    TextNode* head_ = nullptr;
    TextNode* tail_ = nullptr;
};

// ---------------------------------------------------------------------------------------------
// Paths and handles.

// The parts one after the other in a MAX_PATH buffer; false when they do not fit.
bool Concatenate(char (&out)[MAX_PATH], std::initializer_list<const char*> parts) {
    std::size_t used = 0;
    for (const char* part : parts) {
        const std::size_t length = std::strlen(part);
        if (length >= MAX_PATH - used)
            return false;
        std::memcpy(out + used, part, length);
        used += length;
    }
    out[used] = '\0';
    return true;
}

bool UsableFolder(const char* folder) {
    return folder != nullptr && *folder != '\0' && std::strlen(folder) < MAX_PATH;
}

struct FileHandle {
    HANDLE handle;
    ~FileHandle() {
        if (handle != INVALID_HANDLE_VALUE)
            CloseHandle(handle);
    }
};

struct SearchHandle {
    HANDLE handle;
    ~SearchHandle() {
        if (handle != INVALID_HANDLE_VALUE)
            FindClose(handle);
    }
};

// ---------------------------------------------------------------------------------------------
// The deletion list.

// At its next start the system deletes no read-only file, whichever way the deletion was asked
// for, and the folder would stay with it. So an entry loses that one attribute before it is
// listed for deletion.
void ClearReadOnly(const char* path, DWORD attributes) {
    if ((attributes & FILE_ATTRIBUTE_READONLY) == 0)
        return;
    const DWORD kept = attributes & ~FILE_ATTRIBUTE_READONLY;
    SetFileAttributesA(path, kept != 0 ? kept : FILE_ATTRIBUTE_NORMAL);
}

// The folder's entries in listing order, then the folder; false when memory ran out.
bool ListDeletions(const char* folder, TextList& deletions) {
    char pattern[MAX_PATH];
    if (Concatenate(pattern, {folder, "\\*.*"})) {
        WIN32_FIND_DATAA entry;
        const SearchHandle search{FindFirstFileA(pattern, &entry)};
        if (search.handle != INVALID_HANDLE_VALUE) {
            do {
                const char* name = entry.cFileName;
                if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0)
                    continue;
                char path[MAX_PATH];
                if (!Concatenate(path, {folder, "\\", name}))
                    continue;
                ClearReadOnly(path, entry.dwFileAttributes);
                if (!deletions.Append(path))
                    return false;
            } while (FindNextFileA(search.handle, &entry));
        }
    }
    return deletions.Append(folder);
}

// ---------------------------------------------------------------------------------------------
// The start-up file.

bool IsRenameHeader(const char* line, std::size_t length) {
    return EqualsFoldingAsciiLetters(line, length, kRenameHeader);
}

// Every path of the deletion list, from its front, as a "NUL=" line; the list ends up empty.
bool MoveDeletionsToLines(TextList& deletions, TextList& lines) {
    while (const OwnedNode path = deletions.PopFront())
        if (!lines.Append(kDeletionKey, sizeof kDeletionKey - 1, path->Text(), path->length))
            return false;
    return true;
}

// The existing start-up file's text, NUL-terminated; false when the file is to be left alone:
// it cannot be opened or read in full, it is too large, or bytes other than NUL follow a NUL.
bool ReadStartupText(const char* path, std::unique_ptr<char[]>& text) {
    const FileHandle file{CreateFileA(path, GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr)};
    if (file.handle == INVALID_HANDLE_VALUE)
        return false;
    DWORD high = 0;
    const DWORD size = GetFileSize(file.handle, &high);
    if (size == INVALID_FILE_SIZE || high != 0)
        return false;
    text.reset(new (std::nothrow) char[std::size_t{size} + 1]);
    DWORD read = 0;
    if (!text || !ReadFile(file.handle, text.get(), size, &read, nullptr) || read != size)
        return false;
    text[size] = '\0';
    // The text ends at its first NUL. NUL bytes that pad the end carry nothing; anything else
    // after one would be lost when the file is rewritten.
    for (std::size_t i = std::strlen(text.get()); i < size; ++i)
        if (text[i] != '\0')
            return false;
    return true;
}

// Copies the text's lines to the line list, the deletions directly below the first
// "[rename]" header; false when memory ran out.
bool MergeLines(const char* text, TextList& deletions, TextList& lines) {
    const char* line = text;
    while (*line != '\0') {
        const std::size_t length = std::strcspn(line, "\r\n");
        // The first header takes every deletion, which leaves none for a later one.
        if (!lines.Append(line, length) ||
            (IsRenameHeader(line, length) && !MoveDeletionsToLines(deletions, lines)))
            return false;
        // Exactly one terminator: CR LF, a lone CR or a lone LF.
        const char* end = line + length;
        if (end[0] == '\r' && end[1] == '\n')
            end += 2;
        else if (*end != '\0')
            ++end;
        line = end;
    }
    return true;
}

// The new content, every line ended by a line feed that the text stream stores as CR LF; the
// file is removed again unless all of it was written.
bool WriteLines(const char* path, const TextList& lines) {
    std::FILE* stream = OpenTextOutput(path);
    if (stream == nullptr)
        return false;
    bool written = true;
    for (TextNode* line = lines.Front(); line != nullptr && written; line = line->next)
        written = std::fputs(line->Text(), stream) >= 0 && std::fputc('\n', stream) != EOF;
    if (std::fclose(stream) != 0)
        written = false;
    if (!written)
        DeleteFileA(path);
    return written;
}

// Puts the complete new file in the start-up file's place: over the old one when `replace`,
// else only where none has appeared since.
bool PutInPlace(const char* newFile, const char* startupFile, bool replace) {
    if (MoveFileExA(newFile, startupFile, replace ? MOVEFILE_REPLACE_EXISTING : 0))
        return true;
    // A system without MoveFileExA (it answers so) replaces in two steps. Should the rename
    // fail once the old file is gone, the new one holds all it held, and it stays.
    if (GetLastError() == ERROR_CALL_NOT_IMPLEMENTED && (!replace || DeleteFileA(startupFile))) {
        if (MoveFileA(newFile, startupFile))
            return true;
        if (replace)
            return false;
    }
    DeleteFileA(newFile);
    return false;
}

// Records every path of the deletion list, in order, in the start-up file.
bool RecordInStartupFile(TextList& deletions) {
    char windows[MAX_PATH];
    const UINT length = GetWindowsDirectoryA(windows, MAX_PATH);
    if (length == 0 || length >= MAX_PATH)
        return false;
    char startupFile[MAX_PATH];
    char newFile[MAX_PATH];
    if (!Concatenate(startupFile, {windows, kStartupFileName}) ||
        !Concatenate(newFile, {windows, kNewStartupFileName}))
        return false;

    TextList lines;
    const bool existing = PathExists(startupFile);
    if (existing) {
        std::unique_ptr<char[]> text;
        if (!ReadStartupText(startupFile, text) || !MergeLines(text.get(), deletions, lines))
            return false;
    }
    // No file, or no header in it: a section of its own at the end.
    if (!deletions.Empty() && !(lines.Append(kRenameHeader) &&
                                MoveDeletionsToLines(deletions, lines) && lines.Append("")))
        return false;
    return WriteLines(newFile, lines) && PutInPlace(newFile, startupFile, existing);
}

} // namespace

bool PathExists(const char* path) {
    return path != nullptr && GetFileAttributesA(path) != INVALID_FILE_ATTRIBUTES;
}

int DeleteFolderNow(const char* folder) {
    if (!UsableFolder(folder))
        return static_cast<int>(ERROR_INVALID_PARAMETER);
    // A list of one name: the path's own NUL, then the empty name that ends the list.
    char from[MAX_PATH + 1];
    const std::size_t length = std::strlen(folder);
    std::memcpy(from, folder, length);
    from[length] = '\0';
    from[length + 1] = '\0';

    SHFILEOPSTRUCTA operation;
    operation.hwnd = nullptr;
    operation.wFunc = FO_DELETE;
    operation.pFrom = from;
    operation.pTo = nullptr;
    operation.fFlags = FOF_SILENT | FOF_NOCONFIRMATION | FOF_NOERRORUI;
    operation.fAnyOperationsAborted = FALSE;
    operation.hNameMappings = nullptr;
    operation.lpszProgressTitle = nullptr;
    return SHFileOperationA(&operation);
}

void ScheduleFolderDeletion(const char* folder) {
    if (!UsableFolder(folder))
        return;
    TextList deletions;
    if (!ListDeletions(folder, deletions))
        return;
    // Only the first registration decides the way: the platform's, or the start-up file's.
    OwnedNode probe = deletions.PopFront();
    if (MoveFileExA(probe->Text(), nullptr, MOVEFILE_DELAY_UNTIL_REBOOT)) {
        while (const OwnedNode path = deletions.PopFront())
            MoveFileExA(path->Text(), nullptr, MOVEFILE_DELAY_UNTIL_REBOOT);
        return;
    }
    deletions.PushFront(std::move(probe));
    RecordInStartupFile(deletions);
}

bool RecordFolderDeletionInStartupFile(const char* folder) {
    TextList deletions;
    return UsableFolder(folder) && ListDeletions(folder, deletions) &&
           RecordInStartupFile(deletions);
}

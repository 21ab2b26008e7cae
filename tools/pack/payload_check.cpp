// The payload check: the archive read with the project's own reader, as the stub reads it (one
// block in memory, entries by index, data through the same stream), and the reader's own
// records for what the stub takes on trust (methods, encryption, ZIP64, overlapping data).
#include "archive_internal.h"
#include "pack.h"
#include "windows_names.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>

namespace {

constexpr std::uint32_t FLAG_ENCRYPTED = 0x0001;
constexpr std::uint32_t FLAG_STRONG_ENCRYPTION = 0x0040;
constexpr std::uint32_t METHOD_AES = 99;
constexpr std::uint32_t ZIP64_EXTRA_ID = 0x0001;
constexpr std::uint32_t ZIP64_LOCATOR_SIGNATURE = 0x07064B50;
constexpr std::uint32_t ZIP64_LOCATOR_SIZE = 20;
constexpr std::uint32_t DESCRIPTOR_SIGNATURE = 0x08074B50;
constexpr std::uint32_t MEMORY_PIECE = 1 << 16;

// A name for messages: control bytes shown as \xNN, the rest as they are.
std::string Shown(const std::string& name) {
    std::string shown = "\"";
    for (const char c : name) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7F) {
            static const char digits[] = "0123456789ABCDEF";
            shown += "\\x";
            shown += digits[byte >> 4];
            shown += digits[byte & 15];
        } else {
            shown += c;
        }
    }
    return shown + "\"";
}

std::string EntryLabel(std::uint32_t index, const std::string& name) {
    return "entry " + std::to_string(index) + " " + Shown(name);
}

// The stub's own comparison: the letters A to Z in either case, nothing else folded.
std::string FoldAscii(const std::string& name) {
    std::string folded = name;
    for (char& c : folded)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return folded;
}

// The file system's comparison, which also pairs the accented letters: two names that fold alike
// are one file to Windows.
std::string FoldAsWindows(const std::string& name) {
    std::string folded = name;
    std::transform(folded.begin(), folded.end(), folded.begin(), FoldAnsiCase);
    return folded;
}

const char* MethodName(std::uint32_t method) {
    switch (method) {
    case 1:
        return "shrunk";
    case 6:
        return "imploded";
    case 9:
        return "deflate64";
    case 12:
        return "bzip2";
    case 14:
        return "LZMA";
    case 93:
        return "Zstandard";
    case 95:
        return "xz";
    case 98:
        return "PPMd";
    default:
        return "unknown";
    }
}

bool HasExtraBlock(const Bytes& extra, std::uint32_t length, std::uint32_t id) {
    for (std::uint32_t pos = 0; pos + 4 <= length;) {
        if (LittleEndian16(extra.data() + pos) == id)
            return true;
        pos += 4 + LittleEndian16(extra.data() + pos + 2);
    }
    return false;
}

// What the central directory says of one entry, read through the reader's directory walk.
struct CentralFacts {
    std::uint32_t index;
    std::string name; // every byte of the stored name
    EntryHeaderInfo info;
    std::uint32_t localOffset;
    bool refused; // a structural or overlap refusal was reported; its data are not looked at
};

// The archive span of an entry: local header, name, extra field, data, data descriptor.
struct Span {
    std::uint64_t start;
    std::uint64_t end;
    std::uint32_t index;
};

class Checker {
public:
    Checker(const Bytes& archive, bool allowSubfolders, PackMessages* messages)
        : archive_(archive), allowSubfolders_(allowSubfolders), messages_(messages) {}

    void Run();

private:
    void Refuse(const std::string& text) { messages_->errors.push_back(text); }
    void Warn(const std::string& text) { messages_->warnings.push_back(text); }

    bool HasZip64Locator(std::uint32_t endRecordPos) const {
        return endRecordPos >= ZIP64_LOCATOR_SIZE &&
               LittleEndian32(archive_.data() + endRecordPos - ZIP64_LOCATOR_SIZE) ==
                   ZIP64_LOCATOR_SIGNATURE;
    }
    bool ReadCentralRecords(DirectoryReader* directory);
    void CheckStructure(CentralFacts& entry);
    void CheckOverlaps(const DirectoryReader* directory);
    void CheckDescriptionAndData(ArchiveHandle* handle, const CentralFacts& entry);
    void CheckName(const CentralFacts& entry);

    const Bytes& archive_;
    bool allowSubfolders_;
    PackMessages* messages_;
    std::vector<CentralFacts> entries_;
    std::map<std::string, std::uint32_t> unpackedNames_; // folded name -> first index
    bool setupFound_ = false;
};

void Checker::Run() {
    // Nothing more is looked at in an archive that cannot become an installer's payload at all.
    if (archive_.size() > LARGEST_INSTALLER_IMAGE) {
        Refuse(std::to_string(archive_.size()) + " bytes, more than the " +
               std::to_string(LARGEST_INSTALLER_IMAGE) + " an installer image can carry");
        return;
    }
    const auto size = static_cast<std::uint32_t>(archive_.size());
    ArchiveHandle* handle = OpenArchive(archive_.data(), size, ARC_MEMORY);
    if (handle == nullptr) {
        const ArchiveStatus status = GetLastArchiveStatus();
        // A ZIP64 archive whose classic end record says too little for the reader: say so.
        // The locator lies just before the end record, which lies in the last 64 KiB.
        bool zip64 = false;
        const std::uint32_t searched = END_SEARCH_LIMIT + END_RECORD_SIZE;
        for (std::uint32_t end = size > searched + ZIP64_LOCATOR_SIZE ? size - searched
                                                                      : ZIP64_LOCATOR_SIZE;
             !zip64 && end + END_RECORD_SIZE <= size; ++end)
            zip64 = LittleEndian32(archive_.data() + end) == END_RECORD_SIGNATURE &&
                    HasZip64Locator(end);
        Refuse(zip64 ? std::string("a ZIP64 archive: the installer reads ZIP archives without "
                                   "their 64-bit extensions only")
                     : std::string("not a ZIP archive the installer can open (") +
                           ArchiveStatusName(status) + ")");
        return;
    }
    std::unique_ptr<ArchiveHandle, ArchiveStatus (*)(ArchiveHandle*)> owner(handle, &CloseArchive);
    DirectoryReader* directory = handle->reader->directory;

    // A count of 0xFFFF defers to a ZIP64 end record only where a locator points at one: without
    // it the archive holds 65,535 entries, as the installer reads them. Records beyond the
    // count, which a writer that cut a larger count down may leave, are caught by the walk.
    const std::uint8_t* end = archive_.data() + directory->endRecordPos;
    if (HasZip64Locator(directory->endRecordPos) || LittleEndian32(end + 12) == 0xFFFFFFFF ||
        LittleEndian32(end + 16) == 0xFFFFFFFF) {
        Refuse("a ZIP64 archive: the installer reads ZIP archives without their 64-bit "
               "extensions only");
        return;
    }
    ArchiveEntry counted;
    if (GetArchiveEntry(handle, -1, &counted) != ARC_OK || counted.index <= 0) {
        Refuse("the archive holds no entries: the installer has nothing to unpack");
        return;
    }

    const bool walked = ReadCentralRecords(directory);
    for (CentralFacts& entry : entries_)
        CheckStructure(entry);
    CheckOverlaps(directory);
    for (const CentralFacts& entry : entries_) {
        if (!entry.refused)
            CheckDescriptionAndData(handle, entry);
        CheckName(entry);
    }
    if (walked && !setupFound_)
        Refuse("no file named \"setup.exe\" at the top level: the installer starts that file");
}

bool Checker::ReadCentralRecords(DirectoryReader* directory) {
    Bytes name(0x10000);
    Bytes extra(0x10000);
    std::int32_t status = GoToFirstEntry(directory);
    for (std::uint32_t i = 0; i < directory->entryCount; ++i) {
        if (i > 0)
            status = GoToNextEntry(directory);
        CentralFacts entry{};
        entry.index = i;
        if (status == DIR_OK)
            status =
                GetCurrentEntryInfo(directory, &entry.info, reinterpret_cast<char*>(name.data()),
                                    static_cast<std::uint32_t>(name.size()), extra.data(),
                                    static_cast<std::uint32_t>(extra.size()), nullptr, 0);
        if (status != DIR_OK) {
            Refuse("entry " + std::to_string(i) +
                   ": its central directory record cannot be read; the installer stops there");
            return false;
        }
        entry.name.assign(reinterpret_cast<const char*>(name.data()), entry.info.nameLength);
        entry.localOffset = directory->localHeaderOffset;
        const bool zip64 = HasExtraBlock(extra, entry.info.extraLength, ZIP64_EXTRA_ID) ||
                           entry.info.compressedSize == 0xFFFFFFFF ||
                           entry.info.uncompressedSize == 0xFFFFFFFF ||
                           entry.localOffset == 0xFFFFFFFF || entry.info.diskStart == 0xFFFF;
        if (zip64) {
            Refuse(EntryLabel(i, entry.name) +
                   ": ZIP64 sizes or offset; the installer reads ZIP archives without their "
                   "64-bit extensions only");
            entry.refused = true;
        }
        entries_.push_back(entry);
    }
    // The installer reads as many records as the end record counts and no more.
    const EntryHeaderInfo& last = entries_.back().info;
    const std::uint64_t after = std::uint64_t{directory->currentHeaderPos} + CENTRAL_RECORD_SIZE +
                                last.nameLength + last.extraLength + last.commentLength;
    const std::uint64_t at = directory->bytesBefore + after;
    if (after + 4 <= std::uint64_t{directory->directoryOffset} + directory->directorySize &&
        at + 4 <= archive_.size() &&
        LittleEndian32(archive_.data() + at) == CENTRAL_RECORD_SIGNATURE)
        Refuse("the central directory holds more records than the " +
               std::to_string(directory->entryCount) +
               " its end record counts; the installer unpacks only those");
    return true;
}

void Checker::CheckStructure(CentralFacts& entry) {
    if (entry.refused)
        return;
    const EntryHeaderInfo& info = entry.info;
    if ((info.flags & (FLAG_ENCRYPTED | FLAG_STRONG_ENCRYPTION)) != 0 ||
        info.method == METHOD_AES) {
        Refuse(EntryLabel(entry.index, entry.name) +
               ": encrypted; the installer cannot unpack encrypted entries");
        entry.refused = true;
    } else if (info.method != METHOD_STORED && info.method != METHOD_DEFLATED) {
        Refuse(EntryLabel(entry.index, entry.name) + ": compressed with method " +
               std::to_string(info.method) + " (" + MethodName(info.method) +
               "); the installer unpacks stored (0) and deflated (8) entries only");
        entry.refused = true;
    }
}

void Checker::CheckOverlaps(const DirectoryReader* directory) {
    std::vector<Span> spans;
    for (const CentralFacts& entry : entries_) {
        // Spans are measured from the local header as the reader finds it; an entry whose local
        // header is out of reach fails its description and is reported there.
        const std::uint64_t header = std::uint64_t{directory->bytesBefore} + entry.localOffset;
        if (header + LOCAL_HEADER_SIZE > archive_.size())
            continue;
        const std::uint8_t* local = archive_.data() + header;
        std::uint64_t end = std::uint64_t{entry.localOffset} + LOCAL_HEADER_SIZE +
                            LittleEndian16(local + 26) + LittleEndian16(local + 28) +
                            entry.info.compressedSize;
        if ((entry.info.flags & FLAG_DATA_DESCRIPTOR) != 0) {
            const std::uint64_t descriptor = directory->bytesBefore + end;
            const bool signed_ =
                descriptor + 4 <= archive_.size() &&
                LittleEndian32(archive_.data() + descriptor) == DESCRIPTOR_SIGNATURE;
            end += signed_ ? 16 : 12;
        }
        spans.push_back({entry.localOffset, end, entry.index});
    }
    // Stable, so that records sharing one local header are named in their own order.
    std::stable_sort(spans.begin(), spans.end(),
                     [](const Span& a, const Span& b) { return a.start < b.start; });
    // Each span is held against the one that reaches furthest before it: an overlap shows
    // there even when shorter spans lie between the two.
    const Span* furthest = nullptr;
    for (const Span& span : spans) {
        if (furthest != nullptr && span.start < furthest->end) {
            CentralFacts& first = entries_[furthest->index];
            CentralFacts& second = entries_[span.index];
            Refuse(EntryLabel(second.index, second.name) + " and " +
                   EntryLabel(first.index, first.name) +
                   ": their data overlap (several records pointing into one entry is the shape "
                   "of a zip bomb)");
            // Unpacking shared data once for every record that points at them is what such a
            // bomb is made for: the data check leaves them alone.
            first.refused = true;
            second.refused = true;
        }
        if (span.end > directory->directoryOffset) {
            const CentralFacts& entry = entries_[span.index];
            Refuse(EntryLabel(entry.index, entry.name) +
                   ": its data run into the central directory");
        }
        if (furthest == nullptr || span.end > furthest->end)
            furthest = &span;
    }
}

void Checker::CheckDescriptionAndData(ArchiveHandle* handle, const CentralFacts& entry) {
    const auto index = static_cast<std::int32_t>(entry.index);
    ArchiveEntry described;
    const ArchiveStatus status = GetArchiveEntry(handle, index, &described);
    if (status != ARC_OK) {
        // A name that does not fit is reported by the name check, in plainer words.
        if (entry.name.size() < MAX_PATH)
            Refuse(EntryLabel(entry.index, entry.name) + ": cannot be described (" +
                   ArchiveStatusName(status) +
                   "): its local header is missing or disagrees with its central record");
        return;
    }
    Bytes piece(MEMORY_PIECE);
    ArchiveStatus read = ARC_MORE;
    while (read == ARC_MORE)
        read = ExtractArchiveEntry(handle, index, piece.data(), MEMORY_PIECE, ARC_MEMORY);
    if (read != ARC_OK)
        Refuse(EntryLabel(entry.index, entry.name) +
               ": its data do not unpack or fail their "
               "CRC-32 check (" +
               ArchiveStatusName(read) + ")");
}

void Checker::CheckName(const CentralFacts& entry) {
    const std::string& name = entry.name;
    const std::string label = EntryLabel(entry.index, name);
    if (std::memchr(name.data(), '\0', name.size()) != nullptr) {
        Refuse(label + ": its name holds a NUL byte, which would cut it short");
        return;
    }
    if (name.size() > MAX_ENTRY_NAME_LENGTH)
        Refuse(label + ": a name of " + std::to_string(name.size()) +
               " characters; under a typical temporary folder the installer's 260-character "
               "paths leave room for " +
               std::to_string(MAX_ENTRY_NAME_LENGTH));

    const bool folderEntry =
        (AttributesFromExternal(entry.info.externalAttributes) & FILE_ATTRIBUTE_DIRECTORY) != 0;
    const bool inSubfolder = name.find_first_of("/\\") != std::string::npos;
    if (folderEntry || inSubfolder) {
        if (folderEntry && FoldAscii(name) == "setup.exe") {
            Refuse(label + ": a folder entry; the installer needs \"setup.exe\" to be a file");
            return;
        }
        const std::string why = folderEntry ? "a folder entry" : "in a subfolder";
        if (allowSubfolders_)
            Warn(label + ": " + why +
                 "; the installer skips it with a notice (\"Subdirectories not implemented in "
                 "installer!\")");
        else
            Refuse(label + ": " + why +
                   "; the installer skips such entries with a notice (pack with "
                   "--allow-subfolders to accept that)");
        return;
    }

    // A file the stub unpacks, by its name, into its folder.
    if (FoldAscii(name) == "setup.exe")
        setupFound_ = true;
    if (name.empty()) {
        Refuse(label + ": an empty name, which names no file");
        return;
    }
    if (const char reserved = ReservedNameCharacter(name.data(), name.size())) {
        const auto byte = static_cast<unsigned char>(reserved);
        std::string shown =
            byte < 0x20 ? "code " + std::to_string(byte) : std::string("'") + reserved + "'";
        Refuse(label + ": " + shown + " is reserved in Windows file names");
    }
    if (IsDeviceName(name.data(), name.size()))
        Refuse(label + ": Windows opens a device for this name, in any folder and with any "
                       "extension");
    if (name.back() == '.' || name.back() == ' ')
        Refuse(label + ": Windows drops a name's trailing dots and spaces, so the file would be "
                       "created under another name");
    // Codes below 32 were refused above as reserved.
    const bool ascii = std::all_of(name.begin(), name.end(),
                                   [](char c) { return static_cast<unsigned char>(c) < 0x7F; });
    if (!ascii)
        Warn(label + ": a name outside printable ASCII; the installer hands its bytes to the "
                     "ANSI file calls, so it lands as the user's code page reads them");
    const auto [first, added] = unpackedNames_.emplace(FoldAsWindows(name), entry.index);
    if (!added) {
        const CentralFacts& earlier = entries_[first->second];
        Refuse(label + " and " + EntryLabel(earlier.index, earlier.name) +
               (earlier.name == name ? ": the same name twice; the second would overwrite the "
                                       "first"
                                     : ": names that differ only in case, which Windows "
                                       "takes for one file"));
    }
}

} // namespace

void CheckPayload(const Bytes& archive, bool allowSubfolders, PackMessages* messages) {
    Checker(archive, allowSubfolders, messages).Run();
}

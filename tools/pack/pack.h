// The packer: turns a folder or a ZIP archive into an installer by writing it, as the payload,
// into RCDATA 1 of a prebuilt stub. No compiler, resource compiler or linker takes part.
//
//     Bytes payload;                                     // a folder is zipped first:
//     ZipFolder(folder, &payload, &messages);            //   ZipWriter over zlib's deflate
//     CheckPayload(payload, allowSubfolders, &messages); // read as the stub will read it
//     if (messages.errors.empty())
//         WriteInstallerImage(stub, StubArch::win32, payload, &image, &error);
//
// The check reads the payload with the project's own archive reader, exactly as the stub
// does (one block in memory, entries by index), and refuses what the stub would reject or
// could not unpack; the image writer keeps every byte of the stub but its resource section,
// the sections that have to move behind it, and the header fields that describe them.
//
// Nothing here prints or exits: findings are returned as message lines, and the command
// (plainsfx_pack.cpp) decides what to write. Nothing throws, apart from std::bad_alloc.
//
// The command takes the stub that --stub names, or else finds the architecture's by its name,
// plainsfx-stub-win32.exe or plainsfx-stub-win64.exe: first beside itself (a build folder, the
// Windows zip), then in its installation's data folder, share/plainsfx/ beside its bin/ folder
// (`cmake --install`, the Debian package, the tarball). Both are found from CommandFolder(),
// so that a moved installation still finds its stubs.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

using Bytes = std::vector<std::uint8_t>;

// What a step found: refusals (the command writes nothing when there is one) and warnings.
struct PackMessages {
    std::vector<std::string> errors;
    std::vector<std::string> warnings;
};

// ---------------------------------------------------------------------------------------------
// ZIP writing.

// A file's times, as seconds since 1970-01-01 00:00:00 UTC.
struct FileTimes {
    std::int64_t write = 0;
    std::int64_t access = 0;
    std::int64_t creation = 0;
};

// An archive of files, built in memory in the shape the stub expects of its payload:
//   - each file deflated (zlib's raw deflate at its best compression), or stored when deflate
//     does not make it smaller;
//   - a local "UT" block with the write, access and creation times (flags 7), and a central
//     "UT" block with the write time; the DOS date and time hold the write time as UTC, since
//     the stub applies no time zone to them either;
//   - the read-only bit in the DOS attribute byte; a writable file also carries bit 27 of the
//     external attributes, which the stub's reader needs to see before it leaves a file
//     writable, and which Info-ZIP ignores for an entry made on NTFS;
//   - no ZIP64: at most 65,535 entries, every size and offset below 4 GiB.
// Times outside what the fields hold are clamped: "UT" values to 1970..2038, the DOS date to
// 1980..2107.
class ZipWriter {
public:
    // Appends a file entry. False, with the reason in *error, when the archive cannot hold it
    // without ZIP64, or when deflate fails; the archive is then left as it was.
    bool AddFile(const std::string& name, const Bytes& data, const FileTimes& times, bool readOnly,
                 std::string* error);
    // The finished archive: the entries, the central directory and the end record; the writer
    // is then empty again. False when the directory would not fit the end record's fields, and
    // the writer is left as it was.
    bool Finish(Bytes* archive, std::string* error);

private:
    Bytes entries_;
    Bytes directory_;
    std::uint32_t count_ = 0;
};

// ---------------------------------------------------------------------------------------------
// Folder payloads.

// Zips the files under `folder`, every one by its path relative to the folder with "/"
// between folder names, in byte order of those paths, with its write and creation times and
// its read-only bit. The write time also stands for the access time, so that packing the same
// folder twice gives the same bytes.
// Subfolders are walked too: their files become entries such as "docs/guide.txt", which the
// payload check refuses unless subfolders are allowed. No entries are written for the folders
// themselves; an empty subfolder is not carried, with a warning. Errors (an unreadable file,
// something that is neither file nor folder, a path too long for the stub, a payload that no
// installer image can hold) stop the walk; *archive is then empty.
void ZipFolder(const std::string& folder, Bytes* archive, PackMessages* messages);

// ---------------------------------------------------------------------------------------------
// The payload check.

// The stub unpacks into GetTempPathA + "zoiXXXX.tmp" + "\" + the entry's name, in buffers of
// MAX_PATH (260) bytes. A typical temporary folder is taken to be at most 64 characters long:
// "C:\Users\" + a profile folder of up to 35 characters (a 20-character user name with a
// domain suffix such as ".CONTOSO-EUROPE") + "\AppData\Local\Temp\". So a name may have
//   259 - 64 - 11 ("zoiXXXX.tmp") - 1 ("\") = 183 characters.
inline constexpr std::size_t TYPICAL_TEMP_FOLDER_LENGTH = 64;
inline constexpr std::size_t STUB_FOLDER_NAME_LENGTH = 11;
inline constexpr std::size_t MAX_ENTRY_NAME_LENGTH =
    259 - TYPICAL_TEMP_FOLDER_LENGTH - STUB_FOLDER_NAME_LENGTH - 1;

// Reads `archive` as the stub will and adds what it finds to *messages:
// refused (errors)
//   - an archive the reader does not open, or one without entries;
//   - ZIP64 (its end records, or an entry's sizes or offset that defer to them), encryption,
//     a method other than stored (0) and deflated (8);
//   - an entry that cannot be described, or whose data fails to unpack or its CRC-32 check;
//   - entries whose data overlap one another or the central directory (several central
//     records pointing into one local entry: the shape of a zip bomb); data shared by
//     overlapping entries are not unpacked;
//   - no file entry named "setup.exe" (letters A to Z in any case) at the top level;
//   - a name longer than MAX_ENTRY_NAME_LENGTH, or holding a NUL byte;
//   - a name the stub would not create as itself: empty, reserved characters (< > : " | ? * and
//     codes 1 to 31), a device name ("nul.txt", "COM1.log", "con .txt"), a trailing dot or
//     space, or two names that differ only in the case of A to Z;
//   - an entry in a subfolder (a "/" or "\" in its name, or a folder entry), which the stub
//     skips with a notice, unless `allowSubfolders`;
// warned about
//   - names with bytes outside printable ASCII: the stub hands them to the ANSI file calls, so
//     they land as the user's code page reads them;
//   - with `allowSubfolders`, each entry the stub will skip.
void CheckPayload(const Bytes& archive, bool allowSubfolders, PackMessages* messages);

// ---------------------------------------------------------------------------------------------
// Installer images.

enum class StubArch { win32, win64 };

// The stub with `payload` as its RCDATA 1, language neutral (0): added when absent, and
// replacing RCDATA 1 in every language when present, so that packing an installer again
// replaces its payload. Every other resource keeps its type, name, language, code page and
// bytes; the resource directory tables keep their own fields and entry order.
//
// The layout is computed first, then the image is written in one pass:
//   - the resource section is rebuilt in place (or added as the last section when the stub
//     has none); its raw and virtual sizes follow the new content;
//   - the sections behind it move by whole alignment units: .reloc (which only its data
//     directory points at) and discardable, non-executable sections such as debug
//     information. Any other section behind the resources refuses the stub;
//   - SizeOfImage, SizeOfInitializedData and the resource and relocation data directories
//     follow; a certificate table is dropped (a repacked signed installer is no longer signed);
//   - bytes after the last section (the COFF symbol and string tables, which MinGW keeps for
//     long section names even in a stripped image, or any other overlay) move behind the new
//     last section, and PointerToSymbolTable with them;
//   - the checksum is computed last, as the platform's CheckSumMappedFile does.
// False, with the reason in *error, for a stub that is not a PE image of `arch`, or whose
// layout cannot take the payload (see above).
bool WriteInstallerImage(const Bytes& stub, StubArch arch, const Bytes& payload, Bytes* image,
                         std::string* error);

// The PE checksum of `image`, whose 4-byte checksum field lies at `checksumOffset`: the
// 16-bit one's-complement sum of the file with that field read as 0, plus the file's length.
std::uint32_t ImageChecksum(const Bytes& image, std::size_t checksumOffset);

// ---------------------------------------------------------------------------------------------
// The machine that packs: files and folders. host_posix.cpp and host_windows.cpp implement
// these; the build picks one.

enum class PathKind { missing, file, folder, other };

struct FolderItem {
    std::string name; // the name within its folder
    PathKind kind;    // file, folder or other (symbolic links are followed)
    bool readOnly;
    FileTimes times;
    std::uint64_t size;
};

// The separator the machine's own paths use.
extern const char HOST_PATH_SEPARATOR;

PathKind GetPathKind(const std::string& path);
// The items of `folder` (without "." and ".."), in no particular order.
bool ListFolder(const std::string& folder, std::vector<FolderItem>* items, std::string* error);
bool ReadWholeFile(const std::string& path, Bytes* data, std::string* error);
// Whether the two names reach one existing file.
bool SameFile(const std::string& first, const std::string& second);
// Writes `data` to a new file beside `path`, then puts it in place of `path` in one step: an
// existing file stays as it was until the new one is complete. False, with the new file
// removed, when any step fails.
bool WriteWholeFile(const std::string& path, const Bytes& data, std::string* error);
// The folder that holds the running program, with a separator at its end; empty when the
// platform cannot say.
std::string CommandFolder();

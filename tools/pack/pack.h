// The packer: turns a folder or a ZIP archive into an installer by writing it, as the payload,
// into RCDATA 1 of a prebuilt stub. No compiler, resource compiler or linker takes part.
//
//     Bytes payload;                                     // a folder is zipped first:
//     ZipFolder(folder, &payload, &messages);            //   ZipWriter over libdeflate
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
#include <memory>
#include <string>
#include <vector>

using Bytes = std::vector<std::uint8_t>;

// What a step found: refusals (the command writes nothing when there is one) and warnings.
struct PackMessages {
    std::vector<std::string> errors;
    std::vector<std::string> warnings;
};

// An installer image stays below 2 GiB, all the address space a 32-bit process has for it. A
// folder's archive stops growing there; the image itself, stub and all, is measured when it is
// laid out.
inline constexpr std::uint64_t LARGEST_INSTALLER_IMAGE = 0x7FFFFFFF;

// ---------------------------------------------------------------------------------------------
// ZIP writing.

// A file's times, as seconds since 1970-01-01 00:00:00 UTC.
struct FileTimes {
    std::int64_t write = 0;
    std::int64_t access = 0;
    std::int64_t creation = 0;
};

// A file's data as its entry carries it: deflated, or stored as it is.
struct EntryData {
    Bytes bytes; // the raw deflate data, or the file itself when stored
    bool deflated = false;
    std::uint32_t crc = 0;  // the CRC-32 of the file
    std::uint64_t size = 0; // the file's size
};

// Compresses files for entries, on the calling thread: libdeflate's raw deflate at its best
// level (12), or the file stored when that does not make it smaller. Data that look
// incompressible are stored without the best level's full run, which on random data is its
// slowest: see LooksIncompressible. The result depends on the bytes alone, never on the
// compressor or the thread that made it. One compressor serves one thread at a time; several
// run side by side.
class EntryCompressor {
public:
    EntryCompressor();
    ~EntryCompressor();
    EntryCompressor(const EntryCompressor&) = delete;
    EntryCompressor& operator=(const EntryCompressor&) = delete;

    // False when libdeflate had no memory for its compressors; Compress then fails.
    bool Ready() const;
    // *entry from `data`, which it takes over (kept as the entry's bytes when stored, released
    // when deflated). False, with the reason in *error, when the file is 4 GiB or more, more
    // than an entry without ZIP64 holds, or when the compressor is not ready.
    bool Compress(Bytes data, EntryData* entry, std::string* error);

    // Whether a file of `data` is to be stored without trying the best level: true only for
    // data of PROBE_MINIMUM bytes or more of which each of PROBE_PIECES pieces of PROBE_PIECE
    // bytes, spread evenly from its first byte to its last, fails to shrink by at least
    // 1/PROBE_GAIN at libdeflate's fastest level. A file whose head is incompressible but whose
    // body compresses (an installer with a packed archive in front, say) is taken by the pieces
    // in its body; compressible stretches shorter than the gap between two pieces can be missed.
    bool LooksIncompressible(const Bytes& data);

    static constexpr std::size_t PROBE_PIECE = 64 * 1024;
    static constexpr std::size_t PROBE_PIECES = 32;
    static constexpr std::size_t PROBE_MINIMUM = PROBE_PIECE * PROBE_PIECES; // 2 MiB
    static constexpr std::size_t PROBE_GAIN = 64;

private:
    struct libdeflate_compressor* best_;
    struct libdeflate_compressor* fastest_;
};

// An archive of files, built in memory in the shape the stub expects of its payload:
//   - each file as an EntryCompressor gives it: deflated by libdeflate at its best level, or
//     stored when deflate does not make it smaller;
//   - a local "UT" block with the write, access and creation times (flags 7), and a central
//     "UT" block with the write time; the DOS date and time hold the write time as UTC, since
//     the stub applies no time zone to them either;
//   - the read-only bit in the DOS attribute byte; a writable file also carries bit 27 of the
//     external attributes, which the stub's reader needs to see before it leaves a file
//     writable, and which Info-ZIP ignores for an entry made on NTFS;
//   - no ZIP64: at most 65,535 entries, every size and offset below 4 GiB.
// Times outside what the fields hold are clamped: "UT" values to 1970..2038, the DOS date to
// 1980..2107. The archive's bytes follow from the entries and their order alone.
class ZipWriter {
public:
    // The finished archive, directory and end record included, is to hold at most
    // `largestArchive` bytes: by default what an installer image can carry.
    explicit ZipWriter(std::uint64_t largestArchive = LARGEST_INSTALLER_IMAGE)
        : largest_(largestArchive) {}

    // Appends a file entry of data compressed beforehand (on any thread). False, with the
    // reason in *error, when the archive cannot hold it without ZIP64, or when the entry as
    // written (deflated or stored, not the file's own size) would take the archive past its
    // largest size; the archive is then left as it was.
    bool AddEntry(const std::string& name, const EntryData& data, const FileTimes& times,
                  bool readOnly, std::string* error);
    // Compresses `data` on this thread, then appends it as AddEntry does; false also when the
    // compression fails.
    bool AddFile(const std::string& name, const Bytes& data, const FileTimes& times, bool readOnly,
                 std::string* error);
    // The finished archive: the entries, the central directory and the end record; the writer
    // is then empty again. False when the directory would not fit the end record's fields, and
    // the writer is left as it was.
    bool Finish(Bytes* archive, std::string* error);

private:
    std::uint64_t largest_;
    Bytes entries_;
    Bytes directory_;
    std::uint32_t count_ = 0;
    std::unique_ptr<EntryCompressor> compressor_; // AddFile's, made on its first call
};

// ---------------------------------------------------------------------------------------------
// Folder payloads.

// How far zipping a folder has come.
struct ZipProgress {
    std::uint64_t filesDone = 0;
    std::uint64_t filesTotal = 0;
    std::uint64_t bytesDone = 0; // of the files' own sizes
    std::uint64_t bytesTotal = 0;
};

struct ZipOptions {
    // How many files are compressed at once, each on a thread of its own with a compressor of
    // some 9 MB; 0 or 1: one. Threads that cannot be started, or get no compressor, leave the
    // files to the others.
    unsigned jobs = 1;
    // Called once the files are known, then after each file is in the archive, from whichever
    // thread put it there; never twice at once.
    void (*progress)(const ZipProgress& progress, void* context) = nullptr;
    void* progressContext = nullptr;
};

// Zips the files under `folder`, every one by its path relative to the folder with "/"
// between folder names, in byte order of those paths, with its write and creation times and
// its read-only bit. The write time also stands for the access time, so that packing the same
// folder twice gives the same bytes, whatever the number of jobs.
//
// With several jobs, each thread reads a file, compresses it and hands it on; the entries go
// into the archive in their order as they come. Files read but not yet in the archive are held
// to at most IN_FLIGHT_BYTES between them (a larger file goes alone), so that more jobs cost
// little more memory than one.
// Subfolders are walked too: their files become entries such as "docs/guide.txt", which the
// payload check refuses unless subfolders are allowed. No entries are written for the folders
// themselves; an empty subfolder is not carried, with a warning. Errors (an unreadable file,
// something that is neither file nor folder, a path too long for the stub, a file of 4 GiB or
// more, which no entry without ZIP64 holds, an archive that passes what an installer image can
// hold) stop the walk; *archive is then empty. Files too large for an entry are refused, every
// one by name, before any file is read; the image's limit is judged on the archive as it grows,
// not on the files' sizes, since they may shrink many times over.
inline constexpr std::uint64_t IN_FLIGHT_BYTES = 128 * 1024 * 1024;
void ZipFolder(const std::string& folder, Bytes* archive, PackMessages* messages,
               const ZipOptions& options = {});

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
//   - an archive larger than an installer image can carry (LARGEST_INSTALLER_IMAGE);
//   - an archive the reader does not open, or one without entries;
//   - ZIP64 (its end records, or an entry's sizes or offset that defer to them), encryption,
//     a method other than stored (0) and deflated (8); a count of 65,535 entries without a
//     ZIP64 locator is no ZIP64, and is taken as the installer takes it;
//   - a central directory holding more records than its end record counts;
//   - an entry that cannot be described, or whose data fails to unpack or its CRC-32 check;
//   - entries whose data overlap one another or the central directory (several central
//     records pointing into one local entry: the shape of a zip bomb); data shared by
//     overlapping entries are not unpacked;
//   - no file entry named "setup.exe" (letters A to Z in any case) at the top level;
//   - a name longer than MAX_ENTRY_NAME_LENGTH, or holding a NUL byte;
//   - a name the stub would not create as itself: empty, reserved characters (< > : " | ? * and
//     codes 1 to 31), a device name ("nul.txt", "COM1.log", "con .txt"), a trailing dot or
//     space, or two names that differ only in case, as Windows folds it (FoldAnsiCase: A to Z
//     and the accented letters of code page 1252);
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
// bytes; the resource directory tables keep their own fields and entry order. An installer
// that was branded gets its stub's own resources back first (see Branding, below).
//
// The layout is computed first, then the image is written in one pass:
//   - the resource section is rebuilt in place (or added as the last section when the stub
//     has none); its raw and virtual sizes follow the new content;
//   - the sections behind it move by whole alignment units: .reloc (which only its data
//     directory points at) and discardable, non-executable sections such as debug
//     information, provided no base relocation falls inside them. Any other section behind the
//     resources refuses the stub, and so do relocations whose blocks run past their table;
//   - SizeOfImage, SizeOfInitializedData and the resource and relocation data directories
//     follow; a certificate table is dropped (a repacked signed installer is no longer signed);
//   - bytes after the last section (the COFF symbol and string tables, which MinGW keeps for
//     long section names even in a stripped image, or any other overlay) move behind the new
//     last section, and PointerToSymbolTable with them;
//   - the checksum is computed last, as the platform's CheckSumMappedFile does.
// False, with the reason in *error, for a stub that is not a PE image of `arch`, whose optional
// header has no field for the resource directory (fewer than three data directories), or whose
// layout cannot take the payload (see above).
bool WriteInstallerImage(const Bytes& stub, StubArch arch, const Bytes& payload, Bytes* image,
                         std::string* error);

// The PE checksum of `image`, whose 4-byte checksum field lies at `checksumOffset`: the
// 16-bit one's-complement sum of the file with that field read as 0, plus the file's length.
std::uint32_t ImageChecksum(const Bytes& image, std::size_t checksumOffset);

// A win32 installer larger than this is warned about: 32-bit Windows maps an image whole into
// one free range of a process's 2 GiB of address space, and above 1 GiB it may find none that
// large, depending on what else the machine loads there. LARGEST_INSTALLER_IMAGE, the format's
// own limit, is the one refused.
inline constexpr std::uint64_t WIN32_IMAGE_WARNING_SIZE = std::uint64_t{1} << 30;

// Adds to *messages the warning an installer image of `imageSize` bytes for `arch` earns, if
// any (see WIN32_IMAGE_WARNING_SIZE).
void WarnOfImageSize(StubArch arch, std::uint64_t imageSize, PackMessages* messages);

// ---------------------------------------------------------------------------------------------
// Branding: the installer's icon, version details and requested execution level.
//
// Each part replaces what the stub has, in the stub's own resources:
//   - the icon: the stub's first icon group (the one Windows shows for the file), in every
//     language it has, and the RT_ICON images that no other group refers to, give way to the
//     .ico file's images. The new group keeps the old one's identifier (a number or a name) and
//     its first language (US English and identifier 1 when the stub has no icon); its images take
//     the lowest RT_ICON identifiers from 1 that no image left in the stub uses, in the order of
//     the file's directory, and keep their bytes (PNG images stay PNG);
//   - the version details: RT_VERSION 1 in US English (1033) with the Unicode code page (1200),
//     in place of every version resource the stub has (it has none of its own);
//   - the execution level: the manifest, RT_MANIFEST 1 in each of its languages, gains the
//     standard trustInfo block (requestedExecutionLevel, uiAccess "false") before the end of its
//     assembly element, in its own indentation and line ends; a trustInfo already there is
//     replaced in place; every other byte stays. A stub without a manifest gets one that holds
//     only the block, in US English.
// What branding replaces is kept in the installer, in a private resource (type
// "PLAINSFX_STUB", identifier 1, language neutral) that also names what branding added. Every
// packing starts by putting the stub's own resources back from it, so an installer packed
// again is the stub packed once: with the same branding and payload, byte for byte the same
// file; without branding, the stub's icon and manifest, no version resource and no record.

enum class ExecutionLevel { unchanged, asInvoker, highestAvailable, requireAdministrator };

// One image of an icon, with its directory entry's fields.
struct IconImage {
    std::uint8_t width;  // 0 stands for 256
    std::uint8_t height; // 0 stands for 256
    std::uint8_t colourCount;
    std::uint8_t reserved;
    std::uint16_t planes;
    std::uint16_t bitCount;
    Bytes data; // a DIB (BITMAPINFOHEADER, colours, mask) or a whole PNG file
};

// One string of the version details, as UTF-8.
struct VersionString {
    std::string key;
    std::string value;
};

struct Branding {
    std::vector<IconImage> icon; // empty: the stub's icon stays
    Bytes versionResource;       // a VS_VERSIONINFO block; empty: no version resource
    ExecutionLevel executionLevel = ExecutionLevel::unchanged;

    bool Empty() const {
        return icon.empty() && versionResource.empty() &&
               executionLevel == ExecutionLevel::unchanged;
    }
};

// An .ico file larger than this is refused: all ten standard sizes from 16 to 256 pixels, each
// at 4, 8 and 32 bits per pixel and uncompressed, come to 609,184 bytes.
inline constexpr std::size_t LARGEST_ICON_FILE = 1024 * 1024;

// The images of an .ico file, in the order of its directory. False, with what is wrong in
// *error, for a file over LARGEST_ICON_FILE, too short for its header or its directory, whose
// header is not an icon's (reserved 0, type 1), without images, with an image that is empty,
// lies in the directory or reaches past the end of the file, or whose bytes are neither a PNG
// file nor a DIB (a BITMAPINFOHEADER, or its version 4 or 5).
bool ReadIconFile(const Bytes& file, std::vector<IconImage>* images, std::string* error);

// The version resource (VS_VERSIONINFO) of `strings`, UTF-8 text stored as UTF-16:
//   - the fixed part (VS_FIXEDFILEINFO): the file and product versions from the strings
//     "FileVersion" and "ProductVersion" (keys in any letter case), each one to four numbers
//     from 0 to 65535 separated by dots, missing numbers 0 ("1.2" is 1.2.0.0); when only one of
//     them is given, it stands for both, and with neither both are 0.0.0.0; no flags, the
//     operating system VOS_NT_WINDOWS32, the file type VFT_APP, no date;
//   - the StringFileInfo with one table, "040904B0" (US English, Unicode), of the strings as
//     given, in byte order of their keys, so that the same strings in any order give the same
//     bytes;
//   - the VarFileInfo with the translation 0x0409, 1200.
// False, with the reason in *error, when `strings` is empty, a key is empty or given twice
// (in any letter case), a key or value is not UTF-8 or holds a NUL, a version is not numeric
// as above, or the whole does not fit the 65,535 bytes a version resource can hold.
bool MakeVersionResource(const std::vector<VersionString>& strings, Bytes* resource,
                         std::string* error);

// The level's name in a manifest ("asInvoker", ...), and the level of a name: false for any
// other text (the names are case-sensitive, as the manifest's schema has them).
const char* ExecutionLevelName(ExecutionLevel level);
bool ParseExecutionLevel(const std::string& name, ExecutionLevel* level);

// `manifest` with the trustInfo block of `level`, as described above. False, with the reason
// in *error, for a manifest that is UTF-16, not well-formed as far as the edit needs (tags,
// comments, processing instructions and CDATA sections are followed), or whose root is not an
// assembly element with an end tag of its own.
bool AddExecutionLevel(const Bytes& manifest, ExecutionLevel level, Bytes* result,
                       std::string* error);

// WriteInstallerImage, with the stub's resources branded as `branding` says. False, with the
// reason in *error, also when the stub's manifest cannot take the execution level, when its
// record of its own resources is damaged, or when no RT_ICON identifiers are left for the
// icon's images.
bool WriteInstallerImage(const Bytes& stub, StubArch arch, const Bytes& payload,
                         const Branding& branding, Bytes* image, std::string* error);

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
// The whole file into *data. A file larger than this build can hold in memory (a 32-bit one
// holds less than 2 GiB) is refused, by its size, before anything is read.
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
// The program's arguments as UTF-8, for the texts that go into an installer as they are (the
// version details): on Windows the command line's own UTF-16 words, which keep what the ANSI
// code page of argv cannot hold; elsewhere argv, taken to be UTF-8. Empty when the words cannot
// be had in step with argv.
std::vector<std::string> CommandArgumentsUtf8(int argc, char** argv);
// The number of processors the machine offers this program; at least 1.
unsigned MachineCores();
// Whether standard error reaches a terminal (a console on Windows) that a progress line can
// be redrawn on.
bool ErrorOutputIsTerminal();

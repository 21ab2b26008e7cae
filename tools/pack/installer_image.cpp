// Installer images: the stub's PE image with the payload as RCDATA 1. The stub is read into
// records (headers, sections, data directories, the resource tree), the new layout is computed
// from them, and the image is then written in one pass.
#include "byte_order.h"
#include "pack.h"
#include "resource_tree.h"

#include <algorithm>
#include <memory>
#include <set>

namespace {

constexpr std::uint16_t MACHINE_I386 = 0x014C;
constexpr std::uint16_t MACHINE_AMD64 = 0x8664;
constexpr std::uint16_t MAGIC_PE32 = 0x010B;
constexpr std::uint16_t MAGIC_PE32_PLUS = 0x020B;

constexpr std::size_t COFF_HEADER_SIZE = 20;
constexpr std::size_t SECTION_HEADER_SIZE = 40;
constexpr std::size_t DATA_DIRECTORY_COUNT = 16;

constexpr std::uint32_t DIRECTORY_RESOURCE = 2;
constexpr std::uint32_t DIRECTORY_SECURITY = 4; // a file offset, not an RVA
constexpr std::uint32_t DIRECTORY_BASERELOC = 5;
constexpr std::uint32_t DIRECTORY_DEBUG = 6;
constexpr std::size_t DEBUG_ENTRY_SIZE = 28;

constexpr std::uint32_t SECTION_CODE = 0x00000020;
constexpr std::uint32_t SECTION_INITIALIZED_DATA = 0x00000040;
constexpr std::uint32_t SECTION_DISCARDABLE = 0x02000000;
constexpr std::uint32_t SECTION_EXECUTE = 0x20000000;
constexpr std::uint32_t SECTION_READ = 0x40000000;

constexpr std::uint32_t RESOURCE_RCDATA = 10;
constexpr std::uint32_t PAYLOAD_ID = 1;
constexpr std::uint32_t LANGUAGE_NEUTRAL = 0;
constexpr std::uint32_t HIGH_BIT = 0x80000000;
// Windows looks three levels deep (type, name, language); deeper trees are kept, to a limit.
constexpr int DEEPEST_RESOURCE_LEVEL = 8;
// Resource data start on 8-byte boundaries, as the platform's own tools lay them out.
constexpr std::uint32_t RESOURCE_DATA_ALIGNMENT = 8;

std::uint64_t AlignUp(std::uint64_t value, std::uint32_t alignment) {
    return (value + alignment - 1) / alignment * alignment;
}

bool PowerOfTwo(std::uint32_t value) {
    return value != 0 && (value & (value - 1)) == 0;
}

struct Section {
    std::string name; // the 8-byte field as written ("/4" for a long name in the string table)
    std::uint32_t virtualSize;
    std::uint32_t virtualAddress;
    std::uint32_t rawSize;
    std::uint32_t rawPointer;
    std::uint32_t characteristics;
    // How much of the address space the section takes before the next one's alignment.
    std::uint32_t Extent() const { return virtualSize != 0 ? virtualSize : rawSize; }
    bool Holds(std::uint32_t rva) const {
        return rva >= virtualAddress && rva - virtualAddress < Extent();
    }
};

struct DataDirectory {
    std::uint32_t address;
    std::uint32_t size;
};

// The stub's headers as read.
struct PeHeaders {
    std::size_t coffOffset;
    std::size_t optionalOffset;
    std::size_t sectionTableOffset;
    std::uint32_t pointerToSymbolTable;
    std::uint32_t sectionAlignment;
    std::uint32_t fileAlignment;
    std::uint32_t sizeOfHeaders;
    std::uint32_t sizeOfInitializedData;
    std::uint32_t entryPoint;
    std::size_t directoryOffset; // of data directory 0
    std::uint32_t directoryCount;
    DataDirectory directories[DATA_DIRECTORY_COUNT];
    std::vector<Section> sections;

    std::size_t ChecksumOffset() const { return optionalOffset + 64; }
    std::size_t SizeOfImageOffset() const { return optionalOffset + 56; }
    std::size_t SizeOfInitializedDataOffset() const { return optionalOffset + 8; }
    std::size_t DirectoryOffset(std::uint32_t index) const { return directoryOffset + 8 * index; }
    std::size_t SectionHeaderOffset(std::size_t index) const {
        return sectionTableOffset + SECTION_HEADER_SIZE * index;
    }
    DataDirectory Directory(std::uint32_t index) const {
        return index < directoryCount ? directories[index] : DataDirectory{0, 0};
    }
};

bool ReadHeaders(const Bytes& stub, StubArch arch, PeHeaders* pe, std::string* error) {
    const std::string archName = arch == StubArch::win32 ? "win32" : "win64";
    if (stub.size() < 0x40 || stub[0] != 'M' || stub[1] != 'Z') {
        *error = "not a Windows executable (no MZ header)";
        return false;
    }
    const std::uint32_t peOffset = Get32(stub, 0x3C);
    if (std::uint64_t{peOffset} + 4 + COFF_HEADER_SIZE + 2 > stub.size() ||
        Get32(stub, peOffset) != 0x00004550) {
        *error = "not a PE image (no PE signature where the MZ header points)";
        return false;
    }
    pe->coffOffset = peOffset + 4;
    const std::uint32_t machine = Get16(stub, pe->coffOffset);
    const std::uint32_t sectionCount = Get16(stub, pe->coffOffset + 2);
    pe->pointerToSymbolTable = Get32(stub, pe->coffOffset + 8);
    const std::uint32_t optionalSize = Get16(stub, pe->coffOffset + 16);
    pe->optionalOffset = pe->coffOffset + COFF_HEADER_SIZE;
    const std::uint32_t magic = Get16(stub, pe->optionalOffset);

    const bool wide = magic == MAGIC_PE32_PLUS;
    const std::uint32_t expectedMachine = arch == StubArch::win32 ? MACHINE_I386 : MACHINE_AMD64;
    const std::uint32_t expectedMagic = arch == StubArch::win32 ? MAGIC_PE32 : MAGIC_PE32_PLUS;
    if (machine != expectedMachine || magic != expectedMagic) {
        const std::string found = machine == MACHINE_I386    ? "a 32-bit x86 image"
                                  : machine == MACHINE_AMD64 ? "a 64-bit x86-64 image"
                                                             : "an image for another machine";
        *error = "not a " + archName + " stub: " + found;
        return false;
    }
    const std::size_t directoriesAt = wide ? 112 : 96;
    if (optionalSize < directoriesAt ||
        pe->optionalOffset + std::size_t{optionalSize} > stub.size()) {
        *error = "a damaged PE image (its optional header is cut short)";
        return false;
    }
    pe->entryPoint = Get32(stub, pe->optionalOffset + 16);
    pe->sizeOfInitializedData = Get32(stub, pe->SizeOfInitializedDataOffset());
    pe->sectionAlignment = Get32(stub, pe->optionalOffset + 32);
    pe->fileAlignment = Get32(stub, pe->optionalOffset + 36);
    pe->sizeOfHeaders = Get32(stub, pe->optionalOffset + 60);
    pe->directoryCount = Get32(stub, pe->optionalOffset + directoriesAt - 4);
    pe->directoryOffset = pe->optionalOffset + directoriesAt;
    if (pe->directoryCount > DATA_DIRECTORY_COUNT ||
        directoriesAt + 8 * pe->directoryCount > optionalSize) {
        *error = "a damaged PE image (its data directories do not fit its optional header)";
        return false;
    }
    // The resource directory is the third: an optional header cut shorter has no field for it,
    // and the section table begins where that field would be.
    if (pe->directoryCount <= DIRECTORY_RESOURCE) {
        *error = "the stub's optional header has " + std::to_string(pe->directoryCount) +
                 " data directories, too few to hold the resource directory (the third)";
        return false;
    }
    for (std::uint32_t i = 0; i < pe->directoryCount; ++i)
        pe->directories[i] = {Get32(stub, pe->DirectoryOffset(i)),
                              Get32(stub, pe->DirectoryOffset(i) + 4)};
    if (!PowerOfTwo(pe->fileAlignment) || pe->fileAlignment < 512 || pe->fileAlignment > 0x10000 ||
        !PowerOfTwo(pe->sectionAlignment) || pe->sectionAlignment < pe->fileAlignment) {
        *error = "a damaged PE image (its alignments are not powers of two from 512 on)";
        return false;
    }

    pe->sectionTableOffset = pe->optionalOffset + optionalSize;
    if (sectionCount == 0 ||
        pe->sectionTableOffset + SECTION_HEADER_SIZE * sectionCount > pe->sizeOfHeaders ||
        pe->sizeOfHeaders > stub.size()) {
        *error = "a damaged PE image (its section table does not fit its headers)";
        return false;
    }
    for (std::uint32_t i = 0; i < sectionCount; ++i) {
        const std::size_t at = pe->SectionHeaderOffset(i);
        Section section;
        const char* name = reinterpret_cast<const char*>(stub.data() + at);
        section.name.assign(name, std::find(name, name + 8, '\0'));
        section.virtualSize = Get32(stub, at + 8);
        section.virtualAddress = Get32(stub, at + 12);
        section.rawSize = Get32(stub, at + 16);
        section.rawPointer = Get32(stub, at + 20);
        section.characteristics = Get32(stub, at + 36);
        if (section.rawSize != 0 &&
            std::uint64_t{section.rawPointer} + section.rawSize > stub.size()) {
            *error = "a damaged PE image (section \"" + section.name + "\" ends past the file)";
            return false;
        }
        // The loader wants sections in ascending order, each starting where the one before
        // ends, rounded up to the section alignment.
        if (i > 0) {
            const Section& before = pe->sections.back();
            if (section.virtualAddress <
                AlignUp(std::uint64_t{before.virtualAddress} + before.Extent(),
                        pe->sectionAlignment)) {
                *error = "a damaged PE image (its sections are not in ascending order)";
                return false;
            }
        }
        pe->sections.push_back(section);
    }
    return true;
}

// The section bytes at `rva` as the loader maps them: from the file where the section has raw
// data, zeros beyond. False when the range leaves every section.
bool ReadMapped(const Bytes& stub, const PeHeaders& pe, std::uint32_t rva, std::uint32_t size,
                Bytes* out) {
    if (size == 0) {
        out->clear();
        return true;
    }
    for (const Section& section : pe.sections) {
        if (!section.Holds(rva) ||
            std::uint64_t{rva} + size > std::uint64_t{section.virtualAddress} + section.Extent())
            continue;
        out->assign(size, 0);
        const std::uint32_t from = rva - section.virtualAddress;
        if (from < section.rawSize) {
            const std::uint32_t backed = std::min(size, section.rawSize - from);
            std::copy_n(stub.begin() + section.rawPointer + from, backed, out->begin());
        }
        return true;
    }
    return false;
}

// The section that starts where the resource directory points, or null.
const Section* ResourceSection(const PeHeaders& pe) {
    const std::uint32_t address = pe.Directory(DIRECTORY_RESOURCE).address;
    const auto found = std::find_if(pe.sections.begin(), pe.sections.end(),
                                    [&](const Section& s) { return s.virtualAddress == address; });
    return found != pe.sections.end() ? &*found : nullptr;
}

// ---------------------------------------------------------------------------------------------
// The resource tree.

class ResourceReader {
public:
    ResourceReader(const Bytes& stub, const PeHeaders& pe, Bytes section)
        : stub_(stub), pe_(pe), section_(std::move(section)) {}

    bool Read(std::uint32_t offset, int level, ResourceDirectory* directory, std::string* error) {
        if (level > DEEPEST_RESOURCE_LEVEL || !visited_.insert(offset).second ||
            std::uint64_t{offset} + 16 > section_.size())
            return Damaged(error);
        directory->characteristics = Get32(section_, offset);
        directory->timeDateStamp = Get32(section_, offset + 4);
        directory->majorVersion = Get16(section_, offset + 8);
        directory->minorVersion = Get16(section_, offset + 10);
        const std::uint32_t count = Get16(section_, offset + 12) + Get16(section_, offset + 14);
        if (std::uint64_t{offset} + 16 + 8 * count > section_.size())
            return Damaged(error);
        for (std::uint32_t i = 0; i < count; ++i) {
            const std::uint32_t at = offset + 16 + 8 * i;
            const std::uint32_t nameField = Get32(section_, at);
            const std::uint32_t dataField = Get32(section_, at + 4);
            ResourceEntry entry;
            entry.named = (nameField & HIGH_BIT) != 0;
            if (entry.named) {
                if (!ReadName(nameField & ~HIGH_BIT, &entry.name))
                    return Damaged(error);
            } else {
                entry.id = nameField;
            }
            if ((dataField & HIGH_BIT) != 0) {
                entry.directory = std::make_unique<ResourceDirectory>();
                if (!Read(dataField & ~HIGH_BIT, level + 1, entry.directory.get(), error))
                    return false;
            } else if (!ReadLeaf(dataField, &entry)) {
                return Damaged(error);
            }
            directory->entries.push_back(std::move(entry));
        }
        return true;
    }

private:
    bool Damaged(std::string* error) {
        *error = "the stub's resource directory is damaged";
        return false;
    }
    bool ReadName(std::uint32_t offset, std::u16string* name) {
        if (std::uint64_t{offset} + 2 > section_.size())
            return false;
        const std::uint32_t length = Get16(section_, offset);
        if (std::uint64_t{offset} + 2 + 2 * length > section_.size())
            return false;
        for (std::uint32_t i = 0; i < length; ++i)
            name->push_back(static_cast<char16_t>(Get16(section_, offset + 2 + 2 * i)));
        return true;
    }
    bool ReadLeaf(std::uint32_t offset, ResourceEntry* entry) {
        if (std::uint64_t{offset} + 16 > section_.size())
            return false;
        entry->codePage = Get32(section_, offset + 8);
        entry->reserved = Get32(section_, offset + 12);
        return ReadMapped(stub_, pe_, Get32(section_, offset), Get32(section_, offset + 4),
                          &entry->data);
    }

    const Bytes& stub_;
    const PeHeaders& pe_;
    Bytes section_;
    std::set<std::uint32_t> visited_;
};

// The entry with numeric `id` in `directory`, made (as an empty subdirectory, in ascending
// order among the numeric entries) when there is none.
ResourceEntry* FindOrAddIdEntry(ResourceDirectory* directory, std::uint32_t id) {
    auto& entries = directory->entries;
    auto at = entries.begin();
    for (; at != entries.end(); ++at) {
        if (at->named)
            continue;
        if (at->id == id)
            return &*at;
        if (at->id > id)
            break;
    }
    ResourceEntry entry;
    entry.id = id;
    entry.directory = std::make_unique<ResourceDirectory>();
    return &*entries.insert(at, std::move(entry));
}

// Puts the payload in as RCDATA 1, language neutral, in place of RCDATA 1 in any language.
bool PlacePayload(ResourceDirectory* root, const Bytes& payload, std::string* error) {
    ResourceEntry* type = FindOrAddIdEntry(root, RESOURCE_RCDATA);
    ResourceEntry* name =
        type->directory ? FindOrAddIdEntry(type->directory.get(), PAYLOAD_ID) : nullptr;
    if (name == nullptr || !name->directory) {
        *error = "the stub's RCDATA resources do not have the type, name and language levels";
        return false;
    }
    name->directory->entries.clear();
    ResourceEntry language;
    language.id = LANGUAGE_NEUTRAL;
    language.payload = &payload;
    name->directory->entries.push_back(std::move(language));
    return true;
}

// Where each part of the rebuilt resource section goes: directory tables first (breadth
// first), then the name strings, the data entries and the data, as the platform's own tools
// lay out a resource section.
class ResourceLayout {
public:
    explicit ResourceLayout(const ResourceDirectory& root) {
        std::vector<const ResourceDirectory*> queue{&root};
        std::uint64_t offset = 0;
        for (std::size_t i = 0; i < queue.size(); ++i) {
            directoryOffsets_.push_back(offset);
            offset += 16 + 8 * queue[i]->entries.size();
            for (const ResourceEntry& entry : queue[i]->entries)
                if (entry.directory)
                    queue.push_back(entry.directory.get());
        }
        directories_ = queue;
        for (const ResourceDirectory* directory : directories_)
            for (const ResourceEntry& entry : directory->entries)
                if (entry.named) {
                    offset = AlignUp(offset, 2);
                    nameOffsets_.push_back(offset);
                    offset += 2 + 2 * entry.name.size();
                }
        offset = AlignUp(offset, 4);
        for (const ResourceDirectory* directory : directories_)
            for (const ResourceEntry& entry : directory->entries)
                if (!entry.directory) {
                    leaves_.push_back(&entry);
                    leafOffsets_.push_back(offset);
                    offset += 16;
                }
        for (const ResourceEntry* leaf : leaves_) {
            offset = AlignUp(offset, RESOURCE_DATA_ALIGNMENT);
            dataOffsets_.push_back(offset);
            offset += leaf->Data().size();
        }
        size_ = offset;
    }

    std::uint64_t Size() const { return size_; }

    // Writes the section, whose first byte lands at `out` + `at` and at `rva` in the image.
    void Write(Bytes& out, std::size_t at, std::uint32_t rva) const {
        std::size_t name = 0;
        std::size_t leaf = 0;
        std::size_t child = 1; // breadth-first: the next subdirectory met is the next queued
        for (std::size_t d = 0; d < directories_.size(); ++d) {
            const ResourceDirectory& directory = *directories_[d];
            const std::size_t base = at + directoryOffsets_[d];
            const auto namedCount =
                std::count_if(directory.entries.begin(), directory.entries.end(),
                              [](const ResourceEntry& e) { return e.named; });
            Set32(out, base, directory.characteristics);
            Set32(out, base + 4, directory.timeDateStamp);
            Set16(out, base + 8, directory.majorVersion);
            Set16(out, base + 10, directory.minorVersion);
            Set16(out, base + 12, static_cast<std::uint32_t>(namedCount));
            Set16(out, base + 14,
                  static_cast<std::uint32_t>(directory.entries.size() - namedCount));
            std::size_t slot = base + 16;
            for (const ResourceEntry& entry : directory.entries) {
                if (entry.named) {
                    const std::size_t where = at + nameOffsets_[name++];
                    Set32(out, slot, HIGH_BIT | static_cast<std::uint32_t>(where - at));
                    Set16(out, where, static_cast<std::uint32_t>(entry.name.size()));
                    for (std::size_t c = 0; c < entry.name.size(); ++c)
                        Set16(out, where + 2 + 2 * c, entry.name[c]);
                } else {
                    Set32(out, slot, entry.id);
                }
                if (entry.directory) {
                    Set32(out, slot + 4,
                          HIGH_BIT | static_cast<std::uint32_t>(directoryOffsets_[child++]));
                } else {
                    const std::size_t record = at + leafOffsets_[leaf];
                    const std::uint64_t data = dataOffsets_[leaf];
                    const Bytes& bytes = entry.Data();
                    Set32(out, slot + 4, static_cast<std::uint32_t>(leafOffsets_[leaf]));
                    Set32(out, record, static_cast<std::uint32_t>(rva + data));
                    Set32(out, record + 4, static_cast<std::uint32_t>(bytes.size()));
                    Set32(out, record + 8, entry.codePage);
                    Set32(out, record + 12, entry.reserved);
                    std::copy(bytes.begin(), bytes.end(), out.begin() + at + data);
                    ++leaf;
                }
                slot += 8;
            }
        }
    }

private:
    std::vector<const ResourceDirectory*> directories_;
    std::vector<std::uint64_t> directoryOffsets_;
    std::vector<std::uint64_t> nameOffsets_;
    std::vector<const ResourceEntry*> leaves_;
    std::vector<std::uint64_t> leafOffsets_;
    std::vector<std::uint64_t> dataOffsets_;
    std::uint64_t size_ = 0;
};

// ---------------------------------------------------------------------------------------------
// The layout of the new image.

struct ImageLayout {
    std::size_t resourceIndex; // in the new section table
    bool resourceAdded;
    std::vector<Section> sections; // the new section table
    std::uint32_t resourceSize;    // the rebuilt section's content
    std::uint32_t sizeOfImage;
    std::uint32_t sizeOfInitializedData;
    std::uint32_t relocationAddress; // the base relocation directory's new RVA
    std::uint32_t pointerToSymbolTable;
    // The stub's bytes kept as they are: [0, keptHead) at 0, and [movedFrom, movedEnd) at
    // movedTo (the sections behind the resources and whatever follows the last section, less
    // a certificate table).
    std::size_t keptHead;
    std::size_t movedFrom;
    std::size_t movedEnd;
    std::size_t movedTo;
    std::size_t fileSize;
};

// Whether section `index`, which lies behind the resources, may move by `shift` in the address
// space: .reloc, which only its data directory points at, and discardable sections that hold
// no code and that nothing points into (debug information).
bool MayMove(const PeHeaders& pe, const Bytes& stub, std::size_t index, std::string* error) {
    const Section& section = pe.sections[index];
    const auto refuse = [&](const std::string& why) {
        *error = "the stub's section \"" + section.name + "\" follows its resources and " + why +
                 ", so the resources cannot grow";
        return false;
    };
    if ((section.characteristics & (SECTION_CODE | SECTION_EXECUTE)) != 0)
        return refuse("holds code");
    if (section.Holds(pe.entryPoint))
        return refuse("holds the entry point");
    const DataDirectory relocations = pe.Directory(DIRECTORY_BASERELOC);
    for (std::uint32_t d = 0; d < pe.directoryCount; ++d) {
        if (d == DIRECTORY_SECURITY || d == DIRECTORY_RESOURCE || pe.directories[d].size == 0)
            continue;
        const DataDirectory& directory = pe.directories[d];
        const bool inside =
            section.Holds(directory.address) ||
            (directory.address < section.virtualAddress &&
             directory.address + std::uint64_t{directory.size} > section.virtualAddress);
        if (!inside)
            continue;
        if (d != DIRECTORY_BASERELOC || directory.address != section.virtualAddress)
            return refuse("holds what data directory " + std::to_string(d) + " points at");
    }
    const bool holdsRelocations =
        relocations.size != 0 && relocations.address == section.virtualAddress;
    if (!holdsRelocations && (section.characteristics & SECTION_DISCARDABLE) == 0)
        return refuse("is neither the base relocations nor discardable");
    // Nothing may be fixed up inside a section that moves: the fixups name its old addresses.
    Bytes blocks;
    if (relocations.size != 0 &&
        ReadMapped(stub, pe, relocations.address, relocations.size, &blocks)) {
        for (std::size_t at = 0; at + 8 <= blocks.size();) {
            const std::uint32_t page = Get32(blocks, at);
            const std::uint32_t blockSize = Get32(blocks, at + 4);
            if (blockSize < 8)
                break;
            // A block that claims more than is left would carry the walk past the table, and
            // in a 32-bit packer around the address space and back to its start: its fixups
            // cannot be told, so neither can whether the section may move.
            if (blockSize > blocks.size() - at) {
                *error = "the stub's base relocations are damaged (a block runs past their end)";
                return false;
            }
            if (blockSize > 8 && section.Holds(page))
                return refuse("has base relocations of its own");
            at += blockSize;
        }
    }
    return true;
}

// `resourceSection` is the stub's resource section, which holds the whole resource directory and
// has raw data; null when the stub has no resources.
bool PlanImage(const Bytes& stub, const PeHeaders& pe, const Section* resourceSection,
               std::uint64_t resourceSize, ImageLayout* layout, std::string* error) {
    const std::uint32_t fileAlignment = pe.fileAlignment;
    const std::uint32_t sectionAlignment = pe.sectionAlignment;
    const DataDirectory certificate = pe.Directory(DIRECTORY_SECURITY);

    // Where the sections' raw data end; what lies behind is kept behind the new last section.
    std::uint64_t sectionsEnd = pe.sizeOfHeaders;
    for (const Section& section : pe.sections)
        if (section.rawSize != 0)
            sectionsEnd = std::max<std::uint64_t>(sectionsEnd, std::uint64_t{section.rawPointer} +
                                                                   section.rawSize);
    std::uint64_t tailEnd = stub.size();
    if (certificate.address != 0 || certificate.size != 0) {
        if (certificate.address < sectionsEnd ||
            std::uint64_t{certificate.address} + certificate.size != stub.size()) {
            *error = "the stub's certificate table does not lie at the end of the file";
            return false;
        }
        tailEnd = certificate.address; // dropped: the signature no longer holds
    }
    if (pe.pointerToSymbolTable != 0 &&
        (pe.pointerToSymbolTable < sectionsEnd || pe.pointerToSymbolTable >= tailEnd)) {
        *error = "the stub's COFF symbol table does not lie behind its sections";
        return false;
    }

    layout->sections = pe.sections;
    layout->relocationAddress = pe.Directory(DIRECTORY_BASERELOC).address;
    const std::uint64_t newRaw = AlignUp(resourceSize, fileAlignment);
    std::int64_t rawShift = 0;
    std::int64_t initializedChange = 0;

    if (resourceSection == nullptr) {
        // No resources yet: a new section behind the last one, its header in the room that the
        // headers keep after the section table.
        const std::size_t headerAt = pe.SectionHeaderOffset(pe.sections.size());
        std::uint64_t firstRaw = pe.sizeOfHeaders;
        for (const Section& section : pe.sections)
            if (section.rawSize != 0)
                firstRaw = std::min<std::uint64_t>(firstRaw, section.rawPointer);
        const bool room =
            headerAt + SECTION_HEADER_SIZE <= firstRaw &&
            std::all_of(stub.begin() + headerAt, stub.begin() + headerAt + SECTION_HEADER_SIZE,
                        [](std::uint8_t b) { return b == 0; });
        if (!room) {
            *error = "the stub has no resources, and its headers leave no room for the section "
                     "header of new ones";
            return false;
        }
        const Section& last = pe.sections.back();
        Section added{".rsrc", static_cast<std::uint32_t>(resourceSize),
                      0,       static_cast<std::uint32_t>(newRaw),
                      0,       SECTION_INITIALIZED_DATA | SECTION_READ};
        const std::uint64_t address =
            AlignUp(std::uint64_t{last.virtualAddress} + last.Extent(), sectionAlignment);
        const std::uint64_t pointer = AlignUp(sectionsEnd, fileAlignment);
        if (address > LARGEST_INSTALLER_IMAGE || pointer > LARGEST_INSTALLER_IMAGE) {
            *error = "the payload makes the installer image 2 GiB or larger";
            return false;
        }
        added.virtualAddress = static_cast<std::uint32_t>(address);
        added.rawPointer = static_cast<std::uint32_t>(pointer);
        layout->sections.push_back(added);
        layout->resourceIndex = layout->sections.size() - 1;
        layout->resourceAdded = true;
        layout->keptHead = sectionsEnd;
        layout->movedFrom = sectionsEnd;
        layout->movedTo = pointer + newRaw;
        initializedChange = static_cast<std::int64_t>(newRaw);
    } else {
        const Section& old = *resourceSection;
        const auto r = static_cast<std::size_t>(resourceSection - pe.sections.data());
        if (old.Holds(pe.entryPoint)) {
            *error = "the stub's resource section holds its entry point";
            return false;
        }
        for (std::uint32_t d = 0; d < pe.directoryCount; ++d)
            if (d != DIRECTORY_RESOURCE && d != DIRECTORY_SECURITY && pe.directories[d].size != 0 &&
                old.Holds(pe.directories[d].address)) {
                *error = "the stub's resource section also holds what data directory " +
                         std::to_string(d) + " points at";
                return false;
            }
        if (old.rawPointer % fileAlignment != 0 || old.rawSize % fileAlignment != 0) {
            *error = "the stub's resource section is not aligned to its file alignment";
            return false;
        }
        const std::uint64_t oldRawEnd = std::uint64_t{old.rawPointer} + old.rawSize;
        if (pe.sizeOfHeaders > old.rawPointer) {
            *error = "the stub's headers overlap its resource section";
            return false;
        }
        rawShift = static_cast<std::int64_t>(newRaw) - old.rawSize;
        const std::int64_t addressShift =
            static_cast<std::int64_t>(AlignUp(resourceSize, sectionAlignment)) -
            static_cast<std::int64_t>(AlignUp(old.Extent(), sectionAlignment));
        for (std::size_t i = 0; i < pe.sections.size(); ++i) {
            const Section& section = pe.sections[i];
            if (i == r)
                continue;
            if (section.rawSize != 0 && section.rawPointer < oldRawEnd &&
                std::uint64_t{section.rawPointer} + section.rawSize > old.rawPointer) {
                *error = "the stub's section \"" + section.name +
                         "\" shares file space with its resources";
                return false;
            }
            Section& moved = layout->sections[i];
            if (section.rawSize != 0 && section.rawPointer >= oldRawEnd)
                moved.rawPointer = static_cast<std::uint32_t>(section.rawPointer + rawShift);
            if (i > r && addressShift != 0) {
                if (!MayMove(pe, stub, i, error))
                    return false;
                moved.virtualAddress =
                    static_cast<std::uint32_t>(section.virtualAddress + addressShift);
                if (section.virtualAddress == layout->relocationAddress)
                    layout->relocationAddress = moved.virtualAddress;
            }
        }
        Section& rebuilt = layout->sections[r];
        rebuilt.virtualSize = static_cast<std::uint32_t>(resourceSize);
        rebuilt.rawSize = static_cast<std::uint32_t>(newRaw);
        layout->resourceIndex = r;
        layout->resourceAdded = false;
        layout->keptHead = old.rawPointer;
        layout->movedFrom = oldRawEnd;
        layout->movedTo = static_cast<std::size_t>(oldRawEnd + rawShift);
        if ((old.characteristics & SECTION_INITIALIZED_DATA) != 0)
            initializedChange = rawShift;
    }

    std::uint64_t imageEnd = 0;
    for (const Section& section : layout->sections)
        imageEnd = std::max<std::uint64_t>(
            imageEnd,
            AlignUp(std::uint64_t{section.virtualAddress} + section.Extent(), sectionAlignment));
    layout->movedEnd = tailEnd;
    const std::uint64_t fileSize = layout->movedTo + (tailEnd - layout->movedFrom);
    const std::int64_t initialized =
        static_cast<std::int64_t>(pe.sizeOfInitializedData) + initializedChange;
    if (imageEnd > LARGEST_INSTALLER_IMAGE || fileSize > LARGEST_INSTALLER_IMAGE ||
        initialized < 0 || initialized > static_cast<std::int64_t>(LARGEST_INSTALLER_IMAGE)) {
        *error = "the payload makes the installer image 2 GiB or larger";
        return false;
    }
    // A debug directory names its data by address and by file offset: data that move with
    // the sections behind the resources would no longer be where it says.
    const DataDirectory debug = pe.Directory(DIRECTORY_DEBUG);
    Bytes entries;
    if (debug.size != 0 && ReadMapped(stub, pe, debug.address, debug.size, &entries)) {
        for (std::size_t at = 0; at + DEBUG_ENTRY_SIZE <= entries.size(); at += DEBUG_ENTRY_SIZE) {
            const std::uint32_t address = Get32(entries, at + 20);
            const std::uint32_t pointer = Get32(entries, at + 24);
            bool moves = pointer >= layout->movedFrom && layout->movedTo != layout->movedFrom;
            for (std::size_t i = 0; i < pe.sections.size(); ++i)
                moves =
                    moves || (address != 0 && pe.sections[i].Holds(address) &&
                              layout->sections[i].virtualAddress != pe.sections[i].virtualAddress);
            if (moves) {
                *error = "the stub's debug directory names data behind its resources, which "
                         "would move";
                return false;
            }
        }
    }

    layout->resourceSize = static_cast<std::uint32_t>(resourceSize);
    layout->sizeOfImage = static_cast<std::uint32_t>(imageEnd);
    layout->sizeOfInitializedData = static_cast<std::uint32_t>(initialized);
    layout->fileSize = static_cast<std::size_t>(fileSize);
    layout->pointerToSymbolTable =
        pe.pointerToSymbolTable == 0
            ? 0
            : static_cast<std::uint32_t>(pe.pointerToSymbolTable - layout->movedFrom +
                                         layout->movedTo);
    return true;
}

void WriteImage(const Bytes& stub, const PeHeaders& pe, const ImageLayout& layout,
                const ResourceLayout& resources, Bytes* image) {
    Bytes& out = *image;
    out.assign(layout.fileSize, 0);
    std::copy_n(stub.begin(), layout.keptHead, out.begin());
    std::copy(stub.begin() + static_cast<std::ptrdiff_t>(layout.movedFrom),
              stub.begin() + static_cast<std::ptrdiff_t>(layout.movedEnd),
              out.begin() + static_cast<std::ptrdiff_t>(layout.movedTo));
    const Section& rsrc = layout.sections[layout.resourceIndex];
    resources.Write(out, rsrc.rawPointer, rsrc.virtualAddress);

    Set16(out, pe.coffOffset + 2, static_cast<std::uint32_t>(layout.sections.size()));
    Set32(out, pe.coffOffset + 8, layout.pointerToSymbolTable);
    for (std::size_t i = 0; i < layout.sections.size(); ++i) {
        const Section& section = layout.sections[i];
        const std::size_t at = pe.SectionHeaderOffset(i);
        if (layout.resourceAdded && i == layout.resourceIndex) {
            std::fill_n(out.begin() + static_cast<std::ptrdiff_t>(at), SECTION_HEADER_SIZE, 0);
            std::copy(section.name.begin(), section.name.end(), out.begin() + at);
            Set32(out, at + 36, section.characteristics);
        }
        Set32(out, at + 8, section.virtualSize);
        Set32(out, at + 12, section.virtualAddress);
        Set32(out, at + 16, section.rawSize);
        Set32(out, at + 20, section.rawPointer);
    }
    Set32(out, pe.SizeOfInitializedDataOffset(), layout.sizeOfInitializedData);
    Set32(out, pe.SizeOfImageOffset(), layout.sizeOfImage);
    Set32(out, pe.DirectoryOffset(DIRECTORY_RESOURCE), rsrc.virtualAddress);
    Set32(out, pe.DirectoryOffset(DIRECTORY_RESOURCE) + 4, layout.resourceSize);
    if (pe.directoryCount > DIRECTORY_SECURITY) {
        Set32(out, pe.DirectoryOffset(DIRECTORY_SECURITY), 0);
        Set32(out, pe.DirectoryOffset(DIRECTORY_SECURITY) + 4, 0);
    }
    if (pe.directoryCount > DIRECTORY_BASERELOC)
        Set32(out, pe.DirectoryOffset(DIRECTORY_BASERELOC), layout.relocationAddress);
    Set32(out, pe.ChecksumOffset(), ImageChecksum(out, pe.ChecksumOffset()));
}

} // namespace

std::uint32_t ImageChecksum(const Bytes& image, std::size_t checksumOffset) {
    const auto byteAt = [&](std::size_t i) -> std::uint32_t {
        if (i >= image.size() || (i >= checksumOffset && i < checksumOffset + 4))
            return 0;
        return image[i];
    };
    std::uint64_t sum = 0;
    for (std::size_t i = 0; i < image.size(); i += 2) {
        const bool nearField = i + 1 >= checksumOffset && i < checksumOffset + 4;
        const std::uint32_t word = nearField || i + 1 >= image.size()
                                       ? byteAt(i) | (byteAt(i + 1) << 8)
                                       : image[i] | (std::uint32_t{image[i + 1]} << 8);
        sum += word;
        sum = (sum & 0xFFFF) + (sum >> 16);
    }
    sum = (sum & 0xFFFF) + (sum >> 16);
    return static_cast<std::uint32_t>(sum + image.size());
}

bool WriteInstallerImage(const Bytes& stub, StubArch arch, const Bytes& payload, Bytes* image,
                         std::string* error) {
    return WriteInstallerImage(stub, arch, payload, Branding{}, image, error);
}

bool WriteInstallerImage(const Bytes& stub, StubArch arch, const Bytes& payload,
                         const Branding& branding, Bytes* image, std::string* error) {
    image->clear();
    PeHeaders pe{};
    if (!ReadHeaders(stub, arch, &pe, error))
        return false;

    ResourceDirectory root;
    const DataDirectory resources = pe.Directory(DIRECTORY_RESOURCE);
    const Section* resourceSection = nullptr;
    if (resources.address != 0) {
        resourceSection = ResourceSection(pe);
        Bytes section;
        if (resourceSection == nullptr || resources.size > resourceSection->Extent() ||
            resourceSection->rawSize == 0 ||
            !ReadMapped(stub, pe, resourceSection->virtualAddress, resourceSection->Extent(),
                        &section)) {
            *error = "the stub's resources do not fill a section of their own";
            return false;
        }
        ResourceReader reader(stub, pe, std::move(section));
        if (!reader.Read(0, 1, &root, error))
            return false;
    }
    if (!RestoreStubResources(&root, error) || !BrandResources(&root, branding, error) ||
        !PlacePayload(&root, payload, error))
        return false;

    const ResourceLayout resourceLayout(root);
    ImageLayout layout{};
    if (resourceLayout.Size() > LARGEST_INSTALLER_IMAGE) {
        *error = "the payload makes the installer image 2 GiB or larger";
        return false;
    }
    if (!PlanImage(stub, pe, resourceSection, resourceLayout.Size(), &layout, error))
        return false;
    WriteImage(stub, pe, layout, resourceLayout, image);
    return true;
}

void WarnOfImageSize(StubArch arch, std::uint64_t imageSize, PackMessages* messages) {
    if (arch == StubArch::win32 && imageSize > WIN32_IMAGE_WARNING_SIZE)
        messages->warnings.push_back(
            "an installer of " + std::to_string(imageSize) +
            " bytes, over 1 GiB: 32-bit Windows maps it whole into one free range of a "
            "process's 2 GiB of address space, and may find none that large, so that it does not "
            "start");
}

// Branding in the resource tree: the icon group and its images, the version resource and the
// manifest replaced, and the record of what was replaced and added, from which every later
// packing puts the stub's own resources back first.
#include "byte_order.h"
#include "resource_tree.h"

#include <algorithm>
#include <set>

namespace {

constexpr std::uint32_t RESOURCE_ICON = 3;
constexpr std::uint32_t RESOURCE_GROUP_ICON = 14;
constexpr std::uint32_t RESOURCE_VERSION = 16;
constexpr std::uint32_t RESOURCE_MANIFEST = 24;
constexpr std::uint32_t VERSION_ID = 1;
constexpr std::uint32_t MANIFEST_ID = 1; // the one the loader reads for a program
constexpr std::uint32_t FIRST_GROUP_ID = 1;
constexpr std::uint32_t LANGUAGE_NEUTRAL = 0;
constexpr std::uint32_t LANGUAGE_US_ENGLISH = 1033;
constexpr std::uint32_t LARGEST_ICON_ID = 0xFFFF;
constexpr std::size_t GROUP_HEADER_SIZE = 6;
constexpr std::size_t GROUP_ENTRY_SIZE = 14;

// The record's place: a type of its own, named, so that it meets no resource of the stub's.
const std::u16string RECORD_TYPE = u"PLAINSFX_STUB";
constexpr std::uint32_t RECORD_ID = 1;
constexpr char RECORD_MAGIC[] = "PLAINSFX STUB RECORD 1";

const char* const DAMAGED_RECORD =
    "the record of the stub's own resources (resource type PLAINSFX_STUB) is damaged";

const char MANIFEST_WITHOUT_LEVEL[] =
    "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
    "<assembly xmlns=\"urn:schemas-microsoft-com:asm.v1\" manifestVersion=\"1.0\">\n"
    "</assembly>\n";

// A name or identifier at one level of the tree.
struct ResourceName {
    bool named = false;
    std::uint32_t id = 0;
    std::u16string name;
};

ResourceName Id(std::uint32_t id) {
    return {false, id, {}};
}

struct ResourceKey {
    ResourceName type;
    ResourceName name;
    ResourceName language;
};

// A directory's own fields, kept with a replaced resource so that the directories that held it
// come back as they were.
struct DirectoryFields {
    std::uint32_t characteristics = 0;
    std::uint32_t timeDateStamp = 0;
    std::uint32_t majorVersion = 0;
    std::uint32_t minorVersion = 0;
};

struct ReplacedResource {
    ResourceKey key;
    DirectoryFields typeDirectory;
    DirectoryFields nameDirectory;
    Bytes data;
    std::uint32_t codePage = 0;
    std::uint32_t reserved = 0;
};

// What branding did: the stub's resources it replaced, and the ones it added.
struct StubRecord {
    std::vector<ReplacedResource> replaced;
    std::vector<ResourceKey> added;
};

ResourceName NameOf(const ResourceEntry& entry) {
    return {entry.named, entry.named ? 0 : entry.id, entry.name};
}

bool Matches(const ResourceEntry& entry, const ResourceName& name) {
    return entry.named == name.named &&
           (name.named ? entry.name == name.name : entry.id == name.id);
}

DirectoryFields FieldsOf(const ResourceDirectory& directory) {
    return {directory.characteristics, directory.timeDateStamp, directory.majorVersion,
            directory.minorVersion};
}

// Named entries come first, in ascending order of their names with letters compared
// case-insensitively, then numbered ones in ascending order: as the format has directories.
bool Before(const ResourceName& first, const ResourceName& second) {
    if (first.named != second.named)
        return first.named;
    if (!first.named)
        return first.id < second.id;
    const auto upper = [](char16_t c) { return c >= u'a' && c <= u'z' ? c - 32 : c; };
    return std::lexicographical_compare(
        first.name.begin(), first.name.end(), second.name.begin(), second.name.end(),
        [&](char16_t a, char16_t b) { return upper(a) < upper(b); });
}

ResourceEntry* FindEntry(ResourceDirectory* directory, const ResourceName& name) {
    if (directory == nullptr)
        return nullptr;
    for (ResourceEntry& entry : directory->entries)
        if (Matches(entry, name))
            return &entry;
    return nullptr;
}

// The subdirectory `name` of `directory`, made with `fields` in its place when missing. Null
// when `name` is there as a leaf.
ResourceDirectory* FindOrAddDirectory(ResourceDirectory* directory, const ResourceName& name,
                                      const DirectoryFields& fields) {
    if (ResourceEntry* found = FindEntry(directory, name))
        return found->directory.get();
    auto at = std::find_if(directory->entries.begin(), directory->entries.end(),
                           [&](const ResourceEntry& entry) { return Before(name, NameOf(entry)); });
    ResourceEntry entry;
    entry.named = name.named;
    entry.id = name.id;
    entry.name = name.name;
    entry.directory = std::make_unique<ResourceDirectory>();
    entry.directory->characteristics = fields.characteristics;
    entry.directory->timeDateStamp = fields.timeDateStamp;
    entry.directory->majorVersion = fields.majorVersion;
    entry.directory->minorVersion = fields.minorVersion;
    return directory->entries.insert(at, std::move(entry))->directory.get();
}

// Puts a resource in at `key`, in place of one there; false when the tree has a leaf where
// `key` needs a directory.
bool PutResource(ResourceDirectory* root, const ReplacedResource& resource) {
    ResourceDirectory* type = FindOrAddDirectory(root, resource.key.type, resource.typeDirectory);
    ResourceDirectory* name =
        type != nullptr ? FindOrAddDirectory(type, resource.key.name, resource.nameDirectory)
                        : nullptr;
    if (name == nullptr)
        return false;
    ResourceEntry* leaf = FindEntry(name, resource.key.language);
    if (leaf == nullptr) {
        auto at = std::find_if(name->entries.begin(), name->entries.end(),
                               [&](const ResourceEntry& entry) {
                                   return Before(resource.key.language, NameOf(entry));
                               });
        ResourceEntry entry;
        entry.named = resource.key.language.named;
        entry.id = resource.key.language.id;
        entry.name = resource.key.language.name;
        leaf = &*name->entries.insert(at, std::move(entry));
    }
    leaf->directory.reset();
    leaf->payload = nullptr;
    leaf->data = resource.data;
    leaf->codePage = resource.codePage;
    leaf->reserved = resource.reserved;
    return true;
}

// Adds a resource of branding's own, and notes it in the record.
bool AddResource(ResourceDirectory* root, const ResourceKey& key, Bytes data, StubRecord* record,
                 std::string* error) {
    ReplacedResource resource;
    resource.key = key;
    resource.data = std::move(data);
    record->added.push_back(key);
    if (PutResource(root, resource))
        return true;
    *error = "the stub's resources lack the type, name and language levels where branding "
             "puts its own";
    return false;
}

void RemoveEmpty(ResourceDirectory* directory, const ResourceName& name) {
    ResourceEntry* entry = FindEntry(directory, name);
    if (entry != nullptr && entry->directory && entry->directory->entries.empty())
        directory->entries.erase(directory->entries.begin() + (entry - directory->entries.data()));
}

// Takes every language of the resource `type`/`name` out of the tree into the record, and the
// directories that held nothing else with them.
void TakeResources(ResourceDirectory* root, const ResourceName& typeName,
                   const ResourceName& nameName, StubRecord* record) {
    ResourceEntry* type = FindEntry(root, typeName);
    ResourceEntry* name = type != nullptr ? FindEntry(type->directory.get(), nameName) : nullptr;
    if (name == nullptr || !name->directory)
        return;
    for (const ResourceEntry& language : name->directory->entries) {
        if (language.directory)
            continue; // deeper than Windows looks: kept as it is
        ReplacedResource resource{{typeName, nameName, NameOf(language)},
                                  FieldsOf(*type->directory),
                                  FieldsOf(*name->directory),
                                  language.Data(),
                                  language.codePage,
                                  language.reserved};
        record->replaced.push_back(std::move(resource));
    }
    auto& languages = name->directory->entries;
    languages.erase(std::remove_if(languages.begin(), languages.end(),
                                   [](const ResourceEntry& e) { return !e.directory; }),
                    languages.end());
    RemoveEmpty(type->directory.get(), nameName);
    RemoveEmpty(root, typeName);
}

// The names under resource type `type` that are directories, as the directory lists them.
std::vector<ResourceName> NamesOf(ResourceDirectory* root, std::uint32_t type) {
    std::vector<ResourceName> names;
    const ResourceEntry* entry = FindEntry(root, Id(type));
    if (entry != nullptr && entry->directory)
        for (const ResourceEntry& name : entry->directory->entries)
            if (name.directory)
                names.push_back(NameOf(name));
    return names;
}

// The RT_ICON identifiers an icon group names.
void AddGroupIcons(const Bytes& group, std::set<std::uint32_t>* ids) {
    if (group.size() < GROUP_HEADER_SIZE)
        return;
    const std::size_t count = Get16(group, 4);
    for (std::size_t i = 0; i < count; ++i) {
        const std::size_t at = GROUP_HEADER_SIZE + GROUP_ENTRY_SIZE * i;
        if (at + GROUP_ENTRY_SIZE > group.size())
            break;
        ids->insert(Get16(group, at + 12));
    }
}

void AddGroupIcons(ResourceDirectory* root, const ResourceName& group,
                   std::set<std::uint32_t>* ids) {
    const ResourceEntry* type = FindEntry(root, Id(RESOURCE_GROUP_ICON));
    const ResourceEntry* name = type != nullptr ? FindEntry(type->directory.get(), group) : nullptr;
    if (name != nullptr && name->directory)
        for (const ResourceEntry& language : name->directory->entries)
            if (!language.directory)
                AddGroupIcons(language.Data(), ids);
}

bool BrandIcon(ResourceDirectory* root, const std::vector<IconImage>& images, StubRecord* record,
               std::string* error) {
    // The group Windows shows is the first in the directory.
    ResourceName groupName = Id(FIRST_GROUP_ID);
    ResourceName language = Id(LANGUAGE_US_ENGLISH);
    const std::vector<ResourceName> groups = NamesOf(root, RESOURCE_GROUP_ICON);
    std::set<std::uint32_t> dropped;
    std::set<std::uint32_t> stillNamed;
    if (!groups.empty()) {
        groupName = groups.front();
        const ResourceEntry* type = FindEntry(root, Id(RESOURCE_GROUP_ICON));
        const ResourceEntry* first = FindEntry(type->directory.get(), groupName);
        for (const ResourceEntry& entry : first->directory->entries)
            if (!entry.directory) {
                language = NameOf(entry);
                break;
            }
        AddGroupIcons(root, groupName, &dropped);
        for (std::size_t i = 1; i < groups.size(); ++i)
            AddGroupIcons(root, groups[i], &stillNamed);
        TakeResources(root, Id(RESOURCE_GROUP_ICON), groupName, record);
    }
    for (const std::uint32_t id : dropped)
        if (stillNamed.count(id) == 0)
            TakeResources(root, Id(RESOURCE_ICON), Id(id), record);

    std::set<std::uint32_t> used;
    for (const ResourceName& name : NamesOf(root, RESOURCE_ICON))
        if (!name.named)
            used.insert(name.id);
    Bytes group;
    Put16(group, 0);
    Put16(group, 1);
    Put16(group, static_cast<std::uint32_t>(images.size()));
    std::uint32_t next = 1;
    for (const IconImage& image : images) {
        while (used.count(next) != 0)
            ++next;
        if (next > LARGEST_ICON_ID || images.size() > LARGEST_ICON_ID) {
            *error = "the icon's images do not fit the RT_ICON identifiers the stub leaves free";
            return false;
        }
        group.insert(group.end(), {image.width, image.height, image.colourCount, image.reserved});
        Put16(group, image.planes);
        Put16(group, image.bitCount);
        Put32(group, static_cast<std::uint32_t>(image.data.size()));
        Put16(group, next);
        if (!AddResource(root, {Id(RESOURCE_ICON), Id(next), language}, image.data, record, error))
            return false;
        ++next;
    }
    return AddResource(root, {Id(RESOURCE_GROUP_ICON), groupName, language}, std::move(group),
                       record, error);
}

bool BrandManifest(ResourceDirectory* root, ExecutionLevel level, StubRecord* record,
                   std::string* error) {
    ResourceEntry* type = FindEntry(root, Id(RESOURCE_MANIFEST));
    ResourceEntry* name =
        type != nullptr ? FindEntry(type->directory.get(), Id(MANIFEST_ID)) : nullptr;
    bool found = false;
    if (name != nullptr && name->directory) {
        for (ResourceEntry& language : name->directory->entries) {
            if (language.directory)
                continue;
            Bytes edited;
            if (!AddExecutionLevel(language.Data(), level, &edited, error))
                return false;
            record->replaced.push_back({{Id(RESOURCE_MANIFEST), Id(MANIFEST_ID), NameOf(language)},
                                        FieldsOf(*type->directory),
                                        FieldsOf(*name->directory),
                                        language.Data(),
                                        language.codePage,
                                        language.reserved});
            language.data = std::move(edited);
            found = true;
        }
    }
    if (found)
        return true;
    const Bytes bare(std::begin(MANIFEST_WITHOUT_LEVEL), std::end(MANIFEST_WITHOUT_LEVEL) - 1);
    Bytes manifest;
    return AddExecutionLevel(bare, level, &manifest, error) &&
           AddResource(root, {Id(RESOURCE_MANIFEST), Id(MANIFEST_ID), Id(LANGUAGE_US_ENGLISH)},
                       std::move(manifest), record, error);
}

// ---------------------------------------------------------------------------------------------
// The record: the magic text with its NUL, then the added resources' keys and the replaced
// resources, every number little-endian:
//   count (32 bits), then each added key;
//   count (32 bits), then each replaced resource: its key, the fields of its type's and its
//     name's directories (4 x 32 bits each), code page, reserved field, size (32 bits each),
//     and its bytes.
// A key is three names (type, name, language); a name is 0 and a 32-bit identifier, or 1 and
// a 16-bit length and as many UTF-16 units.

void PutName(Bytes& out, const ResourceName& name) {
    Put16(out, name.named ? 1 : 0);
    if (name.named) {
        Put16(out, static_cast<std::uint32_t>(name.name.size()));
        for (const char16_t unit : name.name)
            Put16(out, unit);
    } else {
        Put32(out, name.id);
    }
}

void PutKey(Bytes& out, const ResourceKey& key) {
    PutName(out, key.type);
    PutName(out, key.name);
    PutName(out, key.language);
}

void PutFields(Bytes& out, const DirectoryFields& fields) {
    Put32(out, fields.characteristics);
    Put32(out, fields.timeDateStamp);
    Put32(out, fields.majorVersion);
    Put32(out, fields.minorVersion);
}

Bytes RecordBytes(const StubRecord& record) {
    Bytes out(std::begin(RECORD_MAGIC), std::end(RECORD_MAGIC));
    Put32(out, static_cast<std::uint32_t>(record.added.size()));
    for (const ResourceKey& key : record.added)
        PutKey(out, key);
    Put32(out, static_cast<std::uint32_t>(record.replaced.size()));
    for (const ReplacedResource& resource : record.replaced) {
        PutKey(out, resource.key);
        PutFields(out, resource.typeDirectory);
        PutFields(out, resource.nameDirectory);
        Put32(out, resource.codePage);
        Put32(out, resource.reserved);
        Put32(out, static_cast<std::uint32_t>(resource.data.size()));
        out.insert(out.end(), resource.data.begin(), resource.data.end());
    }
    return out;
}

// Reads the record's fields in order; once anything runs past the end, every later read
// fails too.
class RecordReader {
public:
    explicit RecordReader(const Bytes& bytes) : bytes_(bytes) {}

    bool Magic() {
        const std::size_t length = sizeof RECORD_MAGIC;
        if (!Has(length) || !std::equal(bytes_.begin(), bytes_.begin() + length, RECORD_MAGIC))
            return false;
        at_ = length;
        return true;
    }
    bool Number16(std::uint32_t* value) {
        if (!Has(2))
            return false;
        *value = Get16(bytes_, at_);
        at_ += 2;
        return true;
    }
    bool Number32(std::uint32_t* value) {
        std::uint32_t low = 0;
        std::uint32_t high = 0;
        if (!Number16(&low) || !Number16(&high))
            return false;
        *value = low | (high << 16);
        return true;
    }
    bool Name(ResourceName* name) {
        std::uint32_t kind = 0;
        if (!Number16(&kind) || kind > 1)
            return false;
        name->named = kind == 1;
        if (!name->named)
            return Number32(&name->id);
        std::uint32_t length = 0;
        if (!Number16(&length))
            return false;
        for (std::uint32_t i = 0; i < length; ++i) {
            std::uint32_t unit = 0;
            if (!Number16(&unit))
                return false;
            name->name.push_back(static_cast<char16_t>(unit));
        }
        return true;
    }
    bool Key(ResourceKey* key) {
        return Name(&key->type) && Name(&key->name) && Name(&key->language);
    }
    bool Fields(DirectoryFields* fields) {
        return Number32(&fields->characteristics) && Number32(&fields->timeDateStamp) &&
               Number32(&fields->majorVersion) && Number32(&fields->minorVersion);
    }
    bool Data(Bytes* data) {
        std::uint32_t size = 0;
        if (!Number32(&size) || !Has(size))
            return false;
        data->assign(bytes_.begin() + static_cast<std::ptrdiff_t>(at_),
                     bytes_.begin() + static_cast<std::ptrdiff_t>(at_ + size));
        at_ += size;
        return true;
    }
    bool AtEnd() const { return at_ == bytes_.size(); }

private:
    bool Has(std::size_t count) const { return count <= bytes_.size() - at_; }

    const Bytes& bytes_;
    std::size_t at_ = 0;
};

bool ParseRecord(const Bytes& bytes, StubRecord* record) {
    RecordReader reader(bytes);
    std::uint32_t count = 0;
    if (!reader.Magic() || !reader.Number32(&count))
        return false;
    for (std::uint32_t i = 0; i < count; ++i) {
        ResourceKey key;
        if (!reader.Key(&key))
            return false;
        record->added.push_back(std::move(key));
    }
    if (!reader.Number32(&count))
        return false;
    for (std::uint32_t i = 0; i < count; ++i) {
        ReplacedResource resource;
        if (!reader.Key(&resource.key) || !reader.Fields(&resource.typeDirectory) ||
            !reader.Fields(&resource.nameDirectory) || !reader.Number32(&resource.codePage) ||
            !reader.Number32(&resource.reserved) || !reader.Data(&resource.data))
            return false;
        record->replaced.push_back(std::move(resource));
    }
    return reader.AtEnd();
}

} // namespace

bool RestoreStubResources(ResourceDirectory* root, std::string* error) {
    const ResourceName recordType{true, 0, RECORD_TYPE};
    ResourceEntry* type = FindEntry(root, recordType);
    if (type == nullptr)
        return true;
    const ResourceEntry* name = FindEntry(type->directory.get(), Id(RECORD_ID));
    const ResourceEntry* language =
        name != nullptr ? FindEntry(name->directory.get(), Id(LANGUAGE_NEUTRAL)) : nullptr;
    StubRecord record;
    if (language == nullptr || language->directory || type->directory->entries.size() != 1 ||
        name->directory->entries.size() != 1 || !ParseRecord(language->Data(), &record)) {
        *error = DAMAGED_RECORD;
        return false;
    }
    root->entries.erase(root->entries.begin() + (type - root->entries.data()));

    // Branding's own resources go first: its icons may have taken the identifiers of the
    // images they replaced.
    for (const ResourceKey& key : record.added) {
        ResourceEntry* typeEntry = FindEntry(root, key.type);
        ResourceEntry* nameEntry =
            typeEntry != nullptr ? FindEntry(typeEntry->directory.get(), key.name) : nullptr;
        if (nameEntry == nullptr || !nameEntry->directory)
            continue;
        auto& languages = nameEntry->directory->entries;
        languages.erase(std::remove_if(languages.begin(), languages.end(),
                                       [&](const ResourceEntry& e) {
                                           return !e.directory && Matches(e, key.language);
                                       }),
                        languages.end());
        RemoveEmpty(typeEntry->directory.get(), key.name);
        RemoveEmpty(root, key.type);
    }
    for (const ReplacedResource& resource : record.replaced)
        if (!PutResource(root, resource)) {
            *error = DAMAGED_RECORD;
            return false;
        }
    return true;
}

bool BrandResources(ResourceDirectory* root, const Branding& branding, std::string* error) {
    if (branding.Empty())
        return true;
    StubRecord record;
    if (!branding.icon.empty() && !BrandIcon(root, branding.icon, &record, error))
        return false;
    if (!branding.versionResource.empty()) {
        for (const ResourceName& name : NamesOf(root, RESOURCE_VERSION))
            TakeResources(root, Id(RESOURCE_VERSION), name, &record);
        if (!AddResource(root, {Id(RESOURCE_VERSION), Id(VERSION_ID), Id(LANGUAGE_US_ENGLISH)},
                         branding.versionResource, &record, error))
            return false;
    }
    if (branding.executionLevel != ExecutionLevel::unchanged &&
        !BrandManifest(root, branding.executionLevel, &record, error))
        return false;
    // The record names neither itself nor the payload, which every packing puts in anew.
    ReplacedResource recorded;
    recorded.key.type = {true, 0, RECORD_TYPE};
    recorded.key.name = Id(RECORD_ID);
    recorded.key.language = Id(LANGUAGE_NEUTRAL);
    recorded.data = RecordBytes(record);
    if (PutResource(root, recorded))
        return true;
    *error = DAMAGED_RECORD;
    return false;
}

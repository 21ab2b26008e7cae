// Folder payloads: the files of a folder tree zipped in a stable order.
#include "pack.h"

#include <algorithm>

namespace {

// Paths longer than this cannot be unpacked by the stub at all; the walk stops there, which
// also bounds it in a tree that loops through links.
constexpr std::size_t LONGEST_PATH = 259;
// An entry's sizes are 32-bit fields, and all ones defers to ZIP64.
constexpr std::uint64_t LARGEST_ENTRY = 0xFFFFFFFE;

struct FoundFile {
    std::string entryName; // relative, "/" between folders
    std::string hostPath;
    FolderItem item;
};

std::string Join(const std::string& folder, const std::string& name) {
    if (!folder.empty() && (folder.back() == '/' || folder.back() == HOST_PATH_SEPARATOR))
        return folder + name;
    return folder + HOST_PATH_SEPARATOR + name;
}

// Collects the files under `hostFolder`, whose entries are named `prefix` + their relative
// path. False after an error.
bool Walk(const std::string& hostFolder, const std::string& prefix, std::vector<FoundFile>* files,
          PackMessages* messages) {
    std::vector<FolderItem> items;
    std::string error;
    if (!ListFolder(hostFolder, &items, &error)) {
        messages->errors.push_back("\"" + hostFolder + "\": cannot be listed: " + error);
        return false;
    }
    if (items.empty() && !prefix.empty())
        messages->warnings.push_back("\"" + prefix +
                                     "\": an empty folder, not carried (the installer makes no "
                                     "folders of its own)");
    for (const FolderItem& item : items) {
        const std::string entryName = prefix + item.name;
        const std::string hostPath = Join(hostFolder, item.name);
        if (entryName.size() > LONGEST_PATH) {
            messages->errors.push_back("\"" + entryName +
                                       "\": a path longer than 259 characters, which no "
                                       "installer can unpack");
            return false;
        }
        switch (item.kind) {
        case PathKind::file:
            files->push_back({entryName, hostPath, item});
            break;
        case PathKind::folder:
            if (!Walk(hostPath, entryName + "/", files, messages))
                return false;
            break;
        default:
            messages->errors.push_back("\"" + hostPath + "\": neither a file nor a folder");
            return false;
        }
    }
    return true;
}

} // namespace

void ZipFolder(const std::string& folder, Bytes* archive, PackMessages* messages) {
    archive->clear();
    std::vector<FoundFile> files;
    if (!Walk(folder, "", &files, messages))
        return;
    std::sort(files.begin(), files.end(),
              [](const FoundFile& a, const FoundFile& b) { return a.entryName < b.entryName; });

    bool tooLarge = false;
    for (const FoundFile& file : files) {
        if (file.item.size <= LARGEST_ENTRY)
            continue;
        messages->errors.push_back("\"" + file.hostPath + "\": " + std::to_string(file.item.size) +
                                   " bytes, 4 GiB or more, more than a ZIP archive without its "
                                   "64-bit extensions holds in one entry");
        tooLarge = true;
    }
    if (tooLarge)
        return;

    ZipWriter writer;
    Bytes data;
    std::string error;
    for (const FoundFile& file : files) {
        if (!ReadWholeFile(file.hostPath, &data, &error)) {
            messages->errors.push_back("\"" + file.hostPath + "\": cannot be read: " + error);
            return;
        }
        // When the file was last read (by this very packing, often) is no property of it, and
        // would make every packing of the same folder differ: the write time stands in for it.
        FileTimes times = file.item.times;
        times.access = times.write;
        if (!writer.AddFile(file.entryName, data, times, file.item.readOnly, &error)) {
            messages->errors.push_back(error);
            return;
        }
    }
    if (!writer.Finish(archive, &error)) {
        archive->clear();
        messages->errors.push_back(error);
    }
}

// Folder payloads: the files of a folder tree zipped in a stable order, compressed on several
// threads.
#include "pack.h"

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>
#include <zlib.h>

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

// Reads and compresses the files on the jobs' threads, and appends each to the archive in its
// order as soon as it and every file before it are ready. A file is taken in order too, and
// only while the files taken but not yet appended hold less than IN_FLIGHT_BYTES with it, or
// when no other is held: so the first file not yet appended is always at work, and a large file
// goes alone.
class FileZipper {
public:
    FileZipper(const std::vector<FoundFile>& files, const ZipOptions& options)
        : files_(files), options_(options), slots_(files.size()) {
        progress_.filesTotal = files.size();
        for (const FoundFile& file : files)
            progress_.bytesTotal += file.item.size;
    }

    // The files into *writer; false after an error, the first in the files' order, which is
    // in *messages.
    bool Run(ZipWriter* writer, PackMessages* messages) {
        writer_ = writer;
        Report();
        // zlib builds its CRC-32 tables on first use in the Windows build, without a lock:
        // built here, before the threads start.
        get_crc_table();
        const std::size_t jobs =
            std::clamp<std::size_t>(options_.jobs, 1, std::max<std::size_t>(files_.size(), 1));
        std::vector<std::thread> helpers;
        helpers.reserve(jobs - 1);
        for (std::size_t i = 1; i < jobs; ++i) {
            try {
                helpers.emplace_back([this] { Work(); });
            } catch (const std::system_error&) {
                break; // fewer threads, the same archive
            } catch (const std::bad_alloc&) {
                break;
            }
        }
        Work();
        for (std::thread& helper : helpers)
            helper.join();
        // Raised again here, on the caller's thread, once no other thread runs.
        if (outOfMemory_)
            throw std::bad_alloc();
        if (failure_.empty() && appended_ < files_.size())
            failure_ = "no memory for libdeflate's compressor";
        if (!failure_.empty()) {
            messages->errors.push_back(failure_);
            return false;
        }
        return true;
    }

private:
    struct Slot {
        bool done = false;
        std::string error; // empty when the file was read and compressed
        EntryData entry;
        std::uint64_t held = 0; // the bytes it holds until it is appended
    };

    // Memory that runs out on a thread (a file read whole, its deflate data, the archive as it
    // grows) stops every thread; Run raises it again once they have all ended, since an
    // exception that left a thread would end the program without a word.
    void Work() {
        try {
            TakeFiles();
        } catch (const std::bad_alloc&) {
            const std::lock_guard lock(mutex_);
            outOfMemory_ = true;
            stop_ = true;
            changed_.notify_all();
        }
    }

    void TakeFiles() {
        // Some 9 MB each, at the best level: a thread that gets none leaves the files to the
        // others (Run reports it when no thread got one).
        EntryCompressor compressor;
        if (!compressor.Ready())
            return;
        std::unique_lock lock(mutex_);
        for (;;) {
            changed_.wait(lock, [this] { return stop_ || next_ == files_.size() || Fits(); });
            if (stop_ || next_ == files_.size())
                return;
            const std::size_t index = next_++;
            const FoundFile& file = files_[index];
            inFlight_ += file.item.size;
            lock.unlock();

            Slot slot;
            Bytes data;
            std::string error;
            if (!ReadWholeFile(file.hostPath, &data, &error))
                slot.error = "\"" + file.hostPath + "\": cannot be read: " + error;
            else if (!compressor.Compress(std::move(data), &slot.entry, &error))
                slot.error = "\"" + file.entryName + "\": " + error;
            slot.held = slot.entry.bytes.size();
            slot.done = true;

            lock.lock();
            inFlight_ = inFlight_ - file.item.size + slot.held;
            if (!slot.error.empty())
                stop_ = true; // nothing new is taken; the files before this one still finish
            slots_[index] = std::move(slot);
            AppendReady();
            changed_.notify_all();
        }
    }

    bool Fits() const {
        return inFlight_ == 0 || inFlight_ + files_[next_].item.size <= IN_FLIGHT_BYTES;
    }

    // Appends the files that are ready, in order; under the lock.
    void AppendReady() {
        while (failure_.empty() && appended_ < slots_.size() && slots_[appended_].done) {
            Slot& slot = slots_[appended_];
            const FoundFile& file = files_[appended_];
            std::string error;
            if (!slot.error.empty()) {
                failure_ = slot.error;
            } else {
                // When the file was last read (by this very packing, often) is no property of
                // it, and would make every packing of the same folder differ: the write time
                // stands in for it.
                FileTimes times = file.item.times;
                times.access = times.write;
                if (!writer_->AddEntry(file.entryName, slot.entry, times, file.item.readOnly,
                                       &error))
                    failure_ = error;
            }
            if (!failure_.empty()) {
                stop_ = true;
                return;
            }
            inFlight_ -= slot.held;
            progress_.filesDone += 1;
            progress_.bytesDone += slot.entry.size;
            slot = Slot{};
            slot.done = true;
            ++appended_;
            Report();
        }
    }

    void Report() const {
        if (options_.progress != nullptr)
            options_.progress(progress_, options_.progressContext);
    }

    const std::vector<FoundFile>& files_;
    const ZipOptions& options_;
    ZipWriter* writer_ = nullptr;

    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<Slot> slots_;
    std::size_t next_ = 0;       // the next file to take
    std::size_t appended_ = 0;   // the files in the archive
    std::uint64_t inFlight_ = 0; // the bytes of the files taken and not yet appended
    bool stop_ = false;
    bool outOfMemory_ = false;
    std::string failure_;
    ZipProgress progress_;
};

} // namespace

void ZipFolder(const std::string& folder, Bytes* archive, PackMessages* messages,
               const ZipOptions& options) {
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
    std::string error;
    if (!FileZipper(files, options).Run(&writer, messages))
        return;
    if (!writer.Finish(archive, &error)) {
        archive->clear();
        messages->errors.push_back(error);
    }
}

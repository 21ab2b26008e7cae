// How names are spelled on disk. The POSIX file system is case-sensitive and the platform's
// names are not, so a name that is not there as spelled is looked for in its folder in every
// case; each new file an extraction makes is such a miss. Reading the whole folder for every one
// would make filling a folder quadratic, so the folders read last are kept as listings under an
// inotify watch: the kernel queues each change to a watched folder before the call that made it
// returns, whoever made it, and the queue is taken before a listing is used, which keeps the
// listing exact. Where inotify is missing or will not watch, and on file systems that can change
// without this machine seeing it (network ones), the folder is read each time.
#include "layer_internal.h"

#include <dirent.h>
#include <linux/magic.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <set>
#include <unordered_map>
#include <vector>

namespace layer::detail {
namespace {

// The names in one folder, by their folded form.
class Listing {
public:
    void Add(std::string_view name) {
        if (name != "." && name != "..")
            byFolded_[FoldedName(name)].emplace(name);
    }
    void Remove(std::string_view name) {
        const auto it = byFolded_.find(FoldedName(name));
        if (it == byFolded_.end())
            return;
        it->second.erase(std::string(name));
        if (it->second.empty())
            byFolded_.erase(it);
    }
    // Of the names that equal `name` but for letter case, the first in byte order (so that the
    // choice does not depend on the order of the listing); null when there is none.
    const std::string* Find(std::string_view name) const {
        const auto it = byFolded_.find(FoldedName(name));
        return it == byFolded_.end() ? nullptr : &*it->second.begin();
    }

private:
    static std::string FoldedName(std::string_view name) {
        std::string folded(name);
        std::transform(folded.begin(), folded.end(), folded.begin(), FoldAnsiCase);
        return folded;
    }

    std::unordered_map<std::string, std::set<std::string>> byFolded_;
};

// Reads every name in the open folder `folder` into `listing`, with getdents64 directly: the
// fewest calls for it. False when the reading failed part way.
bool ReadListing(int folder, Listing& listing) {
    alignas(dirent64) char buffer[16384];
    for (;;) {
        const ssize_t size = ::getdents64(folder, buffer, sizeof buffer);
        if (size <= 0)
            return size == 0;
        for (ssize_t offset = 0; offset < size;) {
            const auto* entry = reinterpret_cast<const dirent64*>(buffer + offset);
            offset += entry->d_reclen;
            listing.Add(entry->d_name);
        }
    }
}

// File systems that only this machine changes, so that inotify sees every change.
bool LocalFileSystem(int folder) {
    struct statfs system {};
    if (::fstatfs(folder, &system) != 0)
        return false;
    switch (static_cast<unsigned long>(system.f_type)) {
    case EXT4_SUPER_MAGIC: // ext2 and ext3 too
    case TMPFS_MAGIC:
    case BTRFS_SUPER_MAGIC:
    case XFS_SUPER_MAGIC:
    case F2FS_SUPER_MAGIC:
    case OVERLAYFS_SUPER_MAGIC:
        return true;
    default:
        return false;
    }
}

// Enough for the folders one extraction works in at a time; the least recently used goes.
constexpr std::size_t kKeptListings = 16;
constexpr std::uint32_t kChanges = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_ONLYDIR;

struct KeptListing {
    int watch = -1;
    dev_t device = 0;
    ino_t inode = 0;
    std::uint64_t lastUse = 0;
    Listing listing;
};

class Listings {
public:
    // The listing of the open folder `folder`, up to date; null when it is not kept.
    const Listing* Watched(int folder) {
        if (!Watching())
            return nullptr;
        TakeChanges();
        struct stat st {};
        if (::fstat(folder, &st) != 0)
            return nullptr;
        auto kept = std::find_if(kept_.begin(), kept_.end(), [&](const KeptListing& listing) {
            return listing.device == st.st_dev && listing.inode == st.st_ino;
        });
        if (kept == kept_.end()) {
            kept = Keep(folder, st);
            if (kept == kept_.end())
                return nullptr;
        }
        kept->lastUse = ++uses_;
        return &kept->listing;
    }

private:
    bool Watching() {
        // A child of fork shares its parent's queue, and taking changes from it would take them
        // from the parent: so a child leaves it alone and starts its own.
        const pid_t process = ::getpid();
        if (owner_ != process) {
            if (notify_ >= 0)
                ::close(notify_);
            kept_.clear();
            owner_ = process;
            notify_ = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        }
        return notify_ >= 0;
    }

    // Watches the folder first and reads it then, so that no change falls between the two.
    std::vector<KeptListing>::iterator Keep(int folder, const struct stat& st) {
        if (!LocalFileSystem(folder))
            return kept_.end();
        char path[32];
        std::snprintf(path, sizeof path, "/proc/self/fd/%d", folder);
        KeptListing fresh;
        fresh.watch = ::inotify_add_watch(notify_, path, kChanges);
        if (fresh.watch < 0)
            return kept_.end();
        if (!ReadListing(folder, fresh.listing)) {
            ::inotify_rm_watch(notify_, fresh.watch);
            // The caller reads the folder again, from its start.
            ::lseek(folder, 0, SEEK_SET);
            return kept_.end();
        }
        fresh.device = st.st_dev;
        fresh.inode = st.st_ino;
        if (kept_.size() >= kKeptListings) {
            const auto oldest = std::min_element(
                kept_.begin(), kept_.end(),
                [](const KeptListing& a, const KeptListing& b) { return a.lastUse < b.lastUse; });
            ::inotify_rm_watch(notify_, oldest->watch);
            kept_.erase(oldest);
        }
        kept_.push_back(std::move(fresh));
        return kept_.end() - 1;
    }

    void TakeChanges() {
        alignas(inotify_event) char buffer[16384];
        for (;;) {
            const ssize_t size = ::read(notify_, buffer, sizeof buffer);
            if (size < 0 && errno == EINTR)
                continue;
            if (size < 0 && errno == EAGAIN)
                return; // every change is taken
            if (size <= 0) {
                // The queue is lost, and with it every listing.
                kept_.clear();
                notify_ = -1;
                return;
            }
            for (ssize_t offset = 0; offset < size;) {
                const auto* event = reinterpret_cast<const inotify_event*>(buffer + offset);
                offset += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
                Apply(*event);
            }
        }
    }

    void Apply(const inotify_event& event) {
        // Changes were lost: no listing can be trusted.
        if (event.mask & IN_Q_OVERFLOW) {
            for (const KeptListing& kept : kept_)
                ::inotify_rm_watch(notify_, kept.watch);
            kept_.clear();
            return;
        }
        const auto kept = std::find_if(kept_.begin(), kept_.end(), [&](const KeptListing& listing) {
            return listing.watch == event.wd;
        });
        if (kept == kept_.end())
            return;
        // The folder is gone, and its inode may come back as another folder.
        if (event.mask & IN_IGNORED) {
            kept_.erase(kept);
            return;
        }
        if (event.mask & (IN_CREATE | IN_MOVED_TO))
            kept->listing.Add(event.name);
        else if (event.mask & (IN_DELETE | IN_MOVED_FROM))
            kept->listing.Remove(event.name);
    }

    pid_t owner_ = 0; // the process that made notify_
    int notify_ = -1;
    std::vector<KeptListing> kept_;
    std::uint64_t uses_ = 0;
};

} // namespace

bool FindSpelling(int folder, std::string& part) {
    static Listings listings;
    const Listing* listing = listings.Watched(folder);
    Listing read;
    if (listing == nullptr) {
        ReadListing(folder, read);
        listing = &read;
    }
    const std::string* found = listing->Find(part);
    if (found == nullptr)
        return false;
    part = *found;
    return true;
}

} // namespace layer::detail

// The machine that packs, on POSIX systems.
#include "pack.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

const char HOST_PATH_SEPARATOR = '/';

namespace {

std::string ErrorText(int error) {
    return std::strerror(error);
}

struct DirCloser {
    void operator()(DIR* dir) const { closedir(dir); }
};

// The descriptor closes when the owner goes.
class Descriptor {
public:
    explicit Descriptor(int fd) : fd_(fd) {}
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    ~Descriptor() {
        if (fd_ >= 0)
            close(fd_);
    }
    int get() const { return fd_; }
    // Closes now; false (with errno) when the close reports a failed write.
    bool Close() {
        const int fd = fd_;
        fd_ = -1;
        return close(fd) == 0;
    }

private:
    int fd_;
};

PathKind KindOfMode(mode_t mode) {
    if (S_ISREG(mode))
        return PathKind::file;
    if (S_ISDIR(mode))
        return PathKind::folder;
    return PathKind::other;
}

// The item's kind, size, read-only bit and times, links followed. Read-only is the owner's
// missing write permission: what the person who packs sees of the file. The creation time is
// the file system's birth time where it keeps one, else the earlier of the last write and the
// last status change, neither of which can come before the file's creation.
bool Describe(const std::string& path, FolderItem* item, std::string* error) {
    struct statx info {};
    if (statx(AT_FDCWD, path.c_str(), 0, STATX_BASIC_STATS | STATX_BTIME, &info) != 0) {
        *error = ErrorText(errno);
        return false;
    }
    item->kind = KindOfMode(info.stx_mode);
    item->readOnly = (info.stx_mode & S_IWUSR) == 0;
    item->size = info.stx_size;
    item->times.write = info.stx_mtime.tv_sec;
    item->times.access = info.stx_atime.tv_sec;
    if ((info.stx_mask & STATX_BTIME) != 0)
        item->times.creation = info.stx_btime.tv_sec;
    else
        item->times.creation = std::min(info.stx_mtime.tv_sec, info.stx_ctime.tv_sec);
    return true;
}

} // namespace

PathKind GetPathKind(const std::string& path) {
    struct stat info {};
    if (stat(path.c_str(), &info) != 0)
        return PathKind::missing;
    return KindOfMode(info.st_mode);
}

bool ListFolder(const std::string& folder, std::vector<FolderItem>* items, std::string* error) {
    items->clear();
    std::unique_ptr<DIR, DirCloser> dir(opendir(folder.c_str()));
    if (!dir) {
        *error = ErrorText(errno);
        return false;
    }
    for (;;) {
        errno = 0;
        const dirent* found = readdir(dir.get());
        if (found == nullptr) {
            if (errno != 0) {
                *error = ErrorText(errno);
                return false;
            }
            return true;
        }
        const std::string name = found->d_name;
        if (name == "." || name == "..")
            continue;
        FolderItem item{};
        item.name = name;
        if (!Describe(folder + "/" + name, &item, error)) {
            *error = "\"" + name + "\": " + *error;
            return false;
        }
        items->push_back(item);
    }
}

bool ReadWholeFile(const std::string& path, Bytes* data, std::string* error) {
    data->clear();
    Descriptor file(open(path.c_str(), O_RDONLY | O_CLOEXEC));
    struct stat info {};
    if (file.get() < 0 || fstat(file.get(), &info) != 0) {
        *error = ErrorText(errno);
        return false;
    }
    if (!S_ISREG(info.st_mode)) {
        *error = "not a file";
        return false;
    }
    const auto bytes = static_cast<std::uint64_t>(info.st_size);
    if (bytes > data->max_size()) {
        *error = std::to_string(bytes) + " bytes, more than a " +
                 std::to_string(8 * sizeof(void*)) + "-bit plainsfx-pack can hold in memory";
        return false;
    }
    data->resize(static_cast<std::size_t>(bytes));
    std::size_t done = 0;
    while (done < data->size()) {
        const ssize_t got = read(file.get(), data->data() + done, data->size() - done);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0) {
            *error = got < 0 ? ErrorText(errno) : "the file became shorter while it was read";
            data->clear();
            return false;
        }
        done += static_cast<std::size_t>(got);
    }
    return true;
}

bool WriteWholeFile(const std::string& path, const Bytes& data, std::string* error) {
    // A name of its own beside the target, so that rename() replaces the target in one step
    // on the same file system. The mode follows the umask, as for any new file.
    std::string temporary;
    int fd = -1;
    for (int attempt = 0; fd < 0 && attempt < 100; ++attempt) {
        temporary = path + ".plainsfx-pack-" + std::to_string(getpid()) + "-" +
                    std::to_string(attempt) + ".tmp";
        fd = open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0 && errno != EEXIST)
            break;
    }
    if (fd < 0) {
        *error = ErrorText(errno);
        return false;
    }
    Descriptor file(fd);
    std::size_t done = 0;
    bool ok = true;
    while (ok && done < data.size()) {
        const ssize_t wrote = write(file.get(), data.data() + done, data.size() - done);
        if (wrote < 0 && errno == EINTR)
            continue;
        ok = wrote > 0;
        if (ok)
            done += static_cast<std::size_t>(wrote);
    }
    ok = ok && fsync(file.get()) == 0;
    ok = file.Close() && ok;
    ok = ok && rename(temporary.c_str(), path.c_str()) == 0;
    if (!ok) {
        *error = ErrorText(errno);
        unlink(temporary.c_str());
    }
    return ok;
}

std::string CommandFolder() {
    char buffer[4096];
    const ssize_t length = readlink("/proc/self/exe", buffer, sizeof buffer);
    if (length <= 0 || static_cast<std::size_t>(length) >= sizeof buffer)
        return "";
    std::string path(buffer, static_cast<std::size_t>(length));
    return path.substr(0, path.rfind('/') + 1);
}

bool SameFile(const std::string& first, const std::string& second) {
    struct stat a {};
    struct stat b {};
    return stat(first.c_str(), &a) == 0 && stat(second.c_str(), &b) == 0 && a.st_dev == b.st_dev &&
           a.st_ino == b.st_ino;
}

std::vector<std::string> CommandArgumentsUtf8(int argc, char** argv) {
    return std::vector<std::string>(argv, argv + argc);
}

// The ZIP writer: entries deflated by libdeflate, with the "UT" times and the read-only bit
// the stub reads, in one block of memory.
#include "archive_internal.h" // the record signatures and methods, as the reader knows them
#include "byte_order.h"
#include "pack.h"

#include <algorithm>
#include <chrono>
#include <libdeflate.h>
#include <memory>
#include <utility>
#include <zlib.h>

namespace {

// Version 2.0 is what deflate needs; 1.0 reads a stored entry.
constexpr std::uint16_t VERSION_DEFLATE = 20;
constexpr std::uint16_t VERSION_STORE = 10;
// Made by NTFS (host 11), version 2.0: the external attributes are the DOS byte, so other
// readers take the read-only bit from there and leave bit 27 alone.
constexpr std::uint16_t VERSION_MADE_BY = (11 << 8) | 20;
// Bit 1 with method 8: deflated at the best compression.
constexpr std::uint16_t FLAG_BEST_COMPRESSION = 0x0002;

constexpr int LIBDEFLATE_BEST = 12;
constexpr int LIBDEFLATE_FASTEST = 1;

constexpr std::uint32_t DOS_READ_ONLY = 0x01;
constexpr std::uint32_t DOS_ARCHIVE = 0x20;
// The stub's reader leaves a file writable only when this bit is set and the DOS read-only bit
// is clear.
constexpr std::uint32_t STUB_WRITABLE = 0x08000000;

constexpr std::uint16_t EXTENDED_TIMESTAMP_ID = 0x5455; // "UT"
constexpr std::uint8_t UT_ALL_TIMES = 0x07;             // write, access, creation
constexpr std::uint16_t LOCAL_UT_SIZE = 1 + 3 * 4;
constexpr std::uint16_t CENTRAL_UT_SIZE = 1 + 4; // the flags, then the write time only

constexpr std::int64_t UT_LATEST = 0x7FFFFFFF;   // 2038-01-19 03:14:07
constexpr std::int64_t DOS_EARLIEST = 315532800; // 1980-01-01 00:00:00
constexpr std::int64_t DOS_LATEST = 4354819198;  // 2107-12-31 23:59:58

void PutBytes(Bytes& out, const void* data, std::size_t size) {
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    out.insert(out.end(), bytes, bytes + size);
}

std::uint32_t UtTime(std::int64_t seconds) {
    return static_cast<std::uint32_t>(std::clamp<std::int64_t>(seconds, 0, UT_LATEST));
}

// The DOS date (high 16 bits) and time (low 16 bits) of a UTC moment, to even seconds.
std::uint32_t DosDateTime(std::int64_t seconds) {
    using namespace std::chrono;
    const sys_seconds moment{
        std::chrono::seconds{std::clamp<std::int64_t>(seconds, DOS_EARLIEST, DOS_LATEST)}};
    const sys_days day = floor<days>(moment);
    const year_month_day date{day};
    const hh_mm_ss time{moment - day};
    const auto dosDate = static_cast<std::uint32_t>(((static_cast<int>(date.year()) - 1980) << 9) |
                                                    (static_cast<unsigned>(date.month()) << 5) |
                                                    static_cast<unsigned>(date.day()));
    const auto dosTime =
        static_cast<std::uint32_t>((time.hours().count() << 11) | (time.minutes().count() << 5) |
                                   (time.seconds().count() / 2));
    return (dosDate << 16) | dosTime;
}

// The fields a local header and its central record share, from the version needed to the
// name's length, in that order in both: written by one function, so that the two agree as the
// reader checks they do.
struct SharedFields {
    std::uint16_t version;
    std::uint16_t flags;
    std::uint32_t method;
    std::uint32_t dosDateTime;
    std::uint32_t crc;
    std::uint32_t compressedSize;
    std::uint32_t uncompressedSize;
    std::uint32_t nameLength;
};

void PutSharedFields(Bytes& out, const SharedFields& fields) {
    Put16(out, fields.version);
    Put16(out, fields.flags);
    Put16(out, fields.method);
    Put32(out, fields.dosDateTime);
    Put32(out, fields.crc);
    Put32(out, fields.compressedSize);
    Put32(out, fields.uncompressedSize);
    Put16(out, fields.nameLength);
}

} // namespace

EntryCompressor::EntryCompressor()
    : best_(libdeflate_alloc_compressor(LIBDEFLATE_BEST)),
      fastest_(libdeflate_alloc_compressor(LIBDEFLATE_FASTEST)) {}

EntryCompressor::~EntryCompressor() {
    libdeflate_free_compressor(best_);
    libdeflate_free_compressor(fastest_);
}

bool EntryCompressor::Ready() const {
    return best_ != nullptr && fastest_ != nullptr;
}

bool EntryCompressor::LooksIncompressible(const Bytes& data) {
    if (data.size() < PROBE_MINIMUM || fastest_ == nullptr)
        return false;
    // Room for a piece that shrinks by the gain asked for, and no more: libdeflate gives up
    // (returns 0) as soon as its output would not fit.
    const std::size_t room = PROBE_PIECE - PROBE_PIECE / PROBE_GAIN;
    auto out = std::make_unique_for_overwrite<std::uint8_t[]>(room);
    const std::size_t last = data.size() - PROBE_PIECE;
    for (std::size_t i = 0; i < PROBE_PIECES; ++i) {
        const std::size_t at =
            static_cast<std::size_t>(std::uint64_t{last} * i / (PROBE_PIECES - 1));
        if (libdeflate_deflate_compress(fastest_, data.data() + at, PROBE_PIECE, out.get(), room) !=
            0)
            return false;
    }
    return true;
}

bool EntryCompressor::Compress(Bytes data, EntryData* entry, std::string* error) {
    if (!Ready()) {
        *error = "no memory for libdeflate's compressors";
        return false;
    }
    if (data.size() >= 0xFFFFFFFF) {
        *error = "4 GiB or more, more than a ZIP archive without its 64-bit extensions holds";
        return false;
    }
    entry->size = data.size();
    entry->crc = static_cast<std::uint32_t>(crc32_z(crc32(0, Z_NULL, 0), data.data(), data.size()));
    entry->deflated = false;
    if (!data.empty() && !LooksIncompressible(data)) {
        // Less room than the file's size: output that would reach it is given up, and the file
        // stored. Left uninitialised, since libdeflate writes what it returns.
        const std::size_t room = data.size() - 1;
        auto out = std::make_unique_for_overwrite<std::uint8_t[]>(std::max<std::size_t>(room, 1));
        const std::size_t size =
            libdeflate_deflate_compress(best_, data.data(), data.size(), out.get(), room);
        if (size != 0) {
            entry->bytes.assign(out.get(), out.get() + size);
            entry->deflated = true;
            return true;
        }
    }
    entry->bytes = std::move(data);
    return true;
}

bool ZipWriter::AddFile(const std::string& name, const Bytes& data, const FileTimes& times,
                        bool readOnly, std::string* error) {
    if (!compressor_)
        compressor_ = std::make_unique<EntryCompressor>();
    EntryData entry;
    if (!compressor_->Compress(data, &entry, error)) {
        *error = "\"" + name + "\": " + *error;
        return false;
    }
    return AddEntry(name, entry, times, readOnly, error);
}

bool ZipWriter::AddEntry(const std::string& name, const EntryData& data, const FileTimes& times,
                         bool readOnly, std::string* error) {
    if (count_ == 0xFFFF) {
        *error =
            "more than 65,535 files: a ZIP archive without its 64-bit extensions holds no more";
        return false;
    }
    if (name.empty() || name.size() > 0xFFFF) {
        *error = "\"" + name + "\": a name of 1 to 65,535 bytes is needed";
        return false;
    }
    if (data.size >= 0xFFFFFFFF) {
        *error = "\"" + name +
                 "\": 4 GiB or more, more than a ZIP archive without its 64-bit "
                 "extensions holds";
        return false;
    }

    const Bytes& stored = data.bytes;
    const SharedFields shared{
        .version = data.deflated ? VERSION_DEFLATE : VERSION_STORE,
        .flags = data.deflated ? FLAG_BEST_COMPRESSION : std::uint16_t{0},
        .method = data.deflated ? METHOD_DEFLATED : METHOD_STORED,
        .dosDateTime = DosDateTime(times.write),
        .crc = data.crc,
        .compressedSize = static_cast<std::uint32_t>(stored.size()),
        .uncompressedSize = static_cast<std::uint32_t>(data.size),
        .nameLength = static_cast<std::uint32_t>(name.size()),
    };
    const std::uint32_t external = DOS_ARCHIVE | (readOnly ? DOS_READ_ONLY : STUB_WRITABLE);

    const std::uint64_t offset = entries_.size();
    const std::uint64_t end =
        offset + LOCAL_HEADER_SIZE + name.size() + 4 + LOCAL_UT_SIZE + stored.size();
    if (end > 0xFFFFFFFF) {
        *error = "\"" + name +
                 "\": the archive would reach 4 GiB, more than a ZIP archive "
                 "without its 64-bit extensions holds";
        return false;
    }
    const std::uint64_t finished = end + directory_.size() + CENTRAL_RECORD_SIZE + name.size() + 4 +
                                   CENTRAL_UT_SIZE + END_RECORD_SIZE;
    if (finished > largest_) {
        *error = "\"" + name + "\": with it the archive would come to " + std::to_string(finished) +
                 " bytes, more than the " + std::to_string(largest_) +
                 " an installer image can carry";
        return false;
    }

    Put32(entries_, LOCAL_HEADER_SIGNATURE);
    PutSharedFields(entries_, shared);
    Put16(entries_, 4 + LOCAL_UT_SIZE);
    PutBytes(entries_, name.data(), name.size());
    Put16(entries_, EXTENDED_TIMESTAMP_ID);
    Put16(entries_, LOCAL_UT_SIZE);
    entries_.push_back(UT_ALL_TIMES);
    Put32(entries_, UtTime(times.write));
    Put32(entries_, UtTime(times.access));
    Put32(entries_, UtTime(times.creation));
    PutBytes(entries_, stored.data(), stored.size());

    Put32(directory_, CENTRAL_RECORD_SIGNATURE);
    Put16(directory_, VERSION_MADE_BY);
    PutSharedFields(directory_, shared);
    Put16(directory_, 4 + CENTRAL_UT_SIZE);
    Put16(directory_, 0); // comment length
    Put16(directory_, 0); // disk
    Put16(directory_, 0); // internal attributes
    Put32(directory_, external);
    Put32(directory_, static_cast<std::uint32_t>(offset));
    PutBytes(directory_, name.data(), name.size());
    Put16(directory_, EXTENDED_TIMESTAMP_ID);
    Put16(directory_, CENTRAL_UT_SIZE);
    directory_.push_back(UT_ALL_TIMES);
    Put32(directory_, UtTime(times.write));

    ++count_;
    return true;
}

bool ZipWriter::Finish(Bytes* archive, std::string* error) {
    if (std::uint64_t{entries_.size()} + directory_.size() + END_RECORD_SIZE > 0xFFFFFFFF) {
        *error = "the archive would reach 4 GiB, more than a ZIP archive without its 64-bit "
                 "extensions holds";
        return false;
    }
    const auto directoryOffset = static_cast<std::uint32_t>(entries_.size());
    // The entries are handed over rather than copied: they are nearly all of the archive.
    *archive = std::move(entries_);
    PutBytes(*archive, directory_.data(), directory_.size());
    Put32(*archive, END_RECORD_SIGNATURE);
    Put16(*archive, 0); // this disk
    Put16(*archive, 0); // the directory's disk
    Put16(*archive, count_);
    Put16(*archive, count_);
    Put32(*archive, static_cast<std::uint32_t>(directory_.size()));
    Put32(*archive, directoryOffset);
    Put16(*archive, 0); // comment length
    *this = ZipWriter(largest_);
    return true;
}

// The entry data stream: the local header check, and the entry's bytes, stored or inflated,
// with their CRC-32.
#include "archive_internal.h"

#include <cstring>
#include <new>

std::int32_t CheckLocalHeader(DirectoryReader* reader, std::uint32_t* variableLength,
                              std::uint32_t* localExtraPos, std::uint32_t* localExtraLength) {
    *variableLength = 0;
    *localExtraPos = 0;
    *localExtraLength = 0;
    if (reader == nullptr)
        return DIR_BAD_PARAM;
    ArchiveSource* source = reader->source;
    const EntryHeaderInfo& central = reader->current;
    if (SourceSeek(source,
                   static_cast<std::int32_t>(reader->bytesBefore + reader->localHeaderOffset),
                   SOURCE_FROM_START) != 0)
        return DIR_IO_ERROR;

    // A read failure wins over any mismatch, and the first mismatch stands.
    std::uint8_t fixed[LOCAL_HEADER_SIZE];
    std::int32_t status = ReadFixedPart(source, fixed, LOCAL_HEADER_SIZE);
    auto expect = [&status](bool agrees) {
        if (!agrees && status == DIR_OK)
            status = DIR_BAD_ARCHIVE;
    };
    const std::uint32_t flags = LittleEndian16(fixed + 6);
    const std::uint32_t method = LittleEndian16(fixed + 8);
    const std::uint32_t nameLength = LittleEndian16(fixed + 26);
    const std::uint32_t extraLength = LittleEndian16(fixed + 28);
    expect(LittleEndian32(fixed) == LOCAL_HEADER_SIGNATURE);
    expect(method == central.method);
    expect(method == METHOD_STORED || method == METHOD_DEFLATED);
    // With a data descriptor the local CRC-32 and sizes are left blank; the central ones hold.
    if ((flags & FLAG_DATA_DESCRIPTOR) == 0) {
        expect(LittleEndian32(fixed + 14) == central.crc);
        expect(LittleEndian32(fixed + 18) == central.compressedSize);
        expect(LittleEndian32(fixed + 22) == central.uncompressedSize);
    }
    expect(nameLength == central.nameLength);

    *variableLength = nameLength + extraLength;
    *localExtraPos = reader->localHeaderOffset + LOCAL_HEADER_SIZE + nameLength;
    *localExtraLength = extraLength;
    return status;
}

std::int32_t OpenEntryStream(DirectoryReader* reader) {
    if (reader == nullptr || !reader->currentValid)
        return DIR_BAD_PARAM;
    if (reader->stream != nullptr)
        CloseEntryStream(reader);

    std::uint32_t variableLength = 0, localExtraPos = 0, localExtraLength = 0;
    if (CheckLocalHeader(reader, &variableLength, &localExtraPos, &localExtraLength) != DIR_OK)
        return DIR_BAD_ARCHIVE;

    auto* stream = new (std::nothrow) EntryStream{};
    if (stream == nullptr)
        return DIR_NO_MEMORY;
    stream->readBuffer.reset(new (std::nothrow) std::uint8_t[STREAM_BUFFER_SIZE]);
    if (!stream->readBuffer) {
        delete stream;
        return DIR_NO_MEMORY;
    }

    const EntryHeaderInfo& central = reader->current;
    stream->inflaterReady = false;
    stream->dataEnded = false;
    stream->expectedCrc = central.crc;
    stream->runningCrc = 0;
    stream->method = central.method;
    stream->source = reader->source;
    stream->bytesBefore = reader->bytesBefore;
    stream->inflater.total_out = 0;
    stream->storedLeft = central.compressedSize;
    stream->outputLeft = central.uncompressedSize;
    stream->dataPos = reader->localHeaderOffset + LOCAL_HEADER_SIZE + variableLength;
    stream->inflater.avail_in = 0;

    if (stream->method != METHOD_STORED) {
        stream->inflater.zalloc = Z_NULL;
        stream->inflater.zfree = Z_NULL;
        stream->inflater.opaque = Z_NULL;
        // Raw deflate (negative window bits): ZIP entries carry no zlib header or trailer.
        if (inflateInit2(&stream->inflater, -MAX_WBITS) == Z_OK)
            stream->inflaterReady = true;
    }
    reader->stream = stream;
    return DIR_OK;
}

namespace {

// Fetches the next piece of stored bytes into the read buffer when it has none left.
std::int32_t Refill(EntryStream* stream) {
    if (stream->inflater.avail_in != 0 || stream->storedLeft == 0)
        return DIR_OK;
    const std::uint32_t chunk =
        stream->storedLeft < STREAM_BUFFER_SIZE ? stream->storedLeft : STREAM_BUFFER_SIZE;
    // Positioned before every fetch: the source's position is shared with the directory walk.
    if (SourceSeek(stream->source, static_cast<std::int32_t>(stream->bytesBefore + stream->dataPos),
                   SOURCE_FROM_START) != 0 ||
        SourceRead(stream->source, stream->readBuffer.get(), chunk, 1) != 1)
        return DIR_IO_ERROR;
    stream->dataPos += chunk;
    stream->storedLeft -= chunk;
    stream->inflater.next_in = stream->readBuffer.get();
    stream->inflater.avail_in = chunk;
    return DIR_OK;
}

} // namespace

std::int32_t ReadEntryStream(DirectoryReader* reader, void* buffer, std::uint32_t length) {
    if (reader == nullptr || reader->stream == nullptr)
        return DIR_BAD_PARAM;
    EntryStream* stream = reader->stream;
    if (length == 0 || stream->dataEnded)
        return 0;

    // The count is returned as a signed 32-bit value, so one call delivers less than 2 GiB.
    std::uint32_t room = length < stream->outputLeft ? length : stream->outputLeft;
    if (room > 0x7FFFFFFF)
        room = 0x7FFFFFFF;
    if (room == 0)
        return 0;

    z_stream& z = stream->inflater;
    auto* out = static_cast<std::uint8_t*>(buffer);
    std::uint32_t delivered = 0;
    while (room > 0) {
        if (Refill(stream) != DIR_OK)
            return DIR_IO_ERROR;

        if (stream->method == METHOD_STORED) {
            const std::uint32_t k = room < z.avail_in ? room : z.avail_in;
            // Stored bytes that end before the entry's size: nothing more can ever come.
            if (k == 0)
                return DIR_BAD_ARCHIVE;
            std::memcpy(out, z.next_in, k);
            stream->runningCrc = crc32(stream->runningCrc, out, k);
            stream->outputLeft -= k;
            z.next_in += k;
            z.avail_in -= k;
            out += k;
            room -= k;
            delivered += k;
            continue;
        }

        // An initialisation that failed shows here, as inflate itself would report it.
        if (!stream->inflaterReady)
            return Z_STREAM_ERROR;
        z.next_out = out;
        z.avail_out = room;
        const uLong before = z.total_out;
        const int result = inflate(&z, Z_SYNC_FLUSH);
        const auto produced = static_cast<std::uint32_t>(z.total_out - before);
        stream->runningCrc = crc32(stream->runningCrc, out, produced);
        stream->outputLeft -= produced;
        out += produced;
        room -= produced;
        delivered += produced;
        if (result == Z_STREAM_END) {
            stream->dataEnded = true;
            return static_cast<std::int32_t>(delivered);
        }
        if (result != Z_OK)
            return result;
    }
    return static_cast<std::int32_t>(delivered);
}

std::int32_t CloseEntryStream(DirectoryReader* reader) {
    if (reader == nullptr || reader->stream == nullptr)
        return DIR_BAD_PARAM;
    EntryStream* stream = reader->stream;

    // Judged once the whole size has been delivered, or once the deflate data has ended: data
    // that ends short of the size it claims is as wrong as data with the wrong CRC-32.
    std::int32_t verdict = DIR_OK;
    if (stream->outputLeft == 0 || stream->dataEnded) {
        if (stream->outputLeft != 0 || stream->runningCrc != stream->expectedCrc)
            verdict = DIR_CRC_ERROR;
    }

    if (stream->inflaterReady)
        inflateEnd(&stream->inflater);
    delete stream;
    reader->stream = nullptr;
    return verdict;
}

/* inflate_limit: the lower bound the benchmark compares the extractors with.
 *
 *   inflate_limit ARCHIVE DIR
 *
 * Plain POSIX and zlib, nothing else: reads the whole central directory with one pread,
 * walks its records, reads each entry's 30-byte local header to skip the name and extra
 * field, then raw-inflates (inflateInit2 with -MAX_WBITS once, inflateReset per entry) or
 * copies the data into a new file under DIR through 64 KiB buffers, computing the CRC-32 of
 * what it writes and checking it. It makes the folders of each name (remembering the last
 * one, so a run of files in one folder costs no extra call) and sets each file's
 * modification time from the entry's MS-DOS date and time, as every extractor compared with
 * it does. No 64-bit extensions, no encryption, no names that climb out of DIR: the
 * benchmark's archive needs none of them.
 *
 * Exit status: 0 on success, 1 on any failure (with a message), 2 for a usage error. */
#define _GNU_SOURCE
#include <errno.h>
#include <fcntl.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/types.h>
#include <time.h>
#include <unistd.h>
#include <zlib.h>

#define BUFFER_SIZE (64 * 1024)

static unsigned char input[BUFFER_SIZE];
static unsigned char output[BUFFER_SIZE];

static uint32_t Get16(const unsigned char* p) {
    return (uint32_t)p[0] | ((uint32_t)p[1] << 8);
}
static uint32_t Get32(const unsigned char* p) {
    return Get16(p) | (Get16(p + 2) << 16);
}

static int Die(const char* what, const char* name) {
    fprintf(stderr, "inflate_limit: %s%s%s%s%s\n", what, name ? ": " : "", name ? name : "",
            errno ? ": " : "", errno ? strerror(errno) : "");
    return 1;
}

static int ReadAt(int fd, void* buffer, size_t length, off_t offset) {
    unsigned char* at = buffer;
    while (length > 0) {
        const ssize_t got = pread(fd, at, length, offset);
        if (got <= 0) {
            if (got < 0 && errno == EINTR)
                continue;
            if (got == 0)
                errno = 0;
            return -1;
        }
        at += got;
        offset += got;
        length -= (size_t)got;
    }
    return 0;
}

static int WriteAll(int fd, const unsigned char* data, size_t length) {
    while (length > 0) {
        const ssize_t put = write(fd, data, length);
        if (put < 0) {
            if (errno == EINTR)
                continue;
            return -1;
        }
        data += put;
        length -= (size_t)put;
    }
    return 0;
}

/* Makes every folder of `path` up to its last '/' (the whole path when it ends in '/'). */
static char lastFolder[4096];

static void MakeFolders(const char* path) {
    const char* slash = strrchr(path, '/');
    if (slash == NULL)
        return;
    const size_t length = (size_t)(slash - path);
    if (length == 0 || length >= sizeof lastFolder)
        return;
    if (strncmp(lastFolder, path, length) == 0 && lastFolder[length] == '\0')
        return;
    memcpy(lastFolder, path, length);
    lastFolder[length] = '\0';
    if (mkdir(lastFolder, 0777) == 0 || errno == EEXIST)
        return;
    /* A parent is missing: make them all, outermost first. */
    for (size_t i = 1; i < length; ++i) {
        if (lastFolder[i] != '/')
            continue;
        lastFolder[i] = '\0';
        mkdir(lastFolder, 0777);
        lastFolder[i] = '/';
    }
    mkdir(lastFolder, 0777);
}

/* MS-DOS date and time (taken as UTC) to seconds since 1970. */
static time_t DosToUnix(uint32_t dosTime, uint32_t dosDate) {
    int year = (int)(dosDate >> 9) + 1980;
    const unsigned month = (dosDate >> 5) & 15, day = dosDate & 31;
    const unsigned m = month == 0 ? 1 : month;
    year -= m <= 2;
    const int era = (year >= 0 ? year : year - 399) / 400;
    const unsigned yoe = (unsigned)(year - era * 400);
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + (day == 0 ? 1 : day) - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    const long days = (long)era * 146097 + (long)doe - 719468;
    return (time_t)(days * 86400 + (long)(dosTime >> 11) * 3600 + (long)((dosTime >> 5) & 63) * 60 +
                    (long)(dosTime & 31) * 2);
}

int main(int argc, char** argv) {
    if (argc != 3) {
        fprintf(stderr, "usage: inflate_limit ARCHIVE DIR\n");
        return 2;
    }
    errno = 0;
    const int archive = open(argv[1], O_RDONLY | O_CLOEXEC);
    struct stat st;
    if (archive < 0 || fstat(archive, &st) != 0)
        return Die("cannot open", argv[1]);

    /* The end record: the last signature in the final 64 KiB + 22 bytes. */
    const off_t size = st.st_size;
    const size_t tail = size < 65557 ? (size_t)size : 65557;
    unsigned char* end = malloc(tail);
    if (end == NULL || tail < 22 || ReadAt(archive, end, tail, size - (off_t)tail) != 0)
        return Die("cannot read the end of", argv[1]);
    const unsigned char* record = NULL;
    for (size_t i = tail - 22 + 1; i-- > 0;)
        if (Get32(end + i) == 0x06054B50) {
            record = end + i;
            break;
        }
    if (record == NULL)
        return Die("no end record in", argv[1]);
    const uint32_t count = Get16(record + 10);
    const uint32_t directorySize = Get32(record + 12);
    const uint32_t directoryOffset = Get32(record + 16);
    unsigned char* directory = malloc(directorySize ? directorySize : 1);
    if (directory == NULL || ReadAt(archive, directory, directorySize, directoryOffset) != 0)
        return Die("cannot read the directory of", argv[1]);
    free(end);

    if (mkdir(argv[2], 0777) != 0 && errno != EEXIST)
        return Die("cannot make", argv[2]);
    if (chdir(argv[2]) != 0)
        return Die("cannot enter", argv[2]);

    z_stream z;
    memset(&z, 0, sizeof z);
    if (inflateInit2(&z, -MAX_WBITS) != Z_OK)
        return Die("inflateInit2 failed", NULL);

    char name[4096];
    const unsigned char* at = directory;
    const unsigned char* const directoryEnd = directory + directorySize;
    for (uint32_t index = 0; index < count; ++index) {
        errno = 0;
        if (at + 46 > directoryEnd || Get32(at) != 0x02014B50)
            return Die("bad central record", NULL);
        const uint32_t method = Get16(at + 10);
        const uint32_t dosTime = Get16(at + 12), dosDate = Get16(at + 14);
        const uint32_t crc = Get32(at + 16);
        uint32_t compressedLeft = Get32(at + 20);
        const uint32_t nameLength = Get16(at + 28);
        const uint32_t recordLength = 46 + nameLength + Get16(at + 30) + Get16(at + 32);
        const uint32_t localOffset = Get32(at + 42);
        if (nameLength == 0 || nameLength >= sizeof name || at + recordLength > directoryEnd)
            return Die("bad central record", NULL);
        memcpy(name, at + 46, nameLength);
        name[nameLength] = '\0';
        at += recordLength;

        MakeFolders(name);
        if (name[nameLength - 1] == '/')
            continue;

        unsigned char local[30];
        if (ReadAt(archive, local, sizeof local, localOffset) != 0 || Get32(local) != 0x04034B50)
            return Die("bad local header", name);
        off_t dataPos = (off_t)localOffset + 30 + Get16(local + 26) + Get16(local + 28);

        const int out = open(name, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
        if (out < 0)
            return Die("cannot create", name);
        uLong check = crc32(0L, Z_NULL, 0);
        if (method == 0) {
            while (compressedLeft > 0) {
                const uint32_t chunk = compressedLeft < BUFFER_SIZE ? compressedLeft : BUFFER_SIZE;
                if (ReadAt(archive, input, chunk, dataPos) != 0)
                    return Die("cannot read", name);
                check = crc32(check, input, chunk);
                if (WriteAll(out, input, chunk) != 0)
                    return Die("cannot write", name);
                dataPos += chunk;
                compressedLeft -= chunk;
            }
        } else if (method == 8) {
            inflateReset(&z);
            int status = Z_OK;
            while (status != Z_STREAM_END) {
                if (z.avail_in == 0) {
                    if (compressedLeft == 0)
                        return Die("deflate data ends early", name);
                    const uint32_t chunk =
                        compressedLeft < BUFFER_SIZE ? compressedLeft : BUFFER_SIZE;
                    if (ReadAt(archive, input, chunk, dataPos) != 0)
                        return Die("cannot read", name);
                    dataPos += chunk;
                    compressedLeft -= chunk;
                    z.next_in = input;
                    z.avail_in = chunk;
                }
                z.next_out = output;
                z.avail_out = BUFFER_SIZE;
                status = inflate(&z, Z_NO_FLUSH);
                if (status != Z_OK && status != Z_STREAM_END)
                    return Die("inflate failed", name);
                const size_t produced = BUFFER_SIZE - z.avail_out;
                check = crc32(check, output, (uInt)produced);
                if (WriteAll(out, output, produced) != 0)
                    return Die("cannot write", name);
            }
            z.avail_in = 0;
        } else {
            return Die("method neither stored nor deflated", name);
        }
        if (check != crc)
            return Die("CRC-32 mismatch", name);
        const time_t written = DosToUnix(dosTime, dosDate);
        const struct timeval times[2] = {{written, 0}, {written, 0}};
        futimes(out, times);
        if (close(out) != 0)
            return Die("cannot close", name);
    }
    inflateEnd(&z);
    free(directory);
    close(archive);
    return 0;
}

// Runs the packer's payload check on arbitrary bytes. A maker may bring a ZIP from anywhere, so
// whatever the bytes, the check must answer with refusals and warnings: no read or write outside
// its buffers, no hang, no leak. The input's length picks whether subfolders are allowed, so
// that both ways through the name checks are taken.
#include "pack.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const Bytes archive(data, data + size);
    PackMessages messages;
    CheckPayload(archive, (size & 1) != 0, &messages);
    return 0;
}

// The map manifest's outside bytes: the store file (archive file 5, a chunk
// file) and the phase buffers of download ids. The first byte chooses which
// reader takes the rest. Nothing may crash or read out of bounds.

#include "client/MsCliMan.h"

#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const u8* data, size_t size) {
    if (size < 1) return 0;
    const u8 which = data[0];
    // A copy of exactly the input, so that a read past it is seen.
    std::vector<u8> bytes(data + 1, data + size);
    if (which & 1) {
        static u32 versions[kMsCliManMaps];
        static u8 bits[kMsCliManBitBytes];
        u64 stamp = 0;
        MsCliManParseStore(bytes.data(), u32(bytes.size()), versions, bits, &stamp);
    } else {
        std::vector<u32> ids;
        MsCliManDecodeIds(bytes.data(), u32(bytes.size()), &ids);
    }
    return 0;
}

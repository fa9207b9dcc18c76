// The reconnect record's reader on arbitrary file contents: as they are, and
// with a correct checksum so that the fields behind it are read too. Nothing
// may crash or read out of bounds; only a 73-byte record of this build dated
// within the last ten minutes is taken.

#include "base/rtl/ByteLe.h"
#include "base/rtl/Crc.h"
#include "client/MsCliGame.h"

#include <cstdlib>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const u8* data, size_t size) {
    const u32 build = 1234;
    const u32 minutes = size >= 69 ? LeGet32(data + 65) + u32(size % 13) : 0;
    MsCliSavedServer out{};
    if (MsCliRecordParse(data, u32(size), build, minutes, &out) &&
        (size != kMsCliRecordBytes || out.build != build || minutes - out.minutes > kMsCliRecordMinutes))
        std::abort();
    if (size == kMsCliRecordBytes) {
        std::vector<u8> fixed(data, data + size);
        LePut32(fixed.data() + 69, CrcCompute(0, fixed.data(), 69));
        if (MsCliRecordParse(fixed.data(), u32(size), build, minutes, &out)) {
            u8 again[kMsCliRecordBytes];
            MsCliRecordBuild(&out, again);
            for (u32 i = 0; i < kMsCliRecordBytes; ++i)
                if (again[i] != fixed[i]) std::abort();
        }
    }
    return 0;
}

// Any block as a character summary: a block that reads writes back as a
// version-6 block that reads to the same record and rewrites to the same bytes.
#include "client/MsCliSummary.h"

#include <cstdlib>
#include <cstring>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 4096) return 0;
    // An exact copy, so that a read past the block is seen.
    std::vector<u8> block(data, data + size);
    MsCliSummary record;
    u32 flag = 1;
    if (!MsCliReadCharacterSummary(u32(size), block.data(), &record, &flag)) return 0;
    if (flag) abort();
    TArray<u8> written;
    MsCliWriteCharacterSummary(&record, &written);
    MsCliSummary back;
    if (!MsCliReadCharacterSummary(written.Count(), written.Ptr(), &back, &flag)) abort();
    if (std::memcmp(&back, &record, sizeof back)) abort();
    TArray<u8> again;
    MsCliWriteCharacterSummary(&back, &again);
    if (again.Count() != written.Count() || std::memcmp(again.Ptr(), written.Ptr(), again.Count())) abort();
    return 0;
}

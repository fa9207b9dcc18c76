// Login results (event 14) of any length, as the login dialog and then the
// login frame read them: the frame's kept block, its agreement row for any
// region and its matrix cells stay inside the block.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "base/rtl/ByteLe.h"
#include "ui/account/ActDlgLogin.h"
#include "ui/account/ActFrLogin.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 4) return 0;
    const s32 region = s32(LeGet32(data));
    // An exact-size copy of the rest, so that any read past the end is caught.
    std::vector<u8> payload(data + 4, data + size);
    const u8* p = payload.empty() ? nullptr : payload.data();
    const ActDlgLoginRead r = ActDlgLoginReadResult(p, u32(payload.size()));
    if (r.account[64] != 0 || r.second[20] != 0) abort();
    u8 block[kGcLoginBlockBytes];
    ActFrLoginKeepResult(block, p, u32(payload.size()));
    for (size_t i = payload.size(); i < sizeof block; ++i)
        if (block[i] != 0) abort();
    const s32 row = ActFrLoginAgreementRow(block, region);
    if (row < -1 || row > 6) abort();
    if (const u8* cells = ActFrLoginMatrixCells(block))
        if (cells < block || cells + 12 > block + sizeof block) abort();
    return 0;
}

// Message-of-the-day files of any content, as the announcement panel reads
// them for every text language and region; and the same bytes as the
// payloads of the e-mail and grid-card results (events 16, 17 and 191),
// read as their dialogs read them.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "base/rtl/ByteLe.h"
#include "base/rtl/Handle.h"
#include "base/rtl/Profile.h"
#include "ui/account/ActDlgEmail.h"
#include "ui/account/ActMatrixCard.h"
#include "ui/account/ActMotd.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<char16_t> text{0xFEFF};
    for (size_t i = 0; i + 1 < size; i += 2) text.push_back(char16_t(LeGet16(data + i)));
    text.push_back(0);
    const HProfile profile = ProfileCreate();
    ProfileMergeText(profile, text.data(), u32(text.size() - 1));
    for (u32 language = 0; language <= 11; ++language)
        for (s32 region = -1; region <= 6; ++region) {
            std::vector<ActMotdItem> items;
            ActMotdCollectFile(profile, ActMotdMask(language, region), &items);
        }
    HandleClose(profile);

    // An exact-size copy, so that any read past the end is caught.
    const std::vector<u8> payload(data, data + size);
    const u8* p = payload.empty() ? nullptr : payload.data();
    const ActEmailChange change = ActEmailReadChange(p, u32(payload.size()));
    if (change.oldName[kGcAccountUnits] != 0 || change.newName[kGcAccountUnits] != 0) abort();
    const u32 result = ActEmailReadResult(p, u32(payload.size()));
    if (size < 4 && result != ~0u) abort();
    for (size_t at = 0; at + 4 <= size && at < 12; at += 4) {
        const s32 key = ActMatrixCellKey(LeGet32(data + at));
        if (key != -1 && (key < 11 || key > 99)) abort();
    }
    return 0;
}

// Form files come with the game's data: any text loads without harm, the
// tables hold together, and loading the same text again adds nothing.
#include "ProfileFuzzKit.h"
#include "base/rtl/Profile.h"
#include "frames/FrForm.h"

#include <cstdint>
#include <cstdlib>
#include <string>

namespace {

void Load(const std::u16string& text) {
    HProfile profile = ProfileCreate();
    ProfileMergeText(profile, text.data(), u32(text.size()));
    FrFormLoadProfile(profile);
    HandleClose(profile);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::u16string text = profilefuzz::Units(data, size);
    FrFormResetTables();
    Load(text);
    u32 first = 0, second = 0;
    if (!FrFormCheckTables(&first)) abort();
    Load(text);
    if (!FrFormCheckTables(&second) || second != first) abort();
    return 0;
}

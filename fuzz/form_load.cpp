// Form files come with the game's data: any text loads without harm, the
// tables hold together, and loading the same text again adds nothing.
#include "base/rtl/Profile.h"
#include "frames/FrForm.h"

#include <cstdint>
#include <cstdlib>
#include <string>

namespace {

// First byte even: one unit per byte (separators are easy to reach); odd: UTF-16LE.
std::u16string Units(const uint8_t* data, size_t size) {
    std::u16string text(1, u'\uFEFF');
    if (!size) return text;
    if (data[0] & 1) {
        for (size_t i = 1; i + 1 < size; i += 2) text.push_back(char16_t(data[i] | data[i + 1] << 8));
    } else {
        for (size_t i = 1; i < size; ++i) text.push_back(char16_t(data[i]));
    }
    return text;
}

void Load(const std::u16string& text) {
    HProfile profile = ProfileCreate();
    ProfileMergeText(profile, text.data(), u32(text.size()));
    FrFormLoadProfile(profile);
    HandleClose(profile);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::u16string text = Units(data, size);
    FrFormResetTables();
    Load(text);
    u32 first = 0, second = 0;
    if (!FrFormCheckTables(&first)) abort();
    Load(text);
    if (!FrFormCheckTables(&second) || second != first) abort();
    return 0;
}

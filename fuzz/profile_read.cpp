// Profile text of any shape is parsed without harm, and what the writer makes of
// it reads back to the same values.
#include "base/rtl/EdAssert.h"
#include "base/rtl/Profile.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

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

std::u16string Written(HProfile profile) {
    TArray<char16_t> out;
    ProfileWriteText(profile, &out);
    return std::u16string(out.Ptr());
}

HProfile Read(const std::u16string& text) {
    HProfile profile = ProfileCreate();
    ProfileMergeText(profile, text.data(), u32(text.size()));
    return profile;
}

void Check(bool ok) {
    if (!ok) abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::u16string text = Units(data, size);
    HProfile first = Read(text);
    std::u16string written = Written(first);
    HProfile second = Read(written);

    // Every value of the input reads back from the written text. A key whose
    // name begins with ";" cannot be written (it reads as a comment).
    HProfSectionEnum sections = ProfileSectionEnumCreate(first);
    while (const char16_t* section = ProfileSectionEnumNext(sections)) {
        HProfKeyEnum keys = ProfileKeyEnumCreate(first, section);
        while (const char16_t* key = ProfileKeyEnumNext(keys)) {
            if (key[0] == u';') continue;
            for (u32 i = 0; i < 64; ++i) {
                const char16_t* a = ProfileGetString(first, section, key, u"", i);
                const char16_t* b = ProfileGetString(second, section, key, u"", i);
                Check(std::u16string(a) == std::u16string(b));
            }
            ProfileGetInt(first, section, key, 0, 0);
            ProfileGetUInt(first, section, key, 0, 1);
            ProfileGetFloat(first, section, key, 0, 0);
        }
        HandleClose(keys);
    }
    HandleClose(sections);

    // One more pass changes nothing.
    std::u16string again = Written(second);
    HProfile third = Read(again);
    Check(Written(third) == again);

    HandleClose(first);
    HandleClose(second);
    HandleClose(third);
    return 0;
}

// Profile text of any shape is parsed without harm, and what the writer makes of
// it reads back to the same values.
#include "ProfileFuzzKit.h"
#include "base/rtl/Profile.h"

#include <cstdint>
#include <cstdlib>
#include <string>

namespace {

void Check(bool ok) {
    if (!ok) abort();
}

// The written text, which holds no terminator before its end.
std::u16string Written(HProfile profile) {
    static TArray<char16_t> out;  // kept: the writer reserves 64 Ki units each time
    out.SetCount(0);
    ProfileWriteText(profile, &out);
    std::u16string text(out.Ptr(), out.Count() - 1);
    Check(text.find(u'\0') == std::u16string::npos);
    return text;
}

HProfile Read(const std::u16string& text) {
    HProfile profile = ProfileCreate();
    ProfileMergeText(profile, text.data(), u32(text.size()));
    return profile;
}

// Both profiles hold the same sections, keys and values (an empty value reads as
// missing). A key whose name begins with ";" cannot be written: it reads back as
// a comment, so it is left out of the comparison.
void CheckSame(HProfile a, HProfile b) {
    HProfSectionEnum sa = ProfileSectionEnumCreate(a);
    HProfSectionEnum sb = ProfileSectionEnumCreate(b);
    while (const char16_t* section = ProfileSectionEnumNext(sa)) {
        const char16_t* other = ProfileSectionEnumNext(sb);
        Check(other && std::u16string(section) == other);
        HProfKeyEnum keys = ProfileKeyEnumCreate(a, section);
        while (const char16_t* key = ProfileKeyEnumNext(keys)) {
            if (key[0] == u';') continue;
            for (u32 i = 0; i < 64; ++i) {
                std::u16string va = ProfileGetString(a, section, key, u"", i);
                Check(va == ProfileGetString(b, section, key, u"", i));
            }
            ProfileGetInt(a, section, key, 0, 0);
            ProfileGetUInt(a, section, key, 0, 1);
            ProfileGetFloat(a, section, key, 0, 0);
        }
        HandleClose(keys);
    }
    Check(!ProfileSectionEnumNext(sb));
    HandleClose(sa);
    HandleClose(sb);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    HProfile first = Read(profilefuzz::Units(data, size));
    HProfile second = Read(Written(first));
    CheckSame(first, second);
    // Once written, the text reads back to the same profile again.
    HProfile third = Read(Written(second));
    CheckSame(second, third);
    CheckSame(third, second);
    HandleClose(first);
    HandleClose(second);
    HandleClose(third);
    return 0;
}

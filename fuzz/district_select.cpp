// District counts answers (event 27) of any length and district values from
// the server (maps, region codes, languages, numbers, the account's code and
// the preferred district) through the selector's list and the chooser's
// lists: nothing asserts, every key decodes to a known kind, the selected
// index lies inside the list, numbers stay within what a key holds.
// Input: u32 account code, u32 text language, u32 preferred region, u32
// preferred language, two records of four u32 words (current, shown), u32
// kept key, u8 chooser region item, u8 language item, u32 requested number,
// then the answer's bytes.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "base/rtl/ByteLe.h"
#include "text/TextApi.h"
#include "ui/UiDistrictCountsContext.h"
#include "ui/controls/UiCtlDistrict.h"

namespace {

struct Reader {
    const uint8_t* p;
    size_t n;
    u32 Byte() { return n ? (--n, *p++) : 0; }
    u32 Word() { return Byte() | Byte() << 8 | Byte() << 16 | Byte() << 24; }
};

void Check(bool ok) {
    if (!ok) abort();
}

UiDistrictCountsAnswer s_answer;
bool s_have = false;
u32 s_account, s_language, s_prefRegion, s_prefLanguage;

void CheckKeys(const std::vector<u32>& keys, s32 selected) {
    Check(selected >= -1 && selected < s32(keys.size()));
    for (u32 key : keys) {
        const UiDistrictKey k = UiCtlDistrictDecodeKey(key);
        Check(k.kind == 0 || k.kind == 2 || k.kind == 3);
        Check(k.kind != 3 || (k.number >= 1 && k.number <= s32(kUiDistrictMaxNumber)));
        Check(UiCtlDistrictEntryText(key) != nullptr);
        // The program frees the coded strings once a frame.
        TextResetBuffers();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool installed = [] {
        static const UiCtlDistrictServices services{
            [] { return s_account; },
            [] { return s_language; },
            [](UiDistrictRecord* out) { *out = {877, 7, 18, -1}; },
            [](u32 index) { return index == 6 ? s_prefRegion : s_prefLanguage; },
            [](s32 map, s32 region) { return u32(s_have && map == s_answer.map && region == s_answer.region); },
            [](s32, s32, u32 language) {
                Check(s_have && language < kUiDistrictLanguages);
                return s_answer.counts[language];
            }};
        UiCtlDistrictSetHooksForTest(&services);
        return true;
    }();
    (void)installed;
    Reader in{data, size};
    s_account = in.Word();
    s_language = in.Word();
    s_prefRegion = in.Word();
    s_prefLanguage = in.Word();
    UiDistrictRecord current, shown;
    for (UiDistrictRecord* r : {&current, &shown}) {
        r->map = s32(in.Word());
        r->region = s32(in.Word());
        r->language = s32(in.Word());
        r->district = s32(in.Word());
    }
    const u32 keptWord = in.Word();
    const u32 item = in.Byte(), languageItem = in.Byte();
    const s32 requested = s32(in.Word());
    // The answer: an exact-size copy, so that a read past it is caught.
    const std::vector<u8> answer(in.p, in.p + in.n);
    s_have = UiDistrictCountsReadAnswer(answer.empty() ? nullptr : answer.data(), u32(answer.size()), &s_answer) &&
             s_answer.result == 0;

    // The selector's list, as message 64 and a later rebuild make it; the
    // kept key is one of the list's own, as only those are ever selected.
    const UiDistrictRecord known = UiCtlDistrictKnown(current), knownShown = UiCtlDistrictKnown(shown);
    Check(known.district <= s32(kUiDistrictMaxNumber));
    std::vector<u32> keys;
    s32 selected = UiCtlDistrictBuildList(known, knownShown, nullptr, &keys);
    CheckKeys(keys, selected);
    if (!keys.empty()) {
        const u32 kept = keys[keptWord % keys.size()];
        std::vector<u32> again;
        selected = UiCtlDistrictBuildList(known, knownShown, &kept, &again);
        CheckKeys(again, selected);
        Check(selected >= 0);
    }

    // The chooser's lists for the account and a selection of them.
    const std::vector<u32> regions = UiCtlDistrictRegionItems(s_account);
    for (u32 r : regions) Check(r <= 5);
    const u32 region = regions.empty() ? item : regions[item % regions.size()];
    const std::vector<u32> languages = UiCtlDistrictLanguageItems(region, s_account);
    const s32 language = languages.empty() ? s32(languageItem) : s32(languages[languageItem % languages.size()]);
    const UiDistrictRecord chosen = UiCtlDistrictChooserRecord(known.map, region, language, requested);
    Check(chosen.region == 7 || chosen.region == -2 || (chosen.region >= 0 && chosen.region <= 6));
    const std::vector<u32> numbers = UiCtlDistrictNumberItems(known.map, chosen.region, chosen.language, requested);
    Check(!numbers.empty() && numbers[0] == 0);
    for (u32 n : numbers) Check(n <= kUiDistrictMaxNumber);
    return 0;
}

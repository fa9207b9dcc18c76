/*
 * Masks words in a chat line with hyphens, first through ConstFilterChat and then, at levels other
 * than 0, from a word list in a server-delivered file. The list is loaded on first need and kept
 * for later calls.
 */
#include "client/CtFilter.h"

#include "base/rtl/EdAssert.h"
#include "base/rtl/Log.h"
#include "base/rtl/Profile.h"
#include "base/rtl/Str.h"
#include "const/ConstFilterChat.h"
#include "net/gc/GcApi.h"
#include "platform/storage/File.h"

namespace {

constexpr u32 kFilterFileId = 10;
std::vector<std::u16string> s_words;
const std::vector<std::u16string>* s_wordsForTest = nullptr;

// The word list comes with the account server's file 10, once it has been
// delivered in this run.
void LoadWords() {
    // Until the file is there each call tries again; once words are stored it is not read again.
    if (!s_words.empty() || GcGetFile10Status() != 0) return;
    char16_t name[4];
    FileIdToName(kFilterFileId, name);
    HProfile profile = ProfileCreate();
    if (!ProfileAddFile(profile, name)) {
        LogPrintA(1, "Failed to load message of the day file.");
        HandleClose(profile);
        return;
    }
    HProfKeyEnum keys = ProfileKeyEnumCreate(profile, u"ChatFilter");
    while (const char16_t* key = ProfileKeyEnumNext(keys))
        if (*key) s_words.emplace_back(key);
    HandleClose(keys);
    HandleClose(profile);
}

}  // namespace

void CtFilterApply(const char16_t* source, u32 level, char16_t* destination) {
    KV_ASSERTM(destination, "CtFilter");
    // Source and destination may be the same buffer. Otherwise destination needs room for the
    // whole source and its terminator, as no size is passed.
    if (source != destination) StrCopyW(destination, source ? source : u"", StrLenW(source ? source : u"") + 1);
    ConstFilterChat(destination, level);
    if (level == 0) return;
    if (!s_wordsForTest) LoadWords();
    for (const std::u16string& w : s_wordsForTest ? *s_wordsForTest : s_words) {
        if (w.empty()) continue;
        const char16_t* at = StrStrIW(destination, w.c_str());
        if (!at) continue;
        char16_t* hit = destination + (at - destination);
        // One hyphen per unit keeps the length, so the text can be changed in place.
        for (size_t i = 0; i < w.size(); ++i) hit[i] = u'-';
    }
}

void CtFilterSetWordsForTest(const std::vector<std::u16string>* words) {
    s_wordsForTest = words;
}

// The chat filter: arbitrary UTF-16 text through the trie filter and the
// chat's word pass at levels 0 to 4, with the compiled-in trie or one built
// from words with every action. The length never changes and the only
// character written is "-". Nothing may crash or read out of bounds.

#include "client/CtFilter.h"
#include "const/ConstFilterChat.h"
#include "const/ConstFilterTrie.h"

#include <cstdlib>
#include <string>
#include <vector>

namespace {

struct TestTrie {
    std::vector<u8> edges;
    u32 root = 0;
    TestTrie() {
        std::vector<ConstFilterWord> words;
        const char16_t* list[] = {u"a", u"ab", u"abc", u"b", u"ba", u"aaaa", u"\u304b\u306a", u"zz", u"z1z"};
        u8 action = 0;
        for (const char16_t* w : list) {
            words.push_back({w, {u8(action % 5), u8((action + 1) % 5), u8((action + 3) % 5)}});
            ++action;
        }
        std::string reason;
        if (!ConstFilterBuildTrie(words, &edges, &root, &reason)) std::abort();
    }
};

void Check(const std::u16string& before, const std::u16string& after) {
    if (after.size() != before.size()) std::abort();
    for (size_t i = 0; i < before.size(); ++i)
        if (after[i] != before[i] && after[i] != u'-') std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const u8* data, size_t size) {
    static const TestTrie trie;
    static const std::vector<std::u16string> words = {u"ab", u"Z", u"\u304b"};
    if (size < 1) return 0;
    const u8 mode = data[0];
    std::u16string text;
    for (size_t i = 1; i + 1 < size; i += 2) {
        const char16_t c = char16_t(data[i] | data[i + 1] << 8);
        text += c ? c : u' ';
    }
    if (mode & 1)
        ConstFilterChatSetTrieForTest(trie.edges.data(), u32(trie.edges.size() / kConstFilterEdgeBytes), trie.root);
    CtFilterSetWordsForTest((mode & 2) ? &words : nullptr);
    for (u32 level = 0; level <= 4; ++level) {
        std::u16string t = text;
        ConstFilterChat(t.data(), level);
        if (t.size() != text.size() || std::char_traits<char16_t>::length(t.c_str()) != text.size()) std::abort();
        Check(text, t);
        std::u16string out(text.size() + 1, u'?');
        CtFilterApply(text.c_str(), level, out.data());
        if (out[text.size()] != 0) std::abort();
        out.resize(text.size());
        Check(text, out);
    }
    ConstFilterChatSetTrieForTest(nullptr, 0, 0);
    return 0;
}

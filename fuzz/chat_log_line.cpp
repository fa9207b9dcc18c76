// The chat log's line rewriting: arbitrary decoded line texts (with
// "<quote>", brackets, semicolons and "<p>") of kinds 0 to 20 through the
// rewriting and the link scan, with the real template decoder and filter.
// Nothing may crash or read out of bounds, and after the sender part the
// result holds only the log's own tags and quoted runs: every "<quote=n>" is
// followed by exactly n units.

#include "client/CtFilter.h"
#include "ui/hud/GmChatLog.h"

#include <cstdlib>
#include <string>
#include <vector>

namespace {

bool StartsWith(const std::u16string& s, size_t at, const char16_t* p) {
    for (size_t i = 0; p[i]; ++i)
        if (at + i >= s.size() || s[at + i] != p[i]) return false;
    return true;
}

// The rewritten body: quoted runs, link tags, "[" and "]".
void CheckBody(const std::u16string& s, size_t at) {
    while (at < s.size()) {
        if (StartsWith(s, at, u"<quote=")) {
            at += 7;
            size_t n = 0, digits = 0;
            while (at < s.size() && s[at] >= u'0' && s[at] <= u'9') n = n * 10 + (s[at++] - u'0'), ++digits;
            if (!digits || at >= s.size() || s[at] != u'>' || n == 0) std::abort();
            ++at;
            if (n > s.size() - at) std::abort();
            at += n;
        } else if (StartsWith(s, at, u"<a=")) {
            const size_t end = s.find(u'>', at);
            if (end == std::u16string::npos) std::abort();
            at = end + 1;
        } else if (StartsWith(s, at, u"</a>")) {
            at += 4;
        } else if (s[at] == u'[' || s[at] == u']') {
            ++at;
        } else {
            std::abort();
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const u8* data, size_t size) {
    static const std::vector<std::u16string> words = {u"bad", u"[x", u"<q"};
    static const bool once = (CtFilterSetWordsForTest(&words), true);
    (void)once;
    if (size < 2) return 0;
    const u32 kind = data[0] % 21, level = data[1] % 4;
    std::u16string text;
    for (size_t i = 2; i + 1 < size; i += 2) text.push_back(char16_t(data[i] | data[i + 1] << 8));
    const std::u16string labels[2] = {size & 1 ? u"" : u"Skills", u"Gear<quote>"};
    std::vector<GmChatLinkRecord> links;
    const std::u16string out = GmChatLogRewrite(kind, text, labels, level, &links);
    const size_t marker = text.find(u"<quote>");
    if (marker == std::u16string::npos) {
        if (out != text || !links.empty()) std::abort();
        return 0;
    }
    if (out.compare(0, marker, text, 0, marker) != 0) std::abort();
    CheckBody(out, marker);
    for (size_t i = 0; i < links.size(); ++i)
        if (links[i].id != i + 2 || links[i].templateKind > 1 || links[i].name.empty()) std::abort();
    return 0;
}

#include "ui/hud/GmChatLog.h"

#include "client/AcctTemplate.h"
#include "client/CtFilter.h"

namespace IGmChatLog {

constexpr u32 kKinds = 15;
constexpr u32 kNameColors[kKinds] = {0xFFFFC060, 0xFF60A0FF, 0xFFC0D0FF, 0xFFFFFF80, 0xFFCCCCCC,
                                     0xFF50FFDF, 0xFFFFFFFF, 0xFFCCCCCC, 0xFFCCCCCC, 0xFF00FF60,
                                     0xFF80FF80, 0xFF80C0FF, 0xFFFFC0C4, 0xFFFF9020, 0xFF80C0FF};
constexpr u32 kTextColors[kKinds] = {0xFFE0E0E0, 0xFFE0E0E0, 0xFFC0D0FF, 0xFFFFFFFF, 0xFFB0B0B0,
                                     0xFF50FFDF, 0xFFFFFFFF, 0xFFCCCCCC, 0xFF50FFDF, 0xFFE0E0E0,
                                     0xFF80FF80, 0xFFE0E0E0, 0xFFFFC4C0, 0xFFFF9020, 0xFFE0E0E0};
constexpr u32 kOtherColor = 0xFFCCCCCC;
const std::u16string kMarker = u"<quote>";

std::u16string Number(u32 n) {
    std::u16string s;
    do {
        s.insert(s.begin(), char16_t(u'0' + n % 10));
        n /= 10;
    } while (n);
    return s;
}

std::u16string Filtered(const std::u16string& plain, u32 level) {
    if (plain.empty()) return plain;
    std::u16string out(plain.size() + 1, 0);
    CtFilterApply(plain.c_str(), level, out.data());
    out.resize(plain.size());
    return out;
}

// n units shown as they are.
std::u16string Quote(const std::u16string& plain) {
    if (plain.empty()) return plain;
    return u"<quote=" + Number(u32(plain.size())) + u">" + plain;
}

// The text must not hold the code's terminator: a zero unit ends the code.
bool TemplateKind(const std::u16string& code, u32* kind) {
    if (code.find(u'\0') != std::u16string::npos) return false;
    const u32 k = AcctTemplateDecodeAny(code.c_str());
    if (k > 1) return false;
    *kind = k;
    return true;
}

}  // namespace IGmChatLog

using namespace IGmChatLog;

u32 GmChatChannelNameColor(u32 kind) { return kind < kKinds ? kNameColors[kind] : kOtherColor; }

u32 GmChatChannelTextColor(u32 kind) { return kind < kKinds ? kTextColors[kind] : kOtherColor; }

std::u16string GmChatLogRewrite(u32 kind, const std::u16string& text, const std::u16string labels[2],
                                u32 filterLevel, std::vector<GmChatLinkRecord>* links) {
    if (links) links->clear();
    const size_t marker = text.find(kMarker);
    if (marker == std::u16string::npos) return text;
    std::u16string out = text.substr(0, marker);
    std::u16string body = text.substr(marker + kMarker.size());
    if (kind == 11) {
        for (size_t p = body.find(u"<p>"); p != std::u16string::npos; p = body.find(u"<p>")) {
            out += Quote(Filtered(body.substr(0, p), filterLevel));
            body.erase(0, p + 3);
        }
    }
    size_t at = 0;
    if (kind != 3 && kind != 12) {
        u32 id = 2;
        const std::u16string color = Number(GmChatChannelTextColor(kind));
        for (;;) {
            const size_t open = body.find(u'[', at);
            if (open == std::u16string::npos) break;
            const size_t semi = body.find(u';', open + 1);
            if (semi == std::u16string::npos || semi == open + 1) break;
            const size_t close = body.find(u']', semi + 1);
            if (close == std::u16string::npos || close == semi + 1) break;
            const std::u16string code = body.substr(semi + 1, close - semi - 1);
            u32 templateKind = 0;
            if (!TemplateKind(code, &templateKind)) break;
            const std::u16string name = Filtered(body.substr(open + 1, semi - open - 1), filterLevel);
            const std::u16string label = labels ? labels[templateKind] : std::u16string();
            const std::u16string link = Number(id);
            out += Quote(Filtered(body.substr(at, open - at), filterLevel));
            out += u"<a=" + link + u" color=@Quest>[" + Quote(label) + u"</a>";
            out += u"<a=" + link + u" color=" + color + u">" + Quote(name) + u"</a>";
            out += u"<a=" + link + u" color=@Quest>]</a>";
            if (links) links->push_back({id, code, name, templateKind});
            ++id;
            at = close + 1;
        }
    }
    out += Quote(Filtered(body.substr(at), filterLevel));
    return out;
}

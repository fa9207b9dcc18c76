/*
 * Shows a text button that opens a web page, with a tooltip naming where it leads. The window
 * keeps one link, a kind with an id or guild name; set messages go through UiWebLinkSet, which
 * checks the value and either replaces the link or leaves it alone. Tooltip and click both build
 * the address from that link, so the two agree. Kinds other than a plain page become a wiki page
 * name handed to the address builder.
 */
#include "ui/UiCtlWebLink.h"

#include <cstring>
#include <vector>

#include "base/rtl/EdAssert.h"
#include "base/rtl/Log.h"
#include "base/rtl/OsStr.h"
#include "base/rtl/Str.h"
#include "const/ConstMission.h"
#include "engine/controls/CtlTextBtn.h"
#include "frames/FrApi.h"
#include "frames/FrLayoutPass.h"
#include "frames/FrMsg.h"
#include "frames/FrRect.h"
#include "frames/FrRelation.h"
#include "frames/FrTooltip.h"
#include "platform/system/OsUrl.h"
#include "text/TextApi.h"
#include "ui/UiApi.h"
#include "ui/UiCtlInstance.h"
#include "ui/UiTip.h"

namespace IUiCtlWebLink {

constexpr u32 kWikiPage = 20;
// The first two are counts, the last two the highest valid ids: quest 1439 and map 876 pass, quest
// 1440 and map 877 do not.
constexpr u32 kQuests = 1440, kSkills = 3410, kLastMap = 876, kLastProfession = 10;
constexpr u32 kMapTypeWord = 3, kExplorableMapType = 2;
constexpr u32 kButtonStyle = 768, kLabelText = 3, kStartPage = 4, kTipFlags = 2048;

const u16 kNoLabel[] = {0};

// The button must exist and the link be set before this runs; without a button it does nothing.
// The tooltip holds finished text, so each change of link needs another run.
void BuildTip(u32 frame, const UiWebLink& link) {
    const u32 button = FrameGetChild(frame, 0);
    if (!button) return;
    char url[256];
    UiWebLinkBuildUrl(link, url, sizeof url);
    const std::string tip = UiWebLinkTipText(url);
    std::vector<char16_t> wide(tip.size() + 1);
    OsStrFromAnsi(wide.data(), tip.c_str(), s32(wide.size()));
    const u16* coded = TextFormat(8, {TextStr(7, wide.data())});
    const u32 bytes = u32(TextEnd(coded) - coded) * sizeof(u16);
    FrameSetTooltip(button, kTipFlags, UiTipProc, coded, bytes);
}

}  // namespace IUiCtlWebLink

using namespace IUiCtlWebLink;

// Bad input is met in two ways. A page id, explorable flag or kind out of range stops at an
// assertion, while a bad quest, map, skill or profession or an empty guild name is logged and
// returns 0 with the old link kept.
u32 UiWebLinkSet(UiWebLink* link, u32 kind, uintptr_t value, uintptr_t flag) {
    bool ok = true;
    switch (kind) {
        case UI_WEBLINK_PAGE:
            KV_ASSERTM(value >= 1 && value <= kOsUrlPageCount, "UiCtlWebLink: page id");
            break;
        case UI_WEBLINK_QUEST: ok = value < kQuests; break;
        case UI_WEBLINK_GUILD: {
            const auto* name = reinterpret_cast<const char16_t*>(value);
            ok = name && name[0];
            break;
        }
        case UI_WEBLINK_MAP:
            KV_ASSERTM(flag <= 1, "UiCtlWebLink: explorable flag");
            ok = value <= kLastMap;
            break;
        case UI_WEBLINK_SKILL: ok = value < kSkills; break;
        case UI_WEBLINK_PROFESSION: ok = value <= kLastProfession; break;
        default: KV_FATAL("UiCtlWebLink: link kind");
    }
    if (!ok) {
        // A guild's value is a pointer, so 0 is logged in its place.
        LogPrintA(2, "UiCtlWebLink: link kind %u with an out-of-range value %llu ignored", kind,
                  static_cast<unsigned long long>(kind == UI_WEBLINK_GUILD ? 0 : value));
        return 0;
    }
    *link = UiWebLink{};
    link->kind = kind;
    if (kind == UI_WEBLINK_GUILD) link->guild = reinterpret_cast<const char16_t*>(value);
    else link->id = s32(value);
    if (kind == UI_WEBLINK_MAP) link->explorable = u32(flag);
    return 1;
}

void UiWebLinkBuildUrl(const UiWebLink& link, char* out, u32 size) {
    KV_ASSERTM(link.kind < UI_WEBLINK_NONE, "UiCtlWebLink: no link set");
    if (link.kind == UI_WEBLINK_PAGE) {
        OsUrlBuild(u32(link.id), size, out);
    } else {
        char page[256];
        const u32 id = u32(link.id);
        switch (link.kind) {
            case UI_WEBLINK_QUEST: StrPrintfA(page, sizeof page, "Game_link:Quest_%u", id); break;
            case UI_WEBLINK_GUILD: {
                // Spaces turn into underscores before the encoding, so Red Sky is encoded as
                // Red_Sky.
                std::u16string name = link.guild;
                for (char16_t& c : name)
                    if (c == u' ') c = u'_';
                const s32 bytes = OsStrToUtf8(nullptr, name.c_str(), 0);
                // The call above only measures. A negative size counts as 0, and the extra byte
                // keeps the buffer terminated.
                std::vector<char> utf8(size_t(bytes > 0 ? bytes : 0) + 1, 0);
                OsStrToUtf8(utf8.data(), name.c_str(), s32(utf8.size()));
                std::vector<char> escaped(OsUrlEncodedSize(utf8.data()));
                OsUrlEncode(escaped.data(), utf8.data(), u32(escaped.size()));
                StrPrintfA(page, sizeof page, "Guild:%s", escaped.data());
                break;
            }
            case UI_WEBLINK_MAP:
                // Map 5 without the flag gives Outpost_5. With it, the map's type word decides: 2
                // gives Explorable_5, another value Mission_5.
                if (!link.explorable) StrPrintfA(page, sizeof page, "Game_link:Outpost_%u", id);
                // A map past the table has no type to read: its page is the mission's.
                else if (id < kConstMissionCount && ConstMissionGet(id)[kMapTypeWord] == kExplorableMapType)
                    StrPrintfA(page, sizeof page, "Game_link:Explorable_%u", id);
                else StrPrintfA(page, sizeof page, "Game_link:Mission_%u", id);
                break;
            case UI_WEBLINK_SKILL: StrPrintfA(page, sizeof page, "Game_link:Skill_%u", id); break;
            default: StrPrintfA(page, sizeof page, "Game_link:Skills_for_profession_%u", id); break;
        }
        OsUrlBuildText(kWikiPage, page, size, out);
    }
    KV_ASSERTM(out[0], "UiCtlWebLink: empty address");
}

std::string UiWebLinkTipText(const char* url) {
    std::string rest = url;
    // The scheme goes first: the search below would otherwise stop at its slashes and leave just
    // http: of a wiki address. The wiki test still gets the whole address.
    if (StrCmpIA(url, "http://", 7) == 0) rest.erase(0, 7);
    if (UiIsWikiUrl(url)) {
        const size_t slash = rest.find('/');
        if (slash != std::string::npos) rest.resize(slash);
    }
    return rest;
}

namespace IUiCtlWebLink {

// Creates one child, the button with id 0, which the handlers below look up or match by that id.
// Link and label are independent: setting one leaves the other.
class CWebLink : public UiCtlInstance {
public:
    void OnAttach(uintptr_t) override {
        const u16* label = TextGet(kLabelText);
        label_ = TextChars(label ? label : kNoLabel);
        const u32 button = FrameCreate(frameId, kButtonStyle, 0, CtlTextBtnProc, 0, nullptr);
        CtlTextBtnSetText(button, label_.c_str());
        // With a page link set from the start, a click before any set message has an address to
        // open.
        UiWebLinkSet(&link_, UI_WEBLINK_PAGE, kStartPage, 0);
        BuildTip(frameId, link_);
        FrameRegisterNotify(frameId, FrMsgFontsChanged);
    }
    void OnChildNotify(uintptr_t w) override {
        const auto* n = reinterpret_cast<const FrNotifyInfo*>(w);
        if (!n || n->childId != 0) return;
        if (n->code == CTL_TEXT_BTN_NOTIFY_CLICK) {
            char url[256];
            UiWebLinkBuildUrl(link_, url, sizeof url);
            UiOpenUrl(url);
        } else if (n->code == CTL_TEXT_BTN_NOTIFY_DECODED) {
            FrameNotifyParent(frameId, UI_WEBLINK_NOTIFY_DECODED, n->wparam, n->lparam);
        }
    }
    void OnSize(uintptr_t w) override {
        const auto* m = reinterpret_cast<const FrSizeMsg*>(w);
        if (const u32 button = Child(0)) FrameSetRect(button, {0, 0}, {m->clientWidth, m->clientHeight});
    }
    void OnMeasure(uintptr_t w) override {
        const auto* m = reinterpret_cast<const FrMeasureMsg*>(w);
        const u32 button = Child(0);
        FrSizeF size = button ? FrameMeasure(button, {m->availableWidth, m->availableHeight}) : FrSizeF{0, 0};
        // The button fills the client area, so the tall style's 8 units go to it: a button
        // measured 20 high asks for 28.
        if (FrameTestStyle(frameId, UI_WEBLINK_TALL)) size.h += 8;
        FrameAnswerMeasure(w, size);
    }
    void OnFontsChanged(uintptr_t) override { BuildTip(frameId, link_); }
    // The binding sends messages from 64 up straight here, past UiCtlDispatch, so this method must
    // hand unknown ones to FrameDefProc itself.
    u32 OnControl(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
        switch (info->code) {
            case UI_WEBLINK_MSG_SET_PAGE:
            case UI_WEBLINK_MSG_SET_QUEST:
            case UI_WEBLINK_MSG_SET_GUILD:
            case UI_WEBLINK_MSG_SET_MAP:
            case UI_WEBLINK_MSG_SET_SKILL:
            case UI_WEBLINK_MSG_SET_PROFESSION:
                // The offset from the first set message is the link kind, so these messages must
                // keep the order of the kinds. A refused value leaves the tooltip as it was.
                if (UiWebLinkSet(&link_, info->code - UI_WEBLINK_MSG_SET_PAGE, w, l)) BuildTip(frameId, link_);
                return 0;
            case UI_WEBLINK_MSG_GET_LABEL: *reinterpret_cast<std::u16string*>(w) = label_; return 0;
            // OnAttach sets a link and a refused set keeps it, so the answer is 1.
            case UI_WEBLINK_MSG_IS_SET: *reinterpret_cast<u32*>(w) = 1; return 0;
            case UI_WEBLINK_MSG_SET_LABEL:
                // A null text clears the label.
                label_ = w ? reinterpret_cast<const char16_t*>(w) : u"";
                if (const u32 button = Child(0)) CtlTextBtnSetText(button, label_.c_str());
                return 0;
            default: return FrameDefProc(info, w, l);
        }
    }

private:
    UiWebLink link_{};
    std::u16string label_;
};

}  // namespace IUiCtlWebLink

u32 UiCtlWebLinkProc(const FrMsgInfo* info, uintptr_t wparam, uintptr_t lparam) {
    return UiCtlBind<CWebLink>::Proc(info, wparam, lparam);
}

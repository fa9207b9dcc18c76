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
#include "ui/UiTip.h"

namespace IUiCtlWebLink {

constexpr u32 kWikiPage = 20;
constexpr u32 kQuests = 1440, kSkills = 3410, kLastMap = 876, kLastProfession = 10;
constexpr u32 kMapTypeWord = 3, kExplorableMapType = 2;
constexpr u32 kButtonStyle = 768, kLabelText = 3, kStartPage = 4, kTipFlags = 2048;

struct State {
    u32 frame;
    u32 set;
    UiWebLink link;
    std::u16string label;
};

State* StateOf(const FrMsgInfo* info) { return info->data ? reinterpret_cast<State*>(*info->data) : nullptr; }

const u16 kNoLabel[] = {0};

void BuildTip(State* s) {
    const u32 button = FrameGetChild(s->frame, 0);
    if (!button) return;
    char url[256];
    UiWebLinkBuildUrl(s->link, url, sizeof url);
    const std::string tip = UiWebLinkTipText(url);
    std::vector<char16_t> wide(tip.size() + 1);
    OsStrFromAnsi(wide.data(), tip.c_str(), s32(wide.size()));
    const u16* coded = TextFormat(8, {TextStr(7, wide.data())});
    const u32 bytes = u32(TextEnd(coded) - coded) * sizeof(u16);
    FrameSetTooltip(button, kTipFlags, UiTipProc, coded, bytes);
}

}  // namespace IUiCtlWebLink

using namespace IUiCtlWebLink;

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
                std::u16string name = link.guild;
                for (char16_t& c : name)
                    if (c == u' ') c = u'_';
                const s32 bytes = OsStrToUtf8(nullptr, name.c_str(), 0);
                std::vector<char> utf8(size_t(bytes > 0 ? bytes : 0) + 1, 0);
                OsStrToUtf8(utf8.data(), name.c_str(), s32(utf8.size()));
                std::vector<char> escaped(OsUrlEncodedSize(utf8.data()));
                OsUrlEncode(escaped.data(), utf8.data(), u32(escaped.size()));
                StrPrintfA(page, sizeof page, "Guild:%s", escaped.data());
                break;
            }
            case UI_WEBLINK_MAP:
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
    if (StrCmpIA(url, "http://", 7) == 0) rest.erase(0, 7);
    if (UiIsWikiUrl(url)) {
        const size_t slash = rest.find('/');
        if (slash != std::string::npos) rest.resize(slash);
    }
    return rest;
}

u32 UiCtlWebLinkProc(const FrMsgInfo* info, uintptr_t wparam, uintptr_t lparam) {
    State* s = StateOf(info);
    switch (info->code) {
        case FrMsgAttach: {
            const u32 r = FrameDefProc(info, wparam, lparam);
            s = new State{info->frameId, 1, {}, {}};
            *info->data = reinterpret_cast<uintptr_t>(s);
            const u16* label = TextGet(kLabelText);
            s->label = TextChars(label ? label : kNoLabel);
            const u32 button = FrameCreate(info->frameId, kButtonStyle, 0, CtlTextBtnProc, 0, nullptr);
            CtlTextBtnSetText(button, s->label.c_str());
            UiWebLinkSet(&s->link, UI_WEBLINK_PAGE, kStartPage, 0);
            BuildTip(s);
            FrameRegisterNotify(info->frameId, FrMsgFontsChanged);
            return r;
        }
        case FrMsgDetach:
            delete s;
            *info->data = 0;
            break;
        case FrMsgChildNotify: {
            const auto* n = reinterpret_cast<const FrNotifyInfo*>(wparam);
            if (!s || n->childId != 0) break;
            if (n->code == CTL_TEXT_BTN_NOTIFY_CLICK) {
                char url[256];
                UiWebLinkBuildUrl(s->link, url, sizeof url);
                UiOpenUrl(url);
                return 0;
            }
            if (n->code == CTL_TEXT_BTN_NOTIFY_DECODED) {
                FrameNotifyParent(info->frameId, UI_WEBLINK_NOTIFY_DECODED, n->wparam, n->lparam);
                return 0;
            }
            break;
        }
        case FrMsgSize: {
            const auto* m = reinterpret_cast<const FrSizeMsg*>(wparam);
            if (const u32 button = FrameGetChild(info->frameId, 0))
                FrameSetRect(button, {0, 0}, {m->clientWidth, m->clientHeight});
            return 0;
        }
        case FrMsgMeasure: {
            const auto* m = reinterpret_cast<const FrMeasureMsg*>(wparam);
            const u32 button = FrameGetChild(info->frameId, 0);
            *m->out = button ? FrameMeasure(button, {m->availableWidth, m->availableHeight}) : FrSizeF{0, 0};
            if (info->style & UI_WEBLINK_TALL) m->out->h += 8;
            return 0;
        }
        case FrMsgFontsChanged:
            if (s) BuildTip(s);
            return 0;
        case UI_WEBLINK_MSG_SET_PAGE:
        case UI_WEBLINK_MSG_SET_QUEST:
        case UI_WEBLINK_MSG_SET_GUILD:
        case UI_WEBLINK_MSG_SET_MAP:
        case UI_WEBLINK_MSG_SET_SKILL:
        case UI_WEBLINK_MSG_SET_PROFESSION:
            if (s && UiWebLinkSet(&s->link, info->code - UI_WEBLINK_MSG_SET_PAGE, wparam, lparam)) BuildTip(s);
            return 0;
        case UI_WEBLINK_MSG_GET_LABEL:
            *reinterpret_cast<std::u16string*>(wparam) = s ? s->label : std::u16string();
            return 0;
        case UI_WEBLINK_MSG_IS_SET:
            *reinterpret_cast<u32*>(wparam) = s ? s->set : 0;
            return 0;
        case UI_WEBLINK_MSG_SET_LABEL:
            if (!s) return 0;
            s->label = wparam ? reinterpret_cast<const char16_t*>(wparam) : u"";
            if (const u32 button = FrameGetChild(info->frameId, 0)) CtlTextBtnSetText(button, s->label.c_str());
            return 0;
        default: break;
    }
    return FrameDefProc(info, wparam, lparam);
}

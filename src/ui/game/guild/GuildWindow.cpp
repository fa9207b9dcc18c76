/*
 * Builds the guild window and its navigation, and keeps a small record that outlives both. CWindow
 * holds one content child and replaces it when guild data is updated, cleared or ready: the
 * navigation for a player with a guild, the invitations page for one without. CNav fills its
 * title, status line and travel button from the guild client when attached and refreshes them as
 * notifications arrive. The page last shown goes into the shared s_context, which has to exist
 * before a CNav is attached.
 */
#include "ui/game/guild/GuildWindow.h"

#include <string>

#include "base/rtl/ByteLe.h"
#include "base/rtl/EdAssert.h"
#include "client/CliUiMsg.h"
#include "client/GuCliApi.h"
#include "client/MsCliApi.h"
#include "const/ConstChar.h"
#include "const/ConstMission.h"
#include "engine/controls/CtlBtn.h"
#include "engine/controls/CtlPage.h"
#include "engine/controls/CtlText.h"
#include "engine/controls/CtlTextMl.h"
#include "frames/FrApi.h"
#include "frames/FrForm.h"
#include "frames/FrMouse.h"
#include "frames/FrMsg.h"
#include "frames/FrRelation.h"
#include "text/TextApi.h"
#include "text/TextEncode.h"
#include "ui/UiApi.h"
#include "ui/UiCtlInstance.h"
#include "ui/UiMsg.h"
#include "ui/UiTabard.h"
#include "ui/controls/UiCtlBtn.h"
#include "ui/controls/UiCtlMenu.h"
#include "ui/controls/UiCtlSmall.h"
#include "ui/controls/UiMake.h"
#include "ui/game/guild/GuildAlliance.h"
#include "ui/game/guild/GuildInvite.h"
#include "ui/game/guild/GuildRoster.h"
#include "ui/game/guild/GuildStatus.h"
#include "ui/game/guild/GuildTransaction.h"

namespace IGuildWindow {

// Owned here: made by GuildContextCreate, freed by GuildContextDestroy, null outside that span.
GuildContext* s_context = nullptr;
constexpr u32 kNone = 537;

u32 Child(u32 f, u32 id) { return FrameGetChild(f, id); }

// A guild text as a parameter: escaped, never markup.
std::u16string Field(const char16_t* text, u32 units) {
    // Stops at the first zero or after the given number of units, so a text that fills its array
    // without a terminator is still read within bounds. A null text gives an empty string.
    std::u16string s;
    for (u32 i = 0; text && i < units && text[i]; ++i) s.push_back(text[i]);
    return s;
}

void Travel(u32 nav) {
    const u32 b = Child(nav, kGuildNavTravel);
    if (!b) return;
    const u32 own = GuCliGetOwnGuildIndex();
    // Both conditions have to hold: a region that allows travel and a guild value of at least 40,
    // so 39 hides the button.
    FrameShow(b, GuildRegionAllowsTravel() && GuCliGetGuildValue(own) >= 40);
}

void StatusLine(u32 nav) {
    if (const u32 t = Child(nav, kGuildNavStatus)) CtlTextMlSetText(t, TextChars(GuildNavStatusLine()));
}

void Title(u32 nav) {
    const u32 own = GuCliGetOwnGuildIndex();
    // The strings are named locals because TextStr is handed pointers into them, which have to
    // stay valid until TextFormat returns.
    const std::u16string name = Field(GuCliGetGuildName(own), kGuCliGuildNameUnits),
                         tag = Field(GuCliGetGuildTag(own), kGuCliTagUnits);
    if (const u32 t = Child(nav, kGuildNavGuild))
        CtlTextSetText(t, TextChars(TextFormat(510, {TextStr(7, name.c_str()), TextStr(8, tag.c_str())})));
}

void Rebuild(u32 window) {
    // The old content goes first because the new one takes the same child id. Without guild data
    // the window then stays empty until a later notification calls this again. An own guild index
    // of 0 means no guild and selects the invitations page.
    if (const u32 old = Child(window, kGuildWindowContent)) FrameDestroy(old);
    if (!GuCliHasGuildData()) return;
    FrameCreate(window, 128, kGuildWindowContent, GuCliGetOwnGuildIndex() ? GuildNavProc : GuildInviteIncomingProc, 0,
                nullptr);
}

}  // namespace IGuildWindow

bool GuildInOwnHall() {
    // A hall map is the own hall unless the own guild record carries the server's flag.
    return MsCliGetMapType() == 4 && !GuCliIsGuildFlag4(GuCliGetOwnGuildIndex());
}

bool GuildRegionAllowsTravel() {
    // An observer's own place is the map it came from, not the match it watches.
    const u32 back = MsCliGetReturnMapId();
    // The bound keeps the table lookup valid; a return map outside it falls through to the region
    // of the current map.
    if (MsCliIsObserving() && back < kConstMissionCount) return ConstMissionGet(back)[1] != 1;
    return MsCliGetMapRegion() != 1;
}

using namespace IGuildWindow;

bool GuildTabardShow(u32 tabard, u32 guild) {
    static_assert(kGuCliTabardWords * 4 == kUiTabardDesignBytes);
    const u32* words = guild ? GuCliGetGuildTabard(guild) : nullptr;
    // Without a tabard frame nothing is sent; the call then just answers whether the guild has a
    // design. Guild 0 counts as having none.
    if (!tabard) return words != nullptr;
    u8 design[kUiTabardDesignBytes];
    // Word i lands at byte 4 * i, so word 2 fills bytes 8 to 11. Without words the array stays
    // uninitialized, which is why a null pointer is sent in that case.
    if (words)
        for (u32 i = 0; i < kGuCliTabardWords; ++i) LePut32(design + 4 * i, words[i]);
    const UiTabardDesign d{0, words ? design : nullptr};
    FrameSendMessage(tabard, UI_TABARD_MSG_SET_DESIGN, uintptr_t(&d), 0);
    return words != nullptr;
}

void GuildContextCreate() {
    KV_ASSERTM(!s_context, "GuildContext: created twice");
    s_context = new GuildContext{};
}

void GuildContextDestroy() {
    delete s_context;
    s_context = nullptr;
}

void GuildContextReset() {
    // Overwrites in place, so pointers from GuildContextGet stay valid; without a record nothing
    // happens.
    if (s_context) *s_context = GuildContext{};
}

u32 GuildContextExists() { return s_context != nullptr; }

GuildContext* GuildContextGet() {
    KV_ASSERTM(s_context, "GuildContext: asked for before the game view made it");
    return s_context;
}

const u16* GuildNavStatusLine() {
    const u32 own = GuCliGetOwnGuildIndex();
    // 4 stands for no allegiance: if the call leaves it or gives a larger value, the line shows
    // text 537 instead of looking up a name.
    u32 first = 4, second = 0;
    GuCliGetAllianceRange(&first, &second);
    const u32* a = GuCliGetGuildFirstValue(own);
    const u16* hall = TextGet(UiMapKindTextId(s32(GuCliGetGuildSixthValue(own))));
    const u16* allegiance = first >= 4 ? TextGet(kNone) : TextGet(ConstCharGetAllegianceName(first));
    // The guild client keeps no text of the guild record: the line shows "none" for it.
    return TextFormat(31242, {TextNum(1, a ? *a : 0), TextNum(2, second), TextNum(3, GuCliGetGuildSecondValue(own)),
                              TextCoded(10, hall), TextCoded(11, TextGet(kNone)), TextCoded(12, allegiance)});
}

namespace IGuildWindow {

class CWindow : public UiCtlInstance {
public:
    void OnAttach(uintptr_t) override {
        // The transaction state spans the attached life of the window: it is made before the
        // result notification that feeds it is registered, and OnDetach destroys it.
        GuildTransactionCreate();
        for (u32 code : {UI_MSG_GUILD_UPDATED, UI_MSG_GUILD_CLEARED, UI_MSG_GUILD_DATA_READY, UI_MSG_GUILD_REQUEST_RESULT})
            FrameRegisterNotify(frameId, code);
        Rebuild(frameId);
    }
    void OnDetach() override { GuildTransactionDestroy(); }
    u32 OnControl(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
        switch (info->code) {
            case UI_MSG_GUILD_UPDATED:
            case UI_MSG_GUILD_CLEARED:
            case UI_MSG_GUILD_DATA_READY: Rebuild(frameId); return 0;
            case UI_MSG_GUILD_REQUEST_RESULT: GuildTransactionOnResult(reinterpret_cast<const u32*>(w)); return 0;
            default: return FrameDefProc(info, w, l);
        }
    }
};

class CNav : public UiCtlInstance {
public:
    void OnAttach(uintptr_t) override {
        const u32 f = frameId;
        FrameCreate(f, 0x21000, kGuildNavGuild, UiCtlDropMenuEntryProc, 0, u"TxtGuild");
        if (const u32 t = FrameCreate(f, 0, kGuildNavStatus, CtlTextMlProc, 0, u"TxtStatus")) FrameSetMouseFlags(t, 0, ~0u);
        // The label is picked once, when the navigation is built; a click asks GuildInOwnHall
        // again.
        if (const u32 b = UiMakeButton(f, kGuildNavTravel, UI_BTN_STYLE_BACKGROUND, GuildInOwnHall() ? 512 : 511, u"BtnTravel"))
            FrameSetLayer(b, 1);
        if (const u32 pages = FrameCreate(f, 0, kGuildNavPages, UiCtlPageProc, 0, u"Pages")) {
            struct Page {
                u32 title;
                FrProc proc;
                const char16_t* name;
            };
            const Page kPages[4] = {{535, GuildRosterProc, u"GuildRoster"},
                                    {536, GuildStatusProc, u"GuildStatus"},
                                    {534, GuildInviteIncomingProc, u"GuildInviteIncoming"},
                                    {533, GuildAllianceProc, u"GuildAlliance"}};
            for (u32 i = 0; i < 4; ++i) CtlPageAddPage(pages, TextChars(TextGet(kPages[i].title)), 0, s32(i), kPages[i].proc, 0);
            // Read after the pages are added, since the page to show has to exist by then.
            const u32 page = GuildContextGet()->page;
            if (page < 4) FrameSendMessage(pages, CTL_PAGE_MSG_SHOW, page, 0);
        }
        FrameApplyLayout(f, u"GuildNav");
        for (u32 code : {UI_MSG_ALLIANCE_MEMBER_ADDED, UI_MSG_ALLIANCE_MEMBER_REMOVED, UI_MSG_GUILD_RECORD_LONG,
                         UI_MSG_GUILD_RECORD, UI_MSG_GUILD_FIFTH_CHANGED, UI_MSG_GUILD_THIRD_CHANGED,
                         UI_MSG_GUILD_FIRST_CHANGED, UI_MSG_GUILD_SECOND_CHANGED, UI_MSG_GUILD_STATUS_CHANGED,
                         UI_MSG_GUILD_SERVER_NOTICE})
            FrameRegisterNotify(f, code);
        Title(f);
        StatusLine(f);
        Travel(f);
    }
    void OnChildNotify(uintptr_t w) override {
        const auto* n = reinterpret_cast<const FrNotifyInfo*>(w);
        if (!n) return;
        const u32 f = frameId;
        if (n->childId == kGuildNavTravel && n->code == CTL_BTN_NOTIFY_ACTIVATED) {
            if (GuildInOwnHall()) {
                FrameBroadcast(UI_MSG_TRAVEL_BACK, 0, 0);
            } else if (const u8* key = GuCliGetOwnGuildKey()) {
                // Listeners get a stack copy, so the 16 bytes stay put for the whole broadcast
                // whatever happens to the guild record meanwhile.
                u8 copy[16];
                for (u32 i = 0; i < 16; ++i) copy[i] = key[i];
                FrameBroadcast(UI_MSG_TRAVEL_KEY, uintptr_t(copy), 0);
            }
            // The broadcast may have closed the window and this object with it.
            if (FrameIsValid(f))
                if (const u32 b = FrameGetChild(f, kGuildNavTravel)) FrameEnable(b, 0);
        } else if (n->childId == kGuildNavPages && n->code == CTL_PAGE_NOTIFY_SHOWN && GuildContextExists()) {
            // GuildContextGet asserts without a record, so the condition above asks first. The
            // next CNav opens on the page stored here.
            GuildContextGet()->page = u32(n->wparam);
        }
    }
    u32 OnControl(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
        switch (info->code) {
            case UI_MSG_GUILD_STATUS_CHANGED: {
                const auto* r = reinterpret_cast<const u32*>(w);
                // r[0] is the guild that changed; changes of other guilds leave the button alone.
                if (r && r[0] == GuCliGetOwnGuildIndex()) Travel(frameId);
                return 0;
            }
            case UI_MSG_GUILD_SERVER_NOTICE:
                Travel(frameId);
                Title(frameId);
                StatusLine(frameId);
                return 0;
            default:
                // The other registered notifications end here and refresh the status line alone.
                // They need no payload check, because the text is rebuilt from the client's
                // current values.
                if (info->code >= FrMsgUiBase) {
                    StatusLine(frameId);
                    return 0;
                }
                return FrameDefProc(info, w, l);
        }
    }
};

}  // namespace IGuildWindow

u32 GuildWindowProc(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
    return UiCtlBind<CWindow>::Proc(info, w, l);
}

u32 GuildNavProc(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
    return UiCtlBind<CNav>::Proc(info, w, l);
}

/*
 * Keeps a working copy of the design and moves it between three picker children, the character
 * doll and the send command. A change in a picker makes the page collect that picker's words,
 * dress the doll and work out the accept button again. The accept button sends the copy and sets a
 * pending bit, which the transaction's answer clears. The page swaps between this designer and a
 * short help view as the guild membership comes and goes, and Clear must run between two builds
 * because it undoes the message registrations of the current mode.
 */
#include "ui/game/merchant/VnGuildTabard.h"

#include <algorithm>

#include "base/rtl/EdAssert.h"
#include "client/ChCliApi.h"
#include "client/ChCliCmd.h"
#include "client/ChCliVendor.h"
#include "client/CliUiMsg.h"
#include "client/GuCliApi.h"
#include "client/ItCliApi.h"
#include "engine/controls/CtlBtn.h"
#include "engine/controls/CtlText.h"
#include "frames/FrApi.h"
#include "frames/FrForm.h"
#include "frames/FrRelation.h"
#include "frames/FrText.h"
#include "text/TextApi.h"
#include "ui/UiCtlInstance.h"
#include "ui/UiError.h"
#include "ui/controls/UiCtlBtn.h"
#include "ui/controls/UiMake.h"
#include "ui/game/merchant/VnFrame.h"
#include "ui/game/merchant/VnGuildTabardPickers.h"
#include "ui/game/merchant/VnShared.h"
#include "ui/hud/GmAgentDoll.h"
#include "ui/game/controls/GmDoll.h"
#include "ui/game/controls/GmGold.h"

namespace {

// kModeNone holds before the first build and between Clear and the next one.
enum : u32 { kModeNone = 0, kModeEmpty = 1, kModeDesigner = 2 };
// The children that answer VN_TABARD_MSG_RANDOM and VN_TABARD_MSG_GET; Randomise walks this list
// twice.
constexpr u32 kPickers[] = {kVnTabColor, kVnTabEmblem, kVnTabPattern};
// The doll's views: the whole figure, and closer on the tabard.
constexpr u32 kViewWhole = 1, kViewClose = 6;
// One list for registering and unregistering, so that the two stay matched when a code is added.
constexpr u32 kDesignerCodes[] = {UI_MSG_TRANSACTION_FAILED, UI_MSG_TRANSACTION_DONE, UI_MSG_GOLD_CHANGED,
                                  UI_MSG_GUILD_RECORD,       UI_MSG_GUILD_RECORD_LONG, UI_MSG_GUILD_CLEARED};

class TabardPage : public UiCtlInstance {
public:
    u32 flags = 0;  // bit 0: a design is pending
    u32 fee = 0;
    u32 mode = kModeNone;
    // The working copy: the doll wears it, Differs compares it and Send sends it.
    GuildTabard tabard = {};
    // Tells which view the next press of the zoom button shows: 1 for the close one, 0 for the
    // whole figure.
    u32 zoom = 1;

    static u32 Gold() { return ItCliHasOwnInventory() ? ItCliGetGoldCharacter() : 0; }

    // The font changes in the designer alone, so the mode has to be set before this is called.
    void Help(u32 text) {
        if (const u32 t = UiMakeText(frameId, kVnTabHelp, 0x10000, text, u"TxtHelp"); t && mode == kModeDesigner) FrameSetFont(t, 8);
    }
    void BuildEmpty() {
        mode = kModeEmpty;
        Help(1037);
        UiMakeButton(frameId, kVnTabExit, UI_BTN_STYLE_BACKGROUND, 967, u"BtnCancel");
        // This view waits for the guild data to change, then the page is built again.
        FrameRegisterNotify(frameId, UI_MSG_GUILD_UPDATED);
        FrameApplyLayout(frameId, u"VnGuildTabard-Empty");
    }
    void BuildDesigner() {
        mode = kModeDesigner;
        for (u32 code : kDesignerCodes) FrameRegisterNotify(frameId, code);
        // The result is null when the guild has no design or one outside the ranges. The log is
        // asked for here and not in Differs, which runs at each Update and would repeat the line.
        const u32* own = VnOwnGuildTabard(true);
        // A copy of the guild's words for the pickers to read while they attach. They keep no
        // pointer to it, so a local is enough.
        GuildTabard guild = {};
        if (own) std::copy(own, own + kGuCliTabardWords, guild.words);
        const uintptr_t param = own ? uintptr_t(&guild) : 0;
        Help(1027);
        if (const u32 doll = FrameCreate(frameId, 0, kVnTabDoll, GmAgentDollProc, 0, u"Doll")) {
            FrameSetLayer(doll, -1);
            FrameSendMessage(doll, GmAgentDollSetAgent, ChCliGetOwnAgentId(), 0);
            const GmDollFrameMsg view{kViewWhole, 0};
            FrameSendMessage(doll, GmAgentDollFrame, uintptr_t(&view), 0);
        }
        // The button has no text; the pushed handler draws its face.
        if (const u32 zoomButton = UiMakeButton(frameId, kVnTabZoom, UI_BTN_STYLE_BACKGROUND, UI_NO_TEXT, u"BtnZoom"))
            FramePushHandler(zoomButton, VnTabardArrowLookProc, kVnArrowZoom);
        FrameCreate(frameId, 0, kVnTabColor, VnGuildTabardColorProc, param, u"ColorPicker");
        FrameCreate(frameId, 0, kVnTabPattern, VnGuildTabardPatternProc, param, u"PatternPicker");
        FrameCreate(frameId, 0, kVnTabEmblem, VnGuildTabardEmblemProc, param, u"EmblemPicker");
        if (const u32 g = FrameCreate(frameId, UI_BTN_STYLE_BACKGROUND, kVnTabGold, GmGoldProc, 0, u"Gold"))
            FrameSendMessage(g, GM_GOLD_MSG_SET_AMOUNT, fee, 0);
        UiMakeButton(frameId, kVnTabAccept, UI_BTN_STYLE_BACKGROUND, 35, u"BtnAccept");
        UiMakeButton(frameId, kVnTabRandom, UI_BTN_STYLE_BACKGROUND, 34, u"BtnRandom");
        UiMakeButton(frameId, kVnTabExit, UI_BTN_STYLE_BACKGROUND, 967, u"BtnCancel");
        // An existing design is shown as it is, which leaves the accept button off until something
        // differs. Without one the pickers make a random start, so they have to exist by now.
        if (own) {
            tabard = guild;
            Dress();
            Update();
        } else {
            Randomise();
        }
        FrameApplyLayout(frameId, u"VnGuildTabard-Full");
    }
    // Removes all children and the registrations that the current mode made. The mode is read
    // before it is reset, since it tells which set to undo.
    void Clear() {
        FrameDestroyChildren(frameId);
        if (mode == kModeEmpty) {
            FrameUnregisterNotify(frameId, UI_MSG_GUILD_UPDATED);
        } else {
            for (u32 code : kDesignerCodes) FrameUnregisterNotify(frameId, code);
        }
        mode = kModeNone;
    }

    void Dress() {
        if (const u32 doll = Child(kVnTabDoll)) FrameSendMessage(doll, GmAgentDollSetTabard, uintptr_t(tabard.words), 0);
    }
    // Each picker writes its own words and leaves the others, so one picker can be collected
    // without losing the rest of the design.
    void Collect(u32 picker) {
        if (const u32 p = Child(picker)) FrameSendMessage(p, VN_TABARD_MSG_GET, uintptr_t(&tabard), 0);
    }
    // The pickers do not notify the page when they randomise, so the page collects from them
    // itself. The doll is dressed once, after all three are in.
    void Randomise() {
        for (u32 p : kPickers)
            if (const u32 c = Child(p)) FrameSendMessage(c, VN_TABARD_MSG_RANDOM, 0, 0);
        for (u32 p : kPickers) Collect(p);
        Dress();
        Update();
    }
    // A guild without a usable design counts as different, so its first design can be sent.
    // Otherwise one unequal word is enough.
    bool Differs() const {
        const u32* own = VnOwnGuildTabard(false);
        return !own || !std::equal(own, own + kGuCliTabardWords, tabard.words);
    }
    // The accept button needs all of these: nothing pending, a guild, gold for the fee, a member
    // type of at least 5 and a design that differs from the guild's. A change back to the current
    // design turns it off again.
    void Update() {
        const u32 b = Child(kVnTabAccept);
        if (!b) return;
        const bool can = !(flags & 1) && GuCliGetOwnGuildIndex() != 0 && Gold() >= fee &&
                         GuCliGetOwnMemberType() >= kVnTabardMemberType && Differs();
        FrameEnable(b, can ? 1 : 0);
    }
    void Send() {
        // Every word but the last two is one byte of the message.
        u8 design[5];
        for (u32 i = 0; i < 5; ++i) design[i] = u8(tabard.words[i]);
        // The emblem goes as a whole word since its number is bounded by a table count, not by a
        // byte.
        ChCliGuildTabard(fee, design, tabard.words[kTabardEmblem], tabard.words[kTabardKept]);
        if (const u32 b = Child(kVnTabAccept)) FrameEnable(b, 0);
        // Holds the button off in Update until the answer comes.
        flags |= 1;
    }
    // Shows the view that zoom asks for, then flips it. After the attach zoom is 1, so the first
    // press shows view 6 and leaves 0, and the second shows view 1 and leaves 1.
    void Zoom() {
        const GmDollFrameMsg view{zoom ? kViewClose : kViewWhole, 0};
        if (const u32 doll = Child(kVnTabDoll)) FrameSendMessage(doll, GmAgentDollFrame, uintptr_t(&view), 0);
        zoom = zoom ? 0 : 1;
    }

    void OnAttach(uintptr_t w) override {
        const uintptr_t param = w ? *reinterpret_cast<const uintptr_t*>(w) : 0;
        const auto* r = reinterpret_cast<const ChCliTransaction*>(param);
        KV_ASSERTM(r && r->kind == kVnKindTabard, "VnGuildTabard: not a tabard record");
        // Set before either build, since the designer shows the fee and Update compares the gold
        // with it.
        fee = r->value;
        zoom = 1;
        if (GuCliGetOwnGuildIndex()) BuildDesigner();
        else BuildEmpty();
    }
    void OnChildNotify(uintptr_t w) override {
        const auto* n = reinterpret_cast<const FrNotifyInfo*>(w);
        // This test stands before the switch, so a picker's change gets through just when it
        // carries this same code value.
        if (!n || n->code != CTL_BTN_NOTIFY_ACTIVATED) return;
        switch (n->childId) {
            case kVnTabColor:
            case kVnTabEmblem:
            case kVnTabPattern:
                Collect(n->childId);
                Dress();
                Update();
                break;
            case kVnTabZoom: Zoom(); break;
            case kVnTabAccept: Send(); break;
            case kVnTabRandom: Randomise(); break;
            case kVnTabExit: FrameNotifyParent(frameId, VN_PAGE_NOTIFY_CLOSE, 0, 0); break;
            default: break;
        }
    }
    u32 OnControl(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
        const auto* words = reinterpret_cast<const u32*>(w);
        switch (info->code) {
            case UI_MSG_TRANSACTION_FAILED: {
                // An answer counts if it is a tabard transaction and one is pending; others belong
                // to someone else.
                if (mode != kModeDesigner || !words || words[0] != kVnKindTabard || !(flags & 1)) break;
                // Cleared ahead of Update, so that the same design can be sent again if the
                // conditions still hold.
                flags &= ~1u;
                Update();
                // Frees the child id for the new error.
                if (const u32 old = Child(kVnTabError)) FrameDestroy(old);
                UiErrorFrameCreate(frameId, kVnTabError, TextGet(VnTransactionErrorText(kVnKindTabard, words[1])), 0, 0);
                break;
            }
            case UI_MSG_TRANSACTION_DONE:
                if (mode != kModeDesigner || !words || words[0] != kVnKindTabard || !(flags & 1)) break;
                flags &= ~1u;
                FrameNotifyParent(frameId, VN_PAGE_NOTIFY_CLOSE, 0, 0);
                break;
            // Each of these can change a condition of the accept button: the gold, or the guild's
            // data that the design is compared with.
            case UI_MSG_GOLD_CHANGED:
            case UI_MSG_GUILD_RECORD:
            case UI_MSG_GUILD_RECORD_LONG:
                if (mode == kModeDesigner) Update();
                break;
            case UI_MSG_GUILD_CLEARED:
                if (mode != kModeDesigner) break;
                // The designer's children and registrations go before the help view makes its own.
                Clear();
                BuildEmpty();
                break;
            case UI_MSG_GUILD_UPDATED:
                if (mode != kModeEmpty) break;
                // Needed even if the help view follows again, as BuildEmpty makes the same
                // children and registers the same message anew.
                Clear();
                // The update may come before the membership itself.
                if (GuCliGetOwnGuildIndex()) BuildDesigner();
                else BuildEmpty();
                break;
            default: break;
        }
        return FrameDefProc(info, w, l);
    }
};

}  // namespace

u32 VnGuildTabardProc(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
    return UiCtlBind<TabardPage>::Proc(info, w, l);
}

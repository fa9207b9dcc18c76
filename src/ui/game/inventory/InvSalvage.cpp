/*
 * Implements the salvage window, the entries of its option list, and the window that confirms an
 * upgrade. The salvage window reads a creation record, offers one entry for each component present
 * plus, where allowed, one for materials, and turns the chosen entry into a message to the server.
 * Choosing materials while components are present asks for confirmation first. Windows destroy
 * themselves through their frames, so after a close no member may be used. Layout works with y
 * growing upwards: measuring adds up the parts, and sizing places them from the top down.
 */
#include "ui/game/inventory/InvSalvage.h"

#include "avatars/CpsApi.h"
#include "avatars/CpsPlayer.h"
#include "base/rtl/EdAssert.h"
#include "base/rtl/Handle.h"
#include "base/rtl/Log.h"
#include "client/ChCliApi.h"
#include "client/ChCliTitle.h"
#include "client/CharData.h"
#include "client/ItCliApi.h"
#include "engine/controls/CtlBtn.h"
#include "engine/controls/CtlDef.h"
#include "engine/controls/CtlFrameList.h"
#include "engine/controls/CtlImageList.h"
#include "engine/controls/CtlTextMl.h"
#include "engine/controls/DlgMsg.h"
#include "frames/FrApi.h"
#include "frames/FrContent.h"
#include "frames/FrLayoutPass.h"
#include "frames/FrModel.h"
#include "frames/FrMsg.h"
#include "frames/FrRect.h"
#include "frames/FrText.h"
#include "frames/FrTooltip.h"
#include "platform/storage/File.h"
#include "text/TextApi.h"
#include "text/TextEncode.h"
#include "ui/UiCtlInstance.h"
#include "ui/UiIcon.h"
#include "ui/controls/UiArt.h"
#include "ui/controls/UiCtlBtn.h"
#include "ui/controls/UiCtlDlg.h"
#include "ui/controls/UiMake.h"
#include "ui/game/controls/GmTipItem.h"
#include "ui/game/controls/GmCtlItemImage.h"

namespace IInvSalvage {

constexpr u32 kCancelText = 24, kSalvageText = 38526, kConfirmBoxText = 44177, kYesText = 25, kNoText = 26;
constexpr u32 kPromptStacked = 50580, kPromptComponents = 38527, kPromptMaterials = 51162;
constexpr u32 kDescribeMaterials = 52136, kDescribeComponent = 38528, kOnlyName = 44176;
constexpr u32 kUpgradeQuestion = 52391, kUpgradeConfirmText = 39909;
constexpr u32 kNameFont = 7;
constexpr u32 kWindowIconsFile = 144535, kEntryIconsFile = 175137;
constexpr u32 kSlotListFile = 157726, kSlotListFileAlt = 157728;
constexpr u32 kSelectedCell = 13, kNoItemCell = 3;
constexpr u32 kLockedConstIndex = 1513;
constexpr u32 kKitNoRareComponents = 6;
constexpr u32 kTitleA = 45, kTitleB = 46;

// The guard in front of the item getters: rejects 0 as well as ids the client doesn't know, such
// as an item that has gone in the meantime.
bool ItemKnown(u32 item) {
    return item && ItCliItemExists(item);
}

const u16* NameOf(u32 item, u32 flags) {
    return ItemKnown(item) ? ItCliGetItemName(item, flags, 0) : TextGet(kTextNone);
}

// The file name is built in a local buffer, which is enough because it is used only during the
// load call.
HFrameImageList LoadList(u32 file, FrSizeF cell, FrSizeF texture, u32 count) {
    char16_t name[16];
    FileIdToName(file, name);
    return FrameImageListLoad(0, 7, 0, cell, texture, name, count);
}

// The rank of the tier a title of the own character stands on; 0 without it.
u32 TitleTierValue(u32 title) {
    if (!ChCliGetTitlePoints(title)) return 0;
    // The first word of the title's record is a tier index. It is checked against the tier count
    // before the lookup, so an index out of range gives rank 0.
    const u32 tier = ChCliGetTitleRecord(title).words[0];
    return tier < ChCliTitleTierCount() ? ChCliGetTitleTier(tier).rank : 0;
}

// The slot pictures of the item slots, chosen by the default composite's look.
u32 SlotListFile() {
    CpsItemList list{};
    return CpsGetItemList(nullptr, &list) && CharDataUnpackField(6, list.appearance) ? kSlotListFile
                                                                                    : kSlotListFileAlt;
}

// Creates a text child. With null text the child stays empty and is filled later through
// CtlTextMlSetText().
u32 Markup(u32 parent, u32 id, const u16* coded) {
    const u32 t = FrameCreate(parent, 768, id, CtlTextMlProc, 0, nullptr);
    if (t && coded) CtlTextMlSetText(t, TextChars(coded));
    return t;
}

// A missing or hidden frame measures as zero. The layout code relies on this to let absent parts
// take no room without testing for each one.
FrSizeF Measure(u32 frame, float width) {
    return frame && FrameIsVisible(frame) ? FrameMeasure(frame, {width, 0}) : FrSizeF{0, 0};
}

float Max(float a, float b) {
    return a > b ? a : b;
}

// ---- the salvage window ----

HFrameImageList s_windowIcons = nullptr;

class CInvSalvage final : public UiCtlInstance {
public:
    // The window icons are loaded once for the class and shared by its windows, so a single window
    // must not close them.
    static void OnClassInit() {
        KV_ASSERTM(!s_windowIcons, "InvSalvage: icons loaded twice");
        s_windowIcons = LoadList(kWindowIconsFile, {64, 64}, {256, 64}, 3);
    }
    static void OnClassExit() {
        HandleClose(s_windowIcons);
        s_windowIcons = nullptr;
    }

    // w points to the creation parameter, which is itself a pointer to the record, hence the
    // double indirection. What is needed later is copied into members.
    void OnAttach(uintptr_t w) override {
        const auto* p = w ? *reinterpret_cast<const InvSalvageCreate* const*>(w) : nullptr;
        KV_ASSERTM(p, "InvSalvage: no creation record");
        const u32 f = frameId;
        target = p->target;
        kit = p->kit;
        for (u32 i = 0; i < 3; ++i) components[i] = p->components[i];
        // Decided once, here. It stays true when the stack later shrinks to one, and it selects
        // the prompt and the behaviour in OnDetach().
        stacked = ItemKnown(target) && ItCliGetItemQuantity(target) > 1;
        const u16* name = NameOf(p->item, 255);

        // Another's equipped armour has no chance to tell.
        const u32 position = ItemKnown(target) ? ItCliGetItemEquipPosition(target) : 9;
        // An unknown target gets position 9, just outside the range 2 to 8, so it keeps its
        // description. Without the description child, Select() and the layout simply leave that
        // part out.
        const bool othersArmour =
            position >= 2 && position <= 8 && ItCliGetItemOwner(target) != ChCliGetOwnAgentId();
        if (!othersArmour) Markup(f, kInvSalvageDescription, nullptr);
        UiMakeButton(f, kInvSalvageBtnCancel, 0x8000, kCancelText);
        UiMakeButton(f, kInvSalvageBtnSalvage, 0x8300, kSalvageText);
        const CtlImageListRecord picture{s_windowIcons, 0};
        FrameCreate(f, 0, kInvSalvagePicture, CtlImageListProc, uintptr_t(&picture), nullptr);
        const u32 list = FrameCreate(f, 0x6300, kInvSalvageOptions, CtlFrameListGroupProc, 0, nullptr);

        u32 first = kOptionNone;
        bool anyComponent = false;
        // Empty components get no entry, but the index is kept as the entry's id. With only
        // components[2] set, the list has one entry with id 2, and 2 is what Select() and the
        // server message receive.
        for (u32 i = 0; i < 3; ++i) {
            if (!components[i]) continue;
            anyComponent = true;
            if (first == kOptionNone) first = i;
            const InvSalvageOptionCreate option{components[i], 1};
            if (list) CtlFrameListAddItem(list, 0, i, InvSalvageOptionProc, uintptr_t(&option));
        }
        const u32 infoFlags = ItemKnown(p->item) ? ItCliGetItemFlags(p->item) : 0;
        const u32 constIndex = ItemKnown(p->item) ? ItCliGetItemConstIndex(p->item) : 0;
        const u32 kitKind = ItemKnown(kit) ? ItCliGetModifier606(kit) : 0;
        // Materials are offered only if three tests pass: neither 0x100 nor 0x1000 is set in the
        // item's flags, the item isn't the one with the excluded index, and the kit's kind isn't
        // 6. For example flags 0x1000 shift to 0x10, which meets the mask 0x11, so no entry is
        // added.
        if (((infoFlags >> 8) & 0x11) == 0 && constIndex != kLockedConstIndex && kitKind != kKitNoRareComponents) {
            // A target with this flag is shown with its own picture. Item 0 makes the entry use
            // the general materials picture instead.
            const bool ownPicture = ItemKnown(target) && (ItCliGetItemFlags(target) & 0x80000);
            const InvSalvageOptionCreate option{ownPicture ? target : 0, 1};
            if (list) CtlFrameListAddItem(list, 0, kInvSalvageMaterials, InvSalvageOptionProc, uintptr_t(&option));
            if (first == kOptionNone) first = kInvSalvageMaterials;
        }
        // A stack takes precedence: its prompt is used even when there are components.
        const u32 prompt = stacked ? kPromptStacked : anyComponent ? kPromptComponents : kPromptMaterials;
        Markup(f, kInvSalvagePrompt, TextFormat(prompt, {TextCoded(10, name)}));
        if (first == kOptionNone) {
            // Nothing to choose: only the cancel is left.
            if (const u32 b = Child(kInvSalvageBtnSalvage)) FrameEnable(b, 0);
        } else if (list) {
            // Preselects the first entry added, so a component comes before materials.
            CtlFrameListGroupSet(list, first);
        }
        // Needed so that the window closes when the kit disappears, see OnControl().
        FrameRegisterNotify(f, UI_MSG_ITEM_REMOVED);
    }

    void OnDetach() override {
        // A window opened on a single item broadcasts an empty kit record when it goes, however it
        // was closed. One opened on a stack does not.
        if (!stacked) {
            const u32 none[2] = {0, 0};
            FrameBroadcast(UI_MSG_SALVAGE_KIT, uintptr_t(none), 0);
        }
    }

    // Closing the window is the cancel.
    void OnCloseQuery(uintptr_t out) override {
        if (out) *reinterpret_cast<u32*>(out) = 1;
        // Goes the same way as a press of the button, which sends the cancel message and closes
        // the window. The object may be gone afterwards, so out is written before the click.
        if (const u32 b = Child(kInvSalvageBtnCancel)) CtlBtnClick(b);
    }

    u32 OnControl(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
        if (info->code == INV_SALVAGE_MSG_GET_SELECTED) return selected;
        if (info->code == UI_MSG_ITEM_REMOVED) {
            const auto* r = reinterpret_cast<const u32*>(w);
            // The test for a kit of 0 keeps a window without a kit from closing on a record that
            // holds 0.
            if (r && r[1] == kit && kit) Close();
            return 0;
        }
        return FrameDefProc(info, w, l);
    }

    void OnChildNotify(uintptr_t w) override {
        const auto* n = reinterpret_cast<const FrNotifyInfo*>(w);
        if (!n) return;
        switch (n->childId) {
            case kInvSalvageBtnCancel:
                if (n->code != CTL_BTN_NOTIFY_ACTIVATED) return;
                ItCliSendMsg126();
                Close();
                return;
            case kInvSalvageBtnSalvage:
                if (n->code == CTL_BTN_NOTIFY_ACTIVATED) Salvage();
                return;
            case kInvSalvageConfirmBox:
                if (n->code == DLG_MSG_NOTIFY_BUTTON6) {
                    // Checked again because the item can vanish while the question is open. On
                    // failure TargetKnown() has already closed the window, so the only thing left
                    // is to return.
                    if (!TargetKnown()) return;
                    ItCliSendMsg128();
                    Close();
                } else if (n->code == DLG_MSG_NOTIFY_BUTTON4) {
                    // The answer "no" undoes the disabling done in Salvage(), and the player can
                    // choose again.
                    FrameEnable(frameId, 1);
                }
                return;
            case kInvSalvageOptions:
                if (n->code == CTL_FLIST_NOTIFY_SELECTED) Select(u32(n->wparam));
                return;
            default: return;
        }
    }

    void OnMeasure(uintptr_t w) override {
        const auto* m = reinterpret_cast<const FrMeasureMsg*>(w);
        if (!m) return;
        const float width = m->availableWidth, a = Gap();
        const FrSizeF prompt = Size(kInvSalvagePrompt, width), cancel = ButtonSize(kInvSalvageBtnCancel);
        const FrSizeF text = Size(kInvSalvageDescription, width), list = Size(kInvSalvageOptions, width);
        // Reserves at least seven gaps, which is three and a half lines of text, so short
        // descriptions don't shrink the window. With a text height of 14 the gap is 7 and the
        // minimum 49. Without the child nothing is reserved.
        const float textHeight = Child(kInvSalvageDescription) ? Max(text.h, 7 * a) : 0;
        const float widest = Max(Max(prompt.w, cancel.w + ButtonSize(kInvSalvageBtnSalvage).w), Max(text.w, list.w));
        FrameAnswerMeasure(w, {widest, prompt.h + a + cancel.h + a + textHeight + a + list.h});
    }

    void OnSize(uintptr_t w) override {
        const auto* s = reinterpret_cast<const FrSizeMsg*>(w);
        if (!s) return;
        const float width = s->clientWidth, a = Gap();
        // top is the upper edge of the space still free and moves down after each part. With
        // height 300, gap 7 and a prompt 30 high, the prompt sits at 270 and the list has to end
        // at 263.
        float top = s->clientHeight;
        const FrSizeF prompt = Size(kInvSalvagePrompt, width);
        Place(kInvSalvagePrompt, 0, top - prompt.h, width, prompt.h);
        top -= prompt.h + a;
        // The buttons along the bottom, the cancel rightmost.
        const FrSizeF cancel = ButtonSize(kInvSalvageBtnCancel), salvage = ButtonSize(kInvSalvageBtnSalvage);
        Place(kInvSalvageBtnCancel, width - cancel.w, 0, cancel.w, cancel.h);
        Place(kInvSalvageBtnSalvage, width - cancel.w - salvage.w, 0, salvage.w, salvage.h);
        const float bottom = Max(cancel.h, salvage.h) + a;
        const FrSizeF list = Size(kInvSalvageOptions, width);
        Place(kInvSalvageOptions, 0, top - list.h, width, list.h);
        top -= list.h + a;
        float left = 0;
        // The picture is visible only while materials are selected. Then the description starts at
        // 32 plus two gaps, otherwise at the left edge.
        if (const u32 picture = Child(kInvSalvagePicture); picture && FrameIsVisible(picture)) {
            Place(kInvSalvagePicture, a, top - 32, 32, 32);
            left = 32 + 2 * a;
        }
        // The description takes whatever lies between the list and the buttons. In a window that
        // is too low this would be negative, so it is cut off at 0.
        const float rest = top - bottom;
        Place(kInvSalvageDescription, left, bottom, width - left, rest > 0 ? rest : 0);
    }

private:
    static constexpr u32 kOptionNone = 4;

    float Gap() const { return FrameGetTextHeight(frameId) / 2; }
    FrSizeF Size(u32 id, float width) const { return Measure(Child(id), width); }
    // Buttons are at least 100 wide. Measuring and placing both use this, so the two agree.
    FrSizeF ButtonSize(u32 id) const {
        FrSizeF s = Size(id, 0);
        s.w = Max(s.w, 100);
        return s;
    }
    void Place(u32 id, float x, float y, float w, float h) const {
        if (const u32 f = Child(id)) FrameSetRect(f, {x, y}, {w, h});
    }
    // When this returns false the window has been closed, so the caller must return without
    // touching a member.
    bool TargetKnown() {
        if (ItemKnown(target)) return true;
        LogPrintA(2, "InvSalvage: item %u is gone", target);
        Close();
        return false;
    }
    // Nothing of the object may be touched afterwards.
    void Close() {
        // A frame that is already being destroyed is left alone, so closing a second time does no
        // harm.
        const u32 f = frameId;
        if (FrameIsValid(f) && !FrameIsDestroying(f)) FrameDestroy(f);
    }

    // Takes over the list's selection. Ids beyond materials and components that aren't there are
    // ignored, and the index test comes before components[k] is read.
    void Select(u32 k) {
        if (k > kInvSalvageMaterials || (k < kInvSalvageMaterials && !components[k])) return;
        selected = k;
        // The picture goes with materials only. Showing or hiding it moves the description's left
        // edge, which is one reason a new layout is queued at the end.
        if (const u32 picture = Child(kInvSalvagePicture)) FrameShow(picture, k == kInvSalvageMaterials);
        if (const u32 text = Child(kInvSalvageDescription)) {
            const u16* coded = k == kInvSalvageMaterials
                                   ? TextGet(kDescribeMaterials)
                                   : TextFormat(kDescribeComponent, {TextNum(1, InvSalvageSuccessPercent(kit)),
                                                                     TextCoded(10, NameOf(target, 1))});
            CtlTextMlSetText(text, TextChars(coded));
        }
        FrameQueueLayout(frameId);
    }

    // Disables the window first so that a second press can't send the request twice. From here it
    // either closes, waits for the confirmation box, or, for a stack, stays disabled.
    void Salvage() {
        const u32 f = frameId;
        FrameEnable(f, 0);
        if (!TargetKnown()) return;
        // A component needs no confirmation: its index goes to the server and the window closes.
        if (selected < kInvSalvageMaterials) {
            ItCliSendMsg129(selected);
            Close();
            return;
        }
        // Materials were chosen although the item also has components, so the player is asked
        // first. The message is then sent from OnChildNotify() when the answer is yes.
        if (components[0] || components[1] || components[2]) {
            const u32 box = FrameCreate(f, 0x95030, kInvSalvageConfirmBox, UiCtlMsgBoxProc,
                                        uintptr_t(TextGet(kConfirmBoxText)), nullptr);
            if (!box) return;
            FramePushHandler(box, UiCtlDlgProc, 0);
            DlgMsgSetButton6Text(box, TextChars(TextGet(kYesText)));
            DlgMsgSetButton4Text(box, TextChars(TextGet(kNoText)));
            return;
        }
        ItCliSendMsg128();
        // A stack waits, disabled, for the server's next answer.
        if (ItCliGetItemQuantity(target) <= 1) Close();
    }

    u32 target = 0, kit = 0;
    u32 components[3] = {};
    // Starts as materials, which is also the answer to INV_SALVAGE_MSG_GET_SELECTED before
    // anything has been selected.
    u32 selected = kInvSalvageMaterials;
    bool stacked = false;
};

// ---- the option entries ----

HFrameImageList s_slotList = nullptr, s_entryIcons = nullptr;
// Number of attached entries. The two lists above exist exactly while it is above 0.
u32 s_entryUsers = 0;

class CInvSalvageOption final : public UiCtlInstance {
public:
    static void OnClassInit() {
        KV_ASSERTM(!s_entryUsers && !s_slotList, "InvSalvage: entry lists loaded twice");
    }
    static void OnClassExit() {}

    void OnAttach(uintptr_t w) override {
        const auto* p = w ? *reinterpret_cast<const InvSalvageOptionCreate* const*>(w) : nullptr;
        KV_ASSERTM(p, "InvSalvage: no option record");
        // Loaded with the first entry instead of with the class, because SlotListFile() depends on
        // the character's look at that moment. Entries added later share the same lists.
        if (s_entryUsers++ == 0) {
            s_slotList = LoadList(SlotListFile(), {52, 64}, {256, 256}, 20);
            s_entryIcons = LoadList(kEntryIconsFile, {64, 64}, {256, 256}, 11);
        }
        FrameRegisterNotify(frameId, UI_MSG_ICON_INVALIDATED);
        // An item that is unknown becomes 0 and is shown as the materials entry.
        SetItem(ItemKnown(p->item) ? p->item : 0);
    }

    void OnDetach() override {
        if (s_entryUsers && --s_entryUsers == 0) {
            HandleClose(s_slotList);
            HandleClose(s_entryIcons);
            s_slotList = s_entryIcons = nullptr;
        }
    }

    // Draws only the highlight of a selected entry: the cell behind the picture, at the same 39 by
    // 48 place OnSize() gives the picture, and a border around the whole entry.
    void OnPaint(uintptr_t w) override {
        const auto* p = reinterpret_cast<const FrPaintInfo*>(w);
        if (!p || !selected) return;
        const float a = FrameGetTextHeight(frameId) / 2, top = p->clientHeight - a;
        if (s_slotList) FrameAddImage(frameId, {0, top - 48, 39, top}, s_slotList, kSelectedCell, 1, nullptr);
        UiArtDrawBorder(frameId, p->client, 2, 0, 1, nullptr);
    }

    // Only tells the parent. The entry marks itself selected when the select message arrives in
    // OnControl().
    void OnMouseDown(uintptr_t) override { FrameNotifyParent(frameId, 7, 0, 0); }

    u32 OnControl(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
        switch (info->code) {
            case CTL_FLIST_ITEM_DESELECT:
            case CTL_FLIST_ITEM_SELECT:
                selected = info->code == CTL_FLIST_ITEM_SELECT;
                // Only an entry with an item has an item picture that takes these flags. The
                // materials picture is an image list.
                if (item)
                    if (const u32 picture = FrameGetChild(frameId, kInvSalvageOptionPicture))
                        FrameSendMessage(picture, GM_ITEMIMAGE_MSG_FLAGS, selected ? u32(GM_ITEMIMAGE_BORDER1) : 0u, 0);
                FrameClearContent(frameId);
                return 0;
            case INV_SALVAGE_OPTION_MSG_SET_ITEM: SetItem(ItemKnown(u32(w)) ? u32(w) : 0); return 0;
            case UI_MSG_ICON_INVALIDATED:
                // Other items' icons are ignored, so only the entry that shows the changed icon is
                // painted again.
                if (item && u32(w) == item) FrameClearContent(frameId);
                return 0;
            default: return FrameDefProc(info, w, l);
        }
    }

    void OnMeasure(uintptr_t w) override {
        const auto* m = reinterpret_cast<const FrMeasureMsg*>(w);
        if (!m) return;
        const float a = FrameGetTextHeight(frameId) / 2, textWidth = Max(m->availableWidth - 39 - 2 * a, 0);
        const FrSizeF name = Measure(FrameGetChild(frameId, kInvSalvageOptionName), textWidth);
        const FrSizeF text = Measure(FrameGetChild(frameId, kInvSalvageOptionText), textWidth);
        // The gap between name and text counts only if there is text. With a gap of 7, a name 16
        // and text 30 high, the entry needs 7 + 16 + 7 + 30 + 7 = 67, and never less than 48 + 14
        // = 62 for the picture.
        const float texts = text.h > 0 ? name.h + a + text.h : name.h;
        FrameAnswerMeasure(w, {39 + 2 * a + Max(name.w, text.w), Max(a + texts + a, 2 * a + 48)});
    }

    void OnSize(uintptr_t w) override {
        const auto* s = reinterpret_cast<const FrSizeMsg*>(w);
        if (!s) return;
        const float a = FrameGetTextHeight(frameId) / 2, top = s->clientHeight - a;
        const float x = 39 + a, width = Max(s->clientWidth - x, 0);
        if (const u32 picture = FrameGetChild(frameId, kInvSalvageOptionPicture))
            FrameSetRect(picture, {0, top - 48}, {39, 48});
        const u32 nameFrame = FrameGetChild(frameId, kInvSalvageOptionName);
        const u32 textFrame = FrameGetChild(frameId, kInvSalvageOptionText);
        const FrSizeF name = Measure(nameFrame, width);
        // With a text the name sits at the top and the text fills the space below it. Without one
        // the name is centred: at height 62, gap 7 and name height 16 it starts at 7 + (55 - 7 -
        // 16) / 2 = 23.
        if (textFrame && FrameIsVisible(textFrame)) {
            if (nameFrame) FrameSetRect(nameFrame, {x, top - name.h}, {width, name.h});
            const float below = top - name.h - a;
            FrameSetRect(textFrame, {x, 0}, {width, Max(below, 0)});
        } else if (nameFrame) {
            FrameSetRect(nameFrame, {x, a + Max((top - a - name.h) / 2, 0)}, {width, name.h});
        }
    }

private:
    // Rebuilds the entry for another item. The old children are destroyed first because the new
    // ones use the same ids and the picture may need a different control. Callers pass 0 or an
    // item the client knows.
    void SetItem(u32 newItem) {
        item = newItem;
        const u32 f = frameId;
        for (u32 id : {kInvSalvageOptionPicture, kInvSalvageOptionText, kInvSalvageOptionName})
            if (const u32 c = FrameGetChild(f, id)) FrameDestroy(c);
        if (item) {
            const GmCtlItemImageCreate picture{0, 0, item, GM_ITEM_KIND_ITEM};
            FrameCreate(f, 0, kInvSalvageOptionPicture, GmCtlItemImageProc, uintptr_t(&picture), nullptr);
        } else {
            const CtlImageListRecord picture{s_entryIcons, kNoItemCell};
            FrameCreate(f, 0, kInvSalvageOptionPicture, CtlImageListProc, uintptr_t(&picture), nullptr);
        }
        const u32 name = Markup(f, kInvSalvageOptionName, nullptr);
        if (name) FrameSetFont(name, kNameFont);
        // The materials entry and items with this flag get the fixed name and no text child, which
        // is what makes OnSize() centre the name.
        if (!item || (ItCliGetItemFlags(item) & 0x80000)) {
            if (name) CtlTextMlSetText(name, TextChars(TextGet(kOnlyName)));
            FrameClearTooltipPlacement(f);
        } else {
            const u16 *title = nullptr, *body = nullptr;
            // Both outputs start as null, and a null title leaves the name empty.
            ItCliDescribeItem(item, 1, 0, 0, &title, &body);
            if (name && title) CtlTextMlSetText(name, TextChars(title));
            Markup(f, kInvSalvageOptionText, body);
        }
        if (item) {
            // The record is local, so it is handed over together with its size.
            const GmTipItemRecord record{item, 255};
            FrameSetTooltip(f, 0, GmTipItemProc, &record, sizeof record);
            FrameSetTooltipPlacement(f, 12, 3, {0, 0});
        }
        FrameQueueLayout(f);
    }

    u32 item = 0;
    bool selected = false;
};

// ---- the upgrade confirmation ----

class CInvUpgrade final : public UiCtlInstance {
public:
    // Builds the question from the component's and the target's names, then shows the resulting
    // item. If the client doesn't know that item, only the question and the buttons appear, and
    // Layout() copes because missing children measure as zero.
    void OnAttach(uintptr_t w) override {
        const auto* p = w ? *reinterpret_cast<const InvUpgradeCreate* const*>(w) : nullptr;
        KV_ASSERTM(p, "InvUpgrade: no creation record");
        const u32 f = frameId;
        Markup(f, kInvUpgradeQuestion,
               TextFormat(kUpgradeQuestion, {TextCoded(10, NameOf(p->component, 1)), TextCoded(11, NameOf(p->target, 65))}));
        if (ItemKnown(p->answer)) {
            const GmCtlItemImageCreate picture{0, 0, p->answer, GM_ITEM_KIND_ITEM};
            FrameCreate(f, 0, kInvUpgradePicture, GmCtlItemImageProc, uintptr_t(&picture), nullptr);
            if (const u32 name = Markup(f, kInvUpgradeName, ItCliGetItemName(p->answer, 65, 0)))
                FrameSetFont(name, kNameFont);
            Markup(f, kInvUpgradeDescription, ItCliGetItemText(p->answer, 69, 0));
        } else {
            LogPrintA(2, "InvUpgrade: the answer's item %u is unknown", p->answer);
        }
        UiMakeButton(f, kInvUpgradeBtnCancel, 0x8300, kCancelText);
        UiMakeButton(f, kInvUpgradeBtnConfirm, 0x8300, kUpgradeConfirmText);
    }

    // Every close but the confirmation cancels.
    void OnCloseQuery(uintptr_t) override { ItCliSendMsg135(); }

    void OnChildNotify(uintptr_t w) override {
        const auto* n = reinterpret_cast<const FrNotifyInfo*>(w);
        if (!n || n->code != CTL_BTN_NOTIFY_ACTIVATED) return;
        const u32 f = frameId;
        if (n->childId == kInvUpgradeBtnConfirm) {
            ItCliSendMsg136();
            // Destroys the frame directly instead of closing it. Closing would run OnCloseQuery()
            // and send the cancel message right after the confirmation.
            if (FrameIsValid(f) && !FrameIsDestroying(f)) FrameDestroy(f);
        } else if (n->childId == kInvUpgradeBtnCancel) {
            // Sends nothing itself: closing the frame leads to OnCloseQuery(), so the button and
            // every other way of closing share one cancel.
            FrameClose(f);
        }
    }

    void OnMeasure(uintptr_t w) override {
        const auto* m = reinterpret_cast<const FrMeasureMsg*>(w);
        if (!m) return;
        float width = 0, height = 0;
        // Only measures, so the height passed in is not used.
        Layout(m->availableWidth, 0, false, &width, &height);
        FrameAnswerMeasure(w, {width, height});
    }

    void OnSize(uintptr_t w) override {
        const auto* s = reinterpret_cast<const FrSizeMsg*>(w);
        if (!s) return;
        float width = 0, height = 0;
        Layout(s->clientWidth, s->clientHeight, true, &width, &height);
    }

private:

    // From the top: the question, the item's picture with its name and
    // description, and the buttons along the bottom.
    void Layout(float width, float height, bool place, float* outWidth, float* outHeight) const {
        const float a = FrameGetTextHeight(frameId) / 2;
        const FrSizeF question = Measure(Child(kInvUpgradeQuestion), width);
        const FrSizeF cancel = Measure(Child(kInvUpgradeBtnCancel), 0), confirm = Measure(Child(kInvUpgradeBtnConfirm), 0);
        // What is left beside the picture: 52 for its width and three gaps, before it, after it
        // and at the right edge. Clamped so that a narrow window doesn't measure text with a
        // negative width.
        const float textWidth = Max(width - 52 - 3 * a, 0);
        const FrSizeF name = Measure(Child(kInvUpgradeName), textWidth);
        const FrSizeF text = Measure(Child(kInvUpgradeDescription), textWidth);
        const float buttons = Max(cancel.h, confirm.h);
        // The body is never lower than the picture's 64. A name of 16, a gap of 7 and a text of 40
        // make 63, so 64 is used.
        const float body = Max(64, name.h + a + text.h);
        *outWidth = Max(question.w, Max(cancel.w + a + confirm.w, 52 + 3 * a + Max(name.w, text.w)));
        *outHeight = question.h + a + a + body + a + buttons;
        // OnMeasure() stops here. Measuring and placing share the sizes above, so the answered
        // size fits the placement below.
        if (!place) return;
        auto set = [&](u32 id, float x, float y, float w, float h) {
            if (const u32 c = Child(id)) FrameSetRect(c, {x, y}, {w, h});
        };
        float top = height;
        set(kInvUpgradeQuestion, 0, top - question.h, width, question.h);
        // Two gaps below the question, matching the two counted in outHeight.
        top -= question.h + a + a;
        set(kInvUpgradeBtnCancel, width - cancel.w, 0, cancel.w, cancel.h);
        set(kInvUpgradeBtnConfirm, width - cancel.w - a - confirm.w, 0, confirm.w, confirm.h);
        set(kInvUpgradePicture, a, top - 64, 52, 64);
        const float x = a + 52 + a;
        set(kInvUpgradeName, x, top - name.h, textWidth, name.h);
        set(kInvUpgradeDescription, x, top - name.h - a - text.h, textWidth, text.h);
    }
};

}  // namespace IInvSalvage

using namespace IInvSalvage;

// Starts at 50 and falls by 3 for each rank reached in the two titles together, with fractions cut
// off. Ranks adding up to 17 would give -1, which becomes 0. A kit of kind 6 always gives 0,
// whatever the titles.
u32 InvSalvageSuccessPercent(u32 kit) {
    if (ItemKnown(kit) && ItCliGetModifier606(kit) == kKitNoRareComponents) return 0;
    const float tiers = float(TitleTierValue(kTitleA) + TitleTierValue(kTitleB));
    const float chance = (0.5f - tiers * 0.03f) * 100;
    // High tiers must not make it negative.
    return chance > 0 ? u32(chance) : 0;
}

// Asks the window by message, so the caller needs only its frame id. The answer is a component's
// index or kInvSalvageMaterials.
u32 InvSalvageGetSelected(u32 window) {
    return FrameSendMessage(window, INV_SALVAGE_MSG_GET_SELECTED, 0, 0);
}

u32 InvSalvageProc(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
    return UiCtlBind<CInvSalvage>::Proc(info, w, l);
}

u32 InvSalvageOptionProc(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
    return UiCtlBind<CInvSalvageOption>::Proc(info, w, l);
}

u32 InvUpgradeProc(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
    return UiCtlBind<CInvUpgrade>::Proc(info, w, l);
}

/*
 * Shows one character's equipment in the inventory window and runs the selectors that decide how
 * the cape, helm and costume pieces are displayed. The pane builds its children once and shows
 * empty slots until SetAgent() picks an agent and looks up that agent's inventory; from then on
 * client messages make it read single slots again from the client's item data. Neither half
 * changes the game state by itself: a dropped item is broadcast, a picked option is sent to the
 * server, and the display follows when a message reports the result. The selectors share
 * reference-counted icon lists, and one table translates between flag bits and menu options in
 * both directions.
 */
#include "ui/game/inventory/InvEquipment.h"

#include "base/rtl/EdAssert.h"
#include "base/rtl/Log.h"
#include "client/ChCliApi.h"
#include "client/ChCliCmd.h"
#include "client/ChCliHero.h"
#include "client/ChCliValues.h"
#include "client/CliUiMsg.h"
#include "client/GuCliApi.h"
#include "client/ItCliApi.h"
#include "client/MsCliApi.h"
#include "engine/controls/CtlBtn.h"
#include "engine/controls/CtlImg.h"
#include "frames/FrApi.h"
#include "frames/FrForm.h"
#include "frames/FrModel.h"
#include "frames/FrMsg.h"
#include "frames/FrRelation.h"
#include "frames/FrTooltip.h"
#include "graphics/material/GrMaterial.h"
#include "graphics/texture/GrTexture.h"
#include "platform/storage/File.h"
#include "text/TextApi.h"
#include "text/TextEncode.h"
#include "ui/UiCtlInstance.h"
#include "ui/UiMsg.h"
#include "ui/controls/UiCtlBorder.h"
#include "ui/controls/UiCtlBtn.h"
#include "ui/controls/UiCtlMenu.h"
#include "ui/controls/UiMake.h"
#include "ui/game/templates/TemplatesStorageMenu.h"
#include "ui/game/inventory/InvSlot.h"
#include "ui/hud/GmAgentDoll.h"
#include "ui/game/controls/GmGold.h"
#include "ui/game/controls/GmItemHelpers.h"

namespace IInvEquipment {

constexpr u32 kBackdropOwn = 134757, kBackdropHero = 229440;
// Compared with guild value 0 in UpdateCape(): 19 still shows the locked cape slot, 20 and above
// the open one.
constexpr u32 kCapeStatus = 20;
constexpr u32 kTextCape = 804, kTextCapeLocked = 805;

struct Position {
    const char16_t* name;
    u32 background;
};
// Indexed by equipment position, so the order here fixes both the child ids (position +
// kInvEquipSlotFirst) and the bit in each slot's mask. The number is the background the slot shows
// while it is empty.
constexpr Position kPositions[kInvEquipPositions] = {
    {u"PrimaryHand", 6}, {u"SecondaryHand", 7}, {u"ChestArmor", 1}, {u"LegArmor", 3}, {u"Helm", 0},
    {u"Boots", 5},       {u"Gloves", 2},        {u"Costume1", 14},  {u"Costume2", 9},
};

// State of one pane. agent and inventory stay 0 until SetAgent() runs, and everything that reads
// them has to cope with that. equipped holds the item last shown in each position, which is how
// RefreshItem() finds the slot an item has just left.
struct Pane : UiCtlInstance {
    HFrameImageList images = nullptr;
    u32 agent = 0;
    u32 inventory = 0;
    u32 equipped[kInvEquipPositions] = {};
};

// Turns a file id into the name the loaders take. Used as a temporary, its buffer lives until the
// end of the full expression, so units may be passed to a call but must not be kept.
struct Name {
    char16_t units[8] = {};
    explicit Name(u32 id) { FileIdToName(id, units); }
};

void Show(const Pane& p, u32 id, bool on) {
    if (const u32 c = p.Child(id)) FrameShow(c, on ? 1 : 0);
}

u32 Create(const Pane& p, u32 style, u32 id, FrProc proc, uintptr_t param, const char16_t* name, s32 layer) {
    const u32 c = FrameCreate(p.frameId, style, id, proc, param, name);
    if (c) FrameSetLayer(c, layer);
    return c;
}

u32 Button(const Pane& p, u32 id, const char16_t* name, u32 text, s32 layer) {
    const u32 b = UiMakeButton(p.frameId, id, 0x8000, text, name);
    if (b) FrameSetLayer(b, layer);
    return b;
}

// Agent 0 never counts as the own agent, even while the client has no own agent and also reports
// 0.
bool OwnAgent(u32 agent) {
    return agent && agent == ChCliGetOwnAgentId();
}

bool Hero(u32 agent) {
    return agent && ChCliGetHeroEntry(agent) != nullptr;
}

// Reads one position again from the client and pushes item, flags and background to its slot. The
// slot child must exist already, so Build() creates each slot before it calls this.
void RefreshPosition(Pane& p, u32 position) {
    KV_ASSERTM(position < kInvEquipPositions, "InvEquipment: a position above 8");
    const u32 slot = p.Child(kInvEquipSlotFirst + position);
    KV_ASSERTM(slot != 0, "InvEquipment: a missing slot");
    u32 check = 0, item = 0;
    // Without an agent, or with an inventory the client doesn't know, item stays 0 and the slot is
    // drawn empty instead of keeping its old content.
    if (p.inventory && ItCliHasInventory(p.inventory)) item = ItCliGetEquippedItem(p.inventory, position, &check);
    p.equipped[position] = item;
    FrameSendMessage(slot, INV_SLOT_MSG_ITEM, item, 0);
    u32 flags = 0;
    // check is filled in by the lookup and means something only together with an item, so an empty
    // slot never gets this flag.
    if (item && !check) flags |= INV_SLOT_FAILS_CHECK;
    if (position <= 1) flags |= INV_SLOT_WEAPON;
    // The lock needs both conditions: the position's bit passes the mask test and the viewed agent
    // is a hero. The player's own slots are never locked here.
    if (GmItemSlotMaskTest(1u << position) && Hero(p.agent)) flags |= INV_SLOT_LOCKED;
    FrameSendMessage(slot, INV_SLOT_MSG_FLAGS, flags, 0);
    FrameSendMessage(slot, INV_SLOT_MSG_BACKGROUND, item ? u32(kInvSlotBgEquipped) : kPositions[position].background, 0);
}

void RefreshAll(Pane& p) {
    for (u32 i = 0; i < kInvEquipPositions; ++i) RefreshPosition(p, i);
}

// Refreshes every position that held or now holds the item.
void RefreshItem(Pane& p, u32 item) {
    if (!item) return;
    // Compares with both the remembered and the current item because a move touches two slots. If
    // an item goes from position 0 to 1, equipped[0] still names it and the client now reports it
    // in 1, so both are refreshed.
    for (u32 i = 0; i < kInvEquipPositions; ++i) {
        u32 check = 0, now = 0;
        if (p.inventory && ItCliHasInventory(p.inventory)) now = ItCliGetEquippedItem(p.inventory, i, &check);
        if (p.equipped[i] == item || now == item) RefreshPosition(p, i);
    }
}

// Called for guild changes as well as from SetAgent(), so it tests the agent itself. Otherwise a
// guild message that arrives while a hero is viewed would bring the cape selector back.
void UpdateCape(Pane& p) {
    const u32 status = GuCliGetGuildValue(0);
    const bool cape = status >= kCapeStatus;
    Show(p, kInvEquipVisFirst, cape && OwnAgent(p.agent));
    if (const u32 slot = p.Child(kInvEquipCape)) {
        FrameSendMessage(slot, INV_SLOT_MSG_BACKGROUND, cape ? u32(kInvSlotBgCape) : u32(kInvSlotBgCapeLocked), 0);
        UiSetTipText(slot, cape ? kTextCape : kTextCapeLocked);
    }
}

// Loads the picture and wraps it in a one-texture material for the background image. Both handles
// opened here are closed here, and the material is closed only after it has been given to the
// image.
void SetBackdrop(const Pane& p, u32 file) {
    const u32 image = p.Child(kInvEquipBackground);
    if (!image) return;
    HHandle texture = GrTextureLoad(Name(file).units, 16);
    // A failed load clears the image, so the previous agent's backdrop does not stay behind the
    // new one.
    if (!texture) {
        CtlImgSetImage(image, nullptr, {1, 1}, {0, 0}, {256, 256});
        return;
    }
    const u32 op = 7, layerFlags = 0;
    HHandle material = GrMaterialCreate(1, &texture, &op, &layerFlags, nullptr, nullptr, 0x3E0, 0);
    HandleClose(texture);
    CtlImgSetImage(image, material, {1, 1}, {0, 0}, {256, 256});
    HandleClose(material);
}

// Switches the pane to another agent, with 0 meaning the player. Setting the agent already shown
// returns at once and refreshes nothing. p.agent is stored before the rest because UpdateCape()
// and RefreshPosition() read it from the pane.
void SetAgent(Pane& p, u32 agent) {
    if (!agent) agent = ChCliGetOwnAgentId();
    if (agent == p.agent) return;
    p.agent = agent;
    // Before the server sends the own inventory there is nothing to show.
    p.inventory = agent && (ItCliHasOwnInventory() || !OwnAgent(agent)) ? GmItemInventoryOfAgent(agent) : 0;
    const bool own = OwnAgent(agent);
    SetBackdrop(p, own ? kBackdropOwn : kBackdropHero);
    // Children that only make sense for the player. Positions 7 and 8 are the two costume slots,
    // and all four visibility selectors are listed, so a hero shows just the first seven slots.
    static const u32 kOwnOnly[] = {kInvEquipConfigSets, kInvEquipGold, kInvEquipCape, kInvEquipVisFirst,
                                   kInvEquipVisFirst + 1, kInvEquipSlotFirst + 7, kInvEquipSlotFirst + 8,
                                   kInvEquipVisFirst + 2, kInvEquipVisFirst + 3};
    for (u32 id : kOwnOnly) Show(p, id, own);
    // The cape selector also needs the guild's status.
    if (own) UpdateCape(p);
    RefreshAll(p);
    if (const u32 doll = p.Child(kInvEquipDoll)) FrameSendMessage(doll, GmAgentDollSetAgent, agent, 0);
    if (const u32 menu = p.Child(kInvEquipSaveLoad)) FrameSendMessage(menu, TEMPLATES_MENU_MSG_AGENT, agent, 0);
}

// Handles an item dropped on a slot. An item already shown there is ignored. The pane's own state
// is not touched: the slot changes when an equipped or unequipped message comes back through
// Notification().
void EquipDrop(Pane& p, u32 position, u32 item) {
    if (!item || position >= kInvEquipPositions || p.equipped[position] == item) return;
    if (!p.agent) return;
    // The record is on the stack, so receivers can use it only during the broadcast.
    const u32 record[2] = {item, p.agent};
    FrameBroadcast(UI_MSG_ITEM_DROP_ON_AGENT, uintptr_t(record), 0);
}

// Creates all children once, when the frame is attached. No agent is set yet, so the slots start
// empty and UpdateCape() leaves the cape selector hidden until SetAgent() shows it.
void Build(Pane& p) {
    FrameSetMouseFlags(p.frameId, 0, ~0u);
    static const u32 kCodes[] = {UI_MSG_EQUIP_AGENT_QUERY, UI_MSG_GUILD_UPDATED,  UI_MSG_GUILD_CLEARED,
                                 UI_MSG_GUILD_STATUS_CHANGED, UI_MSG_ITEM_EQUIPPED, UI_MSG_ITEM_UNEQUIPPED,
                                 UI_MSG_ITEM_UPDATED};
    for (u32 code : kCodes) FrameRegisterNotify(p.frameId, code);
    p.images = FrameImageListCreate(17, 7, 0, {52, 64});
    Create(p, 0, kInvEquipBackground, CtlImgProc, 0, u"Background", 0);
    if (const u32 sets = Button(p, kInvEquipConfigSets, u"ConfigEquipSets", 1160, 4))
        FrameSetHandlerFlags(sets, UiCtlBtnProc, UI_BTN_SMALL, 0);
    Create(p, 0, kInvEquipDoll, GmAgentDollProc, 0, u"Doll", 1);
    for (u32 i = 0; i < kInvEquipPositions; ++i) {
        // The slot's mask has one bit for its position: position 4, the helm, gets 1 << 4 = 16.
        if (const u32 slot = Create(p, 0, kInvEquipSlotFirst + i, InvSlotProc, 0, kPositions[i].name, 2))
            FrameSendMessage(slot, INV_SLOT_MSG_MASK, 1u << i, 0);
        RefreshPosition(p, i);
    }
    if (const u32 gold = Create(p, GM_GOLD_CARRIED | GM_GOLD_LEFT, kInvEquipGold, GmGoldProc, 0, u"Gold", 5))
        FramePushHandler(gold, UiCtlBorderProc, 0);
    if (const u32 cape = Create(p, 0, kInvEquipCape, InvSlotProc, 0, u"Cape", 2))
        FrameSetTooltipPlacement(cape, 10, 5, {0, 0});
    static const char16_t* const kVisNames[kInvVisPieces] = {u"VisCape", u"VisHelm", u"VisCostume1", u"VisCostume2"};
    for (u32 i = 0; i < kInvVisPieces; ++i)
        Create(p, 0, kInvEquipVisFirst + i, InvVisibilityStatusProc, i, kVisNames[i], 3);
    // Decides two things below: the style the template menu is created with, and whether the PvP
    // item button may exist. That button also needs instance type 0, and otherwise there is no
    // such child.
    const bool flag11 = ChCliIsOwnPlayerFlag11() != 0;
    if (const u32 menu = Create(p, flag11 ? 0 : 1, kInvEquipSaveLoad, TemplatesStorageMenuProc, 0, u"SaveLoad", 3)) {
        FrameSendMessage(menu, TEMPLATES_MENU_MSG_KIND, 1, 0);
        UiSetTipText(menu, 54245);
        FrameSetTooltipPlacement(menu, 10, 5, {0, 0});
    }
    if (flag11 && MsCliGetInstanceType() == 0) Button(p, kInvEquipPvpItem, u"PvpItem", 50515, 3);
    FrameApplyLayout(p.frameId, u"Inventory-Equipment");
    UpdateCape(p);
}

void ChildNotify(Pane& p, const FrNotifyInfo* n) {
    if (!n) return;
    if (n->childId == kInvEquipConfigSets && n->code == CTL_BTN_NOTIFY_ACTIVATED) {
        FrameNotifyParent(p.frameId, INV_EQUIP_NOTIFY_EQUIP_SETS, 0, 0);
    } else if (n->childId == kInvEquipPvpItem && n->code == CTL_BTN_NOTIFY_ACTIVATED) {
        FrameNotifyParent(p.frameId, INV_EQUIP_NOTIFY_PVP_ITEM, 0, 0);
    } else if (n->childId >= kInvEquipSlotFirst && n->childId < kInvEquipSlotFirst + kInvEquipPositions &&
               n->code == INV_SLOT_NOTIFY_EQUIP) {
        // Undoes the child id offset: a notice from child 5 is position 2, the chest armour.
        // wparam carries the dropped item.
        EquipDrop(p, n->childId - kInvEquipSlotFirst, u32(n->wparam));
    }
}

// Handles the messages registered in Build(). w is a pointer whose layout depends on the code, so
// r may only be read within the matching case.
u32 Notification(Pane& p, u32 code, uintptr_t w) {
    const u32* r = reinterpret_cast<const u32*>(w);
    switch (code) {
        case UI_MSG_EQUIP_AGENT_QUERY:
            // Answers by writing through the sender's pointer. With no agent set nothing is
            // written, so the sender's initial value stays.
            if (auto* out = reinterpret_cast<u32*>(w); out && p.agent) *out = p.agent;
            return 0;
        case UI_MSG_GUILD_UPDATED:
        case UI_MSG_GUILD_CLEARED: UpdateCape(p); return 0;
        case UI_MSG_GUILD_STATUS_CHANGED:
            // Guild index 0 is left out explicitly, since it would otherwise match an own index of
            // 0.
            if (r && r[0] && r[0] == GuCliGetOwnGuildIndex()) UpdateCape(p);
            return 0;
        case UI_MSG_ITEM_EQUIPPED:
        case UI_MSG_ITEM_UNEQUIPPED:
            // The item is the second word here but the first word in the updated message below.
            if (r) RefreshItem(p, r[1]);
            return 0;
        case UI_MSG_ITEM_UPDATED:
            if (r) RefreshItem(p, r[0]);
            return 0;
        default: return 0;
    }
}

}  // namespace IInvEquipment

using namespace IInvEquipment;

namespace IInvEquipment {

class CPane final : public Pane {
public:
    void OnAttach(uintptr_t) override { Build(*this); }
    void OnDetach() override { HandleClose(images); }
    void OnChildNotify(uintptr_t w) override { ChildNotify(*this, reinterpret_cast<const FrNotifyInfo*>(w)); }
    // The set-agent message is tested first, then codes from FrMsgUiBase up go to Notification(),
    // and whatever is left falls through to the default handler.
    u32 OnControl(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
        if (info->code == INV_EQUIP_MSG_SET_AGENT) return SetAgent(*this, u32(w)), 0;
        if (info->code >= FrMsgUiBase) return Notification(*this, info->code, w);
        return FrameDefProc(info, w, l);
    }
};

}  // namespace IInvEquipment

u32 InvEquipmentGetAgent(u32 frame) {
    const Pane* p = UiCtlInstanceOf<CPane>(frame, InvEquipmentProc);
    return p ? p->agent : 0;
}

u32 InvEquipmentProc(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
    return UiCtlBind<CPane>::Proc(info, w, l);
}

// The visibility selectors.
namespace IInvVisibility {

// One selector's two bits in the visibility flags. options and patterns run in parallel:
// options[i] is the choice shown when the masked flags equal patterns[i]. The order of options is
// also the order of the menu.
struct Piece {
    u32 mask;
    u32 options[4];
    u32 patterns[4];
    u32 title;
};
constexpr Piece kPieces[kInvVisPieces] = {
    {0x3, {0, 2, 5, 6}, {0x3, 0x1, 0x2, 0x0}, 810},
    {0xC, {0, 2, 4, 3}, {0xC, 0x4, 0x8, 0x0}, 811},
    {0x30, {1, 2, 4, 3}, {0x30, 0x10, 0x20, 0x0}, 89052},
    {0xC0, {1, 2, 4, 3}, {0xC0, 0x40, 0x80, 0x0}, 89053},
};
// Both tables are indexed by option, 0 to 6, and must grow together with kNoOption, which is the
// bound checked before they are read.
constexpr u32 kOptionTexts[7] = {812, 89054, 813, 816, 814, 815, 817};
constexpr u32 kOptionIcons[7] = {0, 0, 1, 3, 2, 2, 3};
constexpr u32 kNoOption = 7;

struct Selector : UiCtlInstance {
    u32 piece = 0;
    u32 option = kNoOption;
};

u32 Menu(const Selector& s) {
    return s.Child(0);
}

// The tip belongs to the button inside the drop menu, so the menu is asked for that button first.
// With a valid option the tip is the piece's title with the option's text filled in, otherwise the
// title alone.
void RenewTip(const Selector& s) {
    const u32 menu = Menu(s);
    if (!menu) return;
    u32 button = 0;
    FrameSendMessage(menu, UI_DROP_MENU_MSG_GET_BUTTON, 0, uintptr_t(&button));
    if (!button) return;
    const u16* option = s.option < kNoOption ? TextGet(kOptionTexts[s.option]) : nullptr;
    UiSetTipCoded(button, option ? TextFormat(kPieces[s.piece].title, {TextCoded(10, option)}) : TextGet(kPieces[s.piece].title));
}

// Takes over new flags: stores the option, then updates the button's picture and the tip. The
// option must be stored first because RenewTip() reads it.
void Select(Selector& s, u32 flags) {
    s.option = InvVisibilityOption(s.piece, flags);
    if (const u32 menu = Menu(s)) FrameSendMessage(menu, UI_DROP_MENU_MSG_IMAGE, s.option, 0);
    RenewTip(s);
}

// Adds the piece's four options when the menu reports that it has opened. Each entry is a local
// that ends with its loop pass, so its address must not be kept.
void Fill(const Selector& s) {
    const u32 menu = Menu(s);
    if (!menu) return;
    for (u32 option : kPieces[s.piece].options) {
        const UiDropMenuEntry e{option, nullptr, InvVisibilityEntryProc, kOptionIcons[option],
                                TextChars(TextGet(kOptionTexts[option]))};
        FrameSendMessage(menu, UI_DROP_MENU_MSG_ADD, uintptr_t(&e), 0);
    }
}

// The option icons, the menu button's pictures and its single picture, for
// every selector's button and entries.
HFrameImageList s_icons = nullptr, s_buttons = nullptr, s_single = nullptr;
// Counts attached entry icons and button arts together. The first one loads the three lists and
// the last one closes them, so each ArtUse() needs exactly one ArtRelease().
u32 s_iconUsers = 0;
constexpr u32 kOptionIconsFile = 157730, kButtonsFile = 157732, kSingleFile = 152636;

void ArtUse() {
    if (s_iconUsers++) return;
    s_icons = FrameImageListLoad(17, 7, 0, {24, 24}, {128, 64}, Name(kOptionIconsFile).units, 8);
    s_buttons = FrameImageListLoad(17, 7, 0, {24, 24}, {64, 32}, Name(kButtonsFile).units, 2);
    s_single = FrameImageListLoad(17, 7, 0, {32, 32}, {32, 32}, Name(kSingleFile).units, 1);
}

void ArtRelease() {
    if (!s_iconUsers || --s_iconUsers) return;
    HandleClose(s_icons);
    HandleClose(s_buttons);
    HandleClose(s_single);
    s_icons = s_buttons = s_single = nullptr;
}

// An option's icon: the lit cell of its class for kind 4, the plain one
// otherwise; an option without a class draws nothing.
void DrawOption(u32 frame, FrRectF rect, u32 option, bool lit, u32 layer) {
    if (option >= 7 || !s_icons) return;
    // Each class has two neighbouring cells, plain then lit. Option 3 is class 3, so it uses cell
    // 6 plain and 7 lit, the last of the eight loaded.
    FrameAddImage(frame, rect, s_icons, 2 * kOptionIcons[option] + (lit ? 1 : 0), layer, nullptr);
}

// An entry's icon in a selector's menu: the option's class.
class CEntryIcon final : public UiCtlInstance {
public:
    void OnAttach(uintptr_t w) override {
        cls = w ? u32(*reinterpret_cast<const uintptr_t*>(w)) : 0;
        ArtUse();
    }
    void OnDetach() override { ArtRelease(); }
    // The icon measures and paints alone.
    bool OnAnswer(const FrMsgInfo* info, uintptr_t w, uintptr_t) {
        if (info->code == FrMsgMeasure) {
            FrameAnswerMeasure(w, {24, 24});
        } else if (info->code == FrMsgPaint) {
            const auto* p = reinterpret_cast<const FrPaintInfo*>(w);
            // Paints in the first layer only and always with the lit cell. Classes above 3 would
            // point past the eight cells and draw nothing.
            if (p && (p->layers & 1) && s_icons && cls <= 3) FrameAddImage(frameId, p->client, s_icons, 2 * cls + 1, 0, nullptr);
        } else {
            return false;
        }
        return true;
    }

    u32 cls = 0;
};

// Pushed onto a selector's menu button: it draws the button's requests.
class CMenuButtonArt final : public UiCtlInstance {
public:
    void OnAttach(uintptr_t) override { ArtUse(); }
    void OnDetach() override { ArtRelease(); }
    // The measure and the drawn requests are the art's alone.
    bool OnAnswer(const FrMsgInfo* info, uintptr_t w, uintptr_t) {
        if (info->code == FrMsgMeasure) {
            FrameAnswerMeasure(w, {24, 24});
            return true;
        }
        const auto* u = reinterpret_cast<const FrUpdateMsg*>(w);
        if (info->code != FrMsgUpdate || !u) return false;
        // a is the kind of picture requested, c the layer, and b the option for kinds 4 and 5.
        // Unknown kinds draw nothing but still count as answered.
        switch (u->a) {
            case 1:
            case 2:
                if (s_buttons) FrameAddImage(frameId, u->rect, s_buttons, u->a == 1 ? 1 : 0, u->c, nullptr);
                break;
            case 3:
                if (s_single) FrameAddImage(frameId, u->rect, s_single, 0, u->c, nullptr);
                break;
            case 4:
            case 5: DrawOption(frameId, u->rect, u->b, u->a == 4, u->c); break;
            default: break;
        }
        return true;
    }
};

}  // namespace IInvVisibility

using namespace IInvVisibility;

namespace IInvVisibility {

class CSelector final : public Selector {
public:
    // Creates the menu as child 0, where Menu() looks for it, and pushes the art onto its button.
    // Select() comes last because it sends the current option's picture and tip to that menu.
    void OnAttach(uintptr_t w) override {
        piece = w ? u32(*reinterpret_cast<const uintptr_t*>(w)) : 0;
        KV_ASSERTM(piece < kInvVisPieces, "InvVisibility: a piece above 3");
        const UiDropMenuParam param{UiCtlDropMenuButtonProc, 0};
        if (const u32 menu = FrameCreate(frameId, 640, 0, UiCtlDropMenuProc, uintptr_t(&param), nullptr)) {
            u32 button = 0;
            FrameSendMessage(menu, UI_DROP_MENU_MSG_GET_BUTTON, 0, uintptr_t(&button));
            if (button) FramePushHandler(button, UiCtlBind<CMenuButtonArt>::Proc, 0);
        }
        FrameRegisterNotify(frameId, UI_MSG_VISIBILITY_FLAGS);
        Select(*this, ChCliGetVisibilityFlags());
    }
    void OnChildNotify(uintptr_t w) override {
        const auto* n = reinterpret_cast<const FrNotifyInfo*>(w);
        if (!n || n->childId != 0) return;
        // Picking only sends a request. The selector itself changes later, in OnControl().
        if (n->code == UI_DROP_MENU_NOTIFY_OPENED) Fill(*this);
        else if (n->code == UI_DROP_MENU_NOTIFY_PICKED) InvVisibilityChoose(frameId, u32(n->wparam));
    }
    void OnMeasure(uintptr_t w) override {
        const auto* m = reinterpret_cast<const FrMeasureMsg*>(w);
        if (const u32 menu = Menu(*this); m && menu)
            FrameAnswerMeasure(w, FrameMeasure(menu, {m->availableWidth, m->availableHeight}));
    }
    u32 OnControl(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
        if (info->code != UI_MSG_VISIBILITY_FLAGS) return FrameDefProc(info, w, l);
        const u32* r = reinterpret_cast<const u32*>(w);
        // r[0] is tested against the piece's bits and r[1] holds the flags to show. With r[0] =
        // 0xC only the helm selector reacts.
        if (r && (r[0] & kPieces[piece].mask)) Select(*this, r[1]);
        return 0;
    }
};

const Selector* SelectorOf(u32 frame) {
    return UiCtlInstanceOf<CSelector>(frame, InvVisibilityStatusProc);
}

}  // namespace IInvVisibility

// Finds the pattern equal to the masked flags. For the helm (piece 1), flags 0x39 masked with 0xC
// give 0x8, which is option 4.
u32 InvVisibilityOption(u32 piece, u32 flags) {
    if (piece >= kInvVisPieces) return kNoOption;
    const Piece& p = kPieces[piece];
    for (u32 i = 0; i < 4; ++i)
        if ((flags & p.mask) == p.patterns[i]) return p.options[i];
    return kNoOption;
}

// The reverse lookup: option 4 of piece 1 gives pattern 0x8 and mask 0xC. Both outputs are written
// only when the result is true.
bool InvVisibilityPattern(u32 piece, u32 option, u32* pattern, u32* mask) {
    if (piece >= kInvVisPieces || !pattern || !mask) return false;
    const Piece& p = kPieces[piece];
    for (u32 i = 0; i < 4; ++i) {
        if (p.options[i] != option) continue;
        *pattern = p.patterns[i];
        *mask = p.mask;
        return true;
    }
    return false;
}

// A piece out of range fills all four places with 7, so the caller never reads unset values.
void InvVisibilityOptions(u32 piece, u32 out[4]) {
    for (u32 i = 0; i < 4; ++i) out[i] = piece < kInvVisPieces ? kPieces[piece].options[i] : kNoOption;
}

u32 InvVisibilityGetOption(u32 frame) {
    const Selector* s = SelectorOf(frame);
    return s ? s->option : kNoOption;
}

// Sends the option's bits with the piece's mask, so the request names only this piece's two bits.
// Choosing the current option sends nothing, and the stored option is left alone until the flags
// message arrives.
void InvVisibilityChoose(u32 frame, u32 option) {
    const Selector* s = SelectorOf(frame);
    if (!s || option == s->option) return;
    u32 pattern = 0, mask = 0;
    if (!InvVisibilityPattern(s->piece, option, &pattern, &mask)) {
        LogPrintA(2, "InvVisibility: option %u is not one of piece %u", option, s->piece);
        return;
    }
    // The flags change when the server answers.
    ChCliSendMsg93(pattern, mask);
}

u32 InvVisibilityStatusProc(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
    return UiCtlBind<CSelector>::Proc(info, w, l);
}

u32 InvVisibilityEntryProc(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
    return UiCtlBind<CEntryIcon>::Proc(info, w, l);
}

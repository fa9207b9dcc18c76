/*
 * Fills a drop-down menu with the template commands that fit the current agent and kind, and turns
 * a picked entry into a broadcast. Whether a window is open is not stored here: Add asks by
 * broadcast each time, and open and close messages make the menu refill. CMenu builds the entries,
 * while CMenuIcon paints the icon beside an entry. The icons come from image strips shared by the
 * whole class and counted by s_stripUsers.
 */
#include "ui/game/templates/TemplatesStorageMenu.h"

#include "base/rtl/EdAssert.h"
#include "base/rtl/Handle.h"
#include "base/rtl/Log.h"
#include "client/AcctCliTemplate.h"
#include "client/MsCliApi.h"
#include "frames/FrApi.h"
#include "frames/FrModel.h"
#include "frames/FrMsg.h"
#include "platform/storage/File.h"
#include "text/TextApi.h"
#include "ui/UiCtlInstance.h"
#include "ui/UiMsg.h"
#include "ui/controls/UiCtlMenu.h"
#include "ui/game/templates/TemplatesHelpers.h"
#include "ui/hud/GmChatLog.h"

namespace ITemplatesStorageMenu {

constexpr u32 kStripA = 265577, kStripB = 265579, kStripC = 152636;
constexpr float kIconSize = 23;
constexpr u32 kInstanceNoLoad = 1;
// Window types.
enum : u32 {
    kTypeCodeEquip = 0,
    kTypeCodeSkill = 1,
    kTypeLoadEquip = 2,
    kTypeLoadSkill = 3,
    kTypeManage = 4,
    kTypeSaveEquip = 5,
    kTypeSaveSkill = 6,
};

struct EntryOfType {
    u32 text, icon, command;
};
// The tests rely on the order of the window types: type 3 fails the first and passes the second,
// so it gives the load entry. Renumbering the types without changing these tests would mix up the
// entries.
EntryOfType EntryOf(u32 type) {
    KV_ASSERTM(type <= kTypeSaveSkill, "TemplatesStorageMenu: window type");
    if (type <= kTypeCodeSkill) return {59953, 4, kTemplatesMenuCode};
    if (type <= kTypeLoadSkill) return {54455, 1, kTemplatesMenuLoad};
    if (type == kTypeManage) return {54456, 3, kTemplatesMenuManage};
    return {54457, 2, kTemplatesMenuSave};
}

HFrameImageList s_strips[3] = {};
u32 s_stripUsers = 0;

HFrameImageList Load(u32 file, FrSizeF cell, FrSizeF texture, u32 count) {
    char16_t name[8] = {};
    FileIdToName(file, name);
    return FrameImageListLoad(17, 7, 0, cell, texture, name, count);
}

// The answer is written into open by whoever handles the query; with no answer it stays 0 and the
// window counts as closed.
bool WindowOpen(u32 type) {
    const u32 ask[2] = {type, 0};
    u32 open = 0;
    FrameBroadcast(UI_MSG_TEMPLATE_QUERY, uintptr_t(ask), uintptr_t(&open));
    return open != 0;
}

class CMenu final : public UiCtlInstance {
public:
    u32 agent = 0;
    u32 kind = kTemplateNone;

    void OnAttach(uintptr_t) override {
        const u32 f = frameId;
        const UiDropMenuParam p{UiCtlDropMenuButtonProc, 0};
        FrameCreate(f, 0x280, 0, UiCtlDropMenuProc, uintptr_t(&p), u"Menu");
        for (u32 code : {UI_MSG_TEMPLATE_OPEN, UI_MSG_TEMPLATE_CLOSE, UI_MSG_TEMPLATE_LOAD_OPEN,
                         UI_MSG_TEMPLATE_MANAGE_OPEN, UI_MSG_TEMPLATE_SAVE_OPEN})
            FrameRegisterNotify(f, code);
    }
    u32 OnControl(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
        const u32* r = reinterpret_cast<const u32*>(w);
        switch (info->code) {
            case TEMPLATES_MENU_MSG_AGENT:
                if (u32(w) != agent) agent = u32(w), Refill();
                return 0;
            case TEMPLATES_MENU_MSG_KIND:
                KV_ASSERTM(w <= kTemplateNone, "TemplatesStorageMenu: kind");
                if (u32(w) != kind) kind = u32(w), Refill();
                return 0;
            case UI_MSG_TEMPLATE_CLOSE:
                if (!r) return 0;
                // The numbers are window types from the enum above: 1, 3 and 6 belong to skills,
                // 0, 2 and 5 to equipment. The manage window concerns either kind.
                if (r[0] == kTypeManage || (kind == kTemplateSkills && (r[0] == 1 || r[0] == 3 || r[0] == 6)) ||
                    (kind == kTemplateEquipment && (r[0] == 0 || r[0] == 2 || r[0] == 5)))
                    Refill();
                return 0;
            case UI_MSG_TEMPLATE_LOAD_OPEN:
            case UI_MSG_TEMPLATE_SAVE_OPEN:
                // The requests carry their kind in different places: first in the
                // TemplatesOpenRecord read here, second, after the agent, in the
                // GmChatTemplateOpen read below.
                if (r && r[0] == kind) Refill();
                return 0;
            case UI_MSG_TEMPLATE_OPEN:
                if (r && r[1] == kind) Refill();
                return 0;
            case UI_MSG_TEMPLATE_MANAGE_OPEN: Refill(); return 0;
            default: return FrameDefProc(info, w, l);
        }
    }
    void OnMeasure(uintptr_t w) override {
        const auto* m = reinterpret_cast<const FrMeasureMsg*>(w);
        const u32 menu = FrameGetChild(frameId, 0);
        if (m && m->out && menu) *m->out = FrameMeasure(menu, {m->availableWidth, m->availableHeight});
    }
    void OnChildNotify(uintptr_t w) override {
        const auto* n = reinterpret_cast<const FrNotifyInfo*>(w);
        if (!n || n->childId != 0) return;
        if (n->code == UI_DROP_MENU_NOTIFY_OPENED) Fill();
        else if (n->code == UI_DROP_MENU_NOTIFY_PICKED) Pick(u32(n->wparam));
    }

private:
    void Refill() {
        if (const u32 menu = FrameGetChild(frameId, 0)) FrameSendMessage(menu, UI_DROP_MENU_MSG_REFILL, 0, 0);
    }
    void Add(u32 type) {
        const u32 menu = FrameGetChild(frameId, 0);
        if (!menu) return;
        const EntryOfType e = EntryOf(type);
        // The load entries have a second reason to be greyed: the instance type can rule out
        // loading even while their window is closed.
        const bool off = WindowOpen(type) ||
                         ((type == kTypeLoadEquip || type == kTypeLoadSkill) && MsCliGetInstanceType() == kInstanceNoLoad);
        const UiDropMenuEntry entry{e.command, nullptr, TemplatesStorageMenuItemProc, e.icon, TextChars(TextGet(e.text))};
        FrameSendMessage(menu, off ? UI_DROP_MENU_MSG_ADD_DISABLED : UI_DROP_MENU_MSG_ADD, uintptr_t(&entry), 0);
    }
    void Fill() {
        if (kind != kTemplateNone) AcctCliTemplateLoadKind(kind);
        if (kind == kTemplateNone) return Add(kTypeManage);
        // Loading and saving work on a character, so without an agent these entries are left out.
        if (agent) {
            Add(kind == kTemplateSkills ? kTypeLoadSkill : kTypeLoadEquip);
            Add(kind == kTemplateSkills ? kTypeSaveSkill : kTypeSaveEquip);
        }
        Add(kTypeManage);
        // Always asked as the equipment code window, for both kinds.
        Add(kTypeCodeEquip);
    }
    void Pick(u32 command) {
        switch (command) {
            case kTemplatesMenuCode: {
                const GmChatTemplateOpen open{agent, kind, u"", u""};
                FrameBroadcast(UI_MSG_TEMPLATE_OPEN, uintptr_t(&open), 0);
                return;
            }
            case kTemplatesMenuLoad:
            case kTemplatesMenuSave: {
                // The record part stays empty because a nonzero agent makes the save window
                // capture from the character. The struct lives on the stack, so a receiver has to
                // copy what it needs during the broadcast.
                const TemplatesOpenRecord r{kind, agent, {}};
                FrameBroadcast(command == kTemplatesMenuLoad ? UI_MSG_TEMPLATE_LOAD_OPEN : UI_MSG_TEMPLATE_SAVE_OPEN,
                               uintptr_t(&r), 0);
                return;
            }
            case kTemplatesMenuManage: {
                const u32 r[1] = {kind};
                FrameBroadcast(UI_MSG_TEMPLATE_MANAGE_OPEN, uintptr_t(r), 0);
                return;
            }
            default: KV_FATAL("TemplatesStorageMenu: command");
        }
    }
};

// An entry's icon in the storage menu.
class CMenuIcon final : public UiCtlInstance {
public:
    static void OnClassInit() {
        // The first user loads the strips and the last one closes them. The counts follow from the
        // sizes: cells of 24 by 24 fit 2 times into 64 by 32, and 10 times (5 by 2) into 128 by
        // 64.
        if (s_stripUsers++ == 0) {
            s_strips[0] = Load(kStripA, {24, 24}, {64, 32}, 2);
            s_strips[1] = Load(kStripB, {24, 24}, {128, 64}, 10);
            s_strips[2] = Load(kStripC, {32, 32}, {32, 32}, 1);
        }
    }
    static void OnClassExit() {
        if (s_stripUsers && --s_stripUsers == 0)
            for (HFrameImageList& s : s_strips) {
                if (s) HandleClose(s);
                // Cleared so that OnPaint skips a strip that has been closed.
                s = nullptr;
            }
    }
    void OnAttach(uintptr_t w) override {
        icon = w ? u32(*reinterpret_cast<const uintptr_t*>(w)) : 0;
        // The icon takes no mouse input, so it does not come between the pointer and its menu
        // entry.
        FrameSetMouseFlags(frameId, 0, ~0u);
    }
    void OnPaint(uintptr_t w) override {
        const auto* p = reinterpret_cast<const FrPaintInfo*>(w);
        if (!p || !(p->layers & 1)) return;
        // Icons 4 and 5 have a separate greyed picture: icon 4 uses cell 0 * 2 + 1 = 1 when
        // enabled and 2 * 2 + 1 = 5 when disabled, icon 5 uses cells 0 and 4. Icons 1 to 3 draw
        // the same cell in both states.
        const u32 state = FrameIsEnabled(frameId) ? 0 : 2;
        HFrameImageList strip = nullptr;
        u32 cell = 0;
        switch (icon) {
            case 1: strip = s_strips[0], cell = 1; break;
            case 2: strip = s_strips[0], cell = 0; break;
            case 3: strip = s_strips[2], cell = 0; break;
            case 4:
            case 5: strip = s_strips[1], cell = state * 2 + (icon == 4 ? 1 : 0); break;
            default: break;
        }
        if (strip) FrameAddImage(frameId, p->client, strip, cell, 0, nullptr);
    }
    // The icon's size is its own.
    bool OnAnswer(const FrMsgInfo* info, uintptr_t w, uintptr_t) {
        if (info->code != FrMsgMeasure) return false;
        FrameAnswerMeasure(w, {kIconSize, kIconSize});
        return true;
    }

    u32 icon = 0;
};

}  // namespace ITemplatesStorageMenu

using namespace ITemplatesStorageMenu;

u32 TemplatesStorageMenuProc(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
    return UiCtlBind<CMenu>::Proc(info, w, l);
}

u32 TemplatesStorageMenuItemProc(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
    return UiCtlBind<CMenuIcon>::Proc(info, w, l);
}

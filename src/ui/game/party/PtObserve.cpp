/*
 * Builds the observer's panel: a switch with one button per team plus a menu button, above a view
 * holding the chosen team's roster. A checked team button notifies the switch, which moves the
 * selection and notifies the panel; the panel then replaces the view and tells its own parent. The
 * menu button's notification takes the same way up, carrying its rectangle and the selected team.
 * Selecting through a message or while attaching sends no notification, so the panel asks the
 * switch for the selected team afterwards. The buttons share two image lists, counted by users.
 */
#include "ui/game/party/PtObserve.h"

#include <algorithm>
#include <vector>

#include "base/rtl/Array.h"
#include "platform/storage/File.h"
#include "base/rtl/Handle.h"
#include "base/rtl/Log.h"
#include "client/MsCliApi.h"
#include "client/MsnTeam.h"
#include "const/ConstColor.h"
#include "const/ConstWorld.h"
#include "engine/controls/CtlBtn.h"
#include "engine/controls/CtlView.h"
#include "frames/FrApi.h"
#include "frames/FrContent.h"
#include "frames/FrGraphics.h"
#include "frames/FrMargins.h"
#include "frames/FrModel.h"
#include "frames/FrMouse.h"
#include "frames/FrMsg.h"
#include "frames/FrRect.h"
#include "frames/FrTooltip.h"
#include "graphics/texture/GrTexture.h"
#include "text/TextApi.h"
#include "ui/UiCtlInstance.h"
#include "ui/controls/UiCtlDlg.h"
#include "ui/UiTip.h"
#include "ui/game/party/PtRoster.h"
#include "ui/game/party/PtUtil.h"
#include "ui/world/GmView.h"

namespace IPtObserve {

// A row steps by 25, the button's 24 plus a gap of 1, and the menu button stands 8 from the last
// team. kSwitchGap lies between the switch and the view.
constexpr float kButton = 24, kRowStep = 25, kMenuGap = 8, kGap = 1, kSwitchGap = 8;
constexpr u32 kStripArt = 158269, kHoverArt = 152636;
// The strip is loaded as 32 by 32 cells in a 128 by 64 texture, with six in use. Paint takes cells
// 0 to 3 for team buttons, so these two follow them.
constexpr u32 kCellMenu = 4, kCellMenuPressed = 5;

// Shared by the buttons and owned by CButton's class init and exit. Either list can be null after
// a failed load, so Paint tests each before drawing.
HFrameImageList s_strip = nullptr, s_hover = nullptr;
u32 s_users = 0;

HFrameImageList Load(u32 file, u32 format, u32 blend, u32 flags, FrSizeF cell, FrSizeF texture, u32 count) {
    char16_t name[8] = {};
    FileIdToName(file, name);
    return FrameImageListLoad(format, blend, flags, cell, texture, name, count);
}

// Without a text the frame keeps no tooltip. The length goes out in bytes, hence the factor
// sizeof(u16).
void Tip(u32 frame, const u16* coded) {
    if (!coded) return;
    FrameSetTooltip(frame, 0, UiTipProc, coded, u32(TextEnd(coded) - coded) * sizeof(u16));
    FrameSetTooltipPlacement(frame, 8, 1, {0, 0});
}

// The teams only exist while observing a match.
bool TeamsReadable() {
    return MsCliGetInstanceType() == kMsCliInstanceTeams;
}

// ---- One button ----

struct Button : UiCtlInstance {
    // Owned by the button: SetTeam closes the old material before it makes another, and the
    // destructor closes the last one.
    HHandle material = nullptr;
    // The number of textures in the material: 0 without one, 1 for the plain colour, 2 with an
    // emblem.
    u32 layers = 0;

    ~Button() override {
        if (material) HandleClose(material);
    }
    u32 OnControl(const FrMsgInfo* info, uintptr_t w, uintptr_t l);
};

// Adjusts the texture in place by the team's colour row, with brightness added to the first value
// only. It hands the same handle back, null included, so a failed creation passes straight through
// to the caller's test.
HHandle AdjustedTexture(HHandle texture, const float* row, float brightness) {
    if (texture) GrTextureAdjust(texture, row[0] + brightness, row[1], row[2], row[3], row[4]);
    return texture;
}

// Rebuilds the button's material from the team's colour and emblem. The old material goes first
// and layers drops to 0, so a failure further down leaves a button without a material, which Paint
// skips.
void SetTeam(Button& b, u32 frame, u32 team) {
    if (b.material) HandleClose(b.material);
    b.material = nullptr;
    b.layers = 0;
    const u32 colour = MsCliGetTeamValue(team);
    const u32* details = MsCliGetTeamInfo(team);
    // A colour value of 0 takes row 7 instead.
    const float* row = ConstColorGetTeamRow(colour ? colour : 7);
    static const u8 kPlain[4] = {0, 0, 255, 255};
    // The base is a plain texture darkened by 0.3, while the emblem below is brightened by 0.6, so
    // that it stands out although both use the same row.
    HHandle textures[2] = {AdjustedTexture(FrGr().GrTextureCreateColorEx(kPlain, GR_TEX_DYNAMIC), row, -0.3f), nullptr};
    // The emblem is optional: without team details, a world entry, a file in that entry or a
    // loaded texture, the material is made from the base alone.
    if (details) {
        const u32* entry = ConstWorldGetEntry(details[5]);
        if (entry && *entry) {
            char16_t name[8] = {};
            FileIdToName(*entry, name);
            if (HHandle emblem = FrGr().GrTextureLoad(name, 80)) {
                // Level 0 is removed twice, so what was the third level becomes the first. This
                // comes before the unpacking and the colour adjustment, which then work on the
                // smaller texture.
                GrTextureRemoveLevel(emblem, 0);
                GrTextureRemoveLevel(emblem, 0);
                GrTextureUnpack(emblem, 1);
                textures[1] = AdjustedTexture(emblem, row, 0.6f);
            }
        }
    }
    // The base texture is required. If it is missing, no material is made even when the emblem has
    // loaded.
    if (textures[0]) {
        const u32 count = textures[1] ? 2 : 1;
        const u32 ops[2] = {7, 7}, values[2] = {0, 0};
        b.material = FrGr().GrMaterialCreate(count, textures, ops, values, nullptr, nullptr, 0x3E0, 0);
        if (b.material) b.layers = count;
    }
    // Closes this function's own texture handles whether or not a material came out of them.
    for (HHandle t : textures)
        if (t) HandleClose(t);
    FrameClearContent(frame);
}

// Draws the parts asked for in the layer bits: bit 1 the menu cell or the team material, bit 2 the
// frame around a team, bit 0x100 the hover glow. The numbers 0, 1 and 8 passed with the images and
// the model keep that order.
void Paint(const Button& b, u32 frame, const FrPaintInfo* p) {
    const bool menu = FrameTestStyle(frame, kPtObserveMenuStyle) != 0;
    const bool checked = CtlBtnIsChecked(frame) != 0, pressed = CtlBtnIsPressed(frame) != 0;
    const bool over = FrameIsMouseOver(frame) != 0;
    FrRectF r = p->client;
    // A checked button grows by 4 on each side, so a client area of 24 by 24 is drawn as 32 by 32.
    if (checked) r = {r.x0 - 4, r.y0 - 4, r.x1 + 4, r.y1 + 4};
    if (p->layers & 1) {
        if (menu) {
            if (s_strip) FrameAddImage(frame, r, s_strip, pressed ? kCellMenuPressed : kCellMenu, 0, nullptr);
        } else if (b.material) {
            FrameAddModel(frame, r, b.material, {1, -1}, {0, 1}, 0, nullptr);
        }
    }
    if ((p->layers & 2) && !menu && s_strip) {
        // The first match wins: checked gives cell 1 even under the mouse, pressed gives 2,
        // hovered 3, and otherwise 0. A button with CTL_BTN_ON_PRESS skips the pressed cell and
        // falls through to hovered or plain.
        const u32 cell = checked                                                         ? 1
                         : pressed && !FrameTestStyle(frame, CTL_BTN_ON_PRESS) ? 2
                         : over                                                          ? 3
                                                                                         : 0;
        FrameAddImage(frame, r, s_strip, cell, 1, nullptr);
    }
    if ((p->layers & 0x100) && over && s_hover) FrameAddImage(frame, r, s_hover, 0, 8, nullptr);
}

// ---- The switch ----

class CObserveSwitch : public UiCtlInstance {
public:
    // The value 0 means that no team is selected; the panel shows no roster for it.
    u32 selectedTeam = 0;
    std::vector<u32> teams;  // in the order of the buttons

    void OnAttach(uintptr_t) override {
        selectedTeam = 0;
        if (!TeamsReadable()) {
            LogPrintA(2, "PtObserveSwitch: no teams outside a match");
        } else {
            TArray<u32> keys;
            MsCliTeamIterNext(&keys);
            std::vector<u32> seen;
            // Each key is resolved with the number of times it has come before: for the keys 5, 5
            // the first lookup skips 0 teams and the second skips 1. The key is recorded before
            // the lookup, so a key that fails still counts.
            for (u32 i = 0; i < keys.Count(); ++i) {
                // A key that comes again names the next team with it.
                const u32 skip = u32(std::count(seen.begin(), seen.end(), keys[i]));
                seen.push_back(keys[i]);
                const s32 team = MsCliIsTeamKnown(keys[i]) ? MsCliFindTeam(keys[i], skip) : -1;
                // The range test must come before the cast is used as a team, because a failed
                // lookup is -1.
                if (team < 0 || u32(team) >= kMsnTeamLimit) {
                    LogPrintA(2, "PtObserveSwitch: team key %u does not resolve", keys[i]);
                    continue;
                }
                const u32 t = u32(team);
                // A team that already has a button is passed over, which keeps child ids and the
                // teams list free of duplicates.
                if (FrameGetChild(frameId, t + 1)) continue;
                const u32 b = FrameCreate(frameId, kPtObserveTeamStyle, t + 1, PtObserveButtonProc, 0, nullptr);
                if (!b) continue;
                teams.push_back(t);
                // The button must exist before it can be told its team, and its colours are built
                // on this message. The first team to get a button then becomes the selection if
                // there is none yet.
                FrameSendMessage(b, PT_OBSERVE_BUTTON_MSG_TEAM, t, 0);
                Tip(b, PtTeamNameText(t));
                if (!selectedTeam) Select(t);
            }
        }
        const u32 menu = FrameCreate(frameId, kPtObserveMenuStyle, kPtObserveMenuButton, PtObserveButtonProc, 0, nullptr);
        if (menu) Tip(menu, TextGet(1234));
    }
    // Moves the check mark and layer 1 from the old button to the new one, without notifying the
    // parent; callers that need the panel to follow do that themselves.
    void Select(u32 team) {
        if (team == selectedTeam) return;
        if (const u32 old = selectedTeam ? FrameGetChild(frameId, selectedTeam + 1) : 0) {
            CtlBtnSetChecked(old, 0);
            FrameSetLayer(old, 0);
        }
        // Set before the new button is checked, so a CHECKED notification coming out of that call
        // finds its team already selected and goes no further.
        selectedTeam = team;
        if (const u32 b = FrameGetChild(frameId, team + 1)) {
            CtlBtnSetChecked(b, 1);
            FrameSetLayer(b, 1);
        }
    }
    void OnChildNotify(uintptr_t w) override {
        const auto* n = reinterpret_cast<const FrNotifyInfo*>(w);
        if (!n) return;
        if (n->childId == kPtObserveMenuButton) {
            if (n->code != CTL_BTN_NOTIFY_ACTIVATED) return;
            // The entry lives on the stack and its address travels up through the panel, so
            // receivers can use it only during the call.
            GmViewPartyEntry entry{{}, selectedTeam};
            FrPointF at{};
            FrSizeF size{};
            FrameGetGeometry(n->frameId, &at, &size, nullptr, nullptr);
            entry.rect = {at.x, at.y, at.x + size.w, at.y + size.h};
            FrameNotifyParent(frameId, kPtNotifySelection, uintptr_t(&entry), 0);
            return;
        }
        if (n->code != CTL_BTN_NOTIFY_CHECKED) return;
        // The menu button, child 0, has been dealt with above, so this subtraction can't wrap.
        const u32 team = n->childId - 1;
        if (team == selectedTeam) return;
        Select(team);
        FrameNotifyParent(frameId, kPtNotifyActivated, team, 0);
    }
    // Placed (out null) or measured: rows of buttons from the top-left.
    FrSizeF Flow(float width, float height, bool place) {
        // One routine serves placing and measuring, so both wrap alike. With three teams and the
        // menu button, x runs 0, 25, 50, 82 and the result is 106 by 24. At a width of 100 the
        // menu's 82 exceeds 76, so it wraps and the result is 74 by 49.
        std::vector<u32> order;
        for (u32 t : teams) order.push_back(t + 1);
        if (FrameGetChild(frameId, kPtObserveMenuButton)) order.push_back(kPtObserveMenuButton);
        // The first row starts at height minus 24 and later rows subtract from y, so y counts
        // upwards from the bottom edge. In a height of 49 the rows stand at 25 and 0.
        float x = 0, y = height - kButton, widest = 0;
        u32 rows = order.empty() ? 0 : 1;
        for (size_t i = 0; i < order.size(); ++i) {
            if (place)
                if (const u32 b = FrameGetChild(frameId, order[i])) FrameSetRect(b, {x, y}, {kButton, kButton});
            widest = std::max(widest, x + kButton);
            // Stops after the last button, so that no gap or empty row is counted behind it.
            if (i + 1 == order.size()) break;
            x += kButton + (order[i + 1] == kPtObserveMenuButton ? kMenuGap : kGap);
            if (x > width - kButton) {
                x = 0;
                y -= kRowStep;
                ++rows;
            }
        }
        return {widest, rows ? kButton + float(rows - 1) * kRowStep : 0};
    }
    void OnSize(uintptr_t w) override {
        if (const auto* s = reinterpret_cast<const FrSizeMsg*>(w)) Flow(s->clientWidth, s->clientHeight, true);
    }
    void OnMeasure(uintptr_t w) override {
        const auto* m = reinterpret_cast<const FrMeasureMsg*>(w);
        // Without an available width the limit is 1e9, which keeps everything in one row. The
        // height of 0 only shifts positions that are not used here.
        if (m && m->out) *m->out = Flow(m->availableWidth > 0 ? m->availableWidth : 1e9f, 0, false);
    }
    u32 OnControl(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
        switch (info->code) {
            case PT_OBSERVE_SWITCH_MSG_SELECTED:
                if (l) *reinterpret_cast<u32*>(l) = selectedTeam;
                return 0;
            case PT_OBSERVE_SWITCH_MSG_ENTRY:
                if (const auto* e = reinterpret_cast<const GmViewPartyEntry*>(w)) {
                    // A team of 0xFFFFFFFF would wrap to child 0, the menu button, so it is
                    // refused along with teams that have no button.
                    if (FrameGetChild(frameId, e->team + 1) && e->team + 1 != 0)
                        Select(e->team);
                    else
                        LogPrintA(2, "PtObserveSwitch: team %u has no button", e->team);
                }
                return 0;
            default: return FrameDefProc(info, w, l);
        }
    }
};

// ---- The panel ----

class CObserve : public UiCtlInstance {
public:
    u32 Child(u32 id) const { return FrameGetChild(frameId, id); }

    // The switch picks its first team while it is being created and sends no notification for it,
    // so the panel has to ask. Outside a match the answer stays 0 and no view is made.
    void OnAttach(uintptr_t) override {
        FrameCreate(frameId, 0x300, kPtObserveSwitch, PtObserveSwitchProc, 0, nullptr);
        u32 team = 0;
        FrameSendMessage(Child(kPtObserveSwitch), PT_OBSERVE_SWITCH_MSG_SELECTED, 0, uintptr_t(&team));
        if (team) Show(team);
    }
    // Replaces the view even when the team is the same, because the roster takes its team only as
    // its creation value. The old view must go first, as the new one uses the same child id.
    void Show(u32 team) {
        if (!team) return;
        if (const u32 old = Child(kPtObserveView)) FrameDestroy(old);
        const CtlViewCreate content{0x300, PtRosterProc, team};
        FrameCreate(frameId, 0x8300, kPtObserveView, UiCtlViewProc, uintptr_t(&content), nullptr);
        FrameNotifyParent(frameId, kPtNotifyActivated, team, 0);
    }
    void OnChildNotify(uintptr_t w) override {
        const auto* n = reinterpret_cast<const FrNotifyInfo*>(w);
        if (!n) return;
        if (n->childId == kPtObserveSwitch) {
            // An activated team changes the roster here; a selection from the menu button is only
            // handed on, with the switch's pointer unchanged.
            if (n->code == kPtNotifyActivated)
                Show(u32(n->wparam));
            else if (n->code == kPtNotifySelection)
                FrameNotifyParent(frameId, kPtNotifySelection, n->wparam, 0);
        } else if (n->childId == kPtObserveView && n->code == CTL_VIEW_NOTIFY_SIZE) {
            // A new content size prompts the question whether the roster changed. The flag starts
            // at 0, so an unanswered message counts as no change.
            u32 changed = 0;
            FrameSendMessage(n->frameId, PT_ROSTER_MSG_CHANGED, 0, uintptr_t(&changed));
            if (changed) FrameNotifyParent(frameId, kPtNotifyChanged, 0, 0);
        }
    }
    // The switch at the top, a gap, the view in the rest.
    void Layout(FrRectF* r, FrSizeF* size) {
        // With size the call adds up the space needed; without it, it places the children and cuts
        // each one's part from r. Both branches must keep the order switch, gap, view.
        const u32 sw = Child(kPtObserveSwitch), view = Child(kPtObserveView);
        if (size) {
            if (sw) MarginsGrowSize(sw, 0x130, r, size, nullptr);
            size->h += kSwitchGap;
            if (view) MarginsGrowSize(view, 0x60, r, size, nullptr);
            return;
        }
        if (sw) MarginsGetContentRect(sw, 0x130, r, nullptr);
        MarginsInsetRect(MARGINS_TOP, r, kSwitchGap);
        if (view) MarginsGetContentRect(view, 0x60, r, nullptr);
    }
    void OnSize(uintptr_t w) override {
        const auto* s = reinterpret_cast<const FrSizeMsg*>(w);
        if (!s) return;
        FrRectF r{0, 0, s->clientWidth, s->clientHeight};
        Layout(&r, nullptr);
    }
    void OnMeasure(uintptr_t w) override {
        const auto* m = reinterpret_cast<const FrMeasureMsg*>(w);
        if (!m || !m->out) return;
        FrRectF r{0, 0, m->availableWidth, m->availableHeight};
        FrSizeF size{0, 0};
        Layout(&r, &size);
        *m->out = size;
    }
    u32 OnControl(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
        switch (info->code) {
            case PT_OBSERVE_MSG_VIEW_HEIGHT:
                if (l) {
                    const u32 view = Child(kPtObserveView);
                    *reinterpret_cast<float*>(l) = view ? FrameMeasure(view, {0, 0}).h : 0.0f;
                }
                return 0;
            case PT_OBSERVE_MSG_ENTRY: {
                const u32 sw = Child(kPtObserveSwitch);
                // The switch selects first and is then asked for the result. If the team has no
                // button, the earlier selection stands and its roster is built again.
                FrameSendMessage(sw, PT_OBSERVE_SWITCH_MSG_ENTRY, w, 0);
                u32 team = 0;
                FrameSendMessage(sw, PT_OBSERVE_SWITCH_MSG_SELECTED, 0, uintptr_t(&team));
                Show(team);
                return 0;
            }
            default: return FrameDefProc(info, w, l);
        }
    }
};

class CButton final : public Button {
public:
    static void OnClassQuery(FrClassQuery* q) { FrameAnswerBase(uintptr_t(q), CtlBtnProc); }
    static void OnClassInit() {
        // The first user loads the images and the last one closes them. The lists are set to null
        // on the way out, so a later first user starts afresh.
        if (s_users++ == 0) {
            s_strip = Load(kStripArt, 2, 7, 18, {32, 32}, {128, 64}, 6);
            s_hover = Load(kHoverArt, 21, 14, kPtHoverFlags, {32, 32}, {32, 32}, 1);
        }
    }
    static void OnClassExit() {
        if (s_users && --s_users == 0) {
            for (HFrameImageList* list : {&s_strip, &s_hover}) {
                if (*list) HandleClose(*list);
                *list = nullptr;
            }
        }
    }
    // The button draws, spaces and measures itself: the base button's answers
    // would otherwise win.
    bool OnAnswer(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
        // True ends the message here, false leaves it to the base button. The menu button takes
        // the base's margins but still paints and measures itself.
        switch (info->code) {
            case FrMsgPaint:
                if (w) Paint(*this, frameId, reinterpret_cast<const FrPaintInfo*>(w));
                return true;
            case FrMsgGetMargins:
                if (FrameTestStyle(frameId, kPtObserveMenuStyle)) return false;
                // Pressed or checked moves the content by one unit: the vertical margins change
                // from 2 and 2 to 1 and 3, and their sum stays 4, so the content keeps its size.
                if (auto* m = reinterpret_cast<FrRectF*>(l))
                    *m = CtlBtnIsPressed(frameId) || CtlBtnIsChecked(frameId) ? FrRectF{2, 1, 2, 3} : FrRectF{2, 2, 2, 2};
                return true;
            case FrMsgMeasure: FrameAnswerMeasure(w, {32, 32}); return true;
            default: return false;
        }
    }
};

}  // namespace IPtObserve

using namespace IPtObserve;

u32 PtObserveProc(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
    return UiCtlBind<CObserve>::Proc(info, w, l);
}

u32 PtObserveSwitchProc(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
    return UiCtlBind<CObserveSwitch>::Proc(info, w, l);
}

u32 IPtObserve::Button::OnControl(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
    switch (info->code) {
        case PT_OBSERVE_BUTTON_MSG_TEAM:
            // The message is ignored outside a match, since SetTeam reads the team data.
            if (TeamsReadable()) SetTeam(*this, frameId, u32(w));
            return 0;
        case PT_OBSERVE_BUTTON_MSG_LAYERS:
            if (l) *reinterpret_cast<u32*>(l) = layers;
            return 0;
        default: return FrameDefProc(info, w, l);
    }
}

u32 PtObserveButtonProc(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
    return UiCtlBind<CButton>::Proc(info, w, l);
}

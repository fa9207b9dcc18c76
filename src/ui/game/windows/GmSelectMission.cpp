/*
 * Lets the player pick a map and an option for a mission, either of which can be left to chance.
 * The window copies the maps it can show, builds the buttons, the entry list and the options
 * panel, and tells the panel which map is selected. An entry reports presses to the list, and a
 * double click ends up as a click on the accept button. Accepting reads the map from the list and
 * the option from the panel, hands both to the parent and destroys the window. Map number 0 stands
 * for the random map in the list, the panel and the entries.
 */
#include "ui/game/windows/GmSelectMission.h"

#include <cmath>

#include "base/rtl/Log.h"
#include "base/rtl/Random.h"
#include "const/ConstMission.h"
#include "engine/controls/CtlBtn.h"
#include "engine/controls/CtlDef.h"
#include "engine/controls/CtlDropList.h"
#include "engine/controls/CtlFrameList.h"
#include "engine/controls/CtlText.h"
#include "engine/controls/CtlTextMl.h"
#include "engine/controls/CtlView.h"
#include "frames/FrApi.h"
#include "frames/FrLayoutPass.h"
#include "frames/FrMargins.h"
#include "frames/FrMouse.h"
#include "frames/FrMsg.h"
#include "frames/FrText.h"
#include "text/TextApi.h"
#include "ui/UiCtlDefInstance.h"
#include "ui/UiCtlInstance.h"
#include "ui/UiReauth.h"
#include "ui/controls/UiCtlBorder.h"
#include "ui/controls/UiCtlBtn.h"
#include "ui/controls/UiCtlDlg.h"
#include "ui/controls/UiCtlSmall.h"
#include "ui/game/controls/GmCtlSelection.h"
#include "ui/world/GmView.h"

namespace IGmSelectMission {

constexpr u32 kAcceptText = 31436, kCancelText = 24;
constexpr u32 kRandomOptionText = 838, kRandomOptionDescription = 839, kOptionLabel = 837;
constexpr u32 kRandomMapDescription = 840, kRandomMapName = 841;
constexpr u32 kNameWord = 29, kDescriptionWord = 30;
constexpr u32 kNameFont = 8;
constexpr float kButtonWidth = 100, kEntryHeight = 100, kOptionsHeight = 160;

// Numbers other than 0 are looked up in the mission table with no range check here, so callers
// have to keep them below kConstMissionCount.
const u16* MapName(u32 map) {
    return TextGet(map ? ConstMissionGet(map)[kNameWord] : kRandomMapName);
}

// Returns the view and not the text inside it, even if the text could not be made; SetMarkup
// reaches the text again through the view.
u32 Markup(u32 parent, u32 id, const u16* coded) {
    const u32 view = FrameCreate(parent, 0x8100, id, UiCtlViewProc, 0, nullptr);
    if (!view) return 0;
    const u32 text = CtlViewCreateContent(view, 0, CtlTextMlProc, 0);
    if (text && coded) CtlTextMlSetText(text, TextChars(coded));
    return view;
}

void SetMarkup(u32 view, const u16* coded) {
    if (const u32 text = view ? CtlViewGetContent(view) : 0) CtlTextMlSetText(text, TextChars(coded));
}

float Half(u32 frame) {
    return std::ceil(FrameGetTextHeight(frame) * 0.5f);
}

// Callers pass one rect through several calls, so the order of the calls is part of the layout. A
// missing child is skipped and leaves the rect as it was.
void Dock(u32 parent, u32 id, u32 flags, FrRectF* r) {
    if (const u32 c = FrameGetChild(parent, id)) MarginsGetContentRect(c, flags, r, nullptr);
}

class CGmSelectMission final : public UiCtlDefInstance {
public:
    // The parameter holds the address of the choice record, which is read only during attach: the
    // maps are copied here, and the options panel copies its list in its own attach.
    void OnAttach(uintptr_t w) override {
        const auto* c = w ? *reinterpret_cast<const GmSelectMissionChoice* const*>(w) : nullptr;
        const u32 f = frameId;
        // The world view drops records the list cannot show; nothing else opens one.
        if (!GmSelectMissionChoiceUsable(c)) {
            LogPrintA(2, "GmSelectMission: a choice without maps or options");
            return;
        }
        // The entries look up their texts by map number, so numbers past the table must not reach
        // them. The check above has found at least one number in range, so maps is not empty after
        // this loop.
        for (u32 map : c->maps) {
            if (map < kConstMissionCount) maps.push_back(map);
            else LogPrintA(2, "GmSelectMission: map %u is past the table and is not listed", map);
        }
        Button(kGmSelectMissionAccept, kAcceptText);
        Button(kGmSelectMissionCancel, kCancelText);
        if (const u32 view = FrameCreate(f, 0x8000, kGmSelectMissionMaps, UiCtlViewProc, 0, nullptr)) {
            FramePushHandler(view, UiCtlBorderProc, 0);
            if (const u32 list = CtlViewCreateContent(view, 0x6000, CtlFrameListGroupProc, 0)) {
                CtlFrameListAddItem(list, 0, 0, GmSelectMissionEntryProc, 0);
                for (u32 map : maps) CtlFrameListAddItem(list, 0, map, GmSelectMissionEntryProc, map);
            }
        }
        const u32 panel =
            FrameCreate(f, 0x100, kGmSelectMissionOptions, GmSelectMissionOptionsProc, uintptr_t(&c->options), nullptr);
        // The list chose its first entry before the panel was there to hear it.
        u32 key = 0;
        // Key 0 is a proper selection, the random map, so only the return value tells whether
        // anything is selected.
        if (panel && GmSelectMissionMapList(f) && CtlFrameListGroupGet(GmSelectMissionMapList(f), &key))
            FrameSendMessage(panel, GM_MISSION_OPTIONS_MSG_SET_MAP, key, 0);
    }

    void OnChildNotify(uintptr_t w) override {
        const auto* n = reinterpret_cast<const FrNotifyInfo*>(w);
        // maps is empty only if attach refused the record, and then there are no buttons and no
        // list to serve.
        if (!n || maps.empty()) return;
        switch (n->childId) {
            case kGmSelectMissionAccept:
                if (n->code == CTL_BTN_NOTIFY_ACTIVATED) Accept();
                return;
            case kGmSelectMissionCancel:
                if (n->code == CTL_BTN_NOTIFY_ACTIVATED) FrameDestroy(frameId);
                return;
            case kGmSelectMissionMaps:
                if (n->code == CTL_FLIST_NOTIFY_ITEM) {
                    // The entry's own notification arrives wrapped in the list's, through wparam.
                    // Code 8 is what an entry sends on a double click; clicking the button for it
                    // makes both ways run through Accept.
                    const auto* item = reinterpret_cast<const FrNotifyInfo*>(n->wparam);
                    if (item && item->code == 8)
                        if (const u32 b = FrameGetChild(frameId, kGmSelectMissionAccept)) CtlBtnClick(b);
                } else if (n->code == CTL_FLIST_NOTIFY_SELECTED) {
                    if (const u32 o = FrameGetChild(frameId, kGmSelectMissionOptions))
                        FrameSendMessage(o, GM_MISSION_OPTIONS_MSG_SET_MAP, n->wparam, 0);
                }
                return;
            default: return;
        }
    }

    // The taller of the two buttons decides how much height their strip takes. The rect is started
    // afresh after they are placed, because the placing calls get it by pointer, and then loses
    // that strip: with a client 500 high and a tallest button of 24, a height of 476 is left for
    // the options panel and, after it, the map list.
    void OnSize(uintptr_t w) override {
        const auto* s = reinterpret_cast<const FrSizeMsg*>(w);
        if (!s) return;
        const u32 f = frameId;
        FrRectF r{0, 0, s->clientWidth, s->clientHeight};
        float tallest = 0;
        for (u32 id : {kGmSelectMissionCancel, kGmSelectMissionAccept}) {
            const u32 b = FrameGetChild(f, id);
            if (!b) continue;
            MarginsSpec spec{MARGINS_WIDTH, kButtonWidth, 0, 0, 0, 0, 0};
            MarginsGetContentRect(b, 137, &r, &spec);
            const float h = FrameMeasure(b, {kButtonWidth, 0}).h;
            if (h > tallest) tallest = h;
        }
        r = {0, 0, s->clientWidth, s->clientHeight};
        MarginsInsetRect(MARGINS_BOTTOM, &r, tallest);
        Dock(f, kGmSelectMissionOptions, 289, &r);
        Dock(f, kGmSelectMissionMaps, 96, &r);
    }

private:
    void Button(u32 id, u32 text) {
        if (const u32 b = FrameCreate(frameId, 0x8100, id, UiCtlBtnProc, 0, nullptr))
            CtlBtnSetText(b, TextChars(TextGet(text)));
    }

    void Accept() {
        const u32 list = GmSelectMissionMapList(frameId);
        u32 key = 0;
        if (!list || !CtlFrameListGroupGet(list, &key)) return;  // nothing selected yet
        // Key 0 draws one of the listed maps: with maps 12, 40 and 77, a random number of 100
        // gives index 1 and so map 40. The divisor cannot be 0, as OnChildNotify returns early
        // when maps is empty.
        const u32 map = key ? key : maps[RandomNext() % maps.size()];
        u32 option = 0;
        if (const u32 o = FrameGetChild(frameId, kGmSelectMissionOptions))
            FrameSendMessage(o, GM_MISSION_OPTIONS_MSG_GET_VALUE, uintptr_t(&option), 0);
        // The parent's handler may destroy this window, so the frame id is kept in a local and
        // tested afterwards, and no member is touched once the parent has been notified.
        const u32 f = frameId;
        FrameNotifyParent(f, GM_SELECT_MISSION_NOTIFY_CHOSEN, map, option);
        if (FrameIsValid(f) && !FrameIsDestroying(f)) FrameDestroy(f);
    }

    std::vector<u32> maps;
};

class CGmMissionOptions final : public UiCtlInstance {
public:
    // The options are copied so that the panel does not depend on the creator's list later. Drop
    // list entry 0 is the random option and options[i] becomes entry i + 1, a shift that Value and
    // OnChildNotify both undo.
    void OnAttach(uintptr_t w) override {
        const auto* list = w ? *reinterpret_cast<const std::vector<GmMissionOption>* const*>(w) : nullptr;
        if (list) options = *list;
        const u32 f = frameId;
        if (const u32 drop = FrameCreate(f, 0x100, kGmMissionOptionsList, UiCtlDropListProc, 0, nullptr)) {
            CtlDropListAddItem(drop, TextChars(TextGet(kRandomOptionText)), 0);
            for (size_t i = 0; i < options.size(); ++i)
                CtlDropListAddItem(drop, TextChars(TextGet(options[i].name)), u32(i + 1));
            FrameSendMessage(drop, CTL_DROP_MSG_SET_SELECTION, 0, 0);
        }
        Markup(f, kGmMissionOptionsDescription, TextGet(kRandomOptionDescription));
        if (const u32 t = FrameCreate(f, 0x20100, kGmMissionOptionsLabel, CtlTextProc, 0, nullptr))
            CtlTextSetText(t, TextChars(TextGet(kOptionLabel)));
        if (const u32 t = FrameCreate(f, 0x20100, kGmMissionOptionsMap, CtlTextProc, 0, nullptr)) FrameSetFont(t, kNameFont);
    }

    u32 OnControl(const FrMsgInfo* info, uintptr_t w, uintptr_t) {
        if (info->code == GM_MISSION_OPTIONS_MSG_GET_VALUE) {
            // While the random option is selected each request draws anew, so a caller has to ask
            // once and keep that answer.
            if (w) *reinterpret_cast<u32*>(w) = Value();
        } else if (info->code == GM_MISSION_OPTIONS_MSG_SET_MAP) {
            if (const u32 t = FrameGetChild(frameId, kGmMissionOptionsMap); t && w < kConstMissionCount)
                CtlTextSetText(t, TextChars(MapName(u32(w))));
        }
        return 0;
    }

    void OnChildNotify(uintptr_t w) override {
        const auto* n = reinterpret_cast<const FrNotifyInfo*>(w);
        if (!n || n->childId != kGmMissionOptionsList || n->code != CTL_DROP_NOTIFY_SELECTED) return;
        // With three options, 0 gives the random text, 2 gives the description of options[1], and
        // 4 gives null, which leaves the old text standing. A negative selection becomes a huge
        // number in the cast and is ignored in the same way.
        const u32 s = u32(n->wparam);
        const u16* text = s == 0                  ? TextGet(kRandomOptionDescription)
                          : s <= options.size() ? TextGet(options[s - 1].description)
                                                : nullptr;
        if (text) SetMarkup(FrameGetChild(frameId, kGmMissionOptionsDescription), text);
    }

    void OnMeasure(uintptr_t w) override {
        const auto* m = reinterpret_cast<const FrMeasureMsg*>(w);
        if (m && m->out) *m->out = {m->availableWidth, kOptionsHeight};
    }

    // The label and the map name are placed from the same rect and share a row. With a text height
    // of 15, half is 7.5 rounded up to 8: the top moves in by 8 for that row and by another 15
    // before the drop list is placed.
    void OnSize(uintptr_t w) override {
        const auto* s = reinterpret_cast<const FrSizeMsg*>(w);
        if (!s) return;
        const u32 f = frameId;
        const float half = Half(f), line = FrameGetTextHeight(f);
        FrRectF r{0, 0, s->clientWidth, s->clientHeight};
        MarginsInsetRect(MARGINS_TOP, &r, half);
        Dock(f, kGmMissionOptionsLabel, 276, &r);
        Dock(f, kGmMissionOptionsMap, 276, &r);
        MarginsInsetRect(MARGINS_TOP, &r, line);
        Dock(f, kGmMissionOptionsList, 304, &r);
        MarginsInsetRect(MARGINS_TOP, &r, half);
        Dock(f, kGmMissionOptionsDescription, 96, &r);
    }

private:
    // The drop list's entry 0 is the random option.
    u32 Value() const {
        // With no options the answer is 0, and leaving here keeps the modulo and options[0] below
        // valid. A missing drop list counts as selection 0 and draws at random, as does a negative
        // selection. Selection 2 gives options[1], and a number past the end falls back to the
        // first option.
        if (options.empty()) return 0;
        const u32 drop = FrameGetChild(frameId, kGmMissionOptionsList);
        const s32 s = drop ? CtlDropListGetSelection(drop) : 0;
        if (s <= 0) return options[RandomNext() % options.size()].value;
        return size_t(s) <= options.size() ? options[size_t(s) - 1].value : options[0].value;
    }

    std::vector<GmMissionOption> options;
};

// A map's entry in the mission list: its picture, name and description.
class CMissionEntry final : public UiCtlInstance {
public:
    void OnAttach(uintptr_t w) override {
        const u32 f = frameId;
        const u32 map = w ? u32(*reinterpret_cast<const uintptr_t*>(w)) : 0;
        // Layer -1 puts the selection frame behind the entry's picture and texts.
        if (const u32 s = FrameCreate(f, 0, kGmMissionEntrySelection, GmCtlSelectionProc, 0, nullptr))
            FrameSetLayer(s, -1);
        const u16* description =
            TextGet(map ? ConstMissionGet(map)[kDescriptionWord] : kRandomMapDescription);
        if (const u32 d = Markup(f, kGmMissionEntryDescription, description)) FrameSetMouseFlags(d, 0, ~0u);
        if (const u32 t = FrameCreate(f, 0x20100, kGmMissionEntryName, CtlTextProc, 0, nullptr)) {
            FrameSetFont(t, kNameFont);
            CtlTextSetText(t, TextChars(MapName(map)));
            FrameSetMouseFlags(t, 0, ~0u);
        }
        // The random entry passes kConstMissionCount, which no listed map can have, in place of 0.
        if (const u32 p = FrameCreate(f, 0x100, kGmMissionEntryPicture, UiMissionImageProc, map ? map : kConstMissionCount, nullptr))
            FrameSetMouseFlags(p, 0, ~0u);
    }
    void OnMouseHover(uintptr_t w) override {
        if (const u32 s = Child(kGmMissionEntrySelection)) FrameSendMessage(s, GM_SELECTION_MSG_HOVER, w ? 1 : 0, 0);
    }
    u32 OnControl(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
        if (info->code != CTL_FLIST_ITEM_DESELECT && info->code != CTL_FLIST_ITEM_SELECT) return FrameDefProc(info, w, l);
        if (const u32 s = Child(kGmMissionEntrySelection))
            FrameSendMessage(s, GM_SELECTION_MSG_SELECT, info->code == CTL_FLIST_ITEM_SELECT ? 1 : 0, 0);
        return 0;
    }
    // The entry's press, layout and measure are its own; the base hears none.
    bool OnAnswer(const FrMsgInfo* info, uintptr_t w, uintptr_t) {
        const u32 f = frameId;
        switch (info->code) {
            case FrMsgMouseDown: {
                const auto* m = reinterpret_cast<const FrMouseMsg*>(w);
                if (!m || m->button != 0) return true;
                // Code 7 goes out before 8 so that the list can select this entry before the
                // double click leads to Accept, which reads the selected key. Handling 7 may
                // destroy the entry, hence the local f and the validity test.
                FrameNotifyParent(f, 7, 0, 0);
                if (m->doubleClick && FrameIsValid(f)) FrameNotifyParent(f, 8, 0, 0);
                return true;
            }
            case FrMsgSize: {
                const auto* s = reinterpret_cast<const FrSizeMsg*>(w);
                if (!s) return false;
                const float h = FrameGetTextHeight(f), b = std::ceil(h * 0.5f);
                FrRectF r{0, 0, s->clientWidth, s->clientHeight};
                // The selection frame gets a copy so that it covers the whole entry without
                // affecting the rect used for the rest. With a text height of 16, b is 8: in an
                // entry 100 high the texts are kept between 8 and 84, and the top moves down 16
                // more before the description is placed.
                FrRectF whole = r;
                Dock(f, kGmMissionEntrySelection, 96, &whole);
                Dock(f, kGmMissionEntryPicture, 196, &r);
                MarginsInsetRect(MARGINS_LEFT, &r, b);
                MarginsInsetRect(MARGINS_TOP, &r, b);
                MarginsInsetRect(MARGINS_BOTTOM, &r, h);
                Dock(f, kGmMissionEntryName, 276, &r);
                MarginsInsetRect(MARGINS_TOP, &r, h);
                Dock(f, kGmMissionEntryDescription, 304, &r);
                return true;
            }
            case FrMsgMeasure: {
                const auto* m = reinterpret_cast<const FrMeasureMsg*>(w);
                FrameAnswerMeasure(w, {m ? m->availableWidth : 0, kEntryHeight});
                return true;
            }
            default: return false;
        }
    }
};

}  // namespace IGmSelectMission

using namespace IGmSelectMission;

// One map inside the table is enough, as attach leaves out the others, but an empty option list
// refuses the whole record. The bound has to match the one in attach, or a record could pass here
// and still leave the window without maps.
u32 GmSelectMissionChoiceUsable(const GmSelectMissionChoice* c) {
    if (!c || c->options.empty()) return 0;
    for (u32 map : c->maps)
        if (map < kConstMissionCount) return 1;
    return 0;
}

// The list is the content of the scroll view and not a direct child of the window. The result is 0
// when the view does not exist, so callers test it before use.
u32 GmSelectMissionMapList(u32 window) {
    const u32 view = FrameGetChild(window, kGmSelectMissionMaps);
    return view ? CtlViewGetContent(view) : 0;
}

u32 GmSelectMissionProc(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
    return UiCtlBind<CGmSelectMission>::Proc(info, w, l);
}

u32 GmSelectMissionOptionsProc(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
    return UiCtlBind<CGmMissionOptions>::Proc(info, w, l);
}

u32 GmSelectMissionEntryProc(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
    return UiCtlBind<CMissionEntry>::Proc(info, w, l);
}

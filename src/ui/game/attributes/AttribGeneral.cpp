/*
 * Builds a page of three nested controls: the page holds a note, a name line and a section, the
 * section holds a title and a list, and the list's single row shows one number of the own
 * character's record. Each level creates the next in its OnAttach by passing that level's proc,
 * and the procs at the end bind them to their classes. Name and number are read from the client
 * once while attaching and afterwards come from the messages each control registers for, with the
 * record in wparam. Sizes are measured from the children upwards, then positions are handed down
 * in OnSize.
 */
#include <algorithm>

#include "base/rtl/Log.h"
#include "client/ChCliApi.h"
#include "client/CliUiMsg.h"
#include "engine/controls/CtlFrameList.h"
#include "engine/controls/CtlText.h"
#include "engine/controls/CtlTextMl.h"
#include "frames/FrApi.h"
#include "frames/FrMargins.h"
#include "frames/FrText.h"
#include "text/TextApi.h"
#include "text/TextEncode.h"
#include "ui/UiCtlInstance.h"
#include "ui/UiTip.h"
#include "ui/controls/UiCtlStat.h"
#include "ui/game/attributes/AttribPages.h"

namespace IAttribGeneral {

constexpr u32 kNoteText = 59946, kNameText = 59947;
constexpr u32 kSectionText = 68600, kStatLabel = 68598, kStatTip = 68599;
constexpr u32 kAccountFlagNote = 549;
constexpr u32 kStatValue = 5;  // the sixth value of the own character record

// Every other message takes the engine control's default handling.
class CPage final : public UiCtlInstance {
public:
    // The children must exist before Note and Name run, because both look them up by id.
    void OnAttach(uintptr_t) override {
        FrameCreate(frameId, 0x300, kAttribGeneralNote, CtlTextMlProc, 0, nullptr);
        if (const u32 name = FrameCreate(frameId, 0x300, kAttribGeneralName, CtlTextMlProc, 0, nullptr)) FrameShow(name, 0);
        FrameCreate(frameId, 0x300, kAttribGeneralSection, AttribGeneralSectionProc, 1, nullptr);
        Note();
        // The record may still be null here; Name then hides the line until a created or renamed
        // message brings one.
        Name(ChCliGetOwnCharacterInfo());
        for (u32 code : {UI_MSG_OWN_CHARACTER_CREATED, UI_MSG_OWN_CHARACTER_RENAMED, UI_MSG_HERO_ADDED,
                         UI_MSG_MAP_STATE_MARKED, UI_MSG_MAP_STATE_CHANGED})
            FrameRegisterNotify(frameId, code);
    }

    // Fetches the text again on each call and queues a layout, since the new text may need another
    // height.
    void Note() {
        if (const u32 note = FrameGetChild(frameId, kAttribGeneralNote)) {
            CtlTextMlSetText(note, TextChars(TextGet(kNoteText)));
            FrameShow(note, 1);
        }
        FrameQueueLayout(frameId);
    }

    // A null record, a null name and an empty string all hide the line. Layout skips hidden
    // children, so the section then moves up into its place.
    void Name(const ChCliOwnCharacter* c) {
        const u32 line = FrameGetChild(frameId, kAttribGeneralName);
        if (!line) return;
        const bool empty = !c || !c->name || !*c->name;
        FrameShow(line, empty ? 0 : 1);
        if (!empty) CtlTextMlSetText(line, TextChars(TextFormat(kNameText, {TextStr(7, c->name)})));
        FrameQueueLayout(frameId);
    }

    // Serves both passes so that measuring and placing cannot disagree: with a size it adds up
    // what the children need, without one it places them in r. Each visible child also costs a gap
    // of 6, taken off the top of r and added to the height. Three visible children thus add 18
    // units of gap, and a hidden name leaves 12.
    void Layout(FrRectF* r, FrSizeF* size) {
        for (u32 id : {kAttribGeneralNote, kAttribGeneralName, kAttribGeneralSection}) {
            const u32 f = FrameGetChild(frameId, id);
            if (!f || !FrameIsVisible(f)) continue;
            if (size) MarginsGrowSize(f, 0x130, r, size, nullptr);
            else MarginsGetContentRect(f, 0x130, r, nullptr);
            if (size) size->h += 6;
            MarginsInsetRect(MARGINS_TOP, r, 6);
        }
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
        // The height is practically unlimited, so the children report what they need at this
        // width. A negative width counts as 0.
        FrRectF r{0, 0, std::max(m->availableWidth, 0.0f), 1e6f};
        FrSizeF size{0, 0};
        Layout(&r, &size);
        *m->out = {std::max(size.w, m->availableWidth), size.h};
    }

    // The meaning of wparam depends on the code: a character record for the first two, an array of
    // u32 for the marked state. The other two only refresh the note and ignore it.
    u32 OnControl(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
        switch (info->code) {
            case UI_MSG_OWN_CHARACTER_CREATED:
            case UI_MSG_OWN_CHARACTER_RENAMED: Name(reinterpret_cast<const ChCliOwnCharacter*>(w)); return 0;
            case UI_MSG_HERO_ADDED:
            case UI_MSG_MAP_STATE_CHANGED: Note(); return 0;
            case UI_MSG_MAP_STATE_MARKED:
                // Only the mark whose first word is 549 concerns the note.
                if (const auto* p = reinterpret_cast<const u32*>(w); p && p[0] == kAccountFlagNote) Note();
                return 0;
            default: return FrameDefProc(info, w, l);
        }
    }
};

// A title above a list with a single row.
class CSection final : public UiCtlInstance {
public:
    void OnAttach(uintptr_t) override {
        if (const u32 title = FrameCreate(frameId, 0x1300, kAttribSectionTitle, CtlTextProc, 0, nullptr)) {
            FrameSetFont(title, 8);
            CtlTextSetText(title, TextChars(TextGet(kSectionText)));
        }
        if (const u32 list = FrameCreate(frameId, 0x1300, kAttribSectionList, CtlFrameListProc, 0, nullptr))
            CtlFrameListAddItem(list, 0, kAttribGeneralRowKey, AttribGeneralRowProc, kAttribGeneralRowKey);
    }
    void OnSize(uintptr_t w) override {
        const auto* s = reinterpret_cast<const FrSizeMsg*>(w);
        if (!s) return;
        FrRectF r{0, 0, s->clientWidth, s->clientHeight};
        // Both children are taken in turn from the same rectangle, so the title has to come before
        // the list.
        for (u32 id : {kAttribSectionTitle, kAttribSectionList})
            if (const u32 f = FrameGetChild(frameId, id)) MarginsGetContentRect(f, 0x130, &r, nullptr);
    }
    void OnMeasure(uintptr_t w) override {
        const auto* m = reinterpret_cast<const FrMeasureMsg*>(w);
        if (!m || !m->out) return;
        FrRectF r{0, 0, std::max(m->availableWidth, 0.0f), 1e6f};
        FrSizeF size{0, 0};
        // Same order as in OnSize, so the measured size fits the later placing.
        for (u32 id : {kAttribSectionTitle, kAttribSectionList})
            if (const u32 f = FrameGetChild(frameId, id)) MarginsGrowSize(f, 0x112, &r, &size, nullptr);
        *m->out = size;
    }
};

// Wraps one stat control as child 0. Its label and tip are set once; only the number follows the
// client.
class CRow final : public UiCtlInstance {
public:
    void OnAttach(uintptr_t) override {
        if (const u32 stat = FrameCreate(frameId, 0x300, 0, UiCtlStatProc, 0, nullptr)) {
            FrameSendMessage(stat, UI_STAT_MSG_SET_LABEL, uintptr_t(TextChars(TextGet(kStatLabel))), 0);
            const u16* tip = TextGet(kStatTip);
            // The tip is passed with its size in bytes, so its units are counted up to the
            // terminator, which is included: 10 units give (10 + 1) * 2 = 22 bytes.
            u32 units = 0;
            while (tip[units]) ++units;
            FrameSetTooltip(stat, 1024, UiTipProc, tip, (units + 1) * sizeof(u16));
            FrameSetTooltipPlacement(stat, 12, 3, {0, 0});
        }
        // Covers a character that existed before the row; the two messages cover later changes.
        Value(ChCliGetOwnCharacterInfo());
        FrameRegisterNotify(frameId, UI_MSG_OWN_CHARACTER_CREATED);
        FrameRegisterNotify(frameId, UI_MSG_OWN_CHARACTER_VALUES);
    }
    // A null record leaves the last number standing. The casts through s32 and intptr_t extend the
    // sign, so -1 stays -1 in a wider wparam.
    void Value(const ChCliOwnCharacter* c) {
        if (const u32 stat = FrameGetChild(frameId, 0); stat && c)
            FrameSendMessage(stat, UI_STAT_MSG_SET_NUMBER, uintptr_t(intptr_t(s32(c->values[kStatValue]))), 0);
    }
    void OnSize(uintptr_t w) override {
        const auto* s = reinterpret_cast<const FrSizeMsg*>(w);
        if (const u32 stat = FrameGetChild(frameId, 0); s && stat) FrameSetRect(stat, {0, 0}, {s->clientWidth, s->clientHeight});
    }
    void OnMeasure(uintptr_t w) override {
        const auto* m = reinterpret_cast<const FrMeasureMsg*>(w);
        if (const u32 stat = FrameGetChild(frameId, 0); m && m->out && stat)
            *m->out = FrameMeasure(stat, {m->availableWidth, m->availableHeight});
    }
    u32 OnControl(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
        if (info->code == UI_MSG_OWN_CHARACTER_CREATED || info->code == UI_MSG_OWN_CHARACTER_VALUES) {
            Value(reinterpret_cast<const ChCliOwnCharacter*>(w));
            return 0;
        }
        return FrameDefProc(info, w, l);
    }
};

}  // namespace IAttribGeneral

u32 AttribGeneralPageProc(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
    return UiCtlBind<IAttribGeneral::CPage>::Proc(info, w, l);
}
u32 AttribGeneralSectionProc(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
    return UiCtlBind<IAttribGeneral::CSection>::Proc(info, w, l);
}
u32 AttribGeneralRowProc(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
    return UiCtlBind<IAttribGeneral::CRow>::Proc(info, w, l);
}

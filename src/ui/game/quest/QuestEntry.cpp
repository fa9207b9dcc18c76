// The base of every quest-list entry: the selection look and the name,
// which a subclass supplies (its messages 68, 70 and 71).

#include "base/rtl/Array.h"
#include "base/rtl/EdAssert.h"
#include "engine/controls/CtlTextMl.h"
#include "frames/FrApi.h"
#include "frames/FrForm.h"
#include "frames/FrMouse.h"
#include "frames/FrMsg.h"
#include "text/TextApi.h"
#include "ui/UiCtlInstance.h"
#include "ui/game/controls/GmCtlSelection.h"
#include "ui/game/quest/QuestList.h"

namespace {

constexpr u32 kNameColour = 0xFFF0F0F0, kSelectedColour = 0xFFFFEAB8;
// Held by the name control from its creation until Refresh has given it a name and sets the flags
// to 0.
constexpr u32 kWaitingFlags = 64;

// The name is asked of the entry's own frame, so the subclass answers. The pointer starts null,
// and the assertion catches a subclass that leaves it so; an entry without a name must answer with
// the empty text instead.
void Refresh(u32 frame) {
    const u16* name = nullptr;
    FrameSendMessage(frame, QUEST_ENTRY_MSG_SUB_NAME, 0, uintptr_t(&name));
    KV_ASSERTM(name, "QuestEntry: no name");
    const u32 text = FrameGetChild(frame, kQuestEntryName);
    if (!text) return;
    CtlTextMlSetText(text, TextChars(name));
    CtlTextMlSetFlags(text, 0);
}

// Changes the look only. Which entry is selected is decided by the list above, which sends
// QUEST_ENTRY_MSG_SELECT and QUEST_ENTRY_MSG_DESELECT.
void SetLook(u32 frame, u32 selected) {
    if (const u32 look = FrameGetChild(frame, kQuestEntrySelection)) FrameSendMessage(look, GM_SELECTION_MSG_SELECT, selected, 0);
    if (const u32 text = FrameGetChild(frame, kQuestEntryName)) {
        const u32 colour = selected ? kSelectedColour : kNameColour;
        CtlTextMlSetTextColor(text, &colour);
    }
}

// The base of every entry; nothing lies below it.
class CQuestEntry final : public UiCtlInstance {
public:
    void OnAttach(uintptr_t) override {
        const u32 frame = frameId;
        const u32 look = FrameCreate(frame, 0, kQuestEntrySelection, GmCtlSelectionProc, 0, u"Selection");
        if (look) FrameSetLayer(look, -1);
        const u32 text = FrameCreate(frame, 2048, kQuestEntryName, CtlTextMlProc, 0, u"TxtName");
        if (text) {
            CtlTextMlSetFlags(text, kWaitingFlags);
            FrameSetMouseFlags(text, 0, FR_MOUSE_DEFAULT);
        }
        FrameApplyLayout(frame, u"GmQuestLog-Entry");
        FrameRegisterNotify(frame, FrMsgFontsChanged);
    }
    void OnFontsChanged(uintptr_t) override { Refresh(frameId); }
    void OnMouseDown(uintptr_t w) override {
        // The entry does not mark itself as selected. It asks its parent, and the highlight
        // follows when the select message comes back, so the previously selected entry can be
        // deselected as well.
        if (const auto* m = reinterpret_cast<const FrMouseMsg*>(w); m && m->button == 0 && m->pressed)
            FrameNotifyParent(frameId, QUEST_ENTRY_NOTIFY_SELECT_ME, 0, 0);
    }
    void OnMouseHover(uintptr_t w) override {
        if (const u32 look = Child(kQuestEntrySelection)) FrameSendMessage(look, GM_SELECTION_MSG_HOVER, w ? 1 : 0, 0);
    }
    // Entries are sorted by the text read back from the name control, so once that text is decoded
    // the earlier position may be wrong and the parent is asked to sort this entry again.
    void OnChildNotify(uintptr_t w) override {
        if (const auto* n = reinterpret_cast<const FrNotifyInfo*>(w);
            n && n->childId == kQuestEntryName && n->code == CTL_TEXT_ML_NOTIFY_DECODED && n->wparam == 0)
            FrameNotifyParent(frameId, QUEST_ENTRY_NOTIFY_RESORT, 0, 0);
    }
    u32 OnControl(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
        const u32 frame = frameId;
        switch (info->code) {
            case QUEST_ENTRY_MSG_REFRESH: Refresh(frame); return 0;
            case QUEST_ENTRY_MSG_DESELECT: SetLook(frame, 0); return 0;
            case QUEST_ENTRY_MSG_SELECT: SetLook(frame, 1); return 0;
            // The caller's out pointer is handed on unchanged for the subclass to fill. If nothing
            // answers, the caller keeps the value it started with.
            case QUEST_ENTRY_MSG_FLAG: FrameSendMessage(frame, QUEST_ENTRY_MSG_SUB_FLAG, 0, l); return 0;
            case QUEST_ENTRY_MSG_NAME:
                if (auto* out = reinterpret_cast<TArray<char16_t>*>(l)) {
                    // Emptied first, so that an entry without a name control gives an empty name
                    // and not the array's old content.
                    out->SetCount(0);
                    if (const u32 text = Child(kQuestEntryName)) CtlTextMlGetText(text, out);
                }
                return 0;
            default: return FrameDefProc(info, w, l);
        }
    }
    // The first name is fetched here and not in OnAttach, because the answer depends on the key
    // that the subclass stores in its own OnAttach.
    bool OnAnswer(const FrMsgInfo* info, uintptr_t, uintptr_t) {
        if (info->code != FrMsgCreate) return false;
        Refresh(frameId);
        return true;
    }
};

}  // namespace

u32 QuestEntryProc(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
    return UiCtlBind<CQuestEntry>::Proc(info, w, l);
}

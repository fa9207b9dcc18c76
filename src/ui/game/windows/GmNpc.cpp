/*
 * Shows a dialog in three nested frames: a window with the speaker's name and a row of buttons, a
 * body in its view with the text, and clickable entries in the body. Clicks travel up as
 * notifications: an entry tells the body, and the body sends the value to the game or asks the
 * window to close. Window buttons go the other way, down to the body, so that one flag there
 * limits the whole dialog to a single answer. Answers arrive later as UI_MSG_DIALOG_TEXT
 * broadcasts, while choices are rebuilt from the links in the body text. Entries share two image
 * lists.
 */
#include "ui/game/windows/GmNpc.h"

#include <cstddef>

#include "avatars/AvApi.h"
#include "base/rtl/Handle.h"
#include "base/rtl/Log.h"
#include "client/CharMsg.h"
#include "client/ChCliApi.h"
#include "client/ChCliCmd.h"
#include "client/CliUiMsg.h"
#include "client/GdCliApi.h"
#include "engine/controls/CtlBtn.h"
#include "engine/controls/CtlDef.h"
#include "engine/controls/CtlImageList.h"
#include "engine/controls/CtlText.h"
#include "engine/controls/CtlTextMl.h"
#include "engine/controls/CtlView.h"
#include "frames/FrApi.h"
#include "frames/FrContent.h"
#include "frames/FrLayoutPass.h"
#include "frames/FrMargins.h"
#include "frames/FrModel.h"
#include "frames/FrMouse.h"
#include "frames/FrMsg.h"
#include "frames/FrRect.h"
#include "frames/FrRelation.h"
#include "frames/FrText.h"
#include "frames/FrTimer.h"
#include "frames/FrTooltip.h"
#include "platform/storage/File.h"
#include "platform/system/OsUrl.h"
#include "text/TextApi.h"
#include "ui/UiAgentName.h"
#include "ui/UiApi.h"
#include "ui/UiCtlDefInstance.h"
#include "ui/UiCtlInstance.h"
#include "ui/UiMsg.h"
#include "ui/controls/UiCtlBtn.h"
#include "ui/controls/UiCtlDlg.h"
#include "ui/game/controls/GmCtlSkImage.h"
#include "ui/game/controls/GmTipSkill.h"

// The game channel's dialog text and the gadget client's answer share the code:
// the window reads them as one record, so their words must agree.
static_assert(offsetof(CharMsgKindText, kind) == offsetof(GdCliDialogText, kind));
static_assert(offsetof(CharMsgKindText, text) == offsetof(GdCliDialogText, text));
static_assert(offsetof(CharMsgKindText, value1) == offsetof(GdCliDialogText, value));
static_assert(offsetof(CharMsgKindText, value2) == offsetof(GdCliDialogText, number));

namespace IGmNpc {

using Answer = GdCliDialogText;

constexpr u32 kTimerClose = 1;
// This and the next three arrays are indexed by list number and must stay in step. List 0 has 32
// by 32 cells in a 256 by 128 texture, room for 32, of which 26 are used; list 1 has the same grid
// at half the size with 22 used.
constexpr u32 kIconFiles[2] = {144536, 144537};
constexpr FrSizeF kIconCells[2] = {{32, 32}, {16, 16}};
constexpr FrSizeF kIconTextures[2] = {{256, 128}, {128, 64}};
constexpr u32 kIconCounts[2] = {26, 22};
constexpr u32 kBackground = 134696, kBackgroundOver = 134698;
constexpr u32 kTextColour = 0xFFF0F0F0;
constexpr float kEntryWidth = 250, kEntryGap = 4, kButtonMin = 100, kMinWidth = 272, kMaxViewHeight = 350;
// The skill width of 36 is the 32 icon plus the gap of 4, so measuring a skill entry adds no
// further gap.
constexpr float kIconGap = 4, kSkillWidth = 36, kSkillHeight = 32, kSkillIcon = 32, kNoIconHeight = 16;

// {list (0 A, 1 B, 2 none), even cell} by icon kind 0..28.
struct Cell {
    // The stored cell is the normal picture and the odd cell after it the one for hovering, so a
    // value here must be even.
    u8 list, cell;
};
// The position in the table is the icon kind. Kinds 12 and 27 have no picture, and some kinds
// share one: 3 and 17 both use cell 2 of list 0.
constexpr Cell kCells[29] = {
    {0, 20}, {0, 12}, {0, 14}, {0, 2},  {0, 16}, {0, 8},  {0, 10}, {0, 6},  {0, 22}, {0, 18},
    {0, 24}, {1, 0},  {2, 0},  {1, 10}, {1, 12}, {1, 2},  {0, 0},  {0, 2},  {1, 4},  {1, 20},
    {1, 18}, {1, 6},  {1, 8},  {0, 4},  {1, 10}, {1, 12}, {1, 14}, {2, 0},  {1, 16},
};

// Shared by the entries: filled by the class init, closed by the class exit, and not owned by a
// single entry.
HFrameImageList s_lists[2] = {};

float Max(float a, float b) {
    return a > b ? a : b;
}
float Min(float a, float b) {
    return a < b ? a : b;
}

// A missing child, given as frame 0, measures as empty, so the layouts need no test for an absent
// icon, name or text.
FrSizeF Measure(u32 frame, FrSizeF available) {
    return frame ? FrameMeasure(frame, available) : FrSizeF{0, 0};
}

// ---- Entry ----

class CEntry final : public UiCtlDefInstance {
public:
    static void OnClassInit() {
        for (u32 i = 0; i < 2; ++i) {
            if (s_lists[i]) continue;
            char16_t name[16];
            FileIdToName(kIconFiles[i], name);
            s_lists[i] = FrameImageListLoad(2, 7, 0, kIconCells[i], kIconTextures[i], name, kIconCounts[i]);
        }
    }
    static void OnClassExit() {
        // Iterates by reference so that the null reaches the array; a later class init then loads
        // the lists again.
        for (HFrameImageList& l : s_lists) {
            HandleClose(l);
            l = nullptr;
        }
    }

    void OnAttach(uintptr_t w) override {
        const auto* r = w ? *reinterpret_cast<const Answer* const*>(w) : nullptr;
        if (!r) return;  // the body never creates one without a record
        const u32 f = frameId;
        // Copied because the record may be a local of the creator, as in ReplaceChoices. The click
        // notification later hands out a pointer to this copy.
        own = {r->kind, r->value, r->number};
        u32 list = 0, cell = 0;
        // For a skill entry the number word is the skill. Zero still creates the image but gets no
        // tooltip.
        if (own.icon == kGmNpcIconSkill) {
            if (const u32 s = FrameCreate(f, 0x300, kGmNpcEntrySkill, GmCtlSkImageProc, 0, nullptr)) {
                FrameSendMessage(s, GM_SKIMAGE_MSG_SKILL, own.extra, 0);
                FrameSetTooltipPlacement(s, 10, 3, {0, 0});
                if (own.extra) GmTipSkillSet(s, {own.extra, 0, 1, 0, 0});
                FrameSetMouseFlags(s, 0, ~0u);
            }
        } else if (GmNpcIconCell(own.icon, &list, &cell)) {
            // Remembered for Hover, which has to build the image record again with the other cell.
            iconList = list;
            iconCell = cell;
            const CtlImageListRecord image{s_lists[list], cell};
            FrameCreate(f, 0x300, kGmNpcEntryIcon, CtlImageListProc, uintptr_t(&image), nullptr);
        }
        if (const u32 t = FrameCreate(f, 0x300, kGmNpcEntryText, CtlTextMlProc, 0, nullptr)) {
            if (r->text) CtlTextMlSetText(t, r->text);
            FrameSetFont(t, 3);
            FrameSetMouseFlags(t, 0, ~0u);
        }
        // Hover changes have to be followed as notifications, since the mouse counts as over the
        // entry while it is on one of its children.
        FrameRegisterNotify(f, FrMsgHoverChanged);
    }

    void OnGetMargins(uintptr_t w) override {
        auto* m = reinterpret_cast<float*>(w);
        if (!m) return;
        // A press moves one unit from two of the margins to the other two. The sum stays 16, so
        // the content looks pushed in. Redraw queues the layout that makes this visible.
        const bool pressed = flags & 2;
        m[0] = pressed ? 5 : 4;
        m[1] = pressed ? 3 : 4;
        m[2] = pressed ? 3 : 4;
        m[3] = pressed ? 5 : 4;
    }

    void OnMouseDown(uintptr_t w) override {
        const auto* m = reinterpret_cast<const FrMouseMsg*>(w);
        if (!m || m->button != 0) return;
        flags |= 2;
        Redraw();
    }

    void OnMouseUp(uintptr_t w) override {
        const auto* m = reinterpret_cast<const FrMouseMsg*>(w);
        // A release counts only after a press that began on this entry.
        if (!m || m->button != 0 || !(flags & 2)) return;
        flags &= ~2u;
        Redraw();
        // Letting go outside cancels the click. The notification comes last because its handling
        // can close the whole window, and with it this entry.
        if (m->over) FrameNotifyParent(frameId, GM_NPC_NOTIFY_CLICKED, uintptr_t(&own), 0);
    }

    void OnPaint(uintptr_t w) override {
        const auto* p = reinterpret_cast<const FrPaintInfo*>(w);
        // Hover and Redraw clear this one layer, which makes it paint again with the background
        // that fits the hover bit.
        if (!p || !(p->layers & 1)) return;
        char16_t name[16];
        FileIdToName((flags & 1) ? kBackgroundOver : kBackground, name);
        FrameAddTextureThirds(frameId, p->outer, name, {32, 32}, 7, 0, 0, nullptr);
    }

    void OnSize(uintptr_t w) override {
        const auto* s = reinterpret_cast<const FrSizeMsg*>(w);
        if (!s) return;
        // r is the space still free: the icon takes its part at the left, the gap is cut off, and
        // the text gets the rest.
        FrRectF r{0, 0, s->clientWidth, s->clientHeight};
        if (const u32 icon = Icon()) {
            const FrSizeF size = FrameGetChildId(icon) == kGmNpcEntrySkill ? FrSizeF{kSkillIcon, kSkillIcon}
                                                                           : Measure(icon, {0, 0});
            MarginsSpec spec{MARGINS_WIDTH | MARGINS_HEIGHT, size.w, size.h, 0, 0, 0, 0};
            MarginsGetContentRect(icon, 134, &r, &spec);
            MarginsInsetRect(MARGINS_LEFT, &r, kIconGap);
        }
        if (const u32 t = FrameGetChild(frameId, kGmNpcEntryText)) MarginsGetContentRect(t, 34, &r, nullptr);
    }

    void OnMeasure(uintptr_t w) override {
        const auto* m = reinterpret_cast<const FrMeasureMsg*>(w);
        if (!m || !m->out) return;
        // Without an icon the width is 0, but the entry keeps a least height of 16.
        FrSizeF icon{0, kNoIconHeight};
        if (const u32 i = Icon()) {
            if (FrameGetChildId(i) == kGmNpcEntrySkill) {
                icon = {kSkillWidth, kSkillHeight};
            } else {
                icon = Measure(i, {0, 0});
                icon.w += kIconGap;
            }
        }
        // The text may use only what the icon leaves: of 250 available, a skill icon takes 36 and
        // leaves 214. The floor of 0 keeps a very narrow entry from asking for a negative width.
        const FrSizeF text =
            Measure(FrameGetChild(frameId, kGmNpcEntryText), {Max(0, m->availableWidth - icon.w), m->availableHeight});
        *m->out = {icon.w + text.w, Max(icon.h, text.h)};
    }

    // wparam: the frame now under the mouse, then the one before.
    void OnHoverChanged(uintptr_t w) override {
        const u32 now = w ? reinterpret_cast<const u32*>(w)[0] : 0;
        const bool over = now && (now == frameId || FrameContains(frameId, now));
        // Moving between the entry's own children leaves the state unchanged and returns here, so
        // it causes no repaint.
        if (over == bool(flags & 1)) return;
        flags = over ? (flags | 1) : (flags & ~1u);
        Hover();
    }

    GmNpcEntryValue own{};

private:
    // OnAttach creates at most one of the two. The result is 0 for a kind without a picture.
    u32 Icon() const {
        if (const u32 s = FrameGetChild(frameId, kGmNpcEntrySkill)) return s;
        return FrameGetChild(frameId, kGmNpcEntryIcon);
    }

    void Hover() {
        const u32 over = flags & 1;
        if (const u32 i = FrameGetChild(frameId, kGmNpcEntryIcon)) {
            // The hover bit is added to an even cell: cell 20 stays 20 normally and becomes 21
            // under the mouse.
            const CtlImageListRecord image{s_lists[iconList], iconCell | over};
            CtlImageListSetList(i, &image);
        } else if (const u32 s = FrameGetChild(frameId, kGmNpcEntrySkill)) {
            FrameSendMessage(s, GM_SKIMAGE_MSG_MARKER_C, over, 0);
        }
        if (const u32 t = FrameGetChild(frameId, kGmNpcEntryText)) FrameSetFont(t, over ? 5 : 3);
        FrameClearContentLayer(frameId, 1);
    }

    // A press changes the margins, so the layout is queued as well as the background; Hover needs
    // only the background.
    void Redraw() {
        FrameQueueLayout(frameId);
        FrameClearContentLayer(frameId, 1);
    }

    u32 flags = 0;  // bit 0 the mouse is over it, bit 1 pressed
    u32 iconList = 0, iconCell = 0;
};

// ---- Body ----

class CBody final : public UiCtlDefInstance {
public:
    void OnAttach(uintptr_t w) override {
        const auto* r = w ? *reinterpret_cast<const CharMsgDialog* const*>(w) : nullptr;
        if (!r || !r->text || !r->text[0] || !TextIsCodedString(r->text)) return;  // the window refused it first
        // Selects the call that carries the answer: 0 ChCliSendMsg90, 1 the vendor request. With
        // another value the dialog still shows, but an answer sends nothing.
        kind = r->one;
        if (const u32 t = FrameCreate(frameId, 0x1300, kGmNpcText, CtlTextMlProc, 0, nullptr)) {
            CtlTextMlSetText(t, r->text);
            CtlTextMlSetTextColor(t, &kTextColour);
        }
        for (u32 code : {UI_MSG_DIALOG_TEXT, UI_MSG_URL_DECLINED, UI_MSG_URL_OPENED})
            FrameRegisterNotify(frameId, code);
    }

    u32 OnControl(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
        switch (info->code) {
            case GM_NPC_MSG_ANSWER: AnswerWith(u32(w)); return 0;
            case UI_MSG_DIALOG_TEXT: {
                const auto* a = reinterpret_cast<const Answer*>(w);
                // Refused here because an accepted text goes straight to a text control, which is
                // given coded texts only.
                if (!a || !a->text || !TextIsCodedString(a->text)) {
                    LogPrintA(2, "GmNpc: a dialog answer without %s", !a ? "its record" : a->text ? "a coded text" : "a text");
                    return 0;
                }
                Add(*a);
                return 0;
            }
            case UI_MSG_URL_DECLINED:
            case UI_MSG_URL_OPENED:
                // Any window's page reports here; only a held answer goes out.
                if (pending) {
                    const u32 v = pending;
                    // Cleared before sending, so a second report about a page finds nothing left
                    // to send.
                    pending = 0;
                    AnswerWith(v);
                }
                return 0;
            default: return FrameDefProc(info, w, l);
        }
    }

    void OnChildNotify(uintptr_t w) override {
        const auto* n = reinterpret_cast<const FrNotifyInfo*>(w);
        if (!n) return;
        if (n->childId == kGmNpcText && n->code == CTL_TEXT_ML_NOTIFY_LINKS) {
            // The list stands for all links of the current text, so the old choices are replaced
            // as a whole, not added to.
            ReplaceChoices(reinterpret_cast<const CtlTextMlLinkList*>(n->wparam));
        } else if ((n->childId == kGmNpcAnswer || n->childId == kGmNpcChoice) && n->code == GM_NPC_NOTIFY_CLICKED) {
            if (const auto* e = reinterpret_cast<const GmNpcEntryValue*>(n->wparam)) Clicked(*e);
        }
    }

    void OnSize(uintptr_t w) override {
        const auto* s = reinterpret_cast<const FrSizeMsg*>(w);
        if (!s) return;
        const float width = s->clientWidth, height = s->clientHeight;
        const u32 text = FrameGetChild(frameId, kGmNpcText);
        const float textHeight = Measure(text, {width, height}).h;
        if (text) FrameSetRect(text, {0, height - textHeight}, {width, textHeight});
        // Heights count up from the bottom edge, so the layout walks downwards from the top. With
        // height 300, a text of 100 and a line height of 16, the text sits at 200 and the entries
        // start below 184: a first one of 24 lands at 160, a second of 24, after the gap of 4, at
        // 132.
        float top = height - textHeight - FrameGetTextHeight(frameId);
        // Entries keep to a centred column of at most 250: in a width of 300 it starts at 25.
        const float column = Min(width, kEntryWidth), x = (width - column) / 2;
        bool first = true;
        // Answers and choices are stacked in sibling order, which the relations set in Add and
        // ReplaceChoices determine.
        for (u32 c = FrameGetRelative(frameId, FR_REL_FIRST_SIBLING, 0); c; c = FrameGetRelative(frameId, FR_REL_NEXT_SIBLING, c)) {
            const u32 id = FrameGetChildId(c);
            if (id != kGmNpcAnswer && id != kGmNpcChoice) continue;
            if (!first) top -= kEntryGap;
            first = false;
            const float h = Measure(c, {column, 0}).h;
            top -= h;
            FrameSetRect(c, {x, top}, {column, h});
        }
    }

    void OnMeasure(uintptr_t w) override {
        const auto* m = reinterpret_cast<const FrMeasureMsg*>(w);
        if (!m || !m->out) return;
        const float width = m->availableWidth, column = Min(width, kEntryWidth);
        // Has to add up the same pieces as OnSize: the text, one empty line, the entries and a gap
        // between neighbours. If the two differ, entries run out of the body or leave a hole.
        float height = Measure(FrameGetChild(frameId, kGmNpcText), {width, 0}).h + FrameGetTextHeight(frameId);
        bool first = true;
        for (u32 c = FrameGetRelative(frameId, FR_REL_FIRST_SIBLING, 0); c; c = FrameGetRelative(frameId, FR_REL_NEXT_SIBLING, c)) {
            const u32 id = FrameGetChildId(c);
            if (id != kGmNpcAnswer && id != kGmNpcChoice) continue;
            if (!first) height += kEntryGap;
            first = false;
            height += Measure(c, {column, 0}).h;
        }
        *m->out = {width, height};
    }

private:
    // The single way out to the game for entries, window buttons and held answers. The flag is set
    // before the kind is looked at, so a dialog whose kind sends nothing also counts as answered.
    void AnswerWith(u32 value) {
        if (answered) return;
        answered = true;
        if (kind == 0) ChCliSendMsg90(value);
        else if (kind == 1) ChCliSendVendorRequest(value);
    }

    void Clicked(const GmNpcEntryValue& e) {
        // Tested before everything else: closing sends no answer and also works once the dialog is
        // answered.
        if (e.value == kGmNpcValueClose) {
            FrameNotifyParent(frameId, GM_NPC_NOTIFY_CLOSE, 0, 0);
            return;
        }
        if (e.icon == kGmNpcIconPage && e.extra) {
            if (answered) return;
            // Page ids run from 1 to kOsUrlPageCount; zero was already taken above as no page.
            if (e.extra > kOsUrlPageCount) {
                // No such page: the answer goes as for an entry without one.
                LogPrintA(2, "GmNpc: web page %u of an answer is not known", e.extra);
                AnswerWith(e.value);
                return;
            }
            // The answer waits until the page is reported opened or declined. It is stored before
            // the call, so a report that comes during the call already finds it. Until then
            // nothing counts as answered, and a click on another page entry replaces the held
            // value.
            pending = e.value;
            UiOpenUrlById(e.extra);
            return;
        }
        AnswerWith(e.value);
    }

    void Add(const Answer& a) {
        // Buttons belong to the window's bottom row, not to the body's column, so the record is
        // passed up while it is still valid.
        if (a.kind == kGmNpcIconButton) {
            FrameNotifyParent(frameId, GM_NPC_NOTIFY_ADD_BUTTON, uintptr_t(&a), 0);
            return;
        }
        const u32 e = FrameCreate(frameId, 0x300, kGmNpcAnswer, GmNpcEntryProc, uintptr_t(&a), nullptr);
        if (!e) return;
        FrameSetUserValue(e, a.value);
        FrameSetRelation(e, 1, 0);
        // The first answer is kept as the anchor by which ReplaceChoices orders the choices.
        if (!firstEntry) firstEntry = e;
        FrameQueueLayout(frameId);
    }

    void ReplaceChoices(const CtlTextMlLinkList* list) {
        for (u32 c = FrameGetRelative(frameId, FR_REL_FIRST_SIBLING, 0); c;) {
            // Fetched before the destruction, because a destroyed frame can no longer lead to its
            // sibling.
            const u32 next = FrameGetRelative(frameId, FR_REL_NEXT_SIBLING, c);
            if (FrameGetChildId(c) == kGmNpcChoice) FrameDestroy(c);
            c = next;
        }
        for (u32 i = 0; list && list->links && i < list->count; ++i) {
            const CtlTextMlLink& link = list->links[i];
            // Three link values get a picture of their own and the rest share kind 11. All four
            // kinds lie in list 1, the small 16 by 16 icons.
            const u32 icon = link.value == 127 ? 26 : link.value == 128 ? 15 : link.value == 130 ? 21 : 11;
            // The link text is plain, so it is wrapped into a coded text as the entries expect; a
            // missing text becomes an empty one.
            const Answer a{icon, TextChars(TextFormat(8, {TextStr(7, link.text ? link.text : u"")})), link.value, 0};
            const u32 e = FrameCreate(frameId, 0x300, kGmNpcChoice, GmNpcEntryProc, uintptr_t(&a), nullptr);
            if (!e) continue;
            FrameSetUserValue(e, a.value);
            // The anchor's frame may have gone since it was stored, so it is checked before it is
            // used as a neighbour.
            const bool live = firstEntry && FrameIsValid(firstEntry);
            FrameSetRelation(e, 1, live ? firstEntry : 0);
        }
        FrameQueueLayout(frameId);
    }

    u32 firstEntry = 0;
    bool answered = false;
    // 2 matches neither branch of AnswerWith, so a body that got no usable record sends nothing.
    u32 kind = 2;
    u32 pending = 0;
};

// ---- Window ----

class CWindow final : public UiCtlDefInstance {
public:
    void OnAttach(uintptr_t w) override {
        const auto* r = w ? *reinterpret_cast<const CharMsgDialog* const*>(w) : nullptr;
        const u32 f = frameId;
        if (!r || !r->text || !r->text[0] || !TextIsCodedString(r->text)) {
            // The server's text would reach the decoder's assertion.
            LogPrintA(2, "GmNpc: a dialog without %s", !r ? "its record" : r->text && r->text[0] ? "a coded text" : "a text");
            // The frame is still being created here, so its destruction is left to the timer.
            FrameSetTimer(f, kTimerClose, 0);
            return;
        }
        const u16* name = nullptr;
        // Without a valid agent the window has no name child, and both layouts then leave out the
        // name and the empty line under it.
        if (r->agent && AvIsAgentValid(r->agent)) {
            // The server names the speaker: a gadget it never announced has no name.
            if (r->one == 0) {
                if (!GdCliIsGadget(r->agent)) LogPrintA(2, "GmNpc: a gadget's dialog from agent %u, which is no gadget", r->agent);
                else if (const char16_t* g = GdCliGetGadgetName(r->agent)) name = TextFormat(8, {TextStr(7, g)});
            } else if (r->one == 1) {
                name = UiAgentName(r->agent, "GmNpc");
            }
        }
        if (name && name[0])
            if (const u32 t = FrameCreate(f, 0x300, kGmNpcName, CtlTextProc, 0, nullptr)) {
                CtlTextSetText(t, TextChars(name));
                FrameSetFont(t, 8);
            }
        // The body gets the same record and reads the text and the kind from it by itself.
        if (const u32 v = FrameCreate(f, 0x8300, kGmNpcView, UiCtlViewProc, 0, nullptr))
            CtlViewCreateContent(v, 0, GmNpcBodyProc, uintptr_t(r));
    }

    void OnTimer(uintptr_t w) override {
        const auto* t = reinterpret_cast<const FrTimerMsg*>(w);
        // A frame that is already on its way out is left alone.
        if (t && t->id == kTimerClose && !FrameIsDestroying(frameId)) FrameDestroy(frameId);
    }

    void OnChildNotify(uintptr_t w) override {
        const auto* n = reinterpret_cast<const FrNotifyInfo*>(w);
        if (!n) return;
        if (n->childId == kGmNpcButton && n->code == CTL_BTN_NOTIFY_ACTIVATED) {
            // The button only holds its value. The body sends it, since the dialog's kind and the
            // answered flag live there.
            const u32 view = FrameGetChild(frameId, kGmNpcView);
            if (const u32 body = view ? CtlViewGetContent(view) : 0)
                FrameSendMessage(body, GM_NPC_MSG_ANSWER, FrameGetUserValue(n->frameId), 0);
        } else if (n->childId == kGmNpcView && n->code == GM_NPC_NOTIFY_CLOSE) {
            FrameClose(frameId);
        } else if (n->childId == kGmNpcView && n->code == GM_NPC_NOTIFY_ADD_BUTTON) {
            // Body notifications are matched under the view's child id, as the body is the content
            // of the view and not a direct child of this window.
            if (const auto* a = reinterpret_cast<const Answer*>(n->wparam)) AddButton(*a);
        }
    }

    void OnSize(uintptr_t w) override {
        const auto* s = reinterpret_cast<const FrSizeMsg*>(w);
        if (!s) return;
        const float width = s->clientWidth, height = s->clientHeight;
        // The name goes to the top with an empty line under it, the buttons to the bottom edge,
        // and the view takes what lies between.
        float top = height;
        if (const u32 name = FrameGetChild(frameId, kGmNpcName)) {
            const FrSizeF size = Measure(name, {width, height});
            FrameSetRect(name, {0, height - size.h}, size);
            top -= size.h + FrameGetTextHeight(frameId);
        }
        // Buttons are placed from the right edge leftwards, each at least 100 wide: in a width of
        // 400, one that needs 80 gets 300 to 400 and the next, needing 130, starts at 170.
        float right = width, tallest = 0;
        for (u32 c = FrameGetRelative(frameId, FR_REL_FIRST_SIBLING, 0); c; c = FrameGetRelative(frameId, FR_REL_NEXT_SIBLING, c)) {
            if (FrameGetChildId(c) != kGmNpcButton) continue;
            const FrSizeF size = Measure(c, {0, 0});
            const float bw = Max(kButtonMin, size.w);
            right -= bw;
            FrameSetRect(c, {right, 0}, {bw, size.h});
            tallest = Max(tallest, size.h);
        }
        // In a window too low for the name and the buttons the view shrinks to height 0 instead of
        // a negative one.
        if (const u32 view = FrameGetChild(frameId, kGmNpcView))
            FrameSetRect(view, {0, tallest}, {width, Max(0, top - tallest)});
    }

    void OnMeasure(uintptr_t w) override {
        const auto* m = reinterpret_cast<const FrMeasureMsg*>(w);
        if (!m || !m->out) return;
        // The buttons come first because their sum can widen the window, and the name and the view
        // are measured against that width. Three buttons of 100 make it 300; fewer leave it at
        // 272.
        float sum = 0, height = 0;
        for (u32 c = FrameGetRelative(frameId, FR_REL_FIRST_SIBLING, 0); c; c = FrameGetRelative(frameId, FR_REL_NEXT_SIBLING, c)) {
            if (FrameGetChildId(c) != kGmNpcButton) continue;
            const FrSizeF size = Measure(c, {0, 0});
            sum += Max(kButtonMin, size.w);
            height = Max(height, size.h);
        }
        const float width = Max(kMinWidth, sum);
        if (const u32 name = FrameGetChild(frameId, kGmNpcName))
            height += Measure(name, {width, 0}).h + FrameGetTextHeight(frameId);
        // The view may use the height that remains, but no more than 350: of 500 available, with
        // 70 taken by the name and the buttons, 430 remain and it is offered 350.
        if (const u32 view = FrameGetChild(frameId, kGmNpcView))
            height += Measure(view, {width, Min(kMaxViewHeight, Max(0, m->availableHeight - height))}).h;
        *m->out = {width, height};
    }

private:
    void AddButton(const Answer& a) {
        const u32 b = FrameCreate(frameId, 0x8300, kGmNpcButton, UiCtlBtnProc, 0, nullptr);
        if (!b) return;
        if (a.text) CtlBtnSetText(b, a.text);
        // The window reads this value back when the button is activated and passes it to the body
        // as the answer.
        FrameSetUserValue(b, a.value);
        FrameSetRelation(b, 0, 0);
        FrameQueueLayout(frameId);
    }
};

}  // namespace IGmNpc

using namespace IGmNpc;

// Gives the image list and the normal cell for an icon kind; kind 8 gives list 0, cell 22. For a
// kind past the table or without a picture it returns false and leaves the outputs untouched.
// Either output may be null.
bool GmNpcIconCell(u32 icon, u32* list, u32* cell) {
    if (icon >= sizeof kCells / sizeof kCells[0] || kCells[icon].list > 1) return false;
    if (list) *list = kCells[icon].list;
    if (cell) *cell = kCells[icon].cell;
    return true;
}


// The creation parameter is a pointer to a CharMsgDialog; a record without a usable text makes the
// window close itself.
u32 GmNpcProc(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
    return UiCtlBind<CWindow>::Proc(info, w, l);
}
// Takes the same CharMsgDialog pointer as the window and is created by it as the content of the
// view.
u32 GmNpcBodyProc(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
    return UiCtlBind<CBody>::Proc(info, w, l);
}
// The creation parameter is a pointer to an answer record, which is needed only during the
// creation apart from what OnAttach copies.
u32 GmNpcEntryProc(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
    return UiCtlBind<CEntry>::Proc(info, w, l);
}

/*
 * Shows credits either in a dialog with a chapter list or as one tall list that slides through the
 * window, which then destroys itself. CREDITS_MSG_FILL, or a choice in the drop list, empties the
 * list and adds a category frame for each row found. A category creates its headings at once, but
 * its names come back later as text-ready messages, are split into child frames and cause a new
 * layout. Measuring and placing a category share one routine, so the two agree. The rolling form
 * moves on ticks, and only after a first size message has measured the list.
 */
#include "ui/game/controls/CreditsWindow.h"

#include <algorithm>
#include <string>
#include <vector>

#include "base/rtl/EdAssert.h"
#include "base/rtl/Time.h"
#include "const/ConstChapter.h"
#include "const/ConstWorld.h"
#include "engine/controls/CtlDropList.h"
#include "engine/controls/CtlFrameList.h"
#include "engine/controls/CtlText.h"
#include "engine/controls/CtlView.h"
#include "frames/FrApi.h"
#include "frames/FrLayout.h"
#include "frames/FrLayoutPass.h"
#include "frames/FrMargins.h"
#include "frames/FrMouse.h"
#include "frames/FrMsg.h"
#include "frames/FrRect.h"
#include "frames/FrRelation.h"
#include "frames/FrText.h"
#include "text/TextApi.h"
#include "text/TextEncode.h"
#include "ui/UiCtlInstance.h"
#include "ui/controls/UiCtlDlg.h"
#include "ui/controls/UiCtlSmall.h"

namespace ICredits {

// The text id that marks an unused slot in a credits row.
constexpr u32 kNoText = 100267;
// The index under which the names text is requested and comes back. The pairs text uses
// kCreditsPairsFirst, so the index alone tells the two apart.
constexpr u32 kNamesString = 2;
constexpr u32 kFirstChapter = 1, kLastChapter = 5;

// Names CtlTextProc as the base class and answers only the margins itself, so the heading,
// subheading and name frames differ in nothing but their margins.
u32 TextChild(const FrMsgInfo* info, uintptr_t w, uintptr_t l, FrRectF margins) {
    switch (info->code) {
        case FrMsgClassQuery:
            if (auto* q = reinterpret_cast<FrClassQuery*>(w); q && q->outBase) *q->outBase = CtlTextProc;
            return 0;
        case FrMsgGetMargins:
            if (auto* m = reinterpret_cast<FrRectF*>(l)) *m = margins;
            return 0;
        default: return FrameDefProc(info, w, l);
    }
}

// Cuts at every ";" and keeps empty pieces: "A;B;" gives "A", "B" and "". Null or empty text gives
// one empty piece, so the result always has at least one element.
std::vector<std::u16string> Split(const char16_t* text) {
    std::vector<std::u16string> out;
    std::u16string s(text ? text : u"");
    size_t at = 0;
    for (;;) {
        const size_t end = s.find(u';', at);
        out.push_back(s.substr(at, end == std::u16string::npos ? std::u16string::npos : end - at));
        if (end == std::u16string::npos) break;
        at = end + 1;
    }
    return out;
}

class CCategory : public UiCtlInstance {
public:
    u32 names = kNoText, pairs = kNoText;

    void OnAttach(uintptr_t w) override {
        // The message parameter points to the slot that holds the creation parameter, hence the
        // double pointer.
        const auto* row = w ? *reinterpret_cast<const ConstCreditsRow* const*>(w) : nullptr;
        KV_ASSERTM(row, "CreditsCategory: no credits row");
        FrameSetMouseFlags(frameId, 0, ~0u);
        auto text = [&](u32 id, u32 child, FrProc proc, u32 font) {
            // An unused slot creates no child, and the layout gives a missing child no space.
            if (id == kNoText) return;
            if (const u32 f = FrameCreate(frameId, 768, child, proc, 0, nullptr)) {
                FrameSetFont(f, font);
                CtlTextSetStyleFlags(f, 64);
                CtlTextSetText(f, TextChars(TextGet(id)));
            }
        };
        text(row->texts[0], kCreditsHeading, CreditsHeadingProc, 9);
        text(row->texts[1], kCreditsSubheading, CreditsSubheadingProc, 8);
        names = row->texts[2];
        pairs = row->texts[3];
        Strings();
        // A font change requests the strings again, so Names may run many times on the same frame.
        FrameRegisterNotify(frameId, FrMsgFontsChanged);
    }
    // Only starts the requests; the text arrives in OnText with the index given here.
    void Strings() {
        if (names != kNoText) FrTextSetString(FrFrameFromId(frameId), TextGet(names), kNamesString);
        if (pairs != kNoText) FrTextSetString(FrFrameFromId(frameId), TextGet(pairs), kCreditsPairsFirst);
    }
    // Brings the children in line with the text: existing frames are reused, absent ones created
    // and surplus ones destroyed. The pairs text "A;B;C" fills 0x1000003, 0x1000004 and 0x1000005,
    // which is left, right, left; if "A;B" follows, the third is removed.
    void Names(u32 index, const char16_t* text) {
        KV_ASSERTM(index == kNamesString || index == kCreditsPairsFirst, "CreditsCategory: an unexpected string");
        const std::vector<std::u16string> tokens = Split(text);
        u32 first = index == kNamesString ? kCreditsNamesFirst : kCreditsPairsFirst;
        u32 limit = index == kNamesString ? kCreditsNamesLimit : kCreditsPairsLimit;
        // A lone entry with no names column would sit left of the centre line, so it goes into the
        // centred column.
        if (index == kCreditsPairsFirst && names == kNoText && tokens.size() == 1) {
            first = kCreditsNamesFirst;
            limit = kCreditsNamesLimit;
        }
        u32 id = first;
        for (const std::u16string& t : tokens) {
            // The limit also keeps id 0x1000002 unused. That gap stops the clean-up loop below,
            // and the walks in Stack, from running out of the names into the pairs.
            KV_ASSERTM(id < limit, "CreditsCategory: too many names");
            u32 f = FrameGetChild(frameId, id);
            if (!f) {
                f = FrameCreate(frameId, 768, id, CreditsNameProc, 0, nullptr);
                if (f) {
                    FrameSetFont(f, 0);
                    CtlTextSetStyleFlags(f, 64);
                }
            }
            if (f) CtlTextSetLiteral(f, t.c_str());
            ++id;
        }
        while (const u32 f = FrameGetChild(frameId, id)) {
            FrameDestroy(f);
            ++id;
        }
        // The number of names may have changed the category's height, so its old measure no longer
        // holds.
        FrameInvalidateLayout(frameId);
        FrameQueueLayout(frameId);
    }
    void OnText(uintptr_t w) override {
        if (const auto* t = reinterpret_cast<const FrTextReadyMsg*>(w)) Names(t->index, t->text);
    }
    void OnFontsChanged(uintptr_t) override { Strings(); }

    // Heading, subheading and single names stacked and centred; the pairs
    // below them hug the centre line from both sides.
    FrSizeF Stack(FrRectF r, bool place) {
        // y grows upwards, so r.y1 is the top edge and each child put lowers it.
        const float top = r.y1, width = r.x1 - r.x0;
        float wide = 0;
        // Takes one child off the top of the rectangle. When placing, MarginsGetContentRect
        // positions the child and cuts the rectangle; when measuring, no frame is moved and the
        // height is subtracted here.
        auto put = [&](u32 f, u32 flags, FrRectF* in) {
            if (place) {
                MarginsSpec s{};
                MarginsGetContentRect(f, flags, in, &s);
                return FrSizeF{s.outWidth, s.outHeight};
            }
            const FrSizeF m = FrameMeasure(f, {in->x1 - in->x0, in->y1 - in->y0});
            in->y1 -= m.h;
            return m;
        };
        for (u32 id : {u32(kCreditsHeading), u32(kCreditsSubheading)})
            if (const u32 f = FrameGetChild(frameId, id)) wide = std::max(wide, put(f, 0x112, &r).w);
        for (u32 id = kCreditsNamesFirst; const u32 f = FrameGetChild(frameId, id); ++id) wide = std::max(wide, put(f, 0x112, &r).w);
        // Both halves start below the single names, because r.y1 has been lowered by everything
        // stacked so far.
        FrRectF left{r.x0, r.y0, r.x0 + width / 2, r.y1}, right{r.x0 + width / 2, r.y0, r.x1, r.y1};
        float lw = 0, rw = 0;
        for (u32 id = kCreditsPairsFirst; const u32 f = FrameGetChild(frameId, id); ++id) {
            if ((id - kCreditsPairsFirst) % 2 == 0) lw = std::max(lw, put(f, 0x118, &left).w);
            else rw = std::max(rw, put(f, 0x114, &right).w);
        }
        // With an odd number of names the left column is longer, so the lower of the two ends
        // counts.
        const float bottom = std::min(left.y1, right.y1);
        // The centre line must stay in the middle, so both halves need the width of the wider one:
        // 80 left and 120 right ask for 240, not 200.
        return {std::max(wide, 2 * std::max(lw, rw)), top - bottom};
    }
    void OnSize(uintptr_t w) override {
        if (const auto* s = reinterpret_cast<const FrSizeMsg*>(w)) Stack({0, 0, s->clientWidth, s->clientHeight}, true);
    }
    void OnMeasure(uintptr_t w) override {
        const auto* m = reinterpret_cast<const FrMeasureMsg*>(w);
        // The huge height stands for "no limit"; the result is what the children really use.
        if (m && m->out) *m->out = Stack({0, 0, m->availableWidth, 1e6f}, false);
    }
};

class CWindow : public UiCtlInstance {
public:
    u32 lastTick = 0;
    float offset = 0, limit = 0;
    bool sized = false;

    bool Dialog() const { return FrameTestStyle(frameId, kCreditsDialog) != 0; }
    // In the dialog the child is a scrolling view and the list is its content; in the rolling form
    // the child is the list itself. Returns 0 if the child is missing.
    u32 List() const {
        const u32 c = FrameGetChild(frameId, kCreditsList);
        return Dialog() && c ? CtlViewGetContent(c) : c;
    }

    void OnAttach(uintptr_t) override {
        if (Dialog()) {
            const CtlViewCreate content{0, CtlFrameListProc, 0};
            FrameCreate(frameId, 0x8000, kCreditsList, UiCtlViewProc, uintptr_t(&content), nullptr);
            if (const u32 drop = FrameCreate(frameId, 256, kCreditsChapters, UiCtlDropListProc, 0, nullptr))
                for (u32 c = kFirstChapter; c <= kLastChapter; ++c) CtlDropListAddItem(drop, TextChars(TextGet(ConstChapterGetName(c))), c);
            return;
        }
        if (const u32 list = FrameCreate(frameId, 256, kCreditsList, CtlFrameListProc, 0, nullptr)) FrameSetMouseFlags(list, 0, ~0u);
        FrameSetMouseFlags(frameId, 0, ~0u);
        // The clock and the tick registration belong to the rolling form only; the dialog has
        // returned above.
        lastTick = TimeGetMs();
        FrameRegisterNotify(frameId, FrMsgTick);
    }
    void Fill(u32 chapter) {
        // List positions start at 0 and chapters at 1, so chapter 3 selects item 2. The rolling
        // form has no drop list and skips this.
        if (const u32 drop = FrameGetChild(frameId, kCreditsChapters); drop && chapter >= kFirstChapter && chapter <= kLastChapter)
            FrameSendMessage(drop, CTL_DROP_MSG_SET_SELECTION, chapter - kFirstChapter, 0);
        const u32 list = List();
        if (!list) return;
        FrameSendMessage(list, CTL_FLIST_MSG_CLEAR, 0, 0);
        u32 cursor = 0;
        // The cursor carries the place in the table from call to call, and its value after the
        // call serves as the item's id.
        while (const ConstCreditsRow* row = ConstCreditsNext(chapter, &cursor))
            CtlFrameListAddItem(list, 0, cursor, CreditsCategoryProc, uintptr_t(row));
        FrameQueueLayout(frameId);
    }
    void OnChildNotify(uintptr_t w) override {
        const auto* n = reinterpret_cast<const FrNotifyInfo*>(w);
        if (!n || n->childId != kCreditsChapters || n->code != CTL_DROP_NOTIFY_SELECTED) return;
        // The notification carries a list position; the chapter is the data stored with that item.
        const u32 chapter = CtlDropListGetItemData(n->frameId, s32(n->wparam));
        if (chapter >= kFirstChapter && chapter <= kLastChapter) Fill(chapter);
    }
    void OnSize(uintptr_t w) override {
        const auto* s = reinterpret_cast<const FrSizeMsg*>(w);
        if (!s) return;
        FrRectF r{0, 0, s->clientWidth, s->clientHeight};
        if (Dialog()) {
            // The drop list goes first: it takes its strip from r, and the view gets what is left.
            if (const u32 drop = FrameGetChild(frameId, kCreditsChapters)) MarginsGetContentRect(drop, 304, &r, nullptr);
            if (const u32 view = FrameGetChild(frameId, kCreditsList)) MarginsGetContentRect(view, 96, &r, nullptr);
            return;
        }
        const u32 list = List();
        if (!list) return;
        const float h = FrameMeasure(list, {s->clientWidth, 1e6f}).h;
        // The list starts wholly below the window, its top on the lower edge. To leave at the top
        // it must rise by its own height plus the window's: 900 and 600 give a limit of 1500,
        // about 94 seconds at 16 units a second.
        FrameSetRect(list, {0, -h}, {s->clientWidth, h});
        limit = h + s->clientHeight;
        sized = true;
    }
    void OnTick(uintptr_t) override {
        if (Dialog()) return;
        const u32 now = TimeGetMs();
        // Nothing rolls before the first layout has measured the list.
        if (!sized) {
            // Moving the clock on while waiting keeps that time from being added as one jump
            // later.
            lastTick = now;
            return;
        }
        // Milliseconds times 0.016: a 50 ms tick moves the list by 0.8. The unsigned difference
        // stays right when the counter wraps.
        offset += float(now - lastTick) * (kCreditsSpeed / 1000);
        lastTick = now;
        if (offset > limit) {
            // Return at once, since the frame no longer exists for the offset call below.
            FrameDestroy(frameId);
            return;
        }
        FrameSetChildOffset(frameId, 0, offset);
    }
    u32 OnControl(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
        if (info->code == CREDITS_MSG_FILL) {
            Fill(u32(w));
            return 0;
        }
        return FrameDefProc(info, w, l);
    }
};

}  // namespace ICredits

u32 CreditsWindowProc(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
    return UiCtlBind<ICredits::CWindow>::Proc(info, w, l);
}

u32 CreditsCategoryProc(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
    return UiCtlBind<ICredits::CCategory>::Proc(info, w, l);
}

// Margins are left, bottom, right, top: a heading keeps 64 units above it and 16 below.
u32 CreditsHeadingProc(const FrMsgInfo* info, uintptr_t w, uintptr_t l) { return ICredits::TextChild(info, w, l, {0, 16, 0, 64}); }
u32 CreditsSubheadingProc(const FrMsgInfo* info, uintptr_t w, uintptr_t l) { return ICredits::TextChild(info, w, l, {0, 8, 0, 32}); }
u32 CreditsNameProc(const FrMsgInfo* info, uintptr_t w, uintptr_t l) { return ICredits::TextChild(info, w, l, {4, 4, 4, 4}); }

/*
 * Builds the bordered list that the character window's pages of rows stand on, and gives the rows
 * their shared behaviour. A page creates its list, fills it and then marks it; marking sends each
 * row its flags, and a row answers a change by adding or dropping its separator and queueing a new
 * layout. Placing and measuring both go through the row's one Layout routine, so a piece added
 * there counts in both.
 */
#include "ui/game/attributes/AttribRows.h"

#include <algorithm>

#include "engine/controls/CtlFrameList.h"
#include "engine/controls/CtlView.h"
#include "frames/FrApi.h"
#include "frames/FrContent.h"
#include "frames/FrMargins.h"
#include "ui/controls/UiCtlBorder.h"
#include "ui/controls/UiCtlDlg.h"
#include "ui/controls/UiCtlMenu.h"
#include "ui/game/attributes/AttribPages.h"

u32 AttribPageCreateList(u32 page) {
    const CtlViewCreate content{0, CtlFrameListProc, 0};
    const u32 view = FrameCreate(page, 0x8080, kAttribPageView, UiCtlViewProc, uintptr_t(&content), nullptr);
    if (!view) return 0;
    FramePushHandler(view, UiCtlBorderProc, 0);
    return CtlViewGetContent(view);
}

void AttribPageMark(u32 list) {
    u32 first = 0, last = 0;
    // The key of one step feeds the next, and an item of 0 ends the walk. Both ends must be known
    // before a row is told, hence two passes: with A hidden, B and C visible and D hidden, B gets
    // 1, C gets 2 and the others 0. A lone visible row gets 3.
    for (u32 item = 0, key = 0, mode = CTL_FLIST_FIRST;; mode = CTL_FLIST_AFTER) {
        CtlFrameListGetNextItem(list, mode, key, &item, &key);
        if (!item) break;
        if (!FrameIsVisible(item)) continue;
        if (!first) first = item;
        last = item;
    }
    for (u32 item = 0, key = 0, mode = CTL_FLIST_FIRST;; mode = CTL_FLIST_AFTER) {
        CtlFrameListGetNextItem(list, mode, key, &item, &key);
        if (!item) break;
        const u32 flags = !FrameIsVisible(item) ? 0 : (item == first ? u32(kAttribRowFirst) : 0u) | (item == last ? u32(kAttribRowLast) : 0u);
        FrameSendMessage(item, ATTRIB_ROW_MSG_FLAGS, flags, 0);
    }
}

void AttribPageSize(u32 page, uintptr_t sizeMsg) {
    const auto* s = reinterpret_cast<const FrSizeMsg*>(sizeMsg);
    if (const u32 view = FrameGetChild(page, kAttribPageView); s && view)
        FrameSetRect(view, {0, 0}, {s->clientWidth, s->clientHeight});
}

void AttribPageMeasure(u32 page, uintptr_t measureMsg) {
    const auto* m = reinterpret_cast<const FrMeasureMsg*>(measureMsg);
    if (const u32 view = FrameGetChild(page, kAttribPageView); m && m->out && view)
        *m->out = FrameMeasure(view, {m->availableWidth, m->availableHeight});
}

// The new flags are stored first because Separator reads them. A change of the first-row bit alone
// needs a new layout but no separator work.
void AttribRowBase::SetFlags(u32 next) {
    const u32 changed = next ^ flags;
    flags = next;
    if (changed & kAttribRowLast) Separator();
    if (changed & (kAttribRowFirst | kAttribRowLast)) FrameInvalidateLayout(frameId), FrameQueueLayout(frameId);
}

// Creates only when the child is absent and destroys only when it is there, so repeated calls do
// no harm.
void AttribRowBase::Separator() {
    const u32 s = FrameGetChild(frameId, separatorId);
    if (flags & kAttribRowLast) {
        if (s) FrameDestroy(s);
    } else if (!s) {
        if (const u32 f = FrameCreate(frameId, 0x300, separatorId, UiCtlTextShyProc, 0, nullptr)) FrameSetAlpha(f, 0.5f);
    }
}

void AttribRowBase::Dock(u32 frame, u32 edges, FrRectF* r, FrSizeF* size, void* spec) {
    auto* m = static_cast<MarginsSpec*>(spec);
    if (size) MarginsGrowSize(frame, edges, r, size, m);
    else MarginsGetContentRect(frame, edges, r, m);
}

// The rectangle shrinks in both modes, so pieces docked later start below the gap.
void AttribRowBase::Gap(FrRectF* r, FrSizeF* size, float amount) {
    MarginsInsetRect(MARGINS_TOP, r, amount);
    if (size) size->h += amount;
}

void AttribRowBase::OnSize(uintptr_t w) {
    const auto* s = reinterpret_cast<const FrSizeMsg*>(w);
    if (!s) return;
    FrRectF r{0, 0, s->clientWidth, s->clientHeight};
    Layout(&r, nullptr);
}

void AttribRowBase::OnMeasure(uintptr_t w) {
    const auto* m = reinterpret_cast<const FrMeasureMsg*>(w);
    if (!m || !m->out) return;
    // Unbounded in height: every piece counts in full.
    FrRectF r{0, 0, std::max(m->availableWidth, 0.0f), 1e6f};
    FrSizeF size{0, 0};
    Layout(&r, &size);
    *m->out = {std::max(size.w, m->availableWidth), size.h};
}

// The copy is rebuilt on each call, so the returned pointer holds only until the next one. A null
// coded text gives an empty string.
const char16_t* AttribTipSource::GetText() {
    text.clear();
    for (const u16* p = Coded(); p && *p; ++p) text.push_back(char16_t(*p));
    text.push_back(0);
    return text.data();
}

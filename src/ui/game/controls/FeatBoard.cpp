/*
 * Shows ranked feat entries on tabbed pages that refresh themselves, with a detail tooltip for
 * entries that have more to tell. Control runs in a circle: Show stores the board and calls
 * Refresh, which requests the current page and sets a timer; the timer or a change of tab calls
 * Refresh again. The answer comes separately as UI_MSG_FEATURED_READY, and Fill then hands each
 * entry to its page by message, which creates one entry frame per rank. Ranks count from 0
 * throughout and are raised by one only for display. The two image lists are shared by all frames
 * of their class and live from class init to class exit.
 */
#include "ui/game/controls/FeatBoard.h"

#include <algorithm>

#include "base/rtl/EdAssert.h"
#include "base/rtl/Handle.h"
#include "base/rtl/Log.h"
#include "client/ChCliApi.h"
#include "client/CliUiMsg.h"
#include "client/MsCliApi.h"
#include "client/MsCliFeat.h"
#include "const/ConstFeat.h"
#include "const/ConstMission.h"
#include "engine/agent/AgApi.h"
#include "engine/controls/CtlFrameList.h"
#include "engine/controls/CtlImageList.h"
#include "engine/controls/CtlPage.h"
#include "engine/controls/CtlText.h"
#include "engine/controls/CtlView.h"
#include "engine/controls/CtlTextMl.h"
#include "frames/FrApi.h"
#include "frames/FrGraphics.h"
#include "frames/FrLayoutPass.h"
#include "frames/FrMargins.h"
#include "frames/FrModel.h"
#include "frames/FrMsg.h"
#include "frames/FrNonclient.h"
#include "frames/FrRect.h"
#include "frames/FrText.h"
#include "frames/FrTimer.h"
#include "frames/FrTooltip.h"
#include "platform/storage/File.h"
#include "text/TextApi.h"
#include "text/TextEncode.h"
#include "ui/UiAgentName.h"
#include "ui/UiCtlInstance.h"
#include "ui/controls/UiCtlDlg.h"
#include "ui/controls/UiCtlMenu.h"
#include "ui/controls/UiCtlSmall.h"
#include "ui/controls/UiCtlTip.h"
#include "ui/controls/UiMake.h"

namespace IFeatBoard {

// Indexed by page number, as kHeaders is, so the two must keep the same order. The detail tooltip
// uses these texts too.
constexpr u32 kTabs[kFeatPages] = {31715, 31843, 58890};
constexpr u32 kHeaders[kFeatPages] = {32232, 32233, 58891};
constexpr u32 kTextRank = 27505, kTextScore = 4, kTextLiteral = 8, kTextLine = 34034;
constexpr u32 kColour = 0xFFF0F0F0;
constexpr u32 kRefreshTimer = 0;
constexpr u32 kMedalFile = 193161, kTrophyFile = 193163;
constexpr u32 kMissionName = 29;

HFrameImageList s_medals = nullptr, s_trophies = nullptr;

// The file is opened by name, so the id is first written out as one into the local buffer.
HFrameImageList Load(u32 format, u32 file, FrSizeF cell, FrSizeF sheet, u32 cells) {
    char16_t name[8] = {};
    FileIdToName(file, name);
    return FrameImageListLoad(format, 7, 0, cell, sheet, name, cells);
}

// Wraps plain text in a coded string, because the text controls here are set from coded text. Null
// becomes empty text.
const u16* Literal(const char16_t* s) { return TextFormat(kTextLiteral, {TextStr(kTextTagStrFirst, s ? s : u"")}); }
// Rank 0 is shown as 1.
const u16* RankText(u32 rank) { return TextFormat(kTextRank, {TextNum(1, rank + 1)}); }

class CBoard : public UiCtlInstance {
public:
    // Values from kFeatBoardNone upwards mean that no board is shown; requests and answers are
    // both ignored then.
    u32 board = kFeatBoardNone;

    u32 Child(u32 id) const { return FrameGetChild(frameId, id); }

    void OnAttach(uintptr_t) override {
        FrameCreate(frameId, 768, kFeatDescription, CtlTextMlProc, 0, nullptr);
        if (const u32 tabs = FrameCreate(frameId, 768, kFeatTabs, UiCtlPageProc, 0, nullptr))
            for (u32 kind = 0; kind < kFeatPages; ++kind) {
                // The page number travels as the creation parameter of the view's content, where
                // CPage reads it as its kind.
                const CtlViewCreate content{0, FeatBoardPageProc, kind};
                CtlPageAddPage(tabs, TextChars(TextGet(kTabs[kind])), 0x8000, s32(kind), UiCtlViewProc, uintptr_t(&content));
            }
        // The world view opens the window on 0x10000042 and hands it the
        // payload; registering as well would show the board twice.
        FrameRegisterNotify(frameId, UI_MSG_FEATURED_READY);
    }
    // The page control writes its answer through the pointer. Without tabs the result stays 0, the
    // first page.
    s32 Current() const {
        s32 page = 0;
        if (const u32 tabs = Child(kFeatTabs)) FrameSendMessage(tabs, CTL_PAGE_MSG_GET_CURRENT, 0, uintptr_t(&page));
        return page;
    }
    // Only asks for the data; the list changes when the answer arrives. Killing the timer first
    // makes a change of tab start a full new interval, so the next automatic request doesn't
    // follow right behind.
    void Refresh() {
        FrameKillTimer(frameId, kRefreshTimer);
        // With no board the timer stays off until Show starts it.
        if (board >= kFeatBoardNone) return;
        const s32 page = Current();
        if (page >= 0 && u32(page) < kFeatPages) MsCliRequestFeatured(board, u32(page));
        FrameSetTimer(frameId, kRefreshTimer, kFeatRefreshSeconds);
    }
    void Show(u32 agent, u32 id) {
        // A wrong id leaves the board on display as it was.
        if (id >= kFeatBoardNone) {
            LogPrintA(2, "FeatBoard: board %u is not a feat board", id);
            return;
        }
        // Must be set before Refresh, which requests this board, and before the answer, which is
        // compared with it.
        board = id;
        // The title changes only when the agent is known and has a name; otherwise the old one
        // stays.
        if (agent && AgIsAgentKnown(agent))
            if (const u16* name = UiAgentName(agent, "FeatBoard")) FrameSetTitle(frameId, name);
        UiSetText(Child(kFeatDescription), ConstFeatGet(board)[2]);
        Refresh();
    }
    // Replaces the whole page. The list must be cleared first, because the page refuses a rank it
    // already holds and would keep the old entries.
    void Fill(u32 page) {
        const u32 tabs = Child(kFeatTabs);
        const u32 view = tabs ? CtlPageGetPage(tabs, s32(page)) : 0;
        KV_ASSERTM(view, "FeatBoard: a page the page control lacks");
        const u32 list = CtlViewGetContent(view);
        if (!list) return;
        FrameSendMessage(list, FEAT_PAGE_MSG_CLEAR, 0, 0);
        // Entries are numbered without gaps from 0; the first null ends the page.
        for (u32 i = 0; const MsCliFeatEntry* e = MsCliGetFeaturedEntry(board, page, i); ++i)
            FrameSendMessage(list, FEAT_PAGE_MSG_ADD, uintptr_t(e), 0);
    }
    void OnChildNotify(uintptr_t w) override {
        const auto* n = reinterpret_cast<const FrNotifyInfo*>(w);
        // The newly shown page may hold old entries or none, so it is requested at once.
        if (n && n->childId == kFeatTabs && n->code == CTL_PAGE_NOTIFY_SHOWN) Refresh();
    }
    void OnTimer(uintptr_t w) override {
        const auto* t = reinterpret_cast<const FrTimerMsg*>(w);
        if (t && t->id == kRefreshTimer) Refresh();
    }
    void OnSize(uintptr_t w) override {
        const auto* s = reinterpret_cast<const FrSizeMsg*>(w);
        if (!s) return;
        // The rectangle shrinks from the top: first the description, then a gap of one text line,
        // and the tabs fill the rest.
        FrRectF r{0, 0, s->clientWidth, s->clientHeight};
        if (const u32 d = Child(kFeatDescription)) MarginsGetContentRect(d, 0x130, &r, nullptr);
        MarginsInsetRect(MARGINS_TOP, &r, FrameGetTextHeight(frameId));
        if (const u32 t = Child(kFeatTabs)) MarginsGetContentRect(t, 0x60, &r, nullptr);
    }
    void OnMeasure(uintptr_t w) override {
        const auto* m = reinterpret_cast<const FrMeasureMsg*>(w);
        if (!m || !m->out) return;
        // Starts with one line of height for the gap that OnSize leaves between the description
        // and the tabs.
        FrSizeF out{0, FrameGetTextHeight(frameId)};
        for (u32 id : {u32(kFeatDescription), u32(kFeatTabs)})
            if (const u32 c = Child(id)) {
                const FrSizeF s = FrameMeasure(c, {m->availableWidth, m->availableHeight});
                out = {std::max(out.w, s.w), out.h + s.h};
            }
        *m->out = out;
    }
    u32 OnControl(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
        // Both messages carry two numbers: agent and board for the first, board and page for the
        // second.
        const auto* r = reinterpret_cast<const u32*>(w);
        switch (info->code) {
            case UI_MSG_AGENT_KIND_2:
                if (r) Show(r[0], r[1]);
                return 0;
            case UI_MSG_FEATURED_READY:
                // An answer may arrive after the window has moved to another board, so it must
                // match the current one. The page needn't be the visible one, as each page keeps
                // its own list.
                if (!r || r[0] != board || board >= kFeatBoardNone) return 0;
                // Checked here because Fill asserts that the page exists.
                if (r[1] >= kFeatPages) {
                    LogPrintA(2, "FeatBoard: page %u of board %u is not a page of the board", r[1], board);
                    return 0;
                }
                Fill(r[1]);
                return 0;
            default: return FrameDefProc(info, w, l);
        }
    }
};

class CPage : public UiCtlInstance {
public:
    u32 kind = 0;

    void OnAttach(uintptr_t w) override {
        // The parameter points to the slot that holds the page number.
        kind = w ? u32(*reinterpret_cast<const uintptr_t*>(w)) : 0;
        UiSetText(FrameCreate(frameId, 0x9300, kFeatPageHeader, UiCtlDropMenuEntryProc, 0, nullptr),
                  kind < kFeatPages ? kHeaders[kind] : kTextNone);
        FrameCreate(frameId, 0x1300, kFeatPageList, CtlFrameListProc, 0, nullptr);
    }
    void OnSize(uintptr_t w) override {
        const auto* s = reinterpret_cast<const FrSizeMsg*>(w);
        if (!s) return;
        // The header takes its height from the top and the list gets the remainder.
        FrRectF r{0, 0, s->clientWidth, s->clientHeight};
        if (const u32 h = FrameGetChild(frameId, kFeatPageHeader)) MarginsGetContentRect(h, 0x130, &r, nullptr);
        if (const u32 l = FrameGetChild(frameId, kFeatPageList)) MarginsGetContentRect(l, 0x112, &r, nullptr);
    }
    void OnMeasure(uintptr_t w) override {
        const auto* m = reinterpret_cast<const FrMeasureMsg*>(w);
        if (!m || !m->out) return;
        // As wide as the wider child and as tall as both together; there is no gap to add here.
        FrSizeF out{0, 0};
        for (u32 id : {u32(kFeatPageHeader), u32(kFeatPageList)})
            if (const u32 c = FrameGetChild(frameId, id)) {
                const FrSizeF s = FrameMeasure(c, {m->availableWidth, m->availableHeight});
                out = {std::max(out.w, s.w), out.h + s.h};
            }
        *m->out = out;
    }
    u32 OnControl(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
        const u32 list = FrameGetChild(frameId, kFeatPageList);
        switch (info->code) {
            case FEAT_PAGE_MSG_ADD: {
                const auto* e = reinterpret_cast<const MsCliFeatEntry*>(w);
                if (!e || !list) return 0;
                // The rank is the item's id in the list, so a second entry of the same rank can't
                // be added.
                if (CtlFrameListGetItem(list, e->index)) {
                    LogPrintA(2, "FeatBoard: rank %u is listed already", e->index);
                    return 0;
                }
                // Passes the record's address on as the creation parameter; the entry reads it
                // while attaching.
                CtlFrameListAddItem(list, 0, e->index, FeatEntryProc, w);
                return 0;
            }
            case FEAT_PAGE_MSG_CLEAR:
                if (list) FrameSendMessage(list, CTL_FLIST_MSG_CLEAR, 0, 0);
                return 0;
            default: return FrameDefProc(info, w, l);
        }
    }
};

class CEntry : public UiCtlInstance {
public:
    static void OnClassInit() {
        // Three cells of 32 by 32, one for each medal rank. The test keeps a list that is already
        // loaded.
        if (!s_medals) s_medals = Load(17, kMedalFile, {32, 32}, {128, 32}, 3);
    }
    static void OnClassExit() {
        if (s_medals) HandleClose(s_medals);
        // Null again, so that a later class init loads the list anew.
        s_medals = nullptr;
    }
    u32 rank = 0;

    u32 Child(u32 id) const { return FrameGetChild(frameId, id); }
    // First place gets font 8, second and third font 7 and the others font 0.
    u32 Font() const { return rank == 0 ? 8 : rank <= 2 ? 7 : 0; }
    float Medal() const { return rank == 0 ? 32 : 24; }

    void OnAttach(uintptr_t w) override {
        const auto* e = w ? *reinterpret_cast<const MsCliFeatEntry* const*>(w) : nullptr;
        KV_ASSERTM(e, "FeatEntry: no entry record");
        // Must come before the first text, since Font depends on the rank.
        rank = e->index;
        auto text = [&](u32 id, u32 style, const u16* coded) {
            if (const u32 f = FrameCreate(frameId, style, id, CtlTextProc, 0, nullptr)) {
                FrameSetFont(f, Font());
                CtlTextSetColor(f, &kColour);
                CtlTextSetText(f, TextChars(coded));
            }
        };
        // From fourth place on a number is shown; the first three get a medal, with the rank as
        // its cell.
        if (rank > 2) {
            text(kFeatRank, 0x21300, RankText(rank));
        } else if (s_medals) {
            const CtlImageListRecord cell{s_medals, rank};
            FrameCreate(frameId, 0, kFeatMedal, CtlImageListProc, uintptr_t(&cell), nullptr);
        }
        text(kFeatScore, 0, TextFormat(kTextScore, {TextNum(1, e->value)}));
        text(kFeatName, 0, Literal(e->text));
        if (e->extra) {
            // The key says where the record is found, not the record itself, so the tooltip looks
            // it up when it opens.
            const FeatDetailKey key{e->listKind, e->listPage, e->index};
            FrameSetTooltip(frameId, 0, FeatDetailProc, &key, sizeof key);
        }
    }
    void OnPaint(uintptr_t w) override {
        const auto* p = reinterpret_cast<const FrPaintInfo*>(w);
        // Bands every second row: ranks 0, 2, 4 and so on are painted, and only in the pass that
        // has layer bit 1 set.
        if (!p || (rank & 1) || !(p->layers & 1)) return;
        // The colour constant has alpha in its top byte; the material wants red, green, blue,
        // alpha.
        const u8 rgba[4] = {u8(kFeatBandColour >> 16), u8(kFeatBandColour >> 8), u8(kFeatBandColour), u8(kFeatBandColour >> 24)};
        HHandle material = FrGr().GrMaterialCreateColor(rgba, 992, 18);
        FrameAddModel(frameId, p->client, material, {1, 1}, {0, 0}, 0, nullptr);
        if (material) HandleClose(material);
    }
    void OnGetMargins(uintptr_t l) override {
        if (auto* m = reinterpret_cast<FrRectF*>(l)) *m = {20, 4, 20, 4};
    }
    void OnMsg42(uintptr_t w) override {
        const auto* p = reinterpret_cast<const FrPlacedMsg*>(w);
        if (!p) return;
        u32 h = 0, v = 0;
        // The record's position is the parent's: the entry's list spans the
        // page, whose centre is the screen's side the tooltip avoids.
        FeatTipPlacement(p->x + p->width / 2, p->parentWidth, &h, &v);
        FrameSetTooltipPlacement(frameId, h, v, {0, 0});
    }
    // One routine for measuring and placing: x runs from left to right, everything is centred on
    // mid, and frames move only if place is set. Returns the width used and the height of the
    // tallest part.
    FrSizeF Lay(FrRectF r, bool place) {
        // A row is never lower than a line of font 9, whatever its own font is.
        float height = FontGetLineHeight(9);
        const float mid = (r.y0 + r.y1) / 2;
        float x = r.x0;
        if (const u32 medal = Child(kFeatMedal)) {
            const float m = Medal();
            // Centres the medal in a box 40 wide: a 32 medal starts at 4, a 24 one at 8.
            if (place) FrameSetRect(medal, {x + (40 - m) / 2, mid - m / 2}, {m, m});
            height = std::max(height, m);
            // Comes to 44 for both medal sizes, the same as the rank column of 40 plus its gap of
            // 4. Scores thus line up in rows with a medal and rows with a number.
            x += std::max(m + 4, 44.0f);
        }
        // Advances by the fixed width, not by the text's, so columns match from row to row. After
        // medal or rank, the score starts at 44 and the name at 138.
        auto column = [&](u32 id, float width) {
            const u32 f = Child(id);
            if (!f) return;
            const FrSizeF s = FrameMeasure(f, {width, r.y1 - r.y0});
            if (place) FrameSetRect(f, {x, mid - s.h / 2}, {width, s.h});
            height = std::max(height, s.h);
            x += width + 4;
        };
        column(kFeatRank, 40);
        column(kFeatScore, 90);
        if (const u32 f = Child(kFeatName)) {
            // The name gets what is left, at least 0 in a row narrower than the columns.
            const FrSizeF s = FrameMeasure(f, {std::max(0.0f, r.x1 - x), r.y1 - r.y0});
            if (place) FrameSetRect(f, {x, mid - s.h / 2}, {std::max(0.0f, r.x1 - x), s.h});
            height = std::max(height, s.h);
            // Adds the name's measured width, so the result tells what the row needs, not what it
            // was offered.
            x += s.w;
        }
        return {x - r.x0, height};
    }
    void OnSize(uintptr_t w) override {
        if (const auto* s = reinterpret_cast<const FrSizeMsg*>(w)) Lay({0, 0, s->clientWidth, s->clientHeight}, true);
    }
    void OnMeasure(uintptr_t w) override {
        const auto* m = reinterpret_cast<const FrMeasureMsg*>(w);
        if (m && m->out) *m->out = Lay({0, 0, m->availableWidth, m->availableHeight}, false);
    }
};

class CDetail : public UiCtlInstance {
public:
    static void OnClassQuery(FrClassQuery* q) { FrameAnswerBase(uintptr_t(q), UiCtlTipProc); }
    static void OnClassInit() {
        // Four cells of 64 by 96: one for each of the first three ranks and one shared by all the
        // others.
        if (!s_trophies) s_trophies = Load(2, kTrophyFile, {64, 96}, {256, 128}, 4);
    }
    static void OnClassExit() {
        if (s_trophies) HandleClose(s_trophies);
        s_trophies = nullptr;
    }
    u32 members = 0;

    u32 Child(u32 id) const { return FrameGetChild(frameId, id); }

    void OnAttach(uintptr_t w) override {
        const auto* key = w ? *reinterpret_cast<const FeatDetailKey* const*>(w) : nullptr;
        KV_ASSERTM(key, "FeatDetail: no record");
        const MsCliFeatEntry* e = MsCliGetFeaturedEntry(key->board, key->page, key->rank);
        // The record may be gone by the time the tooltip opens. It then stays without children,
        // and Lay still returns its least size, 292 by 96.
        if (!e) return;
        if (s_trophies) {
            const CtlImageListRecord cell{s_trophies, std::min(e->index, 3u)};
            FrameCreate(frameId, 0, kFeatTrophy, CtlImageListProc, uintptr_t(&cell), nullptr);
        }
        // The index is clamped so that the lookup gets a valid one even outside the table. The
        // next line tests the real map id again and falls back to text 3.
        const u32* row = ConstMissionGet(std::min(MsCliGetMapId(), kConstMissionCount - 1));
        UiMakeText(frameId, kFeatMap, 0, MsCliGetMapId() < kConstMissionCount && row ? row[kMissionName] : 3, nullptr, 8);
        if (const u32 f = FrameCreate(frameId, 0, kFeatTitle, CtlTextProc, 0, nullptr)) {
            FrameSetFont(f, 7);
            // A page outside the tabs gets no tab text, which avoids reading past kTabs.
            const u32 tab = e->listPage < kFeatPages ? kTabs[e->listPage] : kTextNone;
            CtlTextSetText(f, TextChars(TextFormat(kTextLine, {TextCoded(kTextTagCodedFirst, TextGet(tab)),
                                                               TextCoded(kTextTagCodedFirst + 1, RankText(e->index)),
                                                               TextNum(1, e->value)})));
        }
        // Names take children 3 and up and bullets 11 and up: past eight
        // names a name would land on a bullet.
        u32 shown = 0;
        for (u32 i = 0; i < e->partCount && shown < kFeatMembersMax; ++i) {
            // Empty slots are skipped without counting, so the names keep consecutive ids.
            if (!e->parts[i]) continue;
            // A bullet belongs to the gap before a name, so the first name has none: name 1 goes
            // with bullet 0.
            if (shown > 0)
                if (const u32 b = FrameCreate(frameId, 0, kFeatBulletFirst + shown - 1, UiCtlBulletProc, 0, nullptr))
                    FrameSendMessage(b, UI_BULLET_MSG_SET, 1, 0);
            if (const u32 f = FrameCreate(frameId, 0x20300, kFeatMemberFirst + shown, CtlTextProc, 0, nullptr))
                CtlTextSetText(f, TextChars(Literal(e->parts[i])));
            ++shown;
        }
        members = shown;
    }
    // Works downwards from the top edge r.y1. When measuring, the rectangle is all zeros and y
    // turns negative, but only the distance top - y is used.
    FrSizeF Lay(FrRectF r, bool place) {
        const float top = r.y1;
        float left = r.x0;
        if (const u32 t = Child(kFeatTrophy)) {
            if (place) FrameSetRect(t, {r.x0, r.y1 - 96}, {64, 96});
            // Text starts right of the trophy, 64 wide plus a gap of 4.
            left += 64 + 4;
        }
        float y = r.y1, lines = 0;
        for (u32 id : {u32(kFeatMap), u32(kFeatTitle)}) {
            const u32 f = Child(id);
            if (!f) continue;
            // Measured without limits, so that the text is not made to wrap.
            const FrSizeF s = FrameMeasure(f, {1e6f, 1e6f});
            if (place) FrameSetRect(f, {left, y - s.h}, s);
            // A gap of 2 separates map and title; a whole line separates the title from the names.
            y -= s.h + (id == kFeatMap ? 2 : FrameGetTextHeight(frameId));
            lines = std::max(lines, s.w);
        }
        const float line = FrameGetTextHeight(frameId);
        // At least 224 for the text, plus the 68 of the trophy column.
        const float width = std::max(224.0f, lines) + 68;
        float x = left;
        for (u32 i = 0; i < members; ++i) {
            const u32 f = Child(kFeatMemberFirst + i);
            if (!f) continue;
            const FrSizeF s = FrameMeasure(f, {1e6f, 1e6f});
            const u32 bullet = i > 0 ? Child(kFeatBulletFirst + i - 1) : 0;
            // A name stays on the line if it fits together with 9 units for the bullet. With width
            // 292 and left 68, names 100 wide go to 68 and 179; a third, 50 wide, would end at 340
            // and starts a new line.
            if (i > 0 && x + s.w + 9 <= r.x0 + width) {
                if (bullet) {
                    // Also done while measuring. Placing makes the same choices from the same
                    // widths, so the bullets end up right either way.
                    FrameShow(bullet, 1);
                    if (place) FrameSetRect(bullet, {x + 1, y - line / 2 - 3.5f}, {7, 7});
                }
                x += 9;
            } else if (i > 0) {
                // No bullet at a line break, as nothing stands before the name on its new line.
                if (bullet) FrameShow(bullet, 0);
                x = left;
                y -= line;
            }
            if (place) FrameSetRect(f, {x, y - s.h}, s);
            x += s.w + 2;
        }
        // Each break above took off one line; this takes off the last one, and none if there are
        // no names.
        if (members) y -= line;
        // Never lower than the trophy, even with little text.
        return {width, std::max(96.0f, top - y)};
    }
    void OnSize(uintptr_t w) override {
        if (const auto* s = reinterpret_cast<const FrSizeMsg*>(w)) Lay({0, 0, s->clientWidth, s->clientHeight}, true);
    }
    void OnMeasure(uintptr_t w) override {
        const auto* m = reinterpret_cast<const FrMeasureMsg*>(w);
        // The offered size is ignored: the tooltip's content alone decides how large it is.
        if (m && m->out) *m->out = Lay({0, 0, 0, 0}, false);
    }
};

}  // namespace IFeatBoard

// Picks the placement from the half of the screen the entry is in. With a width of 1000, a centre
// at 300 gives 4 and 2, and one at 700 gives 2 and 4; exactly 500 counts as the left half.
void FeatTipPlacement(float centreX, float screenWidth, u32* horizontal, u32* vertical) {
    const bool right = centreX > screenWidth / 2;
    *horizontal = right ? 2 : 4;
    *vertical = right ? 4 : 2;
}

u32 FeatBoardProc(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
    return UiCtlBind<IFeatBoard::CBoard>::Proc(info, w, l);
}

u32 FeatBoardPageProc(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
    return UiCtlBind<IFeatBoard::CPage>::Proc(info, w, l);
}

u32 FeatEntryProc(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
    return UiCtlBind<IFeatBoard::CEntry>::Proc(info, w, l);
}

u32 FeatDetailProc(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
    return UiCtlBind<IFeatBoard::CDetail>::Proc(info, w, l);
}

/*
 * Shows the parties of one tournament round, either as rows grouped in categories under a column
 * header or as a note when there are none. SET stores the tournament and round and empties the
 * list; REBUILD then reads the client's records, orders them by list kind and view mode, and sends
 * each party as a payload through its category item to a row. MODE takes effect at the next
 * REBUILD. A row keeps its pair style as the frame's user value, which steers its painting and
 * margins.
 */
#include "ui/game/tournament/AtnPartyList.h"

#include <cstdio>

#include "base/rtl/Handle.h"
#include "base/rtl/Log.h"
#include "client/MsCliTourn.h"
#include "engine/controls/CtlFrameList.h"
#include "engine/controls/CtlText.h"
#include "engine/controls/CtlView.h"
#include "frames/FrApi.h"
#include "frames/FrContent.h"
#include "frames/FrGraphics.h"
#include "frames/FrLayoutPass.h"
#include "frames/FrMargins.h"
#include "frames/FrModel.h"
#include "frames/FrMsg.h"
#include "frames/FrText.h"
#include "platform/storage/File.h"
#include "text/TextApi.h"
#include "text/TextEncode.h"
#include "ui/UiCtlInstance.h"
#include "ui/UiTip.h"
#include "ui/controls/UiCtlBorder.h"
#include "ui/controls/UiCtlDlg.h"
#include "ui/controls/UiCtlMenu.h"
#include "ui/controls/UiMake.h"
#include "ui/game/tournament/AtnPartyCategory.h"
#include "ui/game/tournament/AtnLayout.h"
#include "ui/game/tournament/AtnRecord.h"

namespace IAtnPartyList {

constexpr u32 kNoPartiesKind0 = 61758, kNoPartiesOther = 61759;
constexpr u32 kNameTagText = 2654, kNameText = 8, kSeedText = 61757, kNameRankedText = 64873;
constexpr u32 kNumberText = 4, kNoScoreText = 63455, kCountsText = 59857, kTimingText = 59855;
constexpr u32 kGrey = 0xFFA0A0A0, kWhite = 0xFFF0F0F0;
constexpr u32 kUnderlay = 294240;
constexpr float kRowHeight = 32;
constexpr u32 kStatePaired = 5;

// Round 0 means none is chosen, and Rebuild then counts no rows. In viewMode 1 parties are listed
// singly; other values put opponents side by side.
struct Parties : UiCtlInstance {
    u32 round = 0;
    u32 listKind = 4;
    u32 viewMode = 2;
    u32 tournament = 0;
};

// The pair shades: strong under a first pair, weak under the next.
HHandle s_shade[2] = {};
// Number of attached rows. The shared shades are made when it leaves 0 and closed when it returns
// to 0.
u32 s_rows = 0;

u32 Content(u32 view) {
    return view ? CtlViewGetContent(view) : 0;
}

std::vector<AtnPartyFields> ReadParties(u32 tournament, u32 round, u32 n) {
    std::vector<AtnPartyFields> parties(n);
    for (u32 i = 0; i < n; ++i)
        if (!AtnPartyFieldsRead(MsCliGetTournamentRow(tournament, round, i), &parties[i])) parties.resize(i);
    return parties;
}

// Finds the category's item under its number as the list key, or makes it on first use. SET goes
// out just once, before the first row, so an existing item keeps the list kind it was made with.
void AddRows(u32 rows, u32 category, u32 listKind, const std::vector<AtnPartyPlace>& places, u32 tournament,
             u32 round) {
    u32 item = CtlFrameListGetItem(rows, category);
    if (!item) {
        item = CtlFrameListAddItem(rows, 0, category, AtnPartyCategoryProc, 0);
        if (!item) return;
        const u32 set[2] = {category, listKind};
        FrameSendMessage(item, ATN_CATEGORY_MSG_SET, uintptr_t(set), 0);
    }
    for (const AtnPartyPlace& p : places) {
        const AtnPartyRowPayload payload{category, listKind, p.style, MsCliGetTournamentRow(tournament, round, p.index)};
        if (payload.party) FrameSendMessage(item, ATN_CATEGORY_MSG_ADD, uintptr_t(&payload), 0);
    }
}

void Rebuild(Parties* p) {
    const u32 f = p->frameId;
    const u32 view = FrameGetChild(f, kAtnPartiesView);
    const u32 rows = Content(view);
    // Clearing comes first because AddRows reuses an item it finds and would append to the old
    // rows.
    if (rows) FrameSendMessage(rows, CTL_FLIST_MSG_CLEAR, 0, 0);
    AtnTournamentFields t{};
    const u32 known = AtnTournamentFieldsGet(p->tournament, &t);
    // An unknown tournament or round 0 gives no rows. An unknown tournament also counts as kind 0,
    // which picks the note's text below.
    const u32 n = known && p->round ? MsCliGetTournamentRowCount(p->tournament, p->round) : 0;
    const u32 kind = known ? AtnTournState(t) : 0;
    p->listKind = kind;
    if (view) FrameSendMessage(view, CTL_VIEW_MSG_SHOW_PANE, n && kind ? 1 : 0, 0);
    if (n && rows) {
        const std::vector<AtnPartyFields> parties = ReadParties(p->tournament, p->round, n);
        auto fill = [&](u32 category) {
            const bool onlyIn = category == 1;
            AddRows(rows, category, kind, p->viewMode == 1 ? AtnPartyListed(parties, onlyIn) : AtnPartyPaired(parties, onlyIn),
                    p->tournament, p->round);
        };
        // Kind 0 uses category 0, which has no header. Kind 1 shows category 1, and kind 3 shows
        // category 2. Kind 2 shows both, with category 2 in single rows whatever the view mode.
        switch (kind) {
            case 0: AddRows(rows, 0, kind, AtnPartyListed(parties, false), p->tournament, p->round); break;
            case 1: fill(1); break;
            case 2:
                fill(1);
                AddRows(rows, 2, kind, AtnPartyListed(parties, false), p->tournament, p->round);
                break;
            default: fill(2); break;
        }
    }
    if (view) FrameShow(view, n ? 1 : 0);
    if (const u32 note = FrameGetChild(f, kAtnPartiesNote)) {
        FrameShow(note, n ? 0 : 1);
        UiSetText(Content(note), kind == 0 ? kNoPartiesKind0 : kNoPartiesOther);
    }
}

// ---- Header ----

void HeaderText(u32 f, u32 id, u32 style, u32 text, u32 tip) {
    const u32 c = UiMakeText(f, id, style, text ? text : UI_NO_TEXT);
    if (c && tip) UiSetTipText(c, tip, UI_TIP_NARROW);
}

// Cuts a strip of the given width off r for the frame, then a gap of 2 on the side named by edge,
// and leaves the rest in r for the next column. A hidden frame takes no width, so in a row of list
// kind 0 the name gets the room of the other columns.
void Column(u32 frame, u32 flags, float width, FrRectF* r, u32 edge) {
    if (!frame || !FrameIsVisible(frame)) return;
    MarginsSpec spec{MARGINS_WIDTH, width, 0, 0, 0, 0, 0};
    MarginsGetContentRect(frame, flags, r, &spec);
    MarginsInsetRect(edge, r, 2);
    AtnRectFit(r);
}

// ---- Row ----

void SetText(u32 f, u32 id, const u16* text, u32 colour) {
    const u32 c = FrameGetChild(f, id);
    if (!c) return;
    CtlTextSetText(c, TextChars(text));
    CtlTextSetColor(c, &colour);
}

void RowTexts(u32 f, const AtnPartyRowPayload& p) {
    AtnPartyFields party{};
    if (!AtnPartyFieldsRead(p.party, &party)) return;
    const u32 colour = p.listKind == 2 && p.category == 2 ? kGrey : kWhite;
    // The name is built in two steps: first the name with or without its tag, then that result set
    // into a second text. Seed 3 wraps it in kSeedText with the number 3; seed 0 wraps it in
    // kNameRankedText, except in list kind 0, where the plain name stays.
    const u16* name = party.tag[0] ? TextFormat(kNameTagText, {TextStr(7, party.name), TextStr(8, party.tag)})
                                    : TextFormat(kNameText, {TextStr(7, party.name)});
    if (party.seed) name = TextFormat(kSeedText, {TextCoded(10, name), TextNum(1, party.seed)});
    else if (p.listKind) name = TextFormat(kNameRankedText, {TextCoded(10, name)});
    SetText(f, kAtnPRowName, name, colour);
    for (u32 id = kAtnPRowScore; id <= kAtnPRowState; ++id)
        if (const u32 c = FrameGetChild(f, id)) FrameShow(c, p.listKind ? 1 : 0);
    if (!p.listKind) return;
    // Category 1 shows the b values, the others the a values. With v[1] 3, v[4] 1, v[2] 2 and v[3]
    // 0, the counts column gets the numbers 4, 2 and 0.
    const u32* v = p.category == 1 ? party.b : party.a;
    SetText(f, kAtnPRowScore, party.score ? TextFormat(kNumberText, {TextNum(1, party.score)}) : TextGet(kNoScoreText),
            colour);
    SetText(f, kAtnPRowCounts, TextFormat(kCountsText, {TextNum(1, v[1] + v[4]), TextNum(2, v[2]), TextNum(3, v[3])}),
            colour);
    const std::u16string timing = AtnPartyTiming(v[5]);
    SetText(f, kAtnPRowTiming, TextFormat(kTimingText, {TextNum(1, v[6]), TextStr(7, timing.c_str())}), colour);
    SetText(f, kAtnPRowState, TextGet(AtnPartyStateText(party.state)), colour);
}

// The first row of a pair paints for both. A client from y 0 to 32 gives a shade from -32 to 32,
// one row height below itself, so the second row has to follow directly and be equally tall. Style
// 0 takes shade 0 and style 2 takes shade 1; other styles paint nothing here.
void RowPaint(u32 f, const FrPaintInfo* p) {
    const u32 style = FrameGetUserValue(f);
    if (style != 0 && style != 2) return;
    const FrRectF& r = p->client;
    if ((p->layers & 1) && s_shade[style / 2])
        FrameAddModel(f, {r.x0 + 4, r.y0 - (r.y1 - r.y0), r.x1 - 4, r.y1}, s_shade[style / 2], {1, 1}, {0, 0}, 0, nullptr);
    if (p->layers & 4) {
        char16_t name[8] = {};
        FileIdToName(kUnderlay, name);
        // With that same client the texture spans y -29 to 29, centred on the line between the two
        // rows.
        FrameAddTexture(f, {r.x0, r.y0 - (r.y1 - 3 - r.y0), r.x0 + 48, r.y1 - 3}, name, {64, 64}, {16, 0}, {48, 64}, 7, 0,
                        2, nullptr);
    }
}

}  // namespace IAtnPartyList

using namespace IAtnPartyList;

std::vector<AtnPartyPlace> AtnPartyListed(const std::vector<AtnPartyFields>& parties, bool onlyIn) {
    std::vector<AtnPartyPlace> out;
    for (u32 i = 0; i < parties.size(); ++i)
        if (!onlyIn || parties[i].in) out.push_back({i, 4});
    return out;
}

// Walks the parties in order and emits a pair when its lower-numbered member comes up; done keeps
// the other member from being emitted again. If 0 and 2 name each other, 1 and 3 do too, and 4 has
// opponent -1, the result as index and style is {0, 0}, {2, 1}, {1, 2}, {3, 3}, {4, 4}.
std::vector<AtnPartyPlace> AtnPartyPaired(const std::vector<AtnPartyFields>& parties, bool onlyIn) {
    const u32 n = u32(parties.size());
    std::vector<bool> done(n), left(n);
    std::vector<AtnPartyPlace> out;
    u32 style = 0;
    auto listed = [&](u32 i) { return !onlyIn || parties[i].in; };
    for (u32 b = 0; b < n; ++b) {
        if (!listed(b) || done[b]) continue;
        // The range tests on o stand first in the condition below, because the later ones use it
        // as an index. A party whose opponent is filtered out by onlyIn, or does not name it back,
        // stands alone.
        const s32 o = parties[b].opponent;
        // An opponent outside the round is the server's fault: the party stands alone.
        if (o >= 0 && u32(o) < n && u32(o) != b && !done[u32(o)] && listed(u32(o)) && parties[u32(o)].opponent == s32(b) &&
            !(parties[b].state == kStatePaired && parties[u32(o)].state == kStatePaired)) {
            out.push_back({b, style});
            out.push_back({u32(o), style + 1});
            done[b] = done[u32(o)] = true;
            style ^= 2;
            continue;
        }
        // -1 is the ordinary value for no opponent and is not logged. A party that names itself
        // also ends up alone, without a log line.
        if (o != -1 && (o < 0 || u32(o) >= n)) LogPrintA(3, "AtnPartyList: party %u meets %d, not of its round", b, o);
        left[b] = true;
    }
    for (u32 i = 0; i < n; ++i)
        if (left[i] && !done[i]) out.push_back({i, 4});
    return out;
}

// 7 gives 007 and 1234 stays 1234. The largest u32 has 10 digits, so the 16-byte buffer holds it
// with its terminator, and digits can be widened char by char.
std::u16string AtnPartyTiming(u32 value) {
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "%03u", value);
    return std::u16string(buffer, buffer + std::char_traits<char>::length(buffer));
}

// The ids follow no formula of the state, so a new state needs its own case; 0, 11 and values
// above 13 give kTextNone.
u32 AtnPartyStateText(u32 state) {
    switch (state) {
        case 1: return 61760;
        case 2: return 61761;
        case 3: return 61762;
        case 4: return 61763;
        case 5: return 63121;
        case 6: return 63126;
        case 7: return 61764;
        case 8: return 61765;
        case 9: return 63123;
        case 10: return 63122;
        case 12: return 63125;
        case 13: return 63247;
        default: return kTextNone;
    }
}

namespace IAtnPartyList {

class CPartyList : public Parties {
public:
    void OnAttach(uintptr_t) override {
        if (const u32 view = FrameCreate(frameId, 0x8000, kAtnPartiesView, UiCtlViewProc, 0, nullptr)) {
            CtlViewCreateContent(view, 0, CtlFrameListProc, 0);
            CtlViewCreatePane(view, 0, AtnPartyHeaderProc, 0);
            FramePushHandler(view, UiCtlBorderProc, 0);
        }
        if (const u32 note = FrameCreate(frameId, 0x8000, kAtnPartiesNote, UiCtlViewProc, 0, nullptr)) {
            CtlViewCreateContent(note, 0, CtlTextProc, 0);
            FramePushHandler(note, UiCtlBorderProc, 0);
        }
    }
    void OnSize(uintptr_t w) override {
        if (const auto* s = reinterpret_cast<const FrSizeMsg*>(w))
            for (u32 id : {kAtnPartiesView, kAtnPartiesNote})
                if (const u32 c = Child(id)) FrameSetRect(c, {0, 0}, {s->clientWidth, s->clientHeight});
    }

    u32 OnControl(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
        switch (info->code) {
            case ATN_PARTIES_MSG_REBUILD: Rebuild(this); return 0;
            // Emptying the rows keeps the previous round from showing until REBUILD comes. The
            // header gets the record's kind field, not the list kind from AtnTournState; an
            // unknown tournament sends 0.
            case ATN_PARTIES_MSG_SET: {
                const auto* s = reinterpret_cast<const u32*>(w);
                if (!s) return 0;
                tournament = s[0];
                round = s[1];
                const u32 view = Child(kAtnPartiesView);
                if (const u32 rows = Content(view)) FrameSendMessage(rows, CTL_FLIST_MSG_CLEAR, 0, 0);
                AtnTournamentFields t{};
                if (const u32 header = view ? CtlViewGetPane(view) : 0)
                    FrameSendMessage(header, ATN_HEADER_MSG_KIND, AtnTournamentFieldsGet(tournament, &t) ? t.kind : 0, 0);
                return 0;
            }
            case ATN_PARTIES_MSG_MODE: viewMode = u32(w); return 0;
            default: return FrameDefProc(info, w, l);
        }
    }
};

}  // namespace IAtnPartyList

u32 AtnPartyListProc(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
    return UiCtlBind<IAtnPartyList::CPartyList>::Proc(info, w, l);
}

namespace IAtnPartyList {

// The column titles use the same widths and the same order from the edges as the row's columns, so
// a change to OnSize here needs the same change in CRow::OnSize.
class CHeader final : public UiCtlInstance {
public:
    void OnAttach(uintptr_t) override {
        const u32 f = frameId;
        FrameSetFont(f, 3);
        HeaderText(f, 1, 0x21000, 59851, 61752);
        // This title depends on the tournament's kind, so its text arrives later with
        // ATN_HEADER_MSG_KIND.
        HeaderText(f, 2, 0x20800, 0, 0);
        HeaderText(f, 3, 0x21000, 59853, 61751);
        HeaderText(f, 4, 0x21000, 59852, 61753);
        HeaderText(f, 5, 0x21000, 61754, 61755);
        FrameCreate(f, 0, 0, UiCtlTextShyProc, 0, nullptr);
    }
    void OnSize(uintptr_t w) override {
        const auto* s = reinterpret_cast<const FrSizeMsg*>(w);
        if (!s) return;
        const u32 f = frameId;
        FrRectF r{0, 0, s->clientWidth, s->clientHeight};
        if (const u32 c = Child(0)) MarginsGetContentRect(c, 0x21, &r, nullptr);
        r = {0, 0, s->clientWidth, s->clientHeight};
        MarginsInsetRect(MARGINS_LEFT | MARGINS_RIGHT, &r, 4);
        AtnRectFit(&r);
        // The fixed columns go first, from the outer edges inward: 40 on the left, then 100, 80
        // and 80 on the right. Child 2 gets what is left.
        Column(FrameGetChild(f, 1), 0x94, 40, &r, MARGINS_LEFT);
        Column(FrameGetChild(f, 5), 0x98, 100, &r, MARGINS_RIGHT);
        Column(FrameGetChild(f, 4), 0x98, 80, &r, MARGINS_RIGHT);
        Column(FrameGetChild(f, 3), 0x98, 80, &r, MARGINS_RIGHT);
        if (const u32 c = Child(2)) MarginsGetContentRect(c, 0x30, &r, nullptr);
    }
    void OnMeasure(uintptr_t w) override {
        if (const auto* m = reinterpret_cast<const FrMeasureMsg*>(w))
            FrameAnswerMeasure(w, {m->availableWidth, FrameGetTextHeight(frameId) + 6});
    }
    u32 OnControl(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
        if (info->code != ATN_HEADER_MSG_KIND) return FrameDefProc(info, w, l);
        if (const u32 c = Child(2)) {
            UiSetText(c, w == 1 ? 59849 : 59850);
            UiSetTipText(c, w == 1 ? 61749 : 61750, UI_TIP_NARROW);
        }
        return 0;
    }
};

// The row's look (FrameGetUserValue): 5 until the list sets it.
class CRow final : public UiCtlInstance {
public:
    void OnAttach(uintptr_t) override {
        const u32 f = frameId;
        // 5 lies outside the pair styles, so a row that has no payload yet paints no shade and
        // sets no margins.
        FrameSetUserValue(f, 5);
        if (s_rows++ == 0) {
            static const u8 kStrong[4] = {255, 255, 255, 64}, kWeak[4] = {255, 255, 255, 32};
            s_shade[0] = FrGr().GrMaterialCreateColor(kStrong, 992, 0);
            s_shade[1] = FrGr().GrMaterialCreateColor(kWeak, 992, 0);
        }
        FrameCreate(f, 0x28000, kAtnPRowName, CtlTextProc, 0, nullptr);
        for (u32 id = kAtnPRowScore; id <= kAtnPRowState; ++id) FrameCreate(f, 0x29000, id, CtlTextProc, 0, nullptr);
        FrameSetMouseFlags(f, 0, ~0u);
    }
    void OnDetach() override {
        if (s_rows && --s_rows == 0)
            for (HHandle& h : s_shade) {
                // The handles are nulled as well as closed because RowPaint tests them before it
                // draws.
                HandleClose(h);
                h = nullptr;
            }
    }
    void OnPaint(uintptr_t w) override {
        if (const auto* p = reinterpret_cast<const FrPaintInfo*>(w)) RowPaint(frameId, p);
    }
    void OnGetMargins(uintptr_t l) override {
        // Both rows of a pair set entry 0 to 11; the first then sets entry 3 and the second entry
        // 1. Single rows (4) and unset rows (5) leave the margins as they came.
        const u32 style = FrameGetUserValue(frameId);
        if (auto* m = reinterpret_cast<float*>(l); m && style < 4) {
            m[0] = 11;
            if (style == 0 || style == 2) m[3] = 4;
            else m[1] = 4;
        }
    }
    void OnSize(uintptr_t w) override {
        const auto* s = reinterpret_cast<const FrSizeMsg*>(w);
        if (!s) return;
        FrRectF r{0, 0, s->clientWidth, s->clientHeight};
        MarginsInsetRect(0x11, &r, 4);
        MarginsInsetRect(0xc, &r, 4);
        AtnRectFit(&r);
        Column(Child(kAtnPRowScore), 0xc4, 40, &r, MARGINS_LEFT);
        Column(Child(kAtnPRowState), 0xc8, 100, &r, MARGINS_RIGHT);
        Column(Child(kAtnPRowCounts), 0xc8, 80, &r, MARGINS_RIGHT);
        Column(Child(kAtnPRowTiming), 0xc8, 80, &r, MARGINS_RIGHT);
        if (const u32 c = Child(kAtnPRowName)) MarginsGetContentRect(c, 0x60, &r, nullptr);
    }
    void OnMeasure(uintptr_t w) override {
        if (const auto* m = reinterpret_cast<const FrMeasureMsg*>(w)) FrameAnswerMeasure(w, {m->availableWidth, kRowHeight});
    }
    u32 OnControl(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
        if (info->code != ATN_PROW_MSG_SET) return FrameDefProc(info, w, l);
        if (const auto* p = reinterpret_cast<const AtnPartyRowPayload*>(w)) {
            // The style is stored before the layout is queued because OnGetMargins reads it. The
            // layout is needed for the columns too, since RowTexts may have shown or hidden some.
            FrameSetUserValue(frameId, p->style);
            RowTexts(frameId, *p);
            FrameQueueLayout(frameId);
            FrameClearContent(frameId);
        }
        return 0;
    }
};

}  // namespace IAtnPartyList

u32 AtnPartyHeaderProc(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
    return UiCtlBind<CHeader>::Proc(info, w, l);
}

u32 AtnPartyRowProc(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
    return UiCtlBind<CRow>::Proc(info, w, l);
}

/*
 * Shows the titles the player holds as sorted rows and keeps them current as titles change. The
 * client's record of a title is read afresh for each use, and progress, caption, tooltip and sort
 * order are all derived from that reading. When a title changes, its row refills itself and
 * notifies upwards; the page then moves the row and marks the first and last rows again. The page
 * also listens itself, in order to add rows for titles that are newly held. The title number
 * serves as the row's creation parameter and as its key in the list, and the sorting relies on
 * that.
 */
#include "ui/game/attributes/AttribPages.h"

#include <algorithm>
#include <vector>

#include "base/rtl/Log.h"
#include "client/ChCliApi.h"
#include "client/ChCliCmd.h"
#include "client/ChCliTitle.h"
#include "client/ChCliValues.h"
#include "client/CharData.h"
#include "client/CliUiMsg.h"
#include "client/MsCliApi.h"
#include "const/ConstTitle.h"
#include "engine/controls/CtlBtn.h"
#include "engine/controls/CtlFrameList.h"
#include "engine/controls/CtlText.h"
#include "engine/controls/CtlView.h"
#include "frames/FrApi.h"
#include "frames/FrContent.h"
#include "frames/FrMargins.h"
#include "frames/FrMouse.h"
#include "text/TextApi.h"
#include "text/TextEncode.h"
#include "ui/UiCtlInstance.h"
#include "ui/UiTip.h"
#include "ui/controls/UiCtlBorder.h"
#include "ui/controls/UiCtlBtn.h"
#include "ui/controls/UiCtlDlg.h"
#include "ui/controls/UiCtlMenu.h"
#include "engine/controls/CtlProgress.h"
#include "ui/controls/UiCtlProgress.h"
#include "ui/game/attributes/AttribRows.h"

namespace IAttribTitles {

// In nextThreshold this value means that there is no further tier.
constexpr u32 kNone = 0xFFFFFFFF;
constexpr u32 kPointsAgainst = 32924, kNoTierName = 30909, kTipTop = 27531, kTipBelow = 32619, kLineBreak = 7;
constexpr u32 kUnknownText = 3;
constexpr u32 kCap = 1000;

// The record's fields by name.
struct Title {
    u32 flags = 0, points = 0, tier = 0, threshold = 0, nextTier = 0, nextThreshold = kNone, lowest = 0;
    const char16_t* progressText = nullptr;
    const char16_t* tipText = nullptr;
};

// Only a title the client holds is read: its table asserts on others.
bool Read(u32 title, Title* out) {
    // Zero points count as not held. On false the output keeps its defaults, so callers must test
    // the result before they use it.
    if (!ChCliGetTitlePoints(title)) return false;
    const ChCliTitleRecord r = ChCliGetTitleRecord(title);
    out->flags = r.flags;
    out->points = r.points;
    out->tier = r.words[0];
    out->threshold = r.words[1];
    out->nextTier = r.words[2];
    out->nextThreshold = r.words[3];
    out->lowest = r.value;
    out->progressText = r.firstText;
    out->tipText = r.secondText;
    return true;
}

bool HasNext(const Title& t) {
    return t.nextThreshold != kNone;
}
bool TierKnown(u32 tier) {
    return tier < ChCliTitleTierCount();
}
bool TierNamed(u32 tier) {
    // The range test comes first, because the tier table is read only for numbers below its count.
    return TierKnown(tier) && ChCliGetTitleTier(tier).name;
}
// The tier's name word; 0 for a tier the client does not hold.
u32 TierWord(u32 tier) {
    return TierKnown(tier) ? ChCliGetTitleTier(tier).rank : 0;
}
const u16* TierName(u32 tier) {
    return TierNamed(tier) ? ChCliGetTitleTierName(tier, 0, 0) : nullptr;
}
const u16* TitleName(u32 title) {
    // A title number outside the constant table, or one without a row, falls back to the unknown
    // text.
    const ConstTitleRow* row = title < kConstTitleCount ? ConstTitleGet(title) : nullptr;
    return TextGet(row ? row->name : kUnknownText);
}
u32 OwnForm() {
    const ChCliPlayerData* p = ChCliGetPlayerRecord(MsCliGetPlayerId());
    return p ? CharDataUnpackField(kCharFieldForm, p->words[3]) : 0;
}

// The maximum is never 0, which the division in AttribTitleCompare needs. With flag 1 the points
// count against 1000, so 1500 points give 1000 of 1000. Otherwise only the stretch between two
// thresholds counts: threshold 100, next 300 and 150 points give 50 of 200. Without a usable next
// threshold the bar is full, 1 of 1.
AttribTitleProgress Progress(const Title& t) {
    if (t.flags & 1) return {std::min(t.points, kCap), kCap};
    if (!HasNext(t) || t.nextThreshold <= t.threshold) return {1, 1};
    // The comparison keeps the unsigned subtraction from wrapping when the points are below the
    // current threshold; the value is then 0.
    return {t.points > t.threshold ? std::min(t.points, t.nextThreshold) - t.threshold : 0,
            t.nextThreshold - t.threshold};
}

const u16* PointsText(const Title& t) {
    // Points against a threshold are shown only with flag 2 set and flag 1 clear. At the top tier
    // the current threshold takes the place of the missing next one.
    if (!(t.flags & 2) || (t.flags & 1)) return ChCliTitleRankText(t.flags, t.points);
    return TextFormat(kPointsAgainst, {TextNum(1, t.points), TextNum(2, HasNext(t) ? t.nextThreshold : t.threshold)});
}

// The text functions reuse their buffers, so a text that must outlive further calls is copied. The
// result always ends in a zero: a size of 1 means an empty text, and null input gives just that.
std::vector<u16> Copy(const u16* coded) {
    std::vector<u16> out;
    for (const u16* p = coded; p && *p; ++p) out.push_back(*p);
    out.push_back(0);
    return out;
}

// A text the server names by a coded string: only a well-formed one is used.
bool WellFormed(const char16_t* text) {
    return text && *text && TextIsCodedString(text);
}

// The tooltip's text for the title.
std::vector<u16> TipText(u32 title) {
    Title t;
    if (!Read(title, &t)) return Copy(TextGet(kUnknownText));
    // At the top tier the tooltip is the tier's name and the title's name only; all that follows
    // deals with a next tier.
    if (!HasNext(t)) {
        const u16* tier = TierName(t.tier);
        const std::vector<u16> name = Copy(tier ? tier : TextGet(kUnknownText));
        return Copy(TextFormat(kTipTop, {TextCoded(10, name.data()), TextCoded(11, TitleName(title))}));
    }
    // Stays at size 0 unless the next tier's line is built, so the tests for a size of at most 1
    // below cover both an unset and an empty text.
    std::vector<u16> text;
    // A next tier without a name leaves out the line that names it.
    if (const u16* next = TierName(t.nextTier); next && WellFormed(t.tipText)) {
        // The name is copied before the rank text is made, since both are needed together in the
        // format call.
        const std::vector<u16> name = Copy(next), points = Copy(ChCliTitleRankText(t.flags, t.nextThreshold));
        text = Copy(TextFormatCoded(reinterpret_cast<const u16*>(t.tipText),
                                    {TextCoded(10, name.data()), TextCoded(11, points.data())}));
    } else {
        LogPrintA(3, "AttribTitles: title %u has no name for its next tier", title);
    }
    // A tier below the lowest one gets an extra line naming that lowest tier, but not while the
    // threshold is still 0. It stands alone when there is no text before it, otherwise after a
    // line break.
    if (t.threshold != 0 && t.tier < t.lowest) {
        const u16* lowest = TierName(t.lowest);
        const std::vector<u16> below = Copy(TextFormat(kTipBelow, {TextCoded(10, lowest ? lowest : TextGet(kUnknownText))}));
        if (text.size() <= 1) return below;
        text = Copy(TextConcat(TextAppend(text.data(), kLineBreak), below.data()));
    }
    // Nothing was built above, so a fixed text keeps the tooltip from being empty.
    if (text.size() <= 1) return Copy(TextGet(100267));
    return text;
}

class CTipSource final : public AttribTipSource {
public:
    u32 title = 0;
    // Held as a member because Coded returns a pointer into it, which the base class then copies
    // from.
    std::vector<u16> coded;
    const u16* Coded() override {
        coded = TipText(title);
        return coded.data();
    }
    // Only a change of this very title affects the tooltip; the message's wparam is the title
    // number.
    u32 IsAffectedBy(const FrMsgInfo* info, uintptr_t w, uintptr_t) override {
        return info->code == UI_MSG_TITLE_CHANGED && u32(w) == title;
    }
    void CollectItems(std::vector<u32>* codes) override { codes->push_back(UI_MSG_TITLE_CHANGED); }
};
struct TipRequest {
    // Must stay the first member: MakeTip gets a pointer to the base and casts it back to the
    // whole request to reach the title.
    UiTipSourceRequest base;
    u32 title;
};
UiTipSource* MakeTip(const UiTipSourceRequest* r) {
    auto* s = new CTipSource;
    s->title = reinterpret_cast<const TipRequest*>(r)->title;
    return s;
}

// ---- A row ----

class CRow final : public AttribRowBase {
public:
    u32 title = 0;

    // The title has to be set before the tooltip request and Fill use it, and separatorId before
    // Separator does.
    void OnAttach(uintptr_t w) override {
        title = w ? u32(*reinterpret_cast<const uintptr_t*>(w)) : 0;
        FrameCreate(frameId, 0x6300, kAttribTitleCheck, UiCtlBtnProc, 0, nullptr);
        if (const u32 bar = FrameCreate(frameId, 0x300, kAttribTitleBar, UiCtlProgressAttribProc, 0, nullptr))
            FrameSendMessage(bar, UI_PROGRESS_ATTRIB_MSG_TYPE, 6, 0);
        FrameCreate(frameId, 0x20300, kAttribTitleName, CtlTextProc, 0, nullptr);
        FrameSetTooltipPlacement(frameId, 10, 3, {32, 0});
        const TipRequest tip{{MakeTip}, title};
        FrameSetTooltip(frameId, 0, UiTipTextProc, &tip, sizeof tip);
        separatorId = kAttribTitleSeparator;
        // The flags are still 0 here, so each new row starts with a separator; AttribPageMark
        // later takes it away from the last one.
        Separator();
        Fill();
        FrameRegisterNotify(frameId, UI_MSG_PLAYER_TIER);
        FrameRegisterNotify(frameId, UI_MSG_TITLE_CHANGED);
    }

    // Brings check box, bar and name in line with the client's record. If the title can no longer
    // be read, the row keeps what it last showed.
    void Fill() {
        Title t;
        if (!Read(title, &t)) return;
        if (const u32 check = FrameGetChild(frameId, kAttribTitleCheck)) {
            // The box is checked when the tier the own player displays is this title's current
            // tier.
            CtlBtnSetChecked(check, ChCliGetPlayerTier(MsCliGetPlayerId()) == t.tier ? 1 : 0);
            // A title below its lowest tier cannot be chosen, so its box is hidden and disabled
            // too. The disabling also stops the double click in OnMouseDown.
            const u32 shown = t.tier >= t.lowest ? 1 : 0;
            FrameShow(check, shown);
            FrameEnable(check, shown);
        }
        if (const u32 bar = FrameGetChild(frameId, kAttribTitleBar)) {
            const AttribTitleProgress p = Progress(t);
            FrameSendMessage(bar, CTL_PROGRESS_MSG_SET_MAX, p.maximum, 0);
            FrameSendMessage(bar, CTL_PROGRESS_MSG_SET_VALUE, p.value, 0);
            const u16* points = PointsText(t);
            // A well-formed text from the record wraps the points text as its parameter 10;
            // otherwise the points text stands alone.
            const u16* text = WellFormed(t.progressText)
                                  ? TextFormatCoded(reinterpret_cast<const u16*>(t.progressText), {TextCoded(10, points)})
                                  : points;
            FrameSendMessage(bar, CTL_PROGRESS_MSG_SET_CAPTION, uintptr_t(TextChars(text)), 0);
        }
        if (const u32 name = FrameGetChild(frameId, kAttribTitleName)) {
            // The own form selects the variant of the tier's name. A tier without a name shows the
            // title's name in a fixed format instead.
            const u16* text = TierNamed(t.tier) ? ChCliGetTitleTierName(t.tier, OwnForm(), 1)
                                                : TextFormat(kNoTierName, {TextCoded(10, TitleName(title))});
            CtlTextSetText(name, TextChars(text));
        }
    }

    // A double click anywhere the row receives it acts as a click on the check box, so the choice
    // still goes through OnChildNotify.
    void OnMouseDown(uintptr_t w) override {
        const auto* m = reinterpret_cast<const FrMouseMsg*>(w);
        if (m && m->button == 0 && m->doubleClick)
            if (const u32 check = FrameGetChild(frameId, kAttribTitleCheck); check && FrameIsEnabled(check))
                CtlBtnClick(check);
    }

    void OnChildNotify(uintptr_t w) override {
        const auto* n = reinterpret_cast<const FrNotifyInfo*>(w);
        if (!n || n->childId != kAttribTitleCheck || n->code != CTL_BTN_NOTIFY_ACTIVATED) return;
        const u32 check = FrameGetChild(frameId, kAttribTitleCheck);
        // The box's state at the time of the notification decides: checked sends this title as the
        // choice, unchecked clears the displayed title.
        if (check && CtlBtnIsChecked(check)) ChCliSendTitle(title);
        else ChCliSendTitleClear();
    }

    void Layout(FrRectF* r, FrSizeF* size) override {
        // Docking the check box narrows the rectangle, so its sides are kept and put back before
        // the separator, which takes the full width.
        const float x0 = r->x0, x1 = r->x1;
        if (!(flags & kAttribRowFirst)) Gap(r, size, 6);
        const float top = r->y1;
        // The check box on the left, the name over the bar beside it.
        MarginsSpec box{};
        // A non-null size only puts Dock into measuring mode; the check box's own extent is read
        // from box afterwards.
        FrSizeF one{0, 0}, right{0, 0};
        if (const u32 check = FrameGetChild(frameId, kAttribTitleCheck)) Dock(check, 0x94, r, size ? &one : nullptr, &box);
        if (const u32 name = FrameGetChild(frameId, kAttribTitleName)) Dock(name, 0x114, r, size ? &right : nullptr);
        if (const u32 bar = FrameGetChild(frameId, kAttribTitleBar)) Dock(bar, 0x130, r, size ? &right : nullptr);
        // The y axis points up, so the lower of the two columns' ends counts. From a top of 100, a
        // box 20 high ends at 80; if name and bar reach down to 70, the separator starts from 70.
        r->y1 = std::min(r->y1, top - box.outHeight);
        if (size) {
            // The columns stand side by side: their widths add up, while only the taller one
            // counts for the height.
            size->w = std::max(size->w, box.outWidth + right.w);
            size->h += std::max(box.outHeight, right.h);
        }
        r->x0 = x0, r->x1 = x1;
        if (!(flags & kAttribRowLast)) {
            Gap(r, size, 6);
            if (const u32 s = FrameGetChild(frameId, kAttribTitleSeparator)) Dock(s, 0x130, r, size);
        }
    }

    u32 OnControl(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
        switch (info->code) {
            case ATTRIB_ROW_MSG_FLAGS: SetFlags(u32(w)); return 0;
            case UI_MSG_PLAYER_TIER:
                if (const auto* p = reinterpret_cast<const u32*>(w); p && p[0] == MsCliGetPlayerId()) Fill();
                return 0;
            case UI_MSG_TITLE_CHANGED:
                if (u32(w) == title) {
                    Fill();
                    // Sent after Fill; code 6 is what the page's OnChildNotify waits for before it
                    // sorts the row anew.
                    FrameNotifyParent(frameId, 6, title, 0);
                }
                return 0;
            default: return FrameDefProc(info, w, l);
        }
    }
};

// ---- The page ----

class CPage final : public UiCtlInstance {
public:
    u32 List() const {
        const u32 view = FrameGetChild(frameId, kAttribPageView);
        return view ? CtlViewGetContent(view) : 0;
    }

    void OnAttach(uintptr_t) override {
        const u32 list = AttribPageCreateList(frameId);
        if (list) {
            // The rows' child ids are their title numbers, so the list can compare frames by
            // title. The order is set before the first row is added.
            CtlFrameListSetSortProc(list, [](u32 a, u32 b) { return AttribTitleCompare(FrameGetChildId(a), FrameGetChildId(b)); });
            u32 cursor = 0;
            // A negative number ends the iteration; the cursor carries the position from call to
            // call.
            for (s32 t = ChCliTitleIterNext(&cursor); t >= 0; t = ChCliTitleIterNext(&cursor)) Add(list, u32(t));
            AttribPageMark(list);
        }
        FrameRegisterNotify(frameId, UI_MSG_TITLE_CHANGED);
    }
    void Add(u32 list, u32 title) { CtlFrameListAddItem(list, 0, title, AttribTitleRowProc, title); }

    void OnChildNotify(uintptr_t w) override {
        const auto* n = reinterpret_cast<const FrNotifyInfo*>(w);
        const u32 list = List();
        if (!n || n->childId != kAttribPageView || n->code != CTL_FLIST_NOTIFY_ITEM || !list) return;
        // The row's own notification comes wrapped in the list's, with the outer wparam pointing
        // to it. Only code 6 from a row that is still in the list is acted on.
        const auto* item = reinterpret_cast<const FrNotifyInfo*>(n->wparam);
        if (!item || item->code != 6 || !CtlFrameListGetItem(list, item->childId)) return;
        CtlFrameListResortItem(list, item->childId);
        // The move may have put another row at either end, so the flags are handed out again.
        AttribPageMark(list);
    }

    void OnSize(uintptr_t w) override { AttribPageSize(frameId, w); }
    void OnMeasure(uintptr_t w) override { AttribPageMeasure(frameId, w); }

    u32 OnControl(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
        if (info->code != UI_MSG_TITLE_CHANGED) return FrameDefProc(info, w, l);
        const u32 list = List();
        if (!list) return 0;
        // A title that already has a row is left to that row, which refills itself and asks for
        // the sorting. Only a title without a row is added here, provided the client holds points
        // for it.
        if (!CtlFrameListGetItem(list, u32(w))) {
            if (!ChCliGetTitlePoints(u32(w))) {
                LogPrintA(3, "AttribTitles: title %u is not held", u32(w));
                return 0;
            }
            Add(list, u32(w));
        }
        AttribPageMark(list);
        return 0;
    }
};

}  // namespace IAttribTitles

using namespace IAttribTitles;

AttribTitleProgress AttribTitleProgressOf(u32 title) {
    Title t;
    // A title that cannot be read counts as 0 of 1, so the maximum is not 0 here either.
    return Read(title, &t) ? Progress(t) : AttribTitleProgress{0, 1};
}

// Rules apply in turn until one decides: readable titles first, then those without a next tier,
// then the group, then the higher tier word, then the larger share of progress. For example 150 of
// 200 stands before 50 of 200.
u32 AttribTitleCompare(u32 a, u32 b) {
    Title ta, tb;
    const bool ra = Read(a, &ta), rb = Read(b, &tb);
    // A row whose title went away sorts last.
    if (!ra || !rb) return !ra && rb ? 1 : 0;
    if (HasNext(ta) != HasNext(tb)) return HasNext(tb) ? 0 : 1;
    // Groups in their order: 0 for a named tier with flag 1 clear, 1 for a named tier with flag 1
    // set, 2 for a tier without a name.
    const u32 ka = TierNamed(ta.tier) ? (ta.flags & 1) : 2, kb = TierNamed(tb.tier) ? (tb.flags & 1) : 2;
    if (ka != kb) return ka >= kb ? 1 : 0;
    const u32 wa = TierWord(ta.tier), wb = TierWord(tb.tier);
    if (wa != wb) return wb >= wa ? 1 : 0;
    const AttribTitleProgress pa = Progress(ta), pb = Progress(tb);
    return double(pa.value) / pa.maximum > double(pb.value) / pb.maximum ? 0 : 1;
}

u32 AttribTitlesPageProc(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
    return UiCtlBind<CPage>::Proc(info, w, l);
}
u32 AttribTitleRowProc(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
    return UiCtlBind<CRow>::Proc(info, w, l);
}

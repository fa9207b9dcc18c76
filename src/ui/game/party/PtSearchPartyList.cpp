/*
 * Shows the listed parties in five collapsible groups, one per search type, under a row of column
 * titles. The page finds an entry's group by its search type and sends it messages; the group
 * holds the rows, decides which are filtered out and counts them, and a row draws one entry that
 * it looks up by id whenever it needs it. Store changes travel down from page to group to row,
 * while presses travel up the same way, and the page keeps one selection across the groups. After
 * a change that can hide or show rows, the page must recheck whether the group still has a visible
 * one. The tooltip reuses the row's class in a second mode, chosen by a frame style.
 */
#include "ui/game/party/PtSearchPartyList.h"

#include <algorithm>
#include <string>
#include <unordered_set>

#include "base/rtl/Log.h"
#include "client/CliUiMsg.h"
#include "client/CtFilter.h"
#include "client/MsCliApi.h"
#include "client/PyCliParty.h"
#include "client/PyCliSearch.h"
#include "engine/controls/CtlFrameList.h"
#include "engine/controls/CtlImageList.h"
#include "engine/controls/CtlText.h"
#include "engine/controls/CtlTextMl.h"
#include "engine/controls/CtlView.h"
#include "frames/FrApi.h"
#include "frames/FrMouse.h"
#include "frames/FrMsg.h"
#include "frames/FrText.h"
#include "frames/FrTooltip.h"
#include "platform/storage/File.h"
#include "prefs/PrApi.h"
#include "text/LangApi.h"
#include "text/TextApi.h"
#include "ui/UiCtlInstance.h"
#include "ui/UiMsg.h"
#include "ui/controls/UiCtlDlg.h"
#include "ui/controls/UiCtlMenu.h"
#include "ui/controls/UiCtlSmall.h"
#include "ui/controls/UiCtlTip.h"
#include "ui/game/controls/GmCtlSelection.h"
#include "ui/game/party/PtUtil.h"
#include "ui/game/controls/GmAgentNameLabel.h"

// The flag behind this preference is stored inverted: set means the group is closed. The table is
// indexed by search type, so type 0 gives 39 and type 4 gives 38; a type of 5 or more asserts.
u32 PtSearchCategoryPref(u32 type) {
    static constexpr u32 kPrefs[5] = {39, 40, 41, 42, 38};
    KV_ASSERTM(type < 5, "PtSearchPartyCategory: no preference for this search type");
    return kPrefs[type];
}

namespace IPtSearchPartyList {

// While this flag is set, PtSearchPartyFiltered hides nothing.
constexpr u32 kPrefAllRegions = 43;
constexpr u32 kLine = 1222;
// The column widths shared by the heading and the rows. kHeadIndent has to equal the row's left
// margin, icon cell and gap: 4 + 32 + 2 = 38. Change one and the titles no longer stand over their
// columns.
constexpr float kHeadIndent = 38, kLeaderWidth = 200, kSizeWidth = 50, kDistrictWidth = 60, kGap = 2, kTipWidth = 400;
// One cell of the request art; the picture is loaded as four cells in a row, 128 by 16.
constexpr float kCellW = 32, kCellH = 16;

// Reads both request directions from the store. Rows start from this and are then kept up to date
// by messages, while the filter asks the store each time.
u32 RequestsOf(u32 id) {
    return (PyCliSearchHasRequestFrom(id) ? u32(kPtSearchIncoming) : 0u) | (PyCliSearchHasRequestTo(id) ? u32(kPtSearchOutgoing) : 0u);
}

// The server's fixed-size fields need not end in a zero.
template <size_t N>
std::u16string Field(const char16_t (&units)[N]) {
    // With no zero in the array, find answers the end, and the whole array is taken.
    return std::u16string(units, std::find(units, units + N, u'\0'));
}

}  // namespace IPtSearchPartyList

// A party is hidden only when every condition holds: it is in the store, the district is of the
// language 2 kind, no request runs in either direction, the all-regions flag is off, and its
// region differs from the current one. A request therefore keeps a party of another region in
// view, and an unknown id counts as not filtered.
bool PtSearchPartyFiltered(u32 id) {
    const PartySearchEntry* e = PyCliGetSearchEntry(id);
    return e && PtDistrictIsLanguage2() && IPtSearchPartyList::RequestsOf(id) == 0 &&
           !PrGetFlag(IPtSearchPartyList::kPrefAllRegions) && e->thirdValue != MsCliGetDistrictRegion();
}

namespace IPtSearchPartyList {

// ---- One party ----

HFrameImageList s_icons = nullptr;
// Attached rows, tips not counted. The first one loads s_icons and the last one closes it, so the
// rows share one image list.
u32 s_rows = 0;

class CParty : public UiCtlInstance {
public:
    // Bit 0 is set while the row is selected.
    u32 state = 0;
    // The request bits this row shows. Compare() sorts by them through PT_SEARCH_PARTY_MSG_STATE,
    // so they must be changed before a resort.
    u32 requests = 0;
    u32 partyId = 0;
    // Set for the tooltip form, which has a request text in place of the icon, has no highlight
    // and ignores presses.
    bool tip = false;

    u32 Child(u32 id) const { return FrameGetChild(frameId, id); }
    // Looked up anew on each use, so no pointer into the store is kept. It is null once the entry
    // is gone, and callers then leave the row as it was.
    const PartySearchEntry* Entry() const { return PyCliGetSearchEntry(partyId); }

    // The creation parameter differs by form: a row gets a pointer to the entry, a tip gets a
    // pointer to the party id that ArmTip() passed. In both cases w points to the word that holds
    // that pointer.
    void OnAttach(uintptr_t w) override {
        tip = FrameTestStyle(frameId, kPtSearchPartyTipStyle) != 0;
        if (tip) {
            const auto* id = w ? *reinterpret_cast<const u32* const*>(w) : nullptr;
            partyId = id ? *id : 0;
        } else {
            const auto* e = w ? *reinterpret_cast<const PartySearchEntry* const*>(w) : nullptr;
            partyId = e ? e->index : 0;
            // The count rises even if the load fails, so OnDetach can lower it without knowing the
            // outcome.
            if (s_rows++ == 0) {
                char16_t name[8] = {};
                FileIdToName(kPtSearchRequestArt, name);
                s_icons = FrameImageListLoad(0, 7, 18, {kCellW, kCellH}, {4 * kCellW, kCellH}, name, 3);
            }
        }
        // Must precede Refresh(), because Requests() draws from this field and does not ask the
        // store.
        requests = RequestsOf(partyId);
        const u32 f = frameId;
        if (!tip) {
            if (const u32 icon = FrameCreate(f, 0x300, kPtSearchPartyIcon, CtlImageListProc, 0, nullptr)) FrameShow(icon, 0);
        }
        if (const u32 leader = FrameCreate(f, 0x20300, kPtSearchPartyLeader, CtlTextProc, 0, nullptr); leader && tip)
            FrameSetFont(leader, 8);
        if (tip) FrameCreate(f, 0x300, kPtSearchPartyRequest, CtlTextProc, 0, nullptr);
        FrameCreate(f, 0xB00, kPtSearchPartySize, CtlTextMlProc, 0, nullptr);
        FrameCreate(f, 0xB00, kPtSearchPartyDistrict, CtlTextMlProc, 0, nullptr);
        FrameCreate(f, tip ? 0x300 : 0xB00, kPtSearchPartyDescription, CtlTextMlProc, 0, nullptr);
        if (!tip) {
            if (const u32 h = FrameCreate(f, 0, kPtSearchPartyHighlight, GmCtlSelectionProc, 0, nullptr)) FrameSetLayer(h, -1);
            // Presses and hovering are answered by the row as a whole, so its parts are given no
            // mouse flags.
            for (u32 id : {kPtSearchPartyIcon, kPtSearchPartyLeader, kPtSearchPartySize, kPtSearchPartyDistrict,
                           kPtSearchPartyDescription})
                if (const u32 c = Child(id)) FrameSetMouseFlags(c, 0, ~0u);
        }
        // The description is the one part that depends on the chat filter, and OnControl redoes
        // just that.
        FrameRegisterNotify(f, UI_MSG_CHAT_FILTER_CHANGED);
        Refresh(true);
    }
    // The order of the tests matters: a tip leaves before the count is touched, since it never
    // raised it. With three rows the first two calls stop at 2 and 1, and the third reaches 0 and
    // closes the images.
    void OnDetach() override {
        if (tip || !s_rows || --s_rows) return;
        if (s_icons) HandleClose(s_icons);
        s_icons = nullptr;
    }

    // Id 0 is never the own party, even when the store answers 0 for the own entry.
    bool Own() const { return partyId && partyId == PyCliSearchGetOwnEntryId(); }
    // A missing text leaves the old one standing.
    void SetMl(u32 id, const u16* text) {
        if (const u32 c = Child(id); c && text) CtlTextMlSetText(c, TextChars(text));
    }

    void Leader(const PartySearchEntry& e) {
        const GmProfessionTriple p{e.eighthValue, e.ninthValue, s32(e.tenthValue)};
        const std::u16string name = Field(e.text);
        if (const u32 c = Child(kPtSearchPartyLeader))
            CtlTextSetText(c, TextChars(TextFormat(kLine, {TextCoded(10, GmAgentProfessionTextOf(p)), TextStr(8, name.c_str())})));
    }
    // Picks the text by two questions. The first index tells whether the own party and this one
    // fit together: 0 with room to spare or for the own entry, 1 when they exactly fill the map's
    // limit, 2 when they exceed it. The second is 0 when fifthValue is 0, else 1 in a tip and 2 in
    // a row. An own size of 3, a fourthValue of 5 and a limit of 8 make 8, so the first index is
    // 1; with fifthValue 2 a row uses text 57790.
    void Size(const PartySearchEntry& e) {
        static constexpr u32 kTexts[3][3] = {{52271, 57787, 57788}, {52272, 57789, 57790}, {52273, 57791, 57792}};
        const u64 s = PtPartySizeNoHenchmen(0), m = PtMapMaxPartySize(), total = s + e.fourthValue;
        const u32 f = Own() || total < m ? 0 : total == m ? 1 : 2;
        const u32 c = e.fifthValue == 0 ? 0 : tip ? 1 : 2;
        const u16* text = TextFormat(kTexts[f][c], {TextNum(1, e.fourthValue), TextNum(2, u32(m)), TextNum(3, e.fifthValue)});
        SetMl(kPtSearchPartySize, tip ? TextFormat(57778, {TextCoded(10, text)}) : text);
    }
    // Another party in the same district and region gets a text of its own; the own entry always
    // takes the one for parties elsewhere. Each of these has two versions, depending on the
    // district's language kind. The tip uses the other form of the region's name and wraps the
    // result in a further text.
    void District(const PartySearchEntry& e) {
        const bool lang2 = PtDistrictIsLanguage2();
        const bool away = Own() || s32(e.secondValue) != MsCliGetDistrict() || e.thirdValue != MsCliGetDistrictRegion();
        const u32 id = away ? (lang2 ? 57761 : 52269) : (lang2 ? 57762 : 52270);
        const u32 region = tip ? LangGetNameText(e.thirdValue) : LangGetNameText2(e.thirdValue);
        const u16* text = TextFormat(id, {TextCoded(10, TextGet(region)), TextNum(1, e.secondValue)});
        SetMl(kPtSearchPartyDistrict, tip ? TextFormat(57776, {TextCoded(10, text)}) : text);
    }
    // Another player's words: through the chat filter, and quoted so that
    // nothing in them acts as markup.
    void Description(const PartySearchEntry& e) {
        const u32 c = Child(kPtSearchPartyDescription);
        if (!c) return;
        std::u16string text = Field(e.name);
        // Bit 0 of seventhValue is a reason to show the field even without any words.
        const bool shown = !text.empty() || (e.seventhValue & 1);
        FrameShow(c, shown);
        if (!shown) return;
        // The outer text: the plain one when bit 0 is clear, otherwise one for the own entry or
        // one of two that depend on the party option. Because of that option, a change to the own
        // entry makes the page redo the descriptions of the others.
        const u32 d = !(e.seventhValue & 1) ? 8 : Own() ? 64898 : PyCliGetPartyOption() ? 64057 : 64056;
        if (text.empty()) {
            SetMl(kPtSearchPartyDescription, TextGet(d));
            return;
        }
        // The result is taken to be as long as the source: one extra unit holds the closing zero,
        // and the resize drops it again.
        std::u16string filtered(text.size() + 1, u'\0');
        CtFilterApply(text.c_str(), PrGetChatFilterLevel(), filtered.data());
        filtered.resize(text.size());
        // The quote is opened with the number of UTF-16 units that follow, so a text of 8 units is
        // announced with 8. The count must be that of the filtered text and must match it exactly,
        // since it decides where the quote ends.
        const std::u16string quoted = u"<quote=" + Number(filtered.size()) + u">" + filtered;
        const u16* inner = TextFormat(tip ? 57775 : 57736, {TextStr(7, quoted.c_str())});
        SetMl(kPtSearchPartyDescription, TextFormat(d, {TextCoded(10, inner)}));
    }
    // Builds the decimal digits from the last one forward: 305 grows as 5, 05, 305. The loop runs
    // at least once, so 0 gives one digit and not an empty text.
    static std::u16string Number(size_t n) {
        std::u16string s;
        do {
            s.insert(s.begin(), char16_t(u'0' + n % 10));
            n /= 10;
        } while (n);
        return s;
    }
    // Shows the request bits, as a sentence with the leader's name in a tip and as an icon in a
    // row. With no request in either direction the part is hidden.
    void Requests(const PartySearchEntry& e) {
        const bool in = requests & kPtSearchIncoming, out = requests & kPtSearchOutgoing;
        if (tip) {
            const u32 c = Child(kPtSearchPartyRequest);
            if (!c) return;
            FrameShow(c, in || out);
            const std::u16string name = Field(e.text);
            if (in || out)
                CtlTextSetText(c, TextChars(TextFormat(in && out ? 57772 : in ? 57770 : 57771, {TextStr(7, name.c_str())})));
            return;
        }
        const u32 icon = Child(kPtSearchPartyIcon);
        if (!icon) return;
        FrameShow(icon, in || out);
        if (s_icons && (in || out)) {
            // Cell 0 is an incoming request, 1 an outgoing one, 2 both.
            const CtlImageListRecord r{s_icons, in && out ? 2u : in ? 0u : 1u};
            CtlImageListSetList(icon, &r);
        }
        FrameQueueLayout(frameId);
    }
    // The own entry is greyer than the others, in both the selected and the unselected shade. The
    // leader is a plain text control and the other parts are multi-line ones, so they need
    // different setters.
    void Colour() {
        const bool selected = state & 1;
        const u32 colour = Own() ? (selected ? 0xFFB4B4B4 : 0xFFA0A0A0) : (selected ? 0xFFFFEAB8 : 0xFFF0F0F0);
        if (const u32 c = Child(kPtSearchPartyLeader)) CtlTextSetColor(c, &colour);
        for (u32 id : {kPtSearchPartySize, kPtSearchPartyDistrict, kPtSearchPartyDescription})
            if (const u32 c = Child(id)) CtlTextMlSetTextColor(c, &colour);
        if (const u32 h = Child(kPtSearchPartyHighlight)) FrameSendMessage(h, GM_SELECTION_MSG_SELECT, selected ? 1 : 0, 0);
    }
    // Hands the tooltip the party's id; the tip looks the entry up when it attaches. It is called
    // again after changes the tip shows. A tip arms no tip of its own.
    void ArmTip() {
        if (tip) return;
        const u32 id = partyId;
        FrameSetTooltip(frameId, kPtSearchPartyTipStyle, PtSearchPartyTipProc, &id, sizeof id);
    }
    // Redraws every part from the store's entry. Callers that arm the tip themselves afterwards
    // pass false, so it is not done twice.
    void Refresh(bool withTip) {
        const PartySearchEntry* e = Entry();
        if (!e) return;
        Leader(*e);
        Size(*e);
        District(*e);
        Description(*e);
        Requests(*e);
        Colour();
        if (withTip) ArmTip();
        FrameQueueLayout(frameId);
    }

    // Sends the party id with the press; a double click is reported under its own code and not
    // also as a press.
    void OnMouseDown(uintptr_t w) override {
        const auto* m = reinterpret_cast<const FrMouseMsg*>(w);
        if (tip || !m || m->button != 0) return;
        FrameNotifyParent(frameId, m->doubleClick ? kPtSearchPartyDoublePress : kPtSearchPartyPressed, partyId, 0);
    }
    // A tip has no highlight child, so nothing happens there.
    void OnMouseHover(uintptr_t w) override {
        if (const u32 h = Child(kPtSearchPartyHighlight)) FrameSendMessage(h, GM_SELECTION_MSG_HOVER, w, 0);
    }
    void OnMsg42(uintptr_t) override {
        if (!tip) PtTooltipByScreenHalf(frameId);
    }
    void OnSize(uintptr_t w) override {
        const auto* s = reinterpret_cast<const FrSizeMsg*>(w);
        if (!s) return;
        if (tip) {
            LayoutTip(s->clientWidth, s->clientHeight, true);
            return;
        }
        const float W = s->clientWidth, H = s->clientHeight;
        if (const u32 h = Child(kPtSearchPartyHighlight))
            FrameSetRect(h, {0, kGap}, {W, std::max(0.0f, H - 2 * kGap)});
        // The vertical margin of 4 at each end matches the 4 * kGap that OnMeasure adds, so the
        // contents get back the height that was measured for them.
        const float y = 2 * kGap, h = std::max(0.0f, H - 4 * kGap), right = std::max(0.0f, W - 4);
        // The icon's cell stays taken while it is hidden: every row's columns
        // stand under the heading's.
        float x = 4;
        if (const u32 icon = Child(kPtSearchPartyIcon))
            FrameSetRect(icon, {x, y + std::max(0.0f, (h - kCellH) / 2)}, {kCellW, std::min(h, kCellH)});
        // Now x is 38, where the heading's first title starts.
        x += kCellW + kGap;
        // Centres a child in its column both ways. A text 30 wide in a column of 50 starts 10 in.
        // x moves on even when the child is missing, and is clamped to the right edge, so in a
        // narrow row the later columns shrink to 0 and never get a negative width.
        auto place = [&](u32 id, float width, float consumed) {
            const float wd = std::max(0.0f, std::min(width, right - x));
            if (const u32 c = Child(id)) {
                const FrSizeF m = FrameMeasure(c, {wd, 0});
                const float cw = std::min(wd, m.w), ch = std::min(h, m.h);
                FrameSetRect(c, {x + (wd - cw) / 2, y + (h - ch) / 2}, {cw, ch});
            }
            x = std::min(right, x + consumed);
        };
        // The leader is not centred: it fills its column. The columns after it start at 240, 292
        // and 354, the same numbers the heading arrives at.
        if (const u32 c = Child(kPtSearchPartyLeader)) FrameSetRect(c, {x, y}, {std::max(0.0f, std::min(kLeaderWidth, right - x)), h});
        x = std::min(right, x + kLeaderWidth + kGap);
        place(kPtSearchPartySize, kSizeWidth, kSizeWidth + kGap);
        place(kPtSearchPartyDistrict, kDistrictWidth, kDistrictWidth + kGap);
        // The description takes what is left. In a row 500 wide, right is 496 and the field gets
        // 142.
        if (const u32 c = Child(kPtSearchPartyDescription)) {
            const float wd = std::max(0.0f, right - x);
            const float ch = std::min(h, FrameMeasure(c, {wd, 0}).h);
            FrameSetRect(c, {x, y + (h - ch) / 2}, {wd, ch});
        }
    }
    // Tooltip: leader and request state, a line, then size, district and
    // description, stacked from the top.
    float LayoutTip(float width, float height, bool place) {
        // y grows upwards, so stacking from the top means counting down from the height. The same
        // walk measures and places, which keeps the two in agreement; when measuring, place is
        // false and just the sum in used matters.
        float top = height, used = 0;
        bool gap = false;
        // The 0 in this sequence stands for the blank line and is not a child id.
        for (u32 id : {u32(kPtSearchPartyLeader), u32(kPtSearchPartyRequest), 0u, u32(kPtSearchPartySize), u32(kPtSearchPartyDistrict),
                       u32(kPtSearchPartyDescription)}) {
            if (id == 0) {
                // The blank line is only noted here and spent at the next visible child, so it is
                // not added when nothing follows it.
                gap = true;
                continue;
            }
            const u32 c = Child(id);
            if (!c || !FrameIsVisible(c)) continue;
            if (gap) {
                const float line = FontGetLineHeight(0);
                top -= line, used += line;
                gap = false;
            }
            const FrSizeF m = FrameMeasure(c, {width, 0});
            if (place) FrameSetRect(c, {0, top - m.h}, {width, m.h});
            top -= m.h, used += m.h;
        }
        return used;
    }
    void OnMeasure(uintptr_t w) override {
        const auto* m = reinterpret_cast<const FrMeasureMsg*>(w);
        if (!m || !m->out) return;
        if (tip) {
            // The tip is at most 400 wide, and takes the full 400 when no positive width is
            // offered.
            const float width = m->availableWidth > 0 ? std::min(m->availableWidth, kTipWidth) : kTipWidth;
            *m->out = {width, LayoutTip(width, 0, false)};
            return;
        }
        // A row is as high as the leader's line or the icon cell, whichever is more, plus 8 for
        // the margins: a leader 14 high gives 24, one 20 high gives 28.
        float h = 0;
        if (const u32 c = Child(kPtSearchPartyLeader)) h = FrameMeasure(c, {kLeaderWidth, 0}).h;
        *m->out = {m->availableWidth, std::max(h, kCellH) + 4 * kGap};
    }

    u32 OnControl(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
        // May be null; selection and request bits are then still recorded, and just the drawing is
        // skipped.
        const PartySearchEntry* e = Entry();
        switch (info->code) {
            case PT_SEARCH_PARTY_MSG_DESELECT:
            case PT_SEARCH_PARTY_MSG_SELECT:
                state = info->code == PT_SEARCH_PARTY_MSG_SELECT ? state | 1 : state & ~1u;
                Colour();
                return 0;
            case PT_SEARCH_PARTY_MSG_SIZE:
                if (e) Size(*e);
                return 0;
            case PT_SEARCH_PARTY_MSG_REFRESH: Refresh(true); return 0;
            case PT_SEARCH_PARTY_MSG_REQUESTS: {
                const auto* r = reinterpret_cast<const PtSearchRequestBits*>(w);
                if (!r) return 0;
                const u32 was = requests;
                // Clears the mask's bits first and then sets the new ones. Incoming with bits =
                // outgoing and mask 0 becomes both; bits 0 with a full mask becomes none. The
                // final mask keeps foreign bits out of the field, which the state answer relies
                // on.
                requests = ((requests & ~r->mask) | r->bits) & (kPtSearchIncoming | kPtSearchOutgoing);
                if (requests != was && e) {
                    Requests(*e);
                    ArmTip();
                }
                return 0;
            }
            // Bit 0 of w redraws the size and bit 1 the description; with neither set the whole
            // row is redrawn, so 0 and 4 both mean everything. The tip is armed once, at the end.
            case PT_SEARCH_PARTY_MSG_CHANGE:
                if (e) {
                    if (w & 1) Size(*e);
                    if (w & 2) Description(*e);
                    if (!(w & 3)) Refresh(false);
                    Colour();
                }
                ArmTip();
                return 0;
            // Packs the request directions into the two low bits and the selection into the next
            // one. RequestClass() masks the selection away.
            case PT_SEARCH_PARTY_MSG_STATE: return requests | (state & 1 ? 4 : 0);
            case UI_MSG_CHAT_FILTER_CHANGED:
                if (e) Description(*e);
                return 0;
            default: return FrameDefProc(info, w, l);
        }
    }
};

// ---- One search type ----

u32 RequestClass(u32 requests) {
    // Both directions first, then outgoing, incoming, none.
    switch (requests & 3) {
        case 3: return 0;
        case kPtSearchOutgoing: return 1;
        case kPtSearchIncoming: return 2;
        default: return 3;
    }
}
// Nonzero when a belongs after b. The request class decides first, then the smaller eleventhValue
// comes first; an entry that is gone counts as 0. An item's child id is its party id, which is how
// the entries are found from the two frames.
u32 Compare(u32 a, u32 b) {
    const u32 ca = RequestClass(FrameSendMessage(a, PT_SEARCH_PARTY_MSG_STATE, 0, 0));
    const u32 cb = RequestClass(FrameSendMessage(b, PT_SEARCH_PARTY_MSG_STATE, 0, 0));
    if (ca != cb) return ca > cb;
    const PartySearchEntry* ea = PyCliGetSearchEntry(FrameGetChildId(a));
    const PartySearchEntry* eb = PyCliGetSearchEntry(FrameGetChildId(b));
    return (ea ? ea->eleventhValue : 0) > (eb ? eb->eleventhValue : 0);
}

// One group: a header that opens and closes it, and the list of its rows. It filters and counts
// its own rows; hiding the group itself when none is visible is up to the page.
class CCategory : public UiCtlInstance {
public:
    // All rows of the group, filtered ones included.
    u32 count = 0;
    // Rows that pass the filter. This does not depend on whether the group is open, so a closed
    // group still counts as having visible parties.
    u32 visibleCount = 0;
    u32 type = kPtSearchNoType;
    // Ids of the filtered rows. Remove() and the request handling compare against it to learn
    // whether visibleCount has to change.
    std::unordered_set<u32> hidden;
    // Set while Select() runs, so that the list's own reports of that change are not passed up as
    // if the player had pressed a row.
    bool quiet = false;

    u32 Child(u32 id) const { return FrameGetChild(frameId, id); }
    u32 List() const { return Child(kPtSearchCategoryList); }

    void OnAttach(uintptr_t w) override {
        type = u32(w ? *reinterpret_cast<const uintptr_t*>(w) : kPtSearchNoType);
        FrameCreate(frameId, 0x300, kPtSearchCategoryHeader, UiCtlGroupHeaderProc, 0, nullptr);
        if (const u32 list = FrameCreate(frameId, 0x1200, kPtSearchCategoryList, CtlFrameListGroupProc, 0, nullptr))
            FrameSetMouseFlags(list, 0, ~0u);
        FrameSetMouseFlags(frameId, 0, ~0u);
        // The preference set means closed. A type outside the five has no preference and starts
        // open.
        const u32 open = type < 5 && PrGetFlag(PtSearchCategoryPref(type)) ? 0 : 1;
        if (const u32 h = Child(kPtSearchCategoryHeader)) FrameSendMessage(h, UI_GROUP_MSG_SET_OPEN, open, 0);
        ShowList(open);
    }
    // Hiding the list is what closes the group: Layout() skips hidden children, so just the
    // header's height remains.
    void ShowList(u32 show) {
        if (const u32 l = List()) FrameShow(l, show);
        FrameQueueLayout(frameId);
        FrameInvalidateLayout(frameId);
    }
    // Names both numbers when some rows are filtered out, for example 3 and 5, and a single count
    // otherwise. Call it after either count changes.
    void Title() {
        const u16* name = TextGet(PtSearchTypeText(type));
        const u16* text = visibleCount < count
                              ? TextFormat(57885, {TextCoded(10, name), TextNum(1, visibleCount), TextNum(2, count)})
                              : TextFormat(57884, {TextCoded(10, name), TextNum(1, count)});
        if (const u32 h = Child(kPtSearchCategoryHeader)) FrameSendMessage(h, UI_GROUP_MSG_SET_NAME, uintptr_t(text), 0);
    }
    // The one place that changes a row's visibility, so the list and the hidden set stay in step.
    // The counts are the caller's work.
    void Show(u32 id, bool show) {
        if (const u32 l = List()) CtlFrameListShowItem(l, id, show ? 1 : 0);
        if (show)
            hidden.erase(id);
        else
            hidden.insert(id);
    }
    // Does nothing for an entry that already has a row. title is false while the page loads many
    // entries at once; PT_SEARCH_CAT_MSG_START then sets the title once.
    void Add(const PartySearchEntry* e, bool title) {
        const u32 l = List();
        if (!e || !l || CtlFrameListGetItem(l, e->index)) return;
        if (!CtlFrameListAddItem(l, 0, e->index, PtSearchPartyProc, uintptr_t(e))) return;
        ++count;
        const bool filtered = PtSearchPartyFiltered(e->index);
        Show(e->index, !filtered);
        if (!filtered) ++visibleCount;
        if (title) Title();
    }
    // Answers false when the party is not in this group, which lets the page ask every group. The
    // visible state has to be read before the id is erased from hidden, or a filtered row would
    // lower visibleCount.
    bool Remove(u32 id) {
        const u32 l = List();
        if (!l || !CtlFrameListGetItem(l, id)) return false;
        const bool wasVisible = !hidden.count(id);
        hidden.erase(id);
        FrameSendMessage(l, CTL_FLIST_MSG_REMOVE, id, 0);
        --count;
        if (wasVisible && visibleCount) --visibleCount;
        Title();
        return true;
    }
    // Calls f for each row, hidden ones included. The walk continues from the current key, so f
    // must not remove that row.
    template <class F>
    void Each(F f) {
        const u32 l = List();
        if (!l) return;
        u32 frame = 0, key = 0;
        for (CtlFrameListGetNextItem(l, CTL_FLIST_FIRST, 0, &frame, &key); frame;
             CtlFrameListGetNextItem(l, CTL_FLIST_AFTER, key, &frame, &key))
            f(frame, key);
    }
    // Recounts from 0 instead of adjusting, because the district, the flag or an entry's region
    // may have changed many rows at once.
    void Refilter() {
        visibleCount = 0;
        Each([&](u32, u32 key) {
            const bool filtered = PtSearchPartyFiltered(key);
            Show(key, !filtered);
            if (!filtered) ++visibleCount;
        });
        Title();
    }
    // Selects a row without telling the page. Id 0, or one that has no row here, clears the
    // group's selection.
    void Select(u32 id) {
        const u32 l = List();
        if (!l) return;
        quiet = true;
        if (id && CtlFrameListGetItem(l, id))
            CtlFrameListGroupSet(l, id);
        else
            CtlFrameListGroupReset(l);
        quiet = false;
    }

    void OnChildNotify(uintptr_t w) override {
        const auto* n = reinterpret_cast<const FrNotifyInfo*>(w);
        if (!n) return;
        if (n->childId == kPtSearchCategoryHeader && n->code == UI_GROUP_NOTIFY_OPEN) {
            // Stored inverted: opening clears the flag, closing sets it.
            if (type < 5) PrSetFlag(PtSearchCategoryPref(type), n->wparam ? 0 : 1);
            ShowList(n->wparam ? 1 : 0);
            return;
        }
        // A deselection goes up as selection 0, and a double press, found inside the item
        // notification, goes up as an activation without an id.
        if (n->childId != kPtSearchCategoryList || quiet) return;
        if (n->code == CTL_FLIST_NOTIFY_SELECTED)
            FrameNotifyParent(frameId, kPtNotifySelection, n->wparam, 0);
        else if (n->code == CTL_FLIST_NOTIFY_DESELECTED)
            FrameNotifyParent(frameId, kPtNotifySelection, 0, 0);
        else if (n->code == CTL_FLIST_NOTIFY_ITEM && n->wparam &&
                 reinterpret_cast<const FrNotifyInfo*>(n->wparam)->code == kPtSearchPartyDoublePress)
            FrameNotifyParent(frameId, kPtNotifyActivated, 0, 0);
    }
    // Stacks header and list from the top edge r->y1 downwards and answers the height used.
    // Without a rectangle it merely measures, so OnMeasure and OnSize follow the same rules.
    float Layout(float width, FrRectF* r) {
        float used = 0;
        for (u32 id : {kPtSearchCategoryHeader, kPtSearchCategoryList}) {
            const u32 c = Child(id);
            if (!c || !FrameIsVisible(c)) continue;
            const float h = FrameMeasure(c, {width, 0}).h;
            if (r) {
                FrameSetRect(c, {0, r->y1 - h}, {width, h});
                r->y1 -= h;
            }
            used += h;
        }
        return used;
    }
    void OnSize(uintptr_t w) override {
        if (const auto* s = reinterpret_cast<const FrSizeMsg*>(w)) {
            FrRectF r{0, 0, s->clientWidth, s->clientHeight};
            Layout(s->clientWidth, &r);
        }
    }
    void OnMeasure(uintptr_t w) override {
        if (const auto* m = reinterpret_cast<const FrMeasureMsg*>(w); m && m->out)
            *m->out = {m->availableWidth, Layout(m->availableWidth, nullptr)};
    }

    u32 OnControl(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
        const u32 list = List();
        auto out = [&](u32 v) {
            if (l) *reinterpret_cast<u32*>(l) = v;
        };
        switch (info->code) {
            case PT_SEARCH_CAT_MSG_ADD:
            case PT_SEARCH_CAT_MSG_ADD_QUIET:
                Add(reinterpret_cast<const PartySearchEntry*>(w), info->code == PT_SEARCH_CAT_MSG_ADD);
                return 0;
            // The own entry has changed, so the requests shown are dropped in every row. The
            // refresh follows because Own() affects the size text, the district text and the
            // colours, and the resort comes last because the order depends on the request bits.
            case PT_SEARCH_CAT_MSG_OWN_ID: {
                const PtSearchRequestBits clear{0, 1, 0, ~0u};
                Each([&](u32 f, u32) { FrameSendMessage(f, PT_SEARCH_PARTY_MSG_REQUESTS, uintptr_t(&clear), 0); });
                Each([&](u32 f, u32) { FrameSendMessage(f, PT_SEARCH_PARTY_MSG_REFRESH, 0, 0); });
                if (list) CtlFrameListResortAll(list);
                return 0;
            }
            case PT_SEARCH_CAT_MSG_OWN_SIZE:
                Each([&](u32 f, u32) { FrameSendMessage(f, PT_SEARCH_PARTY_MSG_SIZE, 0, 0); });
                return 0;
            // Follows the quiet adds: it supplies the sort order and the title that they left out.
            case PT_SEARCH_CAT_MSG_START:
                if (list) CtlFrameListSetSortProc(list, Compare);
                Title();
                return 0;
            case PT_SEARCH_CAT_MSG_VISIBLE: out(visibleCount); return 0;
            case PT_SEARCH_CAT_MSG_COUNT: out(count); return 0;
            case PT_SEARCH_CAT_MSG_REMOVE: out(Remove(u32(w)) ? 1 : 0); return 0;
            // Skips rows the filter has hidden. With none visible it clears the selection and
            // answers 0, which makes the page try the next group.
            case PT_SEARCH_CAT_MSG_SELECT_FIRST: {
                u32 frame = 0, key = 0;
                if (list) CtlFrameListGetNextVisibleItem(list, CTL_FLIST_FIRST, 0, &frame, &key);
                Select(frame ? key : 0);
                out(frame ? key : 0);
                return 0;
            }
            // The row takes the new bits before the resort, because Compare() asks the row for
            // them. Then the filter is tested again, as a request overrides the region: a hidden
            // party that gains one appears, and the counts go from 3 of 5 to 4 of 5. That test
            // reads the store, so the store must hold the request before this message is sent.
            case PT_SEARCH_CAT_MSG_REQUESTS: {
                const auto* r = reinterpret_cast<const PtSearchRequestBits*>(w);
                const u32 row = r && list ? CtlFrameListGetItem(list, r->id) : 0;
                if (!row) return 0;
                FrameSendMessage(row, PT_SEARCH_PARTY_MSG_REQUESTS, w, 0);
                CtlFrameListResortItem(list, r->id);
                const bool was = !hidden.count(r->id), now = !PtSearchPartyFiltered(r->id);
                if (was != now) {
                    Show(r->id, now);
                    visibleCount = now ? visibleCount + 1 : visibleCount - 1;
                    Title();
                }
                return 0;
            }
            case PT_SEARCH_CAT_MSG_SELECT: Select(u32(w)); return 0;
            case PT_SEARCH_CAT_MSG_CHANGE_ALL:
                Each([&](u32 f, u32) { FrameSendMessage(f, PT_SEARCH_PARTY_MSG_CHANGE, w, 0); });
                return 0;
            case PT_SEARCH_CAT_MSG_REFILTER: Refilter(); return 0;
            // Answers 1 if the party has a row here. The page takes 0 as a sign that the party
            // belongs to another group now, or had no row yet.
            case PT_SEARCH_CAT_MSG_CHANGE: {
                const auto* c = reinterpret_cast<const PtSearchChangeBits*>(w);
                const u32 row = c && list ? CtlFrameListGetItem(list, c->id) : 0;
                if (row) FrameSendMessage(row, PT_SEARCH_PARTY_MSG_CHANGE, c->bits, 0);
                out(row ? 1 : 0);
                return 0;
            }
            default: return FrameDefProc(info, w, l);
        }
    }
};

// ---- The heading row ----

class CHeader : public UiCtlInstance {
public:
    void OnAttach(uintptr_t) override {
        FrameSetFont(frameId, 3);
        // Child 0 lies behind the titles and covers the whole heading; the four titles are
        // children 1 to 4.
        FrameCreate(frameId, 0, 0, UiCtlTextShyProc, 0, nullptr);
        const u32 kStyles[4] = {0x20800, 0x21000, 0x21000, 0x20800};
        const u32 kTexts[4] = {47766, 47767, 47768, 47769};
        for (u32 i = 0; i < 4; ++i)
            if (const u32 t = FrameCreate(frameId, kStyles[i], i + 1, CtlTextProc, 0, nullptr))
                CtlTextSetText(t, TextChars(TextGet(kTexts[i])));
    }
    // Steps through the same widths and gaps as the rows, which puts the titles at 38, 240, 292
    // and 354. The fourth takes the remaining width, and in a narrow window the widths stop at 0.
    void OnSize(uintptr_t w) override {
        const auto* s = reinterpret_cast<const FrSizeMsg*>(w);
        if (!s) return;
        const float W = s->clientWidth, H = s->clientHeight;
        if (const u32 c = FrameGetChild(frameId, 0)) FrameSetRect(c, {0, 0}, {W, H});
        float x = kHeadIndent;
        const float widths[3] = {kLeaderWidth, kSizeWidth, kDistrictWidth};
        for (u32 i = 0; i < 4; ++i) {
            const float wd = std::max(0.0f, i < 3 ? std::min(widths[i], W - x) : W - x);
            if (const u32 c = FrameGetChild(frameId, i + 1)) FrameSetRect(c, {x, 0}, {wd, H});
            x = std::min(W, x + wd + kGap);
        }
    }
    void OnMeasure(uintptr_t w) override {
        if (const auto* m = reinterpret_cast<const FrMeasureMsg*>(w); m && m->out)
            *m->out = {m->availableWidth, FontGetLineHeight(3) + 6};
    }
};

// ---- The page ----

class CPartyList : public UiCtlInstance {
public:
    // The page's single selection. Each group's list has a selection of its own, and Select()
    // clears the old group's when the choice moves to another.
    u32 selectedParty = 0;
    u32 selectedType = kPtSearchNoType;

    // The groups are items of the list inside the view, so they are reached through the view's
    // content; 0 while it is missing.
    u32 List() const {
        const u32 view = FrameGetChild(frameId, kPtSearchPartyView);
        u32 content = 0;
        if (view) FrameSendMessage(view, CTL_VIEW_MSG_GET_CONTENT, 0, uintptr_t(&content));
        return content;
    }
    // A group's item id is its search type. Values of 5 and up, kPtSearchNoType among them, give
    // 0.
    u32 Category(u32 type) const {
        const u32 l = List();
        return l && type < 5 ? CtlFrameListGetItem(l, type) : 0;
    }
    // Shows the group only while at least one of its rows passes the filter. Run it after messages
    // that can change the group's visible count; the group does not report that by itself.
    void Visibility(u32 type) {
        const u32 c = Category(type), l = List();
        if (!c || !l) return;
        u32 visible = 0;
        FrameSendMessage(c, PT_SEARCH_CAT_MSG_VISIBLE, 0, uintptr_t(&visible));
        CtlFrameListShowItem(l, type, visible ? 1 : 0);
    }
    // Goes by type number, which need not be the order on the screen.
    template <class F>
    void EachCategory(F f) {
        for (u32 type = 0; type < 5; ++type)
            if (const u32 c = Category(type)) f(c, type);
    }
    // The type of a listed entry; entries of types the list has no category
    // for are left out.
    static bool TypeOf(const PartySearchEntry* e, u32* type) {
        // On false, *type is left alone, so callers must not read it then.
        if (!e) return false;
        if (e->sixthValue >= 5) {
            LogPrintA(2, "PtSearchPartyList: party %u of search type %u is not listed", e->index, e->sixthValue);
            return false;
        }
        *type = e->sixthValue;
        return true;
    }

    // The order matters: the groups must exist before entries are added, their titles and
    // visibility are settled after that, and the first selection comes last because it skips
    // hidden groups.
    void OnAttach(uintptr_t) override {
        FrameCreate(frameId, 0, kPtSearchPartyHeading, PtSearchPartyHeaderProc, 0, nullptr);
        const CtlViewCreate content{0x1000, CtlFrameListProc, 0};
        FrameCreate(frameId, 0x8000, kPtSearchPartyView, UiCtlViewProc, uintptr_t(&content), nullptr);
        const u32 l = List();
        if (!l) return;
        // PtSearchTypeOrder gives the order in which the groups are added, while the type itself
        // stays the item id.
        for (u32 i = 0; i < 5; ++i) {
            const u32 type = PtSearchTypeOrder(i);
            CtlFrameListAddItem(l, 0, type, PtSearchPartyCategoryProc, type);
        }
        u32 cursor = 0, type = 0;
        while (const PartySearchEntry* e = PyCliSearchNextEntry(&cursor))
            if (TypeOf(e, &type))
                if (const u32 c = Category(type)) FrameSendMessage(c, PT_SEARCH_CAT_MSG_ADD_QUIET, uintptr_t(e), 0);
        EachCategory([&](u32 c, u32 t) {
            FrameSendMessage(c, PT_SEARCH_CAT_MSG_START, 0, 0);
            Visibility(t);
        });
        SelectFirst();
        for (u32 code : {UI_MSG_PARTY_SEARCH_ADDED, UI_MSG_PARTY_SEARCH_OWN_ENTRY, UI_MSG_PARTY_SEARCH_REMOVED,
                         UI_MSG_PARTY_SEARCH_CHANGED, UI_MSG_PARTY_SEARCH_REQUEST_IN, UI_MSG_PARTY_SEARCH_REQUEST_GONE,
                         UI_MSG_PARTY_SEARCH_REQUEST_OUT})
            FrameRegisterNotify(frameId, code);
    }
    // Takes the first visible row of the first visible group, going by type number. It sends no
    // notification; the parent can ask with PT_SEARCH_PLIST_MSG_SELECTED.
    void SelectFirst() {
        for (u32 type = 0; type < 5; ++type) {
            const u32 l = List(), c = Category(type);
            if (!c || !CtlFrameListIsItemVisible(l, type)) continue;
            u32 id = 0;
            FrameSendMessage(c, PT_SEARCH_CAT_MSG_SELECT_FIRST, 0, uintptr_t(&id));
            if (id) {
                selectedType = type, selectedParty = id;
                return;
            }
        }
        selectedType = kPtSearchNoType, selectedParty = 0;
    }
    // Sets the new group's row and then clears the old group's, which would otherwise keep its own
    // selected row. The groups stay quiet meanwhile, so the parent hears of it once, and just when
    // notify is set.
    void Select(u32 type, u32 id, bool notify) {
        if (type < 5)
            if (const u32 c = Category(type)) FrameSendMessage(c, PT_SEARCH_CAT_MSG_SELECT, id, 0);
        if (selectedType != type && selectedType < 5)
            if (const u32 c = Category(selectedType)) FrameSendMessage(c, PT_SEARCH_CAT_MSG_SELECT, 0, 0);
        selectedType = type, selectedParty = id;
        if (notify) FrameNotifyParent(frameId, kPtNotifySelection, id, 0);
    }
    void Add(const PartySearchEntry* note) {
        // The store's own record: the rows read it again later by id.
        const PartySearchEntry* e = note && note->index ? PyCliGetSearchEntry(note->index) : nullptr;
        // An entry with index 0, or one the store does not hold, is logged and gets no row.
        if (note && !e) LogPrintA(2, "PtSearchPartyList: party %u is not in the search list", note->index);
        u32 type = 0;
        if (!TypeOf(e, &type)) return;
        if (const u32 c = Category(type)) FrameSendMessage(c, PT_SEARCH_CAT_MSG_ADD, uintptr_t(e), 0);
        Visibility(type);
    }
    // Asks all groups, since the entry may be gone from the store or have a new type, and its old
    // group is then not known. If the party was selected, the parent is told that nothing is
    // selected now.
    void RemoveEverywhere(u32 id) {
        EachCategory([&](u32 c, u32 t) {
            u32 removed = 0;
            FrameSendMessage(c, PT_SEARCH_CAT_MSG_REMOVE, id, uintptr_t(&removed));
            if (removed) Visibility(t);
        });
        if (id == selectedParty) {
            selectedParty = 0, selectedType = kPtSearchNoType;
            FrameNotifyParent(frameId, kPtNotifySelection, 0, 0);
        }
    }
    // bits are set and mask is cleared, with the clearing done first. Visibility follows because a
    // request can bring a filtered row into view or let it go.
    void Requests(u32 id, u32 bits, u32 mask) {
        const PartySearchEntry* e = PyCliGetSearchEntry(id);
        u32 type = 0;
        if (!e || !TypeOf(e, &type)) return;
        const PtSearchRequestBits r{id, 1, bits, mask};
        if (const u32 c = Category(type)) FrameSendMessage(c, PT_SEARCH_CAT_MSG_REQUESTS, uintptr_t(&r), 0);
        Visibility(type);
    }
    void Changed(const PyCliSearchChange* ch) {
        const PartySearchEntry* e = ch && ch->entry ? PyCliGetSearchEntry(ch->entry->index) : nullptr;
        if (!e) return;
        const u32 id = e->index;
        const bool own = id && id == PyCliSearchGetOwnEntryId();
        u32 type = 0;
        // The party now has a search type without a group, so its row must go.
        if (!TypeOf(e, &type)) {
            RemoveEverywhere(id);
            return;
        }
        const PtSearchChangeBits bits{id, ch->mask};
        u32 held = 0;
        if (const u32 c = Category(type)) FrameSendMessage(c, PT_SEARCH_CAT_MSG_CHANGE, uintptr_t(&bits), uintptr_t(&held));
        // A row that the entry's present group does not hold has to be moved: removed wherever it
        // is and added again. Bit 2 of the mask on the own entry forces the same path even if the
        // row is there.
        if (!held || (own && (ch->mask & 4))) {
            // Noted before the removal, which clears the selection. The parent then hears 0
            // followed by the id, and the moved party ends up selected again.
            const bool wasSelected = id == selectedParty;
            RemoveEverywhere(id);
            Add(e);
            if (wasSelected) Select(type, id, true);
        } else if (ch->mask == 0) {
            // Rewritten whole: its region may have moved it in or out of view.
            if (const u32 c = Category(type)) FrameSendMessage(c, PT_SEARCH_CAT_MSG_REFILTER, 0, 0);
            Visibility(type);
        }
        // The text around other parties' descriptions depends on the own party's option, so a
        // change to the own description redraws that part in every row.
        if (own && (ch->mask & 2)) EachCategory([](u32 c, u32) { FrameSendMessage(c, PT_SEARCH_CAT_MSG_CHANGE_ALL, 2, 0); });
    }
    void Refilter() {
        EachCategory([&](u32 c, u32 t) {
            FrameSendMessage(c, PT_SEARCH_CAT_MSG_REFILTER, 0, 0);
            Visibility(t);
        });
    }

    void OnChildNotify(uintptr_t w) override {
        const auto* n = reinterpret_cast<const FrNotifyInfo*>(w);
        if (!n || n->childId != kPtSearchPartyView || n->code != CTL_FLIST_NOTIFY_ITEM || !n->wparam) return;
        // The item notification wraps the one the group sent, and its childId is the group's type.
        const auto* inner = reinterpret_cast<const FrNotifyInfo*>(n->wparam);
        if (inner->code == kPtNotifyActivated) {
            FrameNotifyParent(frameId, kPtNotifyActivated, 0, 0);
        } else if (inner->code == kPtNotifySelection) {
            // A cleared selection counts only if it comes from the group that holds the page's
            // selection. From any other group it would wipe out a choice just made elsewhere.
            if (inner->wparam)
                Select(inner->childId, u32(inner->wparam), true);
            else if (inner->childId == selectedType) {
                selectedParty = 0;
                FrameNotifyParent(frameId, kPtNotifySelection, 0, 0);
            }
        }
    }
    // The heading takes its measured height at the upper edge, where y is largest, and the view
    // fills the rest from 0 up to it.
    void OnSize(uintptr_t w) override {
        const auto* s = reinterpret_cast<const FrSizeMsg*>(w);
        if (!s) return;
        float top = s->clientHeight;
        if (const u32 h = FrameGetChild(frameId, kPtSearchPartyHeading)) {
            const float hh = FrameMeasure(h, {s->clientWidth, 0}).h;
            top = std::max(0.0f, top - hh);
            FrameSetRect(h, {0, top}, {s->clientWidth, hh});
        }
        if (const u32 v = FrameGetChild(frameId, kPtSearchPartyView)) FrameSetRect(v, {0, 0}, {s->clientWidth, top});
    }

    u32 OnControl(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
        const auto* word = reinterpret_cast<const u32*>(w);
        switch (info->code) {
            case PT_SEARCH_PLIST_MSG_SELECTED:
                if (l) *reinterpret_cast<u32*>(l) = selectedParty;
                return 0;
            case PT_SEARCH_PLIST_MSG_OWN_SIZE:
                EachCategory([](u32 c, u32) { FrameSendMessage(c, PT_SEARCH_CAT_MSG_OWN_SIZE, 0, 0); });
                return 0;
            case PT_SEARCH_PLIST_MSG_REFILTER: Refilter(); return 0;
            case UI_MSG_PARTY_SEARCH_ADDED: Add(reinterpret_cast<const PartySearchEntry*>(w)); return 0;
            // The groups drop their request bits first; the filter is then run again on all rows,
            // because requests are one of its conditions.
            case UI_MSG_PARTY_SEARCH_OWN_ENTRY:
                if (!word) return 0;
                EachCategory([&](u32 c, u32) { FrameSendMessage(c, PT_SEARCH_CAT_MSG_OWN_ID, *word, 0); });
                Refilter();
                return 0;
            case UI_MSG_PARTY_SEARCH_REMOVED:
                if (word) RemoveEverywhere(*word);
                return 0;
            case UI_MSG_PARTY_SEARCH_CHANGED: Changed(reinterpret_cast<const PyCliSearchChange*>(w)); return 0;
            // An incoming request adds its bit and leaves the outgoing one as it was, so both can
            // be shown together.
            case UI_MSG_PARTY_SEARCH_REQUEST_IN:
                if (word) Requests(*word, kPtSearchIncoming, 0);
                return 0;
            case UI_MSG_PARTY_SEARCH_REQUEST_GONE:
                // The full mask clears both directions, whichever of them had been set.
                if (word) Requests(*word, 0, ~0u);
                return 0;
            case UI_MSG_PARTY_SEARCH_REQUEST_OUT:
                if (word) Requests(*word, kPtSearchOutgoing, 0);
                return 0;
            default: return FrameDefProc(info, w, l);
        }
    }
};

// The party's tip: the same party card on the tip's base.
class CPartyTip final : public CParty {
public:
    // Names the general tip control as the base of this class. The card's tip form does not come
    // from the class but from kPtSearchPartyTipStyle, which ArmTip() passes and OnAttach tests.
    static void OnClassQuery(FrClassQuery* q) { FrameAnswerBase(uintptr_t(q), UiCtlTipProc); }
};

}  // namespace IPtSearchPartyList

// These procedures bind the classes to frames. The page creates the heading and the groups by
// theirs, a group creates its rows, and a row names the tip's when it arms its tooltip.
u32 PtSearchPartyListProc(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
    return UiCtlBind<IPtSearchPartyList::CPartyList>::Proc(info, w, l);
}
u32 PtSearchPartyCategoryProc(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
    return UiCtlBind<IPtSearchPartyList::CCategory>::Proc(info, w, l);
}
u32 PtSearchPartyProc(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
    return UiCtlBind<IPtSearchPartyList::CParty>::Proc(info, w, l);
}
u32 PtSearchPartyTipProc(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
    return UiCtlBind<IPtSearchPartyList::CPartyTip>::Proc(info, w, l);
}
u32 PtSearchPartyHeaderProc(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
    return UiCtlBind<IPtSearchPartyList::CHeader>::Proc(info, w, l);
}

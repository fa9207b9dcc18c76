/*
 * Lets the player pick a district through a selector with one drop list, and through a chooser
 * window with separate region, language and number lists. The selector keeps a current record set
 * from outside and a shown record for a choice still pending; its list is rebuilt from both, each
 * entry carrying a packed key as item data. A pick goes to the parent or, in the travel style, is
 * broadcast as a travel request, after a confirm box when it came from the list. District counts
 * arrive later by message: opening a list without current counts closes it, requests them and
 * disables the controls until the answer reopens it. Outside data comes through s_services, which
 * a test can replace.
 */
#include "ui/controls/UiCtlDistrict.h"

#include <algorithm>
#include <set>
#include <vector>

#include "base/rtl/EdAssert.h"
#include "base/rtl/Log.h"
#include "client/MsCliApi.h"
#include "client/PyCliCmd.h"
#include "const/ConstMission.h"
#include "engine/controls/CtlBtn.h"
#include "engine/controls/CtlDropList.h"
#include "engine/controls/DlgMsg.h"
#include "frames/FrApi.h"
#include "frames/FrLayoutPass.h"
#include "frames/FrMouse.h"
#include "frames/FrMsg.h"
#include "net/gc/GcApi.h"
#include "net/gc/GmName.h"
#include "prefs/PrApi.h"
#include "text/LangApi.h"
#include "text/TextApi.h"
#include "ui/UiCtlInstance.h"
#include "ui/UiDistrictCountsContext.h"
#include "ui/UiGame.h"
#include "ui/UiLanguage.h"
#include "ui/controls/UiCtlBtn.h"
#include "ui/controls/UiCtlDlg.h"
#include "ui/controls/UiCtlSmall.h"
#include "ui/controls/UiMake.h"

namespace IUiCtlDistrict {

// The kind sits in bits 12 to 15 of an entry key, and the decoder asserts that it is at most
// kKindNumbered.
constexpr u32 kKindAny = 0, kKindOther = 2, kKindNumbered = 3, kKindNone = 4;
constexpr u32 kListStyle = 768;
constexpr float kPopupHeight = 150.0f;
constexpr u32 kRegionItems = 6;  // 0..5; 6 none
constexpr u32 kNoItem = 6;
constexpr u32 kNumberPrefRegion = 6, kNumberPrefLanguage = 5;
constexpr u32 kMapTypeWord = 3, kMapTypeInternational = 19;

enum : u32 {
    kTextAny = 68155,
    kTextNumber = 68157,
    kTextEntry = 68159,
    kTextRegionLanguage = 68160,
    kTextOther = 68165,
    kTextOnlyLanguage = 3,
    kTextConfirm = 1144,
    kTextYes = 25,
    kTextNo = 26,
    kTextOkTravel = 687,
    kTextOk = 35,
    kTextCancel = 24,
};

// Indexed by region item, not by region code. Items 1 to 3 share one text, so the name alone does
// not tell them apart.
const u32 kItemName[kRegionItems] = {68161, 68162, 68162, 68162, 68163, 68164};

// ---- services ----

u32 RealTextLanguage() {
    const s32 l = UiLanguageGetEffective(kUiLanguageText);
    // A negative language would turn into a huge number as u32, so it becomes 0.
    return l < 0 ? 0 : u32(l);
}
void RealPlayerDistrict(UiDistrictRecord* out) {
    *out = {s32(MsCliGetMapId()), s32(GcGetDistrictLanguage()), s32(MsCliGetDistrictRegion()), MsCliGetDistrict()};
}
u32 RealCountsState(s32 map, s32 region) {
    // State 0 means no counts. Numbers and Reported ask for a count just when the state is not 0,
    // which is why RealCountsGet does not test for the context itself.
    return UiDistrictCountsExists() ? UiDistrictCountsGetState(map, region) : 0;
}
s32 RealCountsGet(s32 map, s32 region, u32 language) {
    return UiDistrictCountsGet(map, region, language);
}
const UiCtlDistrictServices kReal{GcGetAccountCode, RealTextLanguage, RealPlayerDistrict,
                                  PrGetNumber,       RealCountsState,  RealCountsGet};
UiCtlDistrictServices s_services = kReal;

// ---- region tables ----

bool KnownRegion(s32 code) {
    return (code >= 0 && code <= 6) || code == kUiDistrictIntl;
}

// The chooser's region item of a region code; 6 for none.
u32 ItemOfCode(s32 code) {
    // Codes 1, 3 and 4 fold into item 3, so an item alone does not always give the code back;
    // CodeOfItem needs the language item as well.
    switch (code) {
        case 0: return 0;
        case 6: return 1;
        case 5: return 2;
        case 1:
        case 3:
        case 4: return 3;
        case 2: return 4;
        case kUiDistrictIntl: return 5;
        default: return kNoItem;
    }
}

s32 CodeOfItem(u32 item, s32 languageItem) {
    switch (item) {
        case 0: return 0;
        case 1: return 6;
        case 2: return 5;
        case 4: return 2;
        case 5: return kUiDistrictIntl;
        // The language item tells the three codes of item 3 apart, using the values LanguageItemOf
        // gives them. Code 3 becomes item 3 with language item 6, and that pair comes back as code
        // 3. Another language item gives no region.
        case 3: return languageItem == 1 ? 1 : languageItem == 6 ? 3 : languageItem == 8 ? 4 : kUiDistrictNoRegion;
        default: return kUiDistrictNoRegion;
    }
}

s32 LanguageItemOf(s32 code, s32 language) {
    // Codes 1, 3 and 4 have a fixed language item, which CodeOfItem reads back. Codes 5 and 6 both
    // show item 7 whatever the language; the others use the language itself.
    switch (code) {
        case 1: return 1;
        case 3: return 6;
        case 4: return 8;
        case 5:
        case 6: return 7;
        default: return language;
    }
}

bool Allowed(u32 account, s32 code) {
    return GmRegionMatches(account, code) != 0;
}

std::vector<s32> Languages(s32 code) {
    u32 count = 0;
    const u32* list = GmGetRegionLanguages(u32(code), &count);
    return std::vector<s32>(list, list + count);
}

// Callers must use the result and not their own value: the list builder takes a preferred language
// just when it comes back unchanged.
s32 ServerLanguage(s32 code, s32 language) {
    return s32(GmCheckRegionLanguage(u32(code), u32(language)));
}

// The record as the tables know it: unknown values become none, numbers past
// what a key holds are capped.
UiDistrictRecord Known(UiDistrictRecord r, const char* who) {
    // The fields are checked one by one, so a bad region leaves the language and the district as
    // they were. The map is not checked here.
    if (!KnownRegion(r.region) && r.region != kUiDistrictNoRegion) {
        LogPrintA(2, "%s: region code %d is unknown; taken as none", who, r.region);
        r.region = kUiDistrictNoRegion;
    }
    if (r.language < 0 || r.language > kUiDistrictNoLanguage) {
        LogPrintA(2, "%s: language %d is unknown; taken as none", who, r.language);
        r.language = kUiDistrictNoLanguage;
    }
    if (r.district < -1) {
        LogPrintA(2, "%s: district %d is unknown; taken as none", who, r.district);
        r.district = -1;
    } else if (r.district > s32(kUiDistrictMaxNumber)) {
        // KeyPack masks the number, so without the cap a larger one would lose its high bits and
        // name another district.
        LogPrintA(2, "%s: district %d capped at %u", who, r.district, kUiDistrictMaxNumber);
        r.district = s32(kUiDistrictMaxNumber);
    }
    return r;
}

// District -1 (none) and 0 (any) differ here, although KeyOf and AddRecordEntry give both the same
// "any" entry.
bool Same(const UiDistrictRecord& a, const UiDistrictRecord& b) {
    return a.map == b.map && a.region == b.region && a.language == b.language && a.district == b.district;
}

// ---- counts ----

u32 CountsState(s32 map, s32 region) {
    // An unset map or an unknown region counts as state 0 without asking the service. Numbers and
    // Reported use the counts at a state other than 0, but the handlers for an opened list accept
    // only state 1 and otherwise request new ones.
    if (map == kUiDistrictNoMap || !KnownRegion(region)) return 0;
    return s_services.CountsState(map, region);
}

// How many numbered districts to list: 1 until counts are known, then the
// count for the language (at least 1, at most what a key holds).
s32 Numbers(s32 map, s32 region, s32 language) {
    if (CountsState(map, region) == 0) return 1;
    if (language < 0 || language >= s32(kUiDistrictLanguages)) {
        LogPrintA(2, "UiCtlDistrict: no counts for language %d", language);
        return 1;
    }
    // As u32 a negative count becomes very large and is caught by the cap below, so the loops over
    // the result stay bounded.
    const u32 count = u32(s_services.CountsGet(map, region, u32(language)));
    if (count > kUiDistrictMaxNumber) {
        LogPrintA(2, "UiCtlDistrict: a count of %u districts capped at %u", count, kUiDistrictMaxNumber);
        return s32(kUiDistrictMaxNumber);
    }
    return count ? s32(count) : 1;
}

// A pick names "any district" when the counts say the language has none.
UiDistrictRecord Reported(UiDistrictRecord r) {
    // Numbers offers district 1 even for a count of 0, so a pick of 1 has to be turned back into
    // "any" (0) before it is reported. The language is range-checked before it is used to ask for
    // a count.
    if (CountsState(r.map, r.region) != 0 && r.language >= 0 && r.language < s32(kUiDistrictLanguages) &&
        s_services.CountsGet(r.map, r.region, u32(r.language)) == 0)
        r.district = 0;
    return r;
}

void RequestCounts(s32 map, s32 region) {
    if (!UiDistrictCountsExists() || map == kUiDistrictNoMap || !KnownRegion(region)) return;
    UiDistrictCountsRequest(map, region);
}

// ---- entry keys and texts ----

u32 KeyPack(s32 region, s32 language, u32 kind, s32 number) {
    // Region goes in bits 24 to 31, language in 16 to 23, kind in 12 to 15 and the number below.
    // Region 2, language 1, numbered gives 0x02013000 plus the number. The casts through 8 bits
    // keep a small negative code: -2 is stored as 0xFE and decoded as -2 again.
    return u32(u8(s8(region))) << 24 | u32(u8(s8(language))) << 16 | kind << 12 | (u32(number) & kUiDistrictMaxNumber);
}

const u16* RegionLanguageName(s32 region, s32 language) {
    // The region must be one that ItemOfCode knows, or the name table would be read past its end.
    // An international entry shows the region name without a language.
    const u32 item = ItemOfCode(region);
    KV_ASSERTM(item < kRegionItems, "UiCtlDistrict: region outside the tables");
    if (region == kUiDistrictIntl) return TextGet(kItemName[item]);
    return TextFormat(kTextRegionLanguage, {TextCoded(10, TextGet(kItemName[item])),
                                            TextCoded(11, TextGet(LangGetNameText(u32(LanguageItemOf(region, language)))))});
}

using Keys = std::vector<u32>;

void AddEntry(Keys* keys, s32 region, s32 language, u32 kind, s32 number) {
    keys->push_back(KeyPack(region, language, kind, number));
}

// The entry for a record: numbered, or "any" for number 0 (or none).
void AddRecordEntry(Keys* keys, const UiDistrictRecord& r) {
    if (r.district > 0) AddEntry(keys, r.region, r.language, kKindNumbered, r.district);
    else AddEntry(keys, r.region, r.language, kKindAny, 0);
}

// The last key matching k, or -1.
s32 FindKey(const Keys& keys, const UiDistrictKey& k) {
    // The search runs from the end, so of two equal entries the later one is found. "Other"
    // matches by kind alone, "any" also needs region and language, and a numbered key needs the
    // number too.
    for (s32 i = s32(keys.size()) - 1; i >= 0; --i) {
        const UiDistrictKey e = UiCtlDistrictDecodeKey(keys[size_t(i)]);
        if (e.kind != k.kind) continue;
        if (k.kind == kKindOther) return i;
        if (e.region != k.region || e.language != k.language) continue;
        if (k.kind == kKindAny || e.number == k.number) return i;
    }
    return -1;
}

// The drop list is the only store of the keys; they are read back from it when an entry is looked
// up.
Keys ListKeys(u32 list) {
    Keys keys;
    for (u32 i = 0, n = CtlDropListGetCount(list); i < n; ++i) keys.push_back(CtlDropListGetItemData(list, s32(i)));
    return keys;
}

UiDistrictKey KeyOf(const UiDistrictRecord& r) {
    // Must choose the kind the same way as AddRecordEntry, or Select would not find the entry
    // added for a record.
    return r.district > 0 ? UiDistrictKey{r.region, r.language, kKindNumbered, r.district}
                          : UiDistrictKey{r.region, r.language, kKindAny, 0};
}

// Selects the entry without a notification; false (logged) when there is none.
bool Select(u32 list, const UiDistrictKey& k, const char* what) {
    const s32 i = FindKey(ListKeys(list), k);
    if (i < 0) {
        LogPrintA(2, "UiCtlDistrict: no entry for the %s district (region %d, language %d, number %d)", what,
                  k.region, k.language, k.number);
        return false;
    }
    FrameSendMessage(list, CTL_DROP_MSG_SET_SELECTION, uintptr_t(i), 0);
    return true;
}

// ---- the selector ----

constexpr UiDistrictRecord kNone{kUiDistrictNoMap, kUiDistrictNoRegion, kUiDistrictNoLanguage, -1};

struct Selector : UiCtlInstance {
    // The two records differ while a choice is pending, that is, during a preview, an open confirm
    // box or a travel under way. ResetShown ends the difference by going back to current.
    UiDistrictRecord current = kNone, shown = kNone;
    // One bit for each reason to wait. The list can be used just when all are clear, so reasons
    // may overlap.
    u32 busy = 0;
};

u32 ListOf(const Selector* s) {
    return FrameGetChild(s->frameId, kUiDistrictList);
}

void UpdateEnable(Selector* s) {
    // Runs both when the frame's own enabling changes and when busy changes, as either can disable
    // the list.
    if (const u32 list = ListOf(s)) FrameEnable(list, FrameIsEnabled(s->frameId) && !s->busy ? 1 : 0);
}

void SetBusy(Selector* s, u32 bit, bool on) {
    KV_ASSERTM(bit <= UI_DISTRICT_BUSY_CONFIRM, "UiCtlDistrict: busy bit");
    const bool was = s->busy != 0;
    s->busy = on ? s->busy | bit : s->busy & ~bit;
    // The list changes just when busy goes from none to some or back. With the counts and travel
    // bits both set, clearing one leaves it disabled.
    if (was != (s->busy != 0)) UpdateEnable(s);
}

// One choice only: an international map for an account that may go there, or
// every district the account may enter is the current one.
bool SingleChoice(const UiDistrictRecord& c, u32 account) {
    // The range check comes first because the map indexes the mission table.
    if (c.map >= 0 && c.map < s32(kConstMissionCount) &&
        ConstMissionGet(u32(c.map))[kMapTypeWord] == kMapTypeInternational && Allowed(account, kUiDistrictIntl))
        return true;
    // The first allowed pair of region and language that differs from the current one settles it,
    // so the order of the codes does not affect the result. An account that may enter no region
    // also ends with true.
    for (s32 code : {0, 2, 1, 4, 3, 6, 5, kUiDistrictIntl}) {
        if (!Allowed(account, code)) continue;
        for (s32 language : Languages(code))
            if (code != c.region || language != c.language) return false;
    }
    return true;
}

void Rebuild(Selector* s) {
    const u32 list = ListOf(s);
    if (!list) return;
    // The selected key must be read before the clear below. It goes to the builder as kept, so
    // that the player's entry stays selected when the rebuilt list still has it.
    const s32 selected = CtlDropListGetSelection(list);
    const u32 kept = selected >= 0 ? CtlDropListGetItemData(list, selected) : 0;
    Keys keys;
    const s32 index = UiCtlDistrictBuildList(s->current, s->shown, selected >= 0 ? &kept : nullptr, &keys);
    FrameSendMessage(list, CTL_DROP_MSG_CLEAR, 0, 0);
    for (u32 key : keys) CtlDropListAddItem(list, TextChars(UiCtlDistrictEntryText(key)), key);
    // An empty list is expected for a district the tables do not know, so the missing entry is
    // logged just when there are others.
    if (index >= 0) FrameSendMessage(list, CTL_DROP_MSG_SET_SELECTION, uintptr_t(index), 0);
    else if (!keys.empty()) LogPrintA(2, "UiCtlDistrict: the current district has no entry");
}

void SetShown(Selector* s, const UiDistrictRecord& r) {
    if (Same(r, s->shown)) return;
    // Stored before the rebuild, because the builder adds an entry for the shown record when the
    // list would otherwise lack it. The rebuild may keep the old selection, hence the explicit
    // Select after it. The early return spares a rebuild when the same preview is repeated.
    s->shown = r;
    Rebuild(s);
    if (const u32 list = ListOf(s)) Select(list, KeyOf(r), "shown");
}

void ResetShown(Selector* s) {
    SetShown(s, s->current);
}

void Travel(Selector* s, const UiDistrictRecord& r) {
    // The record sent is a local, so its address is good just while this function runs.
    const UiDistrictRecord sent = Reported(r);
    FrameBroadcast(UI_MSG_TRAVEL_DISTRICT, uintptr_t(&sent), 0);
    // Stays set until a party error, a cancelled travel or a party state message with a zero flag
    // clears it in OnControl.
    SetBusy(s, UI_DISTRICT_BUSY_TRAVEL, true);
}

void Pick(Selector* s, const UiDistrictRecord& r) {
    // Without the travel style the parent decides what a pick means, so there is neither a confirm
    // box nor a busy bit.
    if (!FrameTestStyle(s->frameId, UI_DISTRICT_STYLE_TRAVEL)) {
        const UiDistrictRecord sent = Reported(r);
        FrameNotifyParent(s->frameId, UI_DISTRICT_NOTIFY_PICKED, uintptr_t(&sent), 0);
        return;
    }
    UiDistrictRecord player{};
    s_services.PlayerDistrict(&player);
    // Compared with where the player really is, not with the selector's current record, which the
    // owner may have set to something else.
    if (Same(player, r)) return;
    if (FrameGetChild(s->frameId, kUiDistrictConfirm)) return;
    // The box does not carry the pick: its Yes button travels to s->shown. The caller must
    // therefore have called SetShown with this record first, as OnListNotify does.
    const u32 box =
        FrameCreate(s->frameId, 0x95000, kUiDistrictConfirm, UiCtlMsgBoxProc, uintptr_t(TextGet(kTextConfirm)), nullptr);
    FramePushHandler(box, UiCtlDlgProc, 0);
    DlgMsgSetButton6Text(box, TextChars(TextGet(kTextYes)));
    DlgMsgSetButton4Text(box, TextChars(TextGet(kTextNo)));
    SetBusy(s, UI_DISTRICT_BUSY_CONFIRM, true);
}

void OpenChooser(Selector* s, const UiDistrictRecord& r) {
    KV_ASSERTM(!FrameGetChild(s->frameId, kUiDistrictChooser), "UiCtlDistrict: a second chooser");
    // Style 0x400 makes the chooser label its OK button with the travel text.
    const u32 style = FrameTestStyle(s->frameId, UI_DISTRICT_STYLE_TRAVEL) ? 0x410 : 0x10;
    const u32 chooser = FrameCreate(s->frameId, style, kUiDistrictChooser, UiCtlDistrictChooserProc, 0, nullptr);
    // The lists must be loaded before the measuring below, since loading decides whether the
    // language list is visible and a hidden one takes no width.
    FrameSendMessage(chooser, UI_DISTRICT_MSG_SET, uintptr_t(&r), 0);
    // Below the list, at the size it asks for.
    const FrSizeF size = FrameMeasure(chooser, {1e6f, 1e6f});
    // y grows upward, so minus the height puts the chooser's top edge at the selector's lower
    // edge.
    FrameSetRect(chooser, {0, -size.h}, size);
    SetBusy(s, UI_DISTRICT_BUSY_CHOOSER, true);
}

void OnListNotify(Selector* s, const FrNotifyInfo* n) {
    const u32 list = ListOf(s);
    if (n->code == CTL_DROP_NOTIFY_SELECTED) {
        const s32 index = s32(n->wparam);
        // A negative index means that no entry is selected.
        if (index < 0) return;
        const UiDistrictKey k = UiCtlDistrictDecodeKey(CtlDropListGetItemData(list, index));
        const UiDistrictRecord& c = s->current;
        UiDistrictRecord r{c.map, k.region, k.language, 0};
        // The "other" key holds no region or language, so the chooser starts from the current ones
        // with district 0.
        if (k.kind == kKindOther) r = {c.map, c.region, c.language, 0};
        else if (k.kind == kKindNumbered) r.district = k.number;
        // The key was decoded before this call because SetShown can rebuild the list, after which
        // the index no longer fits. It also has to come before Pick, whose confirm box relies on
        // s->shown.
        SetShown(s, r);
        if (k.kind == kKindOther) OpenChooser(s, r);
        else Pick(s, r);
    } else if (n->code == CTL_DROP_NOTIFY_OPENED) {
        // With current counts the popup is closed, refilled and opened again, so that it shows the
        // new entries. Otherwise they are requested and the list stays closed and disabled until
        // UI_MSG_DISTRICT_COUNTS. With an unset map or an unknown region the popup just stays
        // open.
        const u32 state = CountsState(s->current.map, s->current.region);
        if (state == 1) {
            CtlDropListClose(list);
            Rebuild(s);
            CtlDropListOpen(list);
        } else if (s->current.map != kUiDistrictNoMap && KnownRegion(s->current.region)) {
            CtlDropListClose(list);
            RequestCounts(s->current.map, s->current.region);
            SetBusy(s, UI_DISTRICT_BUSY_COUNTS, true);
        }
    }
}

void OnChildNotify(Selector* s, const FrNotifyInfo* n) {
    if (!n) return;
    switch (n->childId) {
        case kUiDistrictList: OnListNotify(s, n); break;
        case kUiDistrictChooser: {
            const auto* r = reinterpret_cast<const UiDistrictRecord*>(n->wparam);
            if (n->code == UI_DISTRICT_NOTIFY_OK && r) {
                // Cleared first, so that the travel bit set by Travel is the one that keeps the
                // list disabled.
                SetBusy(s, UI_DISTRICT_BUSY_CHOOSER, false);
                const UiDistrictRecord pick = *r;
                if (FrameTestStyle(s->frameId, UI_DISTRICT_STYLE_TRAVEL)) {
                    // Goes straight to Travel and not through Pick, so OK in the chooser asks for
                    // no further confirmation and does not compare with the player's place.
                    Travel(s, pick);
                } else {
                    const UiDistrictRecord sent = Reported(pick);
                    FrameNotifyParent(s->frameId, UI_DISTRICT_NOTIFY_PICKED, uintptr_t(&sent), 0);
                }
            } else if (n->code == UI_DISTRICT_NOTIFY_CANCEL) {
                SetBusy(s, UI_DISTRICT_BUSY_CHOOSER, false);
                ResetShown(s);
            } else if (n->code == UI_DISTRICT_NOTIFY_PREVIEW && r) {
                // A preview changes what the list shows; current stays, so a cancel can return to
                // it.
                SetShown(s, *r);
            }
            break;
        }
        case kUiDistrictConfirm:
            if (n->code == DLG_MSG_NOTIFY_BUTTON4) {
                SetBusy(s, UI_DISTRICT_BUSY_CONFIRM, false);
                ResetShown(s);
            } else if (n->code == DLG_MSG_NOTIFY_BUTTON6) {
                // The confirm bit is cleared before Travel sets its own. Travel takes the shown
                // record, stored when the entry was picked.
                SetBusy(s, UI_DISTRICT_BUSY_CONFIRM, false);
                Travel(s, s->shown);
            }
            break;
        default: break;
    }
}

void SetCurrent(Selector* s, const UiDistrictRecord* record) {
    if (!record) return;
    const UiDistrictRecord r = Known(*record, "UiCtlDistrict");
    // Setting the same record again does nothing, so a pending choice survives a repeated update
    // from the owner.
    if (Same(r, s->current)) return;
    s->current = r;
    const u32 list = ListOf(s);
    if (list) CtlDropListClose(list);
    Rebuild(s);
    // While the list is disabled, for example by an open confirm box, shown is left alone, so a
    // Yes still travels to what the player picked.
    if (list && FrameIsEnabled(list)) {
        // The shown district follows: rebuilt once more only when it moved.
        if (!Same(s->shown, r)) SetShown(s, r);
        else Select(list, KeyOf(r), "current");
    }
}

// Registered in OnAttach and handled in CSelector::OnControl; a new notice needs both.
const u32 kNotices[] = {UI_MSG_PARTY_ERROR, UI_MSG_PARTY_STATE_ACTIVE, UI_MSG_DISTRICT_COUNTS,
                        UI_MSG_TRAVEL_CANCELLED};

// ---- the chooser ----

struct Chooser : UiCtlInstance {
    // MeasureChooser fills these and LayOutChooser uses them. They grow but do not shrink, so the
    // columns keep their width when shorter texts are loaded.
    float widest[3] = {};  // number, language and region lists
    s32 map = kUiDistrictNoMap;
    // Set while a counts request is out; it disables all three lists, so the region asked about
    // cannot be changed from them meanwhile.
    bool locked = false;
};

u32 Child(const Chooser* c, u32 id) {
    return FrameGetChild(c->frameId, id);
}

u32 SelectedData(u32 list, u32 none) {
    // A missing list and a list without a selection both give the caller's none value.
    const s32 i = list ? CtlDropListGetSelection(list) : -1;
    return i < 0 ? none : CtlDropListGetItemData(list, i);
}

// Selects the first entry with this data. When there is none the selection stays as it was, so
// callers can try a second choice.
bool SelectData(u32 list, u32 data) {
    for (u32 i = 0, n = CtlDropListGetCount(list); i < n; ++i) {
        if (CtlDropListGetItemData(list, s32(i)) != data) continue;
        FrameSendMessage(list, CTL_DROP_MSG_SET_SELECTION, uintptr_t(i), 0);
        return true;
    }
    return false;
}

struct Selection {
    // item and languageItem are the data of the selected entries; code and language are the record
    // values worked out from them.
    u32 item;
    s32 languageItem, number, code, language;
};

Selection Read(const Chooser* c) {
    Selection s{};
    s.item = SelectedData(Child(c, kUiChooserRegions), kNoItem);
    s.languageItem = s32(SelectedData(Child(c, kUiChooserLanguages), u32(kUiDistrictNoLanguage)));
    s.number = s32(SelectedData(Child(c, kUiChooserNumbers), u32(-1)));
    // The region code needs both lists: item 3 with language item 8 gives code 4. If either has no
    // selection, both code and language come back as none.
    const UiDistrictRecord r = UiCtlDistrictChooserRecord(c->map, s.item, s.languageItem, s.number);
    s.code = r.region;
    s.language = r.language;
    return s;
}

void UpdateChooserEnable(Chooser* c) {
    // A list with fewer than two entries offers no choice and is disabled. Because the test uses
    // the count, this has to run again after a list is filled.
    for (u32 id : {kUiChooserNumbers, kUiChooserLanguages, kUiChooserRegions})
        if (const u32 list = Child(c, id)) FrameEnable(list, !c->locked && CtlDropListGetCount(list) >= 2 ? 1 : 0);
}

void FillRegions(Chooser* c) {
    const u32 list = Child(c, kUiChooserRegions);
    // Read before the clear, so that the player's region survives a refill when the account still
    // has it. Otherwise the region where the player is now is tried.
    const u32 previous = SelectedData(list, kNoItem);
    const u32 account = s_services.AccountCode();
    FrameSendMessage(list, CTL_DROP_MSG_CLEAR, 0, 0);
    for (u32 item : UiCtlDistrictRegionItems(account))
        CtlDropListAddItem(list, TextChars(TextGet(kItemName[item])), item);
    if (previous != kNoItem && SelectData(list, previous)) return;
    UiDistrictRecord player{};
    s_services.PlayerDistrict(&player);
    if (!SelectData(list, ItemOfCode(player.region)) && CtlDropListGetCount(list))
        LogPrintA(2, "UiCtlDistrict: the current district's region %d is not offered", player.region);
}

void FillLanguages(Chooser* c) {
    const u32 list = Child(c, kUiChooserLanguages);
    const u32 previous = SelectedData(list, u32(kUiDistrictNoLanguage));
    // The region list must be filled and selected first, as it decides which languages are
    // offered. If the previous language is gone, the first entry is taken.
    const u32 item = SelectedData(Child(c, kUiChooserRegions), kNoItem);
    FrameSendMessage(list, CTL_DROP_MSG_CLEAR, 0, 0);
    for (u32 li : UiCtlDistrictLanguageItems(item, s_services.AccountCode())) {
        const u32 text = item == 5 ? kTextOnlyLanguage : LangGetNameText(li);
        CtlDropListAddItem(list, TextChars(TextGet(text)), li);
    }
    if (!SelectData(list, previous) && CtlDropListGetCount(list))
        FrameSendMessage(list, CTL_DROP_MSG_SET_SELECTION, 0, 0);
}

void FillNumbers(Chooser* c, s32 requested) {
    const u32 list = Child(c, kUiChooserNumbers);
    const u32 previous = SelectedData(list, u32(-1));
    // The selection is read before the clear, but its region and language come from the other two
    // lists, which must be up to date already. A requested number past the known count gets its
    // own entry; -1 asks for none.
    const Selection s = Read(c);
    FrameSendMessage(list, CTL_DROP_MSG_CLEAR, 0, 0);
    for (u32 n : UiCtlDistrictNumberItems(c->map, s.code, s.language, requested)) {
        const u16* text = n ? TextFormat(kTextNumber, {TextNum(1, n)}) : TextGet(kTextAny);
        CtlDropListAddItem(list, TextChars(text), n);
    }
    // Falls back to the "any" entry, which the item list starts with.
    if (!SelectData(list, previous)) SelectData(list, 0);
}

void ShowLanguages(Chooser* c) {
    const u32 list = Child(c, kUiChooserLanguages);
    // International offers a single language entry, so its list is hidden. A new layout is queued
    // just when the visibility changes, letting the region list take over or give back the room.
    const u32 show = SelectedData(Child(c, kUiChooserRegions), kNoItem) == 5 ? 0 : 1;
    if (list && FrameIsVisible(list) != show) {
        FrameShow(list, show);
        FrameQueueLayout(c->frameId);
    }
}

void Preview(Chooser* c) {
    const Selection s = Read(c);
    // An incomplete selection is logged and not sent, so the parent keeps showing the last
    // complete one.
    if (c->map == kUiDistrictNoMap || s.code == kUiDistrictNoRegion || s.language == kUiDistrictNoLanguage ||
        s.number < 0) {
        LogPrintA(2, "UiCtlDistrict: the chooser's selection is not complete");
        return;
    }
    const UiDistrictRecord r{c->map, s.code, s.language, s.number};
    FrameNotifyParent(c->frameId, UI_DISTRICT_NOTIFY_PREVIEW, uintptr_t(&r), 0);
}

void Load(Chooser* c, const UiDistrictRecord* record) {
    if (!record) return;
    const UiDistrictRecord r = Known(*record, "UiCtlDistrictChooser");
    c->map = r.map;
    const u32 regions = Child(c, kUiChooserRegions), languages = Child(c, kUiChooserLanguages),
              numbers = Child(c, kUiChooserNumbers);
    // Regions, languages and numbers must be loaded in this order, since each fill reads the
    // selections made in the lists before it.
    FillRegions(c);
    if (!SelectData(regions, ItemOfCode(r.region))) LogPrintA(2, "UiCtlDistrict: region %d not offered", r.region);
    FillLanguages(c);
    if (!SelectData(languages, u32(LanguageItemOf(r.region, r.language))))
        LogPrintA(2, "UiCtlDistrict: language %d not offered", r.language);
    // Emptied first, so that FillNumbers finds no earlier number to keep and the record's own
    // number is selected below. A district of -1 selects "any".
    FrameSendMessage(numbers, CTL_DROP_MSG_CLEAR, 0, 0);
    FillNumbers(c, r.district);
    if (!SelectData(numbers, u32(r.district < 0 ? 0 : r.district)))
        LogPrintA(2, "UiCtlDistrict: district %d not offered", r.district);
    ShowLanguages(c);
    UpdateChooserEnable(c);
}

// Reports the answer and closes; the parent may have closed it already.
void Close(Chooser* c, u32 code, const UiDistrictRecord* r) {
    // The frame id is copied because the parent may destroy the chooser during the notification,
    // after which c must not be used. The tests below work with the id alone.
    const u32 frame = c->frameId;
    FrameNotifyParent(frame, code, uintptr_t(r), 0);
    if (FrameIsValid(frame) && !FrameIsDestroying(frame)) FrameDestroy(frame);
}

void OnChooserNotify(Chooser* c, const FrNotifyInfo* n) {
    if (!n) return;
    switch (n->childId) {
        case kUiChooserOk:
            if (n->code == CTL_BTN_NOTIFY_ACTIVATED) {
                const Selection s = Read(c);
                if (c->map == kUiDistrictNoMap || s.code == kUiDistrictNoRegion ||
                    s.language == kUiDistrictNoLanguage || s.number < 0) {
                    LogPrintA(2, "UiCtlDistrict: OK without a complete selection");
                    // The chooser stays open, so the player can complete the selection or cancel.
                    return;
                }
                const UiDistrictRecord r{c->map, s.code, s.language, s.number};
                Close(c, UI_DISTRICT_NOTIFY_OK, &r);
            }
            break;
        case kUiChooserCancel:
            if (n->code == CTL_BTN_NOTIFY_ACTIVATED) Close(c, UI_DISTRICT_NOTIFY_CANCEL, nullptr);
            break;
        case kUiChooserNumbers:
            if (n->code == CTL_DROP_NOTIFY_SELECTED) {
                Preview(c);
            } else if (n->code == CTL_DROP_NOTIFY_OPENED) {
                const u32 list = Child(c, kUiChooserNumbers);
                // With a request already out, the popup is shut again and no second request is
                // sent.
                if (c->locked) {
                    CtlDropListClose(list);
                    return;
                }
                const Selection s = Read(c);
                const u32 state = CountsState(c->map, s.code);
                // Closed in every case: it opens again at once with current counts, or when the
                // counts message arrives. With no map or no known region it stays closed.
                CtlDropListClose(list);
                if (state == 1) {
                    FillNumbers(c, s.number);
                    CtlDropListOpen(list);
                } else if (c->map != kUiDistrictNoMap && KnownRegion(s.code)) {
                    RequestCounts(c->map, s.code);
                    c->locked = true;
                    UpdateChooserEnable(c);
                }
            }
            break;
        case kUiChooserLanguages:
            if (n->code == CTL_DROP_NOTIFY_SELECTED) {
                // A new language can mean another region code (item 3 covers codes 1, 3 and 4), so
                // the numbers are filled again. The selected number is kept if it is still
                // offered.
                FillNumbers(c, -1);
                UpdateChooserEnable(c);
                Preview(c);
            }
            break;
        case kUiChooserRegions:
            if (n->code == CTL_DROP_NOTIFY_SELECTED) {
                // The languages depend on the region and the numbers on both, so the fills go in
                // that order, and the preview comes last because it reads all three lists.
                FillLanguages(c);
                FillNumbers(c, -1);
                ShowLanguages(c);
                UpdateChooserEnable(c);
                Preview(c);
            }
            break;
        default: break;
    }
}

FrSizeF ButtonSize(u32 button) {
    return button ? FrameMeasure(button, {1e6f, 1e6f}) : FrSizeF{0, 0};
}

class CSelector : public Selector {
public:
    void OnAttach(uintptr_t) override {
        FrameSetMouseFlags(frameId, 0, ~0u);
        const u32 list = FrameCreate(frameId, kListStyle, kUiDistrictList, UiCtlDropListProc, 0, nullptr);
        CtlDropListSetPopupHeight(list, kPopupHeight);
        // Needs the list created above. It carries over the frame's enabled state for the case
        // where no enable message follows.
        UpdateEnable(this);
        for (u32 code : kNotices) FrameRegisterNotify(frameId, code);
    }
    void OnEnable(uintptr_t) override { UpdateEnable(this); }
    void OnChildNotify(uintptr_t w) override { IUiCtlDistrict::OnChildNotify(this, reinterpret_cast<const FrNotifyInfo*>(w)); }
    void OnSize(uintptr_t w) override {
        const auto* m = reinterpret_cast<const FrSizeMsg*>(w);
        const u32 list = ListOf(this);
        if (!m || !list) return;
        FrSizeF size = FrameMeasure(list, {m->clientWidth, m->clientHeight});
        // The height stays as measured; just the width is stretched.
        if (FrameTestStyle(frameId, UI_DISTRICT_STYLE_FULL_WIDTH)) size.w = m->clientWidth;
        FrameSetRect(list, {0, 0}, size);
    }
    void OnMeasure(uintptr_t w) override {
        const auto* m = reinterpret_cast<const FrMeasureMsg*>(w);
        if (const u32 list = ListOf(this); m && list)
            FrameAnswerMeasure(w, {m->availableWidth, FrameMeasure(list, {m->availableWidth, m->availableHeight}).h});
    }
    u32 OnControl(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
        switch (info->code) {
            case UI_DISTRICT_MSG_SET: SetCurrent(this, reinterpret_cast<const UiDistrictRecord*>(w)); return 0;
            case UI_MSG_PARTY_ERROR:
            case UI_MSG_TRAVEL_CANCELLED:
                SetBusy(this, UI_DISTRICT_BUSY_TRAVEL, false);
                ResetShown(this);
                return 0;
            case UI_MSG_PARTY_STATE_ACTIVE:
                // A missing flag or a flag other than 0 leaves the travel under way.
                if (const auto* flag = reinterpret_cast<const u32*>(w); flag && *flag == 0) {
                    SetBusy(this, UI_DISTRICT_BUSY_TRAVEL, false);
                    ResetShown(this);
                }
                return 0;
            case UI_MSG_DISTRICT_COUNTS:
                // An answer for another map or region, or one this selector did not wait for, is
                // ignored. The owner may have changed the district since the request.
                if (s32(u32(w)) == current.map && s32(u32(l)) == current.region && (busy & UI_DISTRICT_BUSY_COUNTS)) {
                    // Clearing the bit enables the list again, and the rebuild puts in the new
                    // numbers; both come before the popup opens.
                    SetBusy(this, UI_DISTRICT_BUSY_COUNTS, false);
                    Rebuild(this);
                    if (const u32 list = ListOf(this)) CtlDropListOpen(list);
                }
                return 0;
            default: return FrameDefProc(info, w, l);
        }
    }
};

const Selector* Find(u32 frame) {
    return UiCtlInstanceOf<CSelector>(frame, UiCtlDistrictProc);
}

void LayOutChooser(Chooser* c, const FrSizeMsg* m) {
    const u32 ok = Child(c, kUiChooserOk), cancel = Child(c, kUiChooserCancel);
    const FrSizeF a = ButtonSize(ok), b = ButtonSize(cancel);
    const float band = std::max(a.h, b.h);
    // The buttons are set from the right edge inwards. At a client width of 400 with Cancel 100
    // and OK 120 wide, Cancel starts at 300 and OK at 180.
    if (cancel) FrameSetRect(cancel, {m->clientWidth - b.w, 0}, b);
    if (ok) FrameSetRect(ok, {m->clientWidth - b.w - a.w, 0}, a);
    // The lists side by side above the buttons: the number list and the
    // language list at their widest, the region list in the rest.
    float right = m->clientWidth;
    const float y = band, h = std::max(0.0f, m->clientHeight - band);
    const u32 numbers = Child(c, kUiChooserNumbers), languages = Child(c, kUiChooserLanguages),
              regions = Child(c, kUiChooserRegions);
    // Works from the right with the widths the last measuring stored. At 400 wide with 80 for
    // numbers and 90 for languages, numbers start at 320, languages at 230, and the regions take 0
    // to 230; with languages hidden they take 0 to 320.
    right -= c->widest[0];
    if (numbers) FrameSetRect(numbers, {right, y}, {c->widest[0], h});
    if (languages && FrameIsVisible(languages)) {
        right -= c->widest[1];
        FrameSetRect(languages, {right, y}, {c->widest[1], h});
    }
    if (regions) FrameSetRect(regions, {0, y}, {std::max(0.0f, right), h});
}

void MeasureChooser(Chooser* c, FrMeasureMsg* m) {
    const u32 ids[3] = {kUiChooserNumbers, kUiChooserLanguages, kUiChooserRegions};
    float lists = 0, tallest = 0;
    for (u32 i = 0; i < 3; ++i) {
        const u32 list = Child(c, ids[i]);
        if (!list) continue;
        const FrSizeF s = FrameMeasure(list, {m->availableWidth, m->availableHeight});
        c->widest[i] = std::max(c->widest[i], s.w);
        // A hidden language list still updates its widest value but adds nothing to the chooser's
        // size.
        if (i == 1 && !FrameIsVisible(list)) continue;
        lists += c->widest[i];
        tallest = std::max(tallest, s.h);
    }
    const FrSizeF a = ButtonSize(Child(c, kUiChooserOk)), b = ButtonSize(Child(c, kUiChooserCancel));
    *m->out = {std::max(a.w + b.w, lists), tallest + std::max(a.h, b.h)};
}

class CChooser : public Chooser {
public:
    static void OnClassQuery(FrClassQuery* q) {
        *q->outBase = UiCtlDlgProc;
        if (q->outFlags) *q->outFlags = 0x20;
        if (q->outParam) *q->outParam = 0;
    }
    // The chooser hears its children and lays itself out alone: the dialog
    // look under it never sees these.
    bool OnAnswer(const FrMsgInfo* info, uintptr_t w, uintptr_t) {
        if (info->code == FrMsgChildNotify) {
            OnChooserNotify(this, reinterpret_cast<const FrNotifyInfo*>(w));
            return true;
        }
        // The cast happens before the code is tested, but m is read just after the code has
        // matched.
        if (const auto* m = reinterpret_cast<const FrSizeMsg*>(w); info->code == FrMsgSize && m) {
            LayOutChooser(this, m);
            return true;
        }
        if (auto* m = reinterpret_cast<FrMeasureMsg*>(w); info->code == FrMsgMeasure && m && m->out) {
            MeasureChooser(this, m);
            return true;
        }
        return false;
    }
    void OnAttach(uintptr_t) override {
        const u32 ok = UiMakeButton(frameId, kUiChooserOk, 0x9300, UI_NO_TEXT);
        // 0x400 is the bit OpenChooser sets when the selector has the travel style.
        UiSetButtonText(ok, FrameTestStyle(frameId, 0x400) ? kTextOkTravel : kTextOk);
        const u32 cancel = UiMakeButton(frameId, kUiChooserCancel, 0x8B00, kTextCancel);
        for (u32 b : {ok, cancel}) FrameSetHandlerFlags(b, UiCtlBtnProc, UI_BTN_MIN100, 0);
        // The lists start empty and therefore disabled; UI_DISTRICT_MSG_SET fills them through
        // Load.
        for (u32 id : {kUiChooserNumbers, kUiChooserLanguages, kUiChooserRegions})
            FrameCreate(frameId, kListStyle, id, UiCtlDropListProc, 0, nullptr);
        CtlDropListSetPopupHeight(Child(kUiChooserNumbers), kPopupHeight);
        UpdateChooserEnable(this);
        FrameRegisterNotify(frameId, UI_MSG_DISTRICT_COUNTS);
    }
    u32 OnControl(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
        switch (info->code) {
            case UI_DISTRICT_MSG_SET: Load(this, reinterpret_cast<const UiDistrictRecord*>(w)); return 0;
            case UI_MSG_DISTRICT_COUNTS:
                // The region is compared with the one selected now, and the answer counts just
                // while the chooser is locked.
                if (locked && s32(u32(w)) == map && s32(u32(l)) == Read(this).code) {
                    locked = false;
                    UpdateChooserEnable(this);
                    FillNumbers(this, Read(this).number);
                    // Runs a second time because FillNumbers may have changed the number of
                    // entries, which decides whether the list is enabled.
                    UpdateChooserEnable(this);
                    if (const u32 list = Child(kUiChooserNumbers)) CtlDropListOpen(list);
                }
                return 0;
            default: return FrameDefProc(info, w, l);
        }
    }
};

}  // namespace IUiCtlDistrict

using namespace IUiCtlDistrict;

UiDistrictKey UiCtlDistrictDecodeKey(u32 key) {
    // The reverse of KeyPack; the s8 casts bring back the sign of the region and the language.
    const UiDistrictKey k{s8(key >> 24), s8(key >> 16), (key >> 12) & 0xF, s32(key & kUiDistrictMaxNumber)};
    KV_ASSERTM(k.kind <= kKindNumbered, "UiCtlDistrict: entry kind");
    return k;
}

u32 UiCtlDistrictProc(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
    return UiCtlBind<CSelector>::Proc(info, w, l);
}

u32 UiCtlDistrictChooserProc(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
    return UiCtlBind<CChooser>::Proc(info, w, l);
}

// Builds the selector's entries in display order and returns the index to select, or -1. The order
// is "any" and the numbers of the current district, the shown record, other languages of the
// region, a way to or from international, and "other". The function touches no frame, so it can be
// called without a selector.
s32 UiCtlDistrictBuildList(const UiDistrictRecord& current, const UiDistrictRecord& shown, const u32* kept,
                           std::vector<u32>* keys) {
    keys->clear();
    const u32 account = s_services.AccountCode();
    const s32 textLanguage = s32(s_services.TextLanguage());
    const UiDistrictRecord c = Known(current, "UiCtlDistrict"), sh = Known(shown, "UiCtlDistrict");
    // A district the tables do not know lists nothing.
    if (!KnownRegion(c.region) || c.language == kUiDistrictNoLanguage) return -1;
    AddEntry(keys, c.region, c.language, kKindAny, 0);
    const s32 n = Numbers(c.map, c.region, c.language);
    for (s32 i = 1; i <= n; ++i) AddEntry(keys, c.region, c.language, kKindNumbered, i);
    // A current number past the count gets its own entry: with 3 counted and district 5 the
    // numbers are 1, 2, 3, 5.
    if (c.district > n) AddEntry(keys, c.region, c.language, kKindNumbered, c.district);
    // Shown is added just when the entries so far lack it. With 3 counted and current district 5
    // in the same region and language, shown 2 is already there, while shown 7 is added.
    if ((sh.region != c.region || sh.language != c.language || (sh.district > n && sh.district != c.district)) &&
        sh.map != kUiDistrictNoMap && KnownRegion(sh.region) && sh.language != kUiDistrictNoLanguage)
        AddRecordEntry(keys, sh);
    for (s32 e : Languages(c.region))
        if (e != c.language && (e == 0 || e == textLanguage)) AddEntry(keys, c.region, e, kKindAny, 0);
    if (!SingleChoice(c, account)) {
        if (c.region == kUiDistrictIntl) {
            const s32 region = s32(s_services.NumberPref(kNumberPrefRegion)),
                      language = s32(s_services.NumberPref(kNumberPrefLanguage));
            // The way back from international. The stored preference is used if the account may go
            // there and the region keeps the language unchanged; otherwise the account's own
            // region is offered with a language derived from the text language.
            if (KnownRegion(region) && language >= 0 && language <= 10 && Allowed(account, region) &&
                ServerLanguage(region, language) == language) {
                AddEntry(keys, region, language, kKindAny, 0);
            } else if (KnownRegion(s32(account))) {
                AddEntry(keys, s32(account), ServerLanguage(s32(account), textLanguage), kKindAny, 0);
            } else {
                LogPrintA(2, "UiCtlDistrict: account region code %u is unknown", account);
            }
        } else if (Allowed(account, kUiDistrictIntl)) {
            AddEntry(keys, kUiDistrictIntl, 0, kKindAny, 0);
        }
        AddEntry(keys, kUiDistrictNoRegion, kUiDistrictNoLanguage, kKindOther, 0);
    }
    if (kept) {
        // The kept key wins if the new list still has it; if not, the current district is
        // selected.
        const UiDistrictKey k = UiCtlDistrictDecodeKey(*kept);
        const s32 i = FindKey(*keys, k);
        if (i >= 0) return i;
    }
    return FindKey(*keys, KeyOf(c));
}

const u16* UiCtlDistrictEntryText(u32 key) {
    const UiDistrictKey k = UiCtlDistrictDecodeKey(key);
    // Must come before the name lookup, because this key has no region and RegionLanguageName
    // would assert.
    if (k.kind == kKindOther) return TextGet(kTextOther);
    const u16* what = k.kind == kKindAny ? TextGet(kTextAny) : TextFormat(kTextNumber, {TextNum(1, u32(k.number))});
    return TextFormat(kTextEntry, {TextCoded(10, RegionLanguageName(k.region, k.language)), TextCoded(11, what)});
}

std::vector<u32> UiCtlDistrictRegionItems(u32 account) {
    std::vector<u32> items;
    // This is the display order. Several codes can share an item, so the inner loop just marks it,
    // and an account allowed codes 1, 3 and 4 still gets item 3 once.
    for (u32 item : {0u, 4u, 3u, 1u, 2u, 5u}) {
        bool listed = false;
        for (s32 code : {6, 5, 4, 3, 2, 1, 0, kUiDistrictIntl})
            if (ItemOfCode(code) == item && Allowed(account, code)) listed = true;
        if (listed) items.push_back(item);
    }
    return items;
}

std::vector<u32> UiCtlDistrictLanguageItems(u32 item, u32 account) {
    if (item >= kRegionItems) return {};
    // Relies on the international region having at least one language, since front() on an empty
    // vector is undefined.
    if (item == 5) return {u32(Languages(kUiDistrictIntl).front())};
    // The set sorts the items and removes duplicates: every language of code 6 maps to item 7, so
    // item 1 offers a single entry.
    std::set<u32> items;
    for (s32 code = 6; code >= 0; --code) {
        if (ItemOfCode(code) != item || !Allowed(account, code)) continue;
        for (s32 e : Languages(code)) items.insert(u32(LanguageItemOf(code, e)));
    }
    return std::vector<u32>(items.begin(), items.end());
}

std::vector<u32> UiCtlDistrictNumberItems(s32 map, s32 code, s32 language, s32 requested) {
    std::vector<u32> items{0};
    const s32 n = code == kUiDistrictNoRegion ? 1 : Numbers(map, code, language);
    for (s32 i = 1; i <= n; ++i) items.push_back(u32(i));
    // With 3 districts known, a request for 5 gives 0, 1, 2, 3, 5, while a request for 2 or -1
    // gives 0 to 3.
    if (requested > n) items.push_back(u32(std::min<s32>(requested, s32(kUiDistrictMaxNumber))));
    return items;
}

UiDistrictRecord UiCtlDistrictChooserRecord(s32 map, u32 item, s32 languageItem, s32 number) {
    // A missing region or language makes both none, so a record is not half filled. The number
    // passes through unchanged, even -1, and callers check it.
    const bool none = item >= kRegionItems || languageItem < 0 || languageItem >= kUiDistrictNoLanguage;
    const s32 code = none ? kUiDistrictNoRegion : CodeOfItem(item, languageItem);
    const s32 language = code == kUiDistrictNoRegion ? kUiDistrictNoLanguage : ServerLanguage(code, languageItem);
    return {map, code, language, number};
}

UiDistrictRecord UiCtlDistrictKnown(const UiDistrictRecord& record) {
    return Known(record, "UiCtlDistrict");
}

UiDistrictRecord UiCtlDistrictGetCurrent(u32 frame) {
    const Selector* s = Find(frame);
    return s ? s->current : kNone;
}

UiDistrictRecord UiCtlDistrictGetShown(u32 frame) {
    const Selector* s = Find(frame);
    return s ? s->shown : kNone;
}

u32 UiCtlDistrictGetBusy(u32 frame) {
    const Selector* s = Find(frame);
    return s ? s->busy : 0;
}

void UiCtlDistrictSetHooksForTest(const UiCtlDistrictServices* services) {
    s_services = services ? *services : kReal;
    // Members left null fall back to the real functions, so a test can replace a single one and
    // the callers need no null test.
    if (!s_services.AccountCode) s_services.AccountCode = kReal.AccountCode;
    if (!s_services.TextLanguage) s_services.TextLanguage = kReal.TextLanguage;
    if (!s_services.PlayerDistrict) s_services.PlayerDistrict = kReal.PlayerDistrict;
    if (!s_services.NumberPref) s_services.NumberPref = kReal.NumberPref;
    if (!s_services.CountsState) s_services.CountsState = kReal.CountsState;
    if (!s_services.CountsGet) s_services.CountsGet = kReal.CountsGet;
}

UiDistrictRecord UiGetPreferredDistrict(u32 map) {
    // A map past the table gives no map, and district 0 means any.
    UiDistrictRecord r{map < kConstMissionCount ? s32(map) : kUiDistrictNoMap, kUiDistrictNoRegion,
                       kUiDistrictNoLanguage, 0};
    const s32 region = s32(PrGetNumber(kUiPrefDistrictRegion));
    const s32 language = s32(PrGetNumber(kUiPrefDistrictLanguage));
    // What the game frame writes: a region 0 to 6 or international, a language up to 17.
    if ((region >= 0 && region <= 6) || region == kUiDistrictIntl) r.region = region;
    // Checked apart from the region, so one of the two can be none while the other is used.
    if (language >= 0 && language <= 17) r.language = language;
    return r;
}

/*
 * Shows a fading panel of news entries that open and close on a click. Panel gathers the items in
 * Rebuild, first from the message file filtered by language and region, then from the yearly
 * calendar, then from the two rotations, and creates one Entry for each, the first one open. If
 * GcGetMotd does not return 0, Rebuild registers for posted messages and stops; the region event
 * later runs it again. The collecting functions only append to a vector and touch no frames, so
 * their call order decides the display order.
 */
#include "ui/account/ActMotd.h"

#include <string>

#include "base/rtl/ByteLe.h"
#include "base/rtl/Log.h"
#include "base/rtl/Time.h"
#include "base/rtl/TokenTable.h"
#include "const/ConstTime.h"
#include "engine/controls/CtlBtn.h"
#include "engine/controls/CtlFrameList.h"
#include "engine/controls/CtlText.h"
#include "engine/controls/CtlTextMl.h"
#include "engine/controls/CtlView.h"
#include "frames/FrApi.h"
#include "frames/FrContent.h"
#include "frames/FrCursor.h"
#include "frames/FrForm.h"
#include "frames/FrLayoutPass.h"
#include "frames/FrModel.h"
#include "frames/FrMsg.h"
#include "frames/FrText.h"
#include "net/gc/GcApi.h"
#include "platform/storage/File.h"
#include "text/TextApi.h"
#include "ui/UiApi.h"
#include "ui/UiCtlInstance.h"
#include "ui/UiLanguage.h"
#include "ui/controls/UiCtlDlg.h"
#include "ui/controls/UiCtlSmall.h"

namespace IActMotd {

constexpr u32 kEventRegion = 10;
constexpr float kFadeSeconds = 0.25f;
constexpr u32 kFrameArt = 192406;
constexpr u32 kToggleSound = 175330;
constexpr float kEntryWidth = 310;
constexpr u32 kHeaderFlags = 0x110;
constexpr u32 kLinkUnits = 256;

// The low 16 bits stand for languages and the bits from 0x10000 up for regions. ActMotdMask builds
// its value by shifting into the same two halves, so the two must change together.
constexpr TokenPair kTokens[] = {
    {u"LangEnglish", 0x1},     {u"LangKorean", 0x2},    {u"LangFrench", 0x4},   {u"LangGerman", 0x8},
    {u"LangItalian", 0x10},    {u"LangSpanish", 0x20},  {u"LangCHT", 0x40},     {u"LangCHS", 0x80},
    {u"LangJPN", 0x100},       {u"LangPolish", 0x200},  {u"LangRussian", 0x400}, {u"LocAmerica", 0x10000},
    {u"LocKorea", 0x20000},    {u"LocEurope", 0x40000}, {u"LocCHT", 0x80000},   {u"LocJPN", 0x100000},
    {u"LocCHS", 0x200000},     {u"LocCHN", 0x400000},
};

// Built on the first call and kept for the life of the program, so the pairs are loaded into the
// table once.
const TokenTable& Tokens() {
    static const TokenTable table = [] {
        TokenTable t;
        TokenTableInit(&t, u32(std::size(kTokens)), kTokens);
        return t;
    }();
    return table;
}

// Both ends are UTC and carry no year; ActMotdCollectCalendar supplies the current one. toNextYear
// puts the end in the year after the start.
struct Window {
    u32 fromMonth, fromDay, fromHour;
    u32 toMonth, toDay, toHour;
    bool toNextYear;
    u32 header, body;
};
// The window over New Year needs two rows with the same texts. On 1 January the December row is
// computed for the coming December and does not match, so the row starting on 1 January covers the
// remainder. Rows may overlap: on 16 April both 99841 and 99843 are listed.
constexpr Window kCalendar[] = {
    {1, 24, 20, 2, 7, 20, false, 99835, 99836},   {6, 20, 19, 7, 4, 19, false, 99845, 99846},
    {10, 11, 19, 11, 2, 20, false, 99855, 99856}, {12, 12, 20, 1, 2, 20, true, 99859, 99860},
    {1, 1, 0, 1, 2, 20, false, 99859, 99860},     {3, 7, 19, 3, 21, 19, false, 99837, 99838},
    {4, 1, 7, 4, 2, 7, false, 99839, 99840},      {4, 3, 19, 4, 17, 19, false, 99841, 99842},
    {4, 15, 19, 5, 6, 19, false, 99843, 99844},   {7, 17, 19, 7, 31, 19, false, 99847, 99848},
    {8, 18, 19, 9, 1, 19, false, 99849, 99850},   {9, 6, 19, 9, 20, 19, false, 99851, 99852},
    {10, 1, 7, 11, 1, 8, false, 99853, 99854},    {11, 14, 20, 11, 28, 20, false, 99857, 99858},
};

// value is matched against the current rotation value, and the other two are the text ids to show
// for it.
struct Rotation {
    u32 value, header, body;
};
constexpr Rotation kNineWeek[] = {{24, 100075, 100076},  {12, 100069, 100070},  {25, 100073, 100074},
                                  {23, 100081, 100082},  {128, 100085, 100086}, {129, 100079, 100080},
                                  {130, 100071, 100072}, {131, 100077, 100078}, {132, 100083, 100084}};
constexpr Rotation kSixWeek[] = {{28, 100057, 100058}, {9, 100065, 100066},  {14, 100063, 100064},
                                 {92, 100067, 100068}, {6, 100059, 100060}, {30, 100061, 100062}};

// Seconds since 2001 of a UTC calendar hour; years before 2001 count negative.
s64 Seconds2001(u32 year, u32 month, u32 day, u32 hour) {
    // File time counts 100 ns units from 1601, hence the division by ten million. The constant
    // subtracted below is the 400 years from 1601 to 2001: 146097 days of 86400 seconds.
    OsTimeFields f{year, month, 0, day, hour, 0, 0};
    const u64 fileTime = OsTimeFieldsToFileTime(&f);
    return s64(fileTime / 10000000u) - s64(12622780800u);
}

u32 Child(u32 f, u32 id) {
    const u32 c = FrameGetChild(f, id);
    return c && !FrameIsDestroying(c) ? c : 0;
}

// An entry's text: the text id's, or the literal wrapped as plain text.
void SetEntryText(u32 control, u32 id, const char16_t* literal) {
    if (id == kActMotdLiteral) {
        TextBuffer text;
        TextBufferSetFormat(&text, 8, {TextStr(7, literal ? literal : u"")});
        CtlTextMlSetText(control, TextChars(text.Ptr()));
    } else {
        CtlTextMlSetText(control, TextChars(TextGet(id)));
    }
}

class Entry final : public UiCtlInstance {
public:
    void OnAttach(uintptr_t w) override {
        // w is the address of the parameter pointer. The structure and its strings belong to
        // Panel::Rebuild's locals, so they are used here and not kept. Without a parameter both
        // texts are empty literals.
        const auto* p = w ? *reinterpret_cast<const ActMotdEntryParam* const*>(w) : nullptr;
        const u32 f = frameId;
        const u32 arrow = FrameCreate(f, 0, kActMotdEntryArrow, UiCtlExpandArrowProc, 0, nullptr);
        FrameSetRect(arrow, {0, 0}, {16, 16});
        const u32 header = FrameCreate(f, 0x300, kActMotdEntryHeader, CtlTextMlProc, 0, nullptr);
        CtlTextMlSetFlags(header, kHeaderFlags);
        const u32 body = FrameCreate(f, 0x301, kActMotdEntryBody, CtlTextMlProc, 0, nullptr);
        FrameShow(body, 0);
        SetEntryText(header, p ? p->headerId : kActMotdLiteral, p ? p->header : nullptr);
        SetEntryText(body, p ? p->textId : kActMotdLiteral, p ? p->text : nullptr);
        // Value 6 matches bit 0x40, LangCHT, in kTokens, because ActMotdMask shifts by this same
        // setting. It selects another header font and pure white text.
        const bool asian = UiLanguageGet(kUiLanguageText) == 6;
        FrameSetFont(header, asian ? 1 : 7);
        const u32 color = asian ? 0xFFFFFFFF : 0xFFF0F0F0;
        CtlTextMlSetTextColor(header, &color);
        FrameSetStandardCursor(header, 1);
        FrameSetStandardCursor(arrow, 1);
        // Comes last because Set looks up the body and arrow created above. Otherwise the entry
        // stays closed, matching the hidden body.
        if (p && p->expanded) Set(true);
    }
    void OnChildNotify(uintptr_t w) override {
        const auto* n = reinterpret_cast<const FrNotifyInfo*>(w);
        // A press on the arrow or header toggles the entry, and so does a link inside the header;
        // only links in the body are opened as URLs.
        if ((n->childId == kActMotdEntryArrow && n->code == FrNotifyMouseDown) ||
            (n->childId == kActMotdEntryHeader && (n->code == FrNotifyMouseDown || n->code == CTL_TEXT_ML_NOTIFY_LINK))) {
            char16_t name[8];
            FileIdToName(kToggleSound, name);
            UiSoundPlay(name, 0);
            Set(!expanded);
        } else if (n->childId == kActMotdEntryBody && n->code == CTL_TEXT_ML_NOTIFY_LINK) {
            char16_t link[kLinkUnits + 1] = {};
            CtlTextMlGetLinkText(n->frameId, u32(n->wparam), kLinkUnits, link);
            // The buffer has one unit more than the limit passed above, so this ends the string
            // even when the link fills all 256.
            link[kLinkUnits] = 0;
            UiOpenUrlW(link);
        }
    }
    // Stacks upward from y 10: the body first when open, then the header above it. With a 100-unit
    // body and a 20-unit header, the header sits at y 120 and the arrow at 120 + 20 - 13 = 127,
    // its top 3 units above the header's.
    void OnSize(uintptr_t w) override {
        const auto* s = reinterpret_cast<const FrSizeMsg*>(w);
        if (!s || s->clientWidth == 0 || s->clientHeight == 0) return;
        const u32 header = IActMotd::Child(frameId, kActMotdEntryHeader), body = IActMotd::Child(frameId, kActMotdEntryBody);
        const u32 arrow = IActMotd::Child(frameId, kActMotdEntryArrow);
        float y = 10;
        if (expanded && body) {
            const FrSizeF b = FrameMeasure(body, {kEntryWidth, 0});
            FrameSetRect(body, {20, 10}, b);
            y = 10 + b.h + 10;
        }
        const FrSizeF h = header ? FrameMeasure(header, {kEntryWidth, 0}) : FrSizeF{0, 0};
        if (header) FrameSetRect(header, {20, y}, h);
        if (arrow) FrameSetRect(arrow, {0, y + h.h - 16 + 3}, {16, 16});
    }
    // Must add up to what OnSize lays out. For a 20-unit header a closed entry is 40 high; a
    // 100-unit body adds 110, giving 150, which leaves 10 units above the header. Both methods
    // measure at kEntryWidth so that the text wraps alike.
    void OnMeasure(uintptr_t w) override {
        const auto* m = reinterpret_cast<const FrMeasureMsg*>(w);
        if (!m || !m->out) return;
        const u32 header = IActMotd::Child(frameId, kActMotdEntryHeader), body = IActMotd::Child(frameId, kActMotdEntryBody);
        const FrSizeF h = header ? FrameMeasure(header, {kEntryWidth, 0}) : FrSizeF{0, 0};
        m->out->w = h.w;
        m->out->h = h.h + 20;
        if (expanded && body) m->out->h += FrameMeasure(body, {kEntryWidth, 0}).h + 10;
    }

private:
    // The state is changed before the layout is invalidated, because OnMeasure and OnSize read it
    // to decide whether the body takes up room.
    void Set(bool on) {
        expanded = on;
        if (const u32 body = IActMotd::Child(frameId, kActMotdEntryBody)) FrameShow(body, on);
        FrameInvalidateLayout(frameId);
        if (const u32 arrow = IActMotd::Child(frameId, kActMotdEntryArrow)) CtlBtnSetChecked(arrow, on);
    }
    bool expanded = false;
};

class Panel final : public UiCtlInstance {
public:
    void OnAttach(uintptr_t) override {
        const u32 f = frameId;
        const u32 announce = FrameCreate(f, 0, kActMotdAnnounce, CtlTextProc, 0, u"Announce");
        CtlTextSetText(announce, TextChars(TextGet(33250)));
        FrameSetFont(announce, 8);
        CtlViewCreate content{0, CtlFrameListProc, 0};
        FrameCreate(f, 0x8000, kActMotdList, UiCtlViewProc, reinterpret_cast<uintptr_t>(&content), u"List");
        // Fully transparent from the start, so the panel stays unseen until Rebuild has entries to
        // fade in.
        FrameSetAlpha(f, 0);
        FrameRegisterNotify(f, FrMsgFontsChanged);
        Rebuild();
        FrameApplyLayout(f, u"Motd");
    }
    void OnPaint(uintptr_t w) override {
        const auto* p = reinterpret_cast<const FrPaintInfo*>(w);
        if (!p || !(p->layers & 1)) return;
        char16_t name[8];
        FileIdToName(kFrameArt, name);
        FrameAddTextureThirds(frameId, p->client, name, {128, 128}, 7, 0, 1, nullptr);
    }
    void OnGetMargins(uintptr_t l) override {
        if (l) *reinterpret_cast<FrRectF*>(l) = {16, 16, 16, 16};
    }
    void OnFontsChanged(uintptr_t) override { Rebuild(); }
    void OnPosted(uintptr_t w) override {
        const auto* m = reinterpret_cast<const FrPostedMsg*>(w);
        if (!m || m->code != kEventRegion || !listening) return;
        // The flag and the registration are dropped before Rebuild runs, so that it can register
        // again if GcGetMotd still does not return 0. Clearing them afterwards would cancel that
        // new wait.
        listening = false;
        FrameUnregisterNotify(frameId, FrMsgPosted);
        Rebuild();
    }

private:
    // Also runs on a font change, so it fades out first and builds the list anew. With no items it
    // never fades back in, and the panel stays invisible.
    void Rebuild() {
        const u32 f = frameId;
        FrameFade(f, 1.0f, 0.0f, kFadeSeconds, 0);
        s32 region = -1;
        if (GcGetMotd(&region) != 0) {
            // The flag keeps repeated calls during the wait, such as font changes, from
            // registering twice.
            if (!listening) FrameRegisterNotify(f, FrMsgPosted);
            listening = true;
            return;
        }
        const u32 view = IActMotd::Child(f, kActMotdList);
        if (!view) return;
        const u32 list = CtlViewCreateContent(view, 0, CtlFrameListProc, 0);
        std::vector<ActMotdItem> items;
        const HProfile profile = ProfileCreate();
        char16_t name[8];
        FileIdToName(kActMotdFileId, name);
        // If the file cannot be added, its items are skipped and the calendar and rotation items
        // still appear.
        if (ProfileAddFile(profile, name))
            ActMotdCollectFile(profile, ActMotdMask(u32(UiLanguageGet(kUiLanguageText)), region), &items);
        HandleClose(profile);
        ActMotdCollectCalendar(TimeGetSeconds2001(), &items);
        ActMotdCollectRotations(ConstRotationNineWeek(), ConstRotationSixWeek(), &items);
        for (u32 key = 0; key < items.size() && list; ++key) {
            const ActMotdItem& it = items[key];
            // The pointers refer to strings inside items, which outlives the loop. Only key 0
            // opens, so the open entry is the first file item, or the first calendar or rotation
            // item when the file gives none.
            const ActMotdEntryParam p{it.header.c_str(), it.text.c_str(), it.headerId, it.textId, key == 0};
            CtlFrameListAddItem(list, 0, key, ActMotdEntryProc, reinterpret_cast<uintptr_t>(&p));
        }
        if (!items.empty()) FrameFade(f, 0.0f, 1.0f, kFadeSeconds, 0);
    }
    bool listening = false;
};

}  // namespace IActMotd

using namespace IActMotd;

// Language 2 with region 2 gives 0x4 | 0x40000, which is LangFrench with LocEurope. A negative
// region counts as 0, LocAmerica, and an index of 16 or more sets no bit, which also keeps the
// shifts in range.
u32 ActMotdMask(u32 language, s32 region) {
    const u32 r = region < 0 ? 0 : u32(region);
    return (language < 16 ? 1u << language : 0) | (r < 16 ? 0x10000u << r : 0);
}

// Reads words separated by spaces or tabs and ORs their values: "LangEnglish LocEurope" gives
// 0x40001. Null or empty text succeeds with 0. At the first unknown word it returns false, with
// bits holding the words before it, so the caller must not use them.
bool ActMotdParseFlags(const char16_t* text, u32* bits, std::u16string* unknown) {
    *bits = 0;
    std::u16string word;
    for (const char16_t* p = text ? text : u"";; ++p) {
        if (*p && *p != u' ' && *p != u'\t') {
            word += *p;
            continue;
        }
        if (!word.empty()) {
            u32 value = 0;
            if (!TokenTableFind(&Tokens(), word.c_str(), &value)) {
                if (unknown) *unknown = word;
                return false;
            }
            *bits |= value;
            word.clear();
        }
        // Tested only after the word is handled, so a last word with no blank after it still
        // counts.
        if (!*p) return true;
    }
}

void ActMotdCollectFile(HProfile profile, u32 mask, std::vector<ActMotdItem>* out) {
    const HProfSectionEnum sections = ProfileSectionEnumCreate(profile);
    // The names are copied and the enumeration closed before any section is read, so the loop
    // below does not depend on the enumerator's strings.
    std::vector<std::u16string> names;
    while (const char16_t* s = ProfileSectionEnumNext(sections)) names.emplace_back(s);
    HandleClose(sections);
    for (const std::u16string& name : names) {
        std::u16string lower = name;
        for (char16_t& c : lower)
            if (c >= u'A' && c <= u'Z') c = char16_t(c + 32);
        // This section holds no message. The name was lowered for ASCII letters, so its case in
        // the file does not matter.
        if (lower == u"chatfilter") continue;
        u32 exact = 0, partial = 0;
        std::u16string unknown;
        if (!ActMotdParseFlags(ProfileGetString(profile, name.c_str(), u"exact", u"", 0), &exact, &unknown) ||
            !ActMotdParseFlags(ProfileGetString(profile, name.c_str(), u"partial", u"", 0), &partial, &unknown)) {
            std::string token;
            // The log line takes narrow text, so non-ASCII characters are written as question
            // marks.
            for (char16_t c : unknown) token += c < 0x80 ? char(c) : '?';
            LogPrintA(2, "Unknown flag token '%s' in MotD file", token.c_str());
            continue;
        }
        // Each exact bit must be in the mask, while one matching partial bit is enough. For mask
        // 0x40001, exact "LocEurope" with partial "LangEnglish LangFrench" passes. Exact with two
        // languages cannot pass, as the mask carries one at most. A section with neither key is
        // shown to everyone.
        if ((exact & mask) != exact || (partial && !(partial & mask))) continue;
        ActMotdItem item;
        item.header = ProfileGetString(profile, name.c_str(), u"header", u"", 0);
        item.text = ProfileGetString(profile, name.c_str(), u"text", u"", 0);
        out->push_back(std::move(item));
    }
}

void ActMotdCollectCalendar(u32 seconds2001, std::vector<ActMotdItem>* out) {
    // Converted back to calendar fields only to learn the current year, which the table rows lack.
    OsTimeFields now{};
    OsTimeFileTimeToFields(&now, TimeSeconds2001ToFileTime(seconds2001));
    const s64 t = s64(seconds2001);
    for (const Window& w : kCalendar) {
        const s64 from = Seconds2001(now.year, w.fromMonth, w.fromDay, w.fromHour);
        const s64 to = Seconds2001(now.year + (w.toNextYear ? 1 : 0), w.toMonth, w.toDay, w.toHour);
        // Both ends are exclusive. The comparison is signed because Seconds2001 can be negative.
        if (from < t && t < to) {
            ActMotdItem item;
            item.headerId = w.header;
            item.textId = w.body;
            out->push_back(std::move(item));
        }
    }
}

void ActMotdCollectRotations(u32 nineWeek, u32 sixWeek, std::vector<ActMotdItem>* out) {
    // Adds the first row with this value and stops, so each table gives at most one item. A value
    // not in the table adds nothing; 24 in the nine-week table gives texts 100075 and 100076.
    auto add = [out](const Rotation* rows, size_t count, u32 value) {
        for (size_t i = 0; i < count; ++i) {
            if (rows[i].value != value) continue;
            ActMotdItem item;
            item.headerId = rows[i].header;
            item.textId = rows[i].body;
            out->push_back(std::move(item));
            return;
        }
    };
    add(kNineWeek, std::size(kNineWeek), nineWeek);
    add(kSixWeek, std::size(kSixWeek), sixWeek);
}

u32 ActMotdProc(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
    return UiCtlBind<Panel>::Proc(info, w, l);
}

u32 ActMotdEntryProc(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
    return UiCtlBind<Entry>::Proc(info, w, l);
}

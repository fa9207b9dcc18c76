// Input-method input over the host's input-method service.

#include "platform/input/ImeInput.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "base/rtl/EdAssert.h"
#include "base/rtl/Heap.h"
#include "host/win/HostIme.h"
#include "platform/input/TsfStore.h"

using namespace host;

namespace IImeInput {

// Notification commands of the input method.
enum : u32 {
    kNoteCloseStatus = 1,
    kNoteOpenStatus = 2,
    kNoteChangeCandidate = 3,
    kNoteCloseCandidate = 4,
    kNoteOpenCandidate = 5,
    kNoteConversionMode = 6,
    kNoteOpenStatusChanged = 8,
    kNotePrivate = 14,
};
// Composition message flags.
constexpr u32 kCompResult = 0x800;
constexpr u32 kCompString = 0x8;
constexpr u32 kModeNative = 0x1;
// Own messages.
constexpr u32 kMsgReading = 0x8002;
constexpr u32 kMsgImeChar = 0x8003;

// State shared by the whole layer, held in the one instance g. tsfInit says that TsfInit
// succeeded, tsfInUse that TSF handles input now; after a switch to a service layout the first
// stays true while the second is false, so the two must be tested separately.
struct Layer {
    bool tsfInit = false, tsfInUse = false, enabled = false, candOpen = false;
    WinId window = 0;
    CImeService* imm = nullptr;   // null: no input-method service (plain keyboard input)
    ImeComposition* comp = nullptr;
    // Per layout.
    u32 lastLayout = 0;
    // Derived from lastLayout by ImeCheckLanguage; vertical and layoutFlag go unchanged into the
    // header of each candidate page.
    u32 language = 0, vertical = 0, layoutFlag = 1;
    // Input-method id, per layout.
    u32 idLayout = 0xFFFFFFFF;
    u32 id = 0, number = 0;
    bool identified = false;
};
Layer g;

// Keys the input method keeps while it processes them: {Ctrl, Shift, key}.
struct KeptKey {
    u8 ctrl, shift, vk;
};
// Matched by ImeGetMessage with both modifiers exact: {1, 0, 0x20} matches key 0x20 with Ctrl down
// and Shift up, but not with both down.
constexpr KeptKey kKeptKeys[] = {
    {1, 0, 0x08}, {1, 0, 0x38}, {1, 0, 0x59}, {1, 0, 0x20}, {1, 0, 0x2E}, {0, 0, 0x5D},
    {0, 0, 0x71}, {0, 0, 0x72}, {0, 0, 0x73}, {0, 0, 0x74}, {0, 1, 0x75}, {1, 0, 0x76},
    {0, 1, 0x76}, {0, 1, 0x77}, {1, 0, 0x78}, {1, 0, 0x79}, {1, 1, 0x79}, {1, 0, 0x7A},
    {1, 0, 0x7B},
};

struct NamedNumber {
    const char* name;
    u32 number;
};
// ImeGetImeId compares only the first five characters, so a file name beginning with "unisp" in
// either case gets number 34.
constexpr NamedNumber kImeNumbers[] = {
    {"winabc.ime", 16}, {"chenhu4.ime", 32}, {"pyjj4.ime", 33}, {"unispim.ime", 34}, {"unispim5.ime", 34},
};
constexpr const char* kKnownFiles[] = {"TINTLGNT.IME", "CINTLGNT.IME", "MSTCIPHA.IME",
                                       "PINTLGNT.IME", "MSSCIPYA.IME", "IMSC40W.IME"};
struct Version {
    u32 langId, major, minor;
};
// Consulted only when the input method offers no reading string; language, major and minor must
// all match an entry.
constexpr Version kKnownVersions[] = {
    {0x404, 4, 2}, {0x404, 4, 3}, {0x404, 4, 4}, {0x404, 5, 0}, {0x404, 5, 1}, {0x404, 5, 2},
    {0x404, 6, 0}, {0x804, 4, 1}, {0x804, 4, 2}, {0x804, 5, 3}, {0x804, 6, 0},
};

// Compares at most n characters, folding ASCII letters only. When b ends before n, a must end
// there too; when n is reached first, the rest of both is ignored. With n = 5, "PYJJ4X" equals
// "pyjj4.ime".
bool EqualNoCase(const std::string& a, const char* b, size_t n) {
    size_t i = 0;
    for (; i < n && b[i]; i++) {
        if (i >= a.size()) return false;
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z') x += 32;
        if (y >= 'A' && y <= 'Z') y += 32;
        if (x != y) return false;
    }
    return i == n || (i == a.size() && !b[i]);
}

// Without a service the fixed layout stands in; its language id 0x0409 maps to IME_LANG_NONE, so
// none of the language-specific branches apply.
u32 LayoutNow() { return g.imm ? g.imm->layout() : 0x04090409; }

// Writes the low byte first and moves the caller's pointer on. Going byte by byte makes the record
// layout independent of alignment, which matters for runs that follow text of odd length.
void PutU32(u8*& p, u32 v) {
    p[0] = u8(v), p[1] = u8(v >> 8), p[2] = u8(v >> 16), p[3] = u8(v >> 24);
    p += 4;
}
void PutU16(u8*& p, u16 v) {
    p[0] = u8(v), p[1] = u8(v >> 8);
    p += 2;
}

// Fills id, number and identified for a layout, and does nothing when that layout was the last one
// asked for. Layouts other than 0x404 and 0x804, or a missing service, leave all three cleared. An
// input method counts as identified if it has a reading string, or if both its file name and its
// version are in the tables.
void ImeGetImeId(u32 layout) {
    if (g.idLayout == layout) return;
    g.idLayout = layout;
    g.id = g.number = 0;
    g.identified = false;
    u32 langId = layout & 0xFFFF;
    if (!g.imm || (langId != 0x404 && langId != 0x804)) return;
    // The low 13 bits of the upper word: layout 0xE0040404 gives 4. Numbers above 5 may then be
    // replaced through the file name.
    g.number = (layout >> 16) & 0x1FFF;
    std::string file = g.imm->fileName();
    if (g.number > 5) {
        for (const NamedNumber& n : kImeNumbers)
            if (EqualNoCase(file, n.name, 5)) g.number = n.number;
    }
    bool reading = g.imm->hasReadingString();
    bool ok = true;
    if (!reading) {
        ok = false;
        for (const char* k : kKnownFiles)
            if (EqualNoCase(file, k, 260)) ok = true;
    }
    u32 ver = g.imm->fileVersion();
    u32 major = ver >> 16, minor = ver & 0xFFFF;
    // Packs version and language into one word: version 5.1 with language 0x404 becomes
    // 0x05010404. ImeHandlePrivate takes it apart with the same shifts.
    g.id = (major << 24) | (minor << 16) | langId;
    if (ok && !reading) {
        ok = false;
        for (const Version& v : kKnownVersions)
            if (v.langId == langId && v.major == major && v.minor == minor) ok = true;
    }
    g.identified = ok;
}

// Refreshes everything that depends on the layout, at most once per change. ImeGetImeId has to run
// first because the IME_LANG_CHS case reads g.identified.
void ImeCheckLanguage(u32 layout) {
    if (layout == g.lastLayout) return;
    g.lastLayout = layout;
    ImeGetImeId(layout);
    g.layoutFlag = 1;
    u32 langId = layout & 0xFFFF;
    g.language = ImeLanguageOf(langId);
    switch (g.language) {
        case IME_LANG_CHT:
            g.vertical = 1;
            if (((layout >> 16) & 0x1FFF) == 6) g.layoutFlag = 0;
            break;
        case IME_LANG_CHS:
            g.vertical = g.identified ? 0 : 1;
            break;
        case IME_LANG_JAPANESE: g.vertical = 1; break;
        case IME_LANG_KOREAN: g.vertical = 0; break;
        default:
            // Reached by Chinese ids that ImeLanguageOf does not class as CHT or CHS: 0x0C04 has
            // primary language 4 but sublanguage 3, and still gets vertical set.
            g.vertical = (langId & 0x3FF) == 0x04 ? 1 : 0;
            break;
    }
}

// Maps the layout number to a compact indicator: 1 to 9 stay as they are, 31 and 32 close up to 10
// and 11, and the rest give 0.
u32 ImeChtIndicator(u32 layout) {
    u32 n = (layout >> 16) & 0x1FFF;
    if (n >= 1 && n <= 9) return n;
    if (n == 31) return 10;
    if (n == 32) return 11;
    return 0;
}

// Works from g.number rather than the layout, so a number assigned by file name counts. 4 and 16
// share indicator 4.
u32 ImeChsIndicator() {
    u32 n = g.number;
    if (n >= 1 && n <= 5) return n;
    switch (n) {
        case 14: return 6;
        case 16: return 4;
        case 33: return 7;
        case 34: return 8;
        default: return 0;
    }
}

// Fills value with 0 when closed, else with 1 in the low half and, for Chinese, the indicator in
// the high half: CHT layout 0xE0040404 gives 0x00040001. g.language must be up to date before the
// call.
void ImeStatusRecord(OsInputRecord& r) {
    u32 layout = LayoutNow();
    bool open = g.imm && g.imm->isOpen();
    // For Korean and Chinese, an open input method that is not in native mode is reported as
    // closed; Japanese is judged by its open state alone.
    if (open && !(g.imm->conversionMode() & kModeNative) &&
        (g.language == IME_LANG_KOREAN || g.language == IME_LANG_CHT || g.language == IME_LANG_CHS))
        open = false;
    if (!open) r.value = 0;
    else if (g.language == IME_LANG_CHT) r.value = (ImeChtIndicator(layout) << 16) | 1;
    else if (g.language == IME_LANG_CHS) r.value = (ImeChsIndicator() << 16) | 1;
    else r.value = 1;
    r.flags = g.language;
    r.kind = OS_INPUT_IME_STATUS;
}

// The language check comes first because ImeStatusRecord reads the g.language it sets.
void ImeLayoutStatus(OsInputRecord& r, u32 layout) {
    ImeCheckLanguage(layout);
    r.x = 0;
    ImeStatusRecord(r);
}

// Replaces the range start..end of the text with s and makes the range cover s. With "abcd", start
// 1, end 3 and s "XYZ", the text becomes "aXYZd" and the range 1..4. The terminator is rewritten
// each time.
void ReplaceRange(ImeComposition& c, const std::u16string& s) {
    u32 len = c.Length();
    // ImeSetRange stores its values unchecked, so they are limited here: a start past the text
    // appends, and an end before start gives an empty range.
    u32 a = std::min(c.start, len), b = std::clamp(c.end, a, len);
    std::u16string all(c.text.Ptr(), len);
    all.replace(a, b - a, s);
    c.text.SetCount(u32(all.size()) + 1);
    std::memcpy(c.text.Ptr(), all.data(), all.size() * 2);
    c.text[u32(all.size())] = 0;
    c.start = a;
    c.end = a + u32(s.size());
}

// Applies the service's strings to g.comp. One message can carry both flags; the result is taken
// first and leaves an empty range behind it, so the new composition string lands after the
// committed text instead of overwriting it.
void ImeHandleComposition(u32 flags) {
    if (!(flags & (kCompResult | kCompString)) || !g.comp) return;
    ImeComposition& c = *g.comp;
    if (flags & kCompResult) {
        std::u16string s = g.imm ? g.imm->resultString() : std::u16string();
        if (s.size() > 255) s.resize(255);
        ReplaceRange(c, s);
        c.start = c.end;
        c.caret = c.end;
        c.composing = 0;
    }
    if (flags & kCompString) {
        std::u16string s = g.imm ? g.imm->compositionString() : std::u16string();
        // Here the string is shown as a reading: it is posted as a separate message, whose payload
        // ImeTranslateMessage passes on, and the composition text stays untouched.
        if (g.language == IME_LANG_CHT && !g.identified) {
            void* rec = ImeBuildReadingRecord(s.data(), u32(s.size()), -1, 1);
            OsInputPostRecord(OsInputMsg{g.window, kMsgReading, 0, 0, rec});
            return;
        }
        if (s.size() > 255) s.resize(255);
        ReplaceRange(c, s);
        u32 cursor = g.imm ? g.imm->cursorPos() : 0;
        // The cursor is relative to the composition string, so it is limited to that string's
        // length and shifted by start to become a position in the whole text.
        c.caret = c.start + std::min<u32>(cursor, u32(s.size()));
        c.composing = 1;
        c.interim = g.language == IME_LANG_KOREAN ? 1 : 0;
        c.runCount = 0;
        if (g.language == IME_LANG_JAPANESE && g.imm) {
            std::vector<u8> attrs = g.imm->compositionAttributes();
            std::vector<u32> clauses = g.imm->compositionClauses();
            if (attrs.size() > 256) attrs.resize(256);
            if (clauses.size() > 256) clauses.resize(256);
            u32 len = u32(s.size());
            // Turns clause offsets into runs. Offsets {0, 2, 5} with length 5 give 0..2 and 2..5,
            // and the 5 ends the loop. A last offset below the length instead opens a run to the
            // end with attribute 0.
            for (size_t i = 0; i < clauses.size() && c.runCount < 256; i++) {
                u32 b = clauses[i];
                if (b >= len) break;
                u32 next = i + 1 < clauses.size() ? std::min(clauses[i + 1], len) : len;
                u32 attr = i + 1 < clauses.size() ? (b < attrs.size() ? attrs[b] : 0) : 0;
                if (attr > 5) attr = 6;
                // Run positions are in the whole text, hence the added start; attributes above 5
                // have been folded to 6.
                c.runs[c.runCount++] = ImeRun{c.start + b, c.start + next, attr};
            }
        }
    }
}

// Builds the page of candidates to show, or returns null when there are none. The block becomes
// the message payload and has to be released with MemFree.
void* ImeBuildCandidateRecord() {
    ImeCandidates list;
    if (!g.imm || !g.imm->candidates(list) || list.count == 0) return nullptr;
    // Indexing is bounded by the strings really delivered, while the record still reports
    // list.count as the total.
    u32 count = std::min<u32>(list.count, u32(list.strings.size()));
    // Zero becomes 1 so the division below is defined; sizes above 9 become 10.
    u32 pageSize = list.pageSize ? list.pageSize : 1;
    if (pageSize > 9) pageSize = 10;
    u32 pageStart = list.pageStart;
    // For Japanese the page is worked out from the selection: selection 13 with page size 9 gives
    // page start 9.
    if (g.language == IME_LANG_JAPANESE && list.selection != pageStart)
        pageStart = (list.selection / pageSize) * pageSize;
    u32 pageEnd = std::min(count, pageStart + pageSize);
    if (g.language == IME_LANG_CHS && (g.identified || g.number == 4)) {
        // Pages of at most 9 characters in all, from the start; the one with the selection.
        u32 start = 0;
        while (start < count) {
            u32 end = start, chars = 0;
            // The first string of a page is taken whatever its length, otherwise one longer than 9
            // characters would stop the loop from advancing. Lengths 4, 3, 3, 5 give pages 0..2
            // and 2..4, as 4 + 3 + 3 exceeds 9.
            while (end < count && (end == start || chars + list.strings[end].size() <= 9))
                chars += u32(list.strings[end++].size());
            // The test for the last page also catches a selection beyond the list, which then
            // shows that last page.
            if (list.selection < end || end == count) {
                pageStart = start;
                pageEnd = end;
                break;
            }
            start = end;
        }
        pageSize = pageEnd - pageStart;
    }
    // -1 stands for no highlighted entry, used for Korean and for Chinese input methods that were
    // not identified.
    s32 selection = s32(list.selection);
    if (g.language == IME_LANG_KOREAN ||
        ((g.language == IME_LANG_CHT || g.language == IME_LANG_CHS) && !g.identified))
        selection = -1;
    std::vector<std::u16string> page;
    std::vector<const char16_t*> ptrs;
    for (u32 i = pageStart; i < pageEnd; i++) {
        std::u16string s;
        for (char16_t ch : list.strings[i])
            if (ch > 32 && s.size() < 255) s.push_back(ch);
        page.push_back(s);
    }
    // Pointers are collected only once page is complete: growing the vector moves its strings and
    // would leave earlier pointers dangling.
    for (auto& s : page) ptrs.push_back(s.c_str());
    return ImeBuildCandidatePage(g.vertical, list.count, g.layoutFlag, selection, pageStart, pageSize,
                                 ptrs.data(), u32(ptrs.size()));
}

void* ImeReadReading() {
    if (!g.imm || !g.imm->hasReadingString()) return nullptr;
    std::u16string s;
    s32 caret = -1;
    bool vertical = false;
    if (!g.imm->readingString(s, caret, vertical)) return nullptr;
    // A caret at or past the end of the string is reported as -1, the same as no caret.
    if (caret < 0 || caret >= s32(s.size())) caret = -1;
    return ImeBuildReadingRecord(s.data(), u32(s.size()), caret, vertical ? 0 : 1);
}

// Handles an identified input method's private notice. The reading is attached only while no
// candidate list is open, and regardless of the result; the result depends on whether lparam is
// one of the codes for that version group.
int ImeHandlePrivate(OsInputMsg* m) {
    if (!g.identified) return 0;
    if (!g.candOpen) m->payload = ImeReadReading();
    u32 major = (g.id >> 24) & 0xFF, minor = (g.id >> 16) & 0xFF, lang = g.id & 0xFFFF;
    auto is = [&](u32 l, u32 a, u32 b) { return lang == l && major == a && minor == b; };
    bool oldIds = is(0x804, 4, 1) || is(0x404, 4, 2) || is(0x804, 4, 2) || is(0x404, 4, 3) ||
                  is(0x404, 4, 4);
    bool newIds = is(0x404, 5, 0) || is(0x404, 5, 1) || is(0x404, 5, 2) || is(0x804, 5, 3) ||
                  is(0x404, 6, 0) || is(0x804, 6, 0);
    intptr_t lp = m->lparam;
    if (oldIds && (lp == 1 || lp == 2)) return 1;
    if (newIds && (lp == 16 || lp == 17 || lp == 26 || lp == 27 || lp == 28)) return 1;
    return 0;
}

// Decides whether a typed character should be posted as kMsgImeChar. It is ruled out for
// identified input methods, for numbers 33 and 34, while Shift is down, and for some keypad keys;
// the rest depends on the open state and conversion mode.
bool IsImeChar(u32 ch) {
    u32 layout = LayoutNow();
    if (!g.imm || layout <= 0x1FFFFFFF || g.identified) return false;
    if (g.number == 33 || g.number == 34) return false;
    if (KeyGetState(KeyShift) & 0x8000) return false;
    auto padDown = [](u32 vk) { return (KeyGetState(vk) & 0x8000) != 0; };
    if (g.number == 4 || g.number == 5) {
        static const struct { char16_t ch; u32 vk; } kPad[] = {
            {u'*', 0x6A}, {u'+', 0x6B}, {u',', 0x6C}, {u'-', 0x6D}, {u'.', 0x6E}, {u'/', 0x6F}};
        for (auto& p : kPad)
            if (p.ch == ch && padDown(p.vk)) return false;
    }
    // Keypad digit keys run from 0x60 in digit order, so '7' is checked against key 0x67.
    if (g.number == 5 && ch >= u'0' && ch <= u'9' && padDown(0x60 + (ch - u'0'))) return false;
    // Bit 0 of the key state is the toggle, so this asks whether Caps Lock is on, not whether it
    // is held.
    if (g.number == 4 && (KeyGetState(KeyCapital) & 1)) return true;
    return g.imm->isOpen() && g.imm->conversionMode() != 0x500;
}

// Clears both cached layouts, so the next ImeCheckLanguage works everything out again with the
// service present.
void LoadImm() {
    g.imm = ImeServiceGet();
    g.lastLayout = 0;
    g.idLayout = 0xFFFFFFFF;
}

void FreePayload(const OsInputMsg& m) {
    if (m.payload) MemFree(m.payload);
}

}  // namespace IImeInput

using namespace IImeInput;

// Splits a language id into its low 10 bits and the sublanguage above them: 0x0404 is 4 and 1,
// giving CHT; 0x0804 is 4 and 2, giving CHS. Japanese and Korean ignore the sublanguage.
u32 ImeLanguageOf(u32 langId) {
    u32 primary = langId & 0x3FF, sub = (langId >> 10) & 0x3F;
    if (primary == 0x04) return sub == 1 ? IME_LANG_CHT : sub == 2 ? IME_LANG_CHS : IME_LANG_NONE;
    if (primary == 0x11) return IME_LANG_JAPANESE;
    if (primary == 0x12) return IME_LANG_KOREAN;
    return IME_LANG_NONE;
}

ImeComposition* ImeInputCreate() {
    // One layer per process: a second device window starts it afresh.
    delete g.comp;
    // The old composition has to be deleted before this assignment, which drops the pointer to it.
    // Pointers returned by an earlier call are invalid from then on.
    g = Layer{};
    // The low byte of the version word is the major version, so TSF is tried from 6 up and only
    // with the top bit clear.
    if (!(SystemVersionWord() & 0x80000000) && (SystemVersionWord() & 0xFF) >= 6) {
        g.tsfInit = TsfInit() != 0;
        if (g.tsfInit) g.tsfInUse = LayoutNow() < 0x20000000;
    }
    if (!g.tsfInUse) LoadImm();
    g.comp = new ImeComposition;
    // The text holds its terminator from the start; the other functions keep the count at length +
    // 1.
    g.comp->text.Add(0);
    ImeCheckLanguage(LayoutNow());
    return g.comp;
}

// The window is kept for posted readings and for layout switches. On the service path the input
// method stays detached until ImeInputEnable.
void ImeInputAttach(WinId window) {
    g.window = window;
    if (g.tsfInit) TsfAttach(window);
    if (g.imm && !g.tsfInUse) g.imm->associate(window, false);
}

namespace {
// Kept outside Layer, so creating or destroying the layer does not reset it.
u32 gKeyboardDisabled = 0;
}

void ImeSetKeyboardDisabled(u32 disabled) {
    gKeyboardDisabled = disabled ? 1 : 0;
}

u32 ImeIsKeyboardDisabled() {
    return gKeyboardDisabled;
}

// Switches on whichever path is active and records the wish in g.enabled, from which a later
// layout switch or focus change restores it.
void ImeInputEnable(WinId window) {
    if (g.tsfInUse) TsfEnable();
    else if (g.imm) g.imm->associate(window, true);
    g.enabled = true;
}

void ImeInputDisable(WinId window) {
    if (g.tsfInUse) TsfDisable();
    else if (g.imm) g.imm->associate(window, false);
    g.enabled = false;
}

// The window gets its input method back before the state is cleared. The composition from
// ImeInputCreate is freed here and must not be used afterwards.
void ImeInputDestroy(WinId window) {
    if (g.imm) g.imm->associate(window, true);
    if (g.tsfInit) TsfShutdown();
    delete g.comp;
    g = Layer{};
}

void ImeCandidateSelect(u32 list, u32 index) {
    if (g.tsfInUse) TsfCandidateSelect(index);
    else if (g.imm) g.imm->act(ImeAction::SelectCandidate, list, index);
}

// Selects the entry and then makes it the start of the page. Does nothing while TSF is in use.
void ImeCandidatePage(u32 list, u32 index) {
    if (g.tsfInUse || !g.imm) return;
    g.imm->act(ImeAction::SelectCandidate, list, index);
    g.imm->act(ImeAction::SetPageStart, list, index);
}

void ImeCandidateClose(u32 list) {
    if (g.tsfInUse) TsfCandidateAbort();
    else if (g.imm) g.imm->act(ImeAction::CloseCandidates, list, 0);
}

void ImeCompositionComplete() {
    if (g.tsfInUse) TsfTerminateComposition();
    else if (g.imm) g.imm->act(ImeAction::CompleteComposition, 0, 0);
}

// On TSF, cancelling and completing are the same call; only the service path tells them apart.
void ImeCompositionCancel() {
    if (g.tsfInUse) TsfTerminateComposition();
    else if (g.imm) g.imm->act(ImeAction::CancelComposition, 0, 0);
}

void ImeCandidatePageDown() { KeySynth(KeyNext, false); }
void ImeCandidatePageUp() { KeySynth(KeyPrior, false); }

// count excludes the terminator. TSF gets the text whenever it was initialised, even if not in
// use, so both copies agree after a layout switch. The range and caret are left alone; ImeSetRange
// sets them.
void ImeCompositionSetText(const char16_t* text, u32 count) {
    if (g.comp) {
        g.comp->text.SetCount(count + 1);
        if (count) std::memcpy(g.comp->text.Ptr(), text, size_t(count) * 2);
        g.comp->text[count] = 0;
    }
    if (g.tsfInit) TsfSetText(text, count);
}

void ImeSetRange(u32 caret, u32 start, u32 end) {
    if (g.comp) {
        g.comp->caret = caret;
        g.comp->start = start;
        g.comp->end = end;
    }
    if (g.tsfInit) TsfSetSelection(caret, start, end);
}

void ImeSetTextExtent(const Rect& rect) {
    if (g.tsfInit) TsfSetTextExtent(rect);
}

void ImeSetUiLessMode(int programDraws) {
    if (g.tsfInit) TsfSetUiLessMode(programDraws);
}

// First stage for a window message: updates g.comp or attaches a payload to m, from which
// ImeTranslateMessage then makes the record. While TSF is in use it leaves messages alone.
int ImeFilterMessage(OsInputMsg* m) {
    if (g.tsfInUse) return 0;
    bool popup = (WinGetStyle(m->window) & StylePopup) != 0;
    switch (m->message) {
        case MsgChar:
            if (g.language == IME_LANG_CHS && IsImeChar(u32(m->wparam) & 0xFFFF))
                OsInputPostRecord(OsInputMsg{m->window, kMsgImeChar, m->wparam, m->lparam, nullptr});
            return 0;
        case MsgInputLangChange:
        case MsgImeStartComposition:
        case MsgImeEndComposition:
            return 1;
        case MsgImeComposition:
            ImeHandleComposition(u32(m->lparam));
            return 1;
        case MsgImeSetContext:
            return popup ? 1 : 0;
        case MsgImeNotify:
            switch (m->wparam) {
                case kNoteCloseStatus:
                case kNoteOpenStatus:
                case kNoteConversionMode:
                case kNoteOpenStatusChanged:
                    return popup ? 1 : 0;
                case kNoteChangeCandidate:
                case kNoteOpenCandidate:
                    if (m->lparam != 1) return 0;
                    g.candOpen = true;
                    // A null record leaves the payload empty and gives 0, although candOpen is
                    // already set and keeps ImeHandlePrivate from reading the reading string.
                    m->payload = ImeBuildCandidateRecord();
                    return m->payload ? 1 : 0;
                case kNoteCloseCandidate:
                    if (m->lparam != 1) return 0;
                    g.candOpen = false;
                    return (g.language == IME_LANG_CHS && g.number == 16) ? 0 : 1;
                case kNotePrivate:
                    return ImeHandlePrivate(m);
                default:
                    return 1;
            }
        default:
            return 0;
    }
}

// Second stage: returns 1 when out holds a record. A payload either moves to r.data, where the
// receiver owns it, or is freed here when the message yields nothing.
int ImeTranslateMessage(const OsInputMsg& m, OsInputRecord* out) {
    KV_ASSERTM(out, "ImeInput");
    OsInputRecord& r = *out;
    if (g.tsfInit && m.message == MsgInputLangChange) {
        u32 layout = u32(m.lparam);
        // Layouts with the top three bits set go to the service, others to TSF: 0xE0040404 >> 29
        // is 7, 0x04090409 >> 29 is 0. The service is loaded on first need.
        if ((layout >> 29) == 7) {
            if (!g.imm) LoadImm();
            g.tsfInUse = false;
            if (g.imm) g.imm->associate(g.window, g.enabled);
        } else {
            // The window's input method is attached again before TSF takes over, undoing what the
            // service path may have detached.
            if (g.imm) g.imm->associate(g.window, true);
            g.tsfInUse = true;
            if (g.enabled) TsfEnable();
            else TsfDisable();
            FreePayload(m);
            return 0;
        }
    }
    if (g.tsfInUse || !g.comp) {
        FreePayload(m);
        return 0;
    }
    auto withPayload = [&](u32 kind) {
        if (!m.payload) return 0;
        r.kind = kind;
        r.data = m.payload;
        return 1;
    };
    switch (m.message) {
        case MsgInputLangChange:
            ImeLayoutStatus(r, u32(m.lparam));
            return 1;
        case MsgImeSetContext:
            if (!m.wparam) return 0;
            ImeLayoutStatus(r, LayoutNow());
            return 1;
        case MsgImeEndComposition: {
            ImeComposition& c = *g.comp;
            // Collapses the range to its end, so the finished text is kept and the next
            // composition goes after it. The shared code below then reports the ended state.
            c.start = c.end;
            c.caret = c.composing = c.interim = c.runCount = 0;
            [[fallthrough]];
        }
        case MsgImeComposition: {
            ImeComposition& c = *g.comp;
            r.kind = OS_INPUT_IME_COMPOSITION;
            // The record is a copy, so later changes to g.comp do not affect one already handed
            // out.
            r.data = ImeBuildCompositionRecord(c.text.Ptr(), c.Length(), c.start, c.end, c.caret,
                                               c.composing, c.interim, c.runs, c.runCount);
            return 1;
        }
        case MsgImeNotify:
            switch (m.wparam) {
                case kNoteChangeCandidate: return withPayload(OS_INPUT_IME_CANDIDATE_CHANGE);
                case kNoteOpenCandidate: return withPayload(OS_INPUT_IME_CANDIDATE_OPEN);
                case kNoteCloseCandidate:
                    r.kind = OS_INPUT_IME_CANDIDATE_CLOSE;
                    r.value = r.flags = 0;
                    return 1;
                case kNoteConversionMode:
                case kNoteOpenStatusChanged:
                    ImeStatusRecord(r);
                    return 1;
                case kNotePrivate: return withPayload(OS_INPUT_IME_READING);
                default: FreePayload(m); return 0;
            }
        case kMsgReading:
            return withPayload(OS_INPUT_IME_READING);
        default:
            FreePayload(m);
            return 0;
    }
}

// Counterpart of ImeTranslateMessage for the messages 0x8004 to 0x800A; payloads pass to the
// receiver through r.data.
int ImeTranslateTsfMessage(const OsInputMsg& m, OsInputRecord* out) {
    KV_ASSERTM(out, "ImeInput");
    OsInputRecord& r = *out;
    auto withPayload = [&](u32 kind) {
        if (!m.payload) return 0;
        r.kind = kind;
        r.data = m.payload;
        return 1;
    };
    switch (m.message) {
        case 0x8004: {
            if (!m.payload) return 0;
            // This payload is a whole OsInputRecord, so it is copied out and the carrier freed at
            // once.
            std::memcpy(&r, m.payload, sizeof r);
            MemFree(m.payload);
            return 1;
        }
        case 0x8005: return withPayload(OS_INPUT_IME_COMPOSITION);
        case 0x8006: return withPayload(OS_INPUT_IME_CANDIDATE_OPEN);
        case 0x8007: return withPayload(OS_INPUT_IME_CANDIDATE_CHANGE);
        case 0x8008:
            r.kind = OS_INPUT_IME_CANDIDATE_CLOSE;
            r.value = r.flags = 0;
            return 1;
        case 0x8009: return withPayload(OS_INPUT_IME_READING);
        case 0x800A:
            r.kind = OS_INPUT_IME_READING_END;
            r.value = r.flags = 0;
            return 1;
        default:
            return 0;
    }
}

int ImePeekMessage(Msg* m) {
    if (g.tsfInUse) return TsfPeekMessage(m) ? 1 : 0;
    return MsgPeek(*m, false) ? 1 : 0;
}

// Returns 0 only when TsfGetMessage does. On the TSF path eaten comes from the key handlers, on
// the service path from kKeptKeys.
int ImeGetMessage(Msg* m, int* eaten) {
    *eaten = 0;
    if (g.tsfInUse) {
        if (!TsfGetMessage(m)) return 0;
        if (m->msg == MsgKeyDown) *eaten = TsfKeyDown(*m);
        else if (m->msg == MsgKeyUp) *eaten = TsfKeyUp(*m);
        return 1;
    }
    MsgGet(*m);
    // While the input method is processing a key, wp holds only KeyProcess; the real key has to be
    // asked from the service before it can be looked up.
    if ((m->msg == MsgKeyDown || m->msg == MsgSysKeyDown) && m->wp == KeyProcess && g.imm) {
        u32 vk = g.imm->processedKey();
        u8 ctrl = (KeyGetState(KeyControl) & 0x8000) ? 1 : 0;
        u8 shift = (KeyGetState(KeyShift) & 0x8000) ? 1 : 0;
        for (const KeptKey& k : kKeptKeys)
            if (k.vk == vk && k.ctrl == ctrl && k.shift == shift) *eaten = 1;
    }
    return 1;
}

void ImeFocusGained(WinId) {
    if (g.tsfInUse) {
        if (g.enabled) TsfEnable();
        else TsfDisable();
    }
    // No language bar on this host: nothing to hide or restore.
}

void ImeFocusLost(WinId) {}

// Lays out eight u32 header fields, the terminated text, then 12 bytes per run. For "ab" with one
// run, textBytes is 6 and runBytes 12, so the block takes 50 bytes.
void* ImeBuildCompositionRecord(const char16_t* text, u32 count, u32 start, u32 end, u32 caret,
                                u32 composing, u32 interim, const ImeRun* runs, u32 runCount) {
    u32 textBytes = (count + 1) * 2, runBytes = runCount * 12;
    u8* block = static_cast<u8*>(MemAlloc(32 + textBytes + runBytes, 0, __FILE__, __LINE__));
    u8* p = block;
    for (u32 v : {start, end, caret, composing, interim, runCount, textBytes, runBytes}) PutU32(p, v);
    for (u32 i = 0; i < count; i++) PutU16(p, u16(text[i]));
    PutU16(p, 0);
    for (u32 i = 0; i < runCount; i++) {
        PutU32(p, runs[i].start);
        PutU32(p, runs[i].end);
        PutU32(p, runs[i].attribute);
    }
    return block;
}

// Each character takes four bytes, the upper two zero, and there is no terminator: three
// characters need 16 + 12 bytes. A caret of -1 is stored as 0xFFFFFFFF.
void* ImeBuildReadingRecord(const char16_t* text, u32 count, s32 caret, u32 horizontal) {
    u8* block = static_cast<u8*>(MemAlloc(16 + size_t(count) * 4, 0, __FILE__, __LINE__));
    u8* p = block;
    for (u32 v : {horizontal, count, u32(caret), count * 4}) PutU32(p, v);
    for (u32 i = 0; i < count; i++) {
        PutU16(p, u16(text[i]));
        PutU16(p, 0);
    }
    return block;
}

// The block has a fixed size whatever the strings need; the zero fill covers the unused room.
void* ImeBuildCandidatePage(u32 vertical, u32 total, u32 layoutFlag, s32 selection, u32 pageStart,
                            u32 pageSize, const char16_t* const* strings, u32 stringCount) {
    u8* block = static_cast<u8*>(MemAlloc(32 + IME_CANDIDATE_STRING_ROOM, MEM_ZERO, __FILE__, __LINE__));
    u8* p = block + 32;
    u32 bytes = 0, n = 0;
    for (; n < stringCount; n++) {
        u32 len = 0;
        while (strings[n][len]) len++;
        // Stops at the first string that does not fit whole, so the header's n can be smaller than
        // stringCount.
        if (bytes + (len + 1) * 2 > IME_CANDIDATE_STRING_ROOM) break;
        for (u32 i = 0; i < len; i++) PutU16(p, u16(strings[n][i]));
        PutU16(p, 0);
        bytes += (len + 1) * 2;
    }
    // The header is written last because n and bytes are known only after the strings; "ab" and
    // "c" give n 2 and bytes 10.
    u8* h = block;
    for (u32 v : {vertical, total, layoutFlag, u32(selection), pageStart, pageSize, n, bytes}) PutU32(h, v);
    return block;
}

const ImeComposition* ImeGetComposition() { return g.comp; }
int ImeIsTsfInUse() { return g.tsfInUse ? 1 : 0; }

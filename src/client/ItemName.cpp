// Composing item names and descriptions from an item's modifier words. The
// composer only chains text ids and parameters; every word comes from the
// language files. Modifier words come from the server: an argument past a
// table reads as none rather than reaching a table's assertion.

#include "client/ItemName.h"

#include "base/rtl/EdAssert.h"
#include "client/ItCliApi.h"
#include "const/ConstAttrib.h"
#include "const/ConstChar.h"
#include "const/ConstItem.h"
#include "const/ConstSkill.h"
#include "text/TextApi.h"

#include <cstdlib>

namespace {

// Marks the absence of a text in the tables and helpers below. Most users test for it before
// adding a line; where a text must still be nested in another, TextGet(kNone) fills the place.
constexpr u32 kNone = kTextNone;

// Composer flags.
enum : u32 {
    // These bits are the composer's own and mostly differ from the caller's displayFlags: display
    // bit 0x1 becomes kWrap (0x4) and 0x400 becomes kShowCount (0x8). Some come from the caller
    // and stay fixed, others are set while words are read and change how later lines or the name
    // are built.
    kKind2Made = 0x1,
    kClassPrefix = 0x2,
    kWrap = 0x4,
    kShowCount = 0x8,
    kSpecialTaken = 0x10,
    kPrefixTaken = 0x20,
    kSuffixTaken = 0x40,
    kSkipModifiers = 0x80,
    kExtraLine = 0x100,
    kFlag200 = 0x200,
    kRequirement = 0x400,
    kClosingLine = 0x800,
    kIgnoreParts = 0x1000,
    kAltFormats = 0x2000,
};

// Indexed by lineKind. Entry 2 has no wrapper because Finish turns kind 2 into one of 3 to 7
// before it looks here. Kind 8 is used by the extra amount's closing line.
constexpr u32 kWrappers[9] = {2366, 2363, kNone, 2364, 2370, 2368, 2371, 65820, 71727};
// Three words read this table with different offsets: 611 uses its argument as the index, 606 adds
// 3 and 615 adds 2 to its byte. Argument 0 of word 606 thus gives entry 3, text 2446. The empty
// entries at both ends yield no line, and moving an entry changes all three.
constexpr u32 kGrades[11] = {kNone, 2444, 2445, 2446, 2448, 2449, 2450, 2447, 74690, 74699, kNone};
constexpr u32 kType5[5] = {69416, 69417, 69418, 69419, 69420};

// A zero in the table is a gap, so code 13 and code 30 both come back as kNone. Callers can
// therefore use one test for unknown and unassigned codes.
u32 ClassText(u32 c) {
    static constexpr u32 t[30] = {0,   34036, 931,   956,   948, 946,   950,   936,   940, 32224,
                                  960, 32222, 952,   0,     911, 944,   942,   0,     0,   923,
                                  938, 958,   0,     32219, 32220, 954, 38863, 36382, 18450, 51773};
    return c < 30 && t[c] ? t[c] : kNone;
}

// Groups 45 to 50 stand for several attributes at once, and each entry is a text id rather than an
// attribute index. Any other value returns null with a count of 0, which callers take to mean a
// single attribute or none.
const u32* AttrGroup(u32 g, u32* count) {
    static constexpr u32 g45[] = {2104, 2078, 2092, 2098, 2146};
    static constexpr u32 g46[] = {2078, 2080, 2082, 2084};
    static constexpr u32 g47[] = {2092, 2086, 2090, 2088};
    static constexpr u32 g48[] = {2098, 2094, 2096, 2100, 2102};
    static constexpr u32 g49[] = {2104, 2106, 2110, 2108};
    static constexpr u32 g50[] = {2144, 2148, 2150, 2146};
    switch (g) {
        case 45: *count = 5; return g45;
        case 46: *count = 4; return g46;
        case 47: *count = 4; return g47;
        case 48: *count = 5; return g48;
        case 49: *count = 4; return g49;
        case 50: *count = 4; return g50;
        default: *count = 0; return nullptr;
    }
}

// Where a common row takes its value from.
enum Src : u8 { kSigned, kArg, kByte, kWide, kSignedWide, kHundred };

// A format of 0 works only for the kSigned source, which then chooses by sign; kSignedWide always
// chooses by sign. Other sources pass the format straight on, so a row with a text and such a
// source needs one. A row without a text only queues its qualifier, and its format and source are
// not read.
struct Row {
    u16 id;
    u16 qualifier;  // 0 none
    u32 text;       // 0 none
    u16 format;     // 0: 2436, or 2430 with the absolute value of a negative one
    Src src;
};

// Rows of the common shape: an optional qualifier text and a line of
// `format` with (10 text, 1 value).
constexpr Row kRows[] = {
    {514, 2485, 2372, 2430, kArg},  {515, 0, 2374, 2431, kHundred},   {516, 0, 2375, 2431, kHundred},
    {517, 0, 2379, 2431, kArg},     {518, 0, 2380, 2431, kArg},       {520, 2487, 56143, 0, kSigned},
    {521, 2488, 56143, 2430, kArg}, {522, 2490, 56143, 0, kSigned},   {523, 0, 2383, 0, kSigned},
    {524, 0, 2385, 2430, kArg},     {525, 0, 2386, 2430, kArg},       {526, 0, 2387, 2430, kArg},
    {527, 0, 2372, 0, kSigned},     {528, 0, 2372, 2436, kByte},      {530, 2477, 0, 0, kArg},
    {531, 2477, 0, 0, kArg},        {533, 2480, 0, 0, kArg},          {534, 2480, 0, 0, kArg},
    {535, 2484, 0, 0, kArg},        {536, 2485, 0, 0, kArg},          {537, 2487, 0, 0, kArg},
    {538, 2492, 0, 0, kArg},        {539, 2491, 0, 0, kArg},          {540, 2488, 0, 0, kArg},
    {541, 0, 2374, 2437, kArg},     {547, 0, 2380, 2437, kArg},       {549, 2478, 0, 0, kArg},
    {550, 2487, 2380, 2437, kArg},  {551, 2492, 2380, 2437, kArg},    {552, 2491, 0, 0, kArg},
    {553, 2488, 2380, 2437, kArg},  {554, 2490, 2380, 2437, kArg},    {557, 0, 2383, 2436, kArg},
    {558, 0, 2072, 0, kSigned},     {559, 2487, 2383, 0, kSigned},    {560, 2492, 2383, 2436, kArg},
    {561, 2491, 2383, 2436, kArg},  {562, 2488, 2383, 2436, kArg},    {563, 0, 2069, 0, kSigned},
    {564, 0, 2386, 2436, kArg},     {565, 0, 2070, 0, kSigned},       {566, 2487, 2386, 0, kSigned},
    {567, 2488, 2386, 2436, kArg},  {568, 2490, 2386, 0, kSigned},    {574, 0, 2373, 2437, kArg},
    {593, 0, 2384, 2438, kByte},    {594, 0, 2388, 2438, kArg},       {596, 0, 2391, 2439, kByte},
    {613, 0, 2071, 0, kSigned},     {619, 0, 56143, 0, kSigned},      {628, 53730, 2372, 2436, kArg},
    {635, 0, 2372, 2438, kArg},     {639, 0, 56143, 2430, kArg},      {649, 0, 2069, 0, kSignedWide},
};

// ComposeWord asks here before its switch, so a row added for an id that also has a case would
// make that case unreachable.
const Row* FindRow(u32 id) {
    for (const Row& r : kRows)
        if (r.id == id) return &r;
    return nullptr;
}

// A null buffer means nothing has been written yet: the first text starts it and later ones are
// appended. No separator is put in.
void Add(const u16*& buf, u32 id, TextParams params = {}) {
    buf = buf ? TextAppendFormat(buf, id, params) : TextFormat(id, params);
}

// Null and empty texts leave the buffer as it was. The first text is taken by pointer, not copied,
// so it must stay valid for as long as the buffer is read.
void AddCoded(const u16*& buf, const u16* coded) {
    if (!coded || !*coded) return;
    buf = buf ? TextConcat(buf, coded) : coded;
}

// The composer's working state. Every composition starts it afresh and nothing
// reads it between compositions, so it lives on the call's stack rather than in
// the thread's item context: a name composed while another is built cannot
// disturb it.
struct ItemNameState {
    u32 attrValue = 0;
    // Attribute indexes go up to 50, so 51 means that no word 633 has named one.
    u32 attrIndex = 51;
    const u16* baseName = nullptr;
    u32 lineKind = 1;
    // Class codes with a text go up to 13; 14 means no class is known, and ClassLine then picks a
    // format without a class name.
    u32 classCode = 14;
    u32 flags = 0;
    u32 specialName = kNone;
    u32 itemFlags = 0;
    u32 type = 0;
    u32 word = 0;
    // Carries a value from one word to a later one: from 8 to 546 or 548, from 579 to 578, and
    // from 600 to 601. The pairs share this one slot, so a word of another pair in between
    // replaces the value.
    u32 pendingValue = 0;
    u32 pendingAttribute = 0;
    u32 targetLine = 2;
    const u16* qualifier = nullptr;
    const u16* prefix = nullptr;
    const u16* line = nullptr;
    // Three blocks of finished lines, chosen by targetLine. They are joined in the order 0, 1, 2
    // at the very end, so a line's place depends first on its block and only then on the order of
    // the words.
    const u16* output[3] = {};
    const u16* suffix = nullptr;

    // Refuses name parts only when 0x10 is set and 0x10000000 is clear. With both bits set, or
    // with 0x10 clear, prefixes and suffixes are accepted.
    bool PartAllowed() const { return (itemFlags & 0x10000010) != 0x10; }

    // Moves the pending line, followed by its qualifier, into the block chosen by targetLine.
    // Without a pending line it returns at once and keeps the qualifier, so a qualifier read
    // before its line waits for the next line that is finished.
    void Finish() {
        if (!line) return;
        // Kind 2 is resolved from the item's flags in a fixed priority: 0x10 first, then 0x400000,
        // then 0x20000, and 3 when none is set. kKind2Made is remembered because NameWith later
        // picks the name's wrapper by it. The resolved kind stays in lineKind until a word sets it
        // again.
        if (lineKind == 2) {
            flags |= kKind2Made;
            if (itemFlags & 0x10)
                lineKind = (itemFlags & 0x10000000) ? 7 : 6;
            else if (itemFlags & 0x400000)
                lineKind = 4;
            else if (itemFlags & 0x20000)
                lineKind = 5;
            else
                lineKind = 3;
        }
        KV_ASSERTM(lineKind <= 8 && kWrappers[lineKind] != kNone, "ItemName: line kind");
        const u16*& out = output[targetLine];
        if (flags & kWrap)
            Add(out, kWrappers[lineKind], {TextCoded(10, line)});
        else
            AddCoded(out, line);
        if (qualifier) {
            const u16* q = TextFormat(2472, {TextCoded(10, qualifier)});
            // 0x600 is kFlag200 together with kRequirement: only a requirement shown under display
            // bit 0x200 gets wrapper 2369, and other qualifiers get 2366.
            if (flags & kWrap)
                Add(out, (flags & 0x600) == 0x600 ? 2369 : 2366, {TextCoded(10, q)});
            else
                AddCoded(out, q);
            // The requirement mark belongs to the qualifier just written. If it stayed, the next
            // line's ordinary qualifier would be wrapped as a requirement.
            flags &= ~kRequirement;
            qualifier = nullptr;
        }
        line = nullptr;
    }
    // A line of its own, finished at once.
    void Line(u32 target, u32 kind, u32 id, TextParams params = {}) {
        // Closes any pending line before the target and kind change; otherwise the older text
        // would move to the new block and run together with this one. A qualifier still waiting
        // without a line is attached to this line.
        Finish();
        targetLine = target;
        lineKind = kind;
        Add(line, id, params);
        Finish();
    }
    void Qualify(u32 id, TextParams params = {}) {
        // Several qualifiers may gather for one line, with text 2475 put between them.
        if (qualifier) Add(qualifier, 2475);
        Add(qualifier, id, params);
    }
    void Requirement(u32 attr, u32 rank) {
        // An index past 50, including the starting 51, adds nothing, so callers may pass attrIndex
        // without testing it.
        if (attr > 50) return;
        Qualify(2473, {TextCoded(10, TextGet(ConstAttribGetName(attr))), TextNum(1, rank)});
        flags |= kRequirement;
    }
    // The common shape: line 1 of kind 2 with format f (10 text t, 1 v).
    void Common(u32 t, u32 f, u32 v) {
        // Only adds to the pending line and does not finish it. Words that follow each other
        // without an end bit therefore share one line, and the last of them decides its block and
        // kind.
        targetLine = 1;
        lineKind = 2;
        Add(line, f, {TextCoded(10, TextGet(t)), TextNum(1, v)});
    }
    // The sign goes into the format and the number is passed as a magnitude: -5 uses 2430 with 5,
    // while 5 and 0 use 2436.
    void Signed(u32 t, s32 v) { Common(t, v >= 0 ? 2436 : 2430, u32(v >= 0 ? v : -v)); }
};

// Splits a modifier word: bits 20 to 29 are the id, bits 8 to 17 the argument and bits 0 to 7 the
// byte; the wide value spans argument and byte. Bit 19 ends the line and bit 18 hides the word,
// both tested in ItemNameCompose. For example, 0x20FBFB00 has id 527, argument 0x3FB (1019) and
// the end bit. Its signed argument is 1019 - 1024 = -5, so row 527 writes text 2372 with format
// 2430 and 5.
struct Word {
    u32 w;
    u32 Id() const { return (w >> 20) & 0x3FF; }
    u32 Byte() const { return w & 0xFF; }
    u32 Arg() const { return (w >> 8) & 0x3FF; }
    s32 SignedArg() const { return (w & 0x20000) ? s32(Arg()) - 1024 : s32(Arg()); }
    u32 Wide() const { return w & 0x3FFFF; }
    s32 SignedWide() const { return (w & 0x20000) ? s32(Wide()) - 0x40000 : s32(Wide()); }
};

// Searches strictly after `from` and stops at the end mark. The cases for 556, 572 and 584 use it
// to stay silent until the last word of their id, so only that one gives a line.
bool LaterHas(const u32* mods, u32 count, u32 from, u32 id) {
    for (u32 i = from + 1; i < count && mods[i] < kItCliModifierEnd; ++i)
        if (Word{mods[i]}.Id() == id) return true;
    return false;
}

// A name-part word: a text of the name-part table as prefix, suffix or special name.
void NamePart(ItemNameState& s, Word w) {
    // Bits 1 to 16 are the table index, bit 0 chooses suffix over prefix, and bit 17 marks a
    // special name, which takes precedence. Low bits of 0xB give index 5 and a suffix.
    const u32 index = (w.w >> 1) & 0xFFFF;
    const u32 text = index < kConstItemTableACount ? ConstItemGetTableA(index) : kNone;
    if (w.w & 0x20000) {
        // For type 8 the text is stored and later replaces the whole name; for other types it
        // becomes a line. The earlier line is finished first so that the two do not merge.
        if (s.type == 8) {
            s.specialName = text;
        } else if (text != kNone) {
            s.Finish();
            s.targetLine = 1;
            s.lineKind = 2;
            Add(s.line, 56261, {TextCoded(10, TextGet(text))});
        }
        s.flags |= kSpecialTaken;
    } else if (w.w & 1) {
        // The first suffix wins: a later part does not replace it. The prefix below follows the
        // same rule.
        if (s.PartAllowed() && !s.suffix && text != kNone) s.suffix = TextGet(text);
        s.flags |= kSuffixTaken;
    } else {
        if (s.PartAllowed() && !s.prefix && text != kNone) s.prefix = TextGet(text);
        s.flags |= kPrefixTaken;
    }
}

// A class line for (byte, arg) with the attribute text `attr`.
void ClassLine(ItemNameState& s, Word w, u32 attrText, bool finish) {
    // The byte and the argument are the two numbers of the line. Without a known class, format
    // 2440 shows them alone; otherwise 2441 adds the class text. kClassPrefix gives the line kind
    // 2, and callers clear that flag afterwards so that later class lines fall back to kind 1.
    if (s.classCode == 14) {
        s.targetLine = 0;
        s.lineKind = 1;
        Add(s.line, 2440, {TextCoded(10, TextGet(2382)), TextNum(1, w.Byte()), TextNum(2, w.Arg())});
    } else {
        s.targetLine = 0;
        s.lineKind = (s.flags & kClassPrefix) ? 2 : 1;
        const u32 cls = s.classCode < 14 ? ConstCharGetTextB(s.classCode) : kNone;
        Add(s.line, 2441,
            {TextCoded(10, TextGet(2382)), TextCoded(11, TextGet(cls)), TextNum(1, w.Byte()), TextNum(2, w.Arg())});
    }
    // Callers that write one line for each attribute of a group need every line closed with its
    // own requirement. Word 584 passes false and leaves its line open until its end bit or another
    // Finish.
    if (finish) {
        if (attrText != kNone) {
            s.Qualify(2473, {TextCoded(10, TextGet(attrText)), TextNum(1, s.attrValue)});
            s.flags |= kRequirement;
        }
        s.Finish();
    }
}

void QualifyHalf(ItemNameState& s, u32 v) {
    s.Qualify(2439, {TextCoded(10, TextGet(2376)), TextNum(1, v)});
}

// Indexed by rank or tier. Entry 0 only keeps the numbering from 1; callers check for 1 to 3
// before reading.
constexpr u32 kTiers[4] = {kNone, 2394, 2395, 2396};

// A skill's line for rank 0..3; a skill past the table reads as none.
void SkillLine(ItemNameState& s, u32 skill, u32 rank, bool candidate) {
    if (skill == 0 || skill >= kConstSkillCount || rank > 3) return;
    const ConstSkillRow* row = ConstSkillGet(skill);
    // The skill names the item only when its word directly follows a name part and no suffix is
    // set. Rank 0 gives the plain skill name, and ranks 1 to 3 add the tier text.
    if (candidate && s.PartAllowed() && !s.suffix) {
        s.suffix = rank >= 1 ? TextFormat(2443, {TextCoded(10, TextGet(row->name)), TextCoded(11, TextGet(kTiers[rank]))})
                             : TextFormat(8, {TextCoded(10, TextGet(row->name))});
    }
    if (row->flags & kSkillFlagItemQualifierA) s.Qualify(2481);
    if (row->flags & kSkillFlagItemQualifierB) s.Qualify(2482);
    // Spreads ranks 1 to 3 over a scale of 0 to 15, rounding halves up: rank 1 gives 0, rank 2
    // gives (15 + 1) / 2 = 8 and rank 3 gives (30 + 1) / 2 = 15. The skill's first number pair is
    // then scaled at that point.
    const u32 r15 = rank >= 1 ? ((rank - 1) * 15 + 1) / 2 : 0;
    const s32 v = ConstSkillScaleValue(r15, row->number1[0], row->number1[1]);
    s.targetLine = 1;
    s.lineKind = 2;
    Add(s.line, 8, {TextCoded(10, TextFormat(row->description, {TextNum(1, u32(v))}))});
}

// Skill 0 and anything past the table give kNone, which callers test before they add a qualifier
// or a line.
u32 SkillName(u32 skill) {
    return skill && skill < kConstSkillCount ? ConstSkillGet(skill)->name : kNone;
}

// An attribute's name, with the tier of `tier` (1..3) when it has one.
void AttributeLine(ItemNameState& s, u32 attr, u32 tier) {
    if (attr > 50) return;
    s.targetLine = 1;
    s.lineKind = 2;
    const u16* name = TextGet(ConstAttribGetName(attr));
    // A tier of 0 or above 3 leaves the bare attribute name, so an odd byte from the server cannot
    // read past kTiers.
    if (tier >= 1 && tier <= 3)
        Add(s.line, 2443, {TextCoded(10, name), TextCoded(11, TextGet(kTiers[tier]))});
    else
        AddCoded(s.line, name);
}

// Turns one word into changes of the state: a qualifier, text on the pending line, a name part, or
// a value kept for a later word. `candidate` is true only when the word before was a name part,
// and it lets this word supply the prefix or suffix. The whole list is passed because some cases
// look ahead or back.
void ComposeWord(ItemNameState& s, const u32* mods, u32 count, u32 i, bool candidate) {
    const Word w{mods[i]};
    const u32 id = w.Id();
    if (const Row* r = FindRow(id)) {
        // Queued before the text test, so a row with only a qualifier still counts: it waits for
        // the line that a following word writes.
        if (r->qualifier) s.Qualify(r->qualifier);
        if (!r->text) return;
        switch (r->src) {
            case kSigned:
                if (r->format) {
                    s.Common(r->text, r->format, u32(std::abs(w.SignedArg())));
                } else {
                    s.Signed(r->text, w.SignedArg());
                }
                break;
            case kSignedWide: s.Signed(r->text, w.SignedWide()); break;
            case kArg: s.Common(r->text, r->format, w.Arg()); break;
            case kByte: s.Common(r->text, r->format, w.Byte()); break;
            case kWide: s.Common(r->text, r->format, w.Wide()); break;
            // Shows the argument as a distance from 100: 75 gives 25.
            case kHundred: s.Common(r->text, r->format, 100 - w.Arg()); break;
        }
        return;
    }
    switch (id) {
        // The argument names the attribute and the byte is its rank. No line is made here, so the
        // requirement attaches to the next line that is finished.
        case 1:
        case 14:
            if (w.Arg() <= 50) {
                s.Qualify(id == 1 ? 2473 : 2483,
                          {TextCoded(10, TextGet(ConstAttribGetName(w.Arg()))), TextNum(1, w.Byte())});
                s.flags |= kRequirement;
            }
            break;
        case 3: s.Qualify(2477); break;
        case 4: s.Qualify(2480); break;
        case 5: s.Qualify(2476, {TextCoded(10, TextGet(w.Arg() < 14 ? ConstCharGetTextB(w.Arg()) : 3))}); break;
        case 6:
            // Tests the two lowest flags together: only 0x2 set with 0x1 clear makes this a
            // requirement on another line. In the other three combinations it becomes a line of
            // its own in the last block.
            if ((s.itemFlags & 3) == 2) {
                s.Qualify(2473, {TextCoded(10, TextGet(2390)), TextNum(1, w.Arg())});
                s.flags |= kRequirement;
            } else {
                s.Line(2, 0, 2474, {TextCoded(10, TextGet(2389)), TextNum(1, w.Arg())});
            }
            break;
        case 8:
            if (w.Arg() < 12) {
                s.Qualify(2479, {TextCoded(10, TextGet(ConstCharGetTextC(w.Arg())))});
                // Kept for word 546 or 548, which may need it two words later to name the item.
                s.pendingValue = w.Arg();
            }
            break;
        case 9: s.Qualify(2484); break;
        case 10: s.Qualify(2496); break;
        case 11:
        case 20:
            if (ClassText(w.Arg()) != kNone) s.Qualify(id == 11 ? 52124 : 52125, {TextCoded(10, TextGet(ClassText(w.Arg())))});
            break;
        case 12: s.Qualify(2489); break;
        case 13: s.Qualify(2495); break;
        case 15: s.Qualify(27726, {TextNum(1, w.Arg())}); break;
        case 16: s.Qualify(31874, {TextNum(1, w.Arg())}); break;
        case 17: s.Qualify(2490); break;
        case 18: s.Qualify(52062); break;
        case 19: s.Qualify(52064); break;
        case 513:
            s.Qualify(2484);
            s.Common(2372, 2430, w.Byte());
            break;
        case 519:
            s.Qualify(2439);
            s.Signed(56143, w.SignedArg());
            break;
        case 529: s.Qualify(2476, {TextCoded(10, TextGet(w.Arg() < 14 ? ConstCharGetTextB(w.Arg()) : 3))}); break;
        case 532:
            if (w.Arg() < 12) s.Qualify(2479, {TextCoded(10, TextGet(ConstCharGetTextC(w.Arg())))});
            break;
        case 544:
        case 545:
        case 569:
            QualifyHalf(s, w.Arg());
            s.targetLine = 1;
            s.lineKind = 2;
            if (id == 544)
                Add(s.line, 2432, {TextCoded(10, TextGet(2375))});
            else if (w.Byte() <= 50)
                Add(s.line, 2433,
                    {TextCoded(10, TextGet(id == 545 ? 2375 : 2392)), TextCoded(11, TextGet(ConstAttribGetName(w.Byte())))});
            break;
        case 546:
        case 548: {
            const s32 v = w.SignedArg();
            if (id == 546)
                s.Signed(2382, v);
            else
                s.Common(2382, v >= 0 ? 2437 : 2431, u32(v >= 0 ? v : -v));
            // Matches the sequence 8, name part, this word: `candidate` shows that the word before
            // was a name part, and the one before that must be word 8, whose argument still sits
            // in pendingValue. The test of i >= 2 keeps the look back inside the list.
            if (candidate && i >= 2 && Word{mods[i - 2]}.Id() == 8 && s.PartAllowed() && !s.suffix &&
                s.pendingValue < 12)
                s.suffix = TextGet(ConstCharGetTextD(s.pendingValue));
            break;
        }
        case 555:
            s.targetLine = 1;
            Add(s.line, 2466, {TextNum(1, w.Byte())});
            break;
        case 556:
            // Later words of this id replace earlier ones, so only the last writes a line. Words
            // 572 and 584 follow the same rule.
            if (LaterHas(mods, count, i, 556)) break;
            s.targetLine = 0;
            s.lineKind = 1;
            Add(s.line, w.SignedArg() >= 0 ? 2436 : 2430,
                {TextCoded(10, TextGet(2071)), TextNum(1, u32(std::abs(w.SignedArg())))});
            break;
        case 570:
            QualifyHalf(s, w.Arg());
            s.targetLine = w.Byte() == 1 ? 0 : 1;
            s.lineKind = 2;
            Add(s.line, 2432, {TextCoded(10, TextGet(2392))});
            break;
        case 571:
        case 602:
            QualifyHalf(s, w.Byte());
            s.targetLine = 1;
            s.lineKind = 2;
            Add(s.line, id == 571 ? 2465 : 2467);
            break;
        case 572:
            if (LaterHas(mods, count, i, 572)) break;
            s.targetLine = 0;
            s.lineKind = 1;
            Add(s.line, 2438, {TextCoded(10, TextGet(2372)), TextNum(1, w.Arg())});
            break;
        case 573:
            s.targetLine = 0;
            s.lineKind = 1;
            if (s.word) {
                // Moves from the byte to the argument in twentieths of s.word, dropping fractions.
                // Byte 10, argument 30 and word 5 give 10 + 5 * 20 / 20 = 15; word 20 gives the
                // argument itself. When s.word is 0 there is no single value, so both ends are
                // shown instead.
                const s32 v = s32(w.Byte()) + s32(s.word) * (s32(w.Arg()) - s32(w.Byte())) / 20;
                Add(s.line, 2438, {TextCoded(10, TextGet(2372)), TextNum(1, u32(v))});
            } else {
                Add(s.line, 2440, {TextCoded(10, TextGet(2372)), TextNum(1, w.Byte()), TextNum(2, w.Arg())});
            }
            // May follow the line's text, because Finish writes the qualifier after the line
            // whatever order they were added in.
            s.Qualify(51163);
            break;
        case 575:
            QualifyHalf(s, w.Arg());
            s.Common(2373, 2437, w.Byte());
            break;
        case 577:
            if (w.Arg() > 50) break;
            if (candidate && s.PartAllowed() && !s.suffix) s.suffix = TextGet(ConstAttribGetName(w.Arg()));
            s.Qualify(2497, {TextNum(1, w.Byte())});
            s.Common(ConstAttribGetName(w.Arg()), 2436, 1);
            break;
        case 579:
            // Writes nothing by itself. Word 578 uses both values for its attribute line, so this
            // word has to come before it.
            s.pendingValue = w.Byte();
            s.pendingAttribute = w.Arg();
            break;
        case 580:
            s.targetLine = 0;
            s.lineKind = 1;
            Add(s.line, 2464, {TextNum(1, w.Arg())});
            break;
        case 581:
            s.targetLine = 1;
            s.lineKind = 0;
            Add(s.line, 2438, {TextCoded(10, TextGet(2377)), TextNum(1, w.Wide())});
            break;
        case 584:
            if (LaterHas(mods, count, i, 584)) break;
            ClassLine(s, w, kNone, false);
            // Cleared once the line has taken its kind, so the class prefix colours just this
            // class line.
            s.flags &= ~kClassPrefix;
            break;
        case 585:
            // The argument is a total where 100 means no change: 125 shows 25, and 100 or less
            // shows nothing.
            if (w.Arg() >= 101) s.Common(2380, 2437, w.Arg() - 100);
            break;
        case 587:
            // Set even when the class gives no prefix, because ClassLine reads it for words 584
            // and 634. This word must therefore come before them in the list.
            s.classCode = w.Arg();
            if (candidate && s.PartAllowed() && !s.prefix && w.Arg() < 14) {
                s.prefix = TextGet(ConstCharGetTextA(w.Arg()));
                s.flags |= kClassPrefix;
            }
            if (s.type == 8 && s.classCode < 14) {
                s.targetLine = 1;
                s.lineKind = 2;
                Add(s.line, 2443, {TextCoded(10, TextGet(2380)), TextCoded(11, TextGet(ConstCharGetTextB(s.classCode)))});
            }
            break;
        case 589: {
            const u32 a = w.Arg();
            // Value 0 and values past the dye table are ignored. Value 1 also writes a line, while
            // every accepted value may become the suffix without a name part before it.
            // kAltFormats then selects the name formats that differ when a suffix is present.
            if (a == 0 || a >= kConstItemDyeCount) break;
            const u32 dyeName = ConstItemGetDyeValue(a);
            if (a == 1) s.Line(0, 1, 2442, {TextCoded(10, TextGet(2378)), TextCoded(11, TextGet(dyeName))});
            if (s.PartAllowed() && !s.suffix) s.suffix = TextGet(dyeName);
            s.flags |= kAltFormats;
            break;
        }
        case 7:
        case 595: NamePart(s, w); break;
        case 603: {
            // Arguments past the table are folded to kItCliTypeCount, which the test below rejects
            // before the table is read.
            const u32 t = w.Arg() < kItCliTypeCount ? w.Arg() : kItCliTypeCount;
            static const u32 kTypeNames[kItCliTypeCount] = {
                37284, kNone, 37285, kNone, 37287, 37288, kNone, 37289, 37290, 37291, 37292, 37293,
                37294, 37295, kNone, 37297, 37308, 37309, 37310, 37311, 37312, 37313, 37314, kNone,
                37316, kNone, 37317, 37318, 37319, 37320, 37322, 37379, 37380, kNone, 37381, 37382,
                37383, 37395, 37384, 37403, 37397, 56061, 57908, 69414, 89031, 89032};
            if (t >= kItCliTypeCount || kTypeNames[t] == kNone) break;
            const u16* name = TextGet(kTypeNames[t]);
            if (s.type == 8 && (s.itemFlags & 0x4000000)) name = TextFormat(56363, {TextCoded(10, name)});
            s.Line(2, 0, 37404, {TextCoded(10, name)});
            break;
        }
        case 606:
            // Shown only when the caller asked for closing lines with display bit 0x20. With the
            // offset of 3, arguments 0 to 6 have a text; 7 reaches the empty last entry and writes
            // nothing.
            if ((s.flags & kClosingLine) && w.Arg() + 3 < 11 && kGrades[w.Arg() + 3] != kNone)
                s.Line(2, 0, kGrades[w.Arg() + 3]);
            break;
        case 607: s.Line(1, 2, 2470); break;
        case 608: s.Line(1, 2, 2469); break;
        case 609:
            if (s.type == 5 && w.Arg() < 5) s.Line(2, 0, 69415, {TextCoded(10, TextGet(kType5[w.Arg()]))});
            break;
        case 610: s.Line(1, 1, 2505); break;
        case 611:
            if (w.Arg() < 11 && kGrades[w.Arg()] != kNone) s.Line(2, 0, kGrades[w.Arg()]);
            break;
        case 615:
            if (w.Byte() + 2 < 11 && kGrades[w.Byte() + 2] != kNone)
                s.Line(2, 1, kGrades[w.Byte() + 2], {TextNum(1, w.Arg())});
            break;
        case 620:
        case 621: {
            const u32 t = id == 620 ? 2383 : 2386, v = id == 620 ? w.Byte() : w.Arg();
            // Finishes on both sides, so each value stands on a line of its own and takes only its
            // own qualifier.
            auto one = [&](u32 value, u32 q) {
                s.Finish();
                s.Common(t, 2436, value);
                if (q) s.Qualify(q);
                s.Finish();
            };
            // Known types show the one value that applies to them. For other types all three are
            // listed with their qualifiers: a value of 10 gives 30, 20 and 10.
            switch (s.type) {
                case 4:
                case 13:
                case 16: one(v, 0); break;
                case 7: one(3 * v, 0); break;
                case 19: one(2 * v, 0); break;
                default:
                    one(3 * v, 51815);
                    one(2 * v, 51816);
                    one(v, 51817);
            }
            break;
        }
        case 622:
        case 623:
        case 624:
        case 625:
        case 626:
        case 627: {
            static constexpr u32 k135[] = {1, 3, 5}, k123[] = {1, 2, 3}, k1234[] = {1, 2, 3, 4};
            static constexpr u32 kTexts[] = {2094, 2096, 2100, 2102}, kPercent[] = {80, 60, 40, 20};
            // One word expands into several lines with the same value, and this list supplies what
            // differs between their qualifiers. Ids 622 and 626 share k135. The count below must
            // match the chosen list, 3 for k135 and k123 and 4 for the others, or the loop would
            // read past its end.
            const u32* list = id == 623 ? k123 : id == 624 ? kTexts : id == 625 ? k1234 : id == 627 ? kPercent : k135;
            const u32 n = (id == 624 || id == 625 || id == 627) ? 4 : 3;
            if (id == 625 && ClassText(w.Byte()) == kNone) break;
            for (u32 e = 0; e < n; ++e) {
                s.Finish();
                s.Common(2372, 2436, w.Arg());
                switch (id) {
                    case 622: s.Qualify(27726, {TextNum(1, list[e])}); break;
                    case 623: s.Qualify(31874, {TextNum(1, list[e])}); break;
                    case 624: s.Qualify(2473, {TextCoded(10, TextGet(list[e])), TextNum(1, w.Byte())}); break;
                    case 625: s.Qualify(52126, {TextCoded(10, TextGet(ClassText(w.Byte()))), TextNum(1, list[e])}); break;
                    case 626: s.Qualify(52063, {TextNum(1, list[e])}); break;
                    default: s.Qualify(2491, {TextCoded(10, TextGet(2386)), TextNum(1, list[e])}); break;
                }
                s.Finish();
            }
            break;
        }
        case 629:
        case 646: s.Qualify(53729, {TextCoded(10, TextGet(w.Arg() < 14 ? ConstCharGetTextB(w.Arg()) : 3))}); break;
        case 631:
        case 645:
            if (w.Arg() != 9 && w.Arg() < 9) {
                s.Qualify(id == 631 ? 2482 : 2481);
                s.Common(ConstCharGetText9(w.Arg()), 2471, 0);
            }
            break;
        case 634: {
            u32 n = 0;
            // attrIndex comes from word 633, which ItemNameCompose reads before the main pass, so
            // the two may stand in any order. A group index gives one line for each of its
            // attributes, an index up to 50 outside the groups gives one line, and 51 gives a line
            // without a requirement.
            const u32* group = AttrGroup(s.attrIndex, &n);
            if (group) {
                for (u32 k = 0; k < n; ++k) ClassLine(s, w, group[k], true);
            } else {
                ClassLine(s, w, s.attrIndex <= 50 ? ConstAttribGetName(s.attrIndex) : kNone, true);
            }
            s.flags &= ~kClassPrefix;
            break;
        }
        case 636: {
            u32 n = 0;
            // Only group 45 is expanded here. For any other index the loop runs once and
            // Requirement handles it, adding nothing when the index is past 50.
            const u32* group = s.attrIndex == 45 ? AttrGroup(45, &n) : nullptr;
            for (u32 k = 0; k < (group ? n : 1); ++k) {
                s.Finish();
                s.targetLine = 0;
                s.lineKind = 1;
                const s32 v = w.SignedArg();
                Add(s.line, v >= 0 ? 2436 : 2430, {TextCoded(10, TextGet(2071)), TextNum(1, u32(std::abs(v)))});
                if (group) {
                    s.Qualify(2473, {TextCoded(10, TextGet(group[k])), TextNum(1, s.attrValue)});
                    s.flags |= kRequirement;
                } else {
                    s.Requirement(s.attrIndex, s.attrValue);
                }
                s.Finish();
            }
            break;
        }
        case 637:
        case 641: {
            s.Finish();
            const s32 v = w.SignedArg();
            s.targetLine = id == 637 ? 0 : 1;
            s.lineKind = id == 637 ? 1 : 2;
            Add(s.line, v >= 0 ? 2436 : 2430,
                {TextCoded(10, TextGet(id == 637 ? 2069 : 2372)), TextNum(1, u32(std::abs(v)))});
            s.Requirement(s.attrIndex, s.attrValue);
            s.Finish();
            break;
        }
        case 640:
        case 642: {
            QualifyHalf(s, w.Arg());
            s.targetLine = 1;
            s.lineKind = 2;
            const u32 t = id == 640 ? 2375 : 2392;
            // Without a usable attribute, format 56260 takes the place of 2433, which would need a
            // second text.
            if (s.attrIndex <= 50)
                Add(s.line, 2433, {TextCoded(10, TextGet(t)), TextCoded(11, TextGet(ConstAttribGetName(s.attrIndex)))});
            else
                Add(s.line, 56260, {TextCoded(10, TextGet(t))});
            break;
        }
        case 643:
            QualifyHalf(s, w.Arg());
            s.Common(s.attrIndex <= 50 ? ConstAttribGetName(s.attrIndex) : 56454, 2436, 1);
            break;
        case 542:
        case 543:
            s.Qualify(id == 542 ? 2482 : 2481);
            AttributeLine(s, w.Arg(), w.Byte());
            break;
        case 578: {
            const u32 name = SkillName(w.Wide());
            if (name == kNone) break;
            s.Qualify(2494, {TextCoded(10, TextGet(name))});
            if (candidate && s.PartAllowed() && !s.suffix) s.suffix = TextGet(name);
            // Value and attribute come from word 579. Without it, whatever these slots last held
            // is shown.
            if (s.pendingAttribute <= 50) s.Common(ConstAttribGetName(s.pendingAttribute), 2436, s.pendingValue);
            break;
        }
        case 582:
        case 583: {
            const u32 name = SkillName(w.Wide());
            if (name == kNone) break;
            s.Qualify(2481);
            s.targetLine = 1;
            s.lineKind = 2;
            Add(s.line, id == 582 ? 2468 : 2471, {TextCoded(10, TextGet(name))});
            break;
        }
        case 600:
            // With a word 601 further on, the skill is only stored and 601 writes the line with
            // its rank. Alone, the skill is shown at rank 1.
            if (LaterHas(mods, count, i, 601))
                s.pendingValue = w.Wide();
            else
                SkillLine(s, w.Wide(), 1, candidate);
            break;
        case 601: SkillLine(s, s.pendingValue, w.Wide() + 1, candidate); break;
        // Packs skill and rank into one word: the low 16 bits are the skill and bits 16 and 17 the
        // rank less one. Bits of 2 give rank 3; bits of 3 give 4, which SkillLine refuses.
        case 638: SkillLine(s, w.w & 0xFFFF, ((w.w >> 16) & 3) + 1, candidate); break;
        case 644: {
            u32 attr = 51;
            // Takes the attribute from the first word 542 further on. If there is none, attr stays
            // 51 and the general text 56454 is used.
            for (u32 k = i + 1; k < count && mods[k] < kItCliModifierEnd; ++k)
                if (Word{mods[k]}.Id() == 542) {
                    attr = Word{mods[k]}.Arg();
                    break;
                }
            s.Qualify(2481);
            s.targetLine = 1;
            s.lineKind = 2;
            Add(s.line, attr <= 50 ? ConstAttribGetName(attr) : 56454);
            break;
        }
        default: break;  // no row: nothing
    }
}

// The name with `count` (Name assembly).
const u16* NameWith(ItemNameState& s, u32 count) {
    KV_ASSERTM(s.baseName != nullptr, "ItemName: no base name");
    const u16* base = s.baseName;
    // A special name stands alone: it gets no count, prefix, suffix, wrapper or extra text.
    if (s.type == 8 && s.specialName != kNone) return TextFormat(56261, {TextCoded(10, TextGet(s.specialName))});
    const bool alt = s.flags & kAltFormats;
    const u16* name;
    auto safe = [](const u16* t) { return t && *t ? t : TextGet(kNone); };
    const u16* b = safe(base);
    // A count of 0 or 1 is left out unless kShowCount asks for it. Each branch then picks the
    // format by which parts exist; the alternative formats apply only when there is a suffix.
    if (count > 1 || (s.flags & kShowCount)) {
        if (s.prefix && s.suffix)
            name = TextFormat(alt ? 2360 : 2359,
                              {TextNum(1, count), TextCoded(10, b), TextCoded(11, s.prefix), TextCoded(12, s.suffix)});
        else if (s.prefix)
            name = TextFormat(2358, {TextNum(1, count), TextCoded(10, b), TextCoded(11, s.prefix)});
        else if (s.suffix)
            name = TextFormat(alt ? 2362 : 2361, {TextNum(1, count), TextCoded(10, b), TextCoded(11, s.suffix)});
        else
            name = TextFormat(2357, {TextNum(1, count), TextCoded(10, b)});
    } else {
        if (s.prefix && s.suffix)
            name = TextFormat(alt ? 2354 : 2353, {TextCoded(10, b), TextCoded(11, s.prefix), TextCoded(12, s.suffix)});
        else if (s.prefix)
            name = TextFormat(2352, {TextCoded(10, b), TextCoded(11, s.prefix)});
        else if (s.suffix)
            name = TextFormat(alt ? 2356 : 2355, {TextCoded(10, b), TextCoded(11, s.suffix)});
        else
            name = b;  // a name the server left empty still nests in other texts
    }
    if (s.flags & kWrap) {
        // Follows the item's flags much as the lines do, with 0x10 first, but here 0x20000 goes
        // before 0x400000. Without those flags, the name gets 2367 if any line of kind 2 was
        // finished and 2365 otherwise.
        u32 wrap = 2365;
        if ((s.itemFlags & 0x10) && (s.itemFlags & 0x10000000))
            wrap = 65820;
        else if (s.itemFlags & 0x10)
            wrap = 2371;
        else if (s.itemFlags & 0x20000)
            wrap = 2368;
        else if (s.itemFlags & 0x400000)
            wrap = 2370;
        else if (s.flags & kKind2Made)
            wrap = 2367;
        name = TextFormat(wrap, {TextCoded(10, safe(name))});
    }
    if (s.flags & kExtraLine) name = name && *name ? TextConcat(name, TextGet(71729)) : TextGet(71729);
    return name;
}

}  // namespace

// Builds the lines first and the names afterwards from the same state. Each output pointer may be
// null to skip that result, and the return value is the last one produced, in the order name, name
// without count, text. With all three null it returns null.
const u16* ItemNameCompose(const u16* baseName, u32 quantity, u32 type, u32 word, u32 displayFlags, u32 itemFlags,
                           u32 unitValue, u32 extra, u32 modifierCount, const u32* modifiers, const u16** outName,
                           const u16** outNameNoCount, const u16** outText) {
    ItemNameState s;
    s.baseName = baseName;
    s.itemFlags = itemFlags;
    s.type = type;
    s.word = word;
    // Translates the caller's bits into the composer's. The bits 0x40 and 0x80 have no flag of
    // their own and are tested directly where their lines are written.
    if (displayFlags & 0x1) s.flags |= kWrap;
    if (displayFlags & 0x200) s.flags |= kFlag200;
    if (displayFlags & 0x400) s.flags |= kShowCount;
    if (displayFlags & 0x100) s.flags |= kIgnoreParts;
    // Both the bit and an amount are needed, so an extra of 0 adds neither the text on the name
    // nor the closing line.
    if ((displayFlags & 0x8) && extra) s.flags |= kExtraLine;
    if (displayFlags & 0x20) s.flags |= kClosingLine;

    // Opening lines.
    if (itemFlags & 0x800000) s.Line(1, 2, 2453);
    if ((itemFlags & 0x8000000) && !(itemFlags & 0x4000000)) s.Line(2, 2, 55327);
    if ((itemFlags & 0x2) && type != 0 && (itemFlags & 0x4000)) s.Line(2, 1, 70534);
    if (displayFlags & 0x40) {
        switch (type) {
            case 0:
            case 17: s.Line(0, 1, 2461); break;
            case 8: s.Line(0, 1, 2454); break;
            case 11:
                if (!(itemFlags & 0x20100)) s.Line(0, 1, (itemFlags & 0x20) ? 2458 : 2457);
                break;
            case 21: s.Line(0, 1, 2460); break;
            default: break;
        }
    }
    // Type 17 shows none of its modifiers, but its opening and closing lines are still written.
    if (type == 17) s.flags |= kSkipModifiers;
    if ((itemFlags & 0x200000) && type != 5) s.Line(2, 0, type == 32 ? 2451 : 2452);

    // The list ends at its end mark or its count, whichever comes first.
    u32 count = 0;
    while (modifiers && count < modifierCount && modifiers[count] < kItCliModifierEnd) ++count;
    // Collects the attribute before the main pass so that words placed ahead of 633 can use it. If
    // there are several, the last one wins.
    for (u32 i = 0; i < count; ++i) {
        const Word w{modifiers[i]};
        if (w.Id() == 633) {
            s.attrValue = w.Byte();
            s.attrIndex = w.Arg();
        }
    }
    if (!(s.flags & kSkipModifiers)) {
        bool candidate = false;
        for (u32 i = 0; i < count; ++i) {
            const Word w{modifiers[i]};
            // The mark lasts for exactly one word: it is copied and cleared before the word is
            // looked at, so a hidden word after a name part uses it up.
            const bool isCandidate = candidate;
            candidate = false;
            if (!(w.w & 0x40000)) {
                const u32 id = w.Id();
                if ((id == 7 || id == 595) && (s.flags & kIgnoreParts)) {
                    // Stepping over the second word matters: it would otherwise write its effect
                    // although its name part is suppressed. Its end bit is still honoured, so an
                    // open line does not run into the next one.
                    ++i;  // the word after a name part goes with it
                    if (i < count && (modifiers[i] & 0x80000)) s.Finish();
                    continue;
                }
                ComposeWord(s, modifiers, count, i, isCandidate);
                if (id == 7 || id == 595) candidate = true;
            }
            // Tested outside the check of bit 18, so a hidden word can still close the line before
            // it.
            if (w.w & 0x80000) s.Finish();
        }
        // Closes a last line whose word had no end bit.
        s.Finish();
    }

    // Closing lines.
    if ((displayFlags & 0x80) && unitValue && type != 20 && type != 3 && (itemFlags & 0x1))
        s.Line(2, 0, 2442, {TextCoded(10, TextGet(2393)), TextCoded(11, ItCliFormatMoney(quantity * unitValue, 1))});
    if (s.flags & kExtraLine)
        s.Line(2, 8, 2442, {TextCoded(10, TextGet(71728)), TextCoded(11, ItCliFormatMoney(extra, 1))});
    if (s.flags & kClosingLine) {
        u32 t = 0;
        switch (type) {
            case 0:
            case 17: t = 2462; break;
            case 8: t = 2455; break;
            case 10: t = 2456; break;
            case 14: t = 2459; break;
            case 31: t = 2463; break;
            case 33: t = 771; break;
            case 34: t = 770; break;
            default: break;
        }
        if (t) s.Line(2, 0, t);
    }
    s.Finish();

    const u16* last = nullptr;
    // Type 20 shows its unit value as the count in place of the quantity.
    if (outName) last = *outName = NameWith(s, type == 20 ? unitValue : quantity);
    if (outNameNoCount) last = *outNameNoCount = NameWith(s, 1);
    if (outText) {
        // Empty blocks are skipped when joining, and an item without any lines gives a null text
        // rather than an empty one.
        const u16* text = s.output[0];
        AddCoded(text, s.output[1]);
        AddCoded(text, s.output[2]);
        last = *outText = text;
    }
    return last;
}

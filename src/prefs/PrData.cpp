/*
 * Turns preference values into compact byte records and back, and keeps the local ones in a
 * profile file. PrBuildRecord writes a version word and tagged sections with the Write helpers;
 * PrLoadRecord brings an older record up to date through PrUpgradeRecord and then hands its
 * sections to the Read helpers, which share one Reader and leave it at the start of the next
 * section. Flags, numbers and windows are stored under the ids of their definition tables, key
 * bindings and strings by their place in the table. Writer and reader must therefore walk the
 * tables in the same way. Local preferences bypass the records and go through PrLoadLocal and
 * PrSaveLocal by name.
 */
#include "prefs/PrData.h"

#include "base/rtl/ByteLe.h"
#include "base/rtl/EdAssert.h"
#include "base/rtl/Log.h"
#include "base/rtl/Mem.h"
#include "base/rtl/Profile.h"
#include "base/rtl/Str.h"
#include "net/gc/GcApi.h"
#include "platform/storage/File.h"
#include "const/ConstKey.h"

namespace {

constexpr char16_t kSection[] = u"Prefs";
// 254 units and the terminator give a count of 255, the largest one byte can hold.
constexpr u32 kMaxStringUnits = 254;  // the count byte holds the terminator too

// ---- Definitions by id ----

template <class Def, u32 N>
s32 FindById(const Def (&defs)[N], u32 scope, u32 id) {
    // The first definition that matches both scope and id wins. The result is a table index, and
    // -1 lets the readers pass over an id the tables do not have.
    for (u32 i = 0; i < N; ++i)
        if (defs[i].scope == scope && defs[i].id == id) return s32(i);
    return -1;
}

// Bytes of a bitmap holding every id of the scope's definitions, in whole words.
template <class Def, u32 N>
u32 BitmapBytes(const Def (&defs)[N], u32 scope) {
    // A highest id of 40 gives 40 / 32 + 1 = 2 words, so 8 bytes. A scope without definitions
    // gives 0, and the writers then emit just a zero size byte. That size has to fit one byte, so
    // 63 words are the limit and ids must stay below 2016.
    u32 words = 0;
    for (const Def& d : defs)
        if (d.scope == scope && d.id / 32 + 1 > words) words = d.id / 32 + 1;
    return 4 * words;
}

// Bit 10 is bit 2 of byte 1. The caller must have checked that the map reaches that byte.
bool BitSet(const u8* map, u32 bit) {
    return (map[bit / 8] >> (bit % 8)) & 1;
}

void SetBit(u8* map, u32 bit) {
    map[bit / 8] |= u8(1u << (bit % 8));
}

// ---- Writing ----

void Put8(TArray<u8>* out, u32 v) {
    // Keeps the low 8 bits. Put16 relies on that to split a word, and the window encoder to store
    // negative positions in two's complement.
    out->Add(u8(v));
}

void Put16(TArray<u8>* out, u32 v) {
    Put8(out, v);
    Put8(out, v >> 8);
}

// The tag and a length to fill in; returns where the length goes.
u32 BeginSection(TArray<u8>* out, char tag) {
    Put8(out, u8(tag));
    // An offset stays good while the section's body makes the array grow; a pointer into the array
    // might not.
    const u32 at = out->Count();
    Put16(out, 0);
    return at;
}

void EndSection(TArray<u8>* out, u32 at) {
    // Counts the body alone, without the 2 bytes of the length itself: with at = 3 and 10 bytes in
    // the array the length is 10 - 3 - 2 = 5.
    const u32 length = out->Count() - at - 2;
    KV_ASSERT(length <= 0xFFFF);
    LePut16(out->Ptr() + at, u16(length));
}

// Appends an n-byte bitmap and returns where it starts.
u32 PutBitmap(TArray<u8>* out, u32 n) {
    const u32 at = out->Count();
    out->SetCountZeroed(at + n);
    return at;
}

void WriteFlags(u32 scope, TArray<u8>* out) {
    const u32 n = BitmapBytes(kPrFlags, scope);
    Put8(out, n);
    // Two bitmaps, so that a flag that is off can be told from one the record does not know;
    // ReadFlags leaves the latter as it is. Both are kept as offsets because adding the second may
    // move the first.
    const u32 present = PutBitmap(out, n);
    const u32 values = PutBitmap(out, n);
    for (u32 i = 0; i < kPrFlagCount; ++i) {
        if (kPrFlags[i].scope != scope) continue;
        SetBit(out->Ptr() + present, kPrFlags[i].id);
        if (PrGetFlag(i)) SetBit(out->Ptr() + values, kPrFlags[i].id);
    }
}

void WriteKeys(TArray<u8>* out) {
    // The number of pairs is known only after the loop, so a 0 holds its place and is overwritten
    // at the end.
    const u32 countAt = out->Count();
    Put8(out, 0);
    const u32* keys = PrGetKeyBindings();
    const u32* defaults = ConstKeyGetDefaultMap();
    u32 count = 0;
    for (u32 i = 0; i < kPrKeyCount; ++i) {
        if (keys[i] == defaults[i]) continue;
        // One byte per code: a larger one would read back as another key.
        if (keys[i] > 0xFF) {
            LogPrintA(2, "Preferences: key binding %u (code %u) does not fit the account record; not saved", i,
                      keys[i]);
            continue;
        }
        // Index and count take one byte each, so kPrKeyCount must not exceed 255.
        Put8(out, i);
        Put8(out, keys[i]);
        ++count;
    }
    (*out)[countAt] = u8(count);
}

void WriteStrings(u32 scope, TArray<u8>* out) {
    // Strings carry no id: a text is recognised by its place among the scope's strings. Reordering
    // kPrStrings would change what stored records mean.
    for (u32 i = 0; i < kPrStringCount; ++i) {
        if (kPrStrings[i].scope != scope) continue;
        const char16_t* text = PrGetString(i);
        u32 units = StrLenW(text);
        if (units > kMaxStringUnits) units = kMaxStringUnits;
        // The count includes the terminator: "abc" gives 4 and then four units, 9 bytes together.
        // An empty text gives 1, which keeps it distinct from the 0 that ReadStrings takes as no
        // text.
        Put8(out, units + 1);
        for (u32 k = 0; k < units; ++k) Put16(out, text[k]);
        Put16(out, 0);
    }
}

u32 StoredNumber(u32 index) {
    // A number with a value map is stored as its code. ReadNumbers and PrLoadLocal turn it back
    // with NumberFromCode, so the same test on valueMap has to hold on both sides.
    return kPrNumbers[index].valueMap ? IPrApi::NumberCode(index) : PrGetNumber(index);
}

u32 WidthCode(u32 value) {
    // The field is 4 << code bits wide: 4, 8, 16 or 32. Each of the first three limits is half of
    // what the field could hold, so 7 takes 4 bits but 8 already takes 8.
    if (value < 8) return 0;
    if (value < 128) return 1;
    if (value < 32768) return 2;
    return 3;
}

void WriteNumbers(u32 scope, TArray<u8>* out) {
    const u32 n = BitmapBytes(kPrNumbers, scope);
    Put8(out, n);
    const u32 present = PutBitmap(out, n);
    for (u32 i = 0; i < kPrNumberCount; ++i)
        if (kPrNumbers[i].scope == scope) SetBit(out->Ptr() + present, kPrNumbers[i].id);
    BitWriter bits;
    BitWriterInit(&bits, out);
    // Goes by ascending id and not by table order, because ReadNumbers pairs the values with the
    // set bits of the bitmap as it meets them.
    for (u32 id = 0; id < 8 * n; ++id) {
        const s32 index = FindById(kPrNumbers, scope, id);
        if (index < 0) continue;
        const u32 value = StoredNumber(u32(index));
        const u32 w = WidthCode(value);
        // The width code comes first, since the reader needs it to know how many bits follow. The
        // value 5 takes 2 + 4 = 6 bits, 1000 takes 2 + 16 = 18.
        BitWriterWrite(&bits, 2, w);
        BitWriterWrite(&bits, 4u << w, value);
    }
    // Bits still held by the writer must reach the array before EndSection measures the section.
    BitWriterFlush(&bits);
}

bool WindowWritten(u32 index, u32 scope) {
    // A window with both flags on is left out of the record. WriteWindows asks this for the bitmap
    // and again for the records; if the answers differed, the reader would take one window's bytes
    // for another's.
    PrWindowPos record;
    PrGetWindowPos(index, &record);
    const u32 both = kPrWindowSet | kPrWindowFromForm;
    return kPrWindows[index].scope == scope && (record.flags & both) != both;
}

void WriteWindows(u32 scope, TArray<u8>* out) {
    const u32 n = BitmapBytes(kPrWindows, scope);
    Put8(out, n);
    const u32 present = PutBitmap(out, n);
    for (u32 i = 0; i < kPrWindowCount; ++i)
        if (WindowWritten(i, scope)) SetBit(out->Ptr() + present, kPrWindows[i].id);
    // Ascending ids again, the order in which ReadWindows meets the set bits.
    for (u32 id = 0; id < 8 * n; ++id) {
        const s32 index = FindById(kPrWindows, scope, id);
        if (index < 0 || !WindowWritten(u32(index), scope)) continue;
        PrWindowPos record;
        PrGetWindowPos(u32(index), &record);
        PrEncodeWindowPos(record, out);
    }
}

// ---- Reading ----

// A bounded view of the record being read.
struct Reader {
    // Borrowed bytes: the record must outlive the Reader.
    const u8* data;
    u32 size;
    u32 pos;

    // The subtraction is unsigned, so pos must stay at or below size. U8 and U16 check nothing
    // themselves; callers ask Has first.
    bool Has(u32 n) const { return size - pos >= n; }
    u8 U8() { return data[pos++]; }
    u16 U16() {
        const u16 v = LeGet16(data + pos);
        pos += 2;
        return v;
    }
};

bool ReadFlags(u32 scope, Reader& r) {
    if (!r.Has(1)) return false;
    // The bitmap size comes from the record and not from the tables, so a record written with
    // fewer or more ids is still read to its end.
    const u32 n = r.U8();
    if (!r.Has(2 * n)) return false;
    const u8* present = r.data + r.pos;
    const u8* values = present + n;
    r.pos += 2 * n;
    for (u32 id = 0; id < 8 * n; ++id) {
        if (!BitSet(present, id)) continue;
        const s32 index = FindById(kPrFlags, scope, id);
        if (index >= 0) IPrApi::SetFlag(u32(index), BitSet(values, id), false);
    }
    return true;
}

bool ReadKeys(u32 scope, Reader& r) {
    if (!r.Has(1)) return false;
    const u32 count = r.U8();
    u32 keys[kPrKeyCount];
    // Starts from the bindings in force, so a key the record does not list keeps its present code.
    MemCopy(keys, PrGetKeyBindings(), sizeof keys);
    bool whole = true;
    for (u32 k = 0; k < count; ++k) {
        // The index is looked at before it is consumed, which keeps the write below inside keys.
        if (!r.Has(2) || r.data[r.pos] >= kPrKeyCount) {
            whole = false;
            break;
        }
        const u32 index = r.U8();
        keys[index] = r.U8();
    }
    // Pairs read before the damage still take effect. For the character scope the section is
    // parsed to move the reader on, but nothing is applied.
    if (scope == kPrScopeAccount) IPrApi::SetKeyBindings(keys, false);
    return whole;
}

bool ReadStrings(u32 scope, Reader& r) {
    for (u32 i = 0; i < kPrStringCount; ++i) {
        if (kPrStrings[i].scope != scope) continue;
        if (!r.Has(1)) return false;
        const u32 c = r.U8();
        // No text stored for this place: the current one stays, and no units follow.
        if (!c) continue;
        if (!r.Has(2 * c)) return false;
        // The count byte allows up to 255 units with the terminator, so kPrStringChars must not be
        // smaller than that.
        char16_t text[kPrStringChars];
        for (u32 k = 0; k + 1 < c; ++k) text[k] = char16_t(r.U16());
        text[c - 1] = 0;  // whatever the last unit holds
        // The loop took c - 1 units; this steps over the last one.
        r.pos += 2;
        IPrApi::SetString(i, text, false);
    }
    return true;
}

bool ReadNumbers(u32 scope, Reader& r) {
    if (!r.Has(1)) return false;
    const u32 n = r.U8();
    if (!r.Has(n)) return false;
    const u8* present = r.data + r.pos;
    r.pos += n;
    BitReader bits;
    // The values have no byte length of their own, so the bit reader gets the rest of the record
    // and tells afterwards how much it used.
    BitReaderInit(&bits, r.data + r.pos, r.size - r.pos);
    for (u32 id = 0; id < 8 * n; ++id) {
        if (!BitSet(present, id)) continue;
        // Width and value are read before the id is looked up: even an unknown id's value has to
        // be consumed, or the next one would start at the wrong bit.
        const u32 w = BitReaderRead(&bits, 2);
        const u32 value = BitReaderRead(&bits, 4u << w);
        if (BitReaderError(&bits)) return false;
        const s32 index = FindById(kPrNumbers, scope, id);
        if (index < 0) continue;
        const bool mapped = kPrNumbers[index].valueMap != nullptr;
        IPrApi::SetNumber(u32(index), mapped ? IPrApi::NumberFromCode(u32(index), value) : value, false);
    }
    // The next section starts on a whole byte, so a partly used last byte has to count as
    // consumed.
    r.pos += BitReaderBytesConsumed(&bits);
    return true;
}

bool ReadWindows(u32 scope, Reader& r) {
    if (!r.Has(1)) return false;
    const u32 n = r.U8();
    if (!r.Has(n)) return false;
    const u8* present = r.data + r.pos;
    r.pos += n;
    for (u32 id = 0; id < 8 * n; ++id) {
        if (!BitSet(present, id)) continue;
        PrWindowPos record;
        // A record's length is known only from its own code byte, so it is decoded even when the
        // id turns out to be unknown.
        const u32 used = PrDecodeWindowPos(r.data + r.pos, r.size - r.pos, &record);
        if (!used) return false;
        r.pos += used;
        const s32 index = FindById(kPrWindows, scope, id);
        if (index >= 0) IPrApi::SetWindowPos(u32(index), record, false);
    }
    return true;
}

// Older account records keep window positions a later layout moved.
void ResetMovedWindows(u32 storedVersion) {
    // These numbers are indexes into the window table, handed straight to the window calls, not
    // the ids the records use.
    static const u32 kVersion4[] = {17, 55};
    static const u32 kVersion5[] = {6};
    static const u32 kVersion6[] = {72};
    static const u32 kVersion7[] = {54};
    const u32* windows = nullptr;
    u32 count = 0;
    switch (storedVersion) {
    case 4: windows = kVersion4, count = 2; break;
    case 5: windows = kVersion5, count = 1; break;
    case 6: windows = kVersion6, count = 1; break;
    case 7: windows = kVersion7, count = 1; break;
    default: return;
    }
    for (u32 i = 0; i < count; ++i) {
        PrWindowPos record;
        IPrApi::DefaultWindowPos(windows[i], &record);
        IPrApi::SetWindowPos(windows[i], record, false);
    }
}

// ---- Upgrade steps ----

void StartVersion(TArray<u8>* out, u32 version) {
    // Empties the array first, so that a step's output is a whole record and not an addition to
    // the last one.
    out->SetCount(0);
    Put16(out, version);
}

// Versions 4 to 7 differ only in their number.
int NextVersion(u32 size, const void* data, void*, TArray<u8>* out) {
    if (size < 2) return 0;
    const u8* in = static_cast<const u8*>(data);
    // The new number is taken from the record itself, which lets one step serve four versions: 5
    // becomes 6 and the rest is copied byte for byte.
    StartVersion(out, LeGet16(in) + 1u);
    for (u32 i = 2; i < size; ++i) Put8(out, in[i]);
    return 1;
}

// Copies a count byte and count items of itemBytes bytes; false when cut short.
bool CopyCounted(Reader& r, u32 itemBytes, TArray<u8>* out) {
    if (!r.Has(1)) return false;
    const u32 count = r.U8();
    // Nothing is written until the whole run is known to be there. Three pairs of 2 bytes copy 1 +
    // 6 = 7 bytes.
    if (!r.Has(count * itemBytes)) return false;
    Put8(out, count);
    for (u32 i = 0; i < count * itemBytes; ++i) Put8(out, r.U8());
    return true;
}

// Versions 1 to 3 of either record hold 'f' and 'k' sections without lengths:
// 'f' is rewritten by flags (false when cut short), 'k' is copied, any other
// tag fails.
using FlagStep = bool (*)(Reader& r, TArray<u8>* out);

int UpgradeFlagsAndKeys(u32 size, const void* data, u32 version, FlagStep flags, TArray<u8>* out) {
    Reader r{static_cast<const u8*>(data), size, 2};
    // Must come before the first Has: with pos at 2 and a smaller size, size - pos would wrap
    // round to a huge number.
    if (size < 2) return 0;
    StartVersion(out, version);
    while (r.Has(1)) {
        const u8 tag = r.U8();
        Put8(out, tag);
        if (tag == 'f') {
            if (!flags(r, out)) return 0;
        } else if (tag == 'k') {
            if (!CopyCounted(r, 2, out)) return 0;
        } else {
            // Without a length an unknown section has no known end, so the rest of the record
            // cannot be carried over.
            return 0;
        }
    }
    return 1;
}

// Version 1: 'f' {u16 flags} becomes {u16 present, u16 values}.
int Account1To2(u32 size, const void* data, void*, TArray<u8>* out) {
    return UpgradeFlagsAndKeys(size, data, 2, [](Reader& r, TArray<u8>* o) {
        if (!r.Has(2)) return false;
        const u32 word = r.U16();
        // Marks ids 3 to 6 as present.
        Put16(o, 0x0078);
        // Bits 3 to 5 keep their value and bit 6 changes its sense: 0x08 becomes 0x48, and 0x48
        // becomes 0x08.
        Put16(o, (word & 0x38) | (~word & 0x40));
        return true;
    }, out);
}

// 'f' {u16 present, u16 values} becomes a bitmap pair of 2 bytes each.
int Account2To3(u32 size, const void* data, void*, TArray<u8>* out) {
    return UpgradeFlagsAndKeys(size, data, 3, [](Reader& r, TArray<u8>* o) {
        if (!r.Has(4)) return false;
        // The 2 is the size of each bitmap in bytes. The words need no change, since a
        // little-endian word has the same bits in the same bytes as a 2-byte bitmap.
        Put8(o, 2);
        for (u32 i = 0; i < 4; ++i) Put8(o, r.U8());
        return true;
    }, out);
}

// Window records 44 to 72 of version 3 lose their "set" bit.
bool CopyWindows3(Reader& r, TArray<u8>* out) {
    if (!r.Has(1)) return false;
    const u32 n = r.U8();
    if (!r.Has(n)) return false;
    // Points into the input, so it stays good while the reader moves on and out grows.
    const u8* present = r.data + r.pos;
    Put8(out, n);
    for (u32 i = 0; i < n; ++i) Put8(out, r.U8());
    for (u32 id = 0; id < 8 * n; ++id) {
        if (!BitSet(present, id)) continue;
        PrWindowPos ignored;
        // Decoded for its length alone; the stored bytes are copied as they are, apart from the
        // code byte.
        const u32 used = PrDecodeWindowPos(r.data + r.pos, r.size - r.pos, &ignored);
        if (!used) return false;
        const s32 index = FindById(kPrWindows, kPrScopeAccount, id);
        u8 code = r.data[r.pos];
        // The range is one of table indexes, hence the lookup by id above. Code 0x23 becomes 0x22;
        // an unknown id has index -1 and keeps its code.
        if (index >= 44 && index <= 72) code &= ~1u;
        Put8(out, code);
        for (u32 i = 1; i < used; ++i) Put8(out, r.data[r.pos + i]);
        r.pos += used;
    }
    return true;
}

// Every section gets its length.
int Account3To4(u32 size, const void* data, void*, TArray<u8>* out) {
    Reader r{static_cast<const u8*>(data), size, 2};
    if (size < 2) return 0;
    StartVersion(out, 4);
    while (r.Has(1)) {
        const u8 tag = r.U8();
        const u32 at = BeginSection(out, char(tag));
        bool ok;
        switch (tag) {
        case 'f':
        // One copy fits three layouts: 'f' is a size n and two bitmaps of n bytes, 'k' a count of
        // byte pairs, and 's' below a count of 16-bit units.
        case 'k': ok = CopyCounted(r, 2, out); break;
        case 's': ok = CopyCounted(r, 2, out); break;
        case 'w': ok = CopyWindows3(r, out); break;
        default: ok = false; break;
        }
        // A failed step leaves out half written, so the result decides whether it may be used.
        if (!ok) return 0;
        EndSection(out, at);
    }
    return 1;
}

// Version 2: {version, option bits, then binding pairs to the end}.
int Character2To3(u32 size, const void* data, void*, TArray<u8>* out) {
    const u8* in = static_cast<const u8*>(data);
    // After the 3 leading bytes only whole pairs may follow: 9 bytes hold (9 - 3) / 2 = 3 pairs.
    // More than 255 would not fit the new count byte.
    if (size < 3 || (size - 3) % 2) return 0;
    const u32 pairs = (size - 3) / 2;
    if (pairs > 0xFF) return 0;
    const u32 options = in[2];
    StartVersion(out, 3);
    Put8(out, 'f');
    // Option bits 0, 1 and 2 move to bits 3, 4 and 5: options 5 gives 0x8 + 0x20 = 0x28.
    Put16(out, (options & 1 ? 0x8 : 0) | (options & 2 ? 0x10 : 0) | (options & 4 ? 0x20 : 0));
    if (pairs) {
        Put8(out, 'k');
        Put8(out, pairs);
        for (u32 i = 3; i < size; ++i) Put8(out, in[i]);
    }
    return 1;
}

// 'f' {u16 word} becomes {present = word, values = word}.
int Character3To4(u32 size, const void* data, void*, TArray<u8>* out) {
    return UpgradeFlagsAndKeys(size, data, 4, [](Reader& r, TArray<u8>* o) {
        if (!r.Has(2)) return false;
        const u32 word = r.U16();
        // Only flags that were on become present. One that was off is left unstated, so loading
        // the record does not touch it.
        Put16(o, word);
        Put16(o, word);
        return true;
    }, out);
}

// Skips a version 4 'w' section: {count; items {id, code, pair A, pair B}}.
bool SkipWindows4(Reader& r) {
    if (!r.Has(1)) return false;
    const u32 count = r.U8();
    for (u32 i = 0; i < count; ++i) {
        // Both the id and the code must be there before the code is looked at, since it decides
        // the item's length.
        if (!r.Has(2)) return false;
        const u32 code = r.data[r.pos + 1];
        // Code 0x20 gives 2 + 2 + 4 = 8 bytes, code 0x60 gives 6.
        const u32 bytes = 2 + (code & 0x20 ? 2 : 4) + (code & 0x40 ? 2 : 4);
        if (!r.Has(bytes)) return false;
        r.pos += bytes;
    }
    return true;
}

// Flags get the current section form; bindings and windows are dropped.
int Character4To5(u32 size, const void* data, void*, TArray<u8>* out) {
    Reader r{static_cast<const u8*>(data), size, 2};
    if (size < 2) return 0;
    StartVersion(out, 5);
    TArray<u8> dropped;
    while (r.Has(1)) {
        const u8 tag = r.U8();
        if (tag == 'f') {
            if (!r.Has(4)) return 0;
            const u32 at = BeginSection(out, 'f');
            Put8(out, 2);
            for (u32 i = 0; i < 4; ++i) Put8(out, r.U8());
            EndSection(out, at);
        } else if (tag == 'k') {
            dropped.SetCount(0);
            // The copy serves to check the bindings and step over them; the scratch array is not
            // used for anything else.
            if (!CopyCounted(r, 2, &dropped)) return 0;
        } else if (tag == 'w') {
            if (!SkipWindows4(r)) return 0;
        } else {
            return 0;
        }
    }
    return 1;
}

}  // namespace

// Indexed by the version a step starts from: entry 3 makes version 4, and entry 7 makes the
// current 8. Raising kPrAccountVersion needs another entry here, or the new last one is null.
const VersionUpgradeProc kPrAccountUpgrades[kPrAccountVersion] = {
    nullptr, Account1To2, Account2To3, Account3To4, NextVersion, NextVersion, NextVersion, NextVersion,
};

// Entries 0 and 1 are null: there is no step for records that old.
const VersionUpgradeProc kPrCharacterUpgrades[kPrCharacterVersion] = {
    nullptr, nullptr, Character2To3, Character3To4, Character4To5,
};

u32 PrUpgradeRecord(u32 size, const void* record, u32 from, u32 to, const VersionUpgradeProc* steps,
                    TArray<u8>* out) {
    KV_ASSERT(steps && out);
    // The steps ignore their context argument, hence the null.
    return VersionUpgradeChain(size, record, from, to, steps, nullptr, out);
}

// ---- Window records ----

void PrEncodeWindowPos(const PrWindowPos& record, TArray<u8>* out) {
    const u32 f = record.flags;
    const s32 c1 = IPrApi::RoundCoord(record.c[0]), c2 = IPrApi::RoundCoord(record.c[1]);
    const s32 c3 = IPrApi::RoundCoord(record.c[2]), c4 = IPrApi::RoundCoord(record.c[3]);
    s32 a1, a2, b1, b2;
    // Each axis becomes a position and an extent. With kPrWindowLeft, c[0] = 100 and c[2] = 300
    // give 100 and 200; with kPrWindowRight, 300 and 100 give 100 and 200; with neither, 100 and
    // 50 give 100 and 150. The other axis does the same with c[1] and c[3].
    if (f & kPrWindowLeft) a1 = c1, a2 = c3 - c1;
    else if (f & kPrWindowRight) a1 = c3, a2 = c1 - c3;
    else a1 = c1, a2 = c1 + c3;
    if (f & kPrWindowTop) b1 = c2, b2 = c4 - c2;
    else if (f & kPrWindowBottom) b1 = c4, b2 = c2 - c4;
    else b1 = c2, b2 = c2 + c4;
    // Extents are 16-bit fields: a negative one is stored as 0.
    const u32 ea = s16(a2) < 0 ? 0 : u16(a2);
    const u32 eb = s16(b2) < 0 ? 0 : u16(b2);
    // An axis takes 2 bytes when both numbers are small and 4 otherwise: 100 and 200 are short,
    // but a position of 127 or an extent of 255 makes the axis long. The axes choose separately,
    // which gives 5, 7 or 9 bytes.
    const bool bytesA = ea < 255 && a1 >= -126 && a1 <= 126;
    const bool bytesB = eb < 255 && b1 >= -126 && b1 <= 126;
    // Flag bits 2 to 5 move down to code bits 1 to 4, and bits 5 and 6 of the code tell the width
    // of the two axes. Flag bits outside these and kPrWindowSet are not stored.
    Put8(out, (f & kPrWindowSet) | ((f >> 1) & 0x1E) | (bytesA ? 0x20 : 0) | (bytesB ? 0x40 : 0));
    if (bytesA) Put8(out, u32(a1)), Put8(out, ea);
    else Put16(out, u32(a1)), Put16(out, ea);
    if (bytesB) Put8(out, u32(b1)), Put8(out, eb);
    else Put16(out, u32(b1)), Put16(out, eb);
}

u32 PrDecodeWindowPos(const u8* data, u32 size, PrWindowPos* out) {
    KV_ASSERT(out);
    if (size < 1) return 0;
    const u32 code = data[0];
    // The code byte alone gives the length: 0x60 means 1 + 2 + 2 = 5 bytes, 0 means 9. The size is
    // checked against it before more is read.
    const u32 used = 1 + (code & 0x20 ? 2 : 4) + (code & 0x40 ? 2 : 4);
    if (size < used) return 0;
    u32 at = 1;
    s32 a1, a2, b1, b2;
    // The position is signed and the extent unsigned, as the encoder leaves them.
    if (code & 0x20) a1 = s8(data[at]), a2 = data[at + 1], at += 2;
    else a1 = s16(LeGet16(data + at)), a2 = LeGet16(data + at + 2), at += 4;
    if (code & 0x40) b1 = s8(data[at]), b2 = data[at + 1];
    else b1 = s16(LeGet16(data + at)), b2 = LeGet16(data + at + 2);
    const u32 f = (code & kPrWindowSet) | ((code & 0x1E) << 1);
    s32 c1, c2, c3, c4;
    // Undoes the encoder's cases and must test the flags in the same order, so that Left wins over
    // Right on both sides when both are set.
    if (f & kPrWindowLeft) c1 = a1, c3 = a1 + a2;
    else if (f & kPrWindowRight) c3 = a1, c1 = a1 + a2;
    else c1 = a1, c3 = a2 - a1;
    if (f & kPrWindowTop) c2 = b1, c4 = b1 + b2;
    else if (f & kPrWindowBottom) c4 = b1, c2 = b1 + b2;
    else c2 = b1, c4 = b2 - b1;
    out->flags = f;
    out->c[0] = float(c1);
    out->c[1] = float(c2);
    out->c[2] = float(c3);
    out->c[3] = float(c4);
    return used;
}

// ---- Records ----

void PrBuildRecord(u32 scope, TArray<u8>* out) {
    KV_ASSERTM(scope == kPrScopeAccount || scope == kPrScopeCharacter, "PrData: a scope without a record");
    KV_ASSERT(out);
    StartVersion(out, scope == kPrScopeAccount ? kPrAccountVersion : kPrCharacterVersion);
    u32 at = BeginSection(out, 'f');
    WriteFlags(scope, out);
    EndSection(out, at);
    // Key bindings belong to the account record alone, and ReadKeys applies them for that scope
    // alone.
    if (scope == kPrScopeAccount) {
        at = BeginSection(out, 'k');
        WriteKeys(out);
        EndSection(out, at);
    }
    at = BeginSection(out, 's');
    WriteStrings(scope, out);
    EndSection(out, at);
    at = BeginSection(out, 'v');
    WriteNumbers(scope, out);
    EndSection(out, at);
    at = BeginSection(out, 'w');
    WriteWindows(scope, out);
    EndSection(out, at);
}

void PrSaveRecord(u32 scope) {
    TArray<u8> record(256);
    PrBuildRecord(scope, &record);
    if (scope == kPrScopeCharacter) {
        IPrApi::Services().SetCharacterRecord(record.Count(), record.Ptr());
        return;
    }
    // The server keeps at most this much; a larger record would end the program.
    if (record.Count() > kGcServerDataMax) {
        LogPrintA(1, "Preferences: the account record of %u bytes is above the server's %u; not saved",
                  record.Count(), kGcServerDataMax);
        return;
    }
    IPrApi::Services().UploadAccount(record.Count(), record.Ptr());
}

void PrLoadRecord(u32 scope, u32 size, const void* record) {
    KV_ASSERTM(scope == kPrScopeAccount || scope == kPrScopeCharacter, "PrData: a scope without a record");
    KV_ASSERT(record || !size);
    if (size < 2) return;
    const u32 latest = scope == kPrScopeAccount ? kPrAccountVersion : kPrCharacterVersion;
    const u32 version = LeGet16(static_cast<const u8*>(record));
    if (version > latest) return;
    // Declared out here because r may point into its bytes until the function ends.
    TArray<u8> upgraded(256);
    Reader r{static_cast<const u8*>(record), size, 2};
    if (version < latest) {
        const VersionUpgradeProc* steps = scope == kPrScopeAccount ? kPrAccountUpgrades : kPrCharacterUpgrades;
        // Anything but the latest version means that the chain stopped on the way, and then
        // nothing of the record is applied.
        if (PrUpgradeRecord(size, record, version, latest, steps, &upgraded) != latest) return;
        KV_ASSERTM(upgraded.Count() >= 2 && LeGet16(upgraded.Ptr()) == latest, "PrData: an upgrade missed its version");
        r = Reader{upgraded.Ptr(), upgraded.Count(), 2};
    }
    // Known sections are read by their content, others skipped by their length;
    // damage stops the reading and keeps what was applied.
    while (r.Has(1)) {
        // A section needs at least its tag and the 16-bit length.
        if (!r.Has(3)) return;
        const u8 tag = r.U8();
        // For a known tag the length is not used: its Read helper must stop exactly at the
        // section's end, or the bytes left over would be taken for the next tag.
        const u32 length = r.U16();
        bool ok;
        switch (tag) {
        case 'f': ok = ReadFlags(scope, r); break;
        case 'k': ok = ReadKeys(scope, r); break;
        case 's': ok = ReadStrings(scope, r); break;
        case 'v': ok = ReadNumbers(scope, r); break;
        case 'w': ok = ReadWindows(scope, r); break;
        default:
            ok = r.Has(length);
            if (ok) r.pos += length;
            break;
        }
        if (!ok) return;
    }
    // Has to follow the sections, whose 'w' records would otherwise overwrite the defaults set
    // here. It goes by the version the record arrived with, not the one it was upgraded to.
    if (scope == kPrScopeAccount) ResetMovedWindows(version);
}

// ---- The local file ----

void PrLoadLocal() {
    if (!ArchiveHasDefault()) {
        LogPrintA(2, "Preferences: no archive is open; the local preferences keep their defaults");
        return;
    }
    char16_t name[4];
    FileIdToName(kPrLocalFileId, name);
    HProfile profile = ProfileCreate();
    if (ProfileAddFile(profile, name)) {
        for (u32 i = 0; i < kPrFlagCount; ++i) {
            const PrFlagDef& d = kPrFlags[i];
            if (d.scope != kPrScopeLocal) continue;
            // The current value is passed as the fallback, so a name the file lacks leaves the
            // preference unchanged.
            IPrApi::SetFlag(i, ProfileGetUInt(profile, kSection, d.name, PrGetFlag(i), 0), false);
        }
        for (u32 i = 0; i < kPrChoiceCount; ++i) {
            const PrChoiceDef& d = kPrChoices[i];
            if (d.scope != kPrScopeLocal) continue;
            const u32 position = ProfileGetUInt(profile, kSection, d.name, PrGetChoiceIndex(i), 0);
            // A position beyond the present choices, perhaps from an edited file, becomes the
            // first one.
            IPrApi::SetChoicePosition(i, position < d.count ? position : 0, false);
        }
        for (u32 i = 0; i < kPrNumberCount; ++i) {
            const PrNumberDef& d = kPrNumbers[i];
            if (d.scope != kPrScopeLocal) continue;
            // The fallback must be in stored form as well, because the result goes through
            // NumberFromCode either way.
            const u32 value = ProfileGetUInt(profile, kSection, d.name, StoredNumber(i), 0);
            IPrApi::SetNumber(i, d.valueMap ? IPrApi::NumberFromCode(i, value) : value, false);
        }
        for (u32 i = 0; i < kPrStringCount; ++i) {
            const PrStringDef& d = kPrStrings[i];
            if (d.scope != kPrScopeLocal) continue;
            IPrApi::SetString(i, ProfileGetString(profile, kSection, d.name, PrGetString(i), 0), false);
        }
    }
    HandleClose(profile);
}

void PrSaveLocal() {
    // Starts with a new profile and does not load the file first, so it holds just the entries set
    // below.
    HProfile profile = ProfileCreate();
    for (u32 i = 0; i < kPrFlagCount; ++i)
        if (kPrFlags[i].scope == kPrScopeLocal) ProfileSetUInt(profile, kSection, kPrFlags[i].name, PrGetFlag(i) != 0, 0);
    for (u32 i = 0; i < kPrChoiceCount; ++i)
        if (kPrChoices[i].scope == kPrScopeLocal) ProfileSetUInt(profile, kSection, kPrChoices[i].name, PrGetChoiceIndex(i), 0);
    for (u32 i = 0; i < kPrNumberCount; ++i)
        if (kPrNumbers[i].scope == kPrScopeLocal) ProfileSetUInt(profile, kSection, kPrNumbers[i].name, StoredNumber(i), 0);
    for (u32 i = 0; i < kPrStringCount; ++i)
        if (kPrStrings[i].scope == kPrScopeLocal) ProfileSetString(profile, kSection, kPrStrings[i].name, PrGetString(i), 0);
    char16_t name[4];
    FileIdToName(kPrLocalFileId, name);
    // Without a default archive the save is not tried; both failures share one log line, and the
    // profile is closed in either case.
    if (!ArchiveHasDefault() || !ProfileSaveFile(profile, name)) LogPrintA(2, "Failed to write preferences file to archive.");
    HandleClose(profile);
}

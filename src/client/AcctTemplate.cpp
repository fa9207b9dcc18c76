/*
 * Turns skill and equipment records into short text codes and back. Encoding writes a kind, a
 * version and then the fields into a bit stream, which is cut into characters at the end. Decoding
 * first narrows wide text to bytes, rebuilds the stream, picks the field reader from the kind and
 * checks the fields as they are read. Writer and readers must agree on the order and width of
 * every field, since the stream holds no markers between them. No state is kept between calls.
 */
#include "client/AcctTemplate.h"

#include "base/rtl/BitIo.h"
#include "base/rtl/EdAssert.h"
#include "const/ConstAttrib.h"
#include "const/ConstSkill.h"

#include <cstring>

namespace IAcctTemplate {

// A character's position is its 6-bit value, and AlphabetIndex is the inverse: 'A' is 0, 'a' 26,
// '0' 52. The two have to change together.
constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr u32 kKindSkill = 14, kKindEquipment = 15;

s32 AlphabetIndex(u8 c) {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return 26 + c - 'a';
    if (c >= '0' && c <= '9') return 52 + c - '0';
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
}

// Position of the highest set bit: 3 for 10, 5 for 50. The argument must not be 0, for which
// __builtin_clz is undefined, so the callers start their maximum at 1.
u32 HighBit(u32 v) {
    return 31 - u32(__builtin_clz(v));
}

// Cuts the stream's bytes into 6-bit characters, the last group padded.
void ToText(const TArray<u8>& bytes, char16_t (&out)[kAcctTemplateCodeUnits]) {
    const u32 bits = bytes.Count() * 8;
    u32 n = 0;
    for (u32 at = 0; at < bits; at += 6) {
        u32 v = 0;
        // Bit k of a character is stream bit at + k, counted from the low end of each byte. A
        // skill code starts with kind 14 and version 0, so its first six bits give 14, the letter
        // 'O'; an equipment code starts with 'P'.
        for (u32 k = 0; k < 6 && at + k < bits; ++k) v |= u32((bytes.Ptr()[(at + k) / 8] >> ((at + k) % 8)) & 1) << k;
        // Leaves one unit for the terminator, so a code has at most 95 characters.
        KV_ASSERTM(n + 1 < kAcctTemplateCodeUnits, "AcctTemplate");
        out[n++] = char16_t(kAlphabet[v]);
    }
    out[n] = 0;
}

// Code characters -> stream bytes; the first character outside the alphabet
// ends the code.
void FromChars(const u8* chars, u32 count, TArray<u8>* bytes) {
    BitWriter w;
    BitWriterInit(&w, bytes);
    for (u32 i = 0; i < count; ++i) {
        const s32 v = AlphabetIndex(chars[i]);
        if (v < 0) break;
        BitWriterWrite(&w, 6, u32(v));
    }
    BitWriterFlush(&w);
}

// Narrows a UTF-16 code: units above 0xFF are outside the alphabet anyway.
void Narrow(const char16_t* text, TArray<u8>* chars) {
    // Mapping to 0 makes FromChars stop there. Plain truncation would turn U+0141 into 0x41, a
    // valid 'A'.
    for (; *text; ++text) chars->Add(*text < 0x100 ? u8(*text) : u8(0));
}

// Fills the record as it reads and gives up at the first field that breaks a rule, so on failure
// the record is only partly filled.
bool ReadSkillFields(BitReader* r, AcctSkillTemplate* t) {
    // The stream states its own widths: 0..3 here makes both professions 4, 6, 8 or 10 bits wide.
    const u32 p = BitReaderRead(r, 2);
    t->primary = BitReaderRead(r, 2 * p + 4);
    t->secondary = BitReaderRead(r, 2 * p + 4);
    if (t->primary < 1 || t->primary > 10 || t->secondary > 10) return false;
    t->attributeCount = BitReaderRead(r, 4);
    // Must come before the loop, as the 4-bit count could reach 15 while the arrays hold 12.
    if (t->attributeCount >= 12) return false;
    const u32 a = BitReaderRead(r, 4);
    for (u32 i = 0; i < t->attributeCount; ++i) {
        t->attributes[i] = BitReaderRead(r, a + 4);
        t->ranks[i] = BitReaderRead(r, 4);
        const u32 id = t->attributes[i];
        if (id > 50 || t->ranks[i] > 12) return false;
        // An attribute has to belong to one of the two professions, and a profession's primary
        // attribute is allowed only when that profession is the primary one.
        const u32 owner = ConstAttribGetProfession(id);
        if (owner == kConstAttribNoProfession || (owner != t->primary && owner != t->secondary)) return false;
        if (ConstAttribIsPrimary(id) && owner != t->primary) return false;
    }
    const u32 s = BitReaderRead(r, 4);
    for (u32& skill : t->skills) {
        skill = BitReaderRead(r, s + 8);
        // An empty slot has no table row to check.
        if (skill == 0) continue;
        if (skill >= kConstSkillCount) return false;
        const ConstSkillRow* row = ConstSkillGet(skill);
        if (row->availability != kSkillAvailablePlayer) return false;
        // Profession 0 in the skill's row means it is open to every character.
        if (row->profession != 0 && row->profession != t->primary && row->profession != t->secondary) return false;
    }
    // The reader's error state is looked at once, after all fields.
    return !BitReaderError(r);
}

bool ReadEquipmentFields(BitReader* r, AcctEquipmentTemplate* t) {
    // The two widths apply to the whole code: w bits for each item row and m bits for each
    // modifier.
    const u32 w = BitReaderRead(r, 4);
    const u32 m = BitReaderRead(r, 4);
    // Three bits give at most 7, the size of pieces; the 2-bit modifier count likewise cannot
    // exceed the 3 places of a piece.
    t->pieceCount = BitReaderRead(r, 3);
    for (u32 i = 0; i < t->pieceCount; ++i) {
        AcctEquipmentPiece& piece = t->pieces[i];
        piece.slot = BitReaderRead(r, 3);
        piece.row = BitReaderRead(r, w);
        piece.modifierCount = BitReaderRead(r, 2);
        piece.dye = BitReaderRead(r, 4);
        if (piece.row > 339 || piece.slot > 8 || piece.modifierCount > 3 || piece.dye > 13 || piece.dye == 1)
            return false;
        for (u32 k = 0; k < piece.modifierCount; ++k) {
            piece.modifiers[k] = BitReaderRead(r, m);
            if (piece.modifiers[k] >= 390) return false;
        }
    }
    return !BitReaderError(r);
}

// Skill and Equipment accept only their own sort of code; Any lets the code decide.
enum class Reader { Skill, Equipment, Any };

// Which fields follow the first 4 bits, by the reader asked.
// -> 0 skill, 1 equipment, 2 invalid.
u32 Decode(const u8* chars, u32 count, Reader reader, AcctSkillTemplate* skill, AcctEquipmentTemplate* equipment) {
    TArray<u8> bytes;
    FromChars(chars, count, &bytes);
    BitReader r;
    BitReaderInit(&r, bytes.Ptr(), bytes.Count());
    const u32 kind = BitReaderRead(&r, 4);
    bool asSkill;
    // Kinds 14 and 15 are followed by a 4-bit version, which must be 0, so their fields start at
    // bit 8.
    if (kind == kKindSkill || kind == kKindEquipment) {
        const u32 version = BitReaderRead(&r, 4);
        if (version != 0) return 2;
        asSkill = kind == kKindSkill;
        if ((reader == Reader::Skill && !asSkill) || (reader == Reader::Equipment && asSkill)) return 2;
    } else {
        // Any other kind has no version and the fields start at bit 4. A reader for one sort then
        // goes ahead whatever the kind is; Any takes 1 as equipment and the rest as skills.
        asSkill = reader == Reader::Skill || (reader == Reader::Any && kind != 1);
    }
    // Starting from zeroed records leaves unread fields at 0. The copy goes to the caller even
    // when a field was refused, whereas a wrong version or kind returns earlier and leaves the
    // caller's record untouched.
    AcctSkillTemplate s{};
    AcctEquipmentTemplate e{};
    if (asSkill) {
        const bool ok = ReadSkillFields(&r, &s);
        if (skill) *skill = s;
        return ok ? 0 : 2;
    }
    const bool ok = ReadEquipmentFields(&r, &e);
    if (equipment) *equipment = e;
    return ok ? 1 : 2;
}

}  // namespace IAcctTemplate

using namespace IAcctTemplate;

// Finds the largest value of each group first, since its width is written ahead of the values. The
// largest value must fit and the reader must get the same width back from the stored number.
void AcctTemplateEncodeSkill(const AcctSkillTemplate* t, char16_t (&out)[kAcctTemplateCodeUnits]) {
    KV_ASSERTM(t, "AcctTemplate");
    TArray<u8> bytes;
    BitWriter w;
    BitWriterInit(&w, &bytes);
    BitWriterWrite(&w, 4, kKindSkill);
    BitWriterWrite(&w, 4, 0);
    KV_ASSERTM(t->primary <= 10 && t->secondary <= 10, "AcctTemplate");
    u32 most = t->primary > t->secondary ? t->primary : t->secondary;
    if (most == 0) most = 1;
    // Professions up to 10 have their highest bit at 3 at most, so p is 0 and each takes 4 bits.
    const u32 e = HighBit(most);
    const u32 p = e + 1 < 5 ? 0 : (e - 2) / 2;
    BitWriterWrite(&w, 2, p);
    BitWriterWrite(&w, 2 * p + 4, t->primary);
    BitWriterWrite(&w, 2 * p + 4, t->secondary);
    KV_ASSERTM(t->attributeCount <= 11, "AcctTemplate");
    BitWriterWrite(&w, 4, t->attributeCount);
    u32 f = 1;
    for (u32 i = 0; i < t->attributeCount; ++i)
        if (t->attributes[i] > f) f = t->attributes[i];
    // Attribute 15 still fits the base width of 4 bits (a = 0); 16 needs a = 1 and 5 bits, and 50
    // needs a = 2 and 6 bits.
    const u32 g = HighBit(f);
    const u32 a = g + 1 < 5 ? 0 : g - 3;
    BitWriterWrite(&w, 4, a);
    for (u32 i = 0; i < t->attributeCount; ++i) {
        KV_ASSERTM(t->attributes[i] <= 50 && t->ranks[i] <= 12, "AcctTemplate");
        BitWriterWrite(&w, a + 4, t->attributes[i]);
        BitWriterWrite(&w, 4, t->ranks[i]);
    }
    u32 h = 1;
    for (u32 skill : t->skills) {
        KV_ASSERTM(skill < kConstSkillCount, "AcctTemplate");
        if (skill > h) h = skill;
    }
    // The base width is 8 bits: a highest skill of 255 gives s = 0, 256 gives s = 1 and 9 bits,
    // 1000 gives s = 2 and 10 bits.
    const u32 l = HighBit(h);
    const u32 s = l + 1 < 9 ? 0 : l - 7;
    BitWriterWrite(&w, 4, s);
    for (u32 skill : t->skills) BitWriterWrite(&w, s + 8, skill);
    BitWriterFlush(&w);
    ToText(bytes, out);
}

void AcctTemplateEncodeEquipment(const AcctEquipmentTemplate* t, char16_t (&out)[kAcctTemplateCodeUnits]) {
    KV_ASSERTM(t && t->pieceCount <= 7, "AcctTemplate");
    TArray<u8> bytes;
    BitWriter w;
    BitWriterInit(&w, &bytes);
    BitWriterWrite(&w, 4, kKindEquipment);
    BitWriterWrite(&w, 4, 0);
    // Both widths come out as 9 whatever the record holds, which is why rows and modifiers are
    // asserted below 512. A full record of 7 pieces with 3 modifiers each takes 334 bits, or 56
    // characters.
    const u32 rowBits = HighBit(341) + 1, modifierBits = HighBit(391) + 1;
    BitWriterWrite(&w, 4, rowBits);
    BitWriterWrite(&w, 4, modifierBits);
    BitWriterWrite(&w, 3, t->pieceCount);
    for (u32 i = 0; i < t->pieceCount; ++i) {
        const AcctEquipmentPiece& piece = t->pieces[i];
        KV_ASSERTM(piece.slot <= 7 && piece.row < 512 && piece.modifierCount <= 3 && piece.dye <= 15, "AcctTemplate");
        BitWriterWrite(&w, 3, piece.slot);
        BitWriterWrite(&w, rowBits, piece.row);
        BitWriterWrite(&w, 2, piece.modifierCount);
        BitWriterWrite(&w, 4, piece.dye);
        for (u32 k = 0; k < piece.modifierCount; ++k) {
            KV_ASSERTM(piece.modifiers[k] < 512, "AcctTemplate");
            BitWriterWrite(&w, modifierBits, piece.modifiers[k]);
        }
    }
    BitWriterFlush(&w);
    ToText(bytes, out);
}

u32 AcctTemplateDecodeSkillBytes(const u8* chars, u32 count, AcctSkillTemplate* record) {
    KV_ASSERTM(record && (chars || !count), "AcctTemplate");
    // Decode gives 0 for a valid skill code, so the comparison turns it into this function's 1 for
    // success.
    return Decode(chars, count, Reader::Skill, record, nullptr) == 0;
}

u32 AcctTemplateDecodeEquipmentBytes(const u8* chars, u32 count, AcctEquipmentTemplate* record) {
    KV_ASSERTM(record && (chars || !count), "AcctTemplate");
    return Decode(chars, count, Reader::Equipment, nullptr, record) == 1;
}

// Narrows the text and leaves the rest to the byte decoder. A record may have been written even
// when the result is invalid, so callers must go by the result.
u32 AcctTemplateDecodeSkill(const char16_t* text, AcctSkillTemplate* record, u32* result) {
    KV_ASSERTM(text && record && result, "AcctTemplate");
    TArray<u8> chars;
    Narrow(text, &chars);
    const u32 ok = AcctTemplateDecodeSkillBytes(chars.Ptr(), chars.Count(), record);
    *result = ok ? kAcctTemplateOk : kAcctTemplateInvalid;
    return ok;
}

u32 AcctTemplateDecodeEquipment(const char16_t* text, AcctEquipmentTemplate* record, u32* result) {
    KV_ASSERTM(text && record && result, "AcctTemplate");
    TArray<u8> chars;
    Narrow(text, &chars);
    const u32 ok = AcctTemplateDecodeEquipmentBytes(chars.Ptr(), chars.Count(), record);
    *result = ok ? kAcctTemplateOk : kAcctTemplateInvalid;
    return ok;
}

u32 AcctTemplateDecodeAny(const char16_t* text) {
    KV_ASSERTM(text, "AcctTemplate");
    TArray<u8> chars;
    Narrow(text, &chars);
    // Only the verdict is wanted, so no record is passed to be filled.
    return Decode(chars.Ptr(), chars.Count(), Reader::Any, nullptr, nullptr);
}

u32 AcctTemplateTrimSecondary(AcctSkillTemplate* t) {
    KV_ASSERTM(t, "AcctTemplate");
    if (t->secondary == 0) return 0;
    // An attribute listed with rank 0 still counts as a use. The limits on i, the attribute and
    // the skill keep the lookups in range for a record that was not checked before.
    for (u32 i = 0; i < t->attributeCount && i < 12; ++i)
        if (t->attributes[i] <= 50 && ConstAttribGetProfession(t->attributes[i]) == t->secondary) return 1;
    for (u32 skill : t->skills)
        if (skill < kConstSkillCount && ConstSkillGet(skill)->profession == t->secondary) return 1;
    t->secondary = 0;
    return 0;
}

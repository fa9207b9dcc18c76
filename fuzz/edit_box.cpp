// One edit box of random style and maximum, driven by typed characters, keys
// with modifiers, pastes and input-method records: caret and anchor stay
// inside the text, the text stays terminated and within the maximum.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "engine/controls/CtlEdit.h"

namespace {

// Reads past the end give zero, so an operation begun on the last bytes still completes.
struct Reader {
    const uint8_t* p;
    size_t n;
    u32 Byte() { return n ? (--n, *p++) : 0; }
    u32 Word() { return Byte() | Byte() << 8 | Byte() << 16 | Byte() << 24; }
    char16_t Unit() {
        // Mostly letters, digits, blanks and control characters.
        const u32 b = Byte();
        static const char16_t kSet[] = u"aZ09 \t\n\r\x01\x7F\u00E9\u4E2D";
        // The divisor leaves out the terminator, so 13 picks entry 1 of 12, the Z. Values from 200
        // up become the high byte of a unit, which also yields lone surrogates. No path yields
        // zero.
        return b < 200 ? kSet[b % (sizeof kSet / 2 - 1)] : char16_t(b << 8 | Byte());
    }
};

// Count() includes the terminator, so empty text counts 1 and a maximum of 5 leaves room for four
// characters. Only a running composition may exceed it. Clauses are half-open ranges and must not
// be empty.
void Check(const CtlEditText& t) {
    const u32 count = t.text.Count();
    if (count == 0 || t.text[count - 1] != 0) abort();
    if (t.caret > t.Length() || t.anchor > t.Length()) abort();
    if (count > t.maximum && t.maximum >= 1 && !t.composing) abort();
    for (const CtlEditClause& c : t.clauses)
        if (c.start >= c.end || c.end > t.Length()) abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Reader in{data, size};
    CtlEditText t;
    u32 style = in.Word() & 0xFFF800;
    // Random bits can combine styles that exclude each other. Input method wins over masking, and
    // collapsing blanks wins over forbidding them and needs letters or digits.
    if ((style & CTL_EDIT_IME) && (style & CTL_EDIT_MASKED)) style &= ~CTL_EDIT_MASKED;
    if ((style & CTL_EDIT_COLLAPSE_BLANKS) && !(style & (CTL_EDIT_LETTERS | CTL_EDIT_DIGITS)))
        style |= CTL_EDIT_LETTERS;
    if ((style & CTL_EDIT_COLLAPSE_BLANKS) && (style & CTL_EDIT_NO_BLANKS)) style &= ~CTL_EDIT_NO_BLANKS;
    t.style = style;
    t.SetMaximum(1 + in.Byte() % 64);
    t.imeOpen = 1;
    while (in.n) {
        const u32 op = in.Byte() % 12;
        const u32 mods = in.Byte();
        const bool ctrl = mods & 2, shift = mods & 4;
        switch (op) {
            case 0: case 1: case 2: t.TypeChar(in.Unit()); break;
            case 3: t.Backspace(); break;
            case 4: t.Delete(); break;
            case 5: t.Left(ctrl, shift); break;
            case 6: t.Right(ctrl, shift); break;
            case 7: (mods & 1) ? t.Home(shift) : t.End(shift); break;
            case 8: (mods & 1) ? t.SelectAll() : t.SelectWord(); break;
            case 9: {  // a paste from the clipboard
                std::vector<char16_t> clip(in.Byte() % 80);
                // Units are never zero, so the terminator added below is the only one.
                for (char16_t& c : clip) c = in.Unit();
                clip.push_back(0);
                t.Paste(clip.data());
                break;
            }
            case 10: {  // a composition record
                CtlEditCompositionMsg m{};
                // Half of the words are small, since random 32-bit values would seldom come near
                // real positions.
                for (u32& w : m.word) w = in.Byte() < 128 ? in.Byte() : in.Word();
                std::vector<char16_t> text(in.Byte() % 100);
                for (char16_t& c : text) c = in.Unit();
                // Up to five records of twelve bytes; the small byte values let some offsets fall
                // inside the text.
                std::vector<u8> clauses((in.Byte() % 6) * 12);
                for (u8& b : clauses) b = u8(in.Byte() % 24);
                m.text = text.data();
                m.length = u32(text.size());
                m.clauses = clauses.data();
                m.clauseCount = u32(clauses.size() / 12);
                t.ImeComposition(m);
                break;
            }
            default: {
                const u32 a = in.Word(), b = in.Word(), c = in.Byte() & 1 ? a : in.Word();
                // A new maximum may be smaller than the text already held, which the check below
                // then tests.
                if (mods & 8) t.SetMaximum(1 + in.Byte() % 64);
                else t.ImeLayout(a, b, c);
                break;
            }
        }
        Check(t);
    }
    return 0;
}

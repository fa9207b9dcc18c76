// The edit box's editing model: text, caret, anchor and clauses, without the frame.

#include <string.h>

#include "base/rtl/Char.h"
#include "base/rtl/EdAssert.h"
#include "engine/controls/CtlEdit.h"

// The range 9 to 13 runs from tab to carriage return, so a line feed also ends a word for caret
// moves and word selection.
bool CtlEditIsBlank(char16_t c) {
    return c == u' ' || (c >= 9 && c <= 13);
}

// The count includes the terminator, so an empty text has count 1.
CtlEditText::CtlEditText() {
    text.SetCount(1);
    text[0] = 0;
}

CtlEditText::~CtlEditText() {
    Wipe();
}

void CtlEditText::Wipe() {
    // Clears the whole capacity, not just the count, and leaves the count as it is. explicit_bzero
    // is used because a plain memset before a free may be optimised away.
    if (Masked() && text.Capacity()) explicit_bzero(text.Ptr(), size_t(text.Capacity()) * sizeof(char16_t));
}

u32 CtlEditText::Room() const {
    // Maximum and count both include the terminator, and selected characters count as free because
    // an insertion replaces them: maximum 10, "hello" (count 6) and two selected give 10 + 2 - 6 =
    // 6. Comparing before subtracting yields 0 for an overfull text instead of wrapping.
    const u32 sel = SelEnd() - SelStart();
    return maximum + sel > text.Count() ? maximum + sel - text.Count() : 0;
}

// A masked box never leaves a copy of its text in a freed block.
void CtlEditText::Reserve(u32 count) {
    if (count <= text.Capacity()) return;
    if (!Masked()) {
        text.Reserve(count);
        return;
    }
    TArray<char16_t> bigger{text.Granularity()};
    bigger.Reserve(count);
    bigger.SetCount(text.Count());
    memcpy(bigger.Ptr(), text.Ptr(), size_t(text.Count()) * sizeof(char16_t));
    Wipe();
    text = std::move(bigger);
}

void CtlEditText::SetCount(u32 count) {
    Reserve(count);
    const u32 old = text.Count();
    text.SetCount(count);
    // The characters cut off would otherwise stay readable in the spare capacity of a masked box.
    if (Masked() && count < old) explicit_bzero(text.Ptr() + count, size_t(old - count) * sizeof(char16_t));
}

void CtlEditText::Insert(u32 at, const char16_t* s, u32 n) {
    const u32 old = text.Count();
    // Growing may move the block, so s must not point into this text and p is fetched only
    // afterwards. The memmove carries the terminator along.
    SetCount(old + n);
    char16_t* p = text.Ptr();
    memmove(p + at + n, p + at, size_t(old - at) * sizeof(char16_t));
    memcpy(p + at, s, size_t(n) * sizeof(char16_t));
}

void CtlEditText::Assign(const char16_t* s, u32 n) {
    // Going through 0 leaves a growing Reserve no old characters to copy.
    SetCount(0);
    SetCount(n + 1);
    if (n) memcpy(text.Ptr(), s, size_t(n) * sizeof(char16_t));
    text[n] = 0;
}

void CtlEditText::DeleteRange(u32 start, u32 end) {
    if (end <= start) return;
    char16_t* p = text.Ptr();
    memmove(p + start, p + end, size_t(text.Count() - end) * sizeof(char16_t));
    SetCount(text.Count() - (end - start));
}

void CtlEditText::ReplaceSelection(const char16_t* s, u32 n) {
    const u32 start = SelStart();
    DeleteRange(start, SelEnd());
    Insert(start, s, n);
    caret = anchor = start + n;
}

// Returns the character to store, or 0 to drop it. p is the character before it and n the one
// after it, each 0 at an end of the text.
char16_t CtlEditText::Filter(u32 style, char16_t c, char16_t p, char16_t n) {
    if (c < 32 || c == 127) {
        if (!(c == u'\n' && (style & CTL_EDIT_MULTI_LINE))) c = u' ';
    }
    const bool ascii = (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z');
    const u32 cases = style & (CTL_EDIT_LOWER | CTL_EDIT_UPPER);
    if (ascii && cases) {
        bool upper = cases == CTL_EDIT_UPPER;
        // With both case flags each word is capitalised, so "new york" becomes "New York".
        if (cases == (CTL_EDIT_LOWER | CTL_EDIT_UPPER)) upper = p == 0 || CtlEditIsBlank(p);
        c = upper ? (c & ~0x20) : (c | 0x20);
    }
    constexpr u32 kRules = CTL_EDIT_LETTERS | CTL_EDIT_COLLAPSE_BLANKS | CTL_EDIT_NO_LINE_FEEDS |
                           CTL_EDIT_NO_BLANKS | CTL_EDIT_DIGITS;
    if (!(style & kRules)) return c;
    if ((style & CTL_EDIT_NO_LINE_FEEDS) && c == u'\n') return 0;
    if (CtlEditIsBlank(c)) {
        if (style & CTL_EDIT_NO_BLANKS) return 0;
        if (style & CTL_EDIT_COLLAPSE_BLANKS) {
            // Only the last blank of a run survives, and none at the start: in "a  b" the first
            // blank goes because a blank follows. A blank at the very end stays, so a space can be
            // typed before the next word.
            if (p == 0 || CtlEditIsBlank(p) || CtlEditIsBlank(n)) return 0;
            return u' ';
        }
    }
    if (style & (CTL_EDIT_LETTERS | CTL_EDIT_DIGITS)) {
        const bool digit = c >= u'0' && c <= u'9';
        if ((style & CTL_EDIT_DIGITS) && digit) return c;
        if ((style & CTL_EDIT_LETTERS) && CharIsLetter(c)) return c;
        return 0;
    }
    return c;
}

// Filters the text in place; out never passes i, so t[i + 1] is still the unfiltered character. An
// incremental pass is needed only for the rules that depend on neighbours, case and blanks. Caret
// and anchor move back by the characters dropped before them: " ab" with the caret at 2 becomes
// "ab" with the caret at 1.
bool CtlEditText::Refilter(bool incremental) {
    bool changed = false;
    if (!composing &&
        (!incremental || (style & (CTL_EDIT_LOWER | CTL_EDIT_UPPER | CTL_EDIT_COLLAPSE_BLANKS)))) {
        char16_t* t = text.Ptr();
        const u32 len = Length();
        u32 out = 0, caretDrop = 0, anchorDrop = 0;
        char16_t p = 0;
        for (u32 i = 0; i < len; ++i) {
            const char16_t c = t[i];
            const char16_t f = Filter(style, c, p, t[i + 1]);
            if (f == 0) {
                caretDrop += i < caret;
                anchorDrop += i < anchor;
                changed = true;
                continue;
            }
            changed |= f != c;
            t[out++] = f;
            p = f;
        }
        t[out] = 0;
        caret -= caretDrop;
        anchor -= anchorDrop;
        SetCount(out + 1);
    }
    // During a composition the selected part may exceed the maximum; the cut comes when
    // EndComposition clears composing and filters again.
    const u32 selection = composing ? SelEnd() - SelStart() : 0;
    if (text.Count() - selection > maximum && text.Count() > maximum) {
        SetCount(maximum);
        text[maximum - 1] = 0;
        changed = true;
    }
    if (caret > Length()) caret = Length();
    if (anchor > Length()) anchor = Length();
    CutClauses();
    return changed;
}

void CtlEditText::EndComposition() {
    if (!composing && !targetShown && !clauses.Count()) return;
    composing = 0;
    targetShown = 0;
    clauses.SetCount(0);
    // The composing flag has to be cleared before this call, since Refilter leaves a text in
    // composition unfiltered.
    Refilter(true);
}

void CtlEditText::CutClauses() {
    u32 kept = 0;
    // Each clause is copied out before writing, and kept never passes the read position, so
    // compacting in place is sound. A clause starting at or past the end becomes empty and is
    // dropped.
    for (CtlEditClause c : clauses) {
        if (c.end > Length()) c.end = Length();
        if (c.start < c.end) clauses[kept++] = c;
    }
    clauses.Truncate(kept);
}

u32 CtlEditText::TypeChar(char16_t c) {
    if (readOnly || Room() == 0) return 0;
    const char16_t p = caret ? text[caret - 1] : 0;
    const char16_t f = Filter(style, c, p, text[caret]);
    // A rejected character returns before EndComposition, so it leaves a running composition
    // alone.
    if (f == 0) return 0;
    EndComposition();
    ReplaceSelection(&f, 1);
    // The new character can change its neighbours: with both case flags, a blank typed into
    // "Newyork" after the w gives "New York".
    Refilter(true);
    return CTL_EDIT_CHANGED | CTL_EDIT_MOVED;
}

void CtlEditText::SetText(const char16_t* s, bool caretAtEnd) {
    // The old text is cleared before s is read, so s must not point into it.
    Wipe();
    composing = 0;
    targetShown = 0;
    clauses.SetCount(0);
    u32 n = 0;
    while (s[n]) ++n;
    Assign(s, n);
    caret = anchor = caretAtEnd ? n : 0;
    Refilter(false);
}

void CtlEditText::SetMaximum(u32 m) {
    // The maximum includes the terminator, so 1 permits only an empty text and 0 would leave no
    // place for the zero.
    KV_ASSERTM(m != 0, "CtlEdit: maximum 0");
    maximum = m;
    Refilter(true);
}

u32 CtlEditText::Paste(const char16_t* s) {
    if (readOnly || (style & CTL_EDIT_NO_PASTE)) return 0;
    // Ending the composition can shorten the text, so the room is measured after it. The paste is
    // cut to that room before filtering; characters dropped later have still used it up.
    EndComposition();
    const u32 room = Room();
    u32 n = 0;
    while (n < room && s[n]) ++n;
    if (n == 0) return 0;
    ReplaceSelection(s, n);
    Refilter(false);
    return CTL_EDIT_CHANGED | CTL_EDIT_MOVED;
}

u32 CtlEditText::Backspace() {
    if (readOnly) return 0;
    u32 start = SelStart(), end = SelEnd();
    if (start == end && start > 0) --start;
    DeleteRange(start, end);
    caret = anchor = start;
    Refilter(true);
    return CTL_EDIT_CHANGED | CTL_EDIT_MOVED;
}

u32 CtlEditText::Delete() {
    if (readOnly) return 0;
    u32 start = SelStart(), end = SelEnd();
    if (start == end && end < Length()) ++end;
    DeleteRange(start, end);
    caret = anchor = start;
    Refilter(true);
    return CTL_EDIT_CHANGED | CTL_EDIT_MOVED;
}

u32 CtlEditText::Move(u32 to, bool shift) {
    const u32 before = caret, beforeAnchor = anchor;
    caret = to;
    if (!shift) anchor = caret;
    return caret != before || anchor != beforeAnchor ? u32(CTL_EDIT_MOVED) : 0u;
}

u32 CtlEditText::Home(bool shift) {
    return Move(0, shift);
}

u32 CtlEditText::End(bool shift) {
    return Move(Length(), shift);
}

u32 CtlEditText::Left(bool ctrl, bool shift) {
    const char16_t* t = text.Ptr();
    u32 to = caret;
    if (!ctrl) {
        // Without shift, an arrow key collapses a selection to its edge instead of stepping from
        // the caret.
        if (caret != anchor && !shift)
            to = SelStart();
        else if (to > 0)
            --to;
    } else if (to > 0) {
        while (to > 0 && CtlEditIsBlank(t[to - 1])) --to;
        while (to > 0 && !CtlEditIsBlank(t[to - 1])) --to;
    }
    return Move(to, shift);
}

u32 CtlEditText::Right(bool ctrl, bool shift) {
    const char16_t* t = text.Ptr();
    const u32 len = Length();
    u32 to = caret;
    if (!ctrl) {
        if (caret != anchor && !shift)
            to = SelEnd();
        else if (to < len)
            ++to;
    } else if (to < len) {
        // Ctrl stops at the start of the next word: in "one two" the caret goes from 0 over 3 to
        // 4.
        ++to;
        while (to < len && !CtlEditIsBlank(t[to])) ++to;
        while (to < len && CtlEditIsBlank(t[to])) ++to;
    }
    return Move(to, shift);
}

u32 CtlEditText::SelectAll() {
    const u32 before = caret, beforeAnchor = anchor;
    caret = Length();
    anchor = 0;
    return caret != before || anchor != beforeAnchor ? u32(CTL_EDIT_MOVED) : 0u;
}

u32 CtlEditText::SelectWord() {
    const char16_t* t = text.Ptr();
    const u32 len = Length();
    // The blanks after the word are selected too: in "one two three" with the caret at 5, anchor 4
    // and caret 8 select "two ".
    u32 a = caret, c = caret;
    while (a > 0 && CtlEditIsBlank(t[a - 1])) --a;
    while (a > 0 && !CtlEditIsBlank(t[a - 1])) --a;
    while (c < len && !CtlEditIsBlank(t[c])) ++c;
    while (c < len && CtlEditIsBlank(t[c])) ++c;
    anchor = a;
    caret = c;
    return CTL_EDIT_MOVED;
}

u32 CtlEditText::ImeLayout(u32 a, u32 b, u32 c) {
    const u32 len = Length();
    caret = a < len ? a : len;
    // The anchor takes whichever of b and c the caret did not: a 5, b 2, c 5 gives anchor 2.
    const u32 other = a == c ? b : c;
    anchor = other < len ? other : len;
    return CTL_EDIT_MOVED;
}

// The input method's records are outside data: the text is cut to the box's
// maximum and at a terminator, caret and anchor kept inside the text, and
// clauses cut to it.
u32 CtlEditText::ImeComposition(const CtlEditCompositionMsg& m) {
    if (readOnly || !imeOpen) return 0;
    u32 n = 0;
    const u32 limit = maximum - 1;
    while (m.text && n < m.length && n < limit && m.text[n]) ++n;
    Wipe();
    // A missing text arrives here as n 0, for which Assign does not touch the pointer.
    Assign(m.text, n);
    caret = m.word[0] < n ? m.word[0] : n;
    anchor = m.word[1] < n ? m.word[1] : n;
    composing = m.word[3];
    targetShown = m.word[4];
    clauses.SetCount(0);
    for (u32 i = 0; m.clauses && i < m.clauseCount; ++i) {
        u32 w[3];
        // The records lie 12 bytes apart, and memcpy reads them without needing alignment. With n
        // 4, a clause 2 to 9 is cut to 2 to 4, and one starting at 4 is skipped.
        memcpy(w, m.clauses + size_t(i) * 12, sizeof w);
        if (w[0] >= n) continue;
        const u32 end = w[1] < n ? w[1] : n;
        if (end <= w[0]) continue;
        clauses.Add({w[0], end, w[2]});
    }
    Refilter(true);
    return CTL_EDIT_CHANGED | CTL_EDIT_MOVED;
}

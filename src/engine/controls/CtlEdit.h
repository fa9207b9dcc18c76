#pragma once
// The edit box: one text with a caret and an anchor (the selection lies
// between them), filtered character by character by the box's style, with
// a length limit, the clipboard, masking with "*", a hint shown while empty,
// a Caps Lock warning for masked boxes, per-character marks and input-method
// composition. Style 0x20000 makes the multi-line variant. It reports text
// changes (6), focus (7, 8), Enter (9), Escape (10) and Tab (11).
//
// CtlEditText is the editing model without the frame: what the box does to
// its text, caret and anchor for each character, key, paste and
// input-method record.

#include "base/rtl/Array.h"
#include "frames/FrTypes.h"

// Style bits.
enum : u32 {
    CTL_EDIT_LETTERS = 0x800,
    CTL_EDIT_LOWER = 0x1000,
    CTL_EDIT_UPPER = 0x2000,
    CTL_EDIT_NO_PASTE = 0x4000,
    CTL_EDIT_IME = 0x8000,
    CTL_EDIT_NO_SCROLL_BAR = 0x10000,
    CTL_EDIT_MULTI_LINE = 0x20000,
    CTL_EDIT_COLLAPSE_BLANKS = 0x40000,
    CTL_EDIT_NO_LINE_FEEDS = 0x80000,
    CTL_EDIT_NO_BLANKS = 0x100000,
    CTL_EDIT_DIGITS = 0x200000,
    CTL_EDIT_MASKED = 0x400000,
    CTL_EDIT_KEEP_SELECTION = 0x800000,
};

// Control messages.
enum : u32 {
    CTL_EDIT_MSG_IS_READ_ONLY = 64,
    CTL_EDIT_MSG_GET_TEXT = 65,
    CTL_EDIT_MSG_GET_TEXT_LENGTH = 66,
    CTL_EDIT_MSG_SET_VALUE_LIST = 67,
    CTL_EDIT_MSG_SET_MAX_LENGTH = 68,
    CTL_EDIT_MSG_SET_READ_ONLY = 69,
    CTL_EDIT_MSG_SET_HINT = 70,
    CTL_EDIT_MSG_SET_SELECTION = 71,
    CTL_EDIT_MSG_SET_TEXT = 72,
    CTL_EDIT_MSG_DRAW_TEXT = 73,      // FrTextDrawMsg
    CTL_EDIT_MSG_CAPS_WARNING = 74,   // out CtlEditCapsWarning
    CTL_EDIT_MSG_INPUT_WINDOWS = 75,  // out CtlEditInputWindows
};

// Notifications to the parent (wparam 0).
enum : u32 {
    CTL_EDIT_NOTIFY_CHANGED = 6,
    CTL_EDIT_NOTIFY_FOCUS = 7,
    CTL_EDIT_NOTIFY_BLUR = 8,
    CTL_EDIT_NOTIFY_ENTER = 9,
    CTL_EDIT_NOTIFY_ESCAPE = 10,
    CTL_EDIT_NOTIFY_TAB = 11,
};

// Kinds of the box's background requests (message 1).
enum : u32 {
    CTL_EDIT_KIND_BOX = 0,
    CTL_EDIT_KIND_CARET = 1,
    CTL_EDIT_KIND_INDICATOR = 12,
    CTL_EDIT_KIND_SELECTION = 13,
};

struct CtlEditCapsWarning {
    const char16_t* text;  // coded; null: no warning
    FrProc proc;           // pushed on the warning, or null
};
struct CtlEditInputWindows {
    FrProc candidate;
    FrProc reading;
    FrProc scrollBar;
};
struct CtlEditValueList {
    u32 count;
    const u32* values;
};
struct CtlEditSelection {
    u32 caret;
    u32 anchor;
};
// Message 23 as the toolkit hands it on: {caret, anchor, -, composing,
// target shown}, the text, and the clauses as {start, end, attribute} words.
struct CtlEditCompositionMsg {
    u32 word[5];
    const char16_t* text;
    u32 length;
    const u8* clauses;
    u32 clauseCount;
};

struct CtlEditClause {
    u32 start, end, attribute;
};

// Results of CtlEditText's operations.
enum : u32 {
    CTL_EDIT_CHANGED = 1,  // the text changed (the parent hears 6)
    CTL_EDIT_MOVED = 2,    // caret or anchor moved
};

class CtlEditText {
public:
    CtlEditText();
    ~CtlEditText();
    CtlEditText(const CtlEditText&) = delete;
    CtlEditText& operator=(const CtlEditText&) = delete;

    u32 style = 0;
    u32 caret = 0, anchor = 0;
    u32 composing = 0;
    u32 targetShown = 0;
    u32 imeOpen = 0;
    u32 readOnly = 0;
    u32 maximum = 0xFFFF;  // including the terminator
    TArray<CtlEditClause> clauses{21};
    TArray<char16_t> text{128};  // with its terminator

    u32 Length() const { return text.Count() - 1; }
    const char16_t* Ptr() const { return text.Ptr(); }
    u32 SelStart() const { return caret < anchor ? caret : anchor; }
    u32 SelEnd() const { return caret < anchor ? anchor : caret; }
    u32 Room() const;
    bool Masked() const { return style & CTL_EDIT_MASKED; }

    // 0: drop c. p is the previous character kept (0 at the start), n the next input.
    static char16_t Filter(u32 style, char16_t c, char16_t p, char16_t n);
    // Filters the text again (all of it unless incremental and the style
    // needs no look at neighbours) and cuts it to the maximum: true when
    // anything changed.
    bool Refilter(bool incremental);

    u32 TypeChar(char16_t c);
    void DeleteRange(u32 start, u32 end);
    void ReplaceSelection(const char16_t* s, u32 n);
    // Whole text; the caret at its end or at 0.
    void SetText(const char16_t* s, bool caretAtEnd);
    void SetMaximum(u32 maximum);
    // At most the room's characters of s (up to its terminator).
    u32 Paste(const char16_t* s);
    // Keys that edit or move; Alt is handled by the caller.
    u32 Backspace();
    u32 Delete();
    u32 Home(bool shift);
    u32 End(bool shift);
    u32 Left(bool ctrl, bool shift);
    u32 Right(bool ctrl, bool shift);
    u32 SelectAll();
    u32 SelectWord();
    // The composition's text becomes plain text, within the maximum.
    void EndComposition();
    // Input-method records, checked against the text.
    u32 ImeLayout(u32 a, u32 b, u32 c);
    u32 ImeComposition(const CtlEditCompositionMsg& m);
    // Overwrites the text's storage of a masked box (clear, replace, detach).
    void Wipe();

private:
    void Reserve(u32 count);
    void SetCount(u32 count);
    void Insert(u32 at, const char16_t* s, u32 n);
    void Assign(const char16_t* s, u32 n);
    void CutClauses();
    u32 Move(u32 to, bool shift);
};

bool CtlEditIsBlank(char16_t c);

u32 CtlEditProc(const FrMsgInfo* info, uintptr_t wparam, uintptr_t lparam);

u32 CtlEditIsReadOnly(u32 frame);
void CtlEditGetText(u32 frame, u32 bufferSize, char16_t* buffer);
u32 CtlEditGetTextLength(u32 frame);
void CtlEditSetValueList(u32 frame, u32 count, const u32* values);
void CtlEditSetMaxLength(u32 frame, u32 maximum);
void CtlEditSetReadOnly(u32 frame, u32 value);
void CtlEditSetHint(u32 frame, const char16_t* text);
void CtlEditSetSelection(u32 frame, u32 caret, u32 anchor);
void CtlEditSetText(u32 frame, const char16_t* text);

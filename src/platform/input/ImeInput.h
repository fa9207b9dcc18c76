#pragma once
// Input-method input: keeps the input method's own windows out of the way and
// hands its state to the UI as input records (kinds 4 to 12) with heap payloads.
// Two back ends: the classic input-method service of the host, and the text
// services store (TsfStore.h). Linux offers neither through the host layer,
// so by default input stays plain keyboard input. Game thread only.

#include "base/rtl/Array.h"
#include "base/rtl/Types.h"
#include "host/win/HostWin.h"
#include "platform/input/OsInput.h"

// Language class of the keyboard layout.
enum ImeLanguage : u32 {
    IME_LANG_NONE = 0,
    IME_LANG_KOREAN = 1,
    IME_LANG_CHT = 2,
    IME_LANG_CHS = 3,
    IME_LANG_JAPANESE = 4,
};

// Mirror of the focused edit control.
struct ImeRun {
    u32 start, end, attribute;
};
struct ImeComposition {
    TArray<char16_t> text{256};   // always ends with a terminating 0
    u32 start = 0, end = 0;       // composition range (or the control's selection)
    u32 caret = 0;
    u32 composing = 0;
    u32 interim = 0;
    ImeRun runs[256] = {};
    u32 runCount = 0;
    u32 Length() const { return text.Count() ? text.Count() - 1 : 0; }
};

// Payload layouts (little-endian u32 words):
// composition: {start, end, caret, composing, interim, run count, text bytes,
//   run bytes}, the text with its terminator, then {start, end, attribute} runs.
// candidates: {vertical, total, layout flag, selection or -1, page start, page
//   size, string count, string bytes}, then the page's strings, each terminated.
// reading: {horizontal, count, caret or -1, count x 4}, then {u16 char, u16 0}.
constexpr u32 IME_CANDIDATE_STRING_ROOM = 5120;

// Public operations; the back end is chosen inside.
ImeComposition* ImeInputCreate();
void ImeInputAttach(host::WinId window);
void ImeInputEnable(host::WinId window);
void ImeInputDisable(host::WinId window);
void ImeInputDestroy(host::WinId window);
void ImeCandidateSelect(u32 list, u32 index);
void ImeCandidatePage(u32 list, u32 index);
void ImeCandidateClose(u32 list);
void ImeCompositionComplete();
void ImeCompositionCancel();
void ImeCandidatePageDown();
void ImeCandidatePageUp();
void ImeCompositionSetText(const char16_t* text, u32 count);
void ImeSetRange(u32 caret, u32 start, u32 end);
void ImeSetTextExtent(const host::Rect& rect);
void ImeSetUiLessMode(int programDraws);
// Turns the text services' keyboard off (full screen) or on. With no text
// service on this host only the flag is kept.
void ImeSetKeyboardDisabled(u32 disabled);
u32 ImeIsKeyboardDisabled();

// Hooks of the input layer.
int ImeFilterMessage(OsInputMsg* msg);
int ImeTranslateMessage(const OsInputMsg& msg, OsInputRecord* out);
int ImeTranslateTsfMessage(const OsInputMsg& msg, OsInputRecord* out);
int ImePeekMessage(host::Msg* msg);
// 0 when the pump failed (counts as quit); eaten: the input method used the key.
int ImeGetMessage(host::Msg* msg, int* eaten);
void ImeFocusGained(host::WinId window);
void ImeFocusLost(host::WinId window);

// Record builders shared with the text services store.
void* ImeBuildCompositionRecord(const char16_t* text, u32 count, u32 start, u32 end, u32 caret,
                                u32 composing, u32 interim, const ImeRun* runs, u32 runCount);
void* ImeBuildReadingRecord(const char16_t* text, u32 count, s32 caret, u32 horizontal);
void* ImeBuildCandidatePage(u32 vertical, u32 total, u32 layoutFlag, s32 selection, u32 pageStart,
                            u32 pageSize, const char16_t* const* strings, u32 stringCount);
// Language class of a language id.
u32 ImeLanguageOf(u32 langId);
// The current state (tests and the UI).
const ImeComposition* ImeGetComposition();
int ImeIsTsfInUse();

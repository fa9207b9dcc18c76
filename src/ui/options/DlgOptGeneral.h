#pragma once
// The general page of the options: the text and spoken languages (each
// entry with the language's own name beside it once all eleven have been
// decoded), the chat filter, the behaviour check boxes and the scale of the
// floating combat texts. Creation parameter: a pointer to a u32 flag whose
// nonzero value disables the chat filter list.

#include "frames/FrTypes.h"
#include "ui/UiMsg.h"

enum : u32 {
    kDlgOptGeneralLanguages = 2,
    kDlgOptGeneralAudio = 4,
    kDlgOptGeneralFilter = 6,
    kDlgOptGeneralKoreanRatings = 10,
    kDlgOptGeneralFloaterScale = 22,
};
// Data word of the first audio entry: the audio follows the text language.
constexpr u32 kDlgOptGeneralAudioFollows = 0xFFFF;

u32 DlgOptGeneralProc(const FrMsgInfo* info, uintptr_t wparam, uintptr_t lparam);

#pragma once
// The vote window: six answers about a name the server names. The choice is
// kept in preference 29 on every click and sent on confirm. Game thread only.

#include "base/rtl/Types.h"
#include "frames/FrTypes.h"

// Children.
enum : u32 {
    kGmVoteOption0 = 0,  // to 5
    kGmVoteCancel = 6,
    kGmVoteConfirm = 7,
    kGmVotePicture = 8,
    kGmVoteDescription = 9,
    kGmVoteHeadline = 10,
};
constexpr u32 kGmVoteOptionCount = 6;
constexpr u32 kGmVotePref = 29;

// The option that shows a stored value, and back; values above 5 have no
// option (kGmVoteOptionCount).
u32 GmVoteOptionOfValue(u32 value);
u32 GmVoteValueOfOption(u32 option);

// Creation parameter: const CharMsgValueText* {value = flag, text = name};
// flag 0 makes the last option unavailable.
u32 GmVoteProc(const FrMsgInfo* info, uintptr_t wparam, uintptr_t lparam);

/*
 * Passes the messages of four item tooltip procedures straight to the default one, adding no
 * content or state.
 */
#include "ui/game/GmTipItem.h"

#include "frames/FrMsg.h"

u32 GmTipItemProc(const FrMsgInfo* info, uintptr_t w, uintptr_t l) { return FrameDefProc(info, w, l); }
u32 GmTipItemQuantityProc(const FrMsgInfo* info, uintptr_t w, uintptr_t l) { return FrameDefProc(info, w, l); }
u32 GmTipPvpItemProc(const FrMsgInfo* info, uintptr_t w, uintptr_t l) { return FrameDefProc(info, w, l); }
u32 GmTipPvpUnlockProc(const FrMsgInfo* info, uintptr_t w, uintptr_t l) { return FrameDefProc(info, w, l); }

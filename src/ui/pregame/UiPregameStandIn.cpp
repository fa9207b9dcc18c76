/*
 * Passes the indicator's messages unchanged to the frames' default handler.
 */
#include "ui/pregame/UiPregameStandIn.h"

#include "frames/FrApi.h"

u32 DnStatProc(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
    return FrameDefProc(info, w, l);
}

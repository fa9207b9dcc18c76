// The kinds of book the viewer cannot show yet: each takes its place, loads
// the art its real counterpart loads, and shows nothing.

#include "frames/FrApi.h"
#include "frames/FrMsg.h"
#include "ui/game/book/BkArt.h"
#include "ui/game/book/BkMain.h"

namespace {

u32 StandIn(const FrMsgInfo* info, uintptr_t w, uintptr_t l, u32 artKind) {
    switch (info->code) {
        case FrMsgAttach: {
            const u32 r = FrameDefProc(info, w, l);
            BkArtLoadSet(artKind);
            FrameSetMouseFlags(info->frameId, 0, ~0u);
            return r;
        }
        case FrMsgMeasure:
            if (const auto* m = reinterpret_cast<const FrMeasureMsg*>(w); m && m->out) *m->out = {0, 0};
            return 0;
        default:
            if (info->code >= 64 && info->code < FrMsgUiBase) return 0;
            return FrameDefProc(info, w, l);
    }
}

}  // namespace

u32 BkCipherBookProc(const FrMsgInfo* info, uintptr_t w, uintptr_t l) { return StandIn(info, w, l, 1); }
u32 BkAlbumProc(const FrMsgInfo* info, uintptr_t w, uintptr_t l) { return StandIn(info, w, l, 2); }
u32 BkPictureBookProc(const FrMsgInfo* info, uintptr_t w, uintptr_t l) { return StandIn(info, w, l, 3); }

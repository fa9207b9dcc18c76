// The agent channel with its real handlers on the shared game channel, beside
// the game connection's own, set up as every game channel harness is (the
// shared game fuzz kit): a keyed connection receives the input, encrypted
// with the server's cipher and cut into blocks, some behind the id of one of
// the agent rows, with client-time advances between the blocks. Behind it a
// store with a map rectangle, the character client's living agents and, for
// the other kinds, agents that are refused, plain or with contact radii, and a
// map with one obstacle. The real agent views run behind the character
// client on a flat map, with frames of update and render, picks and target
// cycling between the blocks. A bad value is dropped with its line; when the
// framing breaks the connection closes and a fresh one takes the rest.
// Nothing may crash or read out of bounds.

#include "AvFuzzKit.h"
#include "GameFuzzKit.h"
#include "engine/agent/AgApi.h"
#include "engine/agent/AgFakeMap.h"
#include "engine/agent/AgMsgTables.h"
#include "engine/agent/AgStore.h"

#include <vector>

namespace {

void Listen(const AgNotification*, s32) {}

void Kind(u32, u32 kindData, u32, AgNotifyProc* callback, void**, float* radii, u32* tags) {
    // Kind data picks: refused, plain, or with contact radii.
    if (kindData % 7 == 3) return;
    *callback = Listen;
    if (kindData % 5 == 1) {
        radii[0] = 120;
        radii[1] = 60;
        tags[0] = tags[1] = 1;
    }
}

// The kinds no client of the kit registered (the character client keeps its
// living agents, kind 1) take the harness's.
void Prepare() {
    agfake::Current().obstacles = {{300, 0, 60}};
    for (u32 kind = 1; kind <= 5; ++kind)
        if (!AgStore()->kinds[kind].create) AgApiRegisterKind(kind, Kind);
    avfuzz::Install();
    AvStartup();
}

std::vector<u16> RowIds() {
    std::vector<u16> ids;
    for (const GcMsgFormat& f : kAgRecvFormats) ids.push_back(u16(f.words[0]));
    return ids;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const u8* data, size_t size) {
    static const std::vector<u16> ids = RowIds();
    return gamefuzz::Run(data, size, ids, avfuzz::Frame, Prepare);
}

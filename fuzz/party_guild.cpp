// The friends list fed by the account connection's posted events (friend
// update 38, value 40, status 44) with payloads and lengths taken from the
// input, mixed with the player's own requests on the entries the list holds
// and the chat completion that walks it. A bad payload is dropped with its
// line. Nothing may crash, read out of bounds or leak.

#include "client/CliNotify.h"
#include "client/CtChatEdit.h"
#include "client/FriendApi.h"
#include "text/TextApi.h"

#include <string>
#include <vector>

namespace {

const FriendServices kQuiet{
    [](const char16_t*, u32) {},
    [](const char16_t*, const char16_t*, u32) {},
    [](u32) { return s32(0); },
};
constexpr u32 kEvents[3] = {38, 40, 44};

std::u16string Name(const u8* p, size_t n) {
    std::u16string s;
    for (size_t i = 0; i + 1 < n && s.size() < 24; i += 2)
        if (const char16_t c = char16_t(p[i] | p[i + 1] << 8)) s += c;
    return s.empty() ? u"x" : s;
}

// The entry at the given place in the walk, or null.
FriendEntry* Pick(u32 index) {
    u32 cursor = 0, i = 0;
    while (FriendEntry* e = FriendNext(&cursor))
        if (i++ == index) return e;
    return nullptr;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const u8* data, size_t size) {
    static const bool once = [] {
        FriendSetServicesForTest(&kQuiet);
        CliSetBroadcastListener([](u32, uintptr_t, uintptr_t) {});
        return true;
    }();
    (void)once;
    if (size < 2) return 0;
    u32 cutter = data[0] | u32(data[1]) << 8;
    data += 2;
    size -= 2;
    // Each input starts from an empty list, so that a finding replays alone.
    FriendInit();
    CtChatEditInit();
    CtChatEditEnableNames();
    for (size_t at = 0; at < size;) {
        cutter = cutter * 1103515245u + 12345u;
        size_t n = 1 + (cutter >> 16) % 97;
        if (n > size - at) n = size - at;
        // Copied so that a read past the block is caught.
        const std::vector<u8> block(data + at, data + at + n);
        const u32 pick = cutter & 0xF;
        const u32 arg = (cutter >> 8) & 0xFF;
        if (pick < 3) {
            FriendHandlePosted(kEvents[pick], block.data(), u32(n));
        } else if (pick == 3) {
            const std::u16string name = Name(block.data(), n);
            FriendAdd(name.c_str(), name.c_str(), arg % 5);
        } else if (pick == 4) {
            if (FriendEntry* e = Pick(arg % 8)) FriendRemove(e->slot);
        } else if (pick == 5) {
            if (FriendEntry* e = Pick(arg % 8)) FriendSetType(e->slot, 1 + (arg >> 3) % 4);
        } else if (pick == 6) {
            FriendSetStatus(arg & 3);
            FriendIsIgnored(Name(block.data(), n).c_str());
        } else {
            CtChatEditRebuildNames();
        }
        at += n;
        TextResetBuffers();
    }
    CtChatEditShutdown();
    CtChatEditDisableNames();
    FriendReset();
    return 0;
}

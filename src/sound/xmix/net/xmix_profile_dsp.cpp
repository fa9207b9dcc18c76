// The profiler's DSP module: the graph from its root, depth-first.

#include <cstring>
#include <new>

#include "base/rtl/ByteLe.h"
#include "sound/xmix/net/xmix_profile.h"
#include "sound/xmix/xmix_dspi.h"
#include "sound/xmix/xmix_memory.h"
#include "sound/xmix/xmix_systemi.h"

namespace {

// Describes the DSP graph as one packet with an entry for each way a unit is reached from the
// root. An update walks the graph under the DSP lock, writing entries straight into the packet,
// and hands it to the server after unlocking. The packet, the walk's stack and the list of visited
// units grow on demand and are kept between updates, so a steady graph needs no further
// allocation.
const char kSrc[] = "xmix_profile_dsp";
constexpr u32 kFirstStack = 32;
constexpr u32 kFirstEntries = 300;

// Doubles the array, or gives it its first size: the stack goes 32, 64, 128. Pointer and capacity
// change only on success, so a failure leaves them agreeing. Elements are moved as raw bytes,
// which suits the pointers kept here.
template <typename T>
bool Grow(T** array, u32* capacity, u32 first) {
    const u32 next = *capacity ? *capacity * 2 : first;
    auto* grown = static_cast<T*>(XMixMemRealloc(*array, next * u32(sizeof(T)), kSrc, __LINE__, 0));
    if (!grown) return false;
    *array = grown;
    *capacity = next;
    return true;
}

class ProfileDsp : public ProfileModule {
public:
    // Both ProfileServerStop and ProfileDspStop can call this on the same object. Clearing
    // pointers and capacities keeps the second call from freeing the blocks again.
    XMixResult release() override {
        XMixMemFree(stack, kSrc, __LINE__, 0);
        XMixMemFree(entries, kSrc, __LINE__, 0);
        XMixMemFree(units, kSrc, __LINE__, 0);
        stack = nullptr;
        entries = nullptr;
        units = nullptr;
        stackCapacity = entryCapacity = unitCapacity = 0;
        return kXMixOk;
    }

    XMixResult update(XMixSystemObject* system, u32) override {
        XMixDspUnit* root = nullptr;
        // A system without a graph is no error; nothing is sent in that cycle.
        if (XMixSystemGetDSPHead(system, &root) != kXMixOk || !root) return kXMixOk;
        XMixSystemLockDSP(system);
        XMixResult r = Walk(root);
        XMixSystemUnlockDSP(system);
        // Sent after the unlock, so socket work does not hold up the mixer. Three entries make 12
        // + 3 * 45 = 147 bytes.
        if (r == kXMixOk) r = ProfileServerSend(entries, kXMixProfileHeaderBytes + count * kXMixProfileDspEntryBytes);
        count = 0;
        return r == kXMixErrNetWouldBlock ? kXMixOk : r;
    }

private:
    XMixResult Walk(XMixDspUnit* root) {
        count = 0;
        if (!entries && !GrowEntries()) return kXMixErrMemory;
        u32 depth = 0;
        if (!Push(root, &depth)) return kXMixErrMemory;
        while (depth) {
            XMixDspUnit* unit = stack[--depth];
            bool seen = false;
            // A unit feeding several others gets an entry each time it is reached, but its inputs
            // are followed only the first time. This also ends the walk if the graph has a loop.
            for (u32 i = 0; i < count && !seen; ++i) seen = units[i] == unit;
            // Has to come before e is worked out, since growing may move the packet.
            if (count == entryCapacity && !GrowEntries()) return kXMixErrMemory;
            u8* e = entries + kXMixProfileHeaderBytes + count * kXMixProfileDspEntryBytes;
            std::memset(e, 0, kXMixProfileDspEntryBytes);
            LePut32(e, unit->identity);
            std::memcpy(e + 4, unit->description.name, sizeof(unit->description.name));
            // The name field runs from byte 4 to byte 35; this ends it even when the name fills
            // it, just before the input count at 36.
            e[4 + 31] = 0;
            LePut32(e + 36, u32(unit->inputCount));
            e[40] = (unit->flags & kXMixDspActive) ? 1 : 0;
            LePut32(e + 41, u32(unit->depth));
            units[count++] = unit;
            if (seen) continue;
            // Inputs go on from the last, so the first is walked first.
            for (s32 i = unit->inputCount - 1; i >= 0; --i) {
                XMixDspUnit* input = nullptr;
                if (XMixDspGetInput(unit, i, &input, nullptr, false) == kXMixOk && input && !Push(input, &depth)) {
                    return kXMixErrMemory;
                }
            }
        }
        return kXMixOk;
    }

    bool Push(XMixDspUnit* unit, u32* depth) {
        if (*depth == stackCapacity && !Grow(&stack, &stackCapacity, kFirstStack)) return false;
        stack[(*depth)++] = unit;
        return true;
    }

    // Makes room in the packet and in units together. entryCapacity rises only when both have it,
    // so after a failure the next call asks for the same size again. The first packet takes 12 +
    // 300 * 45 = 13512 bytes.
    bool GrowEntries() {
        const u32 next = entryCapacity ? entryCapacity * 2 : kFirstEntries;
        auto* grown = static_cast<u8*>(
            XMixMemRealloc(entries, kXMixProfileHeaderBytes + next * kXMixProfileDspEntryBytes, kSrc, __LINE__, 0));
        if (!grown) return false;
        entries = grown;
        if (!Grow(&units, &unitCapacity, kFirstEntries)) return false;
        while (unitCapacity < next && Grow(&units, &unitCapacity, kFirstEntries)) {
        }
        entryCapacity = next;
        // Clears the header of a fresh packet; when the packet grows during a walk, count is above
        // 0 and the header is kept. Size and time are filled in by ProfileServerSend.
        if (count == 0) std::memset(entries, 0, kXMixProfileHeaderBytes);
        entries[8] = kXMixProfileDsp;
        return unitCapacity >= next;
    }

    XMixDspUnit** stack = nullptr;
    u32 stackCapacity = 0;
    u8* entries = nullptr;  // the packet: header, then the entries
    u32 entryCapacity = 0;
    XMixDspUnit** units = nullptr;
    u32 unitCapacity = 0;
    u32 count = 0;
};

ProfileDsp* g_dsp = nullptr;

}  // namespace

XMixResult ProfileDspStart() {
    if (g_dsp) return kXMixOk;
    void* block = XMixMemCalloc(sizeof(ProfileDsp), kSrc, __LINE__, 0);
    if (!block) return kXMixErrMemory;
    g_dsp = new (block) ProfileDsp();
    g_dsp->init();
    return ProfileServerAddModule(g_dsp);
}

void ProfileDspStop() {
    if (!g_dsp) return;
    ProfileServerRemoveModule(g_dsp);
    g_dsp->release();
    g_dsp->~ProfileDsp();
    XMixMemFree(g_dsp, kSrc, __LINE__, 0);
    g_dsp = nullptr;
}

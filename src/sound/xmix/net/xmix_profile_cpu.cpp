// The profiler's CPU module: the mixer's, the streams' and the update's CPU use.

#include <cstring>
#include <new>

#include "sound/xmix/net/xmix_profile.h"
#include "sound/xmix/xmix_memory.h"
#include "sound/xmix/xmix_systemi.h"

namespace {

// Samples three CPU figures on each work cycle of the profiler's server and sends them as one
// packet. ProfileCpuStart builds the single module and hands it to the server, which must already
// run; ProfileCpuStop undoes both.
const char kSrc[] = "xmix_profile_cpu";
// The 12 header bytes and three floats of 4 bytes.
constexpr u32 kPacketBytes = 24;

class ProfileCpu : public ProfileModule {
public:
    XMixResult update(XMixSystemObject* system, u32) override {
        float usage[3] = {};
        XMixSystemGetCPUUsage(system, &usage[0], &usage[1], &usage[2], nullptr);
        u8 packet[kPacketBytes] = {};
        packet[8] = kXMixProfileCpu;
        for (u32 i = 0; i < 3; ++i) std::memcpy(packet + kXMixProfileHeaderBytes + 4 * i, &usage[i], 4);
        return ProfileServerSend(packet, kPacketBytes);
    }
};

ProfileCpu* g_cpu = nullptr;

}  // namespace

XMixResult ProfileCpuStart() {
    if (g_cpu) return kXMixOk;
    void* block = XMixMemCalloc(sizeof(ProfileCpu), kSrc, __LINE__, 0);
    if (!block) return kXMixErrMemory;
    g_cpu = new (block) ProfileCpu();
    g_cpu->init();
    return ProfileServerAddModule(g_cpu);
}

void ProfileCpuStop() {
    if (!g_cpu) return;
    // Unlinked first, so that the server's list holds no pointer to the freed object.
    ProfileServerRemoveModule(g_cpu);
    g_cpu->release();
    g_cpu->~ProfileCpu();
    XMixMemFree(g_cpu, kSrc, __LINE__, 0);
    g_cpu = nullptr;
}

#pragma once
// The profiler: one TCP server per process, on 127.0.0.1, that streams the DSP
// graph's shape and the mixer's CPU use to local tools subscribed to them.
// Its work cycle runs from the system's update; clients are untrusted: their
// requests are bounded, and a stalled or silent client is dropped.

#include "sound/xmix/net/xmix_net.h"
#include "sound/xmix/xmix.h"

struct XMixSystemObject;

constexpr u32 kXMixProfileDefaultPort = 9264;
constexpr u32 kXMixProfileHeaderBytes = 12;
constexpr u32 kXMixProfileRequestBytes = 18;
constexpr u32 kXMixProfileMaxRequestBytes = 64;
constexpr u32 kXMixProfileSlots = 32;
constexpr u32 kXMixProfileMaxClients = 8;
constexpr u32 kXMixProfileBufferStep = 16384;
constexpr u32 kXMixProfileMaxBuffer = 1u << 20;
constexpr u32 kXMixProfileCycleMs = 50;
constexpr u32 kXMixProfilePayloadWaitMs = 100;
constexpr u32 kXMixProfileStallMs = 5000;
constexpr u32 kXMixProfileDspEntryBytes = 45;

// Packet types.
constexpr u8 kXMixProfileRequest = 0;
constexpr u8 kXMixProfileDsp = 1;
constexpr u8 kXMixProfileCpu = 3;

class ProfileModule {
public:
    virtual ~ProfileModule() = default;
    virtual XMixResult init() { return kXMixOk; }
    virtual XMixResult release() { return kXMixOk; }
    virtual XMixResult update(XMixSystemObject* system, u32 elapsedMs) = 0;

    ProfileModule* next = nullptr;
    u32 interval = 0;  // ms; 0: every work cycle
    u32 accumulated = 0;
};

XMixResult ProfileServerStart(u32 port);
void ProfileServerStop();
// 77 without a server.
XMixResult ProfileServerUpdate(XMixSystemObject* system, u32 elapsedMs);
// packet: the whole packet, header included; its time is stamped here.
XMixResult ProfileServerSend(u8* packet, u32 bytes);
XMixResult ProfileServerAddModule(ProfileModule* module);
void ProfileServerRemoveModule(ProfileModule* module);

XMixResult ProfileCpuStart();
void ProfileCpuStop();
XMixResult ProfileDspStart();
void ProfileDspStop();

// Tests: the listening port, the clients connected.
u32 ProfileServerPort();
u32 ProfileServerClientCount();

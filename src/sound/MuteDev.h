#pragma once
// The mute device: accepts and tracks buffers and plays nothing. Its buffers
// move through their data by the engine's clock, so one-shot sounds still end.

#include "base/rtl/List.h"
#include "sound/SndDevice.h"

#include <memory>
#include <mutex>

namespace IMuteDev {
struct MuteBuffer : SoundDeviceBuffer {
    TLink link;
    SndWaveFormat format;
    u32 flags;
    u32 playing;
    u32 looping;
    u32 length;
    u32 position;
    ~MuteBuffer() override;
};
}  // namespace IMuteDev

// The game thread and the decode thread both call it: one lock guards the buffer
// list, the scratch block and the locked flag.
class MuteDevice : public SoundDevice {
public:
    MuteDevice();
    void AddRefBuffer(SoundDeviceBuffer* buffer) override;
    SoundDeviceBuffer* CreateSound(u32 flags, const SndWaveFormat* format, u32 length,
                                   const void* data) override;
    void Shutdown() override;
    SoundDeviceBuffer* DuplicateBuffer(SoundDeviceBuffer* buffer) override;
    u32 GetPlayPosition(SoundDeviceBuffer* buffer, u32* position) override;
    u32 Initialize() override;
    u32 Lock(SoundDeviceBuffer* buffer, u32 offset, u32 length, void** region1, u32* length1,
             void** region2, u32* length2) override;
    void Play(const SndPlayParams* params, const SndWaveFormat* format, SoundDeviceBuffer* buffer) override;
    u32 IsPlaying(SoundDeviceBuffer* buffer) override;
    void ReleaseBuffer(SoundDeviceBuffer* buffer) override;
    void EndLoop(SoundDeviceBuffer* buffer) override;
    void UpdateListener(const SndVector* position, const SndVector* forward) override;
    void Unlock(SoundDeviceBuffer* buffer, void* region1, u32 length1, void* region2, u32 length2) override;

    u32 BufferCount();  // live buffers

protected:
    ~MuteDevice() = default;

private:
    std::mutex m_lock;
    TList<IMuteDev::MuteBuffer> m_buffers;
    // Handed out by Lock; what is written there is dropped.
    std::unique_ptr<u8[]> m_scratch;
    size_t m_scratchSize = 0;
    u32 m_locked = 0;
};

// The process's mute device.
SoundDevice* MuteDeviceGet();

/*
 * Imitates a sound card with bookkeeping records: CreateSound puts a buffer on a list and keeps
 * its format and length but not its samples. Play rewinds and marks a buffer, UpdateListener moves
 * the playing ones forward by elapsed time and ends or wraps them, and IsPlaying and
 * GetPlayPosition report the outcome. Buffers are reference counted, and the last ReleaseBuffer
 * takes one off the list.
 */
#include "sound/MuteDev.h"

#include "base/rtl/EdAssert.h"
#include "sound/SndMain.h"

using IMuteDev::MuteBuffer;

namespace {
constexpr u32 kScratchReserve = 4410000;  // 25 s of 44.1 kHz 16-bit stereo

// The cast is unchecked, so the buffer must be one that CreateSound of this device class returned.
MuteBuffer* Mute(SoundDeviceBuffer* buffer) {
    KV_ASSERT(buffer);
    return static_cast<MuteBuffer*>(buffer);
}

// MuteDevice has a protected destructor, so a static object needs a derived class.
class CMuteDevice final : public MuteDevice {};
CMuteDevice s_mute;
}  // namespace

MuteBuffer::~MuteBuffer() {
    KV_ASSERT(RefCount() == 0);
}

MuteDevice::MuteDevice() : m_buffers(ListLinkOffset(&MuteBuffer::link)) {}

void MuteDevice::AddRefBuffer(SoundDeviceBuffer* buffer) {
    std::lock_guard hold(m_lock);
    Mute(buffer)->AddRef();
}

SoundDeviceBuffer* MuteDevice::CreateSound(u32 flags, const SndWaveFormat* format, u32 length,
                                           const void*) {
    KV_ASSERT(format);
    auto* buffer = new MuteBuffer;
    // This reference belongs to the caller, who gives it back through ReleaseBuffer.
    buffer->AddRef();
    buffer->format = *format;
    buffer->flags = flags;
    buffer->playing = 0;
    buffer->looping = (flags & (0x10 | 0x4000 | 0x40000000)) ? 1 : 0;
    buffer->length = length;
    buffer->position = 0;
    std::lock_guard hold(m_lock);
    ListInsert(m_buffers, buffer, LIST_INSERT_BEFORE, nullptr);
    return buffer;
}

void MuteDevice::Shutdown() {
    std::lock_guard hold(m_lock);
    m_scratch.reset();
    m_scratchSize = 0;
}

// Returns the same object with one more reference, so holders share position, playing and looping
// state.
SoundDeviceBuffer* MuteDevice::DuplicateBuffer(SoundDeviceBuffer* buffer) {
    std::lock_guard hold(m_lock);
    Mute(buffer)->AddRef();
    return buffer;
}

u32 MuteDevice::GetPlayPosition(SoundDeviceBuffer* buffer, u32* position) {
    std::lock_guard hold(m_lock);
    if (position) *position = Mute(buffer)->position;
    return 1;
}

u32 MuteDevice::Initialize() {
    std::lock_guard hold(m_lock);
    if (m_scratchSize < kScratchReserve) {
        m_scratch.reset(new u8[kScratchReserve]);
        m_scratchSize = kScratchReserve;
    }
    return 1;
}

u32 MuteDevice::Lock(SoundDeviceBuffer*, u32, u32 length, void** region1, u32* length1, void** region2,
                     u32* length2) {
    std::lock_guard hold(m_lock);
    // The flag covers the whole device, not one buffer, because there is a single scratch block.
    KV_ASSERTM(!m_locked, "MuteDev: Lock while locked");
    m_locked = 1;
    // Growing replaces the block without copying: a length of 4410000 allocates 4414096 bytes.
    if (length >= m_scratchSize) {
        m_scratchSize = size_t(length) + 4096;
        m_scratch.reset(new u8[m_scratchSize]);
    }
    if (region1) *region1 = m_scratch.get();
    if (length1) *length1 = length;
    // The scratch block is linear, so the full length fits in the first region and nothing wraps
    // into a second.
    if (region2) *region2 = nullptr;
    if (length2) *length2 = 0;
    return 1;
}

void MuteDevice::Play(const SndPlayParams*, const SndWaveFormat*, SoundDeviceBuffer* buffer) {
    std::lock_guard hold(m_lock);
    MuteBuffer* mute = Mute(buffer);
    mute->position = 0;
    mute->playing = 1;
}

u32 MuteDevice::IsPlaying(SoundDeviceBuffer* buffer) {
    std::lock_guard hold(m_lock);
    return Mute(buffer)->playing;
}

void MuteDevice::ReleaseBuffer(SoundDeviceBuffer* buffer) {
    std::lock_guard hold(m_lock);
    MuteBuffer* mute = Mute(buffer);
    KV_ASSERTM(mute->RefCount() > 0, "MuteDev: buffer released too often");
    // Unlinked while the last reference still holds the object, so UpdateListener cannot reach a
    // buffer that is gone.
    if (mute->RefCount() == 1) LinkUnlink(&mute->link);
    mute->Release();
}

void MuteDevice::EndLoop(SoundDeviceBuffer* buffer) {
    std::lock_guard hold(m_lock);
    Mute(buffer)->looping = 0;
}

void MuteDevice::UpdateListener(const SndVector*, const SndVector*) {
    const u64 elapsed = SndGetElapsed();
    std::lock_guard hold(m_lock);
    for (MuteBuffer* b = ListFirst(m_buffers); b; b = ListNext(m_buffers, b)) {
        if (!b->playing) continue;
        // An empty buffer must not reach the modulo below. A one-shot ends at once, a looping one
        // goes on playing.
        if (!b->length) {
            if (!b->looping) b->playing = 0;
            continue;
        }
        // Milliseconds to bytes, in 64 bits: at 176400 bytes per second 20 ms adds 3528 bytes,
        // while 30 s would already overflow a 32-bit product.
        const u64 position = b->position + u64(b->format.avgBytesPerSec) * elapsed / 1000;
        if (position < b->length) {
            b->position = u32(position);
        } else if (b->looping) {
            // Keeps the overshoot: position 2300 in a buffer of 1000 bytes becomes 300.
            b->position = u32(position % b->length);
        } else {
            b->playing = 0;
            b->position = b->length ? b->length - 1 : 0;
        }
    }
}

void MuteDevice::Unlock(SoundDeviceBuffer*, void*, u32, void*, u32) {
    std::lock_guard hold(m_lock);
    KV_ASSERTM(m_locked, "MuteDev: Unlock without Lock");
    m_locked = 0;
}

u32 MuteDevice::BufferCount() {
    std::lock_guard hold(m_lock);
    u32 count = 0;
    for (MuteBuffer* b = ListFirst(m_buffers); b; b = ListNext(m_buffers, b)) ++count;
    return count;
}

SoundDevice* MuteDeviceGet() {
    return &s_mute;
}

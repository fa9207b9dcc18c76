/*
 * Gives the base device answers that mean nothing is there: queries return zero or null,
 * Initialize reports failure, and commands return without touching their arguments. One static
 * instance is handed out by SndDefaultDevice. SndMain.cpp holds it before a start and puts it back
 * on shutdown, so the current device pointer is never null, and it compares against that address
 * to tell whether sound is off.
 */
#include "sound/SndDevice.h"

void SoundDevice::AddRefBuffer(SoundDeviceBuffer*) {}
SoundDeviceBuffer* SoundDevice::CreateSound(u32, const SndWaveFormat*, u32, const void*) {
    return nullptr;
}
void SoundDevice::Shutdown() {}
SoundDeviceBuffer* SoundDevice::DuplicateBuffer(SoundDeviceBuffer*) {
    return nullptr;
}
u32 SoundDevice::HasSeriousError() {
    return 0;
}
u32 SoundDevice::GetHardwareBufferCount() {
    return 0;
}
const char* SoundDevice::GetDeviceName() {
    return "Unknown Device";
}
u32 SoundDevice::GetEaxLevel() {
    return 0;
}
u32 SoundDevice::Get2dChannelCount() {
    return 0;
}
u32 SoundDevice::Get3dChannelCount() {
    return 0;
}
// The position is left unwritten, so a caller must look at the zero result before reading it.
u32 SoundDevice::GetPlayPosition(SoundDeviceBuffer*, u32*) {
    return 0;
}
u32 SoundDevice::GetSpeakerClass() {
    return 0;
}
const char* SoundDevice::GetVendorName() {
    return "Unknown Vendor";
}
u32 SoundDevice::Initialize() {
    return 0;
}
// Zero means nothing was locked; the region pointers and lengths keep whatever the caller had in
// them.
u32 SoundDevice::Lock(SoundDeviceBuffer*, u32, u32, void**, u32*, void**, u32*) {
    return 0;
}
void SoundDevice::Play(const SndPlayParams*, const SndWaveFormat*, SoundDeviceBuffer*) {}
u32 SoundDevice::IsPlaying(SoundDeviceBuffer*) {
    return 0;
}
void SoundDevice::ReleaseBuffer(SoundDeviceBuffer*) {}
void SoundDevice::SetMaxEaxLevel(u32) {}
void SoundDevice::SetMaxHardwareBuffers(u32) {}
void SoundDevice::SetForceStereo(u32) {}
void SoundDevice::Set3dSettings(float, float, float, float) {}
void SoundDevice::ClearSeriousError() {}
void SoundDevice::EndLoop(SoundDeviceBuffer*) {}
void SoundDevice::Commit() {}
void SoundDevice::SetFrequency(SoundDeviceBuffer*, u32) {}
void SoundDevice::UpdateListener(const SndVector*, const SndVector*) {}
void SoundDevice::SetEnvironment(const SndEnvironment*) {}
void SoundDevice::SetPan(SoundDeviceBuffer*, float) {}
void SoundDevice::SetPosition(SoundDeviceBuffer*, const SndVector*) {}
void SoundDevice::SetBufferEax(SoundDeviceBuffer*, const SndEaxRecord*) {}
void SoundDevice::SetVolume(SoundDeviceBuffer*, s32) {}
void SoundDevice::Unlock(SoundDeviceBuffer*, void*, u32, void*, u32) {}

namespace {
// The base destructor is protected, so a static object needs a derived class even though it adds
// nothing.
class CDefaultDevice final : public SoundDevice {};
CDefaultDevice s_default;
}  // namespace

SoundDevice* SndDefaultDevice() {
    return &s_default;
}

/*
 * Drives DirectSound for the engine: it makes and fills buffers, plays and places them, and feeds
 * the listener and the EAX reverb. Initialize loads the module and fills the shared pointers
 * below; other methods test these for null to learn what the device can do, and Shutdown releases
 * them. An engine buffer wraps a DirectSound buffer, and their two reference counts go up and down
 * together. Calls that report a lost driver raise a serious error, which stays up until it is
 * cleared. Buffer positions are deferred and take effect when UpdateListener commits them.
 */
#include "sound/DsDev.h"

#include "base/rtl/EdAssert.h"
#include "base/rtl/Log.h"
#include "host/audio/HostAudio.h"
#include "host/audio/HostAudioDs.h"
#include "platform/crash/EdError.h"
#include "sound/SndMain.h"
#include "sound/SndUtility.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <exception>
#include <string>
#include <vector>

namespace {

using host::DsResult;

// DirectSound's own numbers, for the log.
constexpr u32 kErrNoDriver = 0x88780078;
constexpr u32 kErrBufferLost = 0x88780096;

// These bits go into a buffer's description and come back from getCaps, which is how
// DuplicateBuffer and ReleaseBuffer later learn where a buffer lives and whether it is 3D.
constexpr u32 kFlagPrimary = 0x1;
constexpr u32 kFlagLocHardware = 0x4;
constexpr u32 kFlagLocSoftware = 0x8;
constexpr u32 kFlagCtrl3D = 0x10;
constexpr u32 kFlagCtrlFrequency = 0x20;
constexpr u32 kFlagCtrlPan = 0x40;
constexpr u32 kFlagCtrlVolume = 0x80;
constexpr u32 kFlagGlobalFocus = 0x8000;
constexpr u32 kFlagPosition2 = 0x10000;
constexpr u32 kFlagMute3DAtMax = 0x20000;
constexpr u32 kLevelNormal = 1;
constexpr u32 kLevelPriority = 2;
constexpr u32 kSpeakerStereo = 4;
constexpr u32 kMaxVoices = 256;

constexpr u8 kAlgorithmHardware[16] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xC0, 0, 0, 0, 0};

// Used for the log lines alone. Results without a case of their own show as 0x80004005, the
// general failure code.
u32 Hresult(DsResult r) {
    switch (r) {
        case DsResult::Ok: return 0;
        case DsResult::NoDriver: return kErrNoDriver;
        case DsResult::BufferLost: return kErrBufferLost;
        case DsResult::InvalidArg: return 0x80070057;
        case DsResult::BadFormat: return 0x88780064;
        case DsResult::NoInterface: return 0x80004002;
        case DsResult::OutOfMemory: return 0x8007000E;
        default: return 0x80004005;
    }
}

// The engine's handle on a face buffer. Its own count mirrors the engine's
// references, so that the last release is known on either thread.
class DsSoundBuffer final : public SoundDeviceBuffer {
public:
    // Takes the creator's reference here, to match the one that a new DirectSound buffer comes
    // with.
    explicit DsSoundBuffer(host::DsBuffer* b) : ds(b) { AddRef(); }
    host::DsBuffer* ds;
};

host::DsBuffer* Ds(SoundDeviceBuffer* buffer) {
    KV_ASSERTM(buffer, "DsDev: null buffer");
    // The cast is unchecked, so the buffer must be one this device made.
    return static_cast<DsSoundBuffer*>(buffer)->ds;
}

struct Guid {
    u8 b[16];
};
Guid G(const char* text) {
    Guid g{};
    IDsDev::GuidFromText(text, g.b);
    return g;
}

// Module state.
host::AudioModule* s_module = nullptr;
host::DsDevice* s_ds = nullptr;
host::DsBuffer* s_primary = nullptr;
host::DsListener* s_listener = nullptr;
host::DsBuffer* s_propertyBuffer = nullptr;
host::DsPropertySet* s_propertySet = nullptr;
// How much of a buffer description DirectSound is told to read. 36 bytes include the 16 of the 3D
// algorithm, 20 end before them. Each start begins with 36 again.
u32 s_descSize = 36;
// Hardware buffers now alive: raised by CreateSound and HardwareCopy, lowered by ReleaseBuffer,
// and compared with s_maxHardware before another copy is made.
std::atomic<u32> s_hardwareBuffers{0};
u32 s_maxHardware = 256;
std::atomic<u32> s_seriousError{0};
u32 s_voices3d = 0, s_voices2d = 0;
// Detected is what the driver offers within the allowed limit. Effective, below, is the level
// really used, at most 3, and falls to 0 when EAX is turned off.
u32 s_eaxDetected = 0, s_eaxAllowed = 5;
std::atomic<u32> s_eaxEffective{0};
u32 s_speakerClass = 0;
u32 s_forceStereo = 0;
float s_rolloff = 1.0f, s_minScale = 0.15f, s_maxScale = 15.0f, s_defaultDistance = 600.0f;
char s_deviceName[48] = "";
char s_vendorName[48] = "";
bool s_reportWritten = false;
u32 s_deviceCount = 0;
std::atomic<u32> s_listenerExceptions{0};

void Serious(DsResult r) {
    // Other failures are left to the caller. The flag stays up until ClearSeriousError or
    // ResetForTest lowers it, and meanwhile Play leaves out 3D placement.
    if (r == DsResult::NoDriver) s_seriousError = 1;
}

host::DsWaveFormat FaceFormat(const SndWaveFormat& f) {
    host::DsWaveFormat d;
    d.tag = f.formatTag;
    d.channels = f.channels;
    d.rate = f.samplesPerSec;
    d.bytesPerSecond = f.avgBytesPerSec;
    d.blockAlign = f.blockAlign;
    d.bits = f.bitsPerSample;
    // Just the fixed fields are passed on; no extra format bytes are declared.
    d.extraSize = 0;
    return d;
}

host::DsWaveFormat Mono44() {
    // Changes only what differs from the default 16-bit stereo format at 44100 Hz: one channel of
    // 2 bytes makes 44100 * 2 = 88200 bytes per second.
    host::DsWaveFormat f;
    f.channels = 1;
    f.blockAlign = 2;
    f.bytesPerSecond = 88200;
    return f;
}

// CreateSoundBuffer through the remembered description size.
DsResult Make(host::DsBufferDesc desc, host::DsBuffer** out) {
    // The description is a copy, so the caller's own stays as it was.
    desc.size = s_descSize;
    return s_ds->createSoundBuffer(desc, out);
}

// The size fallback: once 36 bytes are refused and 20 taken, 20 it stays.
DsResult MakeFallback(host::DsBufferDesc desc, host::DsBuffer** out) {
    DsResult r = Make(desc, out);
    if (r == DsResult::Ok) return r;
    desc.size = 20;
    r = s_ds->createSoundBuffer(desc, out);
    // Remembered only on success; a failure with another cause leaves the size alone. Later calls
    // of Make then use 20 at once.
    if (r == DsResult::Ok) s_descSize = 20;
    return r;
}

u32 CountVoices(bool threeD) {
    const host::DsWaveFormat format = Mono44();
    host::DsBufferDesc desc;
    desc.size = s_descSize;
    // A buffer asks for 3D or for pan, not for both, just as in CreateSound.
    desc.flags = kFlagPosition2 | kFlagCtrlVolume | kFlagCtrlFrequency | kFlagLocHardware |
                 (threeD ? kFlagCtrl3D : kFlagCtrlPan);
    desc.bytes = 16;
    desc.format = &format;
    std::vector<host::DsBuffer*> made;
    // Makes tiny buffers until the device refuses or 256 exist. They must be held together:
    // released one by one, the same voice would be counted again and again.
    while (made.size() < kMaxVoices) {
        host::DsBuffer* b = nullptr;
        if (s_ds->createSoundBuffer(desc, &b) != DsResult::Ok || !b) break;
        made.push_back(b);
    }
    for (host::DsBuffer* b : made) b->release();
    return u32(made.size());
}

bool Usable(const Guid& set, u32 id) {
    u32 support = 0;
    // Bit 1 of the answer means the property can be read and bit 2 that it can be set; both are
    // required.
    return s_propertySet->querySupport(set.b, id, &support) == DsResult::Ok && (support & 3) == 3;
}

u32 DetectEax() {
    // Goes from the highest level down and takes the first whose property sets are all usable.
    // Less than level 2 counts as 0, so level 1 is not reported.
    if (!s_ds || !s_propertySet) return 0;
    if (s_eaxAllowed > 4 && Usable(G("57E13437-B932-4AB2-B8BD-5266C1A887EE"), 1) &&
        Usable(G("91F9590F-C388-407A-84B0-1BAE0EF71ABC"), 0x10001) &&
        Usable(G("8F5F7ACA-9608-4965-8137-8213C7B9D9DE"), 0x10001) &&
        Usable(G("3C0F5252-9834-46F0-A1D8-5B95C4A00A30"), 0x10001) &&
        Usable(G("E2EB0EAA-E806-45E7-9F86-06C1571A6FA3"), 0x10001) &&
        Usable(G("5EDF82F0-24A7-4F38-8E64-2F09CA05DEE1"), 1))
        return 5;
    if (s_eaxAllowed > 3 && Usable(G("1D4870AD-0DEF-43C0-A40C-523632296342"), 1) &&
        Usable(G("C4D79F1E-F1AC-436B-A81D-A738E7045469"), 0x10001) &&
        Usable(G("08C00E96-74BE-4491-93AA-E8AD35A49117"), 0x10001) &&
        Usable(G("1D433B88-F0F6-4637-919F-60E7E06B5EDD"), 0x10001) &&
        Usable(G("EFFF08EA-C7D8-44AB-93AD-6DBD5F910064"), 0x10001) &&
        Usable(G("1B86B823-22DF-4EAE-8B3C-1278CE544227"), 1))
        return 4;
    if (s_eaxAllowed > 2 && Usable(G("A8FA6882-B476-11D3-BDB9-00C0F02DDF87"), 1) &&
        Usable(G("A8FA6881-B476-11D3-BDB9-00C0F02DDF87"), 1))
        return 3;
    if (s_eaxAllowed > 1 && Usable(G("0306A6A8-B224-11D2-99E5-0000E8D8C722"), 1) &&
        Usable(G("0306A6A7-B224-11D2-99E5-0000E8D8C722"), 1))
        return 2;
    return 0;
}

struct ReportContext {
    std::string text;
    host::DsGetDeviceIdProc getDeviceId;
};

bool OnDevice(const u8* guid, const char* description, const char* module, void* context) {
    // DirectSound lists the default device first without a GUID. That entry is passed over and not
    // counted; true keeps the enumeration going.
    if (!guid || !description || !module || !context) return true;
    auto* report = static_cast<ReportContext*>(context);
    ++s_deviceCount;
    u8 preferred[16];
    if (!report->getDeviceId || report->getDeviceId(host::kDsDefaultPlaybackId, preferred) != DsResult::Ok ||
        std::memcmp(preferred, guid, 16) != 0)
        return true;
    // The driver's file version and company come from the system folder's
    // driver file; this host has neither, so no driver lines are added.
    return true;
}

void WriteReport() {
    // Set before the early returns, so that the name getters have a text even when no report can
    // be written.
    std::snprintf(s_deviceName, sizeof s_deviceName, "Unknown Device");
    std::snprintf(s_vendorName, sizeof s_vendorName, "Unknown Vendor");
    // The module is opened at run time, so its functions are looked up by name; without this one
    // there is no report.
    auto enumerate = reinterpret_cast<host::DsEnumerateProc>(host::AudioModuleSymbol(s_module, "DirectSoundEnumerateA"));
    if (!enumerate) return;
    ReportContext report;
    report.getDeviceId = reinterpret_cast<host::DsGetDeviceIdProc>(host::AudioModuleSymbol(s_module, "GetDeviceID"));
    if (enumerate(OnDevice, &report) != DsResult::Ok) return;
    static const char* const kLevels[] = {"None", "EAX 1", "EAX 2", "EAX 3", "EAX 4", "EAX 5"};
    char counts[160];
    std::snprintf(counts, sizeof counts, "3D channels  = %i\r\n2D channels  = %i\r\nEAX support  = %s\r\nDevice count = %i\r\n",
                  int(s_voices3d), int(s_voices2d), kLevels[std::min<u32>(s_eaxDetected, 5)], int(s_deviceCount));
    report.text += counts;
    EdLogSection("DirectSound Device Info", report.text.c_str());
}

// Forgets everything Initialize made without releasing it (after a fault).
void Abandon() {
    // Releasing would call into the driver that has just thrown. With s_ds null, CreateSound and
    // DuplicateBuffer refuse, and without a listener nothing is placed in 3D.
    s_primary = nullptr;
    s_listener = nullptr;
    s_propertySet = nullptr;
    s_propertyBuffer = nullptr;
    s_ds = nullptr;
    s_module = nullptr;
}

// The EAX property structures consist of 4-byte fields without gaps, so the order of the Put calls
// below is their layout. Moving one call would shift what the driver reads.
void Put32(std::vector<u8>& out, u32 v) {
    for (int i = 0; i < 4; ++i) out.push_back(u8(v >> (8 * i)));
}
void PutF(std::vector<u8>& out, float f) {
    // Copies the bit pattern; a cast would convert the number.
    u32 v;
    std::memcpy(&v, &f, 4);
    Put32(out, v);
}
void PutS(std::vector<u8>& out, s32 v) {
    Put32(out, u32(v));
}

class CDsDevice final : public DsDevice {
public:
    void AddRefBuffer(SoundDeviceBuffer* buffer) override {
        // Both counts go up together, because ReleaseBuffer lowers both.
        Ds(buffer)->addRef();
        buffer->AddRef();
    }

    SoundDeviceBuffer* CreateSound(u32 flags, const SndWaveFormat* format, u32 length, const void* data) override {
        if (!s_ds || !format) return nullptr;
        const host::DsWaveFormat wave = FaceFormat(*format);
        host::DsBufferDesc desc;
        desc.flags = kFlagCtrlVolume | kFlagGlobalFocus;
        desc.bytes = length;
        desc.format = &wave;
        bool hardware = false;
        // Only a streamed sound in hardware mode 0 is made in hardware here. Everything else
        // starts in software and may get a hardware copy from DuplicateBuffer.
        if (flags & kSndFlagStreamed) {
            desc.flags |= kFlagPosition2;
            if (SndGetHardwareMode() == 0) {
                desc.flags |= kFlagLocHardware;
                std::memcpy(desc.algorithm, kAlgorithmHardware, 16);
                hardware = true;
            } else {
                desc.flags |= kFlagLocSoftware;
            }
        } else {
            desc.flags |= kFlagLocSoftware;
        }
        if (flags & kSndFlagPitch) desc.flags |= kFlagCtrlFrequency;
        // Without a listener a 3D sound is made flat, and it then gets pan control if its flags
        // ask for that.
        if ((flags & kSndFlag3d) && s_listener) {
            desc.flags |= kFlagCtrl3D | kFlagMute3DAtMax;
            if (!hardware) {
                // Software 3D at quality 2 or below uses DirectSound's algorithm without
                // virtualization, which costs the least processor time.
                if (SndGetQuality() <= 2)
                    IDsDev::GuidFromText("C241333F-1C1B-11D2-94F5-00C04FC28ACA", desc.algorithm);
                else
                    std::memcpy(desc.algorithm, kAlgorithmHardware, 16);
            }
        } else if (flags & kSndFlagPan) {
            desc.flags |= kFlagCtrlPan;
        }
        host::DsBuffer* b = nullptr;
        // If the remembered size is 20, the algorithm chosen above lies beyond the part
        // DirectSound reads.
        const DsResult r = Make(desc, &b);
        if (r != DsResult::Ok || !b) {
            Serious(r);
            LogPrintA(2, "DsDevice::CreateSound() failed %#x", Hresult(r));
            return nullptr;
        }
        // Without data the buffer is returned unfilled, for the caller to write through Lock and
        // Unlock.
        if (data) {
            void *p1 = nullptr, *p2 = nullptr;
            u32 l1 = 0, l2 = 0;
            const DsResult lr = b->lock(0, length, &p1, &l1, &p2, &l2, 0);
            if (lr != DsResult::Ok) {
                LogPrintA(2, "DsDev::CreateSound() lock failed %#x", Hresult(lr));
                b->release();
                return nullptr;
            }
            // A lock from offset 0 over the whole buffer does not wrap, so the first region takes
            // everything and the second is unlocked with length 0.
            std::memcpy(p1, data, l1);
            const DsResult ur = b->unlock(p1, l1, p2, 0);
            // Logged but not treated as a failure: the buffer is still returned.
            if (ur != DsResult::Ok) LogPrintA(0, "DsDev::CreateSound() unlock failed %#x", Hresult(ur));
        }
        // Counted only when nothing can fail any more, so the early returns have nothing to take
        // back.
        if (hardware) ++s_hardwareBuffers;
        return new DsSoundBuffer(b);
    }

    void Shutdown() override {
        // The interfaces go before the device, and the device before the module that holds their
        // code. Each pointer is cleared, so a second call, or one after a start that failed
        // halfway, releases nothing twice.
        if (s_propertyBuffer) s_propertyBuffer->release();
        s_propertyBuffer = nullptr;
        if (s_propertySet) s_propertySet->release();
        s_propertySet = nullptr;
        if (s_listener) s_listener->release();
        s_listener = nullptr;
        if (s_primary) s_primary->release();
        s_primary = nullptr;
        if (s_ds) s_ds->release();
        s_ds = nullptr;
        if (s_module) host::AudioModuleClose(s_module);
        s_module = nullptr;
        s_eaxEffective = 0;
    }

    SoundDeviceBuffer* DuplicateBuffer(SoundDeviceBuffer* buffer) override {
        host::DsBuffer* source = Ds(buffer);
        if (!s_ds) return nullptr;
        u32 flags = 0, bytes = 0;
        source->getCaps(&flags, &bytes);
        const u32 mode = SndGetHardwareMode();
        // Mode 2 rules hardware out, mode 1 allows it for 3D buffers only, and mode 0 for both
        // kinds. In each mode the limit on hardware buffers holds.
        const bool tryHardware = !(mode == 2 || (mode == 1 && !(flags & kFlagCtrl3D)) ||
                                   s_hardwareBuffers.load() >= s_maxHardware);
        if (tryHardware) {
            if (SoundDeviceBuffer* copy = HardwareCopy(source, flags, bytes)) return copy;
        }
        // Mode 0 accepts nothing but hardware, so a refused copy ends here without a software
        // duplicate.
        if (mode == 0) return nullptr;
        host::DsBuffer* dup = nullptr;
        // A duplicate shares the sample memory of its source, whereas HardwareCopy makes a second
        // set of samples.
        const DsResult r = s_ds->duplicateSoundBuffer(source, &dup);
        if (r != DsResult::Ok || !dup) {
            Serious(r);
            return nullptr;
        }
        return new DsSoundBuffer(dup);
    }

    u32 HasSeriousError() override { return s_seriousError.load(); }
    u32 GetHardwareBufferCount() override { return s_hardwareBuffers.load(); }
    const char* GetDeviceName() override { return s_deviceName; }
    u32 GetEaxLevel() override { return s_eaxDetected; }
    u32 Get2dChannelCount() override { return s_voices2d; }
    u32 Get3dChannelCount() override { return s_voices3d; }

    u32 GetPlayPosition(SoundDeviceBuffer* buffer, u32* position) override {
        if (!buffer) return 0;
        u32 play = 0, write = 0;
        const DsResult r = Ds(buffer)->getCurrentPosition(&play, &write);
        Serious(r);
        // The caller's position is left untouched on failure.
        if (r != DsResult::Ok) return 0;
        if (position) *position = play;
        return 1;
    }

    u32 GetSpeakerClass() override { return s_speakerClass; }
    const char* GetVendorName() override { return s_vendorName; }

    u32 Initialize() override {
        s_hardwareBuffers = 0;
        s_deviceCount = 0;
        void* window = SndGetWindow();
        // DirectSound's cooperative level is set for a window, so there is no start without one.
        if (!window) return 0;
        try {
            return InitializeSteps(window);
        } catch (const std::exception&) {
            LogPrintA(2, "DirectSound initialization exception caught");
            // After an exception the state of the driver is unknown, so the pointers are dropped
            // and not released.
            Abandon();
            return 0;
        }
    }

    u32 Lock(SoundDeviceBuffer* buffer, u32 offset, u32 length, void** region1, u32* length1, void** region2,
             u32* length2) override {
        if (!buffer) return 0;
        host::DsBuffer* b = Ds(buffer);
        DsResult r = b->lock(offset, length, region1, length1, region2, length2, 0);
        // A lost buffer gets its memory back from restore but not its samples, so the caller has
        // to fill what it locks. The second attempt is the last.
        if (r == DsResult::BufferLost) {
            b->restore();
            r = b->lock(offset, length, region1, length1, region2, length2, 0);
        }
        Serious(r);
        return r == DsResult::Ok;
    }

    void Play(const SndPlayParams* params, const SndWaveFormat* format, SoundDeviceBuffer* buffer) override {
        host::DsBuffer* b = Ds(buffer);
        SetVolume(buffer, params->volume);
        // DirectSound pans from -10000 to 10000 in hundredths of a decibel, so 0.5 becomes 5000.
        if (params->flags & kSndFlagPan) b->setPan(s32(params->pan * 10000.0f));
        // Pitch scales the sample rate: 22050 Hz at pitch 2 plays at 44100. Without the format the
        // rate is unknown and the pitch is left alone.
        if ((params->flags & kSndFlagPitch) && format) b->setFrequency(u32(float(format->samplesPerSec) * params->pitch));
        host::Ds3DBuffer* place = nullptr;
        if (!s_seriousError && (params->flags & kSndFlag3d) && s_listener) {
            void* face = nullptr;
            if (b->queryInterface(host::DsInterface::Buffer3D, &face) == DsResult::Ok) {
                place = static_cast<host::Ds3DBuffer*>(face);
                // With the starting settings a sound without its own distance uses 600, so it is
                // loudest within 0.15 * 600 = 90 units and fades no further beyond 15 * 600 =
                // 9000.
                const float distance = (params->flags & kSndFlagDistance) ? params->distance : s_defaultDistance;
                place->setMinDistance(s_minScale * distance, host::kDsDeferred);
                place->setMaxDistance(s_maxScale * distance, host::kDsDeferred);
                place->setPosition({params->position.x, params->position.y, params->position.z}, host::kDsDeferred);
            }
        }
        // Timed and streamed sounds loop as well, so they do not end by themselves. EndLoop lets
        // the running pass be their last.
        const bool looping = params->flags & (kSndFlagLoop | kSndFlagTimed | kSndFlagStreamed);
        Serious(b->play(0, 0, looping ? host::kDsPlayLooping : 0));
        // Gives back the reference that queryInterface added; the settings stay with the buffer.
        if (place) place->release();
    }

    u32 IsPlaying(SoundDeviceBuffer* buffer) override {
        u32 status = 0;
        const DsResult r = Ds(buffer)->getStatus(&status);
        if (r == DsResult::NoDriver) {
            s_seriousError = 1;
            return 0;
        }
        return r == DsResult::Ok && (status & host::kDsStatusPlaying);
    }

    void ReleaseBuffer(SoundDeviceBuffer* buffer) override {
        host::DsBuffer* b = Ds(buffer);
        u32 flags = 0;
        // Asked before the release, which may destroy the DirectSound buffer.
        b->getCaps(&flags, nullptr);
        b->release();
        // While other references remain the call ends here. The last holder goes on to correct the
        // hardware count and drop the handle.
        if (buffer->ReleaseUnlessLast(1)) return;
        if (flags & kFlagLocHardware) {
            u32 n = s_hardwareBuffers.load();
            // Lowers the count only while it is above 0. Initialize sets it to 0, and a buffer
            // from before that, released later, would otherwise wrap it to a huge number.
            while (n && !s_hardwareBuffers.compare_exchange_weak(n, n - 1)) {
            }
        }
        buffer->Release();
    }

    // The EAX limit and the stereo flag are read only while Initialize runs, so they must be set
    // before it. The hardware limit is read at each DuplicateBuffer.
    void SetMaxEaxLevel(u32 level) override { s_eaxAllowed = level; }
    void SetMaxHardwareBuffers(u32 count) override { s_maxHardware = count; }
    void SetForceStereo(u32 flag) override { s_forceStereo = flag; }

    void Set3dSettings(float rolloff, float minScale, float maxScale, float defaultDistance) override {
        s_rolloff = rolloff;
        s_minScale = minScale;
        s_maxScale = maxScale;
        s_defaultDistance = defaultDistance;
        // The rolloff changes at once, and InitializeSteps applies the stored value again at the
        // next start. The distances affect sounds played from now on.
        if (s_listener) s_listener->setRolloffFactor(rolloff, 0);
    }

    void ClearSeriousError() override { s_seriousError = 0; }
    // Playing a running buffer again without the looping flag does not restart it; it stops when
    // it reaches its end.
    void EndLoop(SoundDeviceBuffer* buffer) override { Serious(Ds(buffer)->play(0, 0, 0)); }
    void Commit() override {}

    void SetFrequency(SoundDeviceBuffer* buffer, u32 samplesPerSec) override {
        Ds(buffer)->setFrequency(samplesPerSec);
    }

    void UpdateListener(const SndVector* position, const SndVector* forward) override {
        if (!s_listener || !position || !forward) return;
        try {
            s_listener->setPosition({position->x, position->y, position->z}, host::kDsDeferred);
            s_listener->setOrientation({forward->x, forward->y, forward->z}, {0, 0, -1}, host::kDsDeferred);
            // Also applies what Play and SetPosition deferred, so moved sounds and the moved
            // listener change together.
            s_listener->commitDeferredSettings();
        } catch (const std::exception&) {
            LogPrintA(2, "DirectSound initialization exception caught");
            // The first exception is only logged, the second raises the serious error. A good
            // update in between does not reset the count, so the two may lie far apart.
            if (s_listenerExceptions.fetch_add(1) + 1 >= 2) {
                s_seriousError = 1;
                LogPrintA(2, "DsDevice::UpdateListener(): Unhandled exception in CommitDeferredSettings().");
            }
        }
    }

    void SetEnvironment(const SndEnvironment* e) override {
        // Above 0 the level can only be 2 or 3, since DetectEax does not return 1 and
        // InitializeSteps caps it at 3. The else branch therefore also serves devices found at
        // level 4 or 5.
        const u32 level = s_eaxEffective.load();
        if (!s_listener || !s_propertySet || !level || !e) return;
        std::vector<u8> d;
        Guid set;
        if (level == 2) {
            set = G("0306A6A8-B224-11D2-99E5-0000E8D8C722");
            // Fourteen fields of 4 bytes, 56 in all, in the order of the EAX 2 listener structure.
            PutS(d, e->roomEffect);
            PutS(d, e->roomEffectHF);
            PutF(d, e->roomRolloffFactor);
            PutF(d, e->decayTime);
            PutF(d, e->decayHFRatio);
            PutS(d, e->reflections);
            PutF(d, e->reflectionsDelay);
            PutS(d, e->reverb);
            PutF(d, e->reverbDelay);
            Put32(d, 0);
            PutF(d, 7.5f);
            PutF(d, e->environmentDiffusion);
            PutF(d, e->airAbsorptionHF);
            Put32(d, 0x20);
        } else {
            set = G("A8FA6882-B476-11D3-BDB9-00C0F02DDF87");
            // The EAX 3 listener structure has its own order and more fields, so the two lists
            // cannot share code. The constants among them do not come from e.
            Put32(d, 0);
            PutF(d, 7.5f);
            PutF(d, e->environmentDiffusion);
            PutS(d, e->roomEffect);
            PutS(d, e->roomEffectHF);
            PutS(d, e->roomEffectLF);
            PutF(d, e->decayTime);
            PutF(d, e->decayHFRatio);
            PutF(d, e->decayLFRatio);
            PutS(d, e->reflections);
            PutF(d, e->reflectionsDelay);
            for (float v : e->reflectionsPan) PutF(d, v);
            PutS(d, e->reverb);
            PutF(d, e->reverbDelay);
            for (float v : e->reverbPan) PutF(d, v);
            PutF(d, e->echoTime);
            PutF(d, e->echoDepth);
            PutF(d, e->modulationTime);
            PutF(d, e->modulationDepth);
            PutF(d, e->airAbsorptionHF);
            PutF(d, 5000.0f);
            PutF(d, 250.0f);
            PutF(d, e->roomRolloffFactor);
            Put32(d, 0x20);
        }
        if (s_propertySet->set(set.b, 1, nullptr, 0, d.data(), u32(d.size())) != DsResult::Ok) {
            // EAX stays off until the next start.
            s_propertySet->release();
            s_propertySet = nullptr;
            if (s_propertyBuffer) s_propertyBuffer->release();
            s_propertyBuffer = nullptr;
            // SetBufferEax tests the same level and from now on returns at once as well.
            s_eaxEffective = 0;
        }
    }

    void SetPan(SoundDeviceBuffer* buffer, float pan) override { Ds(buffer)->setPan(s32(pan * 10000.0f)); }

    void SetPosition(SoundDeviceBuffer* buffer, const SndVector* position) override {
        if (!s_listener) return;
        void* face = nullptr;
        if (Ds(buffer)->queryInterface(host::DsInterface::Buffer3D, &face) != DsResult::Ok) return;
        auto* place = static_cast<host::Ds3DBuffer*>(face);
        // Heard at the next UpdateListener, which commits deferred settings.
        place->setPosition({position->x, position->y, position->z}, host::kDsDeferred);
        place->release();
    }

    void SetBufferEax(SoundDeviceBuffer* buffer, const SndEaxRecord* r) override {
        const u32 level = s_eaxEffective.load();
        if (!buffer || !level || !r) return;
        host::DsBuffer* b = Ds(buffer);
        u32 flags = 0;
        if (b->getCaps(&flags, nullptr) != DsResult::Ok) return;
        // Effects are sent to 3D buffers in hardware alone; for others the call does nothing.
        if (!(flags & kFlagCtrl3D) || !(flags & kFlagLocHardware)) return;
        void* face = nullptr;
        if (b->queryInterface(host::DsInterface::PropertySet, &face) != DsResult::Ok || !face) return;
        auto* set = static_cast<host::DsPropertySet*>(face);
        std::vector<u8> d;
        Guid id;
        if (level == 2) {
            id = G("0306A6A7-B224-11D2-99E5-0000E8D8C722");
            // Thirteen fields, 52 bytes, in the order of the EAX 2 buffer structure. Level 3 below
            // sends eighteen, 72 bytes, and adds the exclusion values.
            PutS(d, r->direct);
            PutS(d, r->directHF);
            PutS(d, r->room);
            PutS(d, r->roomHF);
            PutF(d, r->roomRolloffFactor);
            PutS(d, r->obstruction);
            PutF(d, r->obstructionLFRatio);
            PutS(d, r->occlusion);
            PutF(d, r->occlusionLFRatio);
            PutF(d, 0.5f);
            PutS(d, 0);
            PutF(d, 0.0f);
            Put32(d, 7);
        } else {
            id = G("A8FA6881-B476-11D3-BDB9-00C0F02DDF87");
            PutS(d, r->direct);
            PutS(d, r->directHF);
            PutS(d, r->room);
            PutS(d, r->roomHF);
            PutS(d, r->obstruction);
            PutF(d, r->obstructionLFRatio);
            PutS(d, r->occlusion);
            PutF(d, r->occlusionLFRatio);
            PutF(d, 1.5f);
            PutF(d, 1.0f);
            PutS(d, r->exclusion);
            PutF(d, r->exclusionLFRatio);
            PutS(d, 0);
            PutF(d, 0.0f);
            PutF(d, 0.0f);
            PutF(d, 0.0f);
            PutF(d, 1.0f);
            Put32(d, 7);
        }
        // The result is not looked at: one buffer that refuses does not turn EAX off, unlike a
        // failure in SetEnvironment.
        set->set(id.b, 1, nullptr, 0, d.data(), u32(d.size()));
        set->release();
    }

    void SetVolume(SoundDeviceBuffer* buffer, s32 volume) override {
        KV_ASSERTM(volume <= 0, "DsDev: volume above 0");
        // Volumes are hundredths of a decibel, 0 being full. DirectSound goes no lower than
        // -10000, so -12000 is raised to that.
        Ds(buffer)->setVolume(std::max(volume, -10000));
    }

    void Unlock(SoundDeviceBuffer* buffer, void* region1, u32 length1, void* region2, u32 length2) override {
        if (!buffer) return;
        // The regions and lengths have to be the ones Lock returned; the lengths tell DirectSound
        // how much was written.
        Ds(buffer)->unlock(region1, length1, region2, length2);
    }

private:
    static SoundDeviceBuffer* HardwareCopy(host::DsBuffer* source, u32 flags, u32 bytes) {
        host::DsWaveFormat format;
        if (source->getFormat(&format) != DsResult::Ok) return nullptr;
        host::DsBufferDesc desc;
        // Keeps the controls of the source and changes only the location: 0x80C8 becomes 0x80C4.
        desc.flags = (flags & ~(kFlagLocSoftware | kFlagLocHardware)) | kFlagLocHardware;
        desc.bytes = bytes;
        desc.format = &format;
        host::DsBuffer* copy = nullptr;
        // Fails without a log line or serious error, because DuplicateBuffer can still fall back
        // on a plain duplicate.
        if (Make(desc, &copy) != DsResult::Ok || !copy) return nullptr;
        void *d1 = nullptr, *d2 = nullptr, *s1 = nullptr, *s2 = nullptr;
        u32 dl1 = 0, dl2 = 0, sl1 = 0, sl2 = 0;
        DsResult r = copy->lock(0, bytes, &d1, &dl1, &d2, &dl2, 0);
        if (r != DsResult::Ok) {
            LogPrintA(0, "DsDev::DsLock() failed %#x", Hresult(r));
            copy->release();
            return nullptr;
        }
        r = source->lock(0, bytes, &s1, &sl1, &s2, &sl2, 0);
        if (r != DsResult::Ok) {
            LogPrintA(0, "DsDev::DsLock() failed %#x", Hresult(r));
            // Lengths of 0 say that nothing was written. The copy must be unlocked before it is
            // released.
            copy->unlock(d1, 0, d2, 0);
            copy->release();
            return nullptr;
        }
        // The smaller of the two lengths keeps the copy within both regions.
        std::memcpy(d1, s1, std::min(dl1, sl1));
        // The source was only read, so it is unlocked with length 0, while the copy reports the
        // bytes it received.
        if ((r = source->unlock(s1, 0, s2, 0)) != DsResult::Ok) LogPrintA(0, "DsUnlock failed %#x", Hresult(r));
        if ((r = copy->unlock(d1, dl1, d2, 0)) != DsResult::Ok) LogPrintA(0, "DsUnlock failed %#x", Hresult(r));
        ++s_hardwareBuffers;
        return new DsSoundBuffer(copy);
    }

    static u32 InitializeSteps(void* window) {
        s_module = host::AudioModuleOpen("dsound.dll");
        auto create = reinterpret_cast<host::DsCreateProc>(host::AudioModuleSymbol(s_module, "DirectSoundCreate8"));
        if (!create || create(nullptr, &s_ds, nullptr) != DsResult::Ok || !s_ds) {
            // Cleared first, so that Shutdown does not release a pointer left by a failed create;
            // it still closes the module.
            s_ds = nullptr;
            Shutdown0();
            return 0;
        }
        s_descSize = 36;
        u32 config = 0;
        s_ds->getSpeakerConfig(&config);
        // The low byte holds the speaker layout, the higher bits its geometry. This is read before
        // stereo is forced, so the class describes the configuration found and not the forced one.
        switch (config & 0xFF) {
            case 3: s_speakerClass = 1; break;
            case 5: s_speakerClass = 2; break;
            case 6: s_speakerClass = 3; break;
            case 7: s_speakerClass = 4; break;
            default: s_speakerClass = 0; break;
        }
        if (s_forceStereo) s_ds->setSpeakerConfig(kSpeakerStereo);
        // Priority is needed to set the primary buffer's format. If it is refused, the normal
        // level will do, and the format below is left as it is.
        bool priority = s_ds->setCooperativeLevel(window, kLevelPriority) == DsResult::Ok;
        if (!priority) s_ds->setCooperativeLevel(window, kLevelNormal);

        host::DsBufferDesc desc;
        desc.flags = kFlagPrimary | kFlagCtrl3D;
        if (MakeFallback(desc, &s_primary) != DsResult::Ok || !s_primary) {
            s_primary = nullptr;
            // Second attempt without 3D. The start still succeeds, but without a listener, so
            // sounds are then made flat.
            desc.flags = kFlagPrimary;
            if (MakeFallback(desc, &s_primary) != DsResult::Ok || !s_primary) {
                s_primary = nullptr;
                Shutdown0();
                return 0;
            }
        } else {
            void* face = nullptr;
            if (s_primary->queryInterface(host::DsInterface::Listener3D, &face) == DsResult::Ok && face) {
                s_listener = static_cast<host::DsListener*>(face);
                // Metres per unit: one unit of the engine's coordinates is an inch.
                s_listener->setDistanceFactor(0.0254f, host::kDsDeferred);
                s_listener->setRolloffFactor(s_rolloff, host::kDsDeferred);
            }
        }
        if (priority) {
            host::DsWaveFormat format;  // PCM, stereo, 44100 Hz, 16 bits
            s_primary->setFormat(format);
        }
        // Keeps the mixer running, so that it does not stop and start again between sounds.
        s_primary->play(0, 0, host::kDsPlayLooping);

        // Counted before the property buffer is made, which would itself occupy a hardware voice.
        s_voices3d = CountVoices(true);
        s_voices2d = CountVoices(false);

        const host::DsWaveFormat mono = Mono44();
        host::DsBufferDesc test;
        test.size = 36;
        test.flags = kFlagLocHardware | kFlagCtrl3D;
        test.bytes = 16;
        test.format = &mono;
        // Property sets are reached through a buffer, so this small one is kept for as long as the
        // set is in use.
        if (s_ds->createSoundBuffer(test, &s_propertyBuffer) == DsResult::Ok && s_propertyBuffer) {
            void* face = nullptr;
            if (s_propertyBuffer->queryInterface(host::DsInterface::PropertySet, &face) == DsResult::Ok && face) {
                s_propertySet = static_cast<host::DsPropertySet*>(face);
            } else {
                s_propertyBuffer->release();
                s_propertyBuffer = nullptr;
            }
        } else {
            s_propertyBuffer = nullptr;
        }
        s_eaxDetected = DetectEax();
        // Written once per run; later starts skip it and keep the names set the first time.
        if (!s_reportWritten) {
            s_reportWritten = true;
            WriteReport();
        }
        // SetEnvironment and SetBufferEax know the layouts of levels 2 and 3, hence the cap: a
        // device detected at 5 runs at 3, while GetEaxLevel still reports 5.
        s_eaxEffective = std::min({s_eaxDetected, s_eaxAllowed, 3u});
        return 1;
    }

    // A failed start lets go of what it made.
    static void Shutdown0();
};

// The state lives in the module's variables and not in the object, so there is just this one
// device.
CDsDevice s_device;

void CDsDevice::Shutdown0() {
    s_device.Shutdown();
}

}  // namespace

SoundDevice* DsDeviceGet() {
    return &s_device;
}

void IDsDev::GuidFromText(const char* text, u8* out) {
    // "XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX": three little-endian fields, then eight bytes.
    u8 raw[16] = {};
    u32 n = 0;
    for (const char* p = text; *p && n < 32; ++p) {
        const char c = *p;
        int v = c >= '0' && c <= '9' ? c - '0' : c >= 'A' && c <= 'F' ? c - 'A' + 10 : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
        // Dashes and other characters that are not hex digits are skipped. Fewer than 32 digits
        // leave the remaining bytes 0.
        if (v < 0) continue;
        // Two digits build one byte: 'C' gives 0x0C, then '2' shifts it up to 0xC2.
        raw[n / 2] = u8(raw[n / 2] << 4 | v);
        ++n;
    }
    const u8 order[16] = {3, 2, 1, 0, 5, 4, 7, 6, 8, 9, 10, 11, 12, 13, 14, 15};
    // Reverses the bytes within the first three fields: text starting 57E13437-B932 is stored as
    // 37 34 E1 57 32 B9.
    for (u32 i = 0; i < 16; ++i) out[i] = raw[order[i]];
}

u32 IDsDev::DescriptionSize() {
    return s_descSize;
}

u32 IDsDev::EffectiveEaxLevel() {
    return s_eaxEffective.load();
}

u32 IDsDev::ListenerExceptions() {
    return s_listenerExceptions.load();
}

bool IDsDev::HasListener() {
    return s_listener != nullptr;
}

host::DsDevice* IDsDev::Face() {
    return s_ds;
}

host::DsBuffer* IDsDev::FaceBuffer(SoundDeviceBuffer* buffer) {
    return Ds(buffer);
}

void IDsDev::ResetForTest() {
    // Resets settings and latched states only. The device and its interfaces stay as they are, so
    // letting go of them takes a Shutdown.
    s_reportWritten = false;
    s_deviceName[0] = s_vendorName[0] = 0;
    s_eaxAllowed = 5;
    s_maxHardware = 256;
    s_forceStereo = 0;
    s_listenerExceptions = 0;
    s_seriousError = 0;
}

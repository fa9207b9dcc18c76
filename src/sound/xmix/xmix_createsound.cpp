// Sound creation: the file kind that delivers the bytes, the codec probe, and
// the sample (decoded whole) or stream (a looping ring refilled while it
// plays) built from what the codec reports; non-blocking requests hand the
// same open to the loading worker.

#include <algorithm>
#include <cstring>
#include <new>

#include "sound/xmix/net/xmix_file_net.h"
#include "sound/xmix/xmix_async.h"
#include "sound/xmix/xmix_channel_stream.h"
#include "sound/xmix/xmix_codec.h"
#include "sound/xmix/xmix_file.h"
#include "sound/xmix/xmix_memory.h"
#include "sound/xmix/xmix_metadata.h"
#include "sound/xmix/xmix_output.h"
#include "sound/xmix/xmix_pluginfactory.h"
#include "sound/xmix/xmix_sample.h"
#include "sound/xmix/xmix_string.h"
#include "sound/xmix/xmix_systemi.h"

namespace {

// Names this source, together with __LINE__, in the allocation and free calls below.
const char kSrc[] = "xmix_createsound";

constexpr u32 kModeUnique = 0x20000;
constexpr u32 kModeHeadRelative = 0x40000;
constexpr u32 kModeWorldRelative = 0x80000;
constexpr u32 kModeRolloffLog = 0x100000;
constexpr u32 kModeRolloffLinear = 0x200000;
constexpr u32 kModeRolloffCustom = 0x4000000;
// Any of these bits implies 3D: creation turns on kXMixMode3D when one is set, unless the caller
// asked for 2D, in which case they are all stripped.
constexpr u32 kMode3DBits =
    kModeHeadRelative | kModeWorldRelative | kModeRolloffLog | kModeRolloffLinear | kModeRolloffCustom;
// Stops creation after the open: a sample is left unfilled and a stream's ring unflushed, and the
// codec and its file stay attached to the sound for later reads.
constexpr u32 kModeOpenOnly = 0x2000;
// The name pointer really refers to char16_t text; every reader of the name has to cast it back
// before walking it.
constexpr u32 kModeWide = 0x1000000;
// Leaves the sound without a name buffer, so sound->name can be null; a stream with sub-sounds
// also goes without its default sentence.
constexpr u32 kModeLowMemory = 0x8000000;
// The name argument is the data itself and is read in place, unlike kXMixModeOpenMemory, which
// copies it first.
constexpr u32 kModePointMemory = kXMixModeCallerData;  // 0x10000000
// Length of a stream's decode buffer when the caller gives none: at 44100 Hz, 400 * 44100 / 1000 =
// 17640 samples.
constexpr u32 kDefaultDecodeMs = 400;
constexpr u32 kOpenBufferBytes = 16384;  // a stream's file reads through it while the sound is built
constexpr u32 kOpenBufferAlign = 32;
// Codec type whose tags outlive a refusal: ProbeCodecs keeps what it found and hands it to the
// codec that does open the data.
constexpr s32 kTagReaderType = 1000;

// A memory file over its own copy of the caller's block.
class OwnedMemoryFile : public XMixMemoryFile {
public:
    // The copy lives exactly as long as the file object, so nothing may keep a pointer into the
    // data after the file is freed.
    ~OwnedMemoryFile() override { XMixMemFree(copy, kSrc, __LINE__, 0); }
    // Copies before the base class opens, so the base sees just the private block and the caller
    // may reuse its own once the open returns. A size of 0 still asks for one byte, which keeps a
    // null result meaning out of memory.
    XMixResult reallyOpen(const void* given, u32* size) override {
        copy = XMixMemAlloc(std::max<u32>(*size, 1), kSrc, __LINE__, 0, false);
        if (!copy) return kXMixErrMemory;
        if (*size) std::memcpy(copy, given, *size);
        return XMixMemoryFile::reallyOpen(copy, size);
    }
    void* copy = nullptr;
};

// Only the name is folded to lower case, so the prefix must be given in lower case already.
// Reaching the name's terminator returns false, which keeps a short name from being read past its
// end.
bool StartsWithNoCase(const char* name, bool wide, const char* prefix) {
    const size_t n = std::strlen(prefix);
    for (size_t i = 0; i < n; ++i) {
        // The cast through u8 keeps bytes of 0x80 and up from being sign-extended into huge
        // values.
        u32 c = wide ? u32(reinterpret_cast<const char16_t*>(name)[i]) : u32(u8(name[i]));
        if (c == 0) return false;
        if (c >= 'A' && c <= 'Z') c += 'a' - 'A';
        if (c != u32(u8(prefix[i]))) return false;
    }
    return true;
}

bool IsNetName(const char* name, bool wide) {
    // The backslash forms hold a single backslash after the colon, so a name with one or with two
    // of them matches.
    static const char* const kPrefixes[] = {"http://", "http:\\", "https://", "https:\\", "mms://", "mms:\\"};
    for (const char* p : kPrefixes) {
        if (StartsWithNoCase(name, wide, p)) return true;
    }
    return false;
}

// Without an output there are no hardware voices, and the callers then fall back to software.
bool HasHardwareVoices(XMixSystemObject* system, bool is3D) {
    XMixOutputObject* output = system->output;
    if (!output) return false;
    return (is3D ? output->hardware3D : output->hardware2D) > 0;
}

// The order of the tests is the priority: memory and user modes beat callbacks, the request's
// callbacks beat the system's, and the name is looked at last. With callbacks in place even an
// http name goes to them. The file comes back unopened and belongs to the caller.
XMixResult ChooseFile(XMixSystemObject* system, const char* name, u32 mode, const XMixCreateSoundExInfo* extra,
                      XMixFile** out) {
    XMixFile* file = nullptr;
    if (mode & kXMixModeOpenMemory) {
        file = XMixFileCreate<OwnedMemoryFile>();
    } else if (mode & kModePointMemory) {
        file = XMixFileCreate<XMixMemoryFile>();
    } else if (mode & kXMixModeOpenUser) {
        // A user-fed sound gets its data from callbacks, but the codec layer still expects a file
        // object, so it is given an empty one.
        file = XMixFileCreate<XMixNullFile>();
    } else if (extra && extra->userOpen && extra->userClose && extra->userRead && extra->userSeek) {
        auto* user = XMixFileCreate<XMixUserCallbackFile>();
        if (user) {
            user->open = reinterpret_cast<XMixUserOpen>(extra->userOpen);
            user->close = reinterpret_cast<XMixUserClose>(extra->userClose);
            user->read = reinterpret_cast<XMixUserRead>(extra->userRead);
            user->seek = reinterpret_cast<XMixUserSeek>(extra->userSeek);
        }
        file = user;
    } else if (const XMixFileSystemCallbacks* own = system->fileSystem) {
        // Its functions become the file's own: attached as well, each access
        // would reach them twice.
        auto* user = XMixFileCreate<XMixUserCallbackFile>();
        if (user) {
            user->open = own->open;
            user->close = own->close;
            user->read = own->read;
            user->seek = own->seek;
        }
        file = user;
    } else if (IsNetName(name, mode & kModeWide)) {
        auto* net = XMixFileCreate<XMixNetFile>();
        if (net) XMixNetFileInit(net);
        file = net;
    } else {
        file = XMixFileCreate<XMixDiskFile>();
    }
    // Covers a failed creation in every branch above, which is why the branches test their pointer
    // only before filling it in.
    if (!file) return kXMixErrMemory;
    file->system = system;
    *out = file;
    return kXMixOk;
}

// The last path component, after whichever separator comes last.
void NameFromPath(char* to, const char* name, bool wide) {
    if (!wide) {
        const char* last = name;
        for (const char* p = name; *p; ++p) {
            if (*p == '/' || *p == '\\') last = p + 1;
        }
        XMixStrCopyN(to, last, kXMixSoundNameLength - 1);
        return;
    }
    // A wide name keeps 128 characters, stored as its low bytes.
    const auto* w = reinterpret_cast<const char16_t*>(name);
    const char16_t* last = w;
    for (const char16_t* p = w; *p; ++p) {
        if (*p == u'/' || *p == u'\\') last = p + 1;
    }
    u32 i = 0;
    // Characters below 0x80 are kept as they are and the others become '?'. Stopping at 127 leaves
    // room for the terminator in a 128-byte field.
    for (; last[i] && i < 127; ++i) to[i] = last[i] < 0x80 ? char(last[i]) : '?';
    to[i] = 0;
}

// The name a "TITLE" or "TT2" tag gives, marked read; false without one.
bool NameFromTags(char* to, XMixCodec* codec) {
    if (!codec || !codec->tags) return false;
    // The whole list is searched for TITLE before TT2 is considered, so TITLE wins wherever the
    // two stand in the list.
    for (const char* name : {"TITLE", "TT2"}) {
        for (XMixTag* t = codec->tags->next; t != codec->tags; t = t->next) {
            if (!t->name || XMixStrCmp(t->name, name) != 0 || !t->data) continue;
            // The tag's data is copied by length, not as a terminated string, so it is cut one
            // short of the buffer and terminated here.
            const u32 n = std::min<u32>(t->length, kXMixSoundNameLength - 1);
            std::memcpy(to, t->data, n);
            to[n] = 0;
            t->updated = 0;
            return true;
        }
    }
    return false;
}

// Does nothing when the sound already has a buffer, so a stream can pass through here early and
// again at the end of creation. The zeroed buffer reads as an empty name, which the naming step
// takes as not yet named.
XMixResult AllocateName(XMixSoundObject* sound, u32 mode) {
    if ((mode & kModeLowMemory) || sound->name) return kXMixOk;
    sound->name = static_cast<char*>(XMixMemCalloc(kXMixSoundNameLength, kSrc, __LINE__, 0));
    return sound->name ? kXMixOk : kXMixErrMemory;
}

// A sound object without data of its own: the parent of sub-sounds.
XMixResult MakePlainSound(XMixSoundObject** out) {
    void* block = XMixMemCalloc(sizeof(XMixSoundObject), kSrc, __LINE__, 0);
    if (!block) return kXMixErrMemory;
    *out = new (block) XMixSoundObject();
    return kXMixOk;
}

// Whether the extra information's inclusion list, when it has one, names the sub-sound.
bool Included(const XMixCreateSoundExInfo* extra, s32 index) {
    if (!extra || !extra->inclusionList || extra->inclusionListCount <= 0) return true;
    for (s32 i = 0; i < extra->inclusionListCount; ++i) {
        if (extra->inclusionList[i] == index) return true;
    }
    return false;
}

// The caller's user data and PCM callbacks; the read callback is told which
// sound it fills.
void TakeCallbacks(XMixSoundObject* sound, const XMixCreateSoundExInfo* extra) {
    if (!extra) return;
    sound->userData = extra->userData;
    sound->readCallback = reinterpret_cast<XMixSoundReadCallback>(extra->pcmReadCallback);
    sound->readUser = sound;
    sound->setPositionCallback = extra->pcmSetPositionCallback;
}

// A sample lets go of the codec, with its per-channel sub-samples.
void ForgetCodec(XMixSoundObject* sound) {
    sound->codec = nullptr;
    for (s32 k = 0; k < sound->subsampleCount; ++k) {
        if (sound->subsamples[k]) sound->subsamples[k]->codec = nullptr;
    }
}

XMixResult MakeStreamObject(XMixStreamSound** out) {
    void* block = XMixMemCalloc(sizeof(XMixStreamSound), kSrc, __LINE__, 0);
    if (!block) return kXMixErrMemory;
    *out = new (block) XMixStreamSound();
    return kXMixOk;
}

// Probes the registered codecs in order; the first that opens the data wins.
XMixResult ProbeCodecs(XMixSystemObject* system, XMixFile* file, u32 mode, XMixCreateSoundExInfo* extra,
                       XMixCodec** out) {
    s32 count = 0;
    XMixPluginFactoryGetNumCodecs(system->plugins, &count);
    const bool raw = mode & kXMixModeOpenRaw;
    const bool user = mode & kXMixModeOpenUser;
    // A value of 0 means no suggestion. It is ignored for user-fed sounds, whose codec type is
    // fixed below.
    const s32 suggested = (extra && !user) ? extra->suggestedSoundType : 0;
    XMixTagList* kept = nullptr;
    for (s32 i = 0; i < count; ++i) {
        CodecDescription* d = nullptr;
        if (XMixPluginFactoryGetCodec(system->plugins, i, &d) != kXMixOk || !d) continue;
        // A suggested type skips all other codecs, except that 13 also lets the tag reader run, so
        // its tags can still reach the sound.
        if (suggested && suggested != d->codecType && !(suggested == 13 && d->codecType == 1000)) continue;
        // Raw data goes to type 16 alone and user-fed data to type 19 alone. Neither is tried for
        // ordinary data. The caller clears the raw flag when the user flag is set, so the two
        // cases do not meet here.
        if (raw ? d->codecType != 16 : user ? d->codecType != 19 : (d->codecType == 16 || d->codecType == 19)) {
            continue;
        }
        if (!d->open) continue;
        XMixCodec* codec = nullptr;
        XMixResult r = XMixPluginFactoryCreateCodec(system->plugins, d, &codec);
        if (r != kXMixOk || !codec) {
            // Tags kept from an earlier tag reader belong to this function until a codec takes
            // them, so each way out without a codec must release them.
            XMixTagListRelease(kept);
            return kXMixErrMemory;
        }
        // The codec and its state both carry the file pointer. They are set as a pair here and
        // cleared as a pair when the codec declines.
        codec->file = file;
        codec->state.file = file;
        codec->state.fileSize = file->size;
        codec->mode = mode;
        codec->system = system;
        // The codec tried before has moved the file position while looking at the data, so each
        // probe starts from the beginning again.
        XMixFileSeek(file, 0, 0);
        r = d->open(&codec->state, mode, extra);
        if (r == kXMixOk) {
            // The tags a declining tag reader found belong to the sound.
            if (kept && !codec->tags) {
                codec->tags = kept;
            } else if (kept) {
                XMixTagListMerge(codec->tags, kept);
                XMixTagListRelease(kept);
            }
            *out = codec;
            return kXMixOk;
        }
        // The list is moved, not copied: clearing codec->tags stops the release below from freeing
        // it. Just the first such list is kept.
        if (d->codecType == kTagReaderType && !kept) {
            kept = codec->tags;
            codec->tags = nullptr;
        }
        // The file must be detached before the release, since a codec owns the file it holds and
        // the next candidate still needs it.
        codec->file = nullptr;
        codec->state.file = nullptr;
        XMixCodecRelease(codec);
        // A wrong format, or data too short for this codec, means trying the next one. Any other
        // error, such as a failed read or allocation, would hit the next codec too or hide the
        // real cause, so it ends the search.
        if (r != kXMixErrFormat && r != kXMixErrFileEof) {
            XMixTagListRelease(kept);
            return r;
        }
    }
    XMixTagListRelease(kept);
    return kXMixErrFormat;
}

// Lends a stream's file an aligned block to read through while the sound is
// built; the file frees it unless the read-ahead buffer takes its place.
XMixResult LendOpenBuffer(XMixFile* file) {
    // A block size outside 1 to 16384, or a file that has a buffer already, is no error: the file
    // simply goes on without the lent block.
    if (file->blockSize < 1 || file->blockSize > kOpenBufferBytes || file->buffer) return kXMixOk;
    void* raw = XMixMemAlloc(kOpenBufferBytes + kOpenBufferAlign, kSrc, __LINE__, 0, false);
    if (!raw) return kXMixErrMemory;
    // The raw pointer is kept for freeing, and buffer points at the aligned address inside it. A
    // raw address of 0x1004 gives (0x1004 + 31) & ~31 = 0x1020. At most 31 bytes are lost this
    // way, which the 32 extra bytes cover.
    file->bufferAllocation = raw;
    file->buffer = reinterpret_cast<u8*>((reinterpret_cast<uintptr_t>(raw) + kOpenBufferAlign - 1) &
                                         ~uintptr_t(kOpenBufferAlign - 1));
    // The size in use is the file's own block size, not the 16384 bytes allocated, so reads
    // through the buffer stay whole blocks.
    file->bufferSize = file->blockSize;
    return kXMixOk;
}

// The system's stream buffer size in bytes of the file: PCM units through the
// sound's format, scaled by the file's size over the data's when both are known.
u32 StreamFileBufferBytes(const XMixSystemObject* system, const XMixCodecWaveFormat& wave, u32 fileSize) {
    const u32 size = system->streamBufferSize;
    u32 pcm = 0;
    switch (system->streamBufferUnit) {
    case kXMixTimeUnitMs: pcm = u32(u64(size) * u32(std::max(wave.frequency, 0)) / 1000); break;
    case kXMixTimeUnitPcm: pcm = size; break;
    // Any other unit is taken as a byte count of the file already and is not scaled.
    default: return size;
    }
    u32 bytes = 0;
    if (XMixGetBytesFromSamples(pcm, &bytes, wave.channels, wave.format) != kXMixOk) return size;
    // The product is formed in 64 bits, since two large 32-bit sizes would overflow, and the
    // result is capped so that it also fits a signed 32-bit value.
    if (fileSize && wave.lengthBytes) bytes = u32(std::min<u64>(u64(bytes) * fileSize / wave.lengthBytes, 0x7FFFFFFF));
    return bytes;
}

// Only the maps 1 and 2 replace the mask; any other value leaves the one the codec reported.
void ApplySpeakerMap(XMixCodecWaveFormat* wave, const XMixCreateSoundExInfo* extra) {
    if (!extra) return;
    if (extra->speakerMap == 1) wave->channelMask = 0x10000000;
    if (extra->speakerMap == 2) wave->channelMask = 0x20000000;
}

// Inserts at the tail of a ring by linking in just before the head. The old tail is read from
// head->previous before that field is overwritten, so the order of the lines matters. There is no
// locking here: the caller must hold the list's lock.
void LinkInto(XMixSoundLink* head, XMixSoundLink* link, void* owner) {
    link->owner = owner;
    link->next = head;
    link->previous = head->previous;
    static_cast<XMixSoundLink*>(head->previous)->next = link;
    head->previous = link;
}

}  // namespace

// Sizes are in samples. The ring is a whole number of blocks and at least two, so one can be
// filled while the other plays. A codec block of 1152 with a decode buffer of 17640 gives 15 *
// 1152 = 17280. With a decode buffer of 1000 the division gives 0 and the ring becomes 2304.
void XMixStreamBlockLayout(u32 codecBlock, u32 decodeBuffer, u32* block, u32* buffer) {
    u32 b = codecBlock ? codecBlock : decodeBuffer;
    if (b < 256) {
        const u32 unit = b ? b : 1;
        // Rounds a small block up to the first multiple of itself that reaches 256, so it still
        // ends on a codec block boundary: 100 becomes 100 * (355 / 100) = 300. With both inputs 0
        // the block is 256.
        b = unit * ((unit + 255) / unit);
    }
    *block = b;
    u32 total = decodeBuffer / b * b;
    *buffer = std::max(total, 2 * b);
}

// Settles each group of mode flags to one choice. The caller's flags come first, the codec's fill
// in a group the caller left open, and a default closes it. The result always has software set,
// one of 2D and 3D, and one loop flag.
static u32 XMixSampleMode(XMixSystemObject* system, u32 mode, const XMixCodecWaveFormat* wave) {
    if (!(mode & (kXMixModeHardware | kXMixModeSoftware))) {
        mode |= wave->mode & (kXMixMode2D | kXMixMode3D | kXMixModeHardware | kXMixModeSoftware);
        if ((mode & kXMixModeHardware) && !HasHardwareVoices(system, mode & kXMixMode3D)) {
            mode = (mode & ~kXMixModeHardware) | kXMixModeSoftware;
        }
    }
    if (!(mode & kXMixModeSoftware)) {
        // The outputs here offer no sample memory of their own.
        mode = (mode & ~kXMixModeHardware) | kXMixModeSoftware;
    }
    if (!(mode & (kXMixMode2D | kXMixMode3D))) mode |= wave->mode & (kXMixMode2D | kXMixMode3D);
    // 3D wins when both are set, and 2D is the default when neither is.
    mode = (mode & kXMixMode3D) ? (mode & ~kXMixMode2D) : (mode | kXMixMode2D);
    if (!(mode & (kXMixModeLoopOff | kXMixModeLoopNormal | kXMixModeLoopBidi))) {
        mode |= wave->mode & (kXMixModeLoopOff | kXMixModeLoopNormal | kXMixModeLoopBidi);
    }
    // With several loop flags set, normal beats bidi and bidi beats off. With none from the caller
    // or the codec, looping is off.
    if (mode & kXMixModeLoopNormal) {
        mode &= ~(kXMixModeLoopBidi | kXMixModeLoopOff);
    } else if (mode & kXMixModeLoopBidi) {
        mode &= ~kXMixModeLoopOff;
    } else {
        mode |= kXMixModeLoopOff;
    }
    if (wave->mode & kXMixModeCompressedSample) mode = (mode & ~kXMixModeSample) | kXMixModeCompressedSample;
    return mode;
}

namespace {

// Loop points from the wave format (an end of 0: the last sample).
void ApplyLoop(XMixSoundObject* sample, const XMixCodecWaveFormat* wave) {
    // The loop end is inclusive, hence the + 1 in the length. A length of 1000 with a start of 200
    // and an end of 0 gives end 999 and a loop of 800 samples. Points outside the data are
    // ignored, and the loop set when the sample was made stays.
    const u32 end = wave->loopEnd ? wave->loopEnd : (wave->lengthPcm ? wave->lengthPcm - 1 : 0);
    if (wave->lengthPcm > 0 && end >= wave->loopStart && end < wave->lengthPcm) {
        sample->loopStart = wave->loopStart;
        sample->loopLength = end - wave->loopStart + 1;
    }
}

// Run on single samples, on the parent of split channels and on each of its mono parts, so that
// all agree on frequency, distances and loop.
void DescribeSample(XMixSystemObject* system, XMixSoundObject* sample, const XMixCodecWaveFormat* wave) {
    sample->system = system;
    sample->defaultFrequency = float(wave->frequency);
    sample->speakerMask = wave->channelMask;
    sample->minDistance = system->distanceFactor;
    sample->maxDistance = system->distanceFactor * 10000.0f;
    ApplyLoop(sample, wave);
}

// One sample of the wave format's channels, or, when the output mixes fewer
// channels per sample, a parent holding one mono sub-sample per channel (its
// lock interleaves them through the system's interleave block). existing: the
// record of a non-blocking request, which becomes the sample or the parent.
XMixResult BuildSample(XMixSystemObject* system, u32 mode, const XMixCodecWaveFormat* wave, SampleSoftware* existing,
                       XMixSoundObject** out) {
    if (!out || !wave) return kXMixErrInvalidParam;
    // A sample is held in memory whole, so a length the codec cannot tell leaves nothing to
    // allocate by.
    if (wave->lengthPcm == kXMixLengthUnknown) return kXMixErrMemory;
    auto* software = static_cast<XMixOutputSoftware*>(system->softwareOutput);
    if (!software) return kXMixErrNeedsSoftware;
    mode = XMixSampleMode(system, mode, wave);
    const s32 channels = wave->channels;
    // An output that does not report a limit, or fails to, is treated as mixing one channel per
    // sample, so anything above mono is split.
    s32 limit = 1;
    if (!software->description.sampleChannelLimit ||
        software->description.sampleChannelLimit(&software->state, mode, &limit) != kXMixOk) {
        limit = 1;
    }
    // Splitting needs one slot in subsamples per channel. More channels than slots are accepted
    // only when the output can mix them in a single sample.
    if (channels > s32(kXMixMaxSubSamples) && limit < channels) return kXMixErrTooManyChannels;
    if (channels < 2 || limit >= channels) {
        XMixWaveFormat format = {wave->format, channels, wave->lengthPcm, wave->lengthBytes, wave->channelMask};
        // An in-out pointer: null asks for a new sample, while a loading sound's record is passed
        // in to be given its format and data.
        SampleSoftware* sample = existing;
        XMixResult r = XMixOutputSoftwareCreateSample(software, mode, &format, &sample);
        if (r != kXMixOk) return r;
        DescribeSample(system, sample, wave);
        *out = sample;
        return kXMixOk;
    }
    // The parent carries the format but no data of its own.
    SampleSoftware* parent = existing;
    // The caller-data flag with no format makes a record without sample memory. The flag is for
    // this call only: the settled mode is written over the parent's right after.
    XMixResult r = XMixOutputSoftwareCreateSample(software, mode | kXMixModeCallerData, nullptr, &parent);
    if (r != kXMixOk) return r;
    // A parent made here is released on failure. One passed in belongs to the request that waits
    // for it and is left alive.
    auto fail = [&](XMixResult code) {
        if (!existing) parent->release(true);
        return code;
    };
    parent->mode = mode;
    parent->format = wave->format;
    parent->channels = channels;
    parent->length = wave->lengthPcm;
    parent->loopStart = 0;
    parent->loopLength = wave->lengthPcm;
    XMixGetBytesFromSamples(wave->lengthPcm, &parent->dataSize, channels, wave->format);
    DescribeSample(system, parent, wave);
    // Taken once per record; the flag keeps an existing record from acquiring the shared block a
    // second time.
    if (!parent->holdsSharedBlock) {
        if (!XMixSharedBlockAcquire(system, kXMixSharedBlockBytes, kSrc, __LINE__)) return fail(kXMixErrMemory);
        parent->holdsSharedBlock = 1;
    }
    // Each part has the full length in samples but its share of the bytes: 400000 bytes of stereo
    // become 200000 for each channel.
    const XMixWaveFormat mono = {wave->format, 1, wave->lengthPcm, wave->lengthBytes / u32(channels),
                                 wave->channelMask};
    for (s32 i = 0; i < channels; ++i) {
        SampleSoftware* sub = nullptr;
        if ((r = XMixOutputSoftwareCreateSample(software, mode, &mono, &sub)) != kXMixOk) return fail(r);
        DescribeSample(system, sub, wave);
        sub->parent = parent;
        parent->subsamples[i] = sub;
        // The count grows with each part stored, so if a later one fails it covers exactly the
        // slots that are filled.
        parent->subsampleCount = i + 1;
    }
    *out = parent;
    return kXMixOk;
}

}  // namespace

// Makes a new sample, with no loading record to take over.
XMixResult XMixSystemCreateSample(XMixSystemObject* system, u32 mode, const XMixCodecWaveFormat* wave,
                                  XMixSoundObject** out) {
    return BuildSample(system, mode, wave, nullptr, out);
}

// Runs both on the caller's thread and for the loading worker. For a non-blocking request *inout
// comes in holding the record made by XMixSystemCreateSound, which is filled in place; otherwise
// it is set to null first and written only on success. Cleanup on failure follows the owner of the
// moment: first the bare file, then the codec that holds it, then, for a stream, the sound that
// holds the codec.
XMixResult XMixSystemCreateSoundInternal(XMixSystemObject* system, const char* name, u32 mode,
                                         XMixCreateSoundExInfo* extra, bool fromThread, XMixSoundObject** inout) {
    XMixMemUsageMark mark;
    XMixMemUsageMarkBegin(&mark);
    const bool nonBlocking = mode & kXMixModeNonBlocking;
    if (!nonBlocking) *inout = nullptr;
    if (extra && extra->size != kXMixCreateSoundExInfoSize) return kXMixErrInvalidParam;
    // Stream beats compressed sample and compressed sample beats plain sample, so at most one of
    // the three is left.
    if (mode & kXMixModeStream) {
        mode &= ~(kXMixModeSample | kXMixModeCompressedSample);
    } else if (mode & kXMixModeCompressedSample) {
        mode &= ~kXMixModeSample;
    }
    // This must come before the next test: with 2D requested the 3D bits are gone by then and
    // cannot switch 3D back on.
    if (mode & kXMixMode2D) mode &= ~kMode3DBits;
    if (mode & kMode3DBits) mode |= kXMixMode3D;
    if (!(mode & kXMixModeSoftware) && !HasHardwareVoices(system, mode & kXMixMode3D)) {
        mode = (mode & ~kXMixModeHardware) | kXMixModeSoftware;
    }
    // Such data has no header to describe it, so format, rate and channel count must come from the
    // caller.
    if ((mode & (kXMixModeOpenUser | kXMixModeOpenRaw)) &&
        (!extra || extra->format == kXMixFormatNone || extra->defaultFrequency <= 0 || extra->channels < 1)) {
        return kXMixErrInvalidParam;
    }
    // User-fed wins over raw; ProbeCodecs relies on seeing just one of the two.
    if (mode & kXMixModeOpenUser) mode &= ~kXMixModeOpenRaw;
    // Codecs are registered on first use, and this has to happen before probing, which would
    // otherwise find none.
    if (!system->pluginsLoaded) {
        XMixResult r = XMixSystemLoadPlugins(system);
        if (r != kXMixOk) return r;
    }
    XMixFile* file = nullptr;
    XMixResult r = ChooseFile(system, name, mode, extra, &file);
    if (r != kXMixOk) return r;
    XMixSoundObject* existing = nonBlocking ? *inout : nullptr;
    const bool isNet = dynamic_cast<XMixNetFile*>(file) != nullptr;
    if (isNet && existing) existing->openState = 3;
    // Lent before the open, so the reads of the open and the probe go through it. On failure the
    // file is freed without a close because it was not opened yet.
    if ((mode & kXMixModeStream) && (r = LendOpenBuffer(file)) != kXMixOk) {
        XMixFileFree(file);
        return r;
    }
    const bool wide = mode & kModeWide;
    const u32 length = extra ? extra->length : 0;
    r = XMixFileOpen(file, name, length, wide, extra ? extra->encryptionKey : nullptr);
    if (r != kXMixOk) {
        XMixFileFree(file);
        return r;
    }
    if (isNet && existing) existing->openState = kXMixOpenBuffering;
    // For failures between a successful open and a successful probe, while the file has no other
    // owner and must be both closed and freed.
    auto dropFile = [&file]() {
        if (!file) return;
        XMixFileClose(file);
        XMixFileFree(file);
        file = nullptr;
    };
    if (extra && extra->fileOffset) {
        r = XMixFileSeek(file, s32(extra->fileOffset), 0);
        if (r != kXMixOk) {
            dropFile();
            return r;
        }
    }
    XMixCodec* codec = nullptr;
    r = ProbeCodecs(system, file, mode, extra, &codec);
    if (r != kXMixOk) {
        dropFile();
        return r;
    }
    // From here the codec owns the file.
    auto dropCodec = [&]() {
        if (codec) XMixCodecRelease(codec);
        codec = nullptr;
        file = nullptr;
    };
    XMixCodecWaveFormat wave = {};
    r = XMixCodecGetWaveFormat(codec, 0, &wave);
    if (r != kXMixOk) {
        dropCodec();
        return r;
    }
    // The caller's description replaces whatever the codec reported. The length follows from the
    // byte count: 176400 bytes of 16-bit stereo are 44100 samples.
    if ((mode & kXMixModeOpenUser) || (mode & kXMixModeOpenRaw)) {
        wave.format = extra->format;
        wave.channels = extra->channels;
        wave.frequency = extra->defaultFrequency;
        const u32 bytes = (mode & kXMixModeOpenUser) ? extra->length : file->size;
        XMixGetSamplesFromBytes(bytes, &wave.lengthPcm, wave.channels, wave.format);
        wave.lengthBytes = bytes;
    }
    // A nonzero count from the caller overrides the number of sub-sounds in the file.
    const s32 subsounds = extra && extra->subsoundCount ? extra->subsoundCount : codec->state.subsoundCount;
    // A stream's ring is as wide as its widest sub-sound. A user-fed stream
    // reads one format through the caller's callbacks.
    const bool subStreams = subsounds > 0 && (mode & kXMixModeStream) && !(mode & kXMixModeOpenUser);
    // Starts at 1 because wave already describes sub-sound 0. Only the channel count is widened;
    // format and rate stay those of sub-sound 0.
    for (s32 i = 1; subStreams && i < subsounds; ++i) {
        XMixCodecWaveFormat w = {};
        if ((r = XMixCodecGetWaveFormat(codec, i, &w)) != kXMixOk) {
            dropCodec();
            return r;
        }
        wave.channels = std::max(wave.channels, w.channels);
    }
    // Has to run before the sound is named and before the sample path decides whether the codec
    // must be kept for its tags.
    XMixCodecReadTags(codec);
    // Tested after the widening above, so for a stream it is the widest sub-sound that must fit.
    if (wave.channels > system->maxInputChannels) {
        dropCodec();
        return kXMixErrTooManyChannels;
    }
    XMixSoundObject** table = nullptr;
    if (subsounds > 0 && (!(mode & kXMixModeStream) || subStreams)) {
        // A count whose table the allocator cannot size is a failed allocation.
        const u64 bytes = u64(subsounds) * sizeof(XMixSoundObject*);
        // The allocator takes a 32-bit size. With 8-byte pointers a count of 0x20000000 needs 4
        // GiB, which would wrap to 0, so table stays null and the request fails below.
        if (bytes <= 0xFFFFFFFF) table = static_cast<XMixSoundObject**>(XMixMemCalloc(u32(bytes), kSrc, __LINE__, 0));
        if (!table) {
            dropCodec();
            return kXMixErrMemory;
        }
    }
    XMixSoundObject* sound = nullptr;
    if (!(mode & kXMixModeStream)) {
        // A sample owns decoded data, so it cannot be played straight from the caller's memory;
        // that mode works for streams alone.
        if (mode & kModePointMemory) {
            XMixMemFree(table, kSrc, __LINE__, 0);
            dropCodec();
            return kXMixErrNotInPlace;
        }
        // With sub-sounds a parent without data of its own holds the table
        // and the codec; each sub-sound is a sample of its own.
        XMixSoundObject* parentSound = nullptr;
        if (subsounds > 0) {
            // With sub-sounds, a loading sound's record becomes the parent; without them it
            // becomes the sample itself, further down.
            parentSound = existing;
            if (!parentSound && (r = MakePlainSound(&parentSound)) != kXMixOk) {
                XMixMemFree(table, kSrc, __LINE__, 0);
                dropCodec();
                return r;
            }
            parentSound->system = system;
            parentSound->type = u32(codec->description.codecType);
            parentSound->codec = codec;
            parentSound->subsounds = table;
            parentSound->subsoundCount = subsounds;
            parentSound->mode = mode;
            parentSound->minDistance = system->distanceFactor;
            parentSound->maxDistance = system->distanceFactor * 10000.0f;
            TakeCallbacks(parentSound, extra);
        }
        // A failure takes the sub-sounds made so far and the codec with it;
        // a loading sound stays, in the error state its worker gives it.
        auto undo = [&](XMixSoundObject* last) {
            if (last && last != existing) {
                ForgetCodec(last);
                last->release(true);
            }
            if (parentSound) {
                for (s32 i = 0; i < subsounds; ++i) {
                    XMixSoundObject* sub = table[i];
                    if (!sub) continue;
                    ForgetCodec(sub);
                    sub->parent = nullptr;
                    sub->release(true);
                }
                XMixMemFree(table, kSrc, __LINE__, 0);
                parentSound->subsounds = nullptr;
                parentSound->subsoundCount = parentSound->subsoundsSet = 0;
                parentSound->codec = nullptr;
                if (parentSound != existing) parentSound->release(true);
            }
            dropCodec();
        };
        XMixSoundObject* made = nullptr;
        const s32 count = subsounds > 0 ? subsounds : 1;
        for (s32 i = 0; i < count; ++i) {
            // An excluded sub-sound leaves its slot null and is not counted in subsoundsSet, while
            // subsoundCount still gives the full number.
            if (subsounds > 0 && !Included(extra, i)) continue;
            // A user-fed or raw sound is all of the one format its caller gave.
            XMixCodecWaveFormat w = wave;
            if (i > 0 && !(mode & (kXMixModeOpenUser | kXMixModeOpenRaw)) &&
                (r = XMixCodecGetWaveFormat(codec, i, &w)) != kXMixOk) {
                undo(nullptr);
                return r;
            }
            ApplySpeakerMap(&w, extra);
            // Only these three formats can stay compressed in memory. For any other the flag is
            // cleared in mode itself, so the sub-sounds after this one are decoded as well.
            if (!(w.format == 10 || w.format == 7 || w.format == 9)) {
                mode &= ~kXMixModeCompressedSample;
                if (parentSound) parentSound->mode &= ~kXMixModeCompressedSample;
            }
            // Hands the flag to XMixSampleMode, which looks for it in the wave format and not in
            // the caller's mode.
            w.mode |= mode & kXMixModeCompressedSample;
            made = subsounds > 0 ? nullptr : existing;
            if (!made) {
                r = XMixSystemCreateSample(system, mode & ~kXMixModeNonBlocking, &w, &made);
            } else {
                // The loading sound was made before its format was known: it takes it now.
                r = BuildSample(system, mode & ~kXMixModeNonBlocking, &w, static_cast<SampleSoftware*>(made), &made);
            }
            if (r != kXMixOk) {
                undo(nullptr);
                return r;
            }
            made->codec = codec;
            // A split sample's mono parts point at the same codec; ForgetCodec undoes this for all
            // of them.
            for (s32 k = 0; k < made->subsampleCount; ++k) {
                if (made->subsamples[k]) made->subsamples[k]->codec = codec;
            }
            made->type = u32(codec->description.codecType);
            if (parentSound) {
                made->subsoundIndex = i;
                made->parent = parentSound;
                table[i] = made;
                ++parentSound->subsoundsSet;
            }
            TakeCallbacks(made, extra);
            // Keeps a group already set: a loading sound may have been given its initial group
            // before it was queued.
            if (!made->soundGroup && system->masterSoundGroup) made->setSoundGroup(system->masterSoundGroup);
            if (codec->description.soundCreate) codec->description.soundCreate(&codec->state, i, made);
            // Loading the sub-sound before left the codec somewhere else, so it is reset and moved
            // to the start of this one. The caller's position callback hears of the move as well,
            // so its PCM data starts at the same place.
            XMixCodecReset(codec);
            XMixCodecSetPosition(codec, i, 0, kXMixTimeUnitPcm);
            if (made->setPositionCallback) made->setPositionCallback(made, i, 0, kXMixTimeUnitPcm);
            if (!(mode & kModeOpenOnly)) {
                u32 read = 0;
                r = XMixSoundLoadData(made, 0, w.lengthPcm, &read);
                // An early end of data is accepted: the sample keeps what was read, and its loop
                // is shortened below.
                if (r != kXMixOk && r != kXMixErrFileEof) {
                    undo(parentSound ? nullptr : made);
                    return r;
                }
                made->position = 0;
                // Pulls in a loop that ran to the announced end, so that it does not play unfilled
                // samples. With a length of 1000, a loop start of 200 and 900 samples read, the
                // loop shrinks from 800 to 700. A loop that ends earlier is left alone.
                if (read < w.lengthPcm && made->loopStart + made->loopLength == w.lengthPcm &&
                    read > made->loopStart) {
                    made->loopLength = read - made->loopStart;
                }
            }
        }
        sound = parentSound ? parentSound : made;
        if (!(mode & kModeOpenOnly)) {
            // The data is in memory: the file has done its work, and so has the
            // codec unless it holds the sound's tags.
            if (codec->tags && codec->tags->next != codec->tags) {
                XMixFileClose(codec->file);
                XMixFileFree(codec->file);
                codec->file = nullptr;
                codec->state.file = nullptr;
                codec = nullptr;
                file = nullptr;
            } else {
                // Every sample made here still points at the codec, sub-sounds included, so all
                // must forget it before it is released.
                ForgetCodec(sound);
                for (s32 i = 0; i < subsounds; ++i) {
                    if (table[i]) ForgetCodec(table[i]);
                }
                dropCodec();
            }
        }
    } else {
        // The cast holds because XMixSystemCreateSound makes a stream object whenever the stream
        // flag is set.
        XMixStreamSound* stream = existing ? static_cast<XMixStreamSound*>(existing) : nullptr;
        if (!stream && (r = MakeStreamObject(&stream)) != kXMixOk) {
            XMixMemFree(table, kSrc, __LINE__, 0);
            dropCodec();
            return r;
        }
        if (table) {
            // Once attached, the table goes with the stream, so the failure paths below do not
            // free it themselves.
            stream->subsounds = table;
            stream->subsoundCount = subsounds;
        }
        // The stream owns the codec (and its file) from here: its release frees them.
        auto failStream = [&](XMixResult code) {
            if (!existing) stream->release(true);
            codec = nullptr;
            file = nullptr;
            return code;
        };
        stream->system = system;
        stream->codec = codec;
        stream->type = u32(codec->description.codecType);
        if ((r = AllocateName(stream, mode)) != kXMixOk) return failStream(r);
        const u32 decode = extra && extra->decodeBufferSize ? extra->decodeBufferSize
                                                             : kDefaultDecodeMs * u32(std::max(wave.frequency, 0)) / 1000;
        u32 codecBlock = 0;
        // The codec's block size is in bytes and the layout works in samples. It stays 0 for a
        // codec without a staging block, and the decode buffer's size is then used as the block.
        if (codec->stagingBlock) XMixGetSamplesFromBytes(codec->stagingBlock, &codecBlock, wave.channels, wave.format);
        u32 block = 0, buffer = 0;
        XMixStreamBlockLayout(codecBlock, decode, &block, &buffer);
        // The ring shares the sound's format but is described as a loop over its whole length. The
        // layout gives at least 512 samples, so buffer - 1 cannot wrap. Clearing mode keeps the
        // codec's own loop flags away from the ring.
        XMixCodecWaveFormat ring = wave;
        ring.loopStart = 0;
        ring.loopEnd = buffer - 1;
        ring.lengthPcm = buffer;
        XMixGetBytesFromSamples(buffer, &ring.lengthBytes, ring.channels, ring.format);
        ring.mode = 0;
        ApplySpeakerMap(&ring, extra);
        // The ring loops whatever the sound does: it comes round once per buffer, while the
        // sound's own looping is kept in the stream's mode and loop points.
        const u32 ringMode = (mode & ~(kModePointMemory | kXMixModeCompressedSample | kXMixModeLoopOff |
                                       kXMixModeLoopBidi | kXMixModeNonBlocking)) |
                             kXMixModeLoopNormal;
        XMixSoundObject* ringSample = nullptr;
        if ((r = XMixSystemCreateSample(system, ringMode & ~kXMixModeStream, &ring, &ringSample)) != kXMixOk) {
            return failStream(r);
        }
        ringSample->codec = codec;
        ringSample->parent = stream;
        ringSample->type = stream->type;
        if (extra) ringSample->userData = extra->userData;
        stream->streamSample = static_cast<XMixSampleSound*>(ringSample);
        stream->format = wave.format;
        stream->channels = wave.channels;
        stream->defaultFrequency = float(wave.frequency);
        stream->speakerMask = wave.channelMask;
        // The stream describes the complete sound, and the ring sample only the buffer it plays
        // through; the two lengths must not be mixed up.
        stream->length = wave.lengthPcm;
        stream->dataSize = wave.lengthBytes;
        stream->blockSize = block;
        u32 streamMode = (mode & ~(kModePointMemory | kXMixModeCompressedSample | kXMixModeLoopOff |
                                   kXMixModeLoopNormal | kXMixModeLoopBidi)) |
                         kModeUnique | kXMixModeStream;
        // These flags are taken from the ring, where XMixSampleMode has settled them, so that
        // stream and ring agree.
        streamMode &= ~(kXMixMode2D | kXMixMode3D | kXMixModeHardware | kXMixModeSoftware);
        streamMode |= ringSample->mode & (kXMixMode2D | kXMixMode3D | kXMixModeHardware | kXMixModeSoftware);
        // Here off wins over normal, whether it comes from the codec or the caller, the reverse of
        // XMixSampleMode. Bidi is not carried over: a stream loops forward or not at all.
        const bool loopOff = (wave.mode & kXMixModeLoopOff) || (mode & kXMixModeLoopOff);
        const bool loopNormal = (wave.mode & kXMixModeLoopNormal) || (mode & kXMixModeLoopNormal);
        streamMode |= (!loopOff && loopNormal) ? kXMixModeLoopNormal : kXMixModeLoopOff;
        stream->mode = streamMode;
        stream->loopStart = wave.loopStart;
        const u32 loopEnd = wave.loopEnd ? wave.loopEnd : (wave.lengthPcm ? wave.lengthPcm - 1 : 0);
        // The end is inclusive, as for samples. An end that lies before the start falls back to
        // the full length.
        stream->loopLength = loopEnd >= wave.loopStart ? loopEnd - wave.loopStart + 1 : wave.lengthPcm;
        stream->minDistance = system->distanceFactor;
        stream->maxDistance = system->distanceFactor * 10000.0f;
        TakeCallbacks(stream, extra);
        if (!stream->soundGroup && system->masterSoundGroup) stream->setSoundGroup(system->masterSoundGroup);
        // A stream that already has its channel keeps it.
        if (!stream->streamChannel && (r = XMixChannelStreamCreate(stream)) != kXMixOk) return failStream(r);
        {
            // The lock covers just the insertion, as LinkInto changes the neighbours' links too.
            XMixCritHold hold(system->streamListLock);
            LinkInto(&system->streamSounds, &stream->streamLink, stream);
        }
        XMixStreamSound* sub = nullptr;
        if (!table) {
            if (codec->description.soundCreate) codec->description.soundCreate(&codec->state, 0, stream);
        } else {
            // One sub-stream stands for every sub-sound: it is described anew
            // for the one the stream reads, through the stream's codec and ring.
            if ((r = MakeStreamObject(&sub)) != kXMixOk) return failStream(r);
            stream->subsoundBlock = sub;
            // All slots hold the same object, so code that walks the table must not release it
            // once per slot.
            for (s32 i = 0; i < subsounds; ++i) table[i] = sub;
            sub->system = system;
            sub->codec = codec;
            sub->parent = stream;
            sub->type = stream->type;
            // A sub-stream does not loop, whatever the stream does.
            sub->mode = (stream->mode & ~(kXMixModeLoopNormal | kXMixModeLoopBidi)) | kXMixModeLoopOff;
            sub->minDistance = stream->minDistance;
            sub->maxDistance = stream->maxDistance;
            if ((r = AllocateName(sub, mode)) != kXMixOk) return failStream(r);
            // Each pass describes sub for another sub-sound before telling the codec about it, and
            // the last one remains selected afterwards.
            for (s32 i = 0; i < subsounds; ++i) {
                if ((r = XMixSoundSelectSubSound(sub, i, true)) != kXMixOk) return failStream(r);
                if (codec->description.soundCreate) codec->description.soundCreate(&codec->state, i, sub);
            }
            // Asking for a particular first sub-sound leaves out the default sentence over the
            // full count.
            if (!(mode & kModeLowMemory) && !(extra && extra->initialSubsound)) {
                if ((r = stream->setSubSoundSentence(nullptr, subsounds)) != kXMixOk) return failStream(r);
            }
        }
        u32 start = 0;
        if (extra && extra->initialSeekPosition) {
            switch (extra->initialSeekUnit) {
            // Multiplied in 64 bits before the division: 2500 ms at 44100 Hz gives sample 110250.
            case kXMixTimeUnitMs: start = u32(u64(extra->initialSeekPosition) * u32(wave.frequency) / 1000); break;
            case kXMixTimeUnitPcm: start = extra->initialSeekPosition; break;
            case kXMixTimeUnitPcmBytes:
                XMixGetSamplesFromBytes(extra->initialSeekPosition, &start, wave.channels, wave.format);
                break;
            default: return failStream(kXMixErrInvalidParam);
            }
        }
        if (extra && extra->initialSubsound != 0) {
            // Without sub-streams, as in a user-fed stream, any nonzero choice is an error.
            if (!sub || extra->initialSubsound < 0 || extra->initialSubsound >= subsounds) {
                return failStream(kXMixErrInvalidParam);
            }
            stream->currentSubsound = extra->initialSubsound;
            if ((r = XMixSoundSelectSubSound(sub, stream->currentSubsound, true)) != kXMixOk) return failStream(r);
        }
        // The sub-sounds were described in turn: the codec goes back to the one read first.
        if ((start || (sub && stream->length)) && (r = XMixStreamSeek(stream, start, kXMixTimeUnitPcm)) != kXMixOk) {
            return failStream(r);
        }
        // Comes after the seek, so that the ring starts with data from the requested position.
        if (!(mode & kModeOpenOnly) && (r = XMixStreamFlush(stream)) != kXMixOk) return failStream(r);
        // From here the file reads ahead on a file thread; the block lent for
        // the open is copied into its buffer.
        if (!(mode & kXMixModeOpenUser) && codec->file) {
            r = XMixFileEnableAsync(codec->file, StreamFileBufferBytes(system, wave, codec->file->size), nullptr);
            if (r != kXMixOk) return failStream(r);
        }
        sound = stream;
    }
    {
        XMixCritHold hold(XMixGetGlobalState()->listLock);
        // A link that points at itself is not in a list yet. The test keeps a sound from being
        // inserted twice, which would break the ring.
        if (sound->soundLink.next == &sound->soundLink) LinkInto(&system->sounds, &sound->soundLink, sound);
    }
    if ((r = AllocateName(sound, mode)) != kXMixOk) {
        if (!existing) sound->release(true);
        return r;
    }
    // A name is looked for in the tags, then in the codec's wave format, then in the path. The
    // path is skipped for memory and user-fed sounds, where the name argument is not a path. A
    // null buffer, from the low memory mode, stays unnamed.
    if (sound->name && !sound->name[0]) {
        if (NameFromTags(sound->name, sound->codec)) {
        } else if (wave.name[0]) {
            XMixStrCopyN(sound->name, wave.name, kXMixSoundNameLength - 1);
        } else if (!(mode & (kXMixModeOpenMemory | kModePointMemory | kXMixModeOpenUser)) && name) {
            NameFromPath(sound->name, name, wide);
        }
    }
    // The flag was stripped while the sample was built, so it is put back to match the request.
    sound->mode = (sound->mode & ~kXMixModeNonBlocking) | (mode & kXMixModeNonBlocking);
    *inout = sound;
    // Added to the amount a non-blocking request recorded when it made the sound. Usage can have
    // dropped since the mark, so a negative difference counts as 0.
    sound->memoryUsed += u32(std::max(XMixMemUsageSinceMark(&mark), 0));
    // On the worker's thread the state is left for the worker to set.
    if (!fromThread) sound->openState = kXMixOpenReady;
    return kXMixOk;
}

// Checks the request, then either creates the sound at once or returns a loading record and queues
// it. In the second case success means only that the work was queued; the result shows later in
// openState.
XMixResult XMixSystemCreateSound(XMixSystemObject* system, const char* name, u32 mode, XMixCreateSoundExInfo* extra,
                                 XMixSoundObject** out) {
    if (!system->initialised) return kXMixErrUninitialised;
    if (!out) return kXMixErrInvalidParam;
    // A user-fed sound is the one kind that needs no name.
    if (!name && !(mode & kXMixModeOpenUser)) return kXMixErrInvalidParam;
    if ((mode & kXMixModeNonBlocking) && !(mode & (kXMixModeHardware | kXMixModeSoftware))) mode |= kXMixModeHardware;
    if (!(mode & kXMixModeSoftware) && !system->output) return kXMixErrOutputNoSoftware;
    if ((mode & kXMixModeHardware) && (mode & kModePointMemory) && !(mode & kXMixModeStream)) {
        return kXMixErrNeedsSoftware;
    }
    *out = nullptr;
    if (!(mode & kXMixModeNonBlocking)) {
        XMixSoundObject* sound = nullptr;
        XMixResult r = XMixSystemCreateSoundInternal(system, name, mode, extra, false, &sound);
        // Replaces the master group that creation assigned. On failure sound is null and *out
        // stays null.
        if (sound && extra && extra->initialSoundGroup) sound->setSoundGroup(extra->initialSoundGroup);
        *out = sound;
        return r;
    }
    // Checked here as well, because the structure is copied into the record below and the worker's
    // own check would come too late for this caller.
    if (extra && extra->size != kXMixCreateSoundExInfoSize) return kXMixErrInvalidParam;
    XMixMemUsageMark mark;
    XMixMemUsageMarkBegin(&mark);
    XMixSoundObject* sound = nullptr;
    // The kind of object must match the mode, since the worker casts the record to a stream or a
    // software sample by this same flag.
    if (mode & kXMixModeStream) {
        XMixStreamSound* stream = nullptr;
        if (MakeStreamObject(&stream) != kXMixOk) return kXMixErrMemory;
        sound = stream;
    } else {
        SampleSoftware* sample = nullptr;
        // No memory yet: the worker gives the sample its data once the format is known.
        XMixResult r = XMixOutputSoftwareCreateSample(static_cast<XMixOutputSoftware*>(system->softwareOutput),
                                                      mode | kXMixModeCallerData, nullptr, &sample);
        if (r != kXMixOk) return r;
        sound = sample;
    }
    if (XMixAsyncRecordCreate(sound) != kXMixOk) {
        sound->release(true);
        return kXMixErrMemory;
    }
    XMixAsyncRecord* record = sound->asyncRecord;
    if (mode & (kXMixModeOpenMemory | kModePointMemory)) {
        // Only the pointer is stored, so the caller's block must stay valid after this function
        // returns, until the worker has opened it, or for as long as it is read in place.
        record->memory = name;
    } else if (name) {
        if (mode & kModeWide) {
            // The name is copied, so the caller's string may go away after the return. The limit
            // counts two-byte characters, half the buffer's bytes less one for the terminator.
            XMixWideStrCopyN(reinterpret_cast<char16_t*>(record->name), reinterpret_cast<const char16_t*>(name),
                             kXMixAsyncNameBytes / 2 - 1);
        } else {
            XMixStrCopyN(record->name, name, kXMixAsyncNameBytes - 1);
        }
    }
    // Everything the worker reads or changes has to be set before the queueing below, since it may
    // start at once on another thread.
    sound->mode = mode;
    sound->system = system;
    sound->openState = kXMixOpenLoading;
    sound->memoryUsed = u32(std::max(XMixMemUsageSinceMark(&mark), 0));
    if (extra) {
        // A shallow copy: what its pointers refer to, such as the inclusion list, remains the
        // caller's and must outlive the load.
        record->extra = *extra;
        record->hasExtra = 1;
        if (extra->initialSoundGroup) sound->setSoundGroup(extra->initialSoundGroup);
    }
    *out = sound;
    XMixResult r = XMixAsyncQueue(sound, kXMixOpenLoading);
    // Nothing will ever load the sound if queueing fails, so it is released and *out goes back to
    // null.
    if (r != kXMixOk) {
        sound->openState = kXMixOpenError;
        sound->release(true);
        *out = nullptr;
        return r;
    }
    return kXMixOk;
}

// The plug-in factory.

#include "sound/xmix/xmix_pluginfactory.h"

#include <algorithm>
#include <cstring>

#include "platform/system/OsSystemInfo.h"
#include "sound/xmix/dsp/xmix_dsp_codec.h"
#include "sound/xmix/xmix_codec.h"
#include "sound/xmix/xmix_dspi.h"
#include "sound/xmix/xmix_memory.h"
#include "sound/xmix/xmix_os_misc.h"
#include "sound/xmix/xmix_output.h"
#include "sound/xmix/xmix_string.h"
#include "sound/xmix/xmix_systemi.h"

namespace {
// Keeps codecs, DSP units and outputs in three circular linked lists whose heads lie in the
// factory and whose nodes lie inside heap copies of the registered records. Registering appends a
// copy and reports its position; lookup, counting and removal walk the same list by position. The
// create functions take a description from the caller, not an index, and build an object tied to
// the system stored in the factory.
const char kSrc[] = "xmix_pluginfactory";

// An empty list is a head that points at itself. Appending and unlinking therefore need no null
// checks, but a head that was merely zeroed would break every walk.
void ListInit(XMixPluginLink* head) {
    head->next = head;
    head->previous = head;
    head->owner = nullptr;
}

// The copy is shallow: strings and tables the record points to are shared with the caller's record
// and must outlive the entry. The index is the list's length before the append, so with three
// entries present the new one gets 3.
template <typename Record>
XMixResult Register(XMixPluginLink* head, const Record* record, u32 kindValue, u32* kind, s32* index) {
    if (!record) return kXMixErrInvalidParam;
    auto* copy = static_cast<Record*>(XMixMemCalloc(sizeof(Record), kSrc, __LINE__, 0));
    if (!copy) return kXMixErrMemory;
    std::memcpy(static_cast<void*>(copy), record, sizeof(Record));
    s32 position = 0;
    for (auto* l = static_cast<XMixPluginLink*>(head->next); l != head; l = static_cast<XMixPluginLink*>(l->next)) {
        ++position;
    }
    // The link words copied from the caller's record mean nothing in this list, so all three are
    // overwritten. The owner leads from the embedded link back to the start of its record, which
    // is also the address to free.
    XMixPluginLink* node = &copy->link;
    auto* last = static_cast<XMixPluginLink*>(head->previous);
    node->next = head;
    node->previous = last;
    node->owner = copy;
    last->next = node;
    head->previous = node;
    if (kind) *kind = kindValue;
    if (index) *index = position;
    return kXMixOk;
}

// Hands out the registry's own record, not a duplicate, so the pointer is good only until that
// entry is unregistered. A negative index or one past the end gives the missing plug-in error with
// a null result.
template <typename Record>
XMixResult At(XMixPluginLink* head, s32 index, Record** out) {
    if (!out) return kXMixErrInvalidParam;
    *out = nullptr;
    if (index < 0) return kXMixErrPluginMissing;
    s32 position = 0;
    for (auto* l = static_cast<XMixPluginLink*>(head->next); l != head;
         l = static_cast<XMixPluginLink*>(l->next), ++position) {
        if (position == index) {
            *out = static_cast<Record*>(l->owner);
            return kXMixOk;
        }
    }
    return kXMixErrPluginMissing;
}

XMixResult Count(const XMixPluginLink* head, s32* out) {
    if (!out) return kXMixErrInvalidParam;
    s32 n = 0;
    for (auto* l = static_cast<const XMixPluginLink*>(head->next); l != head;
         l = static_cast<const XMixPluginLink*>(l->next)) {
        ++n;
    }
    *out = n;
    return kXMixOk;
}

// The link lies inside the block being freed, so both neighbours must be joined first. With a
// single entry both neighbours are the head, which ends up pointing at itself again.
void UnlinkAndFree(XMixPluginLink* link) {
    static_cast<XMixPluginLink*>(link->previous)->next = link->next;
    static_cast<XMixPluginLink*>(link->next)->previous = link->previous;
    XMixMemFree(link->owner, kSrc, __LINE__, 0);
}

// The wave format of a codec that keeps an array of them.
XMixResult DefaultGetWaveFormat(CodecState* state, s32 index, XMixCodecWaveFormat* out) {
    if (!state || !out) return kXMixErrInvalidParam;
    if (!state->waveFormat) return kXMixErrInternal;
    const s32 count = state->subsoundCount;
    // A subsound count of 0 still means one format, at index 0. With a count of 3, indices 0 to 2
    // are accepted.
    if (index < 0 || (count == 0 && index > 0) || (count > 0 && index >= count)) return kXMixErrInvalidParam;
    *out = state->waveFormat[index];
    return kXMixOk;
}
}  // namespace

// Nothing is freed here, so this belongs before the first registration; on a filled factory it
// would drop the entries.
void XMixPluginFactoryInit(XMixPluginFactory* factory) {
    std::memset(factory->pluginPath, 0, sizeof(factory->pluginPath));
    ListInit(&factory->codecs);
    ListInit(&factory->dsps);
    ListInit(&factory->outputs);
    factory->system = nullptr;
}

void XMixPluginFactorySetSystem(XMixPluginFactory* factory, XMixSystemObject* system) {
    factory->system = system;
}

XMixResult XMixPluginFactorySetPluginPath(XMixPluginFactory* factory, const char* path) {
    // The longest path accepted is one character below the buffer's size, which leaves room for
    // the terminator. A refused path leaves the previous one in place.
    if (!factory || !path || XMixStrLen(path) >= kXMixPluginPathLength) return kXMixErrInvalidParam;
    std::memset(factory->pluginPath, 0, sizeof(factory->pluginPath));
    XMixStrCopyN(factory->pluginPath, path, kXMixPluginPathLength - 1);
    return kXMixOk;
}

// Frees the factory itself as well, so the caller's pointer is dead afterwards.
XMixResult XMixPluginFactoryRelease(XMixPluginFactory* factory) {
    if (!factory) return kXMixErrInvalidParam;
    // Index 0 is removed each time because the remaining entries move down. Going through
    // unregister also frees the libraries and parameter arrays that entries hold.
    s32 n = 0;
    Count(&factory->codecs, &n);
    while (n-- > 0) XMixPluginFactoryUnregister(factory, kXMixPluginKindCodec, 0);
    Count(&factory->dsps, &n);
    while (n-- > 0) XMixPluginFactoryUnregister(factory, kXMixPluginKindDsp, 0);
    Count(&factory->outputs, &n);
    while (n-- > 0) XMixPluginFactoryUnregister(factory, kXMixPluginKindOutput, 0);
    XMixMemFree(factory, kSrc, __LINE__, 0);
    return kXMixOk;
}

XMixResult XMixPluginFactoryRegisterOutput(XMixPluginFactory* factory, const OutputDescription* record, u32* kind,
                                           s32* index) {
    if (!factory) return kXMixErrInvalidParam;
    return Register(&factory->outputs, record, kXMixPluginKindOutput, kind, index);
}

XMixResult XMixPluginFactoryRegisterCodec(XMixPluginFactory* factory, const CodecDescription* record, u32* kind,
                                          s32* index) {
    if (!factory) return kXMixErrInvalidParam;
    return Register(&factory->codecs, record, kXMixPluginKindCodec, kind, index);
}

XMixResult XMixPluginFactoryRegisterDsp(XMixPluginFactory* factory, const DspDescription* record, u32* kind,
                                        s32* index) {
    if (!factory) return kXMixErrInvalidParam;
    XMixResult r = Register(&factory->dsps, record, kXMixPluginKindDsp, kind, index);
    // Registration appends, so the head's previous link leads to the record just added.
    if (r == kXMixOk) {
        // The name is copied as a string: whatever lay after its terminator stays behind.
        auto* copy = static_cast<DspDescription*>(static_cast<XMixPluginLink*>(factory->dsps.previous)->owner);
        std::memset(copy->name, 0, sizeof(copy->name));
        XMixStrCopyN(copy->name, record->name, kXMixDspNameLength - 1);
    }
    return r;
}

// The index counts within the list of the given kind. Later entries move down by one: after
// removing 1, the former 2 is found at 1, so indices kept from registration can go stale.
XMixResult XMixPluginFactoryUnregister(XMixPluginFactory* factory, u32 kind, s32 index) {
    if (!factory) return kXMixErrInvalidParam;
    switch (kind) {
    case kXMixPluginKindOutput: {
        OutputDescription* d = nullptr;
        XMixResult r = XMixPluginFactoryGetOutput(factory, index, &d);
        if (r != kXMixOk) return r;
        UnlinkAndFree(&d->link);
        return kXMixOk;
    }
    case kXMixPluginKindCodec: {
        CodecDescription* d = nullptr;
        XMixResult r = XMixPluginFactoryGetCodec(factory, index, &d);
        if (r != kXMixOk) return r;
        // The handle is stored in the record, so the library has to be released before the record
        // is freed.
        if (d->libraryHandle) XMixLibraryFree(d->libraryHandle);
        UnlinkAndFree(&d->link);
        return kXMixOk;
    }
    case kXMixPluginKindDsp: {
        DspDescription* d = nullptr;
        XMixResult r = XMixPluginFactoryGetDsp(factory, index, &d);
        if (r != kXMixOk) return r;
        // Foreign plug-ins carry a parameter array the factory made.
        if (d->pluginSpecific && d->parameterCount > 0 && d->parameters) {
            XMixMemFree(const_cast<DspParameterDescription*>(d->parameters), kSrc, __LINE__, 0);
        }
        if (d->libraryHandle) XMixLibraryFree(d->libraryHandle);
        UnlinkAndFree(&d->link);
        return kXMixOk;
    }
    default: return kXMixErrInvalidParam;
    }
}

XMixResult XMixPluginFactoryGetNumOutputs(XMixPluginFactory* factory, s32* count) {
    return factory ? Count(&factory->outputs, count) : kXMixErrInvalidParam;
}
XMixResult XMixPluginFactoryGetNumCodecs(XMixPluginFactory* factory, s32* count) {
    return factory ? Count(&factory->codecs, count) : kXMixErrInvalidParam;
}
XMixResult XMixPluginFactoryGetNumDsps(XMixPluginFactory* factory, s32* count) {
    return factory ? Count(&factory->dsps, count) : kXMixErrInvalidParam;
}

XMixResult XMixPluginFactoryGetOutput(XMixPluginFactory* factory, s32 index, OutputDescription** out) {
    return factory ? At(&factory->outputs, index, out) : kXMixErrInvalidParam;
}
XMixResult XMixPluginFactoryGetCodec(XMixPluginFactory* factory, s32 index, CodecDescription** out) {
    return factory ? At(&factory->codecs, index, out) : kXMixErrInvalidParam;
}
XMixResult XMixPluginFactoryGetDsp(XMixPluginFactory* factory, s32 index, DspDescription** out) {
    return factory ? At(&factory->dsps, index, out) : kXMixErrInvalidParam;
}

XMixResult XMixPluginFactoryCreateCodec(XMixPluginFactory* factory, const CodecDescription* d, XMixCodec** out) {
    if (!factory || !d || !out) return kXMixErrInvalidParam;
    *out = nullptr;
    // A codec may ask for more than the base object to hold fields of its own; a smaller instance
    // size, such as 0, is raised to the base size.
    auto* codec = static_cast<XMixCodec*>(
        XMixMemCalloc(std::max<u32>(d->instanceSize, sizeof(XMixCodec)), kSrc, __LINE__, 0));
    if (!codec) return kXMixErrMemory;
    XMixCodecConstruct(codec);
    // The codec carries its own copy of the description. Its link is cleared because this copy is
    // in no list, and the copied words could still point into the registry.
    codec->description = *d;
    codec->description.link = {};
    if (!codec->description.getWaveFormat) codec->description.getWaveFormat = DefaultGetWaveFormat;
    codec->system = factory->system;
    *out = codec;
    return kXMixOk;
}

// The unit parameter is also an input: null asks for a new unit, anything else is an existing unit
// to be given this description. The caller must therefore set it before the call.
XMixResult XMixPluginFactoryCreateDsp(XMixPluginFactory* factory, const DspDescription* d, XMixDspUnit** unit) {
    if (!factory || !d || !unit) return kXMixErrInvalidParam;
    // Categories 1 to 3 give a format error, while values not listed at all give an invalid
    // parameter.
    switch (d->category) {
    case kXMixDspCategoryEffect:
    case kXMixDspCategorySoundCard:
    case kXMixDspCategoryChannelGroup:
    case kXMixDspCategoryResampler: break;
    case 1:
    case 2:
    case 3: return kXMixErrFormat;
    case kXMixDspCategoryCodec: break;
    default: return kXMixErrInvalidParam;
    }
    // The unit is built from a copy without the create callback. The callback is put back and
    // called further down, once the fields it may rely on are filled.
    DspDescription withoutCreate = *d;
    withoutCreate.create = nullptr;
    if (d->category == kXMixDspCategoryCodec) {
        // A codec unit is a resampler whose source is a codec: room for its
        // fields, and its kind's operations where the description has none.
        const DspDescription kind = DspCodecDescription(d->channels);
        // The larger size wins, so both the description's own needs and the codec kind's fields
        // fit.
        withoutCreate.instanceSize = std::max(d->instanceSize, kind.instanceSize);
        if (!withoutCreate.read) withoutCreate.read = kind.read;
        if (!withoutCreate.setPosition) withoutCreate.setPosition = kind.setPosition;
        if (!withoutCreate.release) withoutCreate.release = kind.release;
    }
    XMixDspUnit* made = *unit;
    if (!made) {
        XMixResult r = XMixDspCreate(factory->system, &withoutCreate, &made);
        if (r != kXMixOk) return r;
    } else {
        made->system = factory->system;
        XMixResult r = made->setDescription(&withoutCreate);
        if (r != kXMixOk) return r;
    }
    made->description.create = d->create;
    if (d->create) {
        if (d->pluginSpecific) {
            // The first four bytes of the plug-in's own record tell its kind, so that record must
            // be at least that long. Copying them avoids assuming its type or alignment.
            u32 magic = 0;
            std::memcpy(&magic, d->pluginSpecific, sizeof(magic));
            if (magic == kXMixForeignEffectMagic) {
                made->foreignEffect = d->pluginSpecific;
                if (factory->system) {
                    auto* node = static_cast<XMixForeignEffectNode*>(
                        XMixMemCalloc(sizeof(XMixForeignEffectNode), kSrc, __LINE__, 0));
                    if (!node) {
                        // The caller's pointer is still null only when this call made the unit, so
                        // a unit passed in is never freed here.
                        if (!*unit) made->free();
                        return kXMixErrMemory;
                    }
                    node->unit = made;
                    node->next = factory->system->foreignEffects;
                    factory->system->foreignEffects = node;
                }
            }
            // Only the first six characters are compared, case included, so any name that begins
            // this way matches.
            if (std::strncmp(d->name, "WINAMP", 6) == 0) made->foreignPlayer = d->pluginSpecific;
        }
        // The callback receives just the state, so this pointer is its way back to the unit and
        // must be set before the call.
        made->state.instance = made;
        XMixResult r = d->create(&made->state);
        if (r != kXMixOk) {
            if (!*unit) made->free();
            return r;
        }
    }
    *unit = made;
    return kXMixOk;
}

XMixResult XMixPluginFactoryCreateOutput(XMixPluginFactory* factory, const OutputDescription* d,
                                         XMixOutputObject** out) {
    if (!factory || !d || !out) return kXMixErrInvalidParam;
    *out = nullptr;
    return XMixOutputCreate(factory->system, d, out);
}

XMixResult XMixGetDefaultOutputType(s32* type) {
    if (!type) return kXMixErrInvalidParam;
    // The low byte holds the major version. A value ending in 05 selects DirectSound; one ending
    // in 06, the first Windows generation with WASAPI, or higher selects WASAPI.
    u32 major = OsGetReportedWindowsVersion() & 0xFF;
    *type = major < 6 ? kXMixOutputDirectSound : kXMixOutputWasapi;
    return kXMixOk;
}

// The plug-in registry's lists and the automatic output choice.

#include "sound/xmix/xmix_pluginfactory.h"

#include <cstring>

#include "platform/system/OsSystemInfo.h"
#include "sound/xmix/xmix_memory.h"
#include "sound/xmix/xmix_string.h"

namespace {
const char kSrc[] = "xmix_pluginfactory";

void ListInit(XMixPluginLink* head) {
    head->next = head;
    head->previous = head;
    head->owner = nullptr;
}

template <typename Record>
XMixResult Register(XMixPluginLink* head, const Record* record, u32 kindValue, u32* kind, s32* index) {
    if (!record) return kXMixErrInvalidParam;
    auto* copy = static_cast<Record*>(XMixMemAlloc(sizeof(Record), kSrc, __LINE__, 0, false));
    if (!copy) return kXMixErrMemory;
    std::memcpy(static_cast<void*>(copy), record, sizeof(Record));
    s32 position = 0;
    for (auto* l = static_cast<XMixPluginLink*>(head->next); l != head; l = static_cast<XMixPluginLink*>(l->next)) {
        ++position;
    }
    // Appended before the head.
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

template <typename Record>
const Record* At(const XMixPluginLink* head, s32 index) {
    s32 position = 0;
    for (auto* l = static_cast<const XMixPluginLink*>(head->next); l != head;
         l = static_cast<const XMixPluginLink*>(l->next), ++position) {
        if (position == index) return static_cast<const Record*>(l->owner);
    }
    return nullptr;
}

void FreeAll(XMixPluginLink* head) {
    auto* l = static_cast<XMixPluginLink*>(head->next);
    while (l != head) {
        auto* next = static_cast<XMixPluginLink*>(l->next);
        XMixMemFree(l->owner, kSrc, __LINE__, 0);
        l = next;
    }
    ListInit(head);
}
}  // namespace

void XMixPluginFactoryConstruct(XMixPluginFactory* factory) {
    ListInit(&factory->outputs);
    ListInit(&factory->codecs);
    ListInit(&factory->dsps);
}

void XMixPluginFactoryRelease(XMixPluginFactory* factory) {
    FreeAll(&factory->outputs);
    FreeAll(&factory->codecs);
    FreeAll(&factory->dsps);
}

XMixResult XMixPluginRegisterOutput(XMixPluginFactory* factory, const OutputDescription* record, u32* kind,
                                    s32* index) {
    if (!factory) return kXMixErrInvalidParam;
    return Register(&factory->outputs, record, kXMixPluginKindOutput, kind, index);
}

XMixResult XMixPluginRegisterCodec(XMixPluginFactory* factory, const CodecDescription* record, u32* kind,
                                   s32* index) {
    if (!factory) return kXMixErrInvalidParam;
    return Register(&factory->codecs, record, kXMixPluginKindCodec, kind, index);
}

XMixResult XMixPluginRegisterDsp(XMixPluginFactory* factory, const DspDescription* record, u32* kind, s32* index) {
    if (!factory) return kXMixErrInvalidParam;
    XMixResult r = Register(&factory->dsps, record, kXMixPluginKindDsp, kind, index);
    if (r == kXMixOk) {
        // The name is copied as a string: whatever lay after its terminator stays behind.
        auto* copy = static_cast<DspDescription*>(static_cast<XMixPluginLink*>(factory->dsps.previous)->owner);
        std::memset(copy->name, 0, sizeof(copy->name));
        XMixStrCopyN(copy->name, record->name, kXMixDspNameLength - 1);
    }
    return r;
}

const OutputDescription* XMixPluginGetOutput(const XMixPluginFactory* factory, s32 index) {
    return factory ? At<OutputDescription>(&factory->outputs, index) : nullptr;
}

const CodecDescription* XMixPluginGetCodec(const XMixPluginFactory* factory, s32 index) {
    return factory ? At<CodecDescription>(&factory->codecs, index) : nullptr;
}

const DspDescription* XMixPluginGetDsp(const XMixPluginFactory* factory, s32 index) {
    return factory ? At<DspDescription>(&factory->dsps, index) : nullptr;
}

XMixResult XMixGetDefaultOutputType(s32* type) {
    if (!type) return kXMixErrInvalidParam;
    u32 major = OsGetReportedWindowsVersion() & 0xFF;
    *type = major < 6 ? kXMixOutputDirectSound : kXMixOutputWasapi;
    return kXMixOk;
}

#pragma once
// The plug-in registry: copies of description records in one list per kind,
// in registration order; a copy's place in its list is its plug-in index.

#include "sound/xmix/xmix_plugin.h"

constexpr u32 kXMixPluginKindOutput = 0;
constexpr u32 kXMixPluginKindCodec = 1;
constexpr u32 kXMixPluginKindDsp = 2;

struct XMixPluginFactory {
    XMixPluginLink outputs;  // sentinel heads of circular lists of copies
    XMixPluginLink codecs;
    XMixPluginLink dsps;
};

void XMixPluginFactoryConstruct(XMixPluginFactory* factory);
// Frees every copy.
void XMixPluginFactoryRelease(XMixPluginFactory* factory);

// Each copies the record, appends it to its kind's list and tells the kind and
// the index; 37 for a null record, 42 without memory.
XMixResult XMixPluginRegisterOutput(XMixPluginFactory* factory, const OutputDescription* record, u32* kind,
                                    s32* index);
XMixResult XMixPluginRegisterCodec(XMixPluginFactory* factory, const CodecDescription* record, u32* kind,
                                   s32* index);
XMixResult XMixPluginRegisterDsp(XMixPluginFactory* factory, const DspDescription* record, u32* kind, s32* index);

// The copy at an index, or null.
const OutputDescription* XMixPluginGetOutput(const XMixPluginFactory* factory, s32 index);
const CodecDescription* XMixPluginGetCodec(const XMixPluginFactory* factory, s32 index);
const DspDescription* XMixPluginGetDsp(const XMixPluginFactory* factory, s32 index);

// 6 (DirectSound) below operating-system major version 6, else 9 (WASAPI); the
// version is the one the system reports.
XMixResult XMixGetDefaultOutputType(s32* type);

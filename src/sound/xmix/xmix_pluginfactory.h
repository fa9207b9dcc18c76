#pragma once
// The plug-in factory: copies of the description records of every codec, DSP
// unit kind and output in one list per kind, in registration order (a copy's
// place is its plug-in index), and the objects made from them.

#include "sound/xmix/xmix_plugin.h"

struct XMixCodec;
struct XMixDspUnit;
class XMixOutputObject;

constexpr u32 kXMixPluginKindOutput = 0;
constexpr u32 kXMixPluginKindCodec = 1;
constexpr u32 kXMixPluginKindDsp = 2;

constexpr u32 kXMixPluginPathLength = 256;
// The first word of a foreign effect plug-in's own record.
constexpr u32 kXMixForeignEffectMagic = 0x56737450;

struct XMixPluginFactory {
    char pluginPath[kXMixPluginPathLength];  // kept; nothing is ever loaded from it
    XMixPluginLink codecs;  // sentinel heads of circular lists of copies
    XMixPluginLink dsps;
    XMixPluginLink outputs;
    XMixSystemObject* system;
};

void XMixPluginFactoryInit(XMixPluginFactory* factory);
void XMixPluginFactorySetSystem(XMixPluginFactory* factory, XMixSystemObject* system);
// 37 for a path of 256 characters or more.
XMixResult XMixPluginFactorySetPluginPath(XMixPluginFactory* factory, const char* path);
// Unregisters everything, then frees the factory (made in XMix memory).
XMixResult XMixPluginFactoryRelease(XMixPluginFactory* factory);

// Each copies the record, appends it to its kind's list and tells the kind and
// the index; 37 for a null record, 42 without memory.
XMixResult XMixPluginFactoryRegisterOutput(XMixPluginFactory* factory, const OutputDescription* record, u32* kind,
                                           s32* index);
XMixResult XMixPluginFactoryRegisterCodec(XMixPluginFactory* factory, const CodecDescription* record, u32* kind,
                                          s32* index);
XMixResult XMixPluginFactoryRegisterDsp(XMixPluginFactory* factory, const DspDescription* record, u32* kind,
                                        s32* index);
XMixResult XMixPluginFactoryUnregister(XMixPluginFactory* factory, u32 kind, s32 index);

XMixResult XMixPluginFactoryGetNumOutputs(XMixPluginFactory* factory, s32* count);
XMixResult XMixPluginFactoryGetNumCodecs(XMixPluginFactory* factory, s32* count);
XMixResult XMixPluginFactoryGetNumDsps(XMixPluginFactory* factory, s32* count);
// The copy at an index; 66 when there is none.
XMixResult XMixPluginFactoryGetOutput(XMixPluginFactory* factory, s32 index, OutputDescription** out);
XMixResult XMixPluginFactoryGetCodec(XMixPluginFactory* factory, s32 index, CodecDescription** out);
XMixResult XMixPluginFactoryGetDsp(XMixPluginFactory* factory, s32 index, DspDescription** out);

XMixResult XMixPluginFactoryCreateCodec(XMixPluginFactory* factory, const CodecDescription* description,
                                        XMixCodec** out);
// unit: null to make one, else set up in place.
XMixResult XMixPluginFactoryCreateDsp(XMixPluginFactory* factory, const DspDescription* description,
                                      XMixDspUnit** unit);
XMixResult XMixPluginFactoryCreateOutput(XMixPluginFactory* factory, const OutputDescription* description,
                                         XMixOutputObject** out);

// 6 (DirectSound) below operating-system major version 6, else 9 (WASAPI); the
// version is the one the system reports.
XMixResult XMixGetDefaultOutputType(s32* type);

#pragma once
// The emulated output: voices that make no sound. A virtual voice waits on
// one of them, moving through its sound with the clock, so that it comes back
// where it would be had it been heard all along.

#include "sound/xmix/xmix_output.h"

class OutputEmulated : public XMixOutputWithChannels {
public:
    XMixResult init(s32 count);
};

class ChannelEmulated : public ChannelReal {
public:
    XMixResult init(s32 index, XMixSystemObject* system, XMixOutputObject* output, void* extra) override;
    XMixResult changeGroup(ChannelGroup* oldGroup, ChannelGroup* newGroup) override;
    XMixResult close() override;
    XMixResult allocate(XMixSoundObject* sound) override;
    XMixResult update(s32 elapsedMs) override;
    XMixResult finish(bool reset) override;
    XMixResult isVirtual(bool* isVirtual) override;
    XMixResult getDspHead(XMixDspUnit** out) override;

    XMixDspUnit* head = nullptr;  // null when the system runs without its graph
    u8 direction = 0;             // 1: backwards (a bidirectional loop on its way back)

private:
    XMixDspUnit* groupUnit(ChannelGroup* group) const;
};

XMixResult XMixOutputEmulatedCreate(XMixSystemObject* system, OutputEmulated** out);

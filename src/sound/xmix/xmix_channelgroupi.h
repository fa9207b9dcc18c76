#pragma once
// Channel groups: a tree under the system's master group. A group scales the
// volume and pitch of everything below it, pauses and mutes it as a whole,
// and owns a DSP head into which its channels' and child groups' heads mix.

#include "sound/xmix/xmix_channeli.h"

struct XMixDspUnit;

struct ChannelGroup {
    ChannelGroup* next = nullptr;  // the system's list of groups
    ChannelGroup* previous = nullptr;
    XMixSystemObject* system = nullptr;
    XMixDspUnit* head = nullptr;
    XMixDspUnit* input = nullptr;  // what members connect to: the head unless separate
    ChannelGroup* parent = nullptr;
    ChannelGroup* firstChild = nullptr;
    ChannelGroup* nextSibling = nullptr;
    XMixChannelObject* channels = nullptr;  // linked through groupNext
    char* name = nullptr;
    float volume = 1.0f;
    float effectiveVolume = 1.0f;
    float pitch = 1.0f;
    float effectivePitch = 1.0f;
    float directFactor = 1.0f;  // scales what reaches the listener directly
    float reverbFactor = 1.0f;  // scales what the group's channels send to the reverbs
    u8 mute = 0;
    u8 paused = 0;
    u8 volumeChanged = 0;
};

// Moves members to the master group and frees the group (made in XMix
// memory) with its units and name; 36 for the master group.
XMixResult ChannelGroupRelease(ChannelGroup* group);
XMixResult ChannelGroupUpdateVolume(ChannelGroup* group);
XMixResult ChannelGroupUpdatePitch(ChannelGroup* group);
XMixResult ChannelGroupSetPaused(ChannelGroup* group, bool paused, bool own);
XMixResult ChannelGroupSetMute(ChannelGroup* group, bool mute, bool own);
// Moves child (and its subtree) under the group; 37 for null.
XMixResult ChannelGroupAddGroup(ChannelGroup* group, ChannelGroup* child);
// Whether the group or one above it is paused, or muted.
bool ChannelGroupAnyPaused(const ChannelGroup* group);
bool ChannelGroupAnyMuted(const ChannelGroup* group);
// The unit a member of the group connects to.
XMixDspUnit* ChannelGroupInputUnit(const ChannelGroup* group);

// Moves a channel's membership only: nothing is reconnected or re-applied.
void XMixChannelGroupLink(XMixChannelObject* channel, ChannelGroup* group);
// Moves a channel into a group: its voices reconnect and take the group's
// volume, pitch, pause and mute.
XMixResult XMixChannelSetGroup(XMixChannelObject* channel, ChannelGroup* group);

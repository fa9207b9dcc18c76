// Channel groups and the channel operations they drive.

#include "sound/xmix/xmix_channelgroupi.h"

#include "sound/xmix/xmix_channel_real.h"
#include "sound/xmix/xmix_dspi.h"
#include "sound/xmix/xmix_memory.h"
#include "sound/xmix/xmix_output.h"
#include "sound/xmix/xmix_systemi.h"

namespace {
// Keeps a tree of channel groups and pushes their volume, pitch, pause and mute down to the
// voices. A change to one group recurses through its child groups first and then reaches its own
// channels, whose voices are set by the XMixChannelApply functions. Effective volume and pitch are
// products along the path from the top, so a parent must be up to date before its children. Moving
// a channel or group unlinks it, appends it to the new list, reconnects its DSP units and then
// applies the state of its new ancestors.
const char kSrc[] = "xmix_channelgroupi";


// Walks the links rather than the nodes, so removing the first child needs no special case. DSP
// connections are left as they were.
void Unlink(ChannelGroup* child) {
    ChannelGroup* parent = child->parent;
    if (!parent) return;
    for (ChannelGroup** link = &parent->firstChild; *link; link = &(*link)->nextSibling) {
        if (*link == child) {
            *link = child->nextSibling;
            break;
        }
    }
    child->nextSibling = nullptr;
    child->parent = nullptr;
}

// Leaves channel->group pointing at the old group; both callers overwrite it straight afterwards.
void RemoveChannel(ChannelGroup* group, XMixChannelObject* channel) {
    for (XMixChannelObject** link = &group->channels; *link; link = &(*link)->groupNext) {
        if (*link == channel) {
            *link = channel->groupNext;
            break;
        }
    }
    channel->groupNext = nullptr;
}
}  // namespace

// Hands the voices the channel's own volume, without multiplying in the group's factor. The first
// voice that fails ends the loop.
XMixResult XMixChannelApplyVolume(XMixChannelObject* channel) {
    const bool muted = channel->flags & (kXMixChannelMuted | kXMixChannelEffectivelyMuted);
    for (s32 i = 0; i < channel->realCount; ++i) {
        if (!channel->real[i]) continue;
        XMixResult r = channel->real[i]->setVolume(muted ? 0.0f : channel->volume);
        if (r != kXMixOk) return r;
    }
    return kXMixOk;
}

XMixResult XMixChannelApplyFrequency(XMixChannelObject* channel) {
    for (s32 i = 0; i < channel->realCount; ++i) {
        if (!channel->real[i]) continue;
        XMixResult r = channel->real[i]->setFrequency(channel->frequency);
        if (r != kXMixOk) return r;
    }
    return kXMixOk;
}

// The flag must already combine the channel's own pause with that of its groups; nothing is merged
// here.
XMixResult XMixChannelApplyPaused(XMixChannelObject* channel, bool paused) {
    for (s32 i = 0; i < channel->realCount; ++i) {
        if (!channel->real[i]) continue;
        XMixResult r = channel->real[i]->setPaused(paused);
        if (r != kXMixOk) return r;
    }
    return kXMixOk;
}

// Null gives false, so callers can pass the parent of a top group.
bool ChannelGroupAnyPaused(const ChannelGroup* g) {
    for (; g; g = g->parent) {
        if (g->paused) return true;
    }
    return false;
}

bool ChannelGroupAnyMuted(const ChannelGroup* g) {
    for (; g; g = g->parent) {
        if (g->mute) return true;
    }
    return false;
}

XMixDspUnit* ChannelGroupInputUnit(const ChannelGroup* group) {
    return group->input ? group->input : group->head;
}

// With a parent at effective volume 0.5 and a group volume of 0.5, the group ends at 0.25, and its
// children multiply from there.
XMixResult ChannelGroupUpdateVolume(ChannelGroup* g) {
    const float before = g->effectiveVolume;
    g->effectiveVolume = g->volume * (g->parent ? g->parent->effectiveVolume : 1.0f);
    g->volumeChanged = before != g->effectiveVolume;
    for (ChannelGroup* c = g->firstChild; c; c = c->nextSibling) {
        XMixResult r = ChannelGroupUpdateVolume(c);
        if (r != kXMixOk) return r;
    }
    // The stored volumes have not changed, but the voices are told again because the group factor
    // above them may have.
    for (XMixChannelObject* c = g->channels; c; c = c->groupNext) {
        XMixResult r = XMixChannelApplyVolume(c);
        if (r != kXMixOk) return r;
    }
    return kXMixOk;
}

XMixResult ChannelGroupUpdatePitch(ChannelGroup* g) {
    g->effectivePitch = g->pitch * (g->parent ? g->parent->effectivePitch : 1.0f);
    for (ChannelGroup* c = g->firstChild; c; c = c->nextSibling) {
        XMixResult r = ChannelGroupUpdatePitch(c);
        if (r != kXMixOk) return r;
    }
    for (XMixChannelObject* c = g->channels; c; c = c->groupNext) {
        XMixResult r = XMixChannelApplyFrequency(c);
        if (r != kXMixOk) return r;
    }
    return kXMixOk;
}

// With own set, the request is stored in the group and merged with its ancestors' state. The
// recursion passes own as false, so a child's stored flag is read but not overwritten.
XMixResult ChannelGroupSetPaused(ChannelGroup* g, bool paused, bool own) {
    if (own) {
        g->paused = paused;
        paused = paused || ChannelGroupAnyPaused(g->parent);
    }
    // A child that was paused by itself stays paused when its parent resumes.
    paused = paused || g->paused;
    for (ChannelGroup* c = g->firstChild; c; c = c->nextSibling) {
        XMixResult r = ChannelGroupSetPaused(c, paused, false);
        if (r != kXMixOk) return r;
    }
    for (XMixChannelObject* c = g->channels; c; c = c->groupNext) {
        XMixResult r = XMixChannelApplyPaused(c, paused || (c->flags & kXMixChannelPaused));
        if (r != kXMixOk) return r;
    }
    return kXMixOk;
}

// Works like the pause version, but also records the merged result in each channel, because the
// volume functions read that flag.
XMixResult ChannelGroupSetMute(ChannelGroup* g, bool mute, bool own) {
    if (own) {
        g->mute = mute;
        mute = mute || ChannelGroupAnyMuted(g->parent);
    }
    mute = mute || g->mute;
    for (ChannelGroup* c = g->firstChild; c; c = c->nextSibling) {
        XMixResult r = ChannelGroupSetMute(c, mute, false);
        if (r != kXMixOk) return r;
    }
    for (XMixChannelObject* c = g->channels; c; c = c->groupNext) {
        const bool muted = mute || (c->flags & kXMixChannelMuted);
        // Must come before the volume is applied, which sends 0 while this flag is set.
        c->flags = muted ? c->flags | kXMixChannelEffectivelyMuted : c->flags & ~kXMixChannelEffectivelyMuted;
        XMixResult r = XMixChannelApplyVolume(c);
        if (r != kXMixOk) return r;
    }
    return kXMixOk;
}

XMixResult ChannelGroupAddGroup(ChannelGroup* g, ChannelGroup* child) {
    if (!g || !child || child == g) return kXMixErrInvalidParam;
    for (ChannelGroup* up = g; up; up = up->parent) {
        if (up == child) return kXMixErrInvalidParam;  // a group never goes under its own subtree
    }
    // The old links go before the append below, which would otherwise leave the child's
    // nextSibling pointing into its former list.
    Unlink(child);
    if (child->head) {
        XMixResult r = XMixDspDisconnectAllNow(child->head, false, true, true);
        if (r != kXMixOk) return r;
    }
    ChannelGroup** tail = &g->firstChild;
    while (*tail) tail = &(*tail)->nextSibling;
    *tail = child;
    child->parent = g;
    if (child->head && ChannelGroupInputUnit(g)) {
        XMixResult r = XMixDspAddInputNow(ChannelGroupInputUnit(g), child->head, true, nullptr, nullptr, true);
        if (r != kXMixOk) return r;
    }
    // The subtree still carries the old ancestors' state, so pause, mute, volume and pitch are
    // recomputed from the new parent.
    XMixResult r = ChannelGroupSetPaused(child, ChannelGroupAnyPaused(g), false);
    if (r == kXMixOk) r = ChannelGroupSetMute(child, ChannelGroupAnyMuted(g), false);
    if (r == kXMixOk) r = ChannelGroupUpdateVolume(child);
    if (r == kXMixOk) r = ChannelGroupUpdatePitch(child);
    return r;
}

// A null group leaves the channel in no group. The channel is appended, so members stay in the
// order they joined.
void XMixChannelGroupLink(XMixChannelObject* channel, ChannelGroup* group) {
    if (channel->group) RemoveChannel(channel->group, channel);
    channel->group = group;
    if (!group) return;
    XMixChannelObject** tail = &group->channels;
    while (*tail) tail = &(*tail)->groupNext;
    *tail = channel;
}

XMixResult XMixChannelSetGroup(XMixChannelObject* channel, ChannelGroup* group) {
    if (!channel || !group) return kXMixErrInvalidParam;
    ChannelGroup* old = channel->group;
    if (old) RemoveChannel(old, channel);
    XMixChannelObject** tail = &group->channels;
    while (*tail) tail = &(*tail)->groupNext;
    *tail = channel;
    channel->group = group;
    // The voices receive both groups, so the old one and its units must still exist here.
    for (s32 i = 0; i < channel->realCount; ++i) {
        if (!channel->real[i]) continue;
        XMixResult r = channel->real[i]->changeGroup(old, group);
        if (r != kXMixOk) return r;
    }
    const bool muted = (channel->flags & kXMixChannelMuted) || ChannelGroupAnyMuted(group);
    channel->flags = muted ? channel->flags | kXMixChannelEffectivelyMuted : channel->flags & ~kXMixChannelEffectivelyMuted;
    XMixResult r = XMixChannelApplyVolume(channel);
    if (r == kXMixOk) r = XMixChannelApplyFrequency(channel);
    if (r == kXMixOk) r = XMixChannelApplyPaused(channel, (channel->flags & kXMixChannelPaused) || ChannelGroupAnyPaused(group));
    return r;
}

XMixResult ChannelGroupRelease(ChannelGroup* g) {
    if (!g) return kXMixErrInvalidParam;
    XMixSystemObject* system = g->system;
    ChannelGroup* master = system ? system->masterGroup : nullptr;
    if (!master || g == master) return kXMixErrInvalidHandle;
    // Moving the first channel also takes it off this list, which is what ends the loop. It runs
    // before the units are released because the move hands this group to the voices.
    while (g->channels) {
        XMixResult r = XMixChannelSetGroup(g->channels, master);
        if (r != kXMixOk) return r;
    }
    // The input may be the head itself, which must not be released twice.
    if (g->input && g->input != g->head) g->input->release(true);
    if (g->head) g->head->release(true);
    g->input = g->head = nullptr;
    XMixMemFree(g->name, kSrc, __LINE__, 0);
    g->name = nullptr;
    // The move to the master unlinks the child, so the next one becomes firstChild.
    while (g->firstChild) {
        XMixResult r = ChannelGroupAddGroup(master, g->firstChild);
        if (r != kXMixOk) return r;
    }
    if (system->output && system->output->musicGroup == g) system->output->musicGroup = nullptr;
    Unlink(g);
    if (g->next) {
        g->previous->next = g->next;
        g->next->previous = g->previous;
    }
    // The object lives in XMix memory, so its destructor is called by hand before the block is
    // freed.
    g->~ChannelGroup();
    XMixMemFree(g, kSrc, __LINE__, 0);
    return kXMixOk;
}

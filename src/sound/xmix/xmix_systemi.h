#pragma once
// The system object: the root of everything a user of the library makes.
// Here as far as its identity goes: its place in the list of systems, its
// index and its software format.

#include "sound/xmix/xmix.h"

constexpr u32 kXMixMaxSystems = 15;

struct XMixSystemObject {
    XMixSystemObject* next;      // the list of systems, circular, with a sentinel head
    XMixSystemObject* previous;
    u32 index;                   // 1..15; 0 for the sentinel
    // Software format.
    u32 softwareFormat;
    s32 sampleRate;
    s32 maxInputChannels;
    s32 outputChannels;
    s32 resampleMethod;
};

// The sentinel of the list of systems.
XMixSystemObject* XMixSystemListHead();
void XMixSystemConstruct(XMixSystemObject* system);
// The live system with that index, or null.
XMixSystemObject* XMixSystemFindByIndex(u32 index);
bool XMixSystemIsListed(const XMixSystemObject* system);

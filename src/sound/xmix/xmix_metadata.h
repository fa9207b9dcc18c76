#pragma once
// Name/value tags of a sound (titles, artists and the like), kept in the order
// they were added in a circular list with a head record.

#include "sound/xmix/xmix.h"

// Data types of a tag.
constexpr s32 kXMixTagDataText = 3;
constexpr s32 kXMixTagDataText16 = 4;
constexpr s32 kXMixTagDataText16Be = 5;

struct XMixTag {
    XMixTag* next;
    XMixTag* previous;
    void* nodeData;
    s32 kind;
    s32 dataType;
    char* name;
    void* data;
    u32 reserved1;
    u32 length;  // bytes of the data copy, terminator included
    u8 updated;
    u8 unique;
    u32 reserved2;
};

// The head of a list: a tag record that holds no tag.
struct XMixTagList : XMixTag {};

// A tag as handed out: pointers into the tag, valid until it changes.
struct XMixTagOut {
    s32 kind;
    s32 dataType;
    const char* name;
    const void* data;
    u32 length;
    bool updated;
};

void XMixTagInit(XMixTag* tag);
XMixResult XMixTagSet(XMixTag* tag, s32 kind, const char* name, const void* data, u32 length, s32 dataType);
XMixResult XMixTagUpdate(XMixTag* tag, const void* data, u32 length);
void XMixTagRelease(XMixTag* tag);

// A new empty list in XMix memory (null without memory).
XMixTagList* XMixTagListCreate();
XMixResult XMixTagListAdd(XMixTagList* list, s32 kind, const char* name, const void* data, u32 length, s32 dataType,
                          bool unique);
void XMixTagListAppend(XMixTagList* list, XMixTag* tag);
XMixResult XMixTagListMerge(XMixTagList* into, XMixTagList* from);
XMixResult XMixTagListGetCount(XMixTagList* list, s32* count, s32* updated);
// index < 0: the first updated tag (of that name when one is given).
XMixResult XMixTagListGet(XMixTagList* list, const char* name, s32 index, XMixTagOut* tag);
void XMixTagListRelease(XMixTagList* list);

// The tag list.

#include "sound/xmix/xmix_metadata.h"

#include <cstring>

#include "sound/xmix/xmix_memory.h"
#include "sound/xmix/xmix_string.h"

namespace {
// Keeps copies of names and data in tags linked into a circular list, whose head is itself a tag
// record and marks the end of every walk. A new tag is initialised, filled and only then appended,
// so a failure never leaves a partial tag in the list. Setting or updating a tag raises its
// updated flag; handing it out lowers the flag, which lets a reader poll for changes. No lock is
// taken on the list here.
const char kSrc[] = "xmix_metadata";

// Needs no list argument, because the head is an ordinary neighbour and no link is null. The tag
// ends linked to itself, so unlinking it twice does no harm.
void Unlink(XMixTag* tag) {
    tag->previous->next = tag->next;
    tag->next->previous = tag->previous;
    tag->next = tag->previous = tag;
}

// A null kind matches any kind. The tag's own unique flag is not looked at.
XMixTag* FindUnique(XMixTagList* list, const char* name, const s32* kind) {
    for (XMixTag* t = list->next; t != list; t = t->next) {
        if (XMixStrCmp(t->name, name) == 0 && (!kind || t->kind == *kind)) return t;
    }
    return nullptr;
}
}  // namespace

// For a head, links to itself mean an empty list. The null name and data let XMixTagSet and
// XMixTagRelease run on a tag that was never filled.
void XMixTagInit(XMixTag* tag) {
    std::memset(static_cast<void*>(tag), 0, sizeof(*tag));
    tag->next = tag->previous = tag;
    tag->updated = 1;
}

XMixResult XMixTagSet(XMixTag* tag, s32 kind, const char* name, const void* data, u32 length, s32 dataType) {
    if (!tag || !name || (!data && length)) return kXMixErrInvalidParam;
    char* nameCopy = XMixStrDup(name);
    if (!nameCopy) return kXMixErrMemory;
    // Room for a terminator, zeroed by the calloc below: 5 bytes of 8-bit text are stored as 6, 10
    // bytes of 16-bit text as 12, other types unchanged.
    const u32 extra = dataType == kXMixTagDataText ? 1 : (dataType == kXMixTagDataText16 || dataType == kXMixTagDataText16Be) ? 2 : 0;
    // A length near 4 GiB would wrap with its terminator into a short block.
    if (u64(length) + extra > 0xFFFFFFFFull) {
        XMixMemFree(nameCopy, kSrc, __LINE__, 0);
        return kXMixErrMemory;
    }
    const u32 total = length + extra;
    void* copy = total ? XMixMemCalloc(total, kSrc, __LINE__, 0) : nullptr;
    if (total && !copy) {
        XMixMemFree(nameCopy, kSrc, __LINE__, 0);
        return kXMixErrMemory;
    }
    if (length) std::memcpy(copy, data, length);
    // The old copies go only once both new ones exist, so a failure above leaves the tag as it
    // was.
    XMixMemFree(tag->name, kSrc, __LINE__, 0);
    XMixMemFree(tag->data, kSrc, __LINE__, 0);
    tag->name = nameCopy;
    tag->data = copy;
    tag->length = total;
    tag->unique = 0;
    tag->kind = kind;
    tag->dataType = dataType;
    tag->updated = 1;
    return kXMixOk;
}

XMixResult XMixTagUpdate(XMixTag* tag, const void* data, u32 length) {
    if (!tag || (!data && length)) return kXMixErrInvalidParam;
    if (length != tag->length || (length && std::memcmp(tag->data, data, length) != 0)) {
        // The old block goes first, so data must not point into it. If the new allocation fails,
        // the tag stays in its list with null data and length 0.
        XMixMemFree(tag->data, kSrc, __LINE__, 0);
        tag->data = nullptr;
        tag->length = 0;
        if (length) {
            tag->data = XMixMemAlloc(length, kSrc, __LINE__, 0, false);
            if (!tag->data) return kXMixErrMemory;
            std::memcpy(tag->data, data, length);
        }
        tag->length = length;
    }
    tag->updated = 1;
    return kXMixOk;
}

// Does not touch the neighbours: a linked tag has to be unlinked first.
void XMixTagRelease(XMixTag* tag) {
    if (!tag) return;
    XMixMemFree(tag->name, kSrc, __LINE__, 0);
    XMixMemFree(tag->data, kSrc, __LINE__, 0);
    XMixMemFree(tag, kSrc, __LINE__, 0);
}

XMixTagList* XMixTagListCreate() {
    auto* list = static_cast<XMixTagList*>(XMixMemAlloc(sizeof(XMixTagList), kSrc, __LINE__, 0, false));
    if (list) XMixTagInit(list);
    return list;
}

XMixResult XMixTagListAdd(XMixTagList* list, s32 kind, const char* name, const void* data, u32 length, s32 dataType,
                          bool unique) {
    if (!list || !name) return kXMixErrInvalidParam;
    if (unique) {
        // A tag of the same name and kind is refreshed in place, keeping its position and data
        // type.
        if (XMixTag* found = FindUnique(list, name, &kind)) {
            XMixResult r = XMixTagUpdate(found, data, length);
            found->unique = 1;
            return r;
        }
    }
    auto* tag = static_cast<XMixTag*>(XMixMemAlloc(sizeof(XMixTag), kSrc, __LINE__, 0, false));
    if (!tag) return kXMixErrMemory;
    XMixTagInit(tag);
    XMixResult r = XMixTagSet(tag, kind, name, data, length, dataType);
    if (r != kXMixOk) {
        XMixTagRelease(tag);
        return r;
    }
    XMixTagListAppend(list, tag);
    // Has to follow XMixTagSet, which clears the flag.
    if (unique) tag->unique = 1;
    return kXMixOk;
}

void XMixTagListAppend(XMixTagList* list, XMixTag* tag) {
    tag->next = list;
    tag->previous = list->previous;
    // The old tail is reached through list->previous, so this comes before that link is
    // overwritten. In an empty list the tail is the head itself.
    list->previous->next = tag;
    list->previous = tag;
}

// Moves the tags over and leaves from empty, its head still to be released by the caller. The two
// lists must differ: appending to the same list would never empty it.
XMixResult XMixTagListMerge(XMixTagList* into, XMixTagList* from) {
    if (!into || !from) return kXMixErrInvalidParam;
    while (from->next != from) {
        XMixTag* tag = from->next;
        Unlink(tag);
        // Unlike in XMixTagListAdd, the kind is ignored here; the tag already in into keeps its
        // own.
        XMixTag* same = tag->unique ? FindUnique(into, tag->name, nullptr) : nullptr;
        if (same) {
            XMixTagUpdate(same, tag->data, tag->length);
            XMixTagRelease(tag);
        } else {
            XMixTagListAppend(into, tag);
        }
    }
    return kXMixOk;
}

XMixResult XMixTagListGetCount(XMixTagList* list, s32* count, s32* updated) {
    s32 n = 0, u = 0;
    if (list) {
        for (XMixTag* t = list->next; t != list; t = t->next) {
            ++n;
            if (t->updated) ++u;
        }
    }
    if (count) *count = n;
    if (updated) *updated = u;
    return kXMixOk;
}

XMixResult XMixTagListGet(XMixTagList* list, const char* name, s32 index, XMixTagOut* out) {
    if (!list || !out) return kXMixErrInvalidParam;
    XMixTag* found = nullptr;
    s32 seen = 0;
    for (XMixTag* t = list->next; t != list && !found; t = t->next) {
        if (name && XMixStrCmp(t->name, name) != 0) continue;
        if (index < 0) {
            if (t->updated) found = t;
        } else if (seen++ == index) {
            found = t;
        }
    }
    if (!found) return kXMixErrTagNotFound;
    out->kind = found->kind;
    out->dataType = found->dataType;
    out->name = found->name;
    out->data = found->data;
    out->length = found->length;
    out->updated = found->updated != 0;
    // Cleared after it was reported, so repeated calls with a negative index step through the
    // updated tags until none is found.
    found->updated = 0;
    return kXMixOk;
}

void XMixTagListRelease(XMixTagList* list) {
    if (!list) return;
    while (list->next != list) {
        XMixTag* tag = list->next;
        Unlink(tag);
        XMixTagRelease(tag);
    }
    XMixMemFree(list, kSrc, __LINE__, 0);
}

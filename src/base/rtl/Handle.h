#pragma once
// Reference-counted objects reached only through typed handles. Every look-up
// states the access key it expects, so a handle of one type passed where
// another is expected stops the program with a precise message.

#include "base/rtl/Types.h"

#include <atomic>

// Base of every object behind a handle. Each handle holds one reference;
// extra holders add and release references directly.
class CRefObject {
public:
    CRefObject() = default;
    CRefObject(const CRefObject&) = delete;
    CRefObject& operator=(const CRefObject&) = delete;
    virtual ~CRefObject();  // asserts the count is 0

    void AddRef() { m_refCount.fetch_add(1, std::memory_order_relaxed); }
    void Release();  // deletes the object when the count reaches 0
    // Drops count references unless that would drop the last one: then nothing
    // changes and the result is false (the caller releases where destroying the
    // object is allowed).
    bool ReleaseUnlessLast(u32 count);
    u32 RefCount() const { return m_refCount.load(std::memory_order_relaxed); }

private:
    // Atomic: readers of one object may take and drop references side by side
    // (the storage layer's shared lock); what the object holds is still guarded
    // by its owner's lock.
    std::atomic<u32> m_refCount{0};
};

struct HandleRec;
using HHandle = HandleRec*;  // handle types (HFile, HProfile, ...) are aliases of this

using HandleReleaseProc = void (*)(HHandle handle);
using HandleDupProc = void (*)(HHandle oldHandle, HHandle newHandle);

struct HandleRec {
    CRefObject* object;  // null once the handle has been freed
    union {
        const char* typeName;  // "HFile", ...
        HandleRec* nextFree;   // while the record is free
    };
    u32 accessKey;  // FourCC("file"), ...; 0 accepts any key; 0xFFFFFFFF while free
    HandleReleaseProc onRelease;
    HandleDupProc onDuplicate;
};

constexpr u32 kHandleKeyFree = 0xFFFFFFFF;

// object must not be null; adds one reference to it.
HHandle HandleCreate(CRefObject* object, const char* typeName, u32 accessKey,
                     HandleReleaseProc onRelease = nullptr, HandleDupProc onDuplicate = nullptr);
// Null for a null handle; a freed handle or a key mismatch is fatal.
CRefObject* HandleGetObject(HHandle handle, u32 expectedKey);
HHandle HandleDuplicate(HHandle handle);
void HandleFree(HHandle handle);   // handle must be live
void HandleClose(HHandle handle);  // HandleFree unless null

// Table state, for diagnostics.
u32 HandleGetBlockCount();
u32 HandleGetLiveCount();

#pragma once
// Buffered file objects every codec reads through: the base with its one- or
// two-block buffer, byte swapping and key descrambling, the file threads that
// read streamed files ahead, and the disk, memory and null kinds (the net and
// user-callback kinds live in net/).

#include <atomic>
#include <new>

#include "sound/xmix/xmix_codec.h"
#include "sound/xmix/xmix_os_misc.h"

class XMixThread;
struct XMixFileThread;
struct XMixTagList;

constexpr u32 kXMixFileNameBytes = 256;
constexpr u32 kXMixFileKeyBytes = 32;
constexpr u32 kXMixFileDefaultBlock = 2048;
constexpr u32 kXMixFileAbsolutePathBytes = 2048;

// File flags.
constexpr u32 kXMixFileSeekable = 0x1;
constexpr u32 kXMixFileKeepName = 0x2;
constexpr u32 kXMixFileWideName = 0x4;
constexpr u32 kXMixFileSwapBytes = 0x8;
constexpr u32 kXMixFileReadInFlight = 0x10;
constexpr u32 kXMixFileStarving = 0x20;
constexpr u32 kXMixFileCancelled = 0x40;
constexpr u32 kXMixFileBlockRequested = 0x80;
constexpr u32 kXMixFileNoReadAhead = 0x200;

// The user file-system callbacks a system may attach: each access is reported.
struct XMixFileSystemCallbacks {
    XMixResult (*open)(const void* name, bool wide, u32* size, void** handle, void** userData);
    XMixResult (*close)(void* handle, void* userData);
    XMixResult (*read)(void* handle, void* buffer, u32 bytes, u32* read, void* userData);
    XMixResult (*seek)(void* handle, u32 position, void* userData);
};

class XMixFile {
public:
    XMixFile();
    virtual ~XMixFile();

    // The operations of a file kind, in their slot order.
    virtual XMixResult getTags(XMixTagList** tags);  // 74 unless the kind gathers tags
    virtual XMixResult getSize(u32* size);
    virtual XMixResult reallyOpen(const void* name, u32* size);
    virtual XMixResult reallyClose();
    virtual XMixResult reallyRead(void* buffer, u32 bytes, u32* read);
    virtual XMixResult reallySeek(u32 position);
    virtual XMixResult reallyCancel();

    XMixFile* threadNext;  // link in its file thread's list
    XMixFile* threadPrevious;
    s32 length;     // bytes from the start offset; -1 while unknown
    u32 fullLength;
    u32 size;
    void* userHandle;
    void* userData;
    u32 kind;       // 3 net stream, 1 the memory file of a codec unit
    char name[kXMixFileNameBytes];  // 8-bit, or UTF-16 when flag 0x4 is set
    u8 key[kXMixFileKeyBytes];
    s32 keyLength;
    s32 keyIndex;
    u32 bufferReadOffset;
    u32 bufferSize;
    u32 partial;
    u32 blockSize;
    u32 bufferWriteOffset;
    std::atomic<u32> position;  // logical, from the start of the file (the file thread reads it)
    u32 bufferedEnd;
    std::atomic<u32> lastBlockPosition;  // also advanced by the file thread
    u32 startOffset;
    std::atomic<u32> dataEnd;  // where the kind's data ran out; 0xFFFFFFFF until a block read finds it
    std::atomic<u32> percentBuffered;
    std::atomic<XMixResult> backgroundResult;
    XMixFileThread* thread;
    XMixSem* semaphore;
    std::atomic<u32> flags;
    u8 halfFull[2];
    const XMixFileSystemCallbacks* userCallbacks;
    XMixSystemObject* system;
    u8* buffer;
    void* bufferAllocation;  // what to free when it differs from buffer (an aligned block)
};

// Disk files read through the library's native files.
class XMixDiskFile : public XMixFile {
public:
    XMixResult reallyOpen(const void* name, u32* size) override;
    XMixResult reallyClose() override;
    XMixResult reallyRead(void* buffer, u32 bytes, u32* read) override;
    XMixResult reallySeek(u32 position) override;

    XMixOsFileHandle handle = kXMixInvalidFile;
};

// A file over the caller's memory: open's name is the data.
class XMixMemoryFile : public XMixFile {
public:
    XMixResult reallyOpen(const void* data, u32* size) override;
    XMixResult reallyRead(void* buffer, u32 bytes, u32* read) override;
    XMixResult reallySeek(u32 position) override;

    u32 readPosition = 0;
    const u8* data = nullptr;
};

// A length without data, for sounds fed by callbacks.
class XMixNullFile : public XMixFile {
public:
    XMixResult reallyOpen(const void* name, u32* size) override;
    XMixResult reallyRead(void* buffer, u32 bytes, u32* read) override;
    XMixResult reallySeek(u32 position) override;

    u32 readPosition = 0;
};

// Files live in XMix memory: made with their kind's construction, freed after close.
void* XMixFileAllocate(u32 bytes);
void XMixFileFree(XMixFile* file);
template <typename Kind>
Kind* XMixFileCreate() {
    void* block = XMixFileAllocate(sizeof(Kind));
    return block ? new (block) Kind() : nullptr;
}

void XMixFileConstruct(XMixFile* file);
void XMixFileInit(XMixFile* file, u32 size, u32 blockSize);
// key: a zero-terminated key of up to 32 bytes, or null.
XMixResult XMixFileOpen(XMixFile* file, const void* name, u32 size, bool wide, const char* key);
XMixResult XMixFileClose(XMixFile* file);
XMixResult XMixFileCancel(XMixFile* file);
XMixResult XMixFileRead(XMixFile* file, void* buffer, u32 elementSize, u32 count, u32* read);
// origin 0 from the start offset, 1 from the position, 2 from the end.
XMixResult XMixFileSeek(XMixFile* file, s32 offset, s32 origin);
XMixResult XMixFileTell(XMixFile* file, u32* position);
XMixResult XMixFileSetStartOffset(XMixFile* file, u32 offset);
XMixResult XMixFileGetStartOffset(XMixFile* file, u32* offset);
XMixResult XMixFileSetName(XMixFile* file, const char* name);
// data: what was read into the old buffer, copied into the new one; or null.
XMixResult XMixFileEnableAsync(XMixFile* file, u32 minimumBlock, const void* data);
XMixResult XMixFileRefill(XMixFile* file);
XMixResult XMixFileThreadsRelease();

// Tests: the thread a file reads ahead on, its name and how many files it serves.
const char* XMixFileThreadName(const XMixFileThread* thread);
s32 XMixFileThreadFileCount(XMixFileThread* thread);

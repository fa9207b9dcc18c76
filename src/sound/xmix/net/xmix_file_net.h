#pragma once
// The net file kind: a sound read from an HTTP or ICY server (redirects,
// chunked bodies, in-band stream titles as tags); and the user-callback file
// kind, read through the application's own functions.

#include "sound/xmix/net/xmix_net.h"
#include "sound/xmix/xmix_file.h"

constexpr u32 kXMixNetHostBytes = 255;
constexpr u32 kXMixNetPathBytes = 255;
constexpr u32 kXMixNetCredentialBytes = 4096;
constexpr u32 kXMixNetMetaBytes = 4081;  // 255 x 16 and a terminator
constexpr u32 kXMixNetMaxRedirects = 16;
constexpr u32 kXMixNetMaxHeaderLines = 256;
constexpr u32 kXMixNetMaxHeaderTags = 64;

// Server kinds.
constexpr s32 kXMixNetServerUnknown = -1;
constexpr s32 kXMixNetServerHttp = 1;
constexpr s32 kXMixNetServerIcy = 2;
constexpr s32 kXMixNetServerIce = 3;

// Format hints for the codec choice.
constexpr s32 kXMixNetHintOgg = 3;
constexpr s32 kXMixNetHintMpeg = 4;

class XMixNetFile : public XMixFile {
public:
    ~XMixNetFile() override;
    XMixResult getTags(XMixTagList** tags) override;
    XMixResult reallyOpen(const void* name, u32* size) override;
    // Closes the socket and frees the metadata buffer.
    XMixResult reallyClose() override;
    // At most 4096 bytes of audio, chunk framing and metadata taken out.
    XMixResult reallyRead(void* buffer, u32 bytes, u32* read) override;
    XMixResult reallySeek(u32 position) override;
    // Shuts the connection down: a read waiting on it returns at once.
    XMixResult reallyCancel() override;

    XMixCodec codec;  // the in-band codec state of the stream
    s64 sockets[2];   // the connection; -1 when closed
    u32 bytesReceived;  // body bytes, framing and metadata included
    u32 bytesSent;
    u32 state;
    s32 serverKind;
    u32 delivered;  // audio bytes handed out
    s32 status;
    u32 metaInterval;  // 0: no metadata
    u32 metaLeft;
    char* metaBuffer;
    s32 formatHint;
    XMixTagList* tags;     // gathered on the reading thread
    XMixTagList* handOut;  // what the tags query gives away
    XMixCrit* tagLock;
    u32 headerTags;
    bool chunked;
    bool chunkStarted;
    bool ended;
    u32 chunkLeft;
    s64 contentLength;  // -1 unknown
};

void XMixNetFileInit(XMixNetFile* file);

// host (255), credentials (4096, Base64; null: not wanted), path (255).
XMixResult XMixNetParseUrl(const char* address, char* host, char* credentials, u32* port, char* path, bool* mms);
XMixResult XMixNetOpen(XMixNetFile* file, const char* address, u32* size);
XMixResult XMixNetRequest(XMixNetFile* file, const char* address, char* host, char* path, char* credentials, u32 port,
                          s64* contentLength);
XMixResult XMixNetSeek(XMixNetFile* file, u32 position);

// Library-wide proxy (none by default; nothing in the program sets one).
// credentials: Base64 text or null.
void XMixNetSetProxy(const char* host, u32 port, const char* credentials);

// Tests and fuzzing: makes the connection in place of XMixNetConnect (null restores it).
using XMixNetConnector = XMixResult (*)(const char* host, u32 port, XMixSocket* out);
void XMixNetSetConnectorForTest(XMixNetConnector connector);

using XMixUserOpen = XMixResult (*)(const void* name, bool wide, u32* size, void** handle, void** userData);
using XMixUserClose = XMixResult (*)(void* handle, void* userData);
using XMixUserRead = XMixResult (*)(void* handle, void* buffer, u32 bytes, u32* read, void* userData);
using XMixUserSeek = XMixResult (*)(void* handle, u32 position, void* userData);

// Without its own functions it uses the system's user file-system callbacks;
// without either an operation answers 0.
class XMixUserCallbackFile : public XMixFile {
public:
    XMixResult reallyOpen(const void* name, u32* size) override;
    XMixResult reallyClose() override;
    XMixResult reallyRead(void* buffer, u32 bytes, u32* read) override;
    XMixResult reallySeek(u32 position) override;

    XMixUserOpen open = nullptr;
    XMixUserClose close = nullptr;
    XMixUserRead read = nullptr;
    XMixUserSeek seek = nullptr;
    void* handle = nullptr;
    void* data = nullptr;
};

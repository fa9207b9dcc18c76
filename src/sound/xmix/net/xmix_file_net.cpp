// Net streams over HTTP/1.1 and ICY, and files read through user callbacks.
// Everything a server sends is bounded: lines, header counts, tags, chunk
// sizes, lengths and metadata; every receive has the net time-out.

#include "sound/xmix/net/xmix_file_net.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/rtl/Log.h"
#include "sound/xmix/xmix_memory.h"
#include "sound/xmix/xmix_metadata.h"
#include "sound/xmix/xmix_string.h"

namespace {

const char kSrc[] = "xmix_file_net";
constexpr u32 kStatusLineBytes = 8192;
constexpr u32 kHeaderLineBytes = 8192;
constexpr u32 kChunkLineBytes = 257;
// The limit for one receive, so a larger read comes back short and the caller has to ask again.
constexpr u32 kMaxPiece = 4096;
constexpr u32 kSeekPiece = 16384;
constexpr u32 kMaxPortDigits = 256;
// Eight hex digits fill 32 bits exactly, so a chunk size within this limit cannot overflow.
constexpr u32 kMaxChunkDigits = 8;
constexpr s32 kTagKindIcy = 4;
constexpr s32 kTagKindIce = 5;
constexpr s32 kMajor = 22;
constexpr s32 kMinor = 2;

// Replaces XMixNetConnect while it is set; null means the real connection.
std::atomic<XMixNetConnector> g_connector{nullptr};

// An empty host means no proxy. The credentials go out as they are after "Basic ", so they must
// already be in Base64.
struct Proxy {
    char host[kXMixNetHostBytes + 1] = {};
    u32 port = 0;
    char credentials[kXMixNetCredentialBytes] = {};
};
Proxy g_proxy;

bool StartsNoCase(const char* text, const char* prefix) {
    return XMixStrICmpN(text, prefix, s32(std::strlen(prefix))) == 0;
}

bool StartsWith(const char* text, const char* prefix) {
    return std::strncmp(text, prefix, std::strlen(prefix)) == 0;
}

bool IsSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n';
}

XMixSocket Sock(const XMixNetFile* f) {
    return XMixSocket(f->sockets[0]);
}

// The handle is reset along with the close, so that reallyRead sees there is no connection and
// refuses.
void CloseSocket(XMixNetFile* f) {
    XMixNetClose(Sock(f));
    f->sockets[0] = kXMixNoSocket;
}

XMixResult Connect(const char* host, u32 port, XMixSocket* out) {
    if (XMixNetConnector c = g_connector.load()) return c(host, port, out);
    return XMixNetConnect(host, port, out);
}

// What was written is counted even when the write fails part of the way.
XMixResult Send(XMixNetFile* f, const char* text) {
    u32 written = 0;
    XMixResult r = XMixNetWrite(Sock(f), text, u32(std::strlen(text)), &written);
    f->bytesSent += written;
    return r;
}

XMixResult SendLine(XMixNetFile* f, const char* format, const char* value) {
    char line[kXMixNetCredentialBytes + 64];
    std::snprintf(line, sizeof(line), format, value);
    return Send(f, line);
}

// The lock is shared with getTags and reallyClose, which use the same lists. The list is made on
// the first tag; if that fails the tag is dropped without an error, since playing does not depend
// on it.
void AddTag(XMixNetFile* f, s32 kind, const char* name, const char* text, u32 length, bool unique) {
    XMixCritHold hold(f->tagLock);
    if (!f->tags) f->tags = XMixTagListCreate();
    if (f->tags) XMixTagListAdd(f->tags, kind, name, text, length, kXMixTagDataText, unique);
}

// The value of a header after its name, leading blanks skipped, as a tag.
void HeaderTag(XMixNetFile* f, s32 kind, const char* line, u32 nameLength, u32 skip) {
    // Bounds how many tags a server can make this file store; further tag headers are ignored.
    if (f->headerTags >= kXMixNetMaxHeaderTags) return;
    ++f->headerTags;
    char name[64] = {};
    // For "icy-name:Radio" nameLength is 8 and skip is 1, giving the name "icy-name" and the value
    // "Radio". Names are cut to 63 bytes, and the zeroed array supplies the terminator.
    std::memcpy(name, line, std::min<u32>(nameLength, sizeof(name) - 1));
    const char* value = line + nameLength + skip;
    while (IsSpace(*value)) ++value;
    AddTag(f, kind, name, value, u32(std::strlen(value)) + 1, false);
}

// A decimal number of at most 32 bits; false for anything longer.
bool Decimal32(const char* text, s64* out) {
    while (IsSpace(*text)) ++text;
    bool negative = false;
    if (*text == '-' || *text == '+') negative = *text++ == '-';
    u64 value = 0;
    for (; *text >= '0' && *text <= '9'; ++text) {
        value = value * 10 + u64(*text - '0');
        // Tested after each digit, so the 64-bit value cannot overflow however long the text is:
        // 4294967295 passes, 4294967296 fails. Reading stops at the first character that is no
        // digit, and no digits at all give 0.
        if (value > 0xFFFFFFFFull) return false;
    }
    *out = negative ? -s64(value) : s64(value);
    return true;
}

// These end in the colon, so Header takes one character off to get the tag name.
const char* const kIcyTags[] = {"icy-br:",   "icy-pub:",  "icy-notice1:", "icy-notice2:", "icy-name:",
                                "icy-genre:", "icy-url:", "icy-irc:",     "icy-icq:",     "icy-aim:"};
// These include the blank after the colon, so two characters come off.
const char* const kIceTags[] = {"ice-bitrate: ", "ice-description: ", "ice-public: ", "ice-name: ",
                                "ice-genre: ",   "ice-url: ",         "ice-irc: ",    "ice-icq: ",
                                "ice-aim: ",     "ice-audio-info: ",  "ice-private: "};

// The first header that identifies the server decides; later ones do not change it. The kind later
// selects the format hint.
void SetKind(XMixNetFile* f, s32 kind) {
    if (f->serverKind == kXMixNetServerUnknown) f->serverKind = kind;
}

// Handles one header line of a 200 answer. Lines it does not know are accepted and ignored; an
// error here ends the request.
XMixResult Header(XMixNetFile* f, const char* line, s64* contentLength) {
    s64 value = 0;
    if (StartsWith(line, "Content-Length:")) {
        // A negative length is refused, because -1 stands for a length that was not given.
        if (!Decimal32(line + 15, &value) || value < 0) return kXMixErrInvalidParam;
        *contentLength = value;
        SetKind(f, kXMixNetServerHttp);
        return kXMixOk;
    }
    if (StartsWith(line, "Transfer-Encoding: chunked")) {
        f->chunked = true;
        SetKind(f, kXMixNetServerHttp);
        return kXMixOk;
    }
    if (StartsWith(line, "icy-metaint:")) {
        if (!Decimal32(line + 12, &value)) return kXMixErrInvalidParam;
        // No interval, or a negative one, means no metadata.
        f->metaInterval = value > 0 ? u32(value) : 0;
        SetKind(f, kXMixNetServerIcy);
        return kXMixOk;
    }
    for (const char* name : kIcyTags) {
        if (!StartsWith(line, name)) continue;
        HeaderTag(f, kTagKindIcy, line, u32(std::strlen(name)) - 1, 1);
        SetKind(f, kXMixNetServerIcy);
        return kXMixOk;
    }
    for (const char* name : kIceTags) {
        if (!StartsWith(line, name)) continue;
        HeaderTag(f, kTagKindIce, line, u32(std::strlen(name)) - 2, 2);
        SetKind(f, kXMixNetServerIce);
        return kXMixOk;
    }
    return kXMixOk;
}

// The text between a key and the character before the next ';' of the block.
bool MetaValue(const char* block, const char* key, const char** start, u32* length) {
    // In "StreamTitle='A - B';" the key includes the opening quote and the last character before
    // the semicolon is the closing one, which leaves "A - B". The search relies on the block being
    // terminated by a zero.
    const char* at = std::strstr(block, key);
    if (!at) return false;
    const char* s = at + std::strlen(key);
    const char* semicolon = std::strchr(s, ';');
    if (!semicolon) return false;
    *start = s;
    *length = semicolon > s ? u32(semicolon - s - 1) : 0;
    return true;
}

// Works on a terminated copy, because the text lies in the middle of the metadata block. The tag
// is marked unique, unlike the header tags, as these values come again with later blocks.
void AddText(XMixNetFile* f, const char* name, const char* text, u32 length) {
    char value[kXMixNetMetaBytes];
    length = std::min<u32>(length, sizeof(value) - 1);
    std::memcpy(value, text, length);
    value[length] = 0;
    AddTag(f, kTagKindIcy, name, value, length + 1, true);
}

void MetaTags(XMixNetFile* f) {
    const char* text = nullptr;
    u32 length = 0;
    if (MetaValue(f->metaBuffer, "StreamTitle='", &text, &length)) {
        const char* dash = nullptr;
        // Splits at the first " - ": "A - B - C" gives the artist "A" and the title "B - C". The
        // bound keeps the three compared bytes inside the value.
        for (u32 i = 0; i + 3 <= length && !dash; ++i) {
            if (std::memcmp(text + i, " - ", 3) == 0) dash = text + i;
        }
        if (dash) {
            AddText(f, "ARTIST", text, u32(dash - text));
            AddText(f, "TITLE", dash + 3, length - u32(dash - text) - 3);
        } else {
            // Without a separator the whole text goes into ARTIST and TITLE is left alone.
            AddText(f, "ARTIST", text, length);
        }
    }
    if (MetaValue(f->metaBuffer, "StreamUrl='", &text, &length)) AddText(f, "StreamUrl", text, length);
}

// The next chunk's size line; the line end after the last chunk's data comes first.
XMixResult NextChunk(XMixNetFile* f) {
    char line[kChunkLineBytes];
    XMixResult r = kXMixOk;
    // No data comes before the first size line, so there is no line end to consume yet.
    if (f->chunkStarted) {
        r = XMixNetReadLine(Sock(f), line, sizeof(line));
        if (r != kXMixOk) return r;
    }
    f->chunkStarted = true;
    r = XMixNetReadLine(Sock(f), line, sizeof(line));
    if (r != kXMixOk) return r;
    u32 size = 0, digits = 0;
    for (const char* p = line; *p; ++p) {
        const char c = *p;
        const s32 v = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
        // Parsing stops at the first character that is no hex digit, such as the ';' of a chunk
        // extension: "1a;x" is 26.
        if (v < 0) break;
        if (++digits > kMaxChunkDigits) return kXMixErrInvalidParam;
        size = size * 16 + u32(v);
    }
    // A size of 0 closes the body. The flag makes later calls of BodyRead answer end of file
    // without touching the socket.
    if (size == 0) {
        f->ended = true;
        return kXMixErrFileEof;
    }
    f->chunkLeft = size;
    return kXMixOk;
}

// Up to bytes of the body (chunk framing taken out), from one receive.
XMixResult BodyRead(XMixNetFile* f, u8* buffer, u32 bytes, u32* got) {
    *got = 0;
    // A request for no bytes is also answered with end of file.
    if (bytes == 0 || f->ended) return kXMixErrFileEof;
    if (f->chunked && f->chunkLeft == 0) {
        XMixResult r = NextChunk(f);
        if (r != kXMixOk) return r;
    }
    if (f->contentLength >= 0) {
        // bytesReceived counts body bytes, metadata blocks included but chunk size lines left out,
        // so it can be compared with the announced length.
        if (s64(f->bytesReceived) >= f->contentLength) return kXMixErrFileEof;
        bytes = u32(std::min<s64>(bytes, f->contentLength - s64(f->bytesReceived)));
    }
    // A receive must not run past the chunk, or the next size line would be handed out as data.
    if (f->chunked) bytes = std::min(bytes, f->chunkLeft);
    bytes = std::min(bytes, kMaxPiece);
    XMixResult r = XMixNetRead(Sock(f), buffer, bytes, got);
    f->bytesReceived += *got;
    if (f->chunked) f->chunkLeft -= std::min(*got, f->chunkLeft);
    return r;
}

// Reads the whole of n body bytes.
XMixResult BodyReadAll(XMixNetFile* f, u8* buffer, u32 n) {
    // Loops because one BodyRead may return less than asked for. A body that ends before n bytes
    // is reported as a socket error, as the caller was in the middle of a block; an error that
    // comes along with the last needed byte is ignored.
    for (u32 done = 0; done < n;) {
        u32 got = 0;
        XMixResult r = BodyRead(f, buffer + done, n - done, &got);
        done += got;
        if (done < n && (r != kXMixOk || got == 0)) return r == kXMixOk || r == kXMixErrFileEof ? kXMixErrNetSocket : r;
    }
    return kXMixOk;
}

// A metadata block when one is due; tags only when reading, not when seeking.
XMixResult Metadata(XMixNetFile* f, bool makeTags) {
    // A block is due when the interval has been used up. This must run before audio is read, or
    // the block would be played as sound.
    if (!f->metaInterval || f->metaLeft) return kXMixOk;
    if (f->formatHint == kXMixNetHintMpeg) {
        u8 n = 0;
        XMixResult r = BodyReadAll(f, &n, 1);
        if (r != kXMixOk) return kXMixErrNetSocket;
        // The length byte counts units of 16, so 2 means 32 bytes and the largest block has 4080.
        // Clearing first leaves a zero behind the text for MetaValue, provided kXMixNetMetaBytes
        // is larger than the block. With a length of 0 the buffer stays empty and no tag is made.
        std::memset(f->metaBuffer, 0, kXMixNetMetaBytes);
        if (n && (r = BodyReadAll(f, reinterpret_cast<u8*>(f->metaBuffer), u32(n) * 16)) != kXMixOk) return r;
        if (makeTags) MetaTags(f);
    } else if (f->formatHint != kXMixNetHintOgg && f->formatHint != 0) {
        return kXMixErrInvalidParam;
    }
    f->metaLeft = f->metaInterval;
    return kXMixOk;
}

// Takes a due metadata block out first, then reads at most up to the next one. With an interval of
// 8192, a request for 10000 bytes is cut to 8192 and then to one receive of 4096 at most.
XMixResult ReadAudio(XMixNetFile* f, void* buffer, u32 bytes, u32* read, bool makeTags) {
    *read = 0;
    if (bytes == 0) return kXMixErrFileEof;
    XMixResult r = Metadata(f, makeTags);
    if (r != kXMixOk) return r;
    if (f->metaInterval) bytes = std::min(bytes, f->metaLeft);
    r = BodyRead(f, static_cast<u8*>(buffer), bytes, read);
    // Counts audio bytes without metadata; this is the position XMixNetSeek works with.
    f->delivered += *read;
    if (f->metaInterval) f->metaLeft -= std::min(*read, f->metaLeft);
    return r;
}

XMixResult StatusResult(s32 status) {
    switch (status) {
    case 401:
    case 403: return kXMixErrHttpAccess;
    case 404: return kXMixErrFileNotFound;
    case 407: return kXMixErrHttpProxyAuth;
    case 408: return kXMixErrHttpTimeout;
    // Codes without a case of their own, including successes other than 200, end up here; 500 to
    // 505 are told apart as server errors.
    default: return status >= 500 && status <= 505 ? kXMixErrHttpServer : kXMixErrHttp;
    }
}

bool IsRedirect(s32 status) {
    return status == 301 || status == 302 || status == 303 || status == 305 || status == 307;
}

// bytes is the full size of the destination and must be at least 1; longer text is cut and still
// terminated.
void CopyText(char* to, const char* from, size_t bytes) {
    const size_t n = strnlen(from, bytes - 1);
    std::memmove(to, from, n);
    to[n] = 0;
}

}  // namespace

void XMixNetSetProxy(const char* host, u32 port, const char* credentials) {
    // The whole record is reset first, so no credentials of an earlier proxy remain. A null host
    // leaves it empty, which turns the proxy off.
    g_proxy = Proxy{};
    if (host) CopyText(g_proxy.host, host, sizeof(g_proxy.host));
    g_proxy.port = port;
    if (credentials) CopyText(g_proxy.credentials, credentials, sizeof(g_proxy.credentials));
}

void XMixNetSetConnectorForTest(XMixNetConnector connector) {
    g_connector = connector;
}

XMixResult XMixNetParseUrl(const char* address, char* host, char* credentials, u32* port, char* path, bool* mms) {
    if (!address) return kXMixErrInvalidParam;
    // The order matters: the two mms entries have to stay at indices 4 and 5, which the test below
    // uses.
    static const char* const kSchemes[] = {"http://", "http:\\\\", "https://", "https:\\\\", "mms://", "mms:\\\\"};
    const char* rest = nullptr;
    bool isMms = false;
    for (u32 i = 0; i < 6 && !rest; ++i) {
        if (StartsNoCase(address, kSchemes[i])) {
            rest = address + std::strlen(kSchemes[i]);
            isMms = i >= 4;
        }
    }
    if (!rest) return kXMixErrInvalidParam;
    if (mms) *mms = isMms;
    const char* slash = std::strchr(rest, '/');
    const char* at = std::strchr(rest, '@');
    const char* user = nullptr;
    size_t userLength = 0;
    // An '@' after the first slash belongs to the path and does not mark credentials.
    if (at && (!slash || at < slash)) {
        user = rest;
        userLength = size_t(at - rest);
        rest = at + 1;
    }
    // Checked before the host is copied, so it fits with its terminator. The measure covers
    // everything after the credentials, the path included.
    if (std::strlen(rest) >= kXMixNetHostBytes) return kXMixErrInvalidParam;
    size_t hostLength = std::strcspn(rest, "/:");
    if (host) {
        std::memcpy(host, rest, hostLength);
        host[hostLength] = 0;
    }
    const char* p = rest + hostLength;
    u32 number = 80;
    if (*p == ':') {
        ++p;
        u64 value = 0;
        u32 digits = 0;
        for (; *p >= '0' && *p <= '9' && digits < kMaxPortDigits; ++p, ++digits) {
            // The cap keeps a long run of digits from wrapping round into the valid range; a
            // capped value fails the test below.
            value = std::min<u64>(value * 10 + u64(*p - '0'), 0x100000000ull);
        }
        if (value < 1 || value > 65535) return kXMixErrInvalidParam;
        number = u32(value);
    }
    if (port) *port = number;
    // Trailing blanks are dropped, and a path that is empty or starts with a blank becomes "/".
    size_t pathLength = std::strlen(p);
    while (pathLength && IsSpace(p[pathLength - 1])) --pathLength;
    if (pathLength == 0 || IsSpace(p[0])) {
        p = "/";
        pathLength = 1;
    }
    if (pathLength >= kXMixNetPathBytes) return kXMixErrInvalidParam;
    if (path) {
        std::memcpy(path, p, pathLength);
        path[pathLength] = 0;
    }
    if (credentials) {
        credentials[0] = 0;
        if (user) {
            // What cannot fit the credentials cannot fit here either.
            if (userLength >= kXMixNetCredentialBytes) return kXMixErrInvalidParam;
            char text[kXMixNetCredentialBytes];
            std::memcpy(text, user, userLength);
            text[userLength] = 0;
            XMixBase64Input input = {text};
            // The text is encoded here, ready to follow "Basic " in the request.
            return XMixBase64Encode(&input, credentials, s32(kXMixNetCredentialBytes));
        }
    }
    return kXMixOk;
}

// Connects, sends the request and follows redirects until a status of 200, then reads the headers
// and prepares the metadata. host, path and credentials are changed in place by redirects. Later
// errors return with the socket still open; XMixNetOpen closes it.
XMixResult XMixNetRequest(XMixNetFile* f, const char* address, char* host, char* path, char* credentials, u32 port,
                          s64* contentLength) {
    *contentLength = -1;
    const bool proxy = g_proxy.host[0] != 0;
    char line[kStatusLineBytes];
    for (u32 redirects = 0;; ++redirects) {
        XMixSocket s = kXMixNoSocket;
        XMixResult r = proxy ? Connect(g_proxy.host, g_proxy.port, &s) : Connect(host, port, &s);
        // Stored before the result is checked, because CloseSocket, Send and reallyCancel take the
        // socket from the file.
        f->sockets[0] = s;
        if (r != kXMixOk) {
            CloseSocket(f);
            return r;
        }
        // A proxy is sent the whole address, since it has to find the server itself; a server is
        // sent the path alone.
        if ((r = SendLine(f, "GET %s HTTP/1.1\r\n", proxy ? address : path)) != kXMixOk ||
            (r = SendLine(f, "Host: %s\r\n", host)) != kXMixOk) {
            return r;
        }
        char agent[64];
        std::snprintf(agent, sizeof(agent), "User-Agent: XMix/%d.%d\r\n", kMajor, kMinor);
        // Asks the server to mix metadata into the stream; an icy-metaint header in the answer
        // gives the interval.
        if ((r = Send(f, agent)) != kXMixOk || (r = Send(f, "Icy-MetaData:1\r\n")) != kXMixOk) return r;
        if (proxy && g_proxy.credentials[0] &&
            (r = SendLine(f, "Proxy-Authorization: Basic %s\r\n", g_proxy.credentials)) != kXMixOk) {
            return r;
        }
        if (credentials && credentials[0] &&
            (r = SendLine(f, "Authorization: Basic %s\r\n", credentials)) != kXMixOk) {
            return r;
        }
        if ((r = Send(f, "Connection: close\r\n\r\n")) != kXMixOk) return r;
        if ((r = XMixNetReadLine(s, line, sizeof(line))) != kXMixOk) return r;
        s32 protocol = 0, status = 0;
        if (XMixNetParseStatusLine(line, s32(sizeof(line)), &protocol, &status) != kXMixOk) {
            return kXMixErrInvalidParam;
        }
        f->status = status;
        if (status == 200) break;
        if (!IsRedirect(status)) return StatusResult(status);
        // The count starts at 0 for the first request, so kXMixNetMaxRedirects is the number of
        // redirects followed.
        if (redirects >= kXMixNetMaxRedirects) return kXMixErrHttp;
        const char* location = nullptr;
        for (u32 lines = 0; !location; ++lines) {
            if (lines >= kXMixNetMaxHeaderLines) return kXMixErrInvalidParam;
            // An empty line ends the headers; a redirect that has named no location by then cannot
            // be followed.
            if (XMixNetReadLine(s, line, sizeof(line)) != kXMixOk || !line[0]) return kXMixErrHttp;
            if (StartsWith(line, "Location: ")) location = line + 10;
        }
        // A secure address spoken as plain HTTP would be neither secure nor understood.
        if (StartsNoCase(location, "https:") || StartsNoCase(location, "mms:")) return kXMixErrUnsupported;
        char next[kStatusLineBytes + 8];
        const bool hasScheme = StartsNoCase(location, "http://") || StartsNoCase(location, "http:\\\\");
        std::snprintf(next, sizeof(next), "%s%s", hasScheme ? "" : "http://", location);
        char newHost[kXMixNetHostBytes + 1] = {};
        char newPath[kXMixNetPathBytes + 1] = {};
        u32 newPort = 0;
        XMixNetParseUrl(next, newHost, nullptr, &newPort, newPath, nullptr);
        if (newHost[0]) {
            if (XMixStrICmp(newHost, host) != 0) {
                // Credentials were given for the first host, not for whoever it sends us to.
                if (credentials) credentials[0] = 0;
                CopyText(host, newHost, kXMixNetHostBytes + 1);
            }
            // A location of only a path stays on this host's port, not on 80.
            if (newPort) port = newPort;
        }
        if (newPath[0]) CopyText(path, newPath, kXMixNetPathBytes + 1);
        CloseSocket(f);
    }
    XMixSocket s = Sock(f);
    for (u32 lines = 0;; ++lines) {
        if (lines >= kXMixNetMaxHeaderLines) return kXMixErrInvalidParam;
        if (XMixNetReadLine(s, line, sizeof(line)) != kXMixOk || !line[0]) break;
        XMixResult r = Header(f, line, contentLength);
        if (r != kXMixOk) return r;
    }
    // The hint comes from the last four characters of the original address, so "a.ogg" counts and
    // "a.ogg?x=1" gives no hint. Servers of the ICY kind, and those no header identified, are
    // taken to send MPEG.
    if (f->serverKind == kXMixNetServerHttp || f->serverKind == kXMixNetServerIce) {
        const size_t n = std::strlen(address);
        if (n >= 5) {
            if (XMixStrICmp(address + n - 4, ".ogg") == 0) f->formatHint = kXMixNetHintOgg;
            if (XMixStrICmp(address + n - 4, ".mp3") == 0) f->formatHint = kXMixNetHintMpeg;
        }
    } else {
        f->formatHint = kXMixNetHintMpeg;
    }
    if (f->metaInterval) {
        // The first block follows a full interval of audio. The buffer is allocated for streams
        // with metadata and freed in reallyClose.
        f->metaLeft = f->metaInterval;
        f->metaBuffer = static_cast<char*>(XMixMemCalloc(kXMixNetMetaBytes, kSrc, __LINE__, 0));
        if (!f->metaBuffer) return kXMixErrMemory;
    }
    return kXMixOk;
}

// Opens an address for a file prepared by XMixNetFileInit. The announced content length limits
// BodyRead but is not reported as the size, which stays 0.
XMixResult XMixNetOpen(XMixNetFile* f, const char* address, u32* size) {
    XMixResult r = XMixNetInit();
    if (r != kXMixOk) return r;
    // Size unknown: the length is the stream's own business.
    f->length = -1;
    if (size) *size = 0;
    char host[kXMixNetHostBytes + 1] = {};
    char path[kXMixNetPathBytes + 1] = {};
    char credentials[kXMixNetCredentialBytes] = {};
    u32 port = 0;
    bool mms = false;
    if ((r = XMixNetParseUrl(address, host, credentials, &port, path, &mms)) != kXMixOk) return r;
    // mms is not spoken; https would send the credentials in the clear to a port expecting encryption.
    if (mms || StartsNoCase(address, "https:")) return kXMixErrUnsupported;
    r = XMixNetRequest(f, address, host, path, credentials, port, &f->contentLength);
    // Releases the socket, the metadata buffer and the tags that the failed request may have left.
    if (r != kXMixOk) f->reallyClose();
    return r;
}

XMixResult XMixNetSeek(XMixNetFile* f, u32 position) {
    // The stream cannot go back; going forward means reading audio and throwing it away.
    if (position < f->delivered) return kXMixErrFileCouldNotSeek;
    if (position == f->delivered) return kXMixOk;
    const u32 piece = std::min(position - f->delivered, kSeekPiece);
    u8* scratch = static_cast<u8*>(XMixMemAlloc(piece, kSrc, __LINE__, 0, false));
    if (!scratch) return kXMixErrMemory;
    XMixResult r = kXMixOk;
    while (r == kXMixOk && f->delivered < position) {
        // An error of a metadata block is answered as it is; body bytes that do not come, 20.
        r = Metadata(f, false);
        if (r != kXMixOk) break;
        const u32 before = f->delivered;
        u32 got = 0;
        const XMixResult read = ReadAudio(f, scratch, std::min(position - f->delivered, piece), &got, false);
        // A round without progress would repeat for ever, so it fails. An error that comes with
        // the last byte needed does not matter, since the position has been reached.
        if (f->delivered == before || (read != kXMixOk && f->delivered < position)) r = kXMixErrFileCouldNotSeek;
    }
    XMixMemFree(scratch, kSrc, __LINE__, 0);
    return r;
}

XMixResult XMixNetFile::getTags(XMixTagList** out) {
    if (!out) return kXMixErrInvalidParam;
    XMixCritHold hold(tagLock);
    // The list handed out belongs to the file: it is kept for later calls, takes in the tags
    // collected so far and is released by reallyClose, so callers must not hold it beyond that.
    if (!handOut) handOut = XMixTagListCreate();
    if (handOut && tags) XMixTagListMerge(handOut, tags);
    *out = handOut;
    return kXMixOk;
}

XMixResult XMixNetFile::reallyOpen(const void* name, u32* outSize) {
    if (!name || (flags & kXMixFileWideName)) {
        // Addresses are 8-bit text; a wide one is narrowed when it is plain ASCII.
        if (!name) return kXMixErrInvalidParam;
        const auto* wide = static_cast<const char16_t*>(name);
        char narrow[kXMixFileNameBytes] = {};
        for (u32 i = 0; wide[i]; ++i) {
            // Room for the terminator is kept, and a name that is too long is refused rather than
            // cut.
            if (i + 1 >= sizeof(narrow) || wide[i] > 0x7F) return kXMixErrInvalidParam;
            narrow[i] = char(wide[i]);
        }
        return XMixNetOpen(this, narrow, outSize);
    }
    return XMixNetOpen(this, static_cast<const char*>(name), outSize);
}

XMixNetFile::~XMixNetFile() {
    XMixTagListRelease(tags);
    XMixTagListRelease(handOut);
    // The lock goes last, after the lists it guards.
    if (tagLock) XMixCritFree(tagLock);
}

// Also serves as the clean-up of a failed open. The pointers are cleared so that the destructor
// does not release the lists again.
XMixResult XMixNetFile::reallyClose() {
    CloseSocket(this);
    XMixMemFree(metaBuffer, kSrc, __LINE__, 0);
    metaBuffer = nullptr;
    XMixCritHold hold(tagLock);
    XMixTagListRelease(tags);
    XMixTagListRelease(handOut);
    tags = handOut = nullptr;
    return kXMixOk;
}

XMixResult XMixNetFile::reallyRead(void* buffer, u32 bytes, u32* read) {
    u32 ignored = 0;
    // Callers may leave out the count; the code below can then write it without checking.
    if (!read) read = &ignored;
    if (Sock(this) == kXMixNoSocket) {
        *read = 0;
        return kXMixErrNetSocket;
    }
    return ReadAudio(this, buffer, bytes, read, true);
}

XMixResult XMixNetFile::reallySeek(u32 position) {
    return XMixNetSeek(this, position);
}

XMixResult XMixNetFile::reallyCancel() {
    // Shuts the connection down but keeps the handle; closing stays with reallyClose.
    return XMixNetShutdownSocket(Sock(this));
}

void XMixNetFileInit(XMixNetFile* file) {
    XMixFileConstruct(file);
    XMixCodecConstruct(&file->codec);
    file->sockets[0] = file->sockets[1] = kXMixNoSocket;
    // The file is marked as not seekable, because XMixNetSeek can move forward but not back.
    file->flags &= ~kXMixFileSeekable;
    file->bytesReceived = file->bytesSent = 0;
    file->state = 0;
    file->kind = 3;
    file->serverKind = kXMixNetServerUnknown;
    file->delivered = 0;
    file->status = 0;
    file->metaInterval = file->metaLeft = 0;
    file->metaBuffer = nullptr;
    file->formatHint = 0;
    file->tags = file->handOut = nullptr;
    file->tagLock = nullptr;
    XMixCritCreate(&file->tagLock, false);
    file->headerTags = 0;
    file->chunked = file->chunkStarted = file->ended = false;
    file->chunkLeft = 0;
    // Must not be 0, which BodyRead would take as a body that has already ended.
    file->contentLength = -1;
}

// User-callback files.

XMixResult XMixUserCallbackFile::reallyOpen(const void* name, u32* size) {
    const bool wide = (flags & kXMixFileWideName) != 0;
    // The file's own callback comes before the shared table, and the other operations choose the
    // same way. With neither, the call succeeds and does nothing.
    if (open) return open(name, wide, size, &handle, &data);
    if (userCallbacks && userCallbacks->open) return userCallbacks->open(name, wide, size, &handle, &data);
    return kXMixOk;
}

XMixResult XMixUserCallbackFile::reallyClose() {
    if (close) return close(handle, data);
    if (userCallbacks && userCallbacks->close) return userCallbacks->close(handle, data);
    return kXMixOk;
}

XMixResult XMixUserCallbackFile::reallyRead(void* buffer, u32 bytes, u32* got) {
    // Set first, so that a file without a read callback reports 0 bytes together with success.
    if (got) *got = 0;
    if (read) return read(handle, buffer, bytes, got, data);
    if (userCallbacks && userCallbacks->read) return userCallbacks->read(handle, buffer, bytes, got, data);
    return kXMixOk;
}

XMixResult XMixUserCallbackFile::reallySeek(u32 position) {
    if (seek) return seek(handle, position, data);
    if (userCallbacks && userCallbacks->seek) return userCallbacks->seek(handle, position, data);
    return kXMixOk;
}

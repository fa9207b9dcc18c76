/*
 * Drives the login server link from socket notifications to message handlers. GcAuthOnSocket
 * creates a GcAuthLink when a socket connects and feeds received data to its MsgConn, which calls
 * OnKeyExchange and then the handler that HandlerFor chose for the message code. A link counts as
 * pending until its 0x01 message can make it s_current, the link that later sends use; Drop undoes
 * either state before the closed notification frees the link. GcAuthRegister ties the handlers to
 * the channel kind, so it comes first. The motd, file 10 state, language and machine id are kept
 * outside the link and outlive it.
 */
#include "net/gc/GcAuthCmd.h"

#include "base/compress/CmpApi.h"
#include "base/rtl/ByteLe.h"
#include "base/rtl/Crc.h"
#include "base/rtl/EdAssert.h"
#include "base/rtl/Log.h"
#include "base/rtl/Mem.h"
#include "base/rtl/OsSys.h"
#include "base/rtl/Str.h"
#include "base/rtl/Time.h"
#include "events/EvtApi.h"
#include "net/gc/GcApi.h"
#include "net/gc/GcConn.h"
#include "net/gc/GcSrv.h"
#include "net/gc/GcMsgTables.h"
#include "net/gc/GcRecord.h"
#include "net/gc/GcReq.h"
#include "net/gc/NetSettings.h"
#include "net/msg/MsgConn.h"
#include "platform/storage/File.h"
#include "platform/system/OsSystemInfo.h"
#include "platform/system/Param.h"

#include <algorithm>
#include <vector>

namespace {

constexpr u32 kLinkConnecting = 0x1;
constexpr u32 kLinkSystemSent = 0x2;
constexpr u32 kLinkLoggedIn = 0x4;
constexpr u32 kLinkVersionSent = 0x8;
constexpr float kKeepaliveSeconds = 120.0f;
// 0x17 collects {S, CRC-32} and at most the data of a file of the largest size.
constexpr u32 kDownloadCap = 8 + kGcFile10MaxSize;

// Created at kGcNoteConnected and deleted at kGcNoteClosed. Until then s_links and the socket's
// state slot both point to it, and it reaches the handlers as their user pointer.
struct GcAuthLink {
    u32 key = 0;
    ExeIoSocket* socket = nullptr;
    MsgConn* conn = nullptr;
    u32 challenge = 0;
    u32 flags = 0;
    std::vector<u8> download;
    bool downloadFailed = false;
};

std::vector<GcAuthLink*> s_links;
GcAuthLink* s_current = nullptr;
// Counts the links that carry kLinkConnecting. Flag and count must change together, or
// GcAuthGetConnection would go on answering -1 for a link that is gone.
u32 s_pending = 0;
bool s_unreadable = false;  // the last link ended on what the server sent, and none came since
u32 s_language = 0;
u32 s_clientTag = 0;
u32 s_newForm = 0;
s32 s_motd = -1;
s32 s_motdStatus = -1;
s32 s_file10Status = -1;
bool s_file10Known = false;
u32 s_file10Crc = 0;
bool s_machineIdMade = false;
u8 s_machineId[kGcMachineIdBytes];
bool s_registered = false;
u32 s_keepaliveTimer = 1;

void Send(GcAuthLink* link, const uintptr_t* words, u32 count) {
    MsgConnSendArgs(link->conn, words, count);
}

// The result is cached even when it is 0 for an absent or unreadable file, so the archive is read
// once. EndDownload replaces the cached value after it accepts a new file.
u32 File10Crc() {
    if (s_file10Known) return s_file10Crc;
    s_file10Known = true;
    s_file10Crc = 0;
    if (!ArchiveStreamExists(nullptr, kGcFile10Id, 0)) return 0;
    HFile file = ArchiveFileOpen(nullptr, kGcFile10Id, 0, kFileRead, nullptr);
    if (!file) return 0;
    u32 size = 0;
    const void* data = FileRead(file, &size);
    if (data) {
        s_file10Crc = CrcCompute(0, data, size);
        FileFreeData(file, data);
    }
    HandleClose(file);
    return s_file10Crc;
}

void OnKeepalive(const EvtInfo*, const void* payload) {
    EvtTimerPayload t;
    MemCopy(&t, payload, sizeof t);
    // The timer carries the key of the link that armed it, so one left from an earlier link
    // neither sends on the current link nor arms itself again.
    if (!s_current || s_current->key != t.parameter) return;
    // Setting the lowest bit keeps the tick value from being 0: 5000 is sent as 5001, and 5001
    // stays as it is.
    const uintptr_t words[] = {0x00, uintptr_t(ExeTimeGetTickCount() | 1)};
    Send(s_current, words, 2);
    EvtSetTimer(OnKeepalive, t.parameter, kKeepaliveSeconds);
}

// Can run twice for one link, at closing or on bad data and again at closed. Each step first tests
// and clears its own flag or pointer, so the pending count drops once and the loss is announced at
// most once.
void Drop(GcAuthLink* link, bool announce) {
    if (link->flags & kLinkConnecting) {
        link->flags &= ~kLinkConnecting;
        --s_pending;
    }
    if (link == s_current) {
        s_current = nullptr;
        if (s_keepaliveTimer) EvtKillTimer(OnKeepalive, link->key);
    }
    if (link->flags & kLinkLoggedIn) {
        link->flags &= ~kLinkLoggedIn;
        if (announce) {
            LogPrintA(0, "Login server connection lost");
            const u32 flag = GcGetLoginFlag();
            GcPostUi(kGcEventLoginState, 4, &flag);
        }
    }
}

// Fails the link's connection from a handler (logged by the caller).
int Fail(const char* why, u32 code) {
    LogPrintA(2, "Auth server message 0x%02x: %s", code, why);
    return 0;
}

// A non-zero value refuses the link. Otherwise the identification is queued in the order names,
// build, language and flushed at once; after that the link joins the shared flush list with its
// own flush limit.
int OnKeyExchange(void* user, u32 value) {
    if (value) return 0;
    GcAuthLink* link = static_cast<GcAuthLink*>(user);
    char16_t user16[32] = {}, computer[32] = {};
    // With the setting off, message 0x01 still goes out, but with two empty strings.
    if (NetSettingsGetSendNames()) {
        OsGetUserName(32, user16);
        OsGetComputerName(32, computer);
        user16[31] = computer[31] = 0;
    }
    const uintptr_t names[] = {0x01, uintptr_t(user16), uintptr_t(computer)};
    Send(link, names, 3);
    u8 id[kGcMachineIdBytes];
    GcAuthGetMachineId(id);
    const uintptr_t build[] = {0x02, kGcBuildNumber, uintptr_t(id)};
    Send(link, build, 3);
    // Language 0 means that none was chosen, and the server is then told nothing. A code set
    // before there was a link is delivered here.
    if (s_language) {
        const uintptr_t language[] = {0x16, s_language};
        Send(link, language, 2);
    }
    MsgConnFlushNow(link->conn);
    MsgConnSetNagle(link->conn, 0);
    MsgConnSetFlushList(link->conn, GcApiGetFlushList());
    MsgConnSetFlushLimit(link->conn, 3000, 12);
    return 1;
}

int OnEcho(const void*, void*) {
    return 1;
}

// The fields are read in wire order: challenge, motd, login form, portal use. The challenge
// belongs to this link, while the form and the motd are shared and keep the values of the latest
// 0x01 message.
int OnLinkStart(const void* record, void* user) {
    GcAuthLink* link = static_cast<GcAuthLink*>(user);
    GcRec r(record);
    link->challenge = r.Int();
    const u32 motd = r.Int();
    s_newForm = r.Int();
    const u32 portal = r.Int();
    LogPrintA(1, "Auth server portal use request = %u", portal);
    // The server's wish counts only while neither switch is set, so a choice already made by a
    // switch wins.
    if (!ParamGetSwitch(kParamOldAuth) && !ParamGetSwitch(kParamNewAuth)) ParamSetSwitch(kParamNewAuth, portal);
    // The first link to get here becomes the current one. A repeated 0x01 on it renews the values
    // above without a second keepalive timer or checksum.
    if (!s_current) {
        s_current = link;
        const uintptr_t keepalive[] = {0x00, uintptr_t(ExeTimeGetTickCount() | 1)};
        Send(link, keepalive, 2);
        if (s_keepaliveTimer) EvtSetTimer(OnKeepalive, link->key, kKeepaliveSeconds);
        const uintptr_t checksum[] = {0x23, File10Crc()};
        Send(link, checksum, 2);
        if (link->flags & kLinkConnecting) {
            link->flags &= ~kLinkConnecting;
            --s_pending;
        }
    }
    s_motd = s32(motd);
    s_motdStatus = 0;
    GcPostUi(kGcEventMotd, 4, &motd);
    return 1;
}

int OnGeneric(const void* record, void*) {
    GcRec r(record);
    // The serial is read in a statement of its own because C++ leaves the order of argument
    // evaluation open, and the two reads could otherwise swap.
    const u32 serial = r.Int();
    GcFinishRequest(serial, r.Int());
    return 1;
}

int OnReplyText(const void* record, void*) {
    GcRec r(record);
    const u32 serial = r.Int();
    GcTransaction* t = GcFindRequest(serial);
    // A reply to a request that is gone or no longer waiting is ignored, and returning 1 keeps the
    // link up. The request's state is left alone here; finishing it is up to its OnReplyText or a
    // later message.
    if (!t || t->state != kGcReqAwaiting) return 1;
    // Static to keep 4096 bytes off the stack. The next text reply overwrites it, so the pointer
    // handed to the request is good only for the call.
    static char16_t text[2048];
    r.Str(text, 2048, 2048);
    t->OnReplyText(text);
    return 1;
}

int OnReplyAddress(const void* record, void*) {
    GcRec r(record);
    const u32 serial = r.Int();
    const u32 territory = r.Int();
    u8 address[kExeIoAddrBytes];
    r.Blob(address, sizeof address);
    const u32 result = r.Int();
    GcTransaction* t = GcFindRequest(serial);
    if (!t || t->state != kGcReqAwaiting) return 1;
    // An unusable address ends the request as lost before its OnReplyAddress can see it, and the 0
    // from Fail ends the link as well.
    if (!GcAddressIsUsable(address)) {
        t->state = kGcReqFinished;
        t->result = kGcResultLost;
        return Fail("a server address that is not IPv4", 0x08);
    }
    t->OnReplyAddress(address, territory);
    t->state = kGcReqFinished;
    t->result = result;
    return 1;
}

// Unpacks the collected bytes as {u32 size, u32 CRC-32, packed data}: 108 bytes with size 300 are
// 100 packed bytes that must expand to 300 and match the checksum. Data that fails a check leaves
// the stored file as it was. In either case the buffer is released, the status becomes 0 and the
// event is posted.
void EndDownload(GcAuthLink* link) {
    std::vector<u8>& d = link->download;
    if (!link->downloadFailed && d.size() > 7) {
        const u32 size = LeGet32(d.data());
        const u32 crc = LeGet32(d.data() + 4);
        const u32 packed = u32(d.size() - 8);
        // The size comes from the server, so it is limited before it decides how much memory to
        // allocate. The packed part may not be longer than the result.
        if (size <= kGcFile10MaxSize && packed <= size) {
            std::vector<u8> out(size);
            const bool ok = size == 0 ? packed == 0
                                      : CmpDecompress(out.data(), size, d.data() + 8, packed, nullptr, 0);
            if (ok && CrcCompute(0, out.data(), size) == crc) {
                // An empty file with a matching checksum is the server's way to have file 10
                // deleted.
                if (size == 0) {
                    ArchiveFileDelete(nullptr, kGcFile10Id);
                } else if (HFile file = ArchiveFileOpen(nullptr, kGcFile10Id, 0, kFileWrite, nullptr)) {
                    FileWrite(file, out.data(), size);
                    HandleClose(file);
                }
                s_file10Crc = crc;
                s_file10Known = true;
            }
        }
    }
    // Swapping with an empty vector gives the memory back, which clear() would not have to do.
    std::vector<u8>().swap(d);
    link->downloadFailed = false;
    s_file10Status = 0;
    GcPostUi(kGcEventFile10, 0, nullptr);
}

// Collects one piece of at most 4096 bytes per message; a piece of length 0 marks the end. The cap
// is 32776 bytes, so with 32700 held a piece of 100 fails the download. Later pieces are then
// skipped until the end marker, and the link stays up.
int OnFile10(const void* record, void* user) {
    GcAuthLink* link = static_cast<GcAuthLink*>(user);
    GcRec r(record);
    const u32 n = std::min<u32>(r.Int(), 4096);
    if (n == 0) {
        EndDownload(link);
        return 1;
    }
    if (link->downloadFailed) return 1;
    if (link->download.size() + n > kDownloadCap) {
        // Larger than any file it may become: it fails when it ends.
        link->downloadFailed = true;
        std::vector<u8>().swap(link->download);
        return 1;
    }
    link->download.insert(link->download.end(), r.Here(), r.Here() + n);
    return 1;
}

int OnApi(const void* record, void*) {
    return GcApiOnAuthMessage(MsgRecordGet32(record, 0), record);
}

MsgHandlerProc HandlerFor(u32 code) {
    switch (code) {
        case 0x00:
        case 0x02: return OnEcho;
        case 0x01: return OnLinkStart;
        case 0x03: return OnGeneric;
        case 0x04: return OnReplyText;
        case 0x08: return OnReplyAddress;
        case 0x17: return OnFile10;
        default: return OnApi;
    }
}

GcAuthLink* LinkOf(uintptr_t* state) {
    return state ? reinterpret_cast<GcAuthLink*>(*state) : nullptr;
}

}  // namespace

bool GcAddressIsUsable(const u8* address) {
    return LeGet16(address) == kExeAddrFamilyIpv4 && ExeAddrGetIpv4(address) != 0;
}

void GcAuthRegister() {
    KV_ASSERT(!s_registered);
    std::vector<MsgSendEntry> send;
    for (const GcMsgFormat& f : kGcAuthSendFormats) send.push_back({f.words, f.count});
    std::vector<MsgRecvEntry> recv;
    // The first word of a receive format is its message code, which selects the handler; codes
    // without a case of their own go to GcApiOnAuthMessage.
    for (const GcMsgFormat& f : kGcAuthRecvFormats) recv.push_back({f.words, f.count, HandlerFor(f.words[0])});
    MsgChannelRegister(kGcAuthChannelKind, 0, send.data(), u32(send.size()), recv.data(), u32(recv.size()));
    s_registered = true;
}

void GcAuthUnregister() {
    if (!s_registered) return;
    MsgChannelUnregister(kGcAuthChannelKind, 0);
    s_registered = false;
    s_unreadable = false;
}

int GcAuthOnSocket(u32 notification, ExeIoSocket* socket, u32 length, const void* data, uintptr_t* state) {
    GcAuthLink* link = LinkOf(state);
    switch (notification) {
        case kGcNoteFailed: {
            s_unreadable = false;
            const u8 zero[kExeIoAddrBytes] = {};
            // Zeros replace the address that could not be reached, so the next GcAuthLoadAddress
            // does not offer it again.
            GcAuthRememberAddress(zero);
            return 1;
        }
        case kGcNoteConnected: {
            // Refuses a new socket while a link is current. Several may still be connecting side
            // by side, since s_current is set only by the 0x01 message.
            if (s_current) return 0;
            s_unreadable = false;
            GcConnectPayload p;
            KV_ASSERT(length == sizeof p);
            MemCopy(&p, data, sizeof p);
            u32 paramSize = 0;
            const u8* params = NetSettingsGetKeyParams(&paramSize);
            GcAuthLink* l = new GcAuthLink;
            l->key = p.id;
            l->socket = socket;
            l->conn = MsgConnCreate(socket, kGcAuthChannelKind, OnKeyExchange, paramSize, params, 20, p.seed);
            // Wipes this copy of the key seed as soon as the connection has been created, on the
            // failure path too.
            MemZero(&p.seed, sizeof p.seed);
            if (!l->conn) {
                delete l;
                return 0;
            }
            l->flags = kLinkConnecting;
            ++s_pending;
            s_links.push_back(l);
            *state = reinterpret_cast<uintptr_t>(l);
            GcAuthRememberAddress(p.address);
            return 1;
        }
        case kGcNoteClosing:
            if (link && MsgConnIsMidMessage(link->conn)) {
                // Half a message and then the close: as unreadable as a
                // malformed one, not a server that could not be reached.
                LogNoticeA(2, "GcAuth: the login server closed the link in the middle of a message; the link is closed");
                s_unreadable = true;
            }
            // The link is dropped but not freed, because the closed notification still finds it
            // through the state slot.
            if (link) Drop(link, true);
            return 1;
        case kGcNoteClosed:
            if (link) {
                Drop(link, false);
                MsgConnDestroy(link->conn, 0, 0);
                s_links.erase(std::remove(s_links.begin(), s_links.end(), link), s_links.end());
                delete link;
                *state = 0;
            }
            return 1;
        case kGcNoteData:
            if (!link) return 0;
            if (!MsgConnReceive(link->conn, data, length, link)) {
                // The message layer or a handler logged which message; the
                // request that waits on this link ends naming the cause.
                LogNoticeA(2, "GcAuth: the login server sent what the client could not read; the link is closed");
                // Set before returning 0, so that GcAuthGetConnection can name unreadable data as
                // the cause once the link is no longer current.
                s_unreadable = true;
                Drop(link, true);
                return 0;
            }
            return 1;
        default: KV_ASSERT(false); return 0;
    }
}

// The order of the tests decides the answer: a current link gives 0, a link still starting gives
// -1 even if an earlier one was unreadable, then comes kGcResultUnreadable, and last the
// connection manager's status. That status must not be 0, because 0 promises a usable key.
s32 GcAuthGetConnection(u32* key) {
    KV_ASSERT(key);
    if (s_current) {
        *key = s_current->key;
        return 0;
    }
    *key = 0;
    if (s_pending) return -1;
    if (s_unreadable) return s32(kGcResultUnreadable);
    const s32 status = GcConnGetStatus();
    KV_ASSERT(status != 0);
    return status;
}

bool GcAuthIsLoggedIn() {
    return s_current && (s_current->flags & kLinkLoggedIn);
}

void GcAuthSend(const uintptr_t* words, u32 count) {
    KV_ASSERT(s_current);
    Send(s_current, words, count);
}

u32 GcAuthGetChallenge() {
    return s_current ? s_current->challenge : 0;
}

u32 GcAuthUsesNewForm() {
    return s_newForm;
}

void GcAuthSetLanguage(u32 code) {
    // Codes 0 to 10 are accepted. A higher code or the one already set is dropped without a
    // message.
    if (code >= 11 || code == s_language) return;
    s_language = code;
    if (s_current) {
        const uintptr_t words[] = {0x16, code};
        Send(s_current, words, 2);
    }
}

// Only stored here. It travels in message 0x13 with the first login reply of a link, so a later
// change waits for the next link.
void GcAuthSetClientTag(u32 value) {
    s_clientTag = value;
}

s32 GcAuthGetMotd(s32* value) {
    KV_ASSERT(value);
    u32 key;
    const s32 status = GcAuthGetConnection(&key);
    if (status != 0) {
        *value = -1;
        return status;
    }
    *value = s_motd;
    return s_motdStatus;
}

s32 GcAuthGetFile10Status() {
    return s_file10Status;
}

void GcAuthLogoutNotice() {
    if (!s_current) return;
    const uintptr_t words[] = {0x0D, 0};
    Send(s_current, words, 2);
    // With the flag cleared, a later close of this link is not reported as a lost login. The link
    // itself stays current and can carry another login.
    s_current->flags &= ~kLinkLoggedIn;
}

s32 GcAuthSendDirect(u32 code, uintptr_t value) {
    u32 key;
    const s32 status = GcAuthGetConnection(&key);
    if (status != 0) return status;
    const uintptr_t words[] = {code, value};
    Send(s_current, words, 2);
    return 0;
}

// Archive file 2, stream 1 holds 24 bytes: the id, a generation count and a hash of the computer
// name. Another name brings a new id until the count reaches 3: the first id is stored with 1, two
// renames make it 2 and 3, and from then on the id stays whatever the name is.
void GcAuthGetMachineId(u8 out[kGcMachineIdBytes]) {
    if (!s_machineIdMade) {
        // Set before the work, so a failure is not retried in this run and every caller gets the
        // same id.
        s_machineIdMade = true;
        char16_t name[64] = {};
        OsGetComputerName(64, name);
        name[63] = 0;
        const u32 hash = StrHashIW(name);
        u32 generation = 0;
        bool stored = false;
        if (ArchiveStreamExists(nullptr, 2, 1)) {
            if (HFile file = ArchiveFileOpen(nullptr, 2, 1, kFileRead, nullptr)) {
                u32 size = 0;
                const u8* data = static_cast<const u8*>(FileRead(file, &size));
                if (data && size == 24) {
                    generation = LeGet32(data + 16);
                    if (LeGet32(data + 20) == hash || generation > 2) {
                        MemCopy(s_machineId, data, kGcMachineIdBytes);
                        stored = true;
                    }
                }
                if (data) FileFreeData(file, data);
                HandleClose(file);
            }
        }
        if (!stored) {
            if (!OsCreateGuid(s_machineId)) {
                // Without a GUID the id is all zeros and is not written, so the next run tries
                // again.
                MemZero(s_machineId, sizeof s_machineId);
            } else if (HFile file = ArchiveFileOpen(nullptr, 2, 1, kFileWrite, nullptr)) {
                u8 record[24];
                MemCopy(record, s_machineId, kGcMachineIdBytes);
                LePut32(record + 16, generation + 1);
                LePut32(record + 20, hash);
                FileWrite(file, record, sizeof record);
                HandleClose(file);
            }
        }
    }
    MemCopy(out, s_machineId, kGcMachineIdBytes);
}

// The system record and the version go out once per link, guarded by their flags; a second login
// on the same link only sets kLinkLoggedIn again.
void GcAuthOnLoginReply() {
    if (!s_current) return;
    GcAuthLink* link = s_current;
    if (!(link->flags & kLinkSystemSent)) {
        link->flags |= kLinkSystemSent;
        // Measuring the processor takes a moment: once per run.
        static u8 bytes[kOsSystemInfoBytes];
        static const bool made = [] {
            OsSystemInfo info;
            OsGetSystemInfo(&info);
            OsSystemInfoToBytes(info, bytes);
            return true;
        }();
        (void)made;
        u8 id[kGcMachineIdBytes];
        GcAuthGetMachineId(id);
        const uintptr_t words[] = {0x0F, kOsSystemInfoBytes, uintptr_t(bytes), uintptr_t(id)};
        Send(link, words, 4);
    }
    if (!(link->flags & kLinkVersionSent)) {
        link->flags |= kLinkVersionSent;
        const uintptr_t words[] = {0x13, OsGetReportedWindowsVersion(), s_clientTag};
        Send(link, words, 3);
    }
    link->flags |= kLinkLoggedIn;
}

// Links, the pending count and the login flags are left alone. The language is cleared without
// telling the server.
void GcAuthResetForTests() {
    s_machineIdMade = false;
    s_file10Known = false;
    s_file10Status = -1;
    s_motd = s_motdStatus = -1;
    s_newForm = 0;
    s_language = 0;
}

u32 GcAuthGetLanguage() {
    return s_language;
}

// Read when a link starts, to arm the timer, and when it is dropped, to kill it, so it should be
// set before the first link and then left unchanged.
void GcAuthSetKeepaliveTimer(u32 on) {
    s_keepaliveTimer = on;
}

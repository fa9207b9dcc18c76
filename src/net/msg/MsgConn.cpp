/*
 * Runs a message connection from the key exchange to its end. Received blocks first feed the
 * handshake; once the key is agreed they are decrypted and passed to a decoder, which fills one
 * record and calls the channel's handler for each complete message. Sending encodes into a buffer
 * that is encrypted when it fills, on a direct flush or by a flush list's pass. Both cipher states
 * advance with the bytes, so blocks must be processed in stream order. The decoder's whole
 * position lives in the connection, so a block may end at any byte.
 */
#include "net/msg/MsgConn.h"

#include "base/rtl/Array.h"
#include "base/rtl/ByteLe.h"
#include "base/rtl/EdAssert.h"
#include "base/rtl/Fifo.h"
#include "base/rtl/Heap.h"
#include "base/rtl/List.h"
#include "base/rtl/Log.h"
#include "base/rtl/Mem.h"
#include "base/rtl/Prop.h"
#include "base/rtl/Time.h"
#include "net/msg/Cred.h"
#include "net/msg/MsgFormat.h"
#include "net/msg/MsgKey.h"
#include "platform/io/ExeIo.h"

#include <atomic>
#include <limits>
#include <mutex>
#include <new>

// Holds the connections that sent something since they were last flushed. Times are in
// milliseconds.
struct MsgFlushList {
    TList<MsgConn> conns;
    u32 lastPass = 0;
    u32 interval = 0;
};

struct MsgConn {
    ExeIoSocket* socket = nullptr;
    u32 kind = 0;
    MsgChannel* channel = nullptr;
    TLink flushLink;
    MsgFlushList* flushList = nullptr;

    // Decoder: the message in progress and the place inside it.
    const MsgRecvEntry* entry = nullptr;
    u32 code = 0;
    u32 field = 0;
    // Descriptor index of the first field of the repeated group; elementsLeft counts the elements
    // after the current one.
    u32 groupStart = 0;
    u32 elementsLeft = 0;
    u32 progress = 0;      // bytes read, or words left
    u32 fieldLength = 0;   // bytes of the string being read (lengthKnown)
    u32 lengthKnown = 0;
    u32 blobLength = 0;    // of the variable blob after a count
    u32 blobCapacity = 0;
    u32 writePos = 0;

    // Fail clears it and nothing sets it again, so a failed connection stays failed.
    u32 alive = 1;
    u32 sendPos = 0;

    // Byte reader; the bit buffer survives between blocks.
    const u8* cur = nullptr;
    const u8* end = nullptr;
    u32 bits = 0;
    u32 bitCount = 0;

    // Flush limiter.
    u32 window = 0;
    u32 most = 0;
    // Times of the flushes inside the window, oldest first.
    TFifo<u32> flushTimes;

    u32 state = MSG_CONN_WAIT_KEY;
    MsgConnCallback callback = nullptr;
    // Holds the seed at first, then the first 20 bytes of the shared secret, and zeros once the
    // ciphers are set up.
    u8 key[kMsgKeyBytes] = {};
    Rc4State recvCipher{};
    Rc4State sendCipher{};
    u8 sendBuffer[kMsgSendBufferBytes];
    // A handshake packet that arrived in parts (at most 255 bytes).
    u8 handshake[256];
    u32 handshakeCount = 0;
    u32 recordCapacity = 0;
    u8* record = nullptr;  // the decode area, after the connection in one block
};

namespace IMsgConn {

u32 (*s_clock)() = nullptr;
std::atomic<u32> s_nullSendLogged{0};

u32 Now() {
    return s_clock ? s_clock() : TimeGetMs();
}

// ---- Bandwidth counters ----
struct PerfSlot {
    // Start is a time rounded down to 512 ms. Cumulative is the direction's running total up to
    // the end of that slot, not the slot's own bytes.
    std::atomic<u32> start{0};
    std::atomic<u32> cumulative{0};
};
// A ring of eight slots, with current as the index of the newest.
struct PerfDirection {
    std::atomic<u32> current{0};
    PerfSlot slots[8];
};
struct Perf {
    std::mutex lock;
    PerfDirection dir[2];
};
Perf& P() {
    static Perf p;
    return p;
}

// ---- Context slot 9: the context's connections ----
void* SlotCreate() {
    return new TArray<MsgConn*>(64);
}
void SlotDestroy(void* value) {
    delete static_cast<TArray<MsgConn*>*>(value);
}
// The variable exists for its initializer, which registers the slot's create and destroy functions
// during static initialization.
[[maybe_unused]] const bool s_slotRegistered = [] {
    PropRegisterCreate(kPropSlotMsgConn, SlotCreate);
    PropRegisterDestroy(kPropSlotMsgConn, SlotDestroy);
    return true;
}();

// ---- Failing ----
u32 Fail(MsgConn* c, const char* reason) {
    // Logs the first failure alone. The result is 0 so that callers can return it as their own.
    if (c->alive) {
        c->alive = 0;
        LogPrintA(2, "MsgConn: connection of kind %u failed at message 0x%x: %s", c->kind, c->code, reason);
    }
    return 0;
}

// ---- Byte reader ----
// Reads bits (8 to 32, whole bytes) little-endian; false when the block ends
// first (the bytes taken stay in the bit buffer).
bool Read(MsgConn* c, u32 bits, u32* value) {
    while (c->bitCount < bits) {
        if (c->cur == c->end) return false;
        // The first byte lands lowest: 0x34 then 0x12 reads as 0x1234. If a 32-bit read gets just
        // three bytes, bitCount stays 24 and the next block's first byte completes it.
        c->bits |= u32(*c->cur++) << c->bitCount;
        c->bitCount += 8;
    }
    *value = bits == 32 ? c->bits : c->bits & ((1u << bits) - 1);
    // Shifting a 32-bit value by 32 is undefined, so the full width is handled apart.
    c->bits = bits == 32 ? 0 : c->bits >> bits;
    c->bitCount -= bits;
    return true;
}

// Reads bytes into the record until progress reaches length; false when the
// block ends first.
bool ReadBytes(MsgConn* c, u32 at, u32 length) {
    while (c->progress < length) {
        // With an empty bit buffer the bytes are copied straight from the block. Otherwise the
        // buffered bytes came earlier in the stream and have to be drained first.
        if (c->bitCount == 0) {
            u32 take = u32(c->end - c->cur);
            if (!take) return false;
            // Stops at the end of this field, leaving the following bytes for the next one.
            if (take > length - c->progress) take = length - c->progress;
            MemCopy(c->record + at + c->progress, c->cur, take);
            c->cur += take;
            c->progress += take;
            continue;
        }
        u32 byte;
        if (!Read(c, 8, &byte)) return false;
        c->record[at + c->progress++] = u8(byte);
    }
    // Other fields use progress too and expect to find it at 0.
    c->progress = 0;
    return true;
}

// Wait keeps the field and its progress, so the next block resumes it. Failed means that Fail has
// already run.
enum class Step { Done, Wait, Failed };

// Reads the current field into its slot. Done moves to the next field.
Step ReadField(MsgConn* c) {
    const u32* d = c->entry->descriptor;
    const u32 w = d[c->field];
    const u32 n = MsgFieldSizeOf(w);
    u32 v = 0;
    switch (MsgFieldKindOf(w)) {
        case MSG_FIELD_WORD:
        case MSG_FIELD_WORD_ALT:
        case MSG_FIELD_WORD2:
        case MSG_FIELD_WORD3: {
            // Zero means the field has not begun. A three-word field cut after 5 bytes leaves
            // progress at 2 and one byte in the bit buffer, and the next block goes on with the
            // second word.
            if (c->progress == 0) {
                const u32 k = MsgFieldKindOf(w);
                c->progress = k == MSG_FIELD_WORD3 ? 3 : k == MSG_FIELD_WORD2 ? 2 : 1;
            }
            while (c->progress) {
                if (!Read(c, 32, &v)) return Step::Wait;
                MsgRecordPut32(c->record, c->writePos, v);
                c->writePos += 4;
                --c->progress;
            }
            break;
        }
        case MSG_FIELD_INT:
        case MSG_FIELD_INT_ALT:
            // The stream carries n bytes, but the record slot is a full word: a 2-byte value still
            // advances writePos by 4.
            if (!Read(c, 8 * n, &v)) return Step::Wait;
            MsgRecordPut32(c->record, c->writePos, v);
            c->writePos += 4;
            break;
        case MSG_FIELD_BLOB:
        case MSG_FIELD_BLOB_ALT:
            if (!ReadBytes(c, c->writePos, n)) return Step::Wait;
            c->writePos += n;
            break;
        case MSG_FIELD_COUNT:
            if (!Read(c, 16, &v)) return Step::Wait;
            // Checked before the count is used, as the blob that follows is copied by it into
            // space reserved for n elements.
            if (v > n) return Fail(c, "count above its maximum"), Step::Failed;
            MsgRecordPut32(c->record, c->writePos, v);
            c->writePos += 4;
            // With a maximum of 10, a shift of 2 and a count of 3, 12 bytes are read while 40 are
            // reserved.
            c->blobLength = v << MsgFieldShiftOf(w);
            c->blobCapacity = n << MsgFieldShiftOf(w);
            break;
        case MSG_FIELD_VARBLOB:
        case MSG_FIELD_VARBLOB_ALT:
            if (!ReadBytes(c, c->writePos, c->blobLength)) return Step::Wait;
            // Advances by the capacity, not the received length, so the fields after the blob keep
            // fixed offsets.
            c->writePos += c->blobCapacity;
            break;
        case MSG_FIELD_STRING:
            if (!c->lengthKnown) {
                if (!Read(c, 16, &v)) return Step::Wait;
                // Equality is refused too, which leaves room for the terminator: with n 20, 19
                // units pass and 20 fail.
                if (v >= n) return Fail(c, "string length above its maximum"), Step::Failed;
                c->fieldLength = 2 * v;
                // Remembered so that a block ending inside the text does not make the next one
                // read the length again.
                c->lengthKnown = 1;
            }
            if (!ReadBytes(c, c->writePos, c->fieldLength)) return Step::Wait;
            c->record[c->writePos + c->fieldLength] = 0;
            c->record[c->writePos + c->fieldLength + 1] = 0;
            c->writePos += n << MsgFieldShiftOf(w);
            c->lengthKnown = 0;
            break;
        case MSG_FIELD_ARRAY:
            if (!Read(c, 8, &v)) return Step::Wait;
            if (v > n) return Fail(c, "array count above its maximum"), Step::Failed;
            MsgRecordPut32(c->record, c->writePos, v);
            c->writePos += 4;
            if (v == 0) {
                // Nothing of the group is sent: the message ends here.
                c->field = c->entry->wordCount;
                return Step::Done;
            }
            // The current pass reads the first element, so a count of 3 leaves two rewinds to
            // groupStart.
            c->elementsLeft = v - 1;
            c->groupStart = c->field + 1;
            break;
        default: KV_ASSERT(false);
    }
    ++c->field;
    return Step::Done;
}

// Decodes the reader's block. 0 when the connection failed.
u32 Decode(MsgConn* c, void* user) {
    // A lone byte of a message code may sit in the bit buffer, so that counts as input as well.
    while (c->cur != c->end || c->bitCount) {
        if (!c->entry) {
            u32 code;
            if (!Read(c, 16, &code)) return 1;
            c->code = code;
            c->entry = MsgChannelFindRecv(c->channel, code);
            if (!c->entry) return Fail(c, "no receiving entry");
            MsgRecordPut32(c->record, 0, code);
            // Word 0 of the descriptor is the code, which has just been read and stored in the
            // record's first 4 bytes.
            c->field = 1;
            c->writePos = 4;
            c->elementsLeft = 0;
            c->progress = 0;
            c->lengthKnown = 0;
        }
        // Does not test for remaining bytes, because a field may need none: a blob after a count
        // of 0 at the block's end still completes its message now.
        for (;;) {
            if (c->field == c->entry->wordCount) {
                if (!c->elementsLeft) break;
                --c->elementsLeft;
                c->field = c->groupStart;
            }
            const Step s = ReadField(c);
            if (s == Step::Wait) return 1;
            if (s == Step::Failed) return 0;
        }
        const MsgRecvEntry* entry = c->entry;
        // Cleared before the handler runs, so the connection no longer counts as being inside this
        // message.
        c->entry = nullptr;
        // The record area is reused for the next message, so a handler must copy what it wants to
        // keep. It must not destroy the connection either, as the loop reads it again afterwards.
        if (!entry->handler(c->record, user)) return Fail(c, "the handler refused it");
    }
    return 1;
}

// ---- Sending ----
void Flush(MsgConn* c) {
    const u32 now = Now();
    // Flushes of every origin are recorded, so those forced by a full buffer also use up the
    // limiter's allowance. The unsigned difference stays right when the clock wraps.
    if (c->window) {
        while (c->flushTimes.Count() && now - c->flushTimes.Peek() >= c->window) c->flushTimes.Pop();
        c->flushTimes.Push(now);
    }
    KV_ASSERT(c->state == MSG_CONN_ENCRYPTED);
    const u32 n = c->sendPos;
    u8 out[kMsgSendBufferBytes];
    // Encrypting moves sendCipher on by n bytes, even when there is no socket to send to.
    MsgRc4Crypt(&c->sendCipher, n, c->sendBuffer, out);
    if (c->socket) ExeIoSocketSend(c->socket, out, n);
    c->sendPos = 0;
    if (PropIsInteractive()) MsgPerfAdd(1, n + 52);
}

// The encoders call this with each piece of a message. With 1400 bytes waiting, a piece of 100
// fills the last 60, flushes, and leaves 40 at the start. A full buffer goes out whatever the
// limiter says.
void Append(void* context, const void* data, u32 length) {
    MsgConn* c = static_cast<MsgConn*>(context);
    const u8* p = static_cast<const u8*>(data);
    while (length) {
        u32 take = kMsgSendBufferBytes - c->sendPos;
        if (take > length) take = length;
        MemCopy(c->sendBuffer + c->sendPos, p, take);
        c->sendPos += take;
        p += take;
        length -= take;
        if (c->sendPos == kMsgSendBufferBytes) Flush(c);
    }
}

void AfterSend(MsgConn* c) {
    // Without a list the bytes wait until the buffer fills or MsgConnFlushNow is called.
    if (c->flushList) ListInsert(c->flushList->conns, c, LIST_INSERT_BEFORE, nullptr);
}

bool LimiterFull(MsgConn* c, u32 now) {
    if (!c->window) return false;
    while (c->flushTimes.Count() && now - c->flushTimes.Peek() >= c->window) c->flushTimes.Pop();
    // With a window of 1000 and a most of 4, flushes at 0, 10, 20 and 30 ms hold further passes
    // until 1000, when the first one expires.
    return c->flushTimes.Count() >= c->most;
}

bool NullConnection(MsgConn* c) {
    if (c) return false;
    // The exchange lets one caller in the process see 0, so the line is logged once.
    if (!s_nullSendLogged.exchange(1)) LogPrintA(2, "MsgConnSend: no connection; the message is dropped");
    return true;
}

// ---- Handshake ----
}  // namespace IMsgConn

u32 MsgConnOnServerKey(MsgConn* c, void* user, const u8* packet) {
    using namespace IMsgConn;
    u8 connectionKey[kMsgKeyBytes];
    MsgKeyXor(kMsgKeyBytes, connectionKey, kMsgKeyBytes, packet + 2, kMsgKeyBytes, c->key);
    // The state and both ciphers are set before the callback, so messages it sends are encoded
    // instead of dropped.
    c->state = MSG_CONN_ENCRYPTED;
    MsgRc4Init(&c->recvCipher, kMsgKeyBytes, connectionKey);
    // Both directions start from the same key state and then advance separately.
    c->sendCipher = c->recvCipher;
    MemZero(connectionKey, sizeof connectionKey);
    MemZero(c->key, sizeof c->key);
    if (!c->callback(user, 0)) return Fail(c, "the key was refused");
    return 1;
}

namespace IMsgConn {

// One whole handshake packet of length packet[1]. 0 fails.
u32 OnPacket(MsgConn* c, void* user, const u8* packet) {
    const u32 type = packet[0], length = packet[1];
    if (type == MSG_HS_SERVER_KEY && length == 22) return MsgConnOnServerKey(c, user, packet);
    if (type == MSG_HS_SERVER_NOTICE) {
        // The value takes bytes 2 to 5, so a shorter notice fails the connection without a
        // callback.
        if (length >= 6) c->callback(user, LeGet32(packet + 2));
        return Fail(c, "server notice during the handshake");
    }
    return Fail(c, "bad handshake packet");
}

// Handles handshake packets from the block until the key is agreed; a packet
// cut by the block waits for the next one. Advances *data. 0 fails.
u32 Handshake(MsgConn* c, void* user, const u8** data, u32* length) {
    // Stops as soon as the key is agreed; what remains of the block is already encrypted and is
    // left to MsgConnReceive.
    while (c->state == MSG_CONN_WAIT_KEY && (*length || c->handshakeCount)) {
        const u8* p = *data;
        u32 have = *length;
        // A packet lying whole in the block is handled in place. A length below 2 would not move
        // past its own header, so it goes to the gathering path, which rejects it.
        if (c->handshakeCount == 0 && have >= 2 && have >= p[1] && p[1] >= 2) {
            *data += p[1];
            *length -= p[1];
            if (!OnPacket(c, user, p)) return 0;
            continue;
        }
        // Gather the packet: its header first, then the rest.
        u32 want = c->handshakeCount < 2 ? 2 : c->handshake[1];
        // If one byte of a 22-byte packet came before, this takes 1 byte to finish the header, and
        // the next turn takes the other 20.
        u32 take = want - c->handshakeCount;
        if (take > have) take = have;
        MemCopy(c->handshake + c->handshakeCount, p, take);
        c->handshakeCount += take;
        *data += take;
        *length -= take;
        if (c->handshakeCount < 2) return 1;
        const u32 type = c->handshake[0], total = c->handshake[1];
        // Judged as soon as the header is complete, so a bad packet fails without waiting for its
        // body.
        if (total < 2 || type == MSG_HS_CLIENT_KEY || type > MSG_HS_SERVER_NOTICE ||
            (type == MSG_HS_SERVER_KEY && total != 22))
            return Fail(c, "bad handshake packet");
        if (c->handshakeCount < total) {
            if (!*length) return 1;
            continue;
        }
        c->handshakeCount = 0;
        if (!OnPacket(c, user, c->handshake)) return 0;
    }
    return 1;
}

}  // namespace IMsgConn

void MsgConnStartKeyExchange(MsgConn* c, u32 blockSize, const void* block) {
    using namespace IMsgConn;
    BigNum shared, client;
    BigNumInit(&shared);
    BigNumInit(&client);
    MsgKeyAgree(blockSize, block, kMsgKeyBytes, c->key, &shared, &client);
    u32 sharedLength = 0, clientLength = 0;
    const u8* k = BigNumBytes(&shared, &sharedLength);
    const u8* x = BigNumBytes(&client, &clientLength);
    // A shared number shorter than the key leaves zeros at the end: 18 bytes give two of them.
    MemZero(c->key, kMsgKeyBytes);
    MemCopy(c->key, k, sharedLength < kMsgKeyBytes ? sharedLength : kMsgKeyBytes);
    KV_ASSERT(clientLength <= kMsgKeyNumberBytes);
    u8 packet[2 + kMsgKeyNumberBytes];
    packet[0] = MSG_HS_CLIENT_KEY;
    // The length byte includes the 2-byte header.
    packet[1] = u8(clientLength + 2);
    MemCopy(packet + 2, x, clientLength);
    if (c->socket) ExeIoSocketSend(c->socket, packet, clientLength + 2);
    // The shared number is secret, so its words are wiped before they go back to the heap; the
    // client number was sent openly.
    MemZero(shared.words, size_t(shared.capacity) * 4);
    BigNumFree(&shared);
    BigNumFree(&client);
}

using namespace IMsgConn;

MsgConn* MsgConnCreate(ExeIoSocket* socket, u32 kind, MsgConnCallback callback, u32 paramSize,
                       const void* params, u32 seedLength, const void* seed) {
    KV_ASSERT(callback != nullptr);
    KV_ASSERT(seedLength == 0 || (seed && seedLength >= kMsgKeyBytes));
    u32 largest = 0;
    MsgChannel* channel = MsgChannelAcquire(kind, 0, &largest);
    if (!channel) return nullptr;
    MsgKeyParams check;
    // Validates the block before anything is allocated. From here on, a failure must give the
    // channel reference back.
    if (!MsgKeyParamsRead(paramSize, params, &check)) {
        LogPrintA(2, "MsgConnCreate: no valid key-agreement block (%u bytes) for kind %u", paramSize, kind);
        MsgChannelRelease(channel);
        return nullptr;
    }
    // One block holds the connection and, behind it, a record area big enough for the channel's
    // largest receiving message. MsgConnDestroy therefore runs the destructor by hand and frees
    // the block.
    void* block = MemAlloc(sizeof(MsgConn) + largest, MEM_ZERO, __FILE_NAME__, __LINE__);
    MsgConn* c = new (block) MsgConn;
    c->record = static_cast<u8*>(block) + sizeof(MsgConn);
    c->recordCapacity = largest;
    c->socket = socket;
    c->kind = kind;
    c->channel = channel;
    c->callback = callback;
    if (seedLength)
        MemCopy(c->key, seed, kMsgKeyBytes);
    else
        CredRandomBytes(kMsgKeyBytes, c->key);
    // Needs the seed in c->key and the socket in place, since it sends the client key at once.
    MsgConnStartKeyExchange(c, paramSize, params);
    return c;
}

void MsgConnDestroy(MsgConn* conn, u32 freeSocket, u32 propIndex) {
    KV_ASSERT(conn);
    MsgChannelRelease(conn->channel);
    if (freeSocket && conn->socket) ExeIoSocketFree(conn->socket);
    if (propIndex) {
        auto* list = static_cast<TArray<MsgConn*>*>(PropGet(kPropSlotMsgConn));
        // Index 0 means that the connection is not listed; any other index must name this
        // connection.
        KV_ASSERT(list && propIndex < list->Count() && (*list)[propIndex] == conn);
        (*list)[propIndex] = nullptr;
    }
    // A waiting connection is still linked, and the next pass would follow the link into freed
    // memory.
    LinkUnlink(&conn->flushLink);
    MemZero(&conn->recvCipher, sizeof conn->recvCipher);
    MemZero(&conn->sendCipher, sizeof conn->sendCipher);
    conn->~MsgConn();
    MemFree(conn);
}

u32 MsgConnReceive(MsgConn* conn, const void* data, u32 length, void* user) {
    KV_ASSERT(conn && (data || !length));
    if (PropIsInteractive()) MsgPerfAdd(0, length + 52);
    if (!conn->alive) return 0;
    const u8* p = static_cast<const u8*>(data);
    // Takes what it needs from p and length. If the key is still missing afterwards, length is 0
    // and the loop below does not run.
    if (conn->state == MSG_CONN_WAIT_KEY && !Handshake(conn, user, &p, &length)) return 0;
    u8 plain[4096];
    while (length) {
        // Decrypts in pieces, leaving the caller's data unchanged: 10000 bytes go as 4096, 4096
        // and 1808.
        const u32 n = length < sizeof plain ? length : u32(sizeof plain);
        MsgRc4Crypt(&conn->recvCipher, n, p, plain);
        p += n;
        length -= n;
        conn->cur = plain;
        conn->end = plain + n;
        const u32 ok = Decode(conn, user);
        // Both pointed into the stack buffer, which ends with this call.
        conn->cur = conn->end = nullptr;
        if (!ok) return 0;
    }
    return 1;
}

void MsgConnSend(MsgConn* conn, u32 size, const void* record) {
    if (NullConnection(conn)) return;
    KV_ASSERT(record && size >= 4);
    if (conn->state == MSG_CONN_WAIT_KEY) return;
    // The record's first word is the message code, which selects the descriptor.
    const MsgSendEntry* e = MsgChannelFindSend(conn->channel, MsgRecordGet32(record, 0));
    MsgEncodeRecord(e->descriptor, e->wordCount, record, size, Append, conn);
    AfterSend(conn);
}

void MsgConnSendArgs(MsgConn* conn, const uintptr_t* words, u32 count) {
    if (NullConnection(conn)) return;
    KV_ASSERT(words && count);
    if (conn->state == MSG_CONN_WAIT_KEY) return;
    const MsgSendEntry* e = MsgChannelFindSend(conn->channel, u32(words[0]));
    MsgEncodeArgs(e->descriptor, e->wordCount, words, count, Append, conn);
    AfterSend(conn);
}

void MsgConnFlushNow(MsgConn* conn) {
    KV_ASSERT(conn);
    // Does not ask the limiter. If the connection is in a flush list it stays there, and the next
    // pass removes it once it finds nothing to send.
    if (conn->sendPos) Flush(conn);
}

void MsgConnSetNagle(MsgConn* conn, u32 enabled) {
    KV_ASSERT(conn);
    if (conn->socket) ExeIoSocketSetNagle(conn->socket, enabled);
}

void MsgConnSetFlushLimit(MsgConn* conn, u32 windowMs, u32 most) {
    KV_ASSERT(conn && windowMs != 0);
    // A window of 0 means no limiter, hence the assertion. A most of 0 would hold back every pass.
    conn->window = windowMs;
    conn->most = most;
}

void MsgConnSetFlushList(MsgConn* conn, MsgFlushList* list) {
    KV_ASSERT(conn);
    // Leaves the old list at once, but joins the new one with the next message sent.
    LinkUnlink(&conn->flushLink);
    conn->flushList = list;
}

u32 MsgConnGetState(const MsgConn* conn) {
    return conn->state;
}

u32 MsgConnIsAlive(const MsgConn* conn) {
    return conn->alive;
}

u32 MsgConnGetPending(const MsgConn* conn) {
    return conn->sendPos;
}

u32 MsgConnIsMidMessage(const MsgConn* conn) {
    if (conn->state == MSG_CONN_WAIT_KEY) return conn->handshakeCount != 0;
    // A leftover bit buffer without an entry is the first byte of a message code.
    return conn->entry != nullptr || conn->bitCount != 0;
}

MsgFlushList* MsgFlushListCreate(u32 intervalMs) {
    MsgFlushList* list = new MsgFlushList;
    ListInitOffset(list->conns, ListLinkOffset(&MsgConn::flushLink));
    list->interval = intervalMs;
    // Makes the first pass due at once: with an interval of 50 at time 1000, lastPass is 949 and
    // the wait is -1 ms.
    list->lastPass = Now() - intervalMs - 1;
    return list;
}

void MsgFlushListDestroy(MsgFlushList* list) {
    KV_ASSERT(list);
    while (MsgConn* c = ListFirst(list->conns)) {
        ListUnlink(list->conns, c);
        c->flushList = nullptr;
    }
    delete list;
}

float MsgFlushListGetWait(const MsgFlushList* list) {
    KV_ASSERT(list);
    if (ListIsEmpty(list->conns)) return std::numeric_limits<float>::infinity();
    // Signed, so an overdue pass gives a negative wait. An interval of 50 with a last pass at 1000
    // gives 0.03 at time 1020.
    return float(s32(list->interval + list->lastPass - Now())) * 0.001f;
}

void MsgFlushListFlush(MsgFlushList* list) {
    KV_ASSERT(list);
    const u32 now = Now();
    list->lastPass = now;
    MsgConn* next = nullptr;
    for (MsgConn* c = ListFirst(list->conns); c; c = next) {
        // Fetched first, because unlinking c would lose the way on. A connection held by the
        // limiter stays linked for a later pass.
        next = ListNext(list->conns, c);
        if (c->sendPos == 0) {
            ListUnlink(list->conns, c);
        } else if (!LimiterFull(c, now)) {
            Flush(c);
            ListUnlink(list->conns, c);
        }
    }
}

void MsgPerfAdd(u32 direction, u32 bytes) {
    KV_ASSERT(direction <= 1);
    PerfDirection& d = P().dir[direction];
    // Clears the low 9 bits, so 1300 falls in the slot that starts at 1024.
    const u32 t = Now() & ~511u;
    if (d.slots[d.current.load()].start.load() != t) {
        std::lock_guard<std::mutex> g(P().lock);
        const u32 cur = d.current.load();
        // Tested again under the lock, as another thread may have opened the slot meanwhile.
        if (d.slots[cur].start.load() != t) {
            const u32 next = (cur + 1) % 8;
            d.slots[next].start.store(t);
            // The new slot inherits the total and is filled in before current points to it, so
            // adders that skip the lock find it ready.
            d.slots[next].cumulative.store(d.slots[cur].cumulative.load());
            d.current.store(next);
        }
    }
    d.slots[d.current.load()].cumulative.fetch_add(bytes);
}

u32 MsgPerfGetRate(u32 direction) {
    KV_ASSERT(direction <= 1);
    PerfDirection& d = P().dir[direction];
    std::lock_guard<std::mutex> g(P().lock);
    const u32 t = Now() & ~511u;
    const u32 cur = d.current.load();
    // Walks from the oldest slot towards the newest and measures from the first one at most 4096
    // ms old.
    for (u32 i = (cur + 1) % 8; i != cur; i = (i + 1) % 8) {
        const u32 start = d.slots[i].start.load();
        if (t - start > 4096) continue;
        // Avoids a division by zero.
        if (start == t) return 0;
        // Bytes per second: totals of 5000 at 1024 and 9096 now, with t at 3072, give 4096 * 1000
        // / 2048 = 2000.
        return u32(u64(d.slots[cur].cumulative.load() - d.slots[i].cumulative.load()) * 1000 / (t - start));
    }
    return 0;
}

void MsgSetClock(u32 (*now)()) {
    s_clock = now;
}

void MsgPerfReset() {
    std::lock_guard<std::mutex> g(P().lock);
    for (PerfDirection& d : P().dir) {
        d.current.store(0);
        for (PerfSlot& s : d.slots) {
            s.start.store(0);
            s.cumulative.store(0);
        }
    }
}

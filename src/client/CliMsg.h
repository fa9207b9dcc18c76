#pragma once
// How every game module talks on the game connection. All module channels
// share one channel (protocol 0, sub-protocol 0), so that each direction has
// one id space. A module:
// - writes its message formats once, in a constexpr table header (word 0 the
//   id, then one field word per field, from the named field constants of its
//   channel; fields of one meaning use one constant everywhere), which the
//   loopback test server reads too, with the directions swapped;
// - registers them with one registration function of its own, called from
//   CliRegisterAll (never from a static initialiser: a static library drops
//   what nothing refers to, and a restart of the server connection drops the
//   whole channel);
// - handles each received id in a handler that reads the record slot by slot
//   (CliRecord), checks every value before it changes any state, drops a bad
//   message with one log line and returns 1: only broken framing closes the
//   connection. An unpacking handler only converts the slots into the
//   arguments of a module operation;
// - sends each of its ids from one sender, which builds the record on its
//   stack (slot 0 the id, then the fields in order, strings and arrays at
//   their full room) and hands it to CliSend. Senders report nothing.

#include "base/rtl/Mem.h"
#include "base/rtl/Types.h"
#include "client/CliNotify.h"
#include "net/gc/GcMsgTables.h"
#include "net/msg/MsgChannel.h"
#include "net/msg/MsgConn.h"

#include <cstddef>
#include <initializer_list>
#include <string>
#include <vector>

// Field-type words of the wire kinds that the channels share: bits 0-3 the
// kind, 4-7 a shift, 8 and up a count. Kinds 0 to 3 ignore the high digits.
constexpr u32 kCliFieldU8 = 0x104;
constexpr u32 kCliFieldU16 = 0x204;
constexpr u32 kCliFieldU32 = 0x404;
constexpr u32 kCliFieldWord = 0x10;
constexpr u32 kCliFieldWord2 = 0x12;
constexpr u32 kCliFieldWord3 = 0x3;
constexpr u32 kCliFieldArrayElements = 0x6;

constexpr u32 kCliProtocol = 0;
constexpr u32 kCliSubProtocol = 0;

// Registers a module's formats on the shared channel; handlerFor names the
// handler of each received id. Nothing may hold the channel meanwhile.
template <size_t S, size_t R>
void CliChannelRegister(const GcMsgFormat (&send)[S], const GcMsgFormat (&recv)[R],
                        MsgHandlerProc (*handlerFor)(u32 id)) {
    std::vector<MsgSendEntry> s;
    for (const GcMsgFormat& f : send) s.push_back({f.words, f.count});
    std::vector<MsgRecvEntry> r;
    for (const GcMsgFormat& f : recv) r.push_back({f.words, f.count, handlerFor(f.words[0])});
    MsgChannelRegister(kCliProtocol, kCliSubProtocol, s.data(), u32(s.size()), r.data(), u32(r.size()));
}

// Reads a received record slot by slot (the record may sit at any address).
struct CliRecord {
    explicit CliRecord(const void* record) : p(static_cast<const u8*>(record)) {}
    u32 Id() const {
        u32 v;
        MemCopy(&v, p, 4);
        return v;
    }
    u32 U32() {
        u32 v;
        MemCopy(&v, p + at, 4);
        at += 4;
        return v;
    }
    // A float slot, bit for bit.
    float F32() {
        float v;
        MemCopy(&v, p + at, 4);
        at += 4;
        return v;
    }
    // A string slot of `units` room. Units below 32 other than line feed are
    // dropped: server text must not carry control codes into coded strings.
    std::u16string Text(u32 units) {
        std::u16string t;
        for (u32 i = 0; i + 1 < units; ++i) {
            const char16_t c = char16_t(p[at + 2 * i] | p[at + 2 * i + 1] << 8);
            if (!c) break;
            if (c >= 32 || c == u'\n') t += c;
        }
        at += 2 * units;
        return t;
    }
    // A string slot as it came, for coded strings: their checks come later.
    std::u16string RawText(u32 units) {
        std::u16string t;
        for (u32 i = 0; i + 1 < units; ++i) {
            const char16_t c = char16_t(p[at + 2 * i] | p[at + 2 * i + 1] << 8);
            if (!c) break;
            t += c;
        }
        at += 2 * units;
        return t;
    }
    void Bytes(void* out, u32 n) {
        MemCopy(out, p + at, n);
        at += n;
    }
    const u8* Here() const { return p + at; }
    void Skip(u32 n) { at += n; }
    const u8* p;
    u32 at = 4;
};

// Builds a record to send, slot by slot.
template <u32 Bytes>
struct CliOutRecord {
    explicit CliOutRecord(u32 id) { Put(id); }
    void Put(u32 v) {
        MemCopy(bytes + size, &v, 4);
        size += 4;
    }
    void PutF(float v) {
        MemCopy(bytes + size, &v, 4);
        size += 4;
    }
    void PutBytes(const void* data, u32 n) {
        MemCopy(bytes + size, data, n);
        size += n;
    }
    // An array: the count slot, then `room` words (unused ones zero).
    void PutList(u32 room, u32 count, const u32* values) {
        Put(count);
        for (u32 i = 0; i < room; ++i) Put(i < count ? values[i] : 0);
    }
    // A byte array: the count slot, then `room` bytes.
    void PutByteList(u32 room, u32 count, const u8* values) {
        Put(count);
        for (u32 i = 0; i < room; ++i) bytes[size + i] = i < count ? values[i] : 0;
        size += room;
    }
    // A string slot of `units` room, cut to units - 1 and terminated.
    void PutText(const char16_t* text, u32 units) {
        u32 i = 0;
        for (; text && text[i] && i + 1 < units; ++i) {
            bytes[size + 2 * i] = u8(text[i]);
            bytes[size + 2 * i + 1] = u8(text[i] >> 8);
        }
        for (; i < units; ++i) bytes[size + 2 * i] = bytes[size + 2 * i + 1] = 0;
        size += 2 * units;
    }
    u8 bytes[Bytes];
    u32 size = 0;
};

// Sends a built record on the game connection; nothing while there is none.
template <u32 N>
void CliSend(const CliOutRecord<N>& r) {
    if (MsgConn* conn = CliGetGameConn()) MsgConnSend(conn, r.size, r.bytes);
}

// Sends a record of word slots only.
template <u32 N>
void CliSendWords(u32 id, std::initializer_list<u32> words) {
    CliOutRecord<N> r(id);
    for (u32 w : words) r.Put(w);
    CliSend(r);
}

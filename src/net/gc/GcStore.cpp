/*
 * Each public call builds one heap-allocated request holding a zeroed result block and an ordered
 * argument list, then queues it and runs the queue. When the request is sent, the list becomes an
 * array of machine words for the authentication connection. Replies come back through
 * GcStoreOnAuthMessage, which finds the waiting request by serial and writes fields into its block
 * from byte 4 on. Completion puts the result code into the first four bytes and posts the block as
 * the request's event. The operation number kept in the request decides which replies may touch
 * it, because block sizes differ by operation.
 */
#include "net/gc/GcStore.h"

#include "base/rtl/ByteLe.h"
#include "base/rtl/EdAssert.h"
#include "base/rtl/Log.h"
#include "base/rtl/Mem.h"
#include "base/rtl/Str.h"
#include "net/gc/GcAuthCmd.h"
#include "net/gc/GcConn.h"
#include "net/gc/GcRecord.h"
#include "net/gc/GcReq.h"
#include "net/msg/ZthEncrypt.h"

#include <string.h>
#include <string>
#include <vector>

namespace {

using Text = std::u16string;

// Byte offsets in the catalogue block. Sixteen header bytes come first, then 128 values of 4 bytes
// (16 + 512 = 528), twelve columns of 512 bytes (528 + 6144 = 6672) and 128 texts of 32 bytes,
// which end at 10768.
constexpr u32 kCatValue = 16;
constexpr u32 kCatWords = 528;
constexpr u32 kCatText = 6672;
static_assert(kCatText + kGcStoreMaxEntries * 32 == kGcStoreCatalogueBytes);

// units counts the terminator, so a limit of 64 keeps at most 63 characters. A null text gives an
// empty one.
Text Cut(const char16_t* text, u32 units) {
    Text t;
    for (u32 i = 0; text && text[i] && i + 1 < units; ++i) t += text[i];
    return t;
}

// Arguments are recorded in message order while the request is built and turned into words only
// when it is sent. Everything a word points to is owned by the request, so the caller's buffers
// may go as soon as the public call returns.
class StoreRequest : public GcTransaction {
public:
    StoreRequest(u32 operation, u32 event, u32 payloadBytes)
        : GcTransaction(operation, 0, kGcKindAuth), event(event), block(payloadBytes, 0) {}
    ~StoreRequest() override {
        for (Text& t : texts) explicit_bzero(t.data(), t.size() * 2);
        explicit_bzero(credentials, sizeof credentials);
    }
    // Texts get their address here and not in AddText: a growing vector moves its strings, and a
    // short string keeps its characters inside the moved object. The n-th TextAt argument takes
    // the n-th text, so the two lists must be filled together.
    void SendRequest() override {
        std::vector<uintptr_t> w;
        u32 nextText = 0;
        for (const Arg& a : args) {
            switch (a.kind) {
                case Arg::Serial: w.push_back(serial); break;
                case Arg::Value: w.push_back(a.value); break;
                case Arg::TextAt: w.push_back(uintptr_t(texts[nextText++].c_str())); break;
                case Arg::Pointer: w.push_back(a.value); break;
            }
        }
        GcAuthSend(w.data(), u32(w.size()));
    }
    // Bytes 0 to 3 of every block are reserved for the result, which is why replies start writing
    // at byte 4.
    void Complete() override {
        LePut32(block.data(), result);
        GcPostUi(event, u32(block.size()), block.data());
    }

    struct Arg {
        enum Kind { Serial, Value, TextAt, Pointer } kind;
        uintptr_t value;
    };
    void Serial() { args.push_back({Arg::Serial, 0}); }
    void Value(u32 v) { args.push_back({Arg::Value, v}); }
    void AddText(const char16_t* t, u32 units) {
        texts.push_back(Cut(t, units));
        args.push_back({Arg::TextAt, 0});
    }
    void Pointer(const void* p) { args.push_back({Arg::Pointer, uintptr_t(p)}); }
    // Sends the count and then the address of a private copy. keep must be a member of this
    // request and must not be resized afterwards, or the recorded address goes stale.
    void List(u32 count, const u32* values, std::vector<u32>* keep) {
        keep->assign(values, values + count);
        Value(count);
        Pointer(keep->data());
    }

    u32 event;
    std::vector<u8> block;
    std::vector<Arg> args;
    std::vector<Text> texts;
    std::vector<u32> first, second;
    u8 credentials[kZthCipherBytes] = {};
};

// Returns null for an unknown serial, a request that is not waiting, or one of another family, so
// a late or stray reply changes nothing. The cast is valid only while operations 0x1C to 0x24 are
// used by StoreRequest alone.
StoreRequest* Awaiting(u32 serial) {
    GcTransaction* t = GcFindRequest(serial);
    if (!t || t->state != kGcReqAwaiting) return nullptr;
    const u32 op = t->Operation();
    return op >= 0x1C && op <= 0x24 ? static_cast<StoreRequest*>(t) : nullptr;
}

// The run may send the request straight away, so all its arguments must be in place before this
// call.
void Queue(StoreRequest* r) {
    GcQueueRequest(r);
    GcRunRequests();
}

}  // namespace

// 0x1C names the request inside the client; the first word, 0x1D, is the message code that goes
// out. The two numberings are separate throughout this code.
void GcStoreSendValue(u32 a) {
    StoreRequest* r = new StoreRequest(0x1C, kGcStoreEventResult, 4);
    r->Value(0x1D);
    r->Serial();
    r->Value(a);
    Queue(r);
}

// Both catalogue calls share operation 0x1D and differ only in the code sent, so their replies
// take the same path.
static void ReadCatalogue(u32 code) {
    StoreRequest* r = new StoreRequest(0x1D, kGcStoreEventCatalogue, kGcStoreCatalogueBytes);
    r->Value(code);
    r->Serial();
    Queue(r);
}

void GcStoreReadCatalogue() {
    ReadCatalogue(0x27);
}

void GcStoreReadCatalogue2() {
    ReadCatalogue(0x30);
}

void GcStoreSendOrder(u32 a, u32 b, u32 c, u32 d, u32 e, const char16_t* const texts[16]) {
    static const u32 units[16] = {64, 16, 256, 32, 28, 28, 32, 32, 28, 4, 32, 4, 28, 12, 20, 64};
    StoreRequest* r = new StoreRequest(0x1E, kGcStoreEventResult, 8);
    r->Value(0x1F);
    r->Serial();
    for (u32 v : {a, b, c, d, e}) r->Value(v);
    // A null array still yields sixteen empty texts, which keeps the number of words in the
    // message constant.
    for (u32 i = 0; i < 16; ++i) r->AddText(texts ? texts[i] : nullptr, units[i]);
    Queue(r);
}

void GcStoreSendText(const char16_t* text, const char16_t* shortText) {
    StoreRequest* r = new StoreRequest(0x1F, kGcStoreEventResult, 8);
    r->Value(0x24);
    r->Serial();
    r->AddText(text, 64);
    r->AddText(shortText, 16);
    Queue(r);
}

void GcStoreCheckout(u32 count, const u32* first, const u32* second, u32 a1, u32 a2, u32 a3, u32 a4, u32 a5,
                     const char16_t* const texts[14]) {
    KV_ASSERT(count <= kGcStoreMaxEntries && texts);
    static const u32 units[14] = {64, 64, 28, 4, 4, 32, 12, 8, 32, 28, 64, 64, 10, 6};
    StoreRequest* r = new StoreRequest(0x20, kGcStoreEventCheckout, kGcStorePricedBytes);
    // The private texts go into the credential block at once and are wiped.
    Text t6 = Cut(texts[5], units[5]);
    Text t14 = Cut(texts[13], units[13]);
    const u32 made = ZthEncryptCredentials(sizeof r->credentials, r->credentials, t6.c_str(), t14.c_str());
    // The clear field shows only the last four characters of T6.
    const Text tail = t6.size() > 4 ? t6.substr(t6.size() - 4) : t6;
    // The wipe has to come after both the encryption and the tail, since each reads t6. For a
    // ten-character T6 the tail starts at index 6; one of four characters or fewer is taken whole.
    explicit_bzero(t6.data(), t6.size() * 2);
    explicit_bzero(t14.data(), t14.size() * 2);
    if (!made) {
        LogPrintA(2, "Store checkout refused: the credential block could not be made");
        // The refused request carries no arguments. Its result is set before it is queued, so the
        // refusal is reported through the queue like any other outcome.
        r->result = kGcStoreResultNoCredentials;
        Queue(r);
        return;
    }
    r->Value(0x36);
    r->Serial();
    for (u32 v : {a1, a2, a3, a4, a5}) r->Value(v);
    r->Pointer(r->credentials);
    r->AddText(tail.c_str(), 32);
    for (u32 i = 0; i < 14; ++i) {
        // T6 has already gone out as its tail, ahead of the other texts, and T14 is left out of
        // the clear fields altogether.
        if (i == 5 || i == 13) continue;
        // A one-digit first part is padded: "1/29" becomes "01/29". Cutting to 7 units first
        // leaves at most 6 characters, so with the added zero the text still fits 8 units. The
        // test of the first character keeps an empty text from being read past its end.
        if (i == 7 && texts[7] && texts[7][0] && texts[7][1] == u'/') {
            const Text t8 = u"0" + Cut(texts[7], units[7] - 1);
            r->AddText(t8.c_str(), units[7]);
            continue;
        }
        r->AddText(texts[i], units[i]);
    }
    r->List(count, first, &r->first);
    r->List(count, second, &r->second);
    Queue(r);
}

void GcStorePhoneOrder(u32 a, u32 b, u32 c, const char16_t* text) {
    StoreRequest* r = new StoreRequest(0x21, kGcStoreEventPhoneOrder, kGcStorePricedBytes);
    r->Value(0x33);
    r->Serial();
    for (u32 v : {a, b, c}) r->Value(v);
    r->AddText(text, 18);
    Queue(r);
}

void GcStorePhoneQuery(u32 a, u32 b) {
    // 92 bytes: the result, two words, then texts of 4, 20 and 16 units at offsets 12, 20 and 60.
    StoreRequest* r = new StoreRequest(0x22, kGcStoreEventPhoneQuery, 12 + 2 * (4 + 20 + 16));
    r->Value(0x34);
    r->Serial();
    r->Value(a);
    r->Value(b);
    Queue(r);
}

void GcStorePriceCart(u32 count, const u32* first, const u32* second) {
    KV_ASSERT(count <= kGcStoreMaxEntries);
    // 168 bytes: the priced part (36), a count, and two lists of sixteen words.
    StoreRequest* r = new StoreRequest(0x23, kGcStoreEventCart, kGcStorePricedBytes + 4 + 64 + 64);
    r->Value(0x2B);
    r->Serial();
    r->List(count, first, &r->first);
    r->List(count, second, &r->second);
    Queue(r);
}

void GcStoreRequest() {
    StoreRequest* r = new StoreRequest(0x24, kGcStoreEventRequest, 4);
    r->Value(0x2D);
    r->Serial();
    Queue(r);
}

// Fields are read in message order, serial first. Most replies only fill the block; 0x1D also
// finishes the catalogue request. The return is 0 only for a 0x1F whose two counts differ, and 1
// otherwise, even for unknown codes and stale serials.
int GcStoreOnAuthMessage(u32 code, const void* record) {
    GcRec r(record);
    StoreRequest* s = nullptr;
    switch (code) {
        case 0x1C:
            // Operation 0x1C is left out because its block has only four bytes and a write at byte
            // 4 would overrun it.
            if ((s = Awaiting(r.Int())) && s->Operation() >= 0x1E && s->Operation() <= 0x20) {
                LePut32(s->block.data() + 4, r.Int());
            }
            return 1;
        case 0x1E:
            if ((s = Awaiting(r.Int())) && (s->Operation() == 0x20 || s->Operation() == 0x21 || s->Operation() == 0x23)) {
                u32 v[8];
                // All eight words are read before any is stored, because the block holds them in
                // another order: v[2] comes ahead of v[1].
                for (u32& x : v) x = r.Int();
                u8* b = s->block.data();
                LePut32(b + 4, v[0]);
                LePut32(b + 8, v[2]);
                LePut32(b + 12, s->Operation() == 0x23 ? 0 : v[1]);
                LePut32(b + 16, v[3]);
                LePut32(b + 20, v[4]);
                float f;
                MemCopy(&f, &v[5], 4);
                // The sixth word holds the bits of a float, and its sign is turned: 2.5 arrives,
                // -2.5 is posted.
                f = -f;
                MemCopy(b + 24, &f, 4);
                LePut32(b + 28, v[6]);
                LePut32(b + 32, v[7]);
            }
            return 1;
        case 0x23:
            if ((s = Awaiting(r.Int())) && s->Operation() == 0x1D) {
                u8* b = s->block.data();
                // The count in the header doubles as the index of the next entry; it starts at 0
                // because the block is zeroed. Entry 5 puts its value at 36 and its text at 6832.
                const u32 n = LeGet32(b + 12);
                // An entry beyond the 128th ends the request with result 10 before anything is
                // written past the tables.
                if (n >= kGcStoreMaxEntries) {
                    s->state = kGcReqFinished;
                    s->result = 10;
                    return 1;
                }
                LePut32(b + kCatValue + 4 * n, r.Int());
                // Three tables of four columns, stored column by column: entry 5 in table 1,
                // column 2 lands at 528 + 2048 + 1024 + 20 = 3620.
                for (u32 table = 0; table < 3; ++table)
                    for (u32 k = 0; k < 4; ++k) LePut32(b + kCatWords + 2048 * table + 512 * k + 4 * n, r.Int());
                char16_t text[16];
                r.Str(text, 16, 16);
                for (u32 i = 0; i < 16; ++i) LePut16(b + kCatText + 32 * n + 2 * i, text[i]);
                // Zeroes every unit from the first null on, so leftovers behind the terminator are
                // not posted.
                for (u32 i = 0, end = 0; i < 16; ++i) {
                    if (!text[i]) end = 1;
                    if (end) LePut16(b + kCatText + 32 * n + 2 * i, 0);
                }
                LePut32(b + 12, n + 1);
            }
            return 1;
        case 0x1D:
            if ((s = Awaiting(r.Int())) && s->Operation() == 0x1D) {
                LePut32(s->block.data() + 4, r.Int());
                LePut32(s->block.data() + 8, r.Int());
                s->state = kGcReqFinished;
            }
            return 1;
        case 0x1F: {
            const u32 serial = r.Int();
            const u32 n1 = r.Int();
            u32 l1[16], l2[16];
            for (u32& x : l1) x = r.Int();
            const u32 n2 = r.Int();
            for (u32& x : l2) x = r.Int();
            if (n1 != n2) {
                // The cart request ends with 7 whatever the socket thread has
                // done with the closing connection by the time the queue steps.
                if ((s = Awaiting(serial)) && s->Operation() == 0x23) {
                    s->state = kGcReqFinished;
                    s->result = kGcResultLost;
                }
                LogPrintA(2, "Auth server message 0x1F: the two list counts differ (%u, %u)", n1, n2);
                return 0;
            }
            if ((s = Awaiting(serial)) && s->Operation() == 0x23) {
                // The count goes to byte 36, the message's second list to 40 and its first list to
                // 104.
                u8* b = s->block.data() + kGcStorePricedBytes;
                LePut32(b, n1);
                // Past the count the decoder's record still holds earlier replies.
                for (u32 i = 0; i < 16; ++i) LePut32(b + 4 + 4 * i, i < n1 ? l2[i] : 0);
                for (u32 i = 0; i < 16; ++i) LePut32(b + 68 + 4 * i, i < n1 ? l1[i] : 0);
            }
            return 1;
        }
        case 0x24:
            if ((s = Awaiting(r.Int())) && s->Operation() == 0x22) {
                u8* b = s->block.data();
                LePut32(b + 4, r.Int());
                LePut32(b + 8, r.Int());
                char16_t t[20];
                u32 at = 12;
                for (u32 units : {4u, 20u, 16u}) {
                    r.Str(t, units, units);
                    // Copying stops at the null, but the offset moves on by the full field width,
                    // so each text keeps its fixed place.
                    for (u32 i = 0; i < units && t[i]; ++i) LePut16(b + at + 2 * i, t[i]);
                    at += 2 * units;
                }
            }
            return 1;
        default: return 1;
    }
}

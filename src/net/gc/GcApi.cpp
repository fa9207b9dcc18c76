/*
 * Carries out account, login and character operations against the auth server and keeps the
 * resulting login state. A public call builds a LoginRequest or OpRequest and queues it; its send
 * step puts the request's serial into the message, and GcApiOnAuthMessage uses that serial to find
 * the request and fill in the reply. Once the request has a result, its Complete step updates the
 * shared state and posts one UI event. The state in s and the lists beside it is process-wide, and
 * GcApiStart may run again only after GcApiShutdown.
 */
#include "net/gc/GcApi.h"

#include "base/rtl/ByteLe.h"
#include "base/rtl/EdAssert.h"
#include "base/rtl/Log.h"
#include "base/rtl/Mem.h"
#include "base/rtl/Str.h"
#include "base/rtl/Time.h"
#include "events/EvtApi.h"
#include "net/gc/GcAuthCmd.h"
#include "net/gc/GcConn.h"
#include "net/gc/GcGameCmd.h"
#include "net/gc/GcPortal.h"
#include "net/gc/GcRecord.h"
#include "net/gc/GcReq.h"
#include "net/gc/GcSrv.h"
#include "net/gc/GcStore.h"
#include "net/msg/Cred.h"
#include "net/msg/MsgConn.h"
#include "platform/system/Param.h"

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <string.h>
#include <vector>

namespace {

using Text = std::u16string;

// One character as raw bytes, handed out unchanged by the getters. Offset 0 is a status word, 4
// the appearance size, 8 a 16-byte key, 24 the name in 20 units, 64 the appearance and 128 one
// more value.
struct Character {
    u8 bytes[kGcCharacterBytes];
};
static_assert(sizeof(Character) == 132);

// Process-wide login state.
struct LoginState {
    // Holds the lower-cased name of the last successful login, which is why ForgetOtherAccount
    // lowers a name before comparing it.
    char16_t account[kGcAccountUnits];
    // Kept after a direct login so that GcLogin, called without account, password and second name,
    // can log in again.
    u8 passwordHash[20];
    char16_t character[kGcNameUnits];
    char16_t secondName[kGcNameUnits];
    char16_t portalAccount[kGcAccountUnits];
    char16_t portalPassword[kGcPasswordUnits];
    char16_t portalCharacter[kGcNameUnits];
    char16_t portalGameAccount[kGcAccountUnits];
    // Parks GcLogin's "no character given" until the portal has answered and GcApiPortalLogin
    // builds the real request.
    bool portalNoCharacter;
    u8 accountKey[16];
    u8 playKey[16];
    u32 accountLanguage;
    u32 districtLanguage;
    u32 accountCode;
    u32 valueB;
    u32 usedCount;
    u64 access1, access2;
    // Set by message 0x14. Values 2 and 3 stop GcChangeAccountName from replacing the stored
    // account name.
    u32 accountState;
};
LoginState s;
// Pairs of id and count, kept sorted because GcGetAccountIdCount searches them by bisection.
std::vector<std::pair<u16, u16>> s_idCounts;
std::vector<Character> s_characters;
std::vector<std::vector<u8>> s_messages;
std::vector<u8> s_serverData;
// Is -1 until the server's data has arrived, 0 while s_serverData matches the server, and
// otherwise the result of the last failed upload.
s32 s_serverDataStatus = -1;
MsgFlushList* s_flushList = nullptr;
bool s_started = false;

void Wipe(void* p, size_t n) {
    // Unlike a plain memset, explicit_bzero is not optimised away when the buffer is about to go
    // out of use.
    explicit_bzero(p, n);
}

// Writes fixed-width little-endian fields into an event payload.
struct Payload {
    std::vector<u8> b;
    void U32(u32 v) {
        u8 t[4];
        LePut32(t, v);
        b.insert(b.end(), t, t + 4);
    }
    void Raw(const void* p, u32 n) { b.insert(b.end(), static_cast<const u8*>(p), static_cast<const u8*>(p) + n); }
    // Fills exactly 2 * units bytes whatever the text length, so the fields behind it keep their
    // fixed offsets. "Ann" in 20 units gives 6 bytes of text and 34 zero bytes; a longer text is
    // cut to units - 1, and null gives all zeros.
    void Str(const char16_t* text, u32 units) {
        u32 i = 0;
        for (; text && text[i] && i + 1 < units; ++i) {
            b.push_back(u8(text[i]));
            b.push_back(u8(text[i] >> 8));
        }
        b.insert(b.end(), 2 * (units - i), 0);
    }
};

void PutStr(u8* at, const char16_t* text, u32 units) {
    // Clearing the whole field first removes the tail of a longer text that stood there before.
    MemZero(at, 2 * units);
    for (u32 i = 0; text && text[i] && i + 1 < units; ++i) LePut16(at + 2 * i, text[i]);
}

void GetStr(const u8* at, char16_t* out, u32 units) {
    u32 i = 0;
    // Stops at units - 1 even if the field has no terminator, so out can always be terminated.
    for (; i + 1 < units && LeGet16(at + 2 * i); ++i) out[i] = LeGet16(at + 2 * i);
    out[i] = 0;
}

// Copies text cut to the field's units - 1 (typed text may be longer).
void Cut(char16_t* out, const char16_t* text, u32 units) {
    StrCopyW(out, text ? text : u"", units);
}

void Post(u32 code, const Payload& p) {
    GcPostUi(code, u32(p.b.size()), p.b.data());
}

void PostLoginState() {
    const u32 flag = GcGetLoginFlag();
    GcPostUi(kGcEventLoginState, 4, &flag);
}

// The pointer goes into s_characters and is valid only until that list next grows or is cleared.
Character* FindChar(const char16_t* name) {
    for (Character& c : s_characters) {
        char16_t n[kGcNameUnits];
        GetStr(c.bytes + 24, n, kGcNameUnits);
        if (StrCmpW(n, name) == 0) return &c;
    }
    return nullptr;
}

// A new record is zero except for its name. Callers pass names already cut to the field, since a
// longer one would be stored cut and not be found again.
Character* FindOrAddChar(const char16_t* name) {
    if (Character* c = FindChar(name)) return c;
    Character c{};
    PutStr(c.bytes + 24, name, kGcNameUnits);
    s_characters.push_back(c);
    return &s_characters.back();
}

void SetIdCounts(const u8* bytes, u32 count) {
    s_idCounts.clear();
    // A leftover of fewer than 4 bytes is ignored, and a count of 0 reads nothing, so bytes may
    // then be null.
    for (u32 i = 0; i + 4 <= count; i += 4) s_idCounts.push_back({LeGet16(bytes + i), LeGet16(bytes + i + 2)});
    std::sort(s_idCounts.begin(), s_idCounts.end());
}

// Leaves the account name, the password hash and s_characters alone; callers that need those gone
// clear them separately.
void ClearLoginCaches() {
    s.character[0] = 0;
    MemZero(s.playKey, 16);
    s_messages.clear();
    s_serverData.clear();
    s_serverDataStatus = -1;
    s.valueB = 0;
    s_idCounts.clear();
}

u32 Lower(char16_t* text, u32 units) {
    StrLowerW(text, units);
    return 0;
}

// ---- the login request ----

class LoginRequest : public GcTransaction {
public:
    // The block is zeroed because several messages fill it piece by piece, and a field no message
    // reached is posted as 0.
    LoginRequest() : GcTransaction(0x01, 0, kGcKindAuth) { MemZero(block, sizeof block); }
    ~LoginRequest() override {
        Wipe(hash, sizeof hash);
        Wipe(password, sizeof password);
        Wipe(token, sizeof token);
    }

    // Sends one of three forms. A portal login proves itself with user id and token; the two
    // direct forms send a proof made from the password hash, and the newer one adds the password
    // field.
    void SendRequest() override {
        if (portal) {
            const uintptr_t words[] = {0x38, serial, uintptr_t(userId), uintptr_t(token), uintptr_t(character),
                                       uintptr_t(secondName)};
            GcAuthSend(words, 6);
        } else {
            u32 random = 0;
            CredRandomWord(&random);
            u8 proof[20];
            // The proof depends on the current connection's challenge, so it is computed when the
            // request is sent and not when it is queued.
            CredChallengeHash(random, GcAuthGetChallenge(), hash, proof);
            if (GcAuthUsesNewForm()) {
                const uintptr_t words[] = {0x12, serial, random, uintptr_t(proof), uintptr_t(account),
                                           uintptr_t(password), uintptr_t(character), uintptr_t(secondName)};
                GcAuthSend(words, 8);
            } else {
                const uintptr_t words[] = {0x04, serial, random, uintptr_t(proof), uintptr_t(account),
                                           uintptr_t(character), uintptr_t(secondName)};
                GcAuthSend(words, 7);
            }
            Wipe(proof, sizeof proof);
        }
        // Empties s.character and the lists before the replies refill them. The request has its
        // own copy of the character name, and Complete puts it back on success.
        ClearLoginCaches();
        opCode |= kGcOpAnnounce;
    }

    void OnReplyAddress(const u8* address, u32 territory) override {
        MemCopy(block + kGcLoginAddress, address, kExeIoAddrBytes);
        LePut32(block + kGcLoginTerritory, territory);
    }

    // Runs for any result. On success the state is stored before the event is posted, so a
    // listener that calls the getters sees the new login; on failure the stored account and hash
    // stay as they were.
    void Complete() override {
        if (result == kGcResultCancelled) GcConnCloseKind(kGcKindAuth);
        if (result == 0) {
            const u32 territory = LeGet32(block + kGcLoginTerritory);
            // Both languages start out as the territory; later only the district language is
            // changed, by GcSetDistrictLanguage or an entered map.
            s.accountLanguage = s.districtLanguage = territory;
            MemCopy(s.accountKey, block + kGcLoginAccountKey, 16);
            MemCopy(s.playKey, block + kGcLoginPlayKey, 16);
            s.valueB = LeGet32(block + kGcLoginValueB);
            s.accountCode = LeGet32(block + kGcLoginAccountCode);
            s.access1 = LeGet64(block + kGcLoginAccess1);
            s.access2 = LeGet64(block + kGcLoginAccess2);
            s.usedCount = LeGet32(block + kGcLoginUsedCount);
            SetIdCounts(idCounts, idCountBytes);
            StrCopyW(s.account, account, kGcAccountUnits);
            StrCopyW(s.character, character, kGcNameUnits);
            StrCopyW(s.secondName, secondName, kGcNameUnits);
            // A portal request has an all-zero hash, and copying it would destroy the one kept
            // from a direct login.
            if (!portal) MemCopy(s.passwordHash, hash, 20);
            // With no character asked for or remembered, the first in the list becomes current.
            // The list may still hold records from an earlier login of the same account.
            if (!s.character[0] && !s_characters.empty()) GetStr(s_characters[0].bytes + 24, s.character, kGcNameUnits);
            u32 key;
            // Sends the same message as GcSetStatus(1), and only when the caller named no
            // character and a connection exists.
            if (noCharacter && GcAuthGetConnection(&key) == 0) GcAuthSendDirect(0x0E, 1);
        }
        LePut32(block + kGcLoginResult, result);
        PutStr(block + kGcLoginAccount, account, kGcAccountUnits);
        // Success reports the character finally chosen, which may be the first of the list;
        // failure reports the one asked for.
        PutStr(block + kGcLoginCharacter, result == 0 ? s.character : character, kGcNameUnits);
        PutStr(block + kGcLoginSecondName, secondName, kGcNameUnits);
        GcPostUi(kGcEventLogin, sizeof block, block);
    }

    u8 block[kGcLoginBlockBytes];
    u8 hash[20] = {};
    char16_t password[kGcPasswordUnits] = {};
    char16_t account[kGcAccountUnits] = {};
    char16_t character[kGcNameUnits] = {};
    char16_t secondName[kGcNameUnits] = {};
    bool noCharacter = false;
    bool portal = false;
    u8 userId[16] = {};
    u8 token[16] = {};
    // Held here until Complete, so the counts of a login that fails in the end do not reach
    // s_idCounts.
    u8 idCounts[200] = {};
    u32 idCountBytes = 0;
};

// Null for a serial that is unknown, no longer awaiting, or of another operation. The operation
// test is what makes the cast to LoginRequest valid.
LoginRequest* AwaitingLogin(u32 serial) {
    GcTransaction* t = GcFindRequest(serial);
    if (!t || t->state != kGcReqAwaiting || t->Operation() != 0x01) return nullptr;
    return static_cast<LoginRequest*>(t);
}

// ---- every other operation: one message, a payload after the result ----

class OpRequest : public GcTransaction {
public:
    // The event code is the one Complete posts, so the caller chooses here where the answer shows
    // up.
    OpRequest(u32 operation, u32 flags, u32 event) : GcTransaction(operation, flags, kGcKindAuth), event(event) {}
    ~OpRequest() override {
        for (Text& t : wipeTexts) Wipe(t.data(), t.size() * 2);
        Wipe(secret, sizeof secret);
    }
    // The sent hook runs after the message has gone out, for state that must stay untouched if the
    // request is never sent.
    void SendRequest() override {
        if (send) send(this);
        if (sent) sent(this);
    }
    void OnReplyText(const char16_t* text) override {
        if (onText) onText(this, text);
    }
    void OnReplyAddress(const u8* address, u32 territory) override {
        if (onAddress) onAddress(this, address, territory);
    }
    // done runs only on success, completed on any result, and both run before the payload is
    // copied, so they may still read or change it. The result goes first in the event, so a field
    // at payload offset 52 is at 56 for the listener.
    void Complete() override {
        if (result == 0 && done) done(this);
        if (completed) completed(this);
        Payload p;
        p.U32(result);
        p.Raw(payload.data(), u32(payload.size()));
        Post(event, p);
    }

    u32 event;
    std::vector<u8> payload;
    std::vector<Text> wipeTexts;  // password texts
    // The first 20 bytes are the hash that proves the old credentials, the last 20 the new hash
    // that is sent to the server.
    u8 secret[40] = {};           // two password hashes
    std::vector<u32> values;
    std::function<void(OpRequest*)> send, sent, done, completed;
    std::function<void(OpRequest*, const char16_t*)> onText;
    std::function<void(OpRequest*, const u8*, u32)> onAddress;
};

OpRequest* Awaiting(u32 serial, u32 operation) {
    GcTransaction* t = GcFindRequest(serial);
    // Operation 0x01 is refused even if asked for, because that request is a LoginRequest and the
    // cast below would be wrong.
    if (!t || t->state != kGcReqAwaiting || t->Operation() != operation || t->Operation() == 0x01) return nullptr;
    return static_cast<OpRequest*>(t);
}

// The requests run at once, so r must be completely filled in before it is passed here.
void Queue(OpRequest* r) {
    GcQueueRequest(r);
    GcRunRequests();
}

// units includes the terminator, so 10 keeps at most 9 characters. The 512-unit buffer sets the
// upper limit.
Text Units(const char16_t* text, u32 units) {
    char16_t buf[512];
    KV_ASSERT(units <= 512);
    Cut(buf, text, units);
    return Text(buf);
}

// Pointers travel as plain words. Callers wipe or drop the buffers behind them right after this
// returns, so GcAuthSend must be finished with them by then.
void SendWords(std::initializer_list<uintptr_t> words) {
    std::vector<uintptr_t> w(words);
    GcAuthSend(w.data(), u32(w.size()));
}

// ---- handlers ----

int OnLoginReply(GcRec& r) {
    const u32 serial = r.Int();
    GcTransaction* t = GcFindRequest(serial);
    if (t && t->state == kGcReqAwaiting && t->Operation() == 0x01) {
        LoginRequest* l = static_cast<LoginRequest*>(t);
        u8* b = l->block;
        // Each read moves the record's cursor, so these lines follow the order of the fields in
        // the message and cannot be rearranged.
        LePut32(b + kGcLoginTerritory, r.Int());
        LePut32(b + kGcLoginValueB, r.Int());
        r.Blob(b + kGcLoginAccess1, 8);
        r.Blob(b + kGcLoginAccess2, 8);
        r.Blob(b + kGcLoginAccountKey, 16);
        r.Blob(b + kGcLoginPlayKey, 16);
        LePut32(b + kGcLoginAccountCode, r.Int());
        l->idCountBytes = r.Bytes(l->idCounts, 200, 200);
        LePut32(b + kGcLoginValueI, r.Int() & 0xFF);
        LePut32(b + kGcLoginUsedCount, r.Int());
    } else if (t && t->state == kGcReqAwaiting && t->Operation() == 0x11) {
        // The same message answers GcSendNameRequest, which needs only the play key. The skip
        // passes territory, value B, both access masks and the account key, 40 bytes in all.
        r.Skip(4 + 4 + 8 + 8 + 16);
        OpRequest* o = static_cast<OpRequest*>(t);
        MemCopy(o->payload.data() + 2 * kGcNameUnits, r.Here(), 16);  // the play key
    }
    // Called whether or not a request matched. The request itself stays awaiting until message
    // 0x1B brings its result.
    GcAuthOnLoginReply();
    return 1;
}

int OnCharacter(GcRec& r) {
    const u32 serial = r.Int();
    // Character records count only while a login is awaiting; late ones are dropped.
    if (!AwaitingLogin(serial)) return 1;
    u8 key[16];
    r.Blob(key, 16);
    const u32 value = r.Int();
    char16_t name[kGcNameUnits];
    r.Str(name, kGcNameUnits, kGcNameUnits);
    // Zeroed first, so an appearance shorter than 64 bytes is followed by zeros; its real size is
    // kept at offset 4.
    u8 look[64] = {};
    const u32 size = r.Bytes(look, 64, 64);
    Character* c = FindOrAddChar(name);
    // Resets the word that GcCharacterRequest sets to 3600.
    LePut32(c->bytes, 0);
    LePut32(c->bytes + 4, size);
    MemCopy(c->bytes + 8, key, 16);
    MemCopy(c->bytes + 64, look, 64);
    LePut32(c->bytes + 128, value);
    return 1;
}

int OnMessageEntry(GcRec& r, bool announce) {
    std::vector<u8> e(kGcMessageEntryBytes, 0);
    const u32 value = r.Int();
    const u32 date = r.Int();
    // The message has value and date ahead of the id, but the entry starts with the id, because
    // GcFindMessageEntry compares the first 16 bytes. The value goes to 16, the names to 20 and
    // 60, the file time to 100 and the text to 108.
    r.Blob(e.data(), 16);
    LePut32(e.data() + 16, value);
    char16_t name[kGcNameUnits], second[kGcNameUnits];
    r.Str(name, kGcNameUnits, kGcNameUnits);
    r.Str(second, kGcNameUnits, kGcNameUnits);
    PutStr(e.data() + 20, name, kGcNameUnits);
    PutStr(e.data() + 60, second, kGcNameUnits);
    LePut64(e.data() + 100, TimeDayMinuteToFileTime(date));
    char16_t text[256];
    r.Str(text, 256, 256);
    PutStr(e.data() + 108, text, 256);
    s_messages.push_back(e);
    // Only the 16-byte id is posted; the listener fetches the entry with GcFindMessageEntry, so it
    // has to be stored first.
    if (announce) GcPostUi(kGcEventMessageAdded, 16, e.data());
    return 1;
}
// Ties the offsets used above to the entry size; the last 4 bytes stay zero.
static_assert(108 + 2 * 256 + 4 == kGcMessageEntryBytes);

void PostServerMessage(u32 a, u32 b, const char16_t* t1, const char16_t* t2) {
    Payload p;
    p.U32(a);
    p.U32(b);
    // Both texts take a full 512 units, so the event is always 8 + 1024 + 1024 = 2056 bytes.
    p.Str(t1, 512);
    p.Str(t2, 512);
    Post(kGcEventServerMessage, p);
}

int OnNameEvent(u32 event, GcRec& r) {
    const u32 value = r.Int();
    const u32 word = r.Int();
    const u32 b1 = r.Int(), b2 = r.Int();
    char16_t name[kGcNameUnits];
    r.Str(name, kGcNameUnits, kGcNameUnits);
    Payload p;
    // The event order differs from the message: the name comes first, and the word read second
    // goes last.
    p.Str(name, kGcNameUnits);
    p.U32(value);
    p.U32(b1);
    p.U32(b2);
    p.U32(word);
    Post(event, p);
    return 1;
}

// Another account's login starts without the last account's character and list.
void ForgetOtherAccount(const char16_t* account) {
    // No account name means the stored one is used again, so there is nothing to forget.
    if (!account) return;
    char16_t name[kGcAccountUnits];
    Cut(name, account, kGcAccountUnits);
    Lower(name, kGcAccountUnits);
    // "Bob" matches a stored "bob" and keeps its character list; only a really different name
    // clears it.
    if (StrCmpW(name, s.account) == 0) return;
    s.character[0] = 0;
    s_characters.clear();
}

}  // namespace

// Returns 1 for a handled message and also for a reply whose request is gone, which is simply
// ignored. 0 comes from an unusable address in 0x09 or from GcStoreOnAuthMessage. Some cases
// finish their request themselves; the others only add data and leave it awaiting for 0x1B.
int GcApiOnAuthMessage(u32 code, const void* record) {
    GcRec r(record);
    switch (code) {
        case 0x05: {
            OpRequest* o = Awaiting(r.Int(), 0x0A);
            if (!o) return 1;
            // The field widths, terminator included, must equal those in GcWriteAddress. They add
            // up to 188 units, the 376 bytes GcReadAddress reserves.
            static const u32 units[7] = {28, 28, 32, 32, 12, 28, 28};
            Payload p;
            for (u32 u : units) {
                char16_t line[32];
                r.Str(line, u, u);
                p.Str(line, u);
            }
            o->payload = p.b;
            o->state = kGcReqFinished;
            return 1;
        }
        case 0x07: return OnCharacter(r);
        case 0x09: {
            OpRequest* o = Awaiting(r.Int(), 0x0F);
            if (!o) return 1;
            const u32 x = r.Int(), y = r.Int();
            u8 address[kExeIoAddrBytes];
            r.Blob(address, sizeof address);
            const u32 z = r.Int();
            if (!GcAddressIsUsable(address)) {
                // The request is finished with an error before 0 is returned, so it does not stay
                // awaiting for a reply that was already used up.
                o->state = kGcReqFinished;
                o->result = kGcResultLost;
                LogPrintA(2, "Auth server message 0x09: a server address that is not IPv4");
                return 0;
            }
            // payload: X, Y, c, language, e, key, key2, address, Z
            LePut32(o->payload.data(), x);
            LePut32(o->payload.data() + 4, y);
            // 52 is five words plus two 16-byte keys, as GcEnterMap lays the payload out.
            MemCopy(o->payload.data() + 52, address, kExeIoAddrBytes);
            LePut32(o->payload.data() + 76, z);
            o->state = kGcReqFinished;
            return 1;
        }
        case 0x0A: {
            const u32 serial = r.Int();
            OpRequest* o = Awaiting(serial, 0x16);
            if (!o) return 1;
            const u32 value = r.Int();
            char16_t name[kGcNameUnits];
            r.Str(name, kGcNameUnits, kGcNameUnits);
            Payload p;
            // Posts directly in the layout of the event Friend's request ends with: result 0,
            // value, empty first name, name. The request is not finished here.
            p.U32(0);
            p.U32(value);
            p.Str(u"", kGcNameUnits);
            p.Str(name, kGcNameUnits);
            Post(38, p);
            return 1;
        }
        case 0x0B: {
            const u32 value = r.Int();
            char16_t a[kGcNameUnits], b[kGcNameUnits];
            r.Str(a, kGcNameUnits, kGcNameUnits);
            r.Str(b, kGcNameUnits, kGcNameUnits);
            Payload p;
            p.Str(a, kGcNameUnits);
            p.Str(b, kGcNameUnits);
            p.U32(value);
            Post(44, p);
            return 1;
        }
        case 0x0C: {
            const u32 value = r.Int();
            char16_t name[kGcNameUnits], text[256];
            r.Str(name, kGcNameUnits, kGcNameUnits);
            r.Str(text, 256, 256);
            Payload p;
            p.U32(value);
            p.Str(name, kGcNameUnits);
            // The one text written at its own length, terminator included, so the size of this
            // event varies.
            p.Str(text, StrLenW(text) + 1);
            Post(45, p);
            return 1;
        }
        case 0x0D: {
            const u32 a = r.Int(), b = r.Int();
            char16_t t1[256], t2[256];
            r.Str(t1, 256, 256);
            r.Str(t2, 256, 256);
            PostServerMessage(a, b, t1, t2);
            return 1;
        }
        case 0x0E: {
            OpRequest* o = Awaiting(r.Int(), 0x0B);
            if (!o) return 1;
            const u32 value = r.Int();
            u8 pairs[32];
            const u32 n = r.Bytes(pairs, 32, 32);
            Payload p;
            p.U32(value);
            // Eight rows are written whatever arrives, which keeps the payload at 72 bytes. With n
            // = 10 the count is 2, the two odd bytes are ignored and six rows are zero.
            const u32 count = std::min<u32>(n / 4, 8);
            p.U32(count);
            for (u32 i = 0; i < 8; ++i) {
                p.U32(i < count ? LeGet16(pairs + 4 * i) : 0);
                p.U32(i < count ? LeGet16(pairs + 4 * i + 2) : 0);
            }
            o->payload = p.b;
            o->state = kGcReqFinished;
            return 1;
        }
        case 0x10: return OnMessageEntry(r, false);
        case 0x11: return OnLoginReply(r);
        case 0x12: return OnMessageEntry(r, true);
        case 0x13: {
            const u32 value = r.Int();
            if (value) {
                PostServerMessage(value, 0, u"", u"");
            } else if (!s_messages.empty()) {
                // A value of 0 reports how many entries are stored, and posts nothing when there
                // are none.
                const u32 n = u32(s_messages.size());
                GcPostUi(kGcEventMessageList, 4, &n);
            }
            return 1;
        }
        case 0x14: {
            LoginRequest* l = AwaitingLogin(r.Int());
            if (!l) return 1;
            // Kept in the login block and in s, and announced at once, before the login has
            // completed.
            s.accountState = r.Int();
            LePut32(l->block + kGcLoginAccountState, s.accountState);
            GcPostUi(kGcEventAccountState, 4, &s.accountState);
            return 1;
        }
        case 0x16: {
            if (!AwaitingLogin(r.Int())) return 1;
            u8 data[kGcServerDataMax];
            const u32 n = r.Bytes(data, kGcServerDataMax, kGcServerDataMax);
            s_serverData.assign(data, data + n);
            // From here on GcUploadData accepts uploads, because there is now something to compare
            // them with.
            s_serverDataStatus = 0;
            return 1;
        }
        case 0x18: {
            // The first word is not used, but it must be read to reach the fields behind it.
            r.Int();
            u8 a1[8], a2[8];
            r.Blob(a1, 8);
            r.Blob(a2, 8);
            s.access1 = LeGet64(a1);
            s.access2 = LeGet64(a2);
            u8 counts[200];
            SetIdCounts(counts, r.Bytes(counts, 200, 200));
            GcPostUi(kGcEventAccountUpdate, 0, nullptr);
            return 1;
        }
        case 0x1A: {
            OpRequest* o = Awaiting(r.Int(), 0x0E);
            if (!o) return 1;
            // At most 11 rows are read. A row whose index is above 10 has no slot but still adds
            // to the total: rows (0, 5) and (12, 3) give slot 0 = 5 and total 8.
            const u32 n = std::min<u32>(r.Int(), 11);
            u32 total = LeGet32(o->payload.data() + 12);
            for (u32 i = 0; i < n; ++i) {
                const u32 index = r.Int(), count = r.Int();
                total += count;
                if (index < 11) LePut32(o->payload.data() + 16 + 4 * index, count);
            }
            LePut32(o->payload.data() + 12, total);
            o->state = kGcReqFinished;
            return 1;
        }
        case 0x1B: {
            const u32 serial = r.Int();
            const u32 v1 = r.Int(), v2 = r.Int(), res = r.Int();
            // The general end of a request: any operation may be awaiting here, so only base-class
            // fields are set, and the two values are kept for a login alone.
            GcTransaction* t = GcFindRequest(serial);
            if (!t || t->state != kGcReqAwaiting) return 1;
            if (t->Operation() == 0x01) {
                LoginRequest* l = static_cast<LoginRequest*>(t);
                LePut32(l->block + kGcLoginValues1B, v1);
                LePut32(l->block + kGcLoginValues1B + 4, v2);
            }
            t->state = kGcReqFinished;
            t->result = res;
            return 1;
        }
        case 0x20: return OnNameEvent(40, r);
        case 0x21: return OnNameEvent(41, r);
        case 0x22: {
            LoginRequest* l = AwaitingLogin(r.Int());
            if (!l) return 1;
            LePut32(l->block + kGcLoginHas22, 1);
            r.Blob(l->block + kGcLoginBytes22, 12);
            return 1;
        }
        case 0x26: {
            OpRequest* o = Awaiting(r.Int(), 0x25);
            if (!o) return 1;
            // Fills the 4 bytes GcRequestAccountValue reserved and leaves the request awaiting.
            LePut32(o->payload.data(), r.Int());
            return 1;
        }
        default: return GcStoreOnAuthMessage(code, record);
    }
}

// ---- start and shutdown ----

void GcApiStart(u32 clientPort) {
    KV_ASSERT(!s_started);
    s_started = true;
    GcSetUiContext(EvtGetContext());
    s_flushList = MsgFlushListCreate(0);
    // The old-auth switch rules out the portal. Otherwise the portal is loaded, and if that fails
    // the switches are set as if the user had chosen the old way, so code that reads them later
    // sees one consistent choice.
    if (ParamGetSwitch(kParamOldAuth)) {
        LogPrintA(1, "User override - portal ignored");
        ParamSetSwitch(kParamNewAuth, 0);
    } else {
        if (ParamGetSwitch(kParamNewAuth)) LogPrintA(1, "User requested Portal");
        const u32 loaded = GcPortalLoad(ParamGetString(kParamPortal));
        LogPrintA(1, "Portal initialized = %u", loaded);
        if (!loaded) {
            ParamSetSwitch(kParamOldAuth, 1);
            ParamSetSwitch(kParamNewAuth, 0);
            LogPrintA(2, "Portal forced off due to .dll init failure.");
        }
    }
    ParamSetSwitch(kParamFqdn, ParamGetSwitch(kParamNoFqdn) ? 0 : 1);
    GcAuthRegister();
    GcGameRegister();
    // The socket procs and the event target are set before GcSrvStart, so they are in place when
    // the first connection is opened below.
    GcSrvSetProcs({GcAuthOnSocket, GcGameOnSocket, GcRunRequests});
    GcConnSetEventTarget(clientPort);
    GcSrvStart();
    u8 address[kExeIoAddrBytes];
    GcAuthLoadAddress(address);
    GcConnSelect(0, address);
}

bool GcApiIsStarted() {
    return s_started;
}

void GcApiShutdown() {
    // Makes a second call, or one without a start, do nothing.
    if (!s_started) return;
    // The order matters: requests go first, waiting sends are flushed while their connections
    // still exist, and then the connections are closed. Handlers are unregistered only after the
    // idle wait, so work still running can reach them until then.
    GcDestroyRequests();
    MsgFlushListFlush(s_flushList);
    GcSrvCloseAll();
    GcConnShutdown();
    GcPortalCleanup();
    GcSrvDestroyAll();
    GcConnWaitIdle(kGcIdleWaitMs);
    GcAuthUnregister();
    GcGameUnregister();
    GcSrvSetProcs({});
    GcSrvStop();
    GcPortalUnload();
    MsgFlushListDestroy(s_flushList);
    s_flushList = nullptr;
    // Clears names, hashes, keys and the portal password in one go. This works only while
    // LoginState holds plain data, so a string or vector must not be added to it.
    Wipe(&s, sizeof s);
    s_characters.clear();
    ClearLoginCaches();
    GcSetUiContext(nullptr);
    s_started = false;
}

void GcFlushSends() {
    // Flushes only once the list's wait has run out. The list is null before the start and after
    // shutdown, and then nothing happens.
    if (s_flushList && MsgFlushListGetWait(s_flushList) <= 0) MsgFlushListFlush(s_flushList);
}

MsgFlushList* GcApiGetFlushList() {
    return s_flushList;
}

void GcCancelRequests(u32 operation) {
    // A portal login has no LoginRequest until GcApiPortalLogin runs, so the step before that
    // needs its own cancel.
    if (operation == 0x01 && GcPortalIsLoaded()) GcPortalCancelLogin();
    GcCancelMatching(operation);
    GcRunRequests();
}

// ---- login and logout ----

void GcLogin(const char16_t* account, const char16_t* password, const char16_t* character,
             const char16_t* secondName, u32 portal) {
    // Other requests are cancelled before the state changes, and another account's character is
    // forgotten before s.character is used as a default below.
    GcCancelMatching(kGcCancelAllButGame);
    ForgetOtherAccount(account);
    if (portal) {
        // The portal answers later, so what GcApiPortalLogin will need is parked in s.
        s.portalNoCharacter = character == nullptr;
        Cut(s.portalCharacter, character ? character : s.character, kGcNameUnits);
        // Without both name and password only a token is requested, and the account and second
        // name parked earlier stay in force.
        if (!account || !password) {
            GcPortalRequestToken();
        } else {
            Cut(s.portalAccount, account, kGcAccountUnits);
            Lower(s.portalAccount, kGcAccountUnits);
            Cut(s.portalPassword, password, kGcPasswordUnits);
            Cut(s.secondName, secondName, kGcNameUnits);
            GcPortalLogin(s.portalAccount, s.portalPassword);
        }
        GcRunRequests();
        return;
    }
    LoginRequest* r = new LoginRequest;
    // Taken from the argument itself, because the name filled in below falls back to the current
    // character.
    r->noCharacter = character == nullptr;
    // Any one of the three counts as new credentials, and the missing ones become empty text. Only
    // when all three are null are the stored name, second name and hash used.
    if (account || password || secondName) {
        char16_t name[kGcAccountUnits];
        Cut(name, account, kGcAccountUnits);
        CredPasswordHash(name, password ? password : u"", r->hash);
        Cut(r->password, password, kGcPasswordUnits);
        Cut(r->account, account, kGcAccountUnits);
        Cut(r->secondName, secondName, kGcNameUnits);
        Wipe(name, sizeof name);
    } else {
        MemCopy(r->hash, s.passwordHash, 20);
        StrCopyW(r->account, s.account, kGcAccountUnits);
        StrCopyW(r->secondName, s.secondName, kGcNameUnits);
    }
    Lower(r->account, kGcAccountUnits);
    Cut(r->character, character ? character : s.character, kGcNameUnits);
    GcQueueRequest(r);
    GcRunRequests();
}

void GcApiPortalLogin(const u8 userId[16], const u8 token[16]) {
    LoginRequest* r = new LoginRequest;
    r->portal = true;
    r->noCharacter = s.portalNoCharacter;
    MemCopy(r->userId, userId, 16);
    MemCopy(r->token, token, 16);
    // The portal message does not carry the account name, but Complete stores it as s.account,
    // which the next login is compared with.
    StrCopyW(r->account, s.portalAccount, kGcAccountUnits);
    StrCopyW(r->character, s.portalCharacter, kGcNameUnits);
    StrCopyW(r->secondName, s.secondName, kGcNameUnits);
    GcQueueRequest(r);
    GcRunRequests();
}

void GcApiPostPortalFailure(u32 result) {
    // No LoginRequest exists when the portal step fails, so the usual login block is built by hand
    // and listeners have just one layout to read.
    u8 block[kGcLoginBlockBytes] = {};
    LePut32(block + kGcLoginResult, result);
    LePut32(block + kGcLoginPortalFailed, 1);
    GcPostUi(kGcEventLogin, sizeof block, block);
}

const char16_t* GcApiPortalGameAccount() {
    return s.portalGameAccount;
}

void GcApiSetPortalGameAccount(const char16_t* name) {
    Cut(s.portalGameAccount, name, kGcAccountUnits);
}

namespace {
std::vector<std::u16string> s_gameAccounts;
u32 s_acceptedEula = 0;
}  // namespace

void GcAcceptEula(u32 version) {
    s_acceptedEula = version;
    LogPrintA(2, "GcAcceptEula: sending accepted agreement version %u is not available", version);
}

u32 GcGetAcceptedEula() {
    return s_acceptedEula;
}

u32 GcGetGameAccountCount() {
    return u32(s_gameAccounts.size());
}

const char16_t* GcGetGameAccountName(u32 index) {
    // The pointer stays valid until GcApiSetGameAccountList next replaces the list.
    return index < s_gameAccounts.size() ? s_gameAccounts[index].c_str() : nullptr;
}

void GcApiSetGameAccountList(const char16_t* const* names, u32 count) {
    s_gameAccounts.clear();
    // A null names leaves the list empty.
    for (u32 i = 0; names && i < count; ++i) {
        char16_t name[kGcAccountUnits];
        Cut(name, names[i], kGcAccountUnits);
        s_gameAccounts.emplace_back(name);
    }
}

void GcRelogin() {
    // The portal password text is the one kept; a direct login kept its hash.
    // Without a portal account no name is given, so the stored hash is used.
    const bool kept = s.portalAccount[0] != 0;
    // s.character is never a null pointer, so a relogin does not count as one without a character,
    // even if the name is empty.
    GcLogin(kept ? s.portalAccount : nullptr, kept ? s.portalPassword : nullptr, s.character,
            kept ? s.secondName : nullptr, 0);
}

void GcLogout() {
    // Cancelling comes first, so that pending requests end before the state they use is cleared.
    GcCancelMatching(kGcCancelAll);
    GcRunRequests();
    GcAuthLogoutNotice();
    ClearLoginCaches();
    Wipe(s.passwordHash, sizeof s.passwordHash);
    Wipe(s.portalPassword, sizeof s.portalPassword);
    // Posted after ClearLoginCaches has emptied the character name, so the flag it reports is 0.
    PostLoginState();
    s_characters.clear();
    s.access1 = s.access2 = 0;
}

namespace {
u32 s_passwordLength = 0;
}

void GcSetPasswordLength(u32 length) {
    s_passwordLength = length;
}

u32 GcGetPasswordLength() {
    return s_passwordLength;
}

u32 GcGetLoginFlag() {
    // Being logged in is not enough; a current character is needed too. The flag is therefore 0
    // while a login is under way.
    return s.character[0] && GcAuthIsLoggedIn() ? 1 : 0;
}

// ---- operations ----

void GcChangeAccountName(const char16_t* newName, const char16_t* password) {
    OpRequest* r = new OpRequest(0x02, 0, 16);
    char16_t oldName[kGcAccountUnits], name[kGcAccountUnits];
    StrCopyW(oldName, s.account, kGcAccountUnits);
    Cut(name, newName, kGcAccountUnits);
    Lower(name, kGcAccountUnits);
    // The hash depends on the account name, so a new name needs a new hash even though the
    // password stays the same. The first proves the old name, the second is sent for the new one.
    CredPasswordHash(oldName, password ? password : u"", r->secret);
    CredPasswordHash(name, password ? password : u"", r->secret + 20);
    Payload p;
    p.Str(oldName, kGcAccountUnits);
    p.Str(name, kGcAccountUnits);
    r->payload = p.b;
    // An unchanged name is sent as empty text.
    const Text sendName = StrCmpW(oldName, name) == 0 ? Text() : Text(name);
    r->send = [sendName](OpRequest* o) {
        u32 random = 0;
        CredRandomWord(&random);
        u8 proof[20];
        CredChallengeHash(random, GcAuthGetChallenge(), o->secret, proof);
        SendWords({0x05, o->serial, random, uintptr_t(proof), uintptr_t(o->secret + 20), uintptr_t(sendName.c_str())});
        Wipe(proof, sizeof proof);
    };
    r->done = [](OpRequest* o) {
        // Offset 128 is the new name, right behind the old one's 64 units of 2 bytes.
        if (s.accountState != 2 && s.accountState != 3) GetStr(o->payload.data() + 128, s.account, kGcAccountUnits);
    };
    Queue(r);
}

void GcRequestAccountNotice() {
    OpRequest* r = new OpRequest(0x03, 0, 17);
    r->send = [](OpRequest* o) { SendWords({0x17, o->serial}); };
    Queue(r);
}

void GcSendAccountText(const char16_t* text) {
    OpRequest* r = new OpRequest(0x04, 0, 18);
    char16_t t[kGcAccountUnits];
    Cut(t, text, kGcAccountUnits);
    Lower(t, kGcAccountUnits);
    Payload p;
    p.Str(t, kGcAccountUnits);
    r->payload = p.b;
    const Text sendText(t);
    r->send = [sendText](OpRequest* o) { SendWords({0x18, o->serial, uintptr_t(sendText.c_str())}); };
    Queue(r);
}

void GcChangePassword(const char16_t* oldPassword, const char16_t* newPassword) {
    OpRequest* r = new OpRequest(0x05, 0, 19);
    // Both hashes use the stored account name; the old one goes only into the proof, the new one
    // is sent itself.
    CredPasswordHash(s.account, oldPassword ? oldPassword : u"", r->secret);
    CredPasswordHash(s.account, newPassword ? newPassword : u"", r->secret + 20);
    Payload p;
    p.Str(s.account, kGcAccountUnits);
    r->payload = p.b;
    r->send = [](OpRequest* o) {
        u32 random = 0;
        CredRandomWord(&random);
        u8 proof[20];
        CredChallengeHash(random, GcAuthGetChallenge(), o->secret, proof);
        SendWords({0x19, o->serial, random, uintptr_t(proof), uintptr_t(o->secret + 20)});
        Wipe(proof, sizeof proof);
    };
    Queue(r);
}

u32 GcUploadData(u32 size, const void* bytes) {
    KV_ASSERT(size <= kGcServerDataMax);
    // Until message 0x16 has brought the server's copy, nothing is uploaded and 0 is returned.
    if (s_serverDataStatus == -1) return 0;
    // Data equal to the last confirmed copy needs no request, and size 0 skips the comparison so
    // that bytes may be null.
    if (s_serverDataStatus == 0 && size == s_serverData.size() && (size == 0 || MemCompare(bytes, s_serverData.data(), size) == 0))
        return 1;
    const u8* b = static_cast<const u8*>(bytes);
    // The copy is replaced before the server has agreed. If the upload fails, completed stores a
    // non-zero status, so the same data is sent again next time and not skipped.
    s_serverData.assign(b, b + size);
    OpRequest* r = new OpRequest(0x07, 0, 21);
    r->payload.clear();
    const std::vector<u8> data(b, b + size);
    r->send = [data](OpRequest* o) {
        // The total size goes first, then pieces of up to 512 bytes: 1200 bytes go out as 512, 512
        // and 176. The loop tests at its end, so empty data still sends one piece of length 0.
        SendWords({0x21, o->serial, data.size()});
        u32 at = 0;
        do {
            const u32 n = std::min<u32>(512, u32(data.size()) - at);
            SendWords({0x20, o->serial, n, uintptr_t(data.data() + at)});
            at += n;
        } while (at < data.size());
    };
    r->completed = [](OpRequest* o) { s_serverDataStatus = s32(o->result); };
    Queue(r);
    return 1;
}

void GcWriteAddress(const char16_t* const lines[7]) {
    static const u32 units[7] = {28, 28, 32, 32, 12, 28, 28};
    OpRequest* r = new OpRequest(0x09, 0, 23);
    // The lambda shares ownership of the texts, so they live as long as the request and the
    // pointers sent from them stay good.
    auto texts = std::make_shared<std::vector<Text>>();
    for (u32 i = 0; i < 7; ++i) texts->push_back(Units(lines ? lines[i] : nullptr, units[i]));
    r->send = [texts](OpRequest* o) {
        const std::vector<Text>& t = *texts;
        SendWords({0x28, o->serial, uintptr_t(t[0].c_str()), uintptr_t(t[1].c_str()), uintptr_t(t[2].c_str()),
                   uintptr_t(t[3].c_str()), uintptr_t(t[4].c_str()), uintptr_t(t[5].c_str()),
                   uintptr_t(t[6].c_str())});
    };
    Queue(r);
}

void GcReadAddress() {
    OpRequest* r = new OpRequest(0x0A, 0, 24);
    // Reserved as zeros, so the event has its full 376 bytes even if the request fails and no
    // lines arrive.
    r->payload.assign(2 * (28 + 28 + 32 + 32 + 12 + 28 + 28), 0);
    r->send = [](OpRequest* o) { SendWords({0x22, o->serial}); };
    Queue(r);
}

void GcReadContentList() {
    OpRequest* r = new OpRequest(0x0B, 0, 25);
    r->payload.assign(8 + 64, 0);
    r->send = [](OpRequest* o) { SendWords({0x15, o->serial}); };
    Queue(r);
}

void GcCharacterRequest(const char16_t* name) {
    char16_t n[kGcNameUnits];
    Cut(n, name, kGcNameUnits);
    OpRequest* r = new OpRequest(0x0C, 0, 33);
    Payload p;
    p.Str(n, kGcNameUnits);
    r->payload = p.b;
    const Text t(n);
    r->send = [t](OpRequest* o) { SendWords({0x07, o->serial, uintptr_t(t.c_str())}); };
    // If the request names the current character, that character and its play key are dropped at
    // once, without waiting for the reply.
    if (StrCmpW(n, s.character) == 0) {
        s.character[0] = 0;
        MemZero(s.playKey, 16);
        r->opCode |= kGcOpAnnounce;
    }
    // Marks the record at offset 0 on success; OnCharacter and GcCreateCharacter set this word
    // back to 0.
    r->done = [t](OpRequest*) { LePut32(FindOrAddChar(t.c_str())->bytes, 3600); };
    Queue(r);
}

void GcRequestDistrictCounts(u32 a, u32 b, u32 c) {
    OpRequest* r = new OpRequest(0x0E, kGcOpGameEntry, 27);
    Payload p;
    p.U32(a);
    p.U32(b);
    p.U32(c);
    // The total at offset 12 and the 11 counts from 16 on start at 0; message 0x1A adds to the one
    // and fills the others.
    p.U32(0);
    for (u32 i = 0; i < 11; ++i) p.U32(0);
    r->payload = p.b;
    // The message wants a, c, b, while the event payload keeps a, b, c.
    r->send = [a, b, c](OpRequest* o) { SendWords({0x0B, o->serial, a, c, b}); };
    Queue(r);
}

void GcEnterMap(s32 a, u32 b, u32 c, s32 language, const char16_t* character, const u8 key[16], const u8 key2[16],
                u32 e) {
    GcCancelMatching(kGcCancelGameEntry);
    // -3 stands for the current district language, the same value GcSetDistrictLanguage ignores.
    if (language == -3) language = s32(s.districtLanguage);
    // Character and play key change right away and are not restored if the entry fails, unlike the
    // district language, which is stored only on success.
    if (character) Cut(s.character, character, kGcNameUnits);
    if (key) MemCopy(s.playKey, key, 16);
    OpRequest* r = new OpRequest(0x0F, kGcOpGameEntry | kGcOpAnnounce, kGcEventEnterMap);
    u8 k2[16] = {};
    if (key2) MemCopy(k2, key2, 16);
    Payload p;
    // Message 0x09 and onAddress write at fixed offsets: X 0, Y 4, c 8, language 12, e 16, the
    // keys at 20 and 36, the address at 52 and Z at 76. A new field here moves all that follow.
    p.U32(0);
    p.U32(0);
    p.U32(c);
    p.U32(u32(language));
    p.U32(e);
    p.Raw(s.playKey, 16);
    p.Raw(k2, 16);
    p.b.insert(p.b.end(), kExeIoAddrBytes, 0);
    p.U32(0);
    r->payload = p.b;
    std::vector<u8> keep(k2, k2 + 16);
    r->send = [a, b, c, language, e, keep](OpRequest* o) {
        // The low five bits of a choose the message: 34 & 31 is 2 and sends key2 with 0x25, while
        // 11, as GcEnterDefaultMap passes, sends e with 0x29. A negative a takes the second form.
        if (a >= 0 && (a & 0x1F) == 2)
            SendWords({0x25, o->serial, u32(a), b, c, u32(language), uintptr_t(keep.data())});
        else
            SendWords({0x29, o->serial, u32(a), b, c, u32(language), e});
    };
    r->done = [language](OpRequest*) { s.districtLanguage = u32(language); };
    r->onAddress = [](OpRequest* o, const u8* address, u32) { MemCopy(o->payload.data() + 52, address, kExeIoAddrBytes); };
    Queue(r);
}

void GcEnterDefaultMap() {
    GcEnterMap(11, 0, 0, s32(s.districtLanguage), nullptr, nullptr, nullptr, 0);
}

void GcSendNameRequest(const char16_t* name) {
    char16_t n[kGcNameUnits];
    Cut(n, name, kGcNameUnits);
    OpRequest* r = new OpRequest(0x11, 0, 35);
    Payload p;
    p.Str(n, kGcNameUnits);
    // Behind the 40-byte name comes room for the play key at 40, the address at 56 and the
    // territory at 80, which OnLoginReply and onAddress fill.
    p.b.insert(p.b.end(), 16 + kExeIoAddrBytes + 4, 0);
    r->payload = p.b;
    const Text t(n);
    r->send = [t](OpRequest* o) { SendWords({0x0A, o->serial, uintptr_t(t.c_str())}); };
    // Done after sending, so a request cancelled while still queued leaves the current character
    // in place.
    r->sent = [](OpRequest* o) {
        s.character[0] = 0;
        MemZero(s.playKey, 16);
        o->opCode |= kGcOpAnnounce;
    };
    r->onAddress = [](OpRequest* o, const u8* address, u32 territory) {
        MemCopy(o->payload.data() + 56, address, kExeIoAddrBytes);
        LePut32(o->payload.data() + 80, territory);
    };
    r->done = [](OpRequest* o) { MemCopy(s.playKey, o->payload.data() + 40, 16); };
    Queue(r);
}

void GcCreateCharacter(const char16_t* name, const u8 key[16], u32 size, const void* appearance) {
    KV_ASSERT(size <= 64);
    char16_t n[kGcNameUnits];
    Cut(n, name, kGcNameUnits);
    OpRequest* r = new OpRequest(0x12, 0, 36);
    u8 look[64] = {};
    if (size) MemCopy(look, appearance, size);
    Payload p;
    p.U32(size);
    p.Str(n, kGcNameUnits);
    p.Raw(look, 64);
    r->payload = p.b;
    // The key is not part of the message; it is only kept for the local record.
    u8 k[16] = {};
    if (key) MemCopy(k, key, 16);
    const Text t(n);
    const std::vector<u8> lookV(look, look + 64), keyV(k, k + 16);
    r->send = [t, size, lookV](OpRequest* o) {
        SendWords({0x09, o->serial, uintptr_t(t.c_str()), size, uintptr_t(lookV.data())});
    };
    r->done = [t, size, lookV, keyV](OpRequest*) {
        // The record is written only after the server has accepted the character, and replaces one
        // of the same name if there is one.
        Character* c = FindOrAddChar(t.c_str());
        LePut32(c->bytes, 0);
        LePut32(c->bytes + 4, size);
        MemCopy(c->bytes + 8, keyV.data(), 16);
        MemCopy(c->bytes + 64, lookV.data(), 64);
    };
    Queue(r);
}

namespace {
void Rename(u32 code, u32 event, const char16_t* oldName, const char16_t* newName) {
    char16_t a[kGcNameUnits], b[kGcNameUnits];
    Cut(a, oldName, kGcNameUnits);
    Cut(b, newName, kGcNameUnits);
    OpRequest* r = new OpRequest(0x13, 0, event);
    Payload p;
    // The event has the new name first, the message the old one.
    p.Str(b, kGcNameUnits);
    p.Str(a, kGcNameUnits);
    r->payload = p.b;
    const Text ta(a), tb(b);
    r->send = [code, ta, tb](OpRequest* o) { SendWords({code, o->serial, uintptr_t(ta.c_str()), uintptr_t(tb.c_str())}); };
    r->done = [ta, tb](OpRequest*) {
        // A character not in the list is left alone, and the word at 128 is cleared on a rename.
        if (Character* c = FindChar(ta.c_str())) {
            PutStr(c->bytes + 24, tb.c_str(), kGcNameUnits);
            LePut32(c->bytes + 128, 0);
        }
    };
    Queue(r);
}

void Friend(const char16_t* firstName, const char16_t* name, u32 value, bool two) {
    char16_t f[kGcNameUnits], n[kGcNameUnits];
    Cut(f, firstName, kGcNameUnits);
    // A null first name becomes empty text, so the event keeps its layout in both forms.
    Cut(n, name, kGcNameUnits);
    OpRequest* r = new OpRequest(0x16, 0, 38);
    Payload p;
    p.U32(value);
    p.Str(f, kGcNameUnits);
    p.Str(n, kGcNameUnits);
    r->payload = p.b;
    const Text tf(f), tn(n);
    r->send = [two, value, tf, tn](OpRequest* o) {
        if (two)
            SendWords({0x1A, o->serial, value, uintptr_t(tf.c_str()), uintptr_t(tn.c_str())});
        else
            SendWords({0x0C, o->serial, value, uintptr_t(tn.c_str())});
    };
    // A long reply text replaces the 20-unit name: copied bounded, cut to 19 units.
    r->onText = [](OpRequest* o, const char16_t* text) {
        // Offset 44 is the second name, behind the value and the 40-byte first name. An empty
        // reply keeps the name that was sent.
        if (text[0]) PutStr(o->payload.data() + 4 + 2 * kGcNameUnits, text, kGcNameUnits);
    };
    Queue(r);
}
}  // namespace

void GcRenameCharacter(const char16_t* oldName, const char16_t* newName) {
    Rename(0x2A, 37, oldName, newName);
}

void GcRenameCharacterPaid(const char16_t* oldName, const char16_t* newName) {
    Rename(0x37, 203, oldName, newName);
}

void GcFriendRequest(const char16_t* name, u32 value) {
    Friend(nullptr, name, value, false);
}

void GcFriendRequest2(const char16_t* firstName, const char16_t* name, u32 value) {
    Friend(firstName, name, value, true);
}

void GcRequestAccountValue() {
    OpRequest* r = new OpRequest(0x25, 0, 193);
    r->payload.assign(4, 0);
    r->send = [](OpRequest* o) { SendWords({0x35, o->serial}); };
    Queue(r);
}

void GcSendCode(const char16_t* text) {
    OpRequest* r = new OpRequest(0x26, 0, 191);
    const Text t = Units(text, 10);
    r->send = [t](OpRequest* o) { SendWords({0x32, o->serial, uintptr_t(t.c_str())}); };
    Queue(r);
}

s32 GcSetStatus(u32 value) {
    return GcAuthSendDirect(0x0E, value);
}

s32 GcSendText(const char16_t* text) {
    char16_t t[256];
    Cut(t, text, 256);
    return GcAuthSendDirect(0x11, uintptr_t(t));
}

s32 GcSendByteSetting(u32 value) {
    return GcAuthSendDirect(0x26, value & 0xFF);
}

// ---- getters ----

void GcGetAccountName(char16_t* out, u32 size) {
    KV_ASSERT(out);
    StrCopyW(out, s.account, size);
}

s32 GcGetMotd(s32* value) {
    return GcAuthGetMotd(value);
}

s32 GcGetFile10Status() {
    return GcAuthGetFile10Status();
}

u32 GcGetCharacterInfo(u32 index, u8 out[kGcCharacterBytes]) {
    if (index >= s_characters.size()) {
        MemZero(out, kGcCharacterBytes);
        return 0;
    }
    MemCopy(out, s_characters[index].bytes, kGcCharacterBytes);
    return 1;
}

u32 GcFindCharacter(const char16_t* name, u8 out[kGcCharacterBytes]) {
    // Null asks for the current character. If none is found, out is zeroed and 0 returned.
    const Character* c = FindChar(name ? name : s.character);
    if (!c) {
        MemZero(out, kGcCharacterBytes);
        return 0;
    }
    MemCopy(out, c->bytes, kGcCharacterBytes);
    return 1;
}

u32 GcGetCharacterCount() {
    return u32(s_characters.size());
}

u32 GcFindMessageEntry(const u8 id[16], u8 out[kGcMessageEntryBytes]) {
    for (const std::vector<u8>& e : s_messages)
        if (MemCompare(e.data(), id, 16) == 0) {
            MemCopy(out, e.data(), kGcMessageEntryBytes);
            return 1;
        }
    // Here out is left untouched when the id is unknown, unlike in the character getters.
    return 0;
}

u32 GcGetAccountLanguage() {
    return s.accountLanguage;
}

u32 GcGetDistrictLanguage() {
    return s.districtLanguage;
}

void GcSetDistrictLanguage(s32 code) {
    if (code != -3) s.districtLanguage = u32(code);
}

u32 GcGetAccountCode() {
    return s.accountCode;
}

u64 GcGetAccountAccess(u32) {
    return s.access1;
}

u64 GcGetAccountAccess2(u32) {
    return s.access2;
}

u32 GcGetAccountIdCount(u32 id) {
    // Searching from count 0 lands on the first pair of that id. The full id is compared
    // afterwards, so 0x10005, which is cut to 5 for the search, gives 0 and not the count of 5.
    auto it = std::lower_bound(s_idCounts.begin(), s_idCounts.end(), std::pair<u16, u16>(u16(id), 0));
    return it != s_idCounts.end() && it->first == id ? it->second : 0;
}

u32 GcGetUsedCount() {
    return s.usedCount;
}

void GcIncUsedCount() {
    ++s.usedCount;
}

s32 GcGetServerData(u8* out, u32 capacity, u32* size) {
    *size = 0;
    // -1 with size 0 means nothing has arrived yet, which differs from status 0 with empty data.
    if (s_serverDataStatus == -1) return -1;
    *size = std::min<u32>(capacity, u32(s_serverData.size()));
    // Data longer than capacity is cut, and size then tells what was copied, not what is stored.
    if (*size) MemCopy(out, s_serverData.data(), *size);
    return s_serverDataStatus;
}

void GcGetCurrentCharacter(char16_t out[kGcNameUnits]) {
    StrCopyW(out, s.character, kGcNameUnits);
}

void GcGetPlayKey(u8 out[16]) {
    MemCopy(out, s.playKey, 16);
}

void GcGetAccountKey(u8 out[16]) {
    MemCopy(out, s.accountKey, 16);
}

void GcCreateAccount(const char16_t*, const char16_t*) {
    LogPrintA(1, "GcCreateAccount: account creation is not available");
    u8 record[4];
    // The caller still gets its event, with the fixed result that creation is not available.
    LePut32(record, kGcCreateNotAvailable);
    GcPostUi(kGcEventAccountCreated, sizeof record, record);
}

namespace IGcApiAccountType {
u32 s_type = 0;
}

u32 GcGetAccountType() {
    return IGcApiAccountType::s_type;
}

void GcSetAccountTypeForTest(u32 type) {
    IGcApiAccountType::s_type = type;
}

void GcSetAccountCodeForTest(u32 code) {
    s.accountCode = code;
}

void GcSetAccountStateForTest(u64 access1, u64 access2, const u8* idCounts, u32 idCountBytes, u32 language) {
    s.access1 = access1;
    s.access2 = access2;
    // A null idCounts is passed with length 0, which leaves the list empty.
    SetIdCounts(idCounts, idCounts ? idCountBytes : 0);
    s.accountLanguage = language;
}

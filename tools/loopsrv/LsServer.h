#pragma once
// The loopback test server: one thread on 127.0.0.1 serves the authentication,
// game and file roles on one port, told apart by a connection's first bytes.
// Every connection is served by that thread through poll, so what happens is
// recorded in an order tests can rely on. Tests wait for recorded events with
// a timeout; they never sleep.

#include "base/rtl/Types.h"
#include "LsCodec.h"
#include "LsKeys.h"
#include "LsScript.h"

#include <cstdio>
#include <map>
#include <optional>
#include <utility>
#include <string>
#include <vector>

namespace loopsrv {

enum class Role : u8 { None, Auth, Game, File };
const char* RoleName(Role r);

// Fault switches; several may be set at once.
struct Faults {
    // Handshake.
    bool keyLen21 = false;        // the key packet says 21 bytes and carries 19
    bool keyLen23 = false;        // the key packet says 23 bytes and carries 21
    bool keySplit = false;        // the key packet in two sends (10 + 12 bytes)
    bool keyWithMessage = false;  // the key packet and the first message in one send
    u32 notice = 0;               // non-zero: a notice packet with this value in place of the key
    // Transport.
    bool dropAtOnce = false;          // close right after the hello
    bool dropAfterHandshake = false;  // close right after the key packet
    u32 dropAfterMessage = 0;         // close on receiving the n-th message, unanswered
    u32 delayMs = 0;                  // every send waits this long
    bool byteAtATime = false;         // every send written one byte per write
    // Messages, sent right after the key packet.
    bool unknownCode = false;      // a code no table has
    bool badCount = false;         // a count above its maximum (authentication role)
    bool badArrayCount = false;    // an array count above its maximum (authentication role)
    bool badStringLength = false;  // a string length above its maximum
    bool cutShort = false;         // half a message, then the connection closed
    // File role.
    bool fileBadSequence = false;     // the server information with a sequence out of step
    bool fileDataFirst = false;       // data before any file header
    bool fileSecondHeader = false;    // a second header in the middle of a file
    u32 fileBadCrc = 0;               // the first N files served with a wrong CRC
    bool fileTransferAboveSize = false;  // a header whose transfer size is above its size
    bool fileDropMidFile = false;     // half of the first file, then the connection closed
    bool fileSilent = false;          // requests are never answered
    // Store.
    bool storeSilent = false;  // store requests (0x1D, 0x27, 0x30, 0x36, 0x2D) are never answered
    bool priceBadCurrency = false;  // the price check's 0x1E carries currency 4
    bool priceManyKinds = false;    // the price check's 0x1F lists 14 payment kinds
    bool priceKindZero = false;     // the price check's 0x1F lists a kind 0
    bool phoneBadValue = false;     // the phone query's 0x24 carries the value 4
    bool phoneControlText = false;  // the phone query's texts hold control characters
    // Account requests.
    u32 failAccount = 0;  // non-zero: 0x32, 0x17, 0x05 and 0x28 answered 0x03 {serial, value}
    bool badDistricts = false;  // 0x0B answered with pair indices of 11 and 255 and a count of 255 (a pair's bytes hold no more)
    // World (the game connection of the world scenario).
    bool worldHostile = false;   // hostile agent messages right after the map entry
    bool worldDropInWorld = false;  // the connection closed right after the map entry
    bool keepAfterGoodbye = false;  // the client's goodbye (0x09) leaves the connection open
};

// "[ROLE[#N]:]NAME[=VALUE]", ROLE auth, game, world (the game connection) or
// file (auth when left out), N
// the connection's ordinal in its role (every connection when left out).
bool FaultParse(const std::string& spec, Role* role, u32* ordinal, Faults* faults,
                std::string* error);
// One line per switch, for --help.
std::string FaultHelp();

// Scenario (a), the authentication role's connect.
struct AuthScenario {
    u32 challenge = 0x5EED1234;
    u32 motd = 0;
    u32 newForm = 0;
    u32 portal = 0;
    // Archive file 10: sent as {S, CRC-32, compressed data} in 0x17 chunks when
    // the client's checksum (0x23) differs from the data's CRC-32.
    std::optional<std::vector<u8>> file10;
    // Sent as the collected bytes whatever the checksum (bad files for tests).
    std::optional<std::vector<u8>> file10Collected;
    // Scripted answers by received code, sent in place of any built-in one. A
    // first field of kReplySerial takes the received message's first field
    // (its serial).
    std::map<u32, std::vector<Msg>> replies;
};
constexpr u32 kReplySerial = 0xFFFFFFFFu;

// Scenario (b), logins: 0x04 and 0x12 are checked against the account and
// password; a good proof gets the account's characters (0x07), its state
// (0x14), its data block (0x16), the login reply (0x11) and 0x03 {serial, 0};
// a bad one gets 0x03 {serial, badProofCode}. Without an account every login
// is refused that way.
struct LoginCharacter {
    std::vector<u8> key = std::vector<u8>(16, 0);
    u32 value = 0;
    std::u16string name;
    std::vector<u8> appearance;
};
struct LoginMessage {
    u32 value = 0;
    u32 date = 0;  // low 16 bits the day since 1900-01-01, high 16 bits the minute of the day
    std::vector<u8> id = std::vector<u8>(16, 0);
    std::u16string name, secondName, text;
    bool announced = false;
};
struct LoginScenario {
    std::u16string account, password;
    std::vector<LoginCharacter> characters;
    u32 accountState = 0;
    std::vector<u8> serverData;
    u32 territory = 0, valueB = 0, code = 0, valueI = 0, used = 0;
    std::vector<u8> access1 = std::vector<u8>(8, 0), access2 = std::vector<u8>(8, 0);
    std::vector<u8> accountKey = std::vector<u8>(16, 0), playKey = std::vector<u8>(16, 0);
    std::vector<u8> idCounts;  // pairs of u16 {id, count}
    u32 badProofCode = 5;
    // {v1, v2, result}: a good login ends with 0x1B {serial, v1, v2, result}
    // instead of 0x03 {serial, 0}.
    std::vector<u32> end1B;
    // The accepted agreement version: a good login sends 0x1B {serial,
    // version, 0, 0} before its end; none when not set.
    std::optional<u32> agreement;
    // Three cell numbers (12 bytes): a good login asks for the matrix card
    // with 0x22 {serial, cells}; none when empty.
    std::vector<u8> matrixCells;
    // The card's answer: 0x32 whose first 9 characters equal it is answered
    // 0x03 {serial, 0}, any other 0x03 {serial, matrixBadCode}.
    std::u16string matrixAnswer;
    u32 matrixBadCode = 6;
    // Account requests: 0x17 (validation mail) and 0x28 (address, its seven
    // lines recorded below) are answered 0x03 {serial, 0}; 0x05 (address
    // change) has its proof checked as at login, then the account takes the
    // new name (0x03 {serial, 0}); a bad proof gets 0x03 {serial, badProofCode}.
    // The message list, sent after a good login's 0x03: each entry as 0x10
    // (or 0x12 when announced), then 0x13 {messagesEnd}. Nothing is sent when
    // the list is empty and messagesEnd is 0.
    std::vector<LoginMessage> messages;
    u32 messagesEnd = 0;
    // Character select's requests: 0x0A (play) answers 0x11 with playKey, 0x08
    // {this server, territory} and 0x03; 0x07 (delete) and 0x2A/0x37 (rename)
    // change the characters above and answer 0x03; 0x35 answers 0x26
    // {accountValue} and 0x03. A character's summary (0x09 {serial, name,
    // bytes}) replaces that character's appearance bytes: 0x03 {serial, 0};
    // a name the account does not hold gets 0x03 {serial, 5}.
    u32 accountValue = 0;
    // District counts: 0x0B is answered 0x1A {serial, these pairs {index,
    // count}} and 0x03 {serial, 0}, whatever map and region it names.
    std::vector<std::pair<u32, u32>> districtCounts;
    // The friends list: a contact added, ignored or removed (0x0C {serial,
    // type, name}, 0x1A {serial, type, display name, name}) is taken: 0x0A
    // {serial, type, name}, 0x03 {serial, 0}. A friend added (type 1) whose
    // name is in friendsOnline is then online: 0x0B {1, name, name}.
    std::vector<std::u16string> friendsOnline;
};
// Scenario (c), the file role. Files are served by base id; the transfer is
// stored, compressed, or compressed against the older version the request
// names (when the server has it; stored when it names a version the server
// does not have).
enum class FileMode : u8 { Stored, Compressed, Delta };
struct ServedFile {
    ServedFile() = default;
    ServedFile(std::vector<u8> bytes, FileMode how) : data(std::move(bytes)), mode(how) {}
    std::vector<u8> data;
    FileMode mode = FileMode::Delta;
    std::vector<u8> packed;  // Compressed mode: sent as given when not empty (benchmarks)
};
struct FileScenario {
    u32 info = 0;
    u32 depTableId = 0;
    u32 root = 379372;
    std::map<u32, ServedFile> files;
};
// The server's wire form of one file: the CRC-32 of the data followed by the
// base id (little-endian), and the transferred bytes.
void FileWire(u32 baseId, const ServedFile& file, const ServedFile* older, u32* crc, std::vector<u8>* wire);

// The store: opening (0x1D {serial, value}) is answered 0x03 {serial,
// openResult}; the catalogue's entries (0x23) and its end (0x1D {serial,
// end1, end2}: currency and price mode) for 0x27 and 0x30; a checkout (0x36)
// has its credential block decrypted with the private test key: the text
// must read checkoutText (recorded as bad input otherwise, and then answered
// 0x03 {serial, 9}); it is answered 0x1E {serial, priced...} and 0x03
// {serial, checkoutResult}. Ending the store (0x2D) is answered 0x03 {serial, 0} and
// counted (ServerStoreEnds).
struct StoreEntry {
    u32 value = 0;
    std::vector<u8> a = std::vector<u8>(16, 0), b = std::vector<u8>(16, 0), c = std::vector<u8>(16, 0);
    std::u16string text;
};
struct StoreScenario {
    std::vector<StoreEntry> entries;
    u32 end1 = 0, end2 = 0;
    // An order (0x36) whose credential block decrypts to checkoutText:
    // 0x1E {serial, priced}, 0x03 {serial, checkoutResult}; any other block
    // gets 0x03 {serial, 9}.
    std::string checkoutText;
    std::vector<u32> priced = std::vector<u32>(8, 0);
    u32 checkoutResult = 0;
    u32 openResult = 0;  // 0, 176 (no linked payment account), 11 or another
    // Linking (0x24): 0x1C {serial, linkValue}, then 0x03 {serial, 0} when the
    // name and password are the payment account's, else linkFailure.
    std::u16string paymentAccount, paymentPassword;
    u32 linkValue = 0, linkFailure = 5;
    // A new account (0x1F): 0x1C {serial, linkValue}, 0x03 {serial, createResult}.
    u32 createResult = 0;
    // A price check (0x2B): the first busyChecks (at most 64) are answered
    // 0x03 {serial, 34}; then 0x1E {serial, prices}, 0x1F {serial, n,
    // kindValues, n, kinds}, 0x03 {serial, 0}. prices[2] is the currency.
    u32 busyChecks = 0;
    std::vector<u32> prices = std::vector<u32>(8, 0);
    std::vector<u32> kinds = {1};
    std::vector<u32> kindValues = {0xFFFFFFFF};
    // The phone query (0x34): 0x24 {serial, phoneValue1, phoneValue2,
    // phoneCountry, phoneText1, phoneText2}, 0x03 {serial, 0}; the phone
    // order (0x33): 0x1E {serial, phonePriced}, 0x03 {serial, phoneResult}.
    u32 phoneValue1 = 0, phoneValue2 = 1, phoneResult = 0;
    std::u16string phoneCountry = u"GB", phoneText1, phoneText2;
    std::vector<u32> phonePriced = std::vector<u32>(8, 0);
};

// The world the game role plays on its own: the authentication role answers
// 0x29 (and 0x25, the request of a map with server kind 2) with 0x09
// {serial, token, map id, this server's address, 9}; a game
// connection whose hello carries that token and map id gets 412 after its
// first answer; once it confirms (152) the map's manifest as phase 0 (411,
// 409 with the map file and the files the world script names, 410); once it
// has fetched them (142) 408 with the map file and the spawn; and once it reports the map loaded (151) the agent
// clock (33, 32), its own character (50, 89, 90), its own agent standing at
// the spawn (34, 36 with bits 0 and 1) and 401; then a time message 32
// every kWorldTickMs. A load failure (146) is recorded and nothing more is
// sent.
constexpr u32 kWorldTickMs = 250;
constexpr u32 kWorldManifestVersion = 1;
struct WorldScenario {
    bool enabled = false;
    u32 token = 0x7E57;
    u32 mapId = 0, instance = 0, district = 0, region = 0, observer = 0;
    u32 mapFile = 0;
    float spawn[2] = {0, 0};
    u32 plane = 0, angle = 0, value = 0;
    u32 player = 1, agent = 1;
    std::u16string name;
    u32 appearance = 0;
    // The other maps this server plays: a travel there (the party's 184
    // {map, ...}) is redirected to this server (423 {this server's address,
    // token, language, map id, 0, 0}), whose connection for that map then
    // plays it as above with that map's id, file and instance type, and the
    // same script.
    struct Travel {
        u32 mapId = 0, mapFile = 0, instance = 0;
    };
    std::vector<Travel> travel;
    // The matches to observe, {game, map}: an observe request (148 {game})
    // sends the client here again for that map (423, as a travel), and the
    // next connection for it plays the map as an observer (412's observer
    // word 1). A request for another game is the script's to answer.
    std::vector<std::pair<u32, u32>> observe;
};

// A second player who trades with the own character, played on the world
// scenario's game connection. Once the map is live it stands beside the
// spawn (89, 90, 34 and 36), and the records of the items it will offer
// follow (355, 357, and 318 for an item with a text of its own). The trade
// opens when the client answers the partner's invitation (its trade message
// 0; the invitation is the test's to send), or when the player asks with 80
// naming the partner's agent, answered with trade message 5. Once open, the
// partner offers its items (4 {item, quantity} each) and its gold (3), which
// completes its offer. The client's requests 2 to 7 are answered 1 {0}, or
// 1 {1} for the request `refuse` names; a cancel (1) is answered 1 {2}, the
// trade closed. The player's acceptance (7) is followed by the lock (1 {3})
// and the trade carried out (9); with changeAfterAccept the partner first
// changes its offer once after it: 7, then its items and gold again. With a
// bag, the trade then really moves the goods: the items the player offered
// (2, less those taken back with 5) leave (354 {0, item}), the partner's
// arrive in that bag from slot on (322), the gold offered leaves (339) and
// the partner's is added (324); the world script's number "gold" follows.
// The partner has nothing left to offer after that. The client's trade
// messages (0 to 7, and 80) are kept (ServerTradeMessages).
struct TradeGood {
    u32 item = 0, file = 0, quantity = 1;
    std::u16string name = u"Trade good";
    std::u16string text;  // a text of its own (318): the item is customised
};
struct TradePartnerScenario {
    bool enabled = false;
    u32 player = 7, agent = 60;
    std::u16string name = u"Bren";
    u32 appearance = 0;
    float offset[2] = {150, 0};  // from the spawn
    u32 bag = 0, slot = 0;       // where the goods arrive; bag 0: nothing is moved
    std::vector<TradeGood> goods;
    u32 gold = 0;
    u32 refuse = 0;  // a client trade message (2 to 7) answered with result 1
    bool changeAfterAccept = false;
};

// The player's guild, played on the world scenario's game connection once
// the map is live: the own guild in the long form (293 at guildIndex, with
// its hall's map kind hallKind) and 284 with memberType,
// its members (299, the player among them by the world scenario's name), an
// allied guild and the alliance (292, 282 for both), another guild's
// alliance invitation (292, 295 kind 0), the message of the day (307) and
// the end of the guild data (288). The client's guild requests are kept
// (ServerGuildMessages) and answered 310 {request, result}: an invitation
// (188) takes the next of inviteResults (0 once they are used up), and one
// answered 0 lists the name as invited (299, rank 1); a promotion (197)
// lists the member again as an officer and a removal (194) drops it (300);
// declining an invitation (191) removes it (296); removing an allied guild
// (193) is answered removeResult; the message of the day (198) comes back
// (307) by the player's name. Other requests are answered 0.
struct GuildMember {
    std::u16string name;
    u32 rank = 3, online = 0, seenMinutes = 0;
};
struct GuildScenario {
    bool enabled = false;
    u32 guildIndex = 4, allyIndex = 6, inviterIndex = 7, memberType = 5, status = 50;
    std::u16string name = u"Order", tag = u"ORD";
    std::u16string allyName = u"Allies", inviterName = u"Wanderers", message = u"Welcome";
    std::vector<GuildMember> members;
    std::vector<u32> inviteResults;
    u32 removeResult = 0;
    u32 hallKind = 0;
};

// Character creation, played by the game role on its own. The authentication
// role answers the play request for the default map (0x29 with server kind
// 11, what creation sends) with 0x09 {serial, token, mapId, this server's
// address, 9}; a game connection whose hello carries that token is the
// creation connection. Its first answer (0x0B) gets 397; the creation agent
// is placed (412 {player, mapId}, 90 {player, agent, appearance}) with an
// inventory that holds items[p] at equipment position p of equipBag (328,
// 323, 355 {item, file, type}, 357 {item, 0, 1, name}, 322): complete items,
// which a character can wear; its profession follows (185). A profession
// asked for (102 {?, profession}) is confirmed (185); a colour asked for an
// equipment position (138 {position, colour}) replaces the item worn there by
// one of that colour (354 of the old, 355, 357, 322, then 354 {item, 0}). 145 {name, appearance, 0}: a name in taken is
// answered 398 {takenCode}; any other gets 395 {key, name, value, a summary
// with the appearance}, joins the login scenario's characters, and the
// connection is closed: the character now waits to be used. The
// use-character request (auth 0x0A) is answered 0x03 {serial, useResult}
// alone when useResult is not 0 (1: back to character select; another: an
// error). The file role holds heldFile back until ServerReleaseHeldFile.
struct CreationItem {
    u32 item = 0, file = 0;
    u32 type = 2;  // the item type, which decides where a plain model is linked
};
struct CreationScenario {
    bool enabled = false;
    u32 token = 0xC4EA;
    u32 player = 1, agent = 1, mapId = 0, profession = 1, appearance = 0;
    u32 equipBag = 50;
    std::vector<CreationItem> items;  // by equipment position, 0 to 6
    std::vector<std::u16string> taken;
    u32 takenCode = 31;
    std::vector<u8> key = std::vector<u8>(16, 0x4B);
    u32 value = 0;
    u32 useResult = 0;
    u32 heldFile = 0;  // a base id
};

struct Config {
    u16 port = 0;  // 0: a free port
    Keys keys;
    AuthScenario auth;
    LoginScenario login;
    FileScenario file;
    StoreScenario store;
    WorldScenario world;
    TradePartnerScenario trade;
    GuildScenario guild;
    CreationScenario creation;
    // The world's script, played on the world scenario's game connection:
    // its entry rows once the map is live (after the scenarios above), its
    // answers to the client's messages.
    WorldScript script;
    FILE* echo = nullptr;  // one line per event when set
    bool recordWrites = true;  // false: socket writes are not recorded (benchmarks)
};

enum class EventKind : u8 {
    Open,       // a connection was accepted
    Hello,      // its role was told; bytes = the hello
    KeyAgreed,  // the key packet was queued; bytes = the connection key
    Recv,       // a message was decoded; msg
    Sent,       // a message was queued; msg
    Write,      // one write on the socket; bytes
    Close,      // the connection ended; text = why
    Bad,        // bad input; text = why (the connection is then closed, except
                // for a keepalive without bit 0 and the world scenario's
                // findings, which are only noted)
};
const char* EventKindName(EventKind k);

struct Event {
    u32 index = 0;  // order of recording, from 0
    u32 conn = 0;   // connection id, from 1
    Role role = Role::None;
    EventKind kind = EventKind::Open;
    Msg msg;
    std::vector<u8> bytes;
    std::string text;
    u64 timeMs = 0;  // steady clock
};

struct Match {
    EventKind kind = EventKind::Recv;
    Role role = Role::None;  // None: any
    int code = -1;           // -1: any (Recv and Sent)
    u32 conn = 0;            // 0: any
    u32 from = 0;            // first event index to look at
};

// 127.0.0.1:port as the client's address records hold one (24 bytes:
// family 2, the port big-endian, the address).
std::vector<u8> LoopbackAddress(u16 port);

struct Server;

Server* ServerStart(const Config& config, std::string* error);
void ServerStop(Server* server);
u16 ServerPort(const Server* server);

// Faults of connections of a role that start later: ordinal 0 for every one,
// otherwise for the n-th (from 1), which takes precedence.
void ServerSetFaults(Server* server, Role role, u32 ordinal, const Faults& faults);
void ServerSetAuthScenario(Server* server, const AuthScenario& scenario);
void ServerSetLoginScenario(Server* server, const LoginScenario& scenario);
void ServerSetFileScenario(Server* server, const FileScenario& scenario);
void ServerSetStoreScenario(Server* server, const StoreScenario& scenario);
void ServerSetWorldScenario(Server* server, const WorldScenario& scenario);
void ServerSetTradePartnerScenario(Server* server, const TradePartnerScenario& scenario);
// The client's trade messages the partner received, in order.
std::vector<Msg> ServerTradeMessages(Server* server);
void ServerSetGuildScenario(Server* server, const GuildScenario& scenario);
// The client's guild requests the server received, in order.
std::vector<Msg> ServerGuildMessages(Server* server);
void ServerSetCreationScenario(Server* server, const CreationScenario& scenario);
// The world's script; its numbers start again from the script's values.
void ServerSetWorldScript(Server* server, const WorldScript& script);
// The world's time messages (32) follow a clock the caller advances, from
// the wall clock's time at the call on, instead of the wall clock: a test
// whose program runs on a stepped clock keeps the two in step, as a live
// client and its server are. An advance returns once the ticks it made due
// are sent.
void ServerDriveWorldClock(Server* server);
void ServerAdvanceWorldClock(Server* server, u32 ms);
// Serves the creation scenario's held file, to requests made and to come.
void ServerReleaseHeldFile(Server* server);
// The login scenario's characters now (creation adds to them).
std::vector<LoginCharacter> ServerCharacters(Server* server);
// The last checkout block's decrypted text (empty when none decrypted).
std::string ServerLastCheckout(Server* server);
// How many times the store was ended (0x2D), and the last opening's value.
u32 ServerStoreEnds(Server* server);
u32 ServerStoreOpenValue(Server* server);
// The account name now (an address change renames it) and the last address
// lines 0x28 carried (empty before any).
std::u16string ServerAccountName(Server* server);
std::vector<std::u16string> ServerLastAddress(Server* server);

// Queues a message on an encrypted connection (from any thread).
void ServerSend(Server* server, u32 conn, const Msg& msg);

std::vector<Event> ServerEvents(Server* server);
// Brings *seen up to the server's events, copying only those past its end
// (a list longer than the server's is another server's: it is replaced). A
// test that looks at the events every step keeps one list this way instead
// of copying all of them each time.
void ServerEventsCatchUp(Server* server, std::vector<Event>* seen);
// The first event at or after match.from that matches; false after timeoutMs.
bool ServerWait(Server* server, const Match& match, u32 timeoutMs, Event* out = nullptr);

std::string EventText(const Event& e);

}  // namespace loopsrv

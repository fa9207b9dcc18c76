/*
 * Keeps chat lines in a ring, turns the account server's chat events into shown lines, and writes
 * the ring to numbered dump files. Posted events pass a size check, are dispatched by code, and
 * reach the screen through CommCliShowText; lines enter the ring separately through
 * CtChatLogAddLine. A dump joins the lines of shown channels, has them decoded, and picks its file
 * and writes it in the decode callback. Create has to come before the handled events, while adding
 * or reading lines without a log does nothing.
 */
#include "client/CtChatLog.h"

#include "base/rtl/EdAssert.h"
#include "base/rtl/Handle.h"
#include "base/rtl/Log.h"
#include "base/rtl/Path.h"
#include "base/rtl/Str.h"
#include "base/rtl/Time.h"
#include "client/CommCli.h"
#include "client/CtChatEdit.h"
#include "base/rtl/Prop.h"
#include "events/EvtApi.h"
#include "net/gc/GcApi.h"
#include "platform/storage/File.h"
#include "platform/system/InInstall.h"
#include "platform/system/OsPath.h"
#include "platform/system/Param.h"
#include "sound/SndMain.h"
#include "text/TextApi.h"

#include <bitset>
#include <list>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace {

struct Line {
    u32 kind;
    std::vector<u16> text;
};

struct Sender {
    std::u16string name;
    u32 last;
};

struct ChatLog {
    std::unique_ptr<Line> lines[kCtChatLogLines];
    // Names the next slot to fill, which is also the oldest line once the ring is full. As a u8 it
    // wraps from 255 to 0 by itself, which fits exactly 256 slots; another ring size would need a
    // modulus.
    u8 write = 0;
    std::list<Sender> byTime;  // oldest first
    // Maps each name to its node in byTime. The two must hold the same names, and list iterators
    // stay valid while nodes are spliced.
    std::unordered_map<std::u16string, std::list<Sender>::iterator> senders;
    bool handler = false;
};
ChatLog* s_log = nullptr;

// These hooks live outside ChatLog, so they survive Destroy and Create.
u32 (*s_flagReader)(u32) = nullptr;
u32 (*s_clock)() = nullptr;
void (*s_sound)(const char16_t*, u32) = nullptr;
const char16_t* s_userDirForTest = nullptr;

constexpr u32 kPrivateMessage = 45;
constexpr u32 kChatResult = 46;
constexpr u32 kStoredRecord = 48;
constexpr u32 kRecordCount = 50;
constexpr u32 kResultNameUnits = 512;
constexpr u32 kRecordNameOffset = 20;

u32 Now() {
    return s_clock ? s_clock() : TimeGetMs();
}

void PlayAlert() {
    char16_t name[4];
    FileIdToName(kCtChatLogAlertFile, name);
    if (s_sound)
        s_sound(name, kSndFlagForget);
    else
        SndPlay(name, kSndFlagForget);
}

// Server text read from at most `units` characters of the payload, ending at
// its zero; units below 32 but line feed are dropped so that they cannot
// reach a coded string.
std::u16string ServerText(const u8* p, u32 bytes, u32 units) {
    std::u16string t;
    // A character needs both of its bytes inside the payload, so an odd last byte is ignored: 5
    // bytes give at most two characters.
    for (u32 i = 0; i < units && 2 * i + 1 < bytes; ++i) {
        const char16_t c = char16_t(p[2 * i] | p[2 * i + 1] << 8);
        if (!c) break;
        if (c >= 32 || c == u'\n') t += c;
    }
    return t;
}

u32 Word(const u8* p) {
    return u32(p[0]) | u32(p[1]) << 8 | u32(p[2]) << 16 | u32(p[3]) << 24;
}

void Show(u32 kind, u32 id, TextParams params) {
    CommCliShowText(kind, TextFormat(id, params));
}

void OnPrivateMessage(const u8* p, u32 length) {
    // Four bytes that are not read here, then a name field of fixed size; everything after it is
    // the message.
    constexpr u32 kFixed = 4 + 2 * kGcNameUnits;
    if (length < kFixed) {
        LogPrintA(2, "CtChatLog: private message of %u bytes dropped", length);
        return;
    }
    const std::u16string sender = ServerText(p + 4, 2 * kGcNameUnits, kGcNameUnits);
    const std::u16string text = ServerText(p + kFixed, length - kFixed, ~0u);
    CtChatLogNoteSender(sender.c_str());
    // The sender becomes the most recent partner in the chat entry's list.
    CtChatEditAddRecentName(sender.c_str());
    Show(kCommKindPrivate, 1645, {TextStr(7, sender.c_str()), TextStr(8, text.c_str())});
}

void OnChatResult(const u8* p, u32 length) {
    if (length < 8) {
        LogPrintA(2, "CtChatLog: chat result of %u bytes dropped", length);
        return;
    }
    const u32 code = Word(p), value = Word(p + 4);
    const u32 id = CommText(code);
    // A code without a text shows nothing and has no other effect.
    if (!id) return;
    // Code 123 has an entry in CommText and so gets past the check above, but it starts a login
    // instead of showing a line.
    if (code == 123) {
        CommCliGetServices().Login(ParamGetSwitch(kParamNewAuth));
        return;
    }
    const u32 rest = length - 8;
    // The name field takes up to 1024 bytes and the text gets what is left. With a length of 1100,
    // rest is 1092, the name field 1024 and the text 68 bytes; a rest of 1024 or less leaves the
    // text empty.
    const u32 nameBytes = rest < 2 * kResultNameUnits ? rest : 2 * kResultNameUnits;
    const std::u16string name = ServerText(p + 8, nameBytes, kResultNameUnits);
    const std::u16string text = ServerText(p + 8 + nameBytes, rest - nameBytes, kResultNameUnits);
    // Code 118 shows two lines, this one first and then the common one below.
    if (code == 118) Show(kCommKindNotice, 1917, {TextStr(7, name.c_str())});
    if (code == 118 || code == 2) CtChatEditAddRecentName(name.c_str());
    Show(kCommKindNotice, id, {TextNum(1, value), TextStr(7, name.c_str()), TextStr(8, text.c_str())});
}

void OnStoredRecord(const u8* p, u32 length) {
    if (length < 16) {
        LogPrintA(2, "CtChatLog: stored-record event of %u bytes dropped", length);
        return;
    }
    u8 entry[kGcMessageEntryBytes];
    // The lookup takes no length, so the size check has to come before it. An unknown record shows
    // nothing.
    if (!GcFindMessageEntry(p, entry)) return;
    const std::u16string name = ServerText(entry + kRecordNameOffset, 2 * kGcNameUnits, kGcNameUnits);
    Show(kCommKindNotice, 1891, {TextStr(7, name.c_str())});
}

void OnRecordCount(const u8* p, u32 length) {
    if (length < 4) {
        LogPrintA(2, "CtChatLog: record count of %u bytes dropped", length);
        return;
    }
    const u32 count = Word(p);
    Show(kCommKindNotice, 1892, {TextNum(1, count)});
    // From 30 records on, a second notice follows the count.
    if (count >= 30) Show(kCommKindNotice, 1926, {});
}

void OnPosted(const EvtInfo* info, const void* payload) {
    if (info->size < sizeof(EvtPostHeader)) return;
    EvtPostHeader h;
    std::memcpy(&h, payload, sizeof h);
    // The header's own length is not relied on: it is cut to the bytes that really follow the
    // header in the event.
    const u32 room = info->size - u32(sizeof h);
    CtChatLogHandlePosted(h.code, static_cast<const u8*>(payload) + sizeof h, h.length < room ? h.length : room);
}

void UserDir(char16_t out[kPathMax]) {
    if (s_userDirForTest)
        StrCopyW(out, s_userDirForTest, kPathMax);
    else
        InGetUserDir(out, kPathMax);
}

void OnDecoded(void*, const char16_t* text) {
    KV_ASSERTM(text, "CtChatLog");
    // The folder buffer has 16 extra units so that a long user path still has room for the added
    // name; CtChatLogChooseDumpFile then refuses a folder that is too long for a file path.
    char16_t user[kPathMax], folder[kPathMax + 16], path[kPathMax];
    UserDir(user);
    PathCombine(folder, user, u"ChatDumps", kPathMax + 16);
    const u32 result = CtChatLogChooseDumpFile(folder, path);
    // A folder that cannot be used ends the dump without a notice, while running out of numbers is
    // reported with the folder's name.
    if (result == 1) return;
    if (result == 2) {
        CommCliShowText(kCommKindNotice, TextFormat(37651, {TextStr(7, folder)}));
        return;
    }
    if (CtChatLogWriteDump(path, text)) CommCliShowText(kCommKindNotice, TextFormat(37650, {TextStr(7, path)}));
}

}  // namespace

void CtChatLogCreate() {
    // An earlier log goes first, together with its handler, so events are not handled twice.
    CtChatLogDestroy();
    s_log = new ChatLog;
    // Tests and tools without an event context feed the events themselves.
    if (PropGetContextTable() && EvtGetContext()) {
        EvtRegisterHandler(EVT_POSTED, OnPosted, 0);
        s_log->handler = true;
    }
}

void CtChatLogDestroy() {
    if (!s_log) return;
    if (s_log->handler) EvtUnregisterHandler(EVT_POSTED, OnPosted);
    // A pending decode is cancelled so that its callback does not run after the log is gone.
    TextDecodeCancel(OnDecoded, nullptr);
    delete s_log;
    s_log = nullptr;
}

void CtChatLogAddLine(const u16* coded, u32 kind) {
    if (!s_log) return;
    KV_ASSERTM(coded, "CtChatLog");
    if (kind == 7) return;
    auto line = std::make_unique<Line>();
    line->kind = kind;
    line->text.assign(coded, TextEnd(coded));
    s_log->lines[s_log->write] = std::move(line);
    ++s_log->write;
}

const u16* CtChatLogNextLine(u32* cursor, u32* kind) {
    KV_ASSERTM(cursor && kind, "CtChatLog");
    if (!s_log) return nullptr;
    while (*cursor < kCtChatLogLines) {
        // The cursor counts slots from the oldest position, and empty ones are skipped. With three
        // lines stored, write is 3, so cursor 253 reaches slot (3 + 253) % 256 = 0, the first
        // line. The text returned stays valid until its slot is overwritten or the log is
        // destroyed.
        const Line* l = s_log->lines[(s_log->write + *cursor) % kCtChatLogLines].get();
        ++*cursor;
        if (l) {
            *kind = l->kind;
            return l->text.data();
        }
    }
    *kind = kCtChatLogEndKind;
    return nullptr;
}

u32 CtChatLogGetChannel(u32 kind) {
    // Kinds above 14 must not be passed. Kinds 1 and 11 share flag 9 and so are hidden together;
    // notices (10) and private messages (14) have no channel and stay visible.
    KV_ASSERTM(kind <= 14, "CtChatLog");
    switch (kind) {
        case 0: return 4;
        case 1: return 9;
        case 3: return 8;
        case 6: return 6;
        case 9: return 7;
        case 11: return 9;
        case 12: return 10;
        default: return kCtChatLogNoChannel;
    }
}

u32 CtChatLogIsKindHidden(u32 kind) {
    const u32 flag = CtChatLogGetChannel(kind);
    if (flag == kCtChatLogNoChannel || !s_flagReader) return 0;
    return s_flagReader(flag);
}

void CtChatLogNoteSender(const char16_t* sender) {
    if (!s_log || !sender) return;
    const u32 now = Now();
    // The list is ordered by last message, so the sweep can stop at the first sender still young
    // enough. The unsigned difference holds across a clock wrap: last 0xFFFFFFF0 and now 0x10 are
    // 32 ms apart.
    while (!s_log->byTime.empty() && now - s_log->byTime.front().last >= kCtChatLogSenderMs) {
        // The map entry goes first because its key is read from the node that is popped next.
        s_log->senders.erase(s_log->byTime.front().name);
        s_log->byTime.pop_front();
    }
    auto it = s_log->senders.find(sender);
    if (it == s_log->senders.end()) {
        s_log->byTime.push_back({sender, now});
        s_log->senders.emplace(sender, std::prev(s_log->byTime.end()));
        PlayAlert();
        return;
    }
    // Each message restarts the three minutes: messages at 0, 100000 and 250000 ms sound the alert
    // once, since no gap reaches 180000.
    it->second->last = now;
    s_log->byTime.splice(s_log->byTime.end(), s_log->byTime, it->second);
}

u32 CtChatLogBuildDump(TextBuffer* out) {
    u32 cursor = 0, kind = 0, n = 0;
    while (const u16* line = CtChatLogNextLine(&cursor, &kind)) {
        if (CtChatLogIsKindHidden(kind)) continue;
        TextBufferConcat(out, line);
        TextBufferAppend(out, 2);
        TextBufferAppend(out, 2);
        ++n;
    }
    return n;
}

void CtChatLogDump() {
    if (!s_log) return;
    TextBuffer buffer;
    // With no visible line, neither a decode nor a file is started.
    if (!CtChatLogBuildDump(&buffer)) return;
    TextDecodeStart(buffer.Ptr(), OnDecoded, nullptr);
}

void CtChatLogHandlePosted(u32 code, const void* payload, u32 length) {
    // Other codes leave before the assertion, so unrelated events may arrive while no log exists.
    if (code != kPrivateMessage && code != kChatResult && code != kStoredRecord && code != kRecordCount) return;
    KV_ASSERTM(s_log, "CtChatLog");
    const u8* p = static_cast<const u8*>(payload);
    // A null payload becomes length 0, which is below every handler's minimum, so it is dropped
    // there before a byte is read.
    if (!p) length = 0;
    switch (code) {
        case kPrivateMessage: OnPrivateMessage(p, length); break;
        case kChatResult: OnChatResult(p, length); break;
        case kStoredRecord: OnStoredRecord(p, length); break;
        default: OnRecordCount(p, length); break;
    }
}

u32 CtChatLogChooseDumpFile(const char16_t* folder, char16_t path[kPathMax]) {
    path[0] = 0;
    // The longest name is "\kv999.txt": a folder that leaves no room for it fails.
    if (StrLenW(folder) + 10 >= kPathMax) return 1;
    if (PathCreateDirectory(folder, kPathCreateParents) != 0) return 1;
    char16_t pattern[kPathMax];
    PathCombine(pattern, folder, u"kv???.txt", kPathMax);
    TArray<PathFindEntry> found;
    PathFindFiles(found, pattern, kPathFindFile);
    std::bitset<1000> used;
    used.set(0);
    u32 largest = 0;
    for (const PathFindEntry& e : found) {
        const char16_t* name = PathFindFileName(e.path);
        const char16_t* ext = PathFindExt(name);
        // The three characters before the extension are read next, so the name must have at least
        // that many.
        if (ext - name <= 2) continue;
        char16_t digits[4] = {ext[-3], ext[-2], ext[-1], 0};
        const u32 n = StrToUIntW(digits, nullptr, 10);
        if (n >= 1000) continue;
        used.set(n);
        if (n > largest) largest = n;
    }
    // Numbering continues after the largest number and leaves gaps alone: files 1, 2 and 7 give 8.
    // Once 999 exists, the lowest free number is taken, which would be 3 here.
    u32 n = largest + 1;
    if (n > 999) {
        n = 1;
        while (n <= 999 && used.test(n)) ++n;
        if (n > 999) return 2;
    }
    char16_t name[16] = u"kv000.txt";
    // The digits are written over the zeros of the template: 42 gives 0, 4 and 2, so "kv042.txt".
    name[2] = char16_t(u'0' + n / 100);
    name[3] = char16_t(u'0' + n / 10 % 10);
    name[4] = char16_t(u'0' + n % 10);
    PathCombine(path, folder, name, kPathMax);
    return 0;
}

u32 CtChatLogWriteDump(const char16_t* path, const char16_t* text) {
    std::vector<u8> bytes;
    // Splitting each unit by hand fixes the byte order whatever the machine's own is. No byte
    // order mark is written; the file begins with the text.
    auto put = [&bytes](char16_t c) {
        bytes.push_back(u8(c));
        bytes.push_back(u8(c >> 8));
    };
    for (const char16_t* c = text; *c; ++c) {
        if (*c == u'\n') put(u'\r');
        put(*c);
    }
    put(0);
    HFile file = FileOpen(path, kFileWrite, nullptr);
    if (!file) return 0;
    FileWrite(file, bytes.data(), u32(bytes.size()));
    HandleClose(file);
    return 1;
}

void CtChatLogSetFlagReader(u32 (*read)(u32 index)) {
    s_flagReader = read;
}

void CtChatLogSetClockForTest(u32 (*clock)()) {
    s_clock = clock;
}

void CtChatLogSetSoundForTest(void (*play)(const char16_t* name, u32 flags)) {
    s_sound = play;
}

void CtChatLogSetUserDirForTest(const char16_t* dir) {
    s_userDirForTest = dir;
}

/*
 * Parses options from a text or from the process's argv into a table of typed entries that callers
 * read back by slot. CmdParserParse feeds tokens to ParseToken, which hands option tokens to
 * WalkOption and other tokens to response files, positionals or the caller's callback; SetValue
 * stores the results. WalkOption is a template over character type and visitor, so parsing,
 * scrubbing and copying of the process arguments split a token by the same code. Scrubbing
 * overwrites argv in place, so it must come after the parse that reads it.
 */
#include "platform/system/CmdParser.h"

#include "base/rtl/EdAssert.h"
#include "base/rtl/Heap.h"
#include "base/rtl/Mem.h"
#include "base/rtl/OsStr.h"
#include "base/rtl/Str.h"
#include "platform/storage/File.h"

#include <atomic>
#include <cstring>

namespace ICmd {

constexpr u32 kAccessKey = 0x00636D64;  // 'cmd'
constexpr u32 kNone = 0xFFFFFFFF;
// A response file is a handful of options; anything far larger is not one.
constexpr u32 kMaxFileBytes = 1 << 20;

const char16_t kTokenSeparators[] = u" \"\t\r\n\x1A";

bool IsWordSeparator(char16_t c) {
    switch (c) {
        case u' ': case u'"': case u'\t': case u'\r': case u'\n': case 0x1A:
        case u'-': case u'/': case u'=': case u':': case u'+':
            return true;
        default:
            return false;
    }
}

char16_t Fold(char16_t c) {
    return (c >= u'A' && c <= u'Z') ? char16_t(c + 32) : c;
}

// One table row with its current value. For a string, value is the address held in copy, so the
// two change together; for a positional, name is null and nameLength is 0.
struct Entry {
    u32 kind;
    const char16_t* name;
    u32 slot;
    uintptr_t value;
    char16_t* copy;  // owned copy of a string value
    u32 nameLength;
    u32 seen;
};

class CCmdParser : public CRefObject {
public:
    ~CCmdParser() override {
        // Values may be secrets (the password): leave nothing behind in the heap.
        for (Entry& e : entries) {
            if (e.copy) MemZero(e.copy, StrLenW(e.copy) * sizeof(char16_t));
            MemFree(e.copy);
        }
    }
    // Entry i is row i of the table given to CmdParserCreate; the other members refer to entries
    // by this index.
    TArray<Entry> entries;
    TArray<u32> slotIndex;   // slot -> entry for the low slots, kNone when absent
    TArray<u32> positional;  // entry indices, required ones first
    u32 requiredCount = 0;
};

// State of one CmdParserParse call, shared by nested response files. An option at the end of a
// response file can therefore take its value from the token after the "@file".
struct ParseState {
    CCmdParser* parser;
    CmdErrorProc error;
    CmdExtraArgProc extra;
    uintptr_t user;
    u32 pending;
    u32 positionals;
    u32 depth;
};

int s_argc = 0;
char** s_argv = nullptr;
std::atomic<u32> s_argsSerial{1};

void ReportError(ParseState& st, u32 kind, const char16_t* first, const char16_t* second) {
    if (!st.error) return;
    if (!first) first = u"";
    if (!second) second = u"";
    u32 size = StrLenW(first) + StrLenW(second) + 256;
    TArray<char16_t> message;
    message.SetCount(size);
    switch (kind) {
        case kCmdErrInvalidArgument: StrPrintfW(message.Ptr(), size, u"Invalid argument: %s", first); break;
        case kCmdErrInvalidFile:
            StrPrintfW(message.Ptr(), size, second[0] ? u"Invalid file: %s (%s)" : u"Invalid file: %s", first, second);
            break;
        case kCmdErrInvalidValue:
            StrPrintfW(message.Ptr(), size, u"Argument %s invalid value: %s", first, second);
            break;
        case kCmdErrTooFew: StrPrintfW(message.Ptr(), size, u"Too few arguments"); break;
        default: StrPrintfW(message.Ptr(), size, u"Too many arguments: %s", first); break;
    }
    st.error(message.Ptr(), kind, first, second, st.user);
}

// Sets an entry's value from text; a bad value is reported and never fails.
void SetValue(ParseState& st, Entry& e, const char16_t* text) {
    e.seen = 1;
    const char16_t* end = text;
    switch (e.kind & kCmdTypeMask) {
        case kCmdSwitch:
            // A bare name flips the switch away from its default: one that starts on becomes 0,
            // one that starts off becomes 1. An explicit sign ignores the default, and other text
            // is reported and leaves the value as it was.
            if (!text[0]) {
                e.value = (e.kind & kCmdOnByDefault) ? 0 : 1;
            } else if (text[0] == u'+' && !text[1]) {
                e.value = 1;
            } else if (text[0] == u'-' && !text[1]) {
                e.value = 0;
            } else {
                ReportError(st, kCmdErrInvalidValue, e.name, text);
            }
            return;
        case kCmdFloat: {
            float f = float(StrToFloatW(text, &end));
            // The float's bits are kept, not a converted number: 1.0 is stored as 0x3F800000.
            u32 bits;
            std::memcpy(&bits, &f, sizeof(bits));
            e.value = bits;
            break;
        }
        case kCmdInt:
            e.value = u32(StrToIntW(text, &end));
            break;
        case kCmdUInt:
            e.value = StrToUIntW(text, &end, 0);
            break;
        case kCmdString:
            // A repeated option replaces the earlier text. The old copy is wiped before it is
            // freed, and value must move to the new copy because the old address is dead.
            if (e.copy) MemZero(e.copy, StrLenW(e.copy) * sizeof(char16_t));
            MemFree(e.copy);
            e.copy = StrDupW(text);
            e.value = reinterpret_cast<uintptr_t>(e.copy);
            return;
        default:
            return;
    }
    // Text left after the number is reported, yet the part already converted stays in value: "12x"
    // stores 12.
    if (end && *end) ReportError(st, kCmdErrInvalidValue, e.name, text);
}

// Option text is read as UTF-16 from the parser's input, and as the bytes of
// the process's arguments when they are scrubbed; names and separators are ASCII.
inline char16_t Unit(char16_t c) {
    return c;
}
inline char16_t Unit(char c) {
    return char16_t(u8(c));
}

// Compares the name from index from onwards with the start of text. A text that ends early does
// not match, so nothing past its terminator is read; a text that goes on after the name does
// match.
template <class T>
bool NameMatches(const Entry& e, const T* text, u32 from) {
    for (u32 i = from; i < e.nameLength; ++i) {
        char16_t a = e.name[i], b = Unit(text[i - from]);
        if (!b) return false;
        if (e.kind & kCmdMatchCase ? a != b : Fold(a) != Fold(b)) return false;
    }
    return true;
}

// The longest named entry whose name equals the start of text.
template <class T>
u32 MatchName(CCmdParser* p, const T* text) {
    u32 best = kNone;
    for (u32 i = 0; i < p->entries.Count(); ++i) {
        const Entry& e = p->entries[i];
        if (!e.name || (e.kind & kCmdRoleMask) || e.nameLength == 0) continue;
        // The longest wins so that "nosound" is not read as a shorter name "no" with text left
        // over; between equal lengths the earlier row stays.
        if (NameMatches(e, text, 0) && (best == kNone || e.nameLength > p->entries[best].nameLength))
            best = i;
    }
    return best;
}

// After a switch with text left in its word: a name that shares the first k
// characters of the previous one and continues with the text, k from long to 0.
template <class T>
u32 MatchContinued(CCmdParser* p, const Entry& prev, const T* text, u32* consumed) {
    // For -nosoundshaders with the names nosound and noshaders, prev is nosound and text is
    // "shaders". At k = 2 the shared "no" plus "shaders" spells noshaders, so *consumed is 9 - 2 =
    // 7. The unsigned countdown tests before it decrements, which lets k reach 0, a fresh name
    // with nothing shared.
    for (u32 k = prev.nameLength + 1; k-- > 0;) {
        u32 best = kNone;
        for (u32 i = 0; i < p->entries.Count(); ++i) {
            const Entry& e = p->entries[i];
            // A name must be longer than k: the prefix loop then stays inside it, and at least one
            // character of text is consumed, so WalkOption moves on.
            if (!e.name || (e.kind & kCmdRoleMask) || e.nameLength <= k) continue;
            bool prefix = true;
            for (u32 j = 0; j < k && prefix; ++j)
                prefix = e.kind & kCmdMatchCase ? e.name[j] == prev.name[j] : Fold(e.name[j]) == Fold(prev.name[j]);
            if (prefix && NameMatches(e, text, k) &&
                (best == kNone || e.nameLength > p->entries[best].nameLength))
                best = i;
        }
        if (best != kNone) {
            *consumed = p->entries[best].nameLength - k;
            return best;
        }
    }
    return kNone;
}

// Reads one option token word by word and tells the visitor what each word
// sets: Switch(entry, sign: 0, '+' or '-'), Value(entry, begin, end; end null
// for the rest of the token), Pending(entry) for a value in the next token.
// False at a word that names no option, with *failed at its text.
template <class T, class Visitor>
bool WalkOption(CCmdParser* p, const T* token, Visitor& visit, const T** failed) {
    const T* cur = token;
    for (;;) {
        while (*cur && IsWordSeparator(Unit(*cur))) ++cur;
        if (!*cur) return true;
        u32 index = MatchName(p, cur);
        if (index == kNone) {
            *failed = cur;
            return false;
        }
        cur += p->entries[index].nameLength;
        // Switches run together: -nosoundshaders.
        while ((p->entries[index].kind & kCmdTypeMask) == kCmdSwitch && *cur && !IsWordSeparator(Unit(*cur))) {
            // More letters follow, so this switch has no sign. It goes to the visitor before the
            // rest is matched and stays set if the rest fails.
            visit.Switch(index, 0);
            u32 consumed = 0;
            u32 next = MatchContinued(p, p->entries[index], cur, &consumed);
            if (next == kNone) {
                *failed = cur;
                return false;
            }
            index = next;
            cur += consumed;
        }
        const T* wordEnd = cur;
        while (*wordEnd && !IsWordSeparator(Unit(*wordEnd))) ++wordEnd;
        // An "=" or ":" hands the rest of the token over as the value, separators included:
        // "-name=a-b" gives "a-b". This holds for a switch too, where SetValue then judges the
        // text.
        if (*wordEnd == '=' || *wordEnd == ':') {
            visit.Value(index, wordEnd + 1, static_cast<const T*>(nullptr));
            return true;
        }
        // Without "=", a value may be glued to the name: for an option named port, "-port80" gives
        // "80". With nothing glued on, the value is awaited in the next token. Either way the walk
        // of this token ends here.
        if ((p->entries[index].kind & kCmdTypeMask) != kCmdSwitch) {
            if (cur < wordEnd)
                visit.Value(index, cur, wordEnd);
            else
                visit.Pending(index);
            return true;
        }
        // A sign directly after a switch belongs to that switch and is consumed: "-a-b" turns a
        // off and then reads b.
        if (*cur == '+' || *cur == '-') {
            visit.Switch(index, Unit(*cur));
            ++cur;
        } else {
            visit.Switch(index, 0);
        }
    }
}

// Applies the words of one token to the parser's entries. Words ahead of a failing one have
// already been set when false comes back.
bool ParseOption(ParseState& st, const char16_t* token) {
    struct Setter {
        ParseState& st;
        void Switch(u32 index, char16_t sign) {
            char16_t text[2] = {sign, 0};
            SetValue(st, st.parser->entries[index], text);
        }
        void Value(u32 index, const char16_t* begin, const char16_t* end) {
            if (!end) return SetValue(st, st.parser->entries[index], begin);
            TArray<char16_t> value;
            value.SetCount(u32(end - begin) + 1);
            MemCopy(value.Ptr(), begin, size_t(end - begin) * sizeof(char16_t));
            value[u32(end - begin)] = 0;
            SetValue(st, st.parser->entries[index], value.Ptr());
        }
        void Pending(u32 index) { st.pending = index; }
    } setter{st};
    const char16_t* failed = nullptr;
    if (WalkOption(st.parser, token, setter, &failed)) return true;
    // The name only: what follows a mistyped name may be a secret (-pasword=...).
    u32 length = 0;
    while (failed[length] && failed[length] != u'=' && failed[length] != u':' && failed[length] != u' ' &&
           failed[length] != u'\t')
        ++length;
    TArray<char16_t> name;
    name.SetCount(length + 1);
    MemCopy(name.Ptr(), failed, length * sizeof(char16_t));
    name[length] = 0;
    ReportError(st, kCmdErrInvalidArgument, name.Ptr(), nullptr);
    return false;
}

bool ParseText(ParseState& st, const char16_t* text);

bool ParseToken(ParseState& st, const char16_t* token) {
    // An awaited value is taken as it stands, even if it starts with "-" or "@". pending is
    // cleared so that the token after it is read normally again.
    if (st.pending != kNone) {
        u32 pending = st.pending;
        st.pending = kNone;
        SetValue(st, st.parser->entries[pending], token);
        return true;
    }
    // When ParseOption fails it has already reported the token, which then goes on as a positional
    // or extra argument; the parse stops if neither takes it.
    if ((token[0] == u'-' || token[0] == u'/') && ParseOption(st, token)) return true;
    if (token[0] == u'@') {
        TArray<char16_t> text;
        TArray<char16_t> why;
        // depth is 0 outside files, so eight nested files are read and the ninth is refused. This
        // also ends a file that names itself.
        if (st.depth >= kCmdMaxFileDepth) {
            StrAppendPrintfW(why, u"response files nested more than %u deep", kCmdMaxFileDepth);
        } else if (CmdReadResponseFile(token + 1, text, &why)) {
            why.SetCount(0);
        }
        if (why.Count()) {
            ReportError(st, kCmdErrInvalidFile, token + 1, why.Ptr());
            return false;
        }
        ++st.depth;
        bool ok = ParseText(st, text.Ptr());
        --st.depth;
        return ok;
    }
    CCmdParser* p = st.parser;
    if (st.positionals < p->positional.Count()) {
        SetValue(st, p->entries[p->positional[st.positionals++]], token);
        return true;
    }
    if (st.extra && st.extra(token, st.user)) return true;
    ReportError(st, kCmdErrTooMany, token, nullptr);
    return false;
}

bool ParseText(ParseState& st, const char16_t* text) {
    const char16_t* cursor = text;
    for (;;) {
        TArray<char16_t> token;
        if (!StrTokenArrayW(cursor, token, kTokenSeparators)) return true;
        if (!ParseToken(st, token.Ptr())) return false;
    }
}

bool ParseProcessArgs(ParseState& st) {
    for (int i = 1; i < s_argc; ++i) {
        const char* arg = s_argv[i];
        // The first call has no buffer and measures; the second converts, with one unit more for
        // the terminator.
        s32 units = OsStrFromUtf8(nullptr, arg, 0);
        TArray<char16_t> token;
        token.SetCount(u32(units) + 1);
        OsStrFromUtf8(token.Ptr(), arg, units + 1);
        if (!ParseToken(st, token.Ptr())) return false;
    }
    return true;
}

CCmdParser* GetParser(HCmdParser handle) {
    CCmdParser* p = static_cast<CCmdParser*>(HandleGetObject(handle, kAccessKey));
    KV_ASSERT(p);
    return p;
}

}  // namespace ICmd

using namespace ICmd;

void CmdSetProcessArgs(int argc, char** argv) {
    s_argc = argv ? argc : 0;
    s_argv = argv;
    // After 0xFFFFFFFF the counter wraps to 0, which is stepped over because readers are promised
    // another value.
    if (++s_argsSerial == 0) ++s_argsSerial;
}

u32 CmdGetProcessArgsSerial() {
    return s_argsSerial;
}

void CmdScrubProcessOption(HCmdParser parser, u32 slot) {
    CCmdParser* p = GetParser(parser);
    // Each argument read as the parser reads it, but on past a bad one: the
    // parse may have stopped before the secret.
    struct Scrubber {
        CCmdParser* p;
        u32 slot;
        u32 pending;
        void Switch(u32, char16_t) {}
        // To the end of the argument: the parser may have taken less.
        void Value(u32 index, const char* begin, const char*) {
            if (p->entries[index].slot == slot) std::memset(const_cast<char*>(begin), '*', std::strlen(begin));
        }
        void Pending(u32 index) { pending = index; }
    } scrubber{p, slot, kNone};
    for (int i = 1; i < s_argc; ++i) {
        char* arg = s_argv[i];
        // The option left waiting by the previous argument is taken out before this one is walked,
        // because the walk may set pending again.
        const u32 pending = scrubber.pending;
        scrubber.pending = kNone;
        if (pending != kNone) {
            if (p->entries[pending].slot == slot) std::memset(arg, '*', std::strlen(arg));
            // This argument was a value, of this or another option, so it is not read as an option
            // itself.
            continue;
        }
        const char* failed = nullptr;
        if (arg[0] == '-' || arg[0] == '/') WalkOption(p, static_cast<const char*>(arg), scrubber, &failed);
    }
}

// Appends to out without clearing it. An argument is dropped whole when one of its words names the
// slot, so other switches run together with it go too.
void CmdCopyProcessArgsWithout(HCmdParser parser, u32 slot, std::vector<std::string>& out) {
    CCmdParser* p = GetParser(parser);
    struct Finder {
        CCmdParser* p;
        u32 slot;
        bool found;
        bool pending;
        void Switch(u32 index, char16_t) { found |= p->entries[index].slot == slot; }
        void Value(u32 index, const char*, const char*) { found |= p->entries[index].slot == slot; }
        void Pending(u32 index) {
            found |= p->entries[index].slot == slot;
            pending = p->entries[index].slot == slot;
        }
    };
    bool skipNext = false;
    for (int i = 1; i < s_argc; ++i) {
        const char* arg = s_argv[i];
        if (skipNext) {
            skipNext = false;
            continue;
        }
        Finder finder{p, slot, false, false};
        const char* failed = nullptr;
        if (arg[0] == '-' || arg[0] == '/') WalkOption(p, arg, finder, &failed);
        skipNext = finder.pending;
        if (!finder.found) out.push_back(arg);
    }
}

// Row names are kept by pointer, so the strings must outlive the parser; the rows themselves are
// copied.
HCmdParser CmdParserCreate(const CmdOptionRow* rows, u32 count) {
    KV_ASSERT(rows || count == 0);
    CCmdParser* p = new CCmdParser;
    u32 maxSlot = 0;
    for (u32 i = 0; i < count; ++i) {
        const CmdOptionRow& row = rows[i];
        KV_ASSERTM(!(row.kind & kCmdRoleMask) || !row.name, "positional argument with a name");
        Entry* e = p->entries.New();
        e->kind = row.kind;
        e->name = row.name;
        e->slot = row.slot;
        e->value = (row.kind & kCmdTypeMask) == kCmdSwitch && (row.kind & kCmdOnByDefault) ? 1 : 0;
        e->copy = nullptr;
        e->nameLength = row.name ? StrLenW(row.name) : 0;
        e->seen = 0;
        if ((row.kind & kCmdTypeMask) == kCmdString) {
            // String options start as an empty text, so a reader gets a valid pointer even if the
            // option is not given.
            e->copy = StrDupW(u"");
            e->value = reinterpret_cast<uintptr_t>(e->copy);
        }
        if (row.slot > maxSlot) maxSlot = row.slot;
    }
    // Direct lookup is capped at twice the row count, which keeps the array small for sparse
    // slots: 10 rows with a highest slot of 500 get 20 elements, and higher slots are searched for
    // in CmdParserGetValue. Slots 0 to 2 in 3 rows get 3.
    u32 indexed = count ? (2 * count < maxSlot + 1 ? 2 * count : maxSlot + 1) : 0;
    p->slotIndex.SetCount(indexed);
    for (u32 s = 0; s < indexed; ++s) p->slotIndex[s] = kNone;
    for (u32 i = 0; i < count; ++i)
        if (rows[i].slot < indexed && p->slotIndex[rows[i].slot] == kNone) p->slotIndex[rows[i].slot] = i;
    // The first pass collects the required positionals and the second the optional ones, so
    // requiredCount is the length of the leading required part.
    for (u32 pass = 0; pass < 2; ++pass) {
        for (u32 i = 0; i < count; ++i) {
            u32 role = rows[i].kind & kCmdRoleMask;
            if (role && (role == kCmdRequired) == (pass == 0)) p->positional.Add(i);
        }
        if (pass == 0) p->requiredCount = p->positional.Count();
    }
    return HandleCreate(p, "HCmdParser", kAccessKey);
}

// Values are written straight into the parser: a failed parse leaves the earlier tokens' values in
// place, and a second parse starts from the values of the first.
u32 CmdParserParse(HCmdParser parser, CmdExtraArgProc extra, const CmdParseInfo& info) {
    ParseState st{GetParser(parser), info.error, extra, info.user, kNone, 0, 0};
    bool ok = info.text ? ParseText(st, info.text) : ParseProcessArgs(st);
    if (!ok) return 0;
    if (st.positionals < st.parser->requiredCount) {
        ReportError(st, kCmdErrTooFew, nullptr, nullptr);
        return 0;
    }
    return 1;
}

uintptr_t CmdParserGetValue(HCmdParser parser, u32 slot) {
    CCmdParser* p = GetParser(parser);
    u32 index = kNone;
    if (slot < p->slotIndex.Count()) {
        index = p->slotIndex[slot];
    } else {
        for (u32 i = 0; i < p->entries.Count() && index == kNone; ++i)
            if (p->entries[i].slot == slot) index = i;
    }
    KV_ASSERTM(index != kNone, "unknown option slot");
    return p->entries[index].value;
}

bool CmdReadResponseFile(const char16_t* path, TArray<char16_t>& text, TArray<char16_t>* why) {
    TArray<char16_t> unused;
    if (!why) why = &unused;
    why->SetCount(0);
    // The data archive is not open while the command line is read, and a name
    // from the command line must not reach it.
    if (FileNameToId(path)) {
        StrAppendPrintfW(*why, u"a file-id name, not a file on disk");
        return false;
    }
    const u32 attributes = OsGetFileAttributes(path);
    if (attributes != kOsAttrInvalid && (attributes & kOsAttrDirectory)) {
        StrAppendPrintfW(*why, u"a folder");
        return false;
    }
    u32 error = 0;
    HFile file = FileOpen(path, kFileRead | kFileReadOnly, &error);
    if (!file) {
        char16_t system[256];
        OsFormatSystemMessage(error, 256, system);
        StrAppendPrintfW(*why, u"%s", system);
        return false;
    }
    u32 size;
    const u8* bytes = static_cast<const u8*>(FileRead(file, &size));
    bool little = size >= 2 && bytes[0] == 0xFF && bytes[1] == 0xFE;
    bool big = size >= 2 && bytes[0] == 0xFE && bytes[1] == 0xFF;
    bool ok = (little || big) && size <= kMaxFileBytes;
    if (!(little || big)) StrAppendPrintfW(*why, u"not UTF-16 with a byte-order mark");
    else if (!ok) StrAppendPrintfW(*why, u"larger than %u bytes", kMaxFileBytes);
    if (ok) {
        u32 units = (size - 2) / 2;  // an odd last byte is no character
        text.SetCount(units + 1);
        for (u32 i = 0; i < units; ++i) {
            u8 a = bytes[2 + 2 * i], b = bytes[3 + 2 * i];
            // The bytes are joined by hand, independent of the machine's order: 41 00 in a
            // little-endian file and 00 41 in a big-endian one both give 0x0041.
            text[i] = little ? char16_t(a | b << 8) : char16_t(b | a << 8);
        }
        text[units] = 0;
    }
    // Reached for refused content too, so the data and the handle are released on each path after
    // the open.
    FileFreeData(file, bytes);
    HandleClose(file);
    return ok;
}

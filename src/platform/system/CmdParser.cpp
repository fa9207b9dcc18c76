#include "platform/system/CmdParser.h"

#include "base/rtl/EdAssert.h"
#include "base/rtl/Heap.h"
#include "base/rtl/OsStr.h"
#include "base/rtl/Str.h"
#include "platform/storage/File.h"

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
    TArray<Entry> entries;
    TArray<u32> slotIndex;   // slot -> entry for the low slots, kNone when absent
    TArray<u32> positional;  // entry indices, required ones first
    u32 requiredCount = 0;
};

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

void ReportError(ParseState& st, u32 kind, const char16_t* first, const char16_t* second) {
    if (!st.error) return;
    if (!first) first = u"";
    if (!second) second = u"";
    u32 size = StrLenW(first) + StrLenW(second) + 256;
    TArray<char16_t> message;
    message.SetCount(size);
    switch (kind) {
        case kCmdErrInvalidArgument: StrPrintfW(message.Ptr(), size, u"Invalid argument: %s", first); break;
        case kCmdErrInvalidFile: StrPrintfW(message.Ptr(), size, u"Invalid file: %s", first); break;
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
            if (e.copy) MemZero(e.copy, StrLenW(e.copy) * sizeof(char16_t));
            MemFree(e.copy);
            e.copy = StrDupW(text);
            e.value = reinterpret_cast<uintptr_t>(e.copy);
            return;
        default:
            return;
    }
    if (end && *end) ReportError(st, kCmdErrInvalidValue, e.name, text);
}

bool NameMatches(const Entry& e, const char16_t* text, u32 from) {
    for (u32 i = from; i < e.nameLength; ++i) {
        char16_t a = e.name[i], b = text[i - from];
        if (!b) return false;
        if (e.kind & kCmdMatchCase ? a != b : Fold(a) != Fold(b)) return false;
    }
    return true;
}

// The longest named entry whose name equals the start of text.
u32 MatchName(CCmdParser* p, const char16_t* text) {
    u32 best = kNone;
    for (u32 i = 0; i < p->entries.Count(); ++i) {
        const Entry& e = p->entries[i];
        if (!e.name || (e.kind & kCmdRoleMask) || e.nameLength == 0) continue;
        if (NameMatches(e, text, 0) && (best == kNone || e.nameLength > p->entries[best].nameLength))
            best = i;
    }
    return best;
}

// After a switch with text left in its word: a name that shares the first k
// characters of the previous one and continues with the text, k from long to 0.
u32 MatchContinued(CCmdParser* p, const Entry& prev, const char16_t* text, u32* consumed) {
    for (u32 k = prev.nameLength + 1; k-- > 0;) {
        u32 best = kNone;
        for (u32 i = 0; i < p->entries.Count(); ++i) {
            const Entry& e = p->entries[i];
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

bool ParseOption(ParseState& st, const char16_t* token) {
    CCmdParser* p = st.parser;
    const char16_t* cur = token;
    for (;;) {
        while (*cur && IsWordSeparator(*cur)) ++cur;
        if (!*cur) return true;
        u32 index = MatchName(p, cur);
        if (index == kNone) {
            ReportError(st, kCmdErrInvalidArgument, cur, nullptr);
            return false;
        }
        cur += p->entries[index].nameLength;
        // Switches run together: -nosoundshaders.
        while ((p->entries[index].kind & kCmdTypeMask) == kCmdSwitch && *cur && !IsWordSeparator(*cur)) {
            SetValue(st, p->entries[index], u"");
            u32 consumed = 0;
            u32 next = MatchContinued(p, p->entries[index], cur, &consumed);
            if (next == kNone) {
                ReportError(st, kCmdErrInvalidArgument, cur, nullptr);
                return false;
            }
            index = next;
            cur += consumed;
        }
        Entry& e = p->entries[index];
        const char16_t* wordEnd = cur;
        while (*wordEnd && !IsWordSeparator(*wordEnd)) ++wordEnd;
        if (*wordEnd == u'=' || *wordEnd == u':') {
            SetValue(st, e, wordEnd + 1);
            return true;
        }
        if ((e.kind & kCmdTypeMask) != kCmdSwitch) {
            if (cur < wordEnd) {
                TArray<char16_t> value;
                value.SetCount(u32(wordEnd - cur) + 1);
                MemCopy(value.Ptr(), cur, size_t(wordEnd - cur) * sizeof(char16_t));
                value[u32(wordEnd - cur)] = 0;
                SetValue(st, e, value.Ptr());
            } else {
                st.pending = index;
            }
            return true;
        }
        if (*cur == u'+' || *cur == u'-') {
            char16_t sign[2] = {*cur, 0};
            SetValue(st, e, sign);
            ++cur;
        } else {
            SetValue(st, e, u"");
        }
    }
}

bool ParseText(ParseState& st, const char16_t* text);

bool ParseToken(ParseState& st, const char16_t* token) {
    if (st.pending != kNone) {
        u32 pending = st.pending;
        st.pending = kNone;
        SetValue(st, st.parser->entries[pending], token);
        return true;
    }
    if ((token[0] == u'-' || token[0] == u'/') && ParseOption(st, token)) return true;
    if (token[0] == u'@') {
        TArray<char16_t> text;
        if (st.depth >= kCmdMaxFileDepth || !CmdReadResponseFile(token + 1, text)) {
            ReportError(st, kCmdErrInvalidFile, token + 1, nullptr);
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
}

void CmdScrubProcessArgs(const char16_t* text) {
    if (!text || !text[0]) return;
    s32 bytes = OsStrToUtf8(nullptr, text, 0);
    TArray<char> secret;
    secret.SetCount(u32(bytes) + 1);
    OsStrToUtf8(secret.Ptr(), text, bytes + 1);
    size_t n = size_t(bytes);
    for (int i = 1; i < s_argc; ++i) {
        for (char* hit = std::strstr(s_argv[i], secret.Ptr()); hit; hit = std::strstr(hit + n, secret.Ptr()))
            std::memset(hit, '*', n);
    }
    MemZero(secret.Ptr(), n);
}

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
            e->copy = StrDupW(u"");
            e->value = reinterpret_cast<uintptr_t>(e->copy);
        }
        if (row.slot > maxSlot) maxSlot = row.slot;
    }
    u32 indexed = count ? (2 * count < maxSlot + 1 ? 2 * count : maxSlot + 1) : 0;
    p->slotIndex.SetCount(indexed);
    for (u32 s = 0; s < indexed; ++s) p->slotIndex[s] = kNone;
    for (u32 i = 0; i < count; ++i)
        if (rows[i].slot < indexed && p->slotIndex[rows[i].slot] == kNone) p->slotIndex[rows[i].slot] = i;
    for (u32 pass = 0; pass < 2; ++pass) {
        for (u32 i = 0; i < count; ++i) {
            u32 role = rows[i].kind & kCmdRoleMask;
            if (role && (role == kCmdRequired) == (pass == 0)) p->positional.Add(i);
        }
        if (pass == 0) p->requiredCount = p->positional.Count();
    }
    return HandleCreate(p, "HCmdParser", kAccessKey);
}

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

bool CmdReadResponseFile(const char16_t* path, TArray<char16_t>& text) {
    // The data archive is not open while the command line is read, and a name
    // from the command line must not reach it.
    if (FileNameToId(path)) return false;
    HFile file = FileOpen(path, kFileRead | kFileReadOnly, nullptr);
    if (!file) return false;
    u32 size;
    const u8* bytes = static_cast<const u8*>(FileRead(file, &size));
    bool little = size >= 2 && bytes[0] == 0xFF && bytes[1] == 0xFE;
    bool big = size >= 2 && bytes[0] == 0xFE && bytes[1] == 0xFF;
    bool ok = (little || big) && size <= kMaxFileBytes;
    if (ok) {
        u32 units = (size - 2) / 2;  // an odd last byte is no character
        text.SetCount(units + 1);
        for (u32 i = 0; i < units; ++i) {
            u8 a = bytes[2 + 2 * i], b = bytes[3 + 2 * i];
            text[i] = little ? char16_t(a | b << 8) : char16_t(b | a << 8);
        }
        text[units] = 0;
    }
    FileFreeData(file, bytes);
    HandleClose(file);
    return ok;
}

/*
 * Writes coded strings into word buffers and checks them against their grammar. Each encoder
 * follows one path: Open turns the previous closing 0 into a separator, the new words are
 * appended, and Close adds a new 0, so between calls the buffer holds a complete string. The
 * checker walks the same grammar by recursion, and a fault either returns false or ends the
 * program through TextParserFail. The table of encrypted ids is shared by all threads, while the
 * note about the string under substitution belongs to one thread.
 */
#include "text/TextEncode.h"

#include "base/rtl/EdAssert.h"
#include "base/rtl/Log.h"
#include "base/rtl/Str.h"

#include <atomic>

namespace {

// The pointer is stored before the count and read before it, so a reader that meets a half-done
// install sees a null table or a count of 0 and treats the id as plain.
std::atomic<const u32*> s_encBits{nullptr};
std::atomic<u32> s_encCount{0};

// Kept per thread so that a failure logs the substitution of its own thread. The text is borrowed
// and must be cleared before it is freed.
thread_local u32 t_substId = 0;
thread_local const char16_t* t_substText = nullptr;

void LogWords(const u16* first, const u16* end) {
    char line[64];
    u32 used = 0;
    for (const u16* p = first; p < end; ++p) {
        used += StrPrintfA(line + used, sizeof line - used, "%04x ", *p);
        if (used >= 40 || p + 1 == end) {
            LogPrintA(0, "%s", line);
            used = 0;
        }
    }
}

// The grammar walk shared by the strict and the lenient check.
struct Checker {
    const u16* p;
    const u16* end;
    const u16* first;
    bool strict;
    bool ok = true;

    bool Fail(const char* what) {
        if (strict) TextParserFail(what, first, end);
        ok = false;
        return false;
    }
    bool Need(const char* what = "data < term") {
        return p < end || Fail(what);
    }
    bool Value() {
        for (;;) {
            if (!Need()) return false;
            u16 w = *p++;
            if (!TextIsValueWord(w)) return Fail("(value & ~WORD_BIT_MORE) >= WORD_VALUE_BASE");
            if (!(w & WORD_BIT_MORE)) return true;
        }
    }
    bool Text() {
        for (;;) {
            if (!Need()) return false;
            u16 w = *p++;
            if (w == TERM_INTERMEDIATE) return true;
            if (w < STRING_CHAR_FIRST) return Fail("(*data == TERM_INTERMEDIATE) || (*data >= STRING_CHAR_FIRST)");
        }
    }
    bool IdPart() {
        if (!Value()) return false;
        // A key is recognised only by the continuation bit of its first word, since tags are 0x101
        // to 0x10F. A key must therefore take at least two words.
        if (p < end && (*p & WORD_BIT_MORE) && !Value()) return false;
        // Words 0 to 3 end the part and are left for Parts; 4 to 9 enter the loop and fail as
        // tags.
        while (p < end && *p > CONCAT_LITERAL) {
            u16 tag = *p++;
            if (!IsParam(tag)) return Fail("IsParam(data)");
            if (IsParamNumeric(tag)) {
                if (!Value()) return false;
            } else if (IsParamText(tag)) {
                if (!Text()) return false;
            } else if (!Parts(true)) {
                return false;
            }
        }
        return true;
    }
    // One or more parts, then 0 (top level, the last word) or 1 (nested).
    bool Parts(bool nested) {
        bool any = false;
        for (;;) {
            if (!Need()) return false;
            u16 w = *p;
            if (w == TERM_END || w == TERM_INTERMEDIATE) {
                // An empty level fails, and so does the wrong terminator: 1 at the top level or 0
                // inside a parameter.
                if (!any || (w == TERM_END) == nested) return Fail("IsParam(data)");
                ++p;
                if (!nested && p != end) return Fail("data + 1 == term");
                return true;
            }
            any = true;
            if (w == CONCAT_LITERAL) {
                ++p;
                if (!Text()) return false;
                continue;
            }
            if (w == PART_SEPARATOR) {
                ++p;
                if (!Need("data + 1 < term")) return false;
            }
            if (!IdPart()) return false;
        }
    }
};

// An empty buffer needs no separator. Otherwise {0x105, 0} becomes {0x105, 2}, ready for the next
// part.
void Open(TArray<u16>* buffer) {
    if (!buffer->Count()) return;
    u16& last = (*buffer)[buffer->Count() - 1];
    KV_ASSERTM(last == TERM_END, "TextEncode");
    last = PART_SEPARATOR;
}

void Close(TArray<u16>* buffer) {
    KV_ASSERTM(buffer->Count(), "TextEncode");
    u16 last = (*buffer)[buffer->Count() - 1];
    KV_ASSERTM(last != TERM_END && last != PART_SEPARATOR && last != CONCAT_LITERAL, "TextEncode");
    buffer->Add(TERM_END);
}

void WriteParams(TArray<u16>* buffer, TextParams params) {
    bool dropped = false;
    for (const TextParam& param : params) {
        KV_ASSERTM(param.tag >= kTextTagNumFirst && param.tag <= kTextTagLast, "TextEncode");
        buffer->Add(u16(WORD_VALUE_BASE + param.tag));
        if (param.tag < kTextTagStrFirst || param.tag >= kTextTagDeferredFirst) {
            TextWriteValue(buffer, u32(param.payload));
        } else if (param.tag < kTextTagCodedFirst) {
            const char16_t* text = reinterpret_cast<const char16_t*>(param.payload);
            KV_ASSERTM(text, "TextEncode");
            for (; *text; ++text) {
                // Names and chat from servers reach text parameters: a unit that no
                // coded string may hold is left out rather than failing later.
                if (*text < STRING_CHAR_FIRST) {
                    dropped = true;
                    continue;
                }
                // Brackets and backslashes are token syntax to the text fix-up, so they are
                // escaped here and a name such as [x] is shown as typed.
                if (*text == u'[' || *text == u'\\' || *text == u']') buffer->Add(u16(u'\\'));
                buffer->Add(u16(*text));
            }
            buffer->Add(TERM_INTERMEDIATE);
        } else {
            const u16* coded = reinterpret_cast<const u16*>(param.payload);
            KV_ASSERTM(coded, "TextEncode");
            // The nested string gives up its own 0, which would end the outer string, and is
            // closed with 1.
            for (; *coded; ++coded) buffer->Add(*coded);
            buffer->Add(TERM_INTERMEDIATE);
        }
    }
    if (dropped) LogPrintA(2, "Text: control characters left out of a text parameter");
}

}  // namespace

// Writes digits in base 0x7F00, highest first, with the continuation bit on all but the last. 5
// becomes 0x105, and 0x7F00 becomes 0x8101, 0x100.
void TextWriteValue(TArray<u16>* out, u32 value) {
    if (value < WORD_VALUE_RANGE) {
        out->Add(u16(value + WORD_VALUE_BASE));
        return;
    }
    u64 b = WORD_VALUE_RANGE;
    while (value / b >= WORD_VALUE_RANGE) b *= WORD_VALUE_RANGE;
    for (; b > 1; b /= WORD_VALUE_RANGE) out->Add(u16(((value / b) % WORD_VALUE_RANGE + WORD_VALUE_BASE) | WORD_BIT_MORE));
    out->Add(u16(value % WORD_VALUE_RANGE + WORD_VALUE_BASE));
}

u32 TextReadValue(const u16** cursor) {
    return u32(TextReadValue64(cursor));
}

// Builds the value digit by digit and leaves the cursor after the last word. A sum beyond 64 bits
// wraps.
u64 TextReadValue64(const u16** cursor) {
    const u16* p = *cursor;
    u64 v = 0;
    for (;;) {
        u16 w = *p++;
        KV_ASSERTM(TextIsValueWord(w), "(value & ~WORD_BIT_MORE) >= WORD_VALUE_BASE");
        v += u64((w & ~WORD_BIT_MORE) - WORD_VALUE_BASE);
        if (!(w & WORD_BIT_MORE)) break;
        v *= WORD_VALUE_RANGE;
    }
    *cursor = p;
    return v;
}

void TextEncodeId(TArray<u16>* buffer, u32 id, TextParams params) {
    Open(buffer);
    if (TextIdIsEncrypted(id)) {
        LogPrintA(2, "Text: Encoding encrypted string (%u). Check this string's security field.", id);
        // This function writes no key, so id 0 takes the place of the encrypted id; the parameters
        // still follow it.
        id = 0;
    }
    TextWriteValue(buffer, id);
    WriteParams(buffer, params);
    Close(buffer);
}

void TextEncodeCodedId(TArray<u16>* buffer, const u16* id, TextParams params) {
    KV_ASSERTM(id, "TextEncode");
    Open(buffer);
    auto copyValue = [&] {
        for (;;) {
            u16 w = *id++;
            KV_ASSERTM(TextIsValueWord(w), "TextEncode");
            buffer->Add(w);
            if (!(w & WORD_BIT_MORE)) break;
        }
    };
    copyValue();
    // Reads the word after the id, so the source needs at least one more readable word, such as a
    // closing 0.
    if (*id & WORD_BIT_MORE) copyValue();
    WriteParams(buffer, params);
    Close(buffer);
}

// The parts join the buffer's top level with their own separators. coded must not be the buffer's
// own string, since Open has by then replaced the 0 that ends the loop.
void TextEncodeConcat(TArray<u16>* buffer, const u16* coded) {
    KV_ASSERTM(coded && *coded, "TextEncode");
    Open(buffer);
    for (; *coded; ++coded) buffer->Add(*coded);
    Close(buffer);
}

// The table is not copied and must outlive its use. Once a count is set, a later call must pass
// the same one.
void TextSetEncryptedIds(u32 count, const u32* bits) {
    u32 old = s_encCount.load();
    KV_ASSERTM(!old || old == count, "TextApi");
    s_encBits.store(bits);
    s_encCount.store(bits ? count : 0);
}

bool TextIdIsEncrypted(u32 id) {
    const u32* bits = s_encBits.load();
    if (!bits || id >= s_encCount.load()) return false;
    return (bits[id / 32] >> (id % 32)) & 1;
}

bool TextCheck(const u16* first, const u16* end, bool strict) {
    Checker c{first, end, first, strict};
    return c.Parts(false) && c.ok;
}

const u16* TextEnd(const u16* coded) {
    while (*coded) ++coded;
    return coded + 1;
}

void TextCheckStrict(const u16* coded) {
    KV_ASSERTM(coded && *coded, "TextApi");
    TextCheck(coded, TextEnd(coded), true);
}

void TextParserSetSubstitution(u32 id, const char16_t* text) {
    t_substId = id;
    t_substText = text;
}

void TextParserFail(const char* what, const u16* first, const u16* end) {
    LogPrintA(0, "Text parser data string:");
    LogWords(first, end);
    if (t_substText) {
        LogPrintA(0, "Text parser substitute string %u:", t_substId);
        const char16_t* t = t_substText;
        const u16* w = reinterpret_cast<const u16*>(t);
        LogWords(w, w + StrLenW(t) + 1);
    }
    EdAssertFail(what, "TextParser", 0);
}

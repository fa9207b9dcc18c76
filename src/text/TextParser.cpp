/*
 * Works on coded strings that passed the strict check: it lists the ids to decode, finds their
 * keys, puts decoded text in their place and turns deferred numbers into nested strings. The walks
 * share one shape: the cursor is passed by reference, a nested parameter is handled by recursion,
 * and each level consumes its own closing word so that the caller goes on right after it.
 * Substitution runs from the inside out. A part is replaced once no id part is left below it, and
 * an enclosing part is reported as ready when its last nested one has gone.
 */
#include "text/TextParser.h"

#include "base/rtl/EdAssert.h"
#include "base/rtl/Str.h"

namespace {

void SkipValue(const u16*& p) {
    while (*p++ & WORD_BIT_MORE) {
    }
}

void SkipText(const u16*& p) {
    while (*p++ != TERM_INTERMEDIATE) {
    }
}

// The walks below run over strings that passed the strict check: after an id
// part's key, every word above 3 is a parameter tag.
struct IdPart {
    const u16* start;  // the separator, or the id
    u32 id;
    const u16* params;
};

IdPart ReadIdPart(const u16*& p) {
    IdPart part{p, 0, nullptr};
    if (*p == PART_SEPARATOR) ++p;
    part.id = TextReadValue(&p);
    // The key's first word has the continuation bit and a tag does not, so this skips a key
    // without taking a parameter for one.
    if (*p & WORD_BIT_MORE) SkipValue(p);
    part.params = p;
    return part;
}

// Collect: returns whether the parts held an id part.
bool CollectParts(const u16*& p, std::vector<u32>* ids) {
    bool any = false;
    for (;;) {
        u16 w = *p;
        if (w == TERM_END || w == TERM_INTERMEDIATE) {
            ++p;
            return any;
        }
        if (w == CONCAT_LITERAL) {
            ++p;
            SkipText(p);
            continue;
        }
        any = true;
        IdPart part = ReadIdPart(p);
        bool below = false;
        while (*p > CONCAT_LITERAL) {
            u16 tag = *p++;
            if (IsParamNumeric(tag)) SkipValue(p);
            else if (IsParamText(tag)) SkipText(p);
            else below |= CollectParts(p, ids);
        }
        // Only parts without nested ids can be decoded and placed at once. For id 7 holding id 9
        // only 9 is listed; SubstWalk reports 7 later. An id used twice is listed twice.
        if (!below) ids->push_back(part.id);
    }
}

void SkipParts(const u16*& p) {
    std::vector<u32> ids;
    CollectParts(p, &ids);
}

void FindKeyParts(const u16*& p, u32 id, u64* key) {
    for (;;) {
        u16 w = *p;
        if (w == TERM_END || w == TERM_INTERMEDIATE) {
            ++p;
            return;
        }
        if (w == CONCAT_LITERAL) {
            ++p;
            SkipText(p);
            continue;
        }
        if (w == PART_SEPARATOR) ++p;
        u32 found = TextReadValue(&p);
        if (*p & WORD_BIT_MORE) {
            u64 k = TextReadValue64(&p);
            // A later part with the same id overwrites an earlier key; a part without a key leaves
            // it alone.
            if (found == id) *key = k;
        }
        while (*p > CONCAT_LITERAL) {
            u16 tag = *p++;
            if (IsParamNumeric(tag)) SkipValue(p);
            else if (IsParamText(tag)) SkipText(p);
            else FindKeyParts(p, id, key);
        }
    }
}

struct SubstWalk {
    u32 id;
    const char16_t* text;
    TArray<u16>* out;
    std::vector<u32>* ready;

    void Copy(const u16* from, const u16* to) {
        for (; from < to; ++from) out->Add(*from);
    }

    // Copies one level of parts. hadIn: the input held an id part; left: the
    // output still does.
    void Parts(const u16*& p, bool* hadIn, bool* left) {
        *hadIn = *left = false;
        for (;;) {
            u16 w = *p;
            if (w == TERM_END || w == TERM_INTERMEDIATE) {
                out->Add(w);
                ++p;
                return;
            }
            if (w == CONCAT_LITERAL) {
                const u16* from = p++;
                SkipText(p);
                Copy(from, p);
                continue;
            }
            *hadIn = true;
            // The part is copied as it is read and cut off again at this mark if it turns out to
            // be the one to replace, its separator included.
            u32 mark = out->Count();
            IdPart part = ReadIdPart(p);
            Copy(part.start, part.params);
            bool below = false, remains = false;
            while (*p > CONCAT_LITERAL) {
                const u16* from = p;
                u16 tag = *p++;
                if (IsParamNumeric(tag)) {
                    SkipValue(p);
                    Copy(from, p);
                } else if (IsParamText(tag)) {
                    SkipText(p);
                    Copy(from, p);
                } else {
                    out->Add(tag);
                    bool h, l;
                    Parts(p, &h, &l);
                    below |= h;
                    remains |= l;
                }
            }
            // A part with ids still below keeps its place, since TextParserFormat ends the program
            // on a nested part that is not literal. The parameters are read from the input, so
            // cutting the output does not harm them.
            if (part.id == id && !below) {
                out->Truncate(mark);
                out->Add(CONCAT_LITERAL);
                TextParserFormat(text, part.params, out);
                out->Add(TERM_INTERMEDIATE);
                continue;
            }
            *left = true;
            // Ids were nested here before and none remain, so this part can be decoded next.
            if (below && !remains) ready->push_back(part.id);
        }
    }
};

void BindParts(const u16*& p, TArray<u16>* out, u32 a, u32 b, TextResolveProc resolver) {
    for (;;) {
        u16 w = *p;
        if (w == TERM_END || w == TERM_INTERMEDIATE) {
            out->Add(w);
            ++p;
            return;
        }
        const u16* from = p;
        if (w == CONCAT_LITERAL) {
            ++p;
            SkipText(p);
            for (; from < p; ++from) out->Add(*from);
            continue;
        }
        // Called to move the cursor past the id and key, which are then copied unchanged.
        ReadIdPart(p);
        for (; from < p; ++from) out->Add(*from);
        while (*p > CONCAT_LITERAL) {
            u16 tag = *p++;
            u32 t = tag - WORD_VALUE_BASE;
            if (IsParamNumeric(tag) && t >= a && t <= b) {
                u32 value = TextReadValue(&p);
                const u16* coded = resolver ? resolver(value) : nullptr;
                if (coded) {
                    // Tag 14 in a range from 13 becomes 14 - 13 + 10 = 11, the second nested tag.
                    out->Add(u16(WORD_VALUE_BASE + t - a + kTextTagCodedFirst));
                    for (; *coded; ++coded) out->Add(*coded);
                } else {
                    // Without a string the parameter becomes an empty text, tag 8 in the same
                    // example, because the grammar rejects an empty nested string.
                    out->Add(u16(WORD_VALUE_BASE + t - a + kTextTagStrFirst));
                }
                out->Add(TERM_INTERMEDIATE);
            } else if (IsParamSegment(tag)) {
                out->Add(tag);
                BindParts(p, out, a, b, resolver);
            } else {
                const u16* start = p - 1;
                if (IsParamNumeric(tag)) SkipValue(p);
                else SkipText(p);
                for (; start < p; ++start) out->Add(*start);
            }
        }
    }
}

constexpr const char16_t* kPlaceholders[9] = {u"num1%", u"num2%", u"num3%", u"num4%", u"num5%",
                                              u"num6%", u"str1%", u"str2%", u"str3%"};

// All names are five characters long, closing percent sign included. Returns 1 to 9, or 0 for an
// unknown name.
u32 PlaceholderNumber(const char16_t* name, u32 length) {
    u32 h = StrHashIW(name, length);
    for (u32 i = 0; i < 9; ++i)
        if (h == StrHashIW(kPlaceholders[i])) return i + 1;
    return 0;
}

u32 ParamNumber(u16 tag) {
    u32 t = tag - WORD_VALUE_BASE;
    // Nested strings share the str placeholders with plain text: tag 10 becomes 7, so str1 accepts
    // either.
    if (t >= kTextTagCodedFirst && t < kTextTagDeferredFirst) return t - 3;
    return t;
}

}  // namespace

void TextParserCollect(const u16* coded, std::vector<u32>* ids) {
    CollectParts(coded, ids);
}

u64 TextParserFindKey(const u16* coded, u32 id) {
    // Stays 0 when the id is absent or has no key.
    u64 key = 0;
    FindKeyParts(coded, id, &key);
    return key;
}

void TextParserSubstitute(const u16* coded, u32 id, const char16_t* text, TArray<u16>* out,
                          std::vector<u32>* ready) {
    TextParserSetSubstitution(id, text);
    SubstWalk walk{id, text, out, ready};
    bool had, left;
    walk.Parts(coded, &had, &left);
    // Clears the borrowed text, which may not outlive this call.
    TextParserSetSubstitution(0, nullptr);
}

void TextParserWriteNumber(u32 value, TArray<u16>* out) {
    char16_t digits[10];
    u32 n = 0;
    u32 v = value;
    do {
        digits[n++] = char16_t(u'0' + v % 10);
        v /= 10;
    } while (v);
    for (u32 i = n; i-- > 0;) {
        out->Add(u16(digits[i]));
        // i digits are still to come, so 1234 gives 1[sep]234[plur]; the text fix-up later
        // resolves these tokens.
        if (i && i % 3 == 0)
            for (const char16_t* s = u"[sep]"; *s; ++s) out->Add(u16(*s));
    }
    for (const char16_t* s = value == 1 ? u"[sing]" : u"[plur]"; *s; ++s) out->Add(u16(*s));
}

const u16* TextParserFormat(const char16_t* text, const u16* params, TArray<u16>* out) {
    for (const char16_t* c = text; *c;) {
        if (*c != u'%') {
            out->Add(u16(*c++));
            continue;
        }
        if (c[1] == u'%') {
            out->Add(u16(u'%'));
            c += 2;
            continue;
        }
        ++c;
        u32 length = 0;
        while (length < 5 && c[length]) ++length;
        u32 number = PlaceholderNumber(c, length);
        // An unknown placeholder is dropped up to its closing percent sign, and one that is not
        // closed takes the rest of the text with it.
        const char16_t* close = StrChrW(c, u'%');
        c = close ? close + 1 : c + StrLenW(c);
        if (!number) continue;
        // The first matching parameter is used; without a match nothing is written.
        for (const u16* p = params; *p > CONCAT_LITERAL;) {
            u16 tag = *p++;
            bool match = ParamNumber(tag) == number;
            if (IsParamNumeric(tag)) {
                u32 value = TextReadValue(&p);
                if (match) {
                    TextParserWriteNumber(value, out);
                    break;
                }
            } else if (IsParamText(tag)) {
                for (; *p != TERM_INTERMEDIATE; ++p)
                    if (match) out->Add(*p);
                ++p;
                if (match) break;
            } else if (match) {
                while (*p != TERM_INTERMEDIATE) {
                    // Nested ids must have been replaced by literal text before their parent is
                    // formatted.
                    if (*p != CONCAT_LITERAL) TextParserFail("*data == CONCAT_LITERAL", params, p + 1);
                    for (++p; *p != TERM_INTERMEDIATE; ++p) out->Add(*p);
                    ++p;
                }
                break;
            } else {
                SkipParts(p);
            }
        }
    }
    // A second walk finds the end of the parameters, since the text may use none of them and the
    // search above stops early.
    const u16* p = params;
    while (*p > CONCAT_LITERAL) {
        u16 tag = *p++;
        if (IsParamNumeric(tag)) SkipValue(p);
        else if (IsParamText(tag)) SkipText(p);
        else SkipParts(p);
    }
    return p;
}

void TextParserBind(TArray<u16>* out, const u16* coded, u32 firstTag, u32 lastTag, TextResolveProc resolver) {
    BindParts(coded, out, firstTag, lastTag, resolver);
}

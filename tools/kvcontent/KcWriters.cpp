/*
 * Turns the project's text sources into the byte layouts the program reads, all little-endian. For
 * string files and composite data a parser first checks the source and fills a plain structure,
 * and a separate writer then lays that structure out without checking again, so the writers rely
 * on what the parsers enforce. Profile text is different: its lines are parsed only to check them,
 * and the output is the whole text re-encoded. Parsers stop at the first fault, and the structure
 * they were filling may then be half done.
 */
#include "KcWriters.h"

#include "base/rtl/ByteLe.h"
#include "base/rtl/Crc.h"
#include "base/rtl/Str.h"

#include <algorithm>
#include <cstring>
#include <tuple>

namespace kvcontent {

namespace {

bool Fail(Failure* f, const std::string& file, u32 line, const std::string& text) {
    if (f) *f = {file, line, text};
    return false;
}

// Keeps the low 16 bits only, so callers must have checked the range: 0x12345 would go out as 45
// 23.
void Put16(std::vector<u8>& v, u32 x) {
    v.push_back(u8(x));
    v.push_back(u8(x >> 8));
}
void Put32(std::vector<u8>& v, u32 x) {
    for (int i = 0; i < 4; ++i) v.push_back(u8(x >> (8 * i)));
}

// The characters of the fixed codes 1 to 31.
const char16_t kFixed[] = u"0123456strnum()[]<>%#/:-'\" ,.!\n";

// Gives 1 to 31, or 0 when the character has no fixed code. The loop stops before the literal's
// closing NUL, so a NUL character counts as having none. For example '0' gives 1, 's' gives 8 and
// the line feed 31.
int FixedCode(char16_t c) {
    for (int i = 0; i < 31; ++i)
        if (kFixed[i] == c) return i + 1;
    return 0;
}

// For error messages only: each UTF-16 unit outside ASCII becomes one '?', so a surrogate pair
// shows as two.
std::string Narrow(const std::u16string& s) {
    std::string out;
    for (char16_t c : s) out += c < 128 ? char(c) : '?';
    return out;
}

}  // namespace

// Decodes one code point per turn: the lead byte gives the length n and the top bits, and each
// following byte adds six more. On failure the output holds what was decoded before the bad
// sequence.
bool Utf8To16(const std::string& text, std::u16string* out) {
    out->clear();
    for (size_t i = 0; i < text.size();) {
        const u8 b = u8(text[i]);
        u32 cp, n;
        if (b < 0x80) cp = b, n = 1;
        else if ((b & 0xE0) == 0xC0) cp = b & 0x1F, n = 2;
        else if ((b & 0xF0) == 0xE0) cp = b & 0x0F, n = 3;
        else if ((b & 0xF8) == 0xF0) cp = b & 0x07, n = 4;
        else return false;
        // Must come before the loop below, which reads n - 1 bytes past the lead byte.
        if (i + n > text.size()) return false;
        for (u32 k = 1; k < n; ++k) {
            const u8 c = u8(text[i + k]);
            if ((c & 0xC0) != 0x80) return false;
            cp = (cp << 6) | (c & 0x3F);
        }
        // The smallest code point that needs n bytes. A longer form than necessary is refused: C0
        // 80 decodes to 0 with n = 2, which is below 0x80. The same test refuses surrogates and
        // values past the Unicode range, which a four-byte form could otherwise reach.
        static const u32 kMin[5] = {0, 0, 0x80, 0x800, 0x10000};
        if (cp < kMin[n] || cp > 0x10FFFF || (cp >= 0xD800 && cp < 0xE000)) return false;
        if (cp >= 0x10000) {
            // Splits the 20 bits left after the subtraction into a surrogate pair. U+1F600 leaves
            // 0xF600, which gives D83D and DE00.
            cp -= 0x10000;
            out->push_back(char16_t(0xD800 + (cp >> 10)));
            out->push_back(char16_t(0xDC00 + (cp & 0x3FF)));
        } else {
            out->push_back(char16_t(cp));
        }
        i += n;
    }
    return true;
}

// ---- String files ----

std::vector<u8> StringRecord(const std::u16string& text) {
    // Counts UTF-16 units, not characters, so a surrogate pair takes two codes or two plain units.
    const u32 n = u32(text.size());
    // Packed: the lowest character without a fixed code is the base.
    u32 lo = 0xFFFF, hi = 0;
    for (char16_t c : text)
        if (!FixedCode(c)) lo = std::min<u32>(lo, c), hi = std::max<u32>(hi, c);
    // Five bits hold the codes 0 to 31, enough for a text made of fixed characters alone. In that
    // case lo stays above hi and the base stays 0. Otherwise the width grows until the highest
    // character's code fits. For "Go", lo is 71 and hi is 111, so the largest code is 111 - 71 +
    // 32 = 72 and 7 bits are needed.
    u32 bits = 5, base = 0;
    if (lo <= hi) {
        base = lo;
        while ((1u << bits) <= hi - base + 32) ++bits;
    }
    const u32 packedBytes = (n * bits + 7) / 8;
    std::vector<u8> r;
    // Packing has to be strictly shorter, and an empty text takes the plain form, giving a record
    // of just the six header bytes. "Go" packs into (2 * 7 + 7) / 8 = 2 bytes against 4 plain
    // ones.
    if (n && bits < 16 && packedBytes < 2 * n) {
        r.resize(6 + packedBytes, 0);
        // Bit position in the packed data. Codes are laid end to end with their lowest bit first
        // and may cross byte boundaries. The buffer starts as zeros, so only the set bits have to
        // be written.
        u64 at = 0;
        for (char16_t c : text) {
            const int fixed = FixedCode(c);
            // Codes below 32 belong to the fixed characters, so the base character itself gets 32.
            // With base 71, 'G' becomes 32 and 'o' becomes 72.
            const u32 code = fixed ? u32(fixed) : c - base + 32;
            for (u32 b = 0; b < bits; ++b, ++at)
                if (code >> b & 1) r[6 + at / 8] |= u8(1u << (at % 8));
        }
    } else {
        bits = 16, base = 0;
        r.resize(6 + 2 * n);
        for (u32 i = 0; i < n; ++i) LePut16(r.data() + 6 + 2 * i, text[i]);
    }
    // The length counts the six header bytes as well: the record for "Go" says 8. After it come
    // the base in two bytes, the bit width in one and a zero byte.
    LePut16(r.data(), u32(r.size()));
    LePut16(r.data() + 2, base);
    r[4] = u8(bits);
    r[5] = 0;
    return r;
}

// Reads the fields at the offsets StringRecord writes, so the record must have at least its
// six-byte header.
void StringRecordHeader(const std::vector<u8>& record, u32* bits, u32* base) {
    *base = LeGet16(record.data() + 2);
    *bits = record[4];
}

// Each line passes three stages: the id is checked, the escapes are resolved, and the placeholders
// and bracket tokens are checked in the resolved text. A label is stored only after all three, so
// the map never holds a label that was refused.
bool StringSourceParse(const std::string& path, const std::string& text, const TokenKnownProc& known,
                       StringSource* out, Failure* failure) {
    out->labels.clear();
    const std::vector<std::string> lines = Split(text, '\n');
    for (size_t i = 0; i < lines.size(); ++i) {
        const u32 line = u32(i + 1);
        std::string l = lines[i];
        if (!l.empty() && l.back() == '\r') l.pop_back();  // a line end, not part of the label
        // Blank lines, '#' comments and a column heading on the first line carry no text. They
        // still count in the line numbers of messages.
        if (l.empty() || l[0] == '#' || (i == 0 && l.rfind("id\t", 0) == 0)) continue;
        const size_t tab = l.find('\t');
        u32 id = 0;
        if (tab == std::string::npos || !ParseU32(l.substr(0, tab), &id))
            return Fail(failure, path, line, "expected 'id<TAB>text'");
        // With 99 files of 1024 ids, the highest id that has a place is 101375.
        if (id >= kStringsPerFile * kStringFiles)
            return Fail(failure, path, line, "text id " + std::to_string(id) + " is past the string files");
        // Ids up to kPartTextLast may all be given a label. Above it only the range from
        // kOwnTextFirst to kOwnTextLast is open, so the gap between the two stays unused.
        if (id > kPartTextLast && (id < kOwnTextFirst || id > kOwnTextLast))
            return Fail(failure, path, line, "our own text ids lie in 100100-100266, not " + std::to_string(id));
        if (out->labels.count(id)) return Fail(failure, path, line, "text id " + std::to_string(id) + " given twice");
        std::u16string raw, label;
        if (!Utf8To16(l.substr(tab + 1), &raw)) return Fail(failure, path, line, "the text is not UTF-8");
        for (size_t k = 0; k < raw.size(); ++k) {
            char16_t c = raw[k];
            // An escape takes two characters, hence the extra step of k. Taking them in pairs from
            // the left keeps two backslashes followed by 'n' as a backslash and the letter, not as
            // a line feed.
            if (c == u'\\') {
                if (k + 1 < raw.size() && raw[k + 1] == u'n') c = u'\n';
                else if (k + 1 < raw.size() && raw[k + 1] == u'\\') c = u'\\';
                else return Fail(failure, path, line, "a stray '\\' (write \\\\ for a backslash)");
                ++k;
            } else if (c < 32) {
                return Fail(failure, path, line, "character " + std::to_string(c) + " below 32 (only \\n may stand)");
            }
            label += c;
        }
        // Works on the resolved label. A '%' has to open a known placeholder or be doubled, and a
        // '[' has to open a known token, while a ']' on its own passes.
        for (size_t k = 0; k < label.size(); ++k) {
            if (label[k] == u'%') {
                if (k + 1 < label.size() && label[k + 1] == u'%') {
                    ++k;
                    continue;
                }
                // The five characters after the '%', such as "num1%". Near the end of the label
                // substr gives fewer, and the size tests then refuse the placeholder.
                const std::u16string tail = label.substr(k + 1, 5);
                const bool num = tail.size() == 5 && tail.compare(0, 3, u"num") == 0 && tail[3] >= u'1' &&
                                 tail[3] <= u'6' && tail[4] == u'%';
                const bool str = tail.size() == 5 && tail.compare(0, 3, u"str") == 0 && tail[3] >= u'1' &&
                                 tail[3] <= u'3' && tail[4] == u'%';
                if (!num && !str)
                    return Fail(failure, path, line,
                                "placeholder '" + Narrow(label.substr(k, 7)) +
                                    "' is none of %num1%-%num6%, %str1%-%str3%, %%");
                // Together with the loop's own step this passes all six characters of "%num1%".
                // Otherwise the closing '%' would be taken for the start of another placeholder.
                k += 5;
            } else if (label[k] == u'[') {
                // The name runs to the first ']' after the bracket. Without a closing bracket, or
                // when no lookup function was given, the token is refused.
                const size_t end = label.find(u']', k);
                const std::u16string name = label.substr(k + 1, end == std::u16string::npos ? 0 : end - k - 1);
                if (end == std::u16string::npos || !known || !known(name))
                    return Fail(failure, path, line,
                                "bracket token '[" + Narrow(name) + "]' is unknown to the fix-ups of language 0");
                // Continues after the ']', so a '%' inside the token is not checked as a
                // placeholder.
                k = end;
            }
        }
        out->labels[id] = label;
    }
    return true;
}

// The records carry no ids, so a text's place in the file is what identifies it. Each id of the
// range therefore gets a record, even without a label. Text id 100267, for example, is record 939
// of file 97, since 97 * 1024 is 99328.
std::vector<u8> StringFile(const StringSource& source, u32 file) {
    std::vector<u8> out;
    for (u32 id = file * kStringsPerFile; id < (file + 1) * kStringsPerFile; ++id) {
        auto it = source.labels.find(id);
        std::u16string text;
        if (it != source.labels.end()) {
            text = it->second;
        } else if (id != kTextNoneId) {
            // A text without a label shows its own number, so it can be recognised when it
            // appears. The id for no text skips this and gets an empty record.
            for (char c : "#" + std::to_string(id)) text += char16_t(c);
        }
        const std::vector<u8> r = StringRecord(text);
        out.insert(out.end(), r.begin(), r.end());
    }
    return out;
}

// ---- Composite data file ----

namespace {

// Blank text is a valid empty list, which lets a key stand with nothing after its '='.
bool ParseIds(const std::string& text, std::vector<u32>* out) {
    out->clear();
    if (Trim(text).empty()) return true;
    for (const std::string& s : Split(text, ',')) {
        u32 v = 0;
        if (!ParseU32(Trim(s), &v)) return false;
        out->push_back(v);
    }
    return true;
}

}  // namespace

// Reads line by line, with the current section deciding how a key is understood. Checks that link
// lists to records wait until the end, because a list may name a record that is defined further
// down.
bool CompositeParse(const std::string& path, const std::string& text, CompositeData* out, Failure* failure) {
    *out = CompositeData{};
    // Entry 0 is a filler, so that a composite id can serve directly as the index into the
    // records. recordLine runs parallel to it and keeps each section's line for later messages.
    out->records.resize(1);
    std::string section;
    bool haveRaces = false;
    std::vector<u32> recordLine(1, 0);
    const std::vector<std::string> lines = Split(text, '\n');
    for (size_t i = 0; i < lines.size(); ++i) {
        const u32 line = u32(i + 1);
        std::string l = lines[i];
        // A ';' starts a comment anywhere in a line, not only at its beginning.
        const size_t semi = l.find(';');
        if (semi != std::string::npos) l = l.substr(0, semi);
        l = Trim(l);
        if (l.empty()) continue;
        if (l.front() == '[') {
            if (l.back() != ']') return Fail(failure, path, line, "bad section line");
            section = l.substr(1, l.size() - 2);
            if (section != "Races" && section != "Lists") {
                u32 id = 0;
                // The size of the vector is the next free id, so demanding that number keeps
                // section names and indices equal and rules out gaps and repeats.
                if (!ParseU32(section, &id) || id != out->records.size())
                    return Fail(failure, path, line,
                                "records are numbered in order from 1: expected [" +
                                    std::to_string(out->records.size()) + "]");
                out->records.emplace_back();
                recordLine.push_back(line);
            }
            continue;
        }
        const size_t eq = l.find('=');
        if (eq == std::string::npos || section.empty()) return Fail(failure, path, line, "expected key=value in a section");
        const std::string key = Trim(l.substr(0, eq)), value = Trim(l.substr(eq + 1));
        std::vector<u32> v;
        if (!ParseIds(value, &v)) return Fail(failure, path, line, "bad value '" + value + "'");
        if (section == "Races") {
            if (key != "Count" || v.size() != 1 || v[0] > 255)
                return Fail(failure, path, line, "expected Count=0..255");
            out->races = v[0];
            haveRaces = true;
        } else if (section == "Lists") {
            std::vector<u32> k;
            // The key is itself a list of three numbers: "0,3,5=12,13" sets the ids 12 and 13 for
            // race 0, profession 3, type 5. The limits match the loops in CompositeWrite, which
            // would silently leave out a list beyond them.
            if (!ParseIds(key, &k) || k.size() != 3 || k[1] > 10 || k[2] > 19)
                return Fail(failure, path, line, "expected race,profession 0-10,type 0-19=ids");
            // The [Races] count has to come before the first list, as the race is checked against
            // it at once.
            if (!haveRaces || k[0] >= out->races) return Fail(failure, path, line, "race past Count");
            auto& list = out->lists[{k[0], k[1], k[2]}];
            if (!list.empty()) return Fail(failure, path, line, "list given twice");
            for (u32 id : v) {
                // Ids are stored in 16 bits, and 0 is the filler record, so neither 0 nor a larger
                // number can be listed.
                if (id == 0 || id > 0xFFFF) return Fail(failure, path, line, "composite id " + std::to_string(id));
                list.push_back(u16(id));
            }
        } else {
            CompositeRecord& r = out->records.back();
            // Takes a key that allows exactly one value, up to max. The target is left unchanged
            // when the value is refused.
            auto one = [&](u32 max, u32* to) {
                if (v.size() != 1 || v[0] > max) return false;
                *to = v[0];
                return true;
            };
            u32 x = 0;
            if (key == "Type") {
                if (!one(19, &x)) return Fail(failure, path, line, "Type is 0-19");
                // The header word holds the type from bit 22 and the profession in bits 18 to 21.
                // Each field is cleared before it is set, so a repeated key replaces the earlier
                // value. Type 3 with profession 2 gives 0xC00000 | 0x80000 = 0xC80000.
                r.words[0] = (r.words[0] & ~(0x3FFu << 22)) | x << 22;
            } else if (key == "Profession") {
                if (!one(10, &x)) return Fail(failure, path, line, "Profession is 0-10");
                r.words[0] = (r.words[0] & ~(0xFu << 18)) | x << 18;
            } else if (key == "Flags") {
                // Bits outside 11 to 17 are refused because they belong to the type, the
                // profession or the mask worked out at the end. Flags are added to those already
                // set.
                if (!one(0xFFFFFFFF, &x) || (x & ~0x3F800u)) return Fail(failure, path, line, "Flags holds bits 11-17 only");
                r.words[0] |= x;
            } else if (key == "Geometry0" || key == "Geometry1" || key == "GeometryBoth") {
                if (!one(0xFFFFFFFF, &x)) return Fail(failure, path, line, "one file id");
                // Words 1 to 5 hold the first geometry and its four textures, 6 to 10 the second
                // set, and 11 the shared geometry. These positions also fix the mask bits, so they
                // can't be changed alone.
                r.words[key == "Geometry0" ? 1 : key == "Geometry1" ? 6 : 11] = x;
            } else if (key == "Textures0" || key == "Textures1") {
                if (v.size() != 4) return Fail(failure, path, line, "four texture file ids");
                for (u32 t = 0; t < 4; ++t) r.words[(key == "Textures0" ? 2 : 7) + t] = v[t];
            } else {
                return Fail(failure, path, line, "unknown key '" + key + "'");
            }
        }
    }
    if (!haveRaces) return Fail(failure, path, 0, "no [Races] Count");
    for (const auto& [k, ids] : out->lists)
        for (u16 id : ids) {
            if (id >= out->records.size())
                return Fail(failure, path, 0, "a list names composite " + std::to_string(id) + ", which has no record");
            // A record's type is stated twice, in its header and in the key of each list that
            // names it, and the two have to agree. The message points at the record's section, not
            // at the list.
            if ((out->records[id].words[0] >> 22) != std::get<2>(k))
                return Fail(failure, path, recordLine[id],
                            "composite " + std::to_string(id) + " is listed under type " +
                                std::to_string(std::get<2>(k)) + " but has another type");
        }
    // Derives mask bits 0 to 10 from the finished words: bit w - 1 is set when word w is non-zero.
    // A record with Geometry0 and four non-zero textures gets 0x1F. This has to follow the
    // parsing, since keys may come in any order.
    for (CompositeRecord& r : out->records) {
        r.words[0] &= ~0x7FFu;
        for (u32 w = 1; w < 12; ++w)
            if (r.words[w]) r.words[0] |= 1u << (w - 1);
    }
    out->records[0] = CompositeRecord{};
    return true;
}

// The lists go out without keys, so the order of the loops is the format: 11 * 20 = 220 counts for
// each race, with a 0 where no list exists. The records follow in id order, starting with the
// filler.
std::vector<u8> CompositeWrite(const CompositeData& data) {
    std::vector<u8> out;
    out.push_back(u8(data.races));
    for (u32 race = 0; race < data.races; ++race)
        for (u32 prof = 0; prof <= 10; ++prof)
            for (u32 type = 0; type <= 19; ++type) {
                auto it = data.lists.find({race, prof, type});
                const u32 n = it == data.lists.end() ? 0 : u32(it->second.size());
                Put16(out, n);
                for (u32 k = 0; k < n; ++k) Put16(out, it->second[k]);
            }
    for (const CompositeRecord& r : data.records) {
        Put32(out, r.words[0]);
        // Only words whose mask bit is set are written, so the mask has to match the words, as
        // CompositeParse leaves them. A record with mask 0x1F takes 4 + 5 * 4 = 24 bytes.
        for (u32 bit = 0; bit < 11; ++bit)
            if (r.words[0] >> bit & 1) Put32(out, r.words[bit + 1]);
    }
    return out;
}

// ---- Dependency table ----

std::vector<u8> DepTableWrite(const std::vector<DepRecord>& records) {
    // The table opens with a zero word, and a zero word also closes each record's dependencies. A
    // dependency of 0 would therefore read as the end of its list. A record with two dependencies
    // takes five words, or 20 bytes.
    std::vector<u8> out;
    Put32(out, 0);
    for (const DepRecord& r : records) {
        Put32(out, r.baseId);
        Put32(out, r.fileId);
        for (u32 d : r.deps) Put32(out, d);
        Put32(out, 0);
    }
    return out;
}

// The same file id, bytes and draw give the same result, so ids stay stable between builds. The
// checksum is carried from one call to the next as if the parts were one block. The result lies
// from 2^22 to 2^30 - 1.
u32 BaseIdDraw(u32 fileId, const std::vector<u8>& bytes, u32 draw) {
    u8 word[4];
    LePut32(word, fileId);
    u32 crc = CrcCompute(0, word, 4);
    crc = CrcCompute(crc, bytes.data(), bytes.size());
    if (draw) {
        LePut32(word, draw);
        crc = CrcCompute(crc, word, 4);
    }
    return 0x00400000u + crc % ((1u << 30) - (1u << 22));
}

// ---- Profile text ----

namespace {

// Writes the byte-order mark itself, so the text passed in must have had its own removed or the
// mark would appear twice.
void PutUtf16(std::vector<u8>* out, const std::u16string& text) {
    out->clear();
    out->push_back(0xFF);
    out->push_back(0xFE);
    for (char16_t c : text) {
        out->push_back(u8(c));
        out->push_back(u8(c >> 8));
    }
}

u32 Hash(const std::u16string& s) {
    return StrHashIW(s.c_str());
}

// Folds only the letters a to z. It tells a real repeat from two different names that merely share
// a hash.
bool EqualNoCase(const std::u16string& a, const std::u16string& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        char16_t x = a[i], y = b[i];
        if (x >= u'a' && x <= u'z') x -= 32;
        if (y >= u'a' && y <= u'z') y -= 32;
        if (x != y) return false;
    }
    return true;
}

// The control letters' anchors: horizontal (L 2, R 4), vertical (B 1, T 8), S.
u32 Anchors(const std::u16string& letters) {
    u32 a = 0;
    for (char16_t c : letters) {
        if (c >= u'a' && c <= u'z') c -= 32;
        // Letters combine and unknown ones add nothing: "LT" gives 2 | 8 = 10.
        a |= c == u'B' ? 1 : c == u'L' ? 2 : c == u'R' ? 4 : c == u'T' ? 8 : c == u'S' ? 0x10 : 0;
    }
    return a;
}

}  // namespace

// The output and the section names are filled only after every check has passed, so a refused text
// leaves both as they were.
bool ProfileConvert(const std::string& path, const std::string& text, bool forms, std::vector<u8>* out,
                    std::vector<std::u16string>* sections, Failure* failure) {
    std::u16string all;
    if (!Utf8To16(text, &all)) return Fail(failure, path, 0, "the text is not UTF-8");
    if (!all.empty() && all[0] == 0xFEFF) all.erase(0, 1);
    struct Section {
        std::u16string name;
        u32 line;
        std::map<u32, std::pair<std::u16string, u32>> keys;  // hash -> name, line
        u32 defW = 0, defH = 0;
        std::vector<std::tuple<std::u16string, u32, u32>> controls;  // name, line, anchors
    };
    std::vector<Section> secs;
    std::map<u32, size_t> secByHash;
    const std::vector<std::string> lines = Split(text, '\n');
    for (size_t i = 0; i < lines.size(); ++i) {
        const u32 line = u32(i + 1);
        std::u16string l;
        // The result needs no check, because the whole text has already decoded and a line feed
        // byte never occurs inside a longer UTF-8 sequence.
        Utf8To16(lines[i], &l);
        if (i == 0 && !l.empty() && l[0] == 0xFEFF) l.erase(0, 1);
        while (!l.empty() && (l.back() == u'\r' || l.back() == u' ' || l.back() == u'\t')) l.pop_back();
        size_t a = 0;
        while (a < l.size() && (l[a] == u' ' || l[a] == u'\t')) ++a;
        l = l.substr(a);
        // Comment lines are skipped before the control character check, so that check does not
        // cover them.
        if (l.empty() || l[0] == u';') continue;
        for (char16_t c : l)
            if (c < 32 && c != u'\t') return Fail(failure, path, line, "a control character");
        if (l[0] == u'[') {
            const size_t end = l.find(u']');
            if (end == std::u16string::npos) return Fail(failure, path, line, "a section line without ']'");
            Section s;
            s.name = l.substr(1, end - 1);
            s.line = line;
            const u32 h = Hash(s.name);
            auto it = secByHash.find(h);
            if (it != secByHash.end()) {
                const Section& o = secs[it->second];
                const bool same = EqualNoCase(o.name, s.name);
                // Different names with the same hash are refused in both modes, since a lookup by
                // hash could not tell them apart. A true repeat is refused only for forms.
                if (!same || forms)
                    return Fail(failure, path, line,
                                std::string(same ? "section given twice" : "section name hashes like") + " the one on line " +
                                    std::to_string(o.line));
                continue;  // a profile merges a repeated section
            }
            secByHash[h] = secs.size();
            secs.push_back(std::move(s));
            continue;
        }
        if (secs.empty()) return Fail(failure, path, line, "a key before any section");
        const size_t eq = l.find(u'=');
        if (eq == std::u16string::npos) return Fail(failure, path, line, "expected key=value");
        std::u16string key = l.substr(0, eq);
        while (!key.empty() && (key.back() == u' ' || key.back() == u'\t')) key.pop_back();
        if (key.empty()) return Fail(failure, path, line, "an empty key");
        Section& s = secs.back();
        const u32 h = Hash(key);
        auto it = s.keys.find(h);
        if (it != s.keys.end()) {
            const bool same = EqualNoCase(it->second.first, key);
            // Follows the rule for sections: a clash of hashes is always refused, a repeated key
            // only with forms. Where a repeat is allowed, the first spelling and line are kept for
            // messages.
            if (!same || forms)
                return Fail(failure, path, line,
                            std::string(same ? "key given twice in its section; first" : "key hashes like the one") +
                                " on line " + std::to_string(it->second.second));
        } else {
            s.keys[h] = {key, line};
        }
        if (forms) {
            std::vector<std::u16string> values;
            std::u16string value = l.substr(eq + 1), cur;
            for (char16_t c : value) {
                // Spaces are dropped from the values, and the last value is added after the loop
                // because no comma ends it. There is thus at least one value, even if empty.
                if (c == u',') values.push_back(cur), cur.clear();
                else if (c != u' ') cur += c;
            }
            values.push_back(cur);
            if (EqualNoCase(key, u"DefSize")) {
                // A value that is absent or not a number counts as 0, which the check at the end
                // treats as no size given.
                auto num = [&](size_t k) {
                    std::string n;
                    if (k < values.size())
                        for (char16_t c : values[k]) n += char(c);
                    u32 v = 0;
                    return ParseU32(n, &v) ? v : 0;
                };
                s.defW = num(0), s.defH = num(1);
            } else {
                // The fifth value holds the control's letters. With fewer values there are none,
                // and the control then needs both a width and a height.
                s.controls.emplace_back(key, line, Anchors(values.size() > 4 ? values[4] : u""));
            }
        }
    }
    // Waits until all lines are read, because DefSize may stand below the controls that depend on
    // it.
    if (forms) {
        for (const Section& s : secs)
            for (const auto& [name, line, anchors] : s.controls) {
                if (anchors & 0x10) continue;
                // Only L without R does without a width, and only T without B without a height; S
                // needs neither. "RT" gives 12: 12 & 6 is 4, so a width is needed, while 12 & 9 is
                // 8, so a height is not.
                if ((anchors & 6) != 2 && !s.defW)
                    return Fail(failure, path, line, "the control's letters need a non-zero DefSize width");
                if ((anchors & 9) != 8 && !s.defH)
                    return Fail(failure, path, line, "the control's letters need a non-zero DefSize height");
            }
    }
    if (sections) {
        sections->clear();
        // Names appear once each, in the order and spelling of their first section line.
        for (const Section& s : secs) sections->push_back(s.name);
    }
    PutUtf16(out, all);
    return true;
}

bool Utf16Convert(const std::string& path, const std::string& text, std::vector<u8>* out, Failure* failure) {
    std::u16string all;
    if (!Utf8To16(text, &all)) return Fail(failure, path, 0, "the text is not UTF-8");
    if (!all.empty() && all[0] == 0xFEFF) all.erase(0, 1);
    // Counted along with the characters so that a message can name the line. The output is written
    // only once the whole text has passed.
    u32 line = 1;
    for (char16_t c : all) {
        if (c == u'\n') ++line;
        else if (c < 32 && c != u'\r' && c != u'\t') return Fail(failure, path, line, "a control character");
    }
    PutUtf16(out, all);
    return true;
}

}  // namespace kvcontent

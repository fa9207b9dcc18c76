#pragma once
// The content formats that the program reads but never writes: string files,
// the composite data file, the dependency table; and the checked conversion of
// profile text (forms, sound profiles, agreement texts) to UTF-16LE with its
// byte-order mark. Each reads the project's own sources and reports the first
// fault with its file and line.

#include "KcManifest.h"

#include <functional>
#include <string>
#include <vector>

namespace kvcontent {

// ---- String files ----
constexpr u32 kStringsPerFile = 1024;
constexpr u32 kStringFiles = 99;
constexpr u32 kPartTextLast = 100086;  // the highest text id the program itself names
constexpr u32 kTextNoneId = 100267;    // the text of nothing: tables name it where a row has no text; it reads empty

// One record: plain UTF-16 (base 0, 16 bits) or packed codes (1-31 fixed,
// base + c - 32 from 32 on), whichever is shorter; the spare bits are zero,
// so the code after the text reads 0.
std::vector<u8> StringRecord(const std::u16string& text);
// Which record StringRecord chose: bits per character and base.
void StringRecordHeader(const std::vector<u8>& record, u32* bits, u32* base);

// Bracket tokens ("[name]") must be known to the grammar fix-ups of language 0.
using TokenKnownProc = std::function<bool(const std::u16string& name)>;

// strings-en.tsv: "id <TAB> text" (UTF-8; "\n" a line feed, "\\" a backslash).
struct StringSource {
    std::map<u32, std::u16string> labels;
};
bool StringSourceParse(const std::string& path, const std::string& text, const TokenKnownProc& known,
                       StringSource* out, Failure* failure);
// The string file of index `file`: one record per id of its range; an id
// without a label reads "#" and its number.
std::vector<u8> StringFile(const StringSource& source, u32 file);

// ---- Composite data file ----
struct CompositeRecord {
    u32 words[12] = {};  // word 0 the header; a zero word 1..11 is not stored
};
struct CompositeData {
    u32 races = 0;
    // (race, profession, type) -> ids
    std::map<std::tuple<u32, u32, u32>, std::vector<u16>> lists;
    std::vector<CompositeRecord> records;  // record 0 has header 0
};
// composite.ini: [Races] Count=R; [Lists] "race,profession,type=id,id,...";
// then one section per record, "[1]", "[2]", ... in order, with Type,
// Profession, Flags (header bits 11-21 beside the mask), Geometry0,
// Textures0 (four ids), Geometry1, Textures1, GeometryBoth.
bool CompositeParse(const std::string& path, const std::string& text, CompositeData* out, Failure* failure);
std::vector<u8> CompositeWrite(const CompositeData& data);

// ---- Dependency table ----
struct DepRecord {
    u32 baseId = 0, fileId = 0;
    std::vector<u32> deps;
};
std::vector<u8> DepTableWrite(const std::vector<DepRecord>& records);

// ---- Base ids ----
// 0x00400000 + (CRC-32 of LE32 fileId, the bytes, and from the second draw on
// LE32 draw) mod (2^30 - 2^22).
u32 BaseIdDraw(u32 fileId, const std::vector<u8>& bytes, u32 draw);

// ---- Profile text ----
// UTF-8 profile text -> UTF-16LE with U+FEFF. Checks: no two sections, and no
// two keys of one section, hash alike under StrHashIW; with forms, a section
// name or key given twice is refused too, and a control whose letters need a
// design width or height finds a non-zero DefSize.
bool ProfileConvert(const std::string& path, const std::string& text, bool forms, std::vector<u8>* out,
                    std::vector<std::u16string>* sections, Failure* failure);
// UTF-8 text -> UTF-16LE with U+FEFF, refusing units below 32 except LF, CR and tab.
bool Utf16Convert(const std::string& path, const std::string& text, std::vector<u8>* out, Failure* failure);
// Strict UTF-8 -> UTF-16; false on a bad sequence.
bool Utf8To16(const std::string& text, std::u16string* out);

}  // namespace kvcontent

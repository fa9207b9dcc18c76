#pragma once
// The content manifest: one row per content file (or run of files), the only
// source of the archive, the dependency table, the manifest lists and every
// compiled-in table that names a content id. Columns, tab-separated: id (or
// an inclusive range "14000-14098"), stream, symbol, kind, source, lists,
// deps, note. Lines that are empty or begin with '#' are skipped, and so is a
// first line that begins with "id".
//
// Every failure names the source file and line, and stops the build.

#include "base/rtl/Types.h"

#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace kvcontent {

// The first failure of a step: where, and what.
struct Failure {
    std::string file;
    u32 line = 0;  // 0: the file as a whole
    std::string text;
    std::string Describe() const;
};

// The limits the ids step checks.
constexpr u32 kOwnFileFirst = 14000, kOwnFileLast = 19999;
constexpr u32 kOwnTextFirst = 100100, kOwnTextLast = 100266;
constexpr u32 kFileIdEnd = 379372;  // the build root id: every file id lies below
constexpr u32 kDepTableFileId = 0x1001;

enum class Kind : u8 { Strings, Glyphs, TextureDds, TextureAtex, TextureDxt1, Form, Profile, Utf16, Composite, Raw, Absent, Model, Amet, Map, TerrainTexture, Material, Sound, SoundScript };
const char* KindName(Kind k);
bool KindParse(const std::string& text, Kind* k);
inline bool KindIsTexture(Kind k) {
    return k == Kind::TextureDds || k == Kind::TextureAtex || k == Kind::TextureDxt1;
}

struct Row {
    u32 line = 0;
    u32 first = 0, last = 0;  // inclusive; equal for one file
    u32 stream = 0;
    std::string symbol;
    Kind kind = Kind::Raw;
    std::string source;
    std::vector<u32> lists;
    std::vector<std::string> deps;  // symbols or ids, as written
    std::string note;
    u32 Count() const { return last - first + 1; }
};

struct Manifest {
    std::string path;
    std::vector<Row> rows;
    std::map<std::string, size_t> bySymbol;  // symbol -> row index
    std::map<u32, size_t> byId;              // every file id -> row index
    // The made file ids (everything but absent), ascending.
    std::vector<u32> MadeIds() const;
    // The ids of list n, ascending.
    std::vector<u32> List(u32 n) const;
    const Row* Find(u32 id) const;
    // A dependency as written -> its file id; false when it names nothing.
    bool ResolveDep(const std::string& dep, u32* id) const;
};

// Reads and checks a manifest (the ids step's checks): ids unique, not 0,
// below the root id and apart from the dependency table's id; symbols unique
// C++ names; no id both absent and made; lists 0-2; every dependency names a
// made file.
bool ManifestLoad(const std::string& path, Manifest* out, Failure* failure);
bool ManifestParse(const std::string& path, const std::string& text, Manifest* out, Failure* failure);

// ContentIds.h: a constexpr id per symbol, and a count for a run of files.
std::string ContentIdsHeader(const Manifest& m);

// Small helpers shared by the steps.
bool ReadText(const std::string& path, std::string* text);
bool ReadBytes(const std::string& path, std::vector<u8>* bytes);
// Writes to a temporary name beside path, then renames.
bool WriteFileAtomic(const std::string& path, const void* data, size_t size);
std::vector<std::string> Split(const std::string& text, char sep);
std::string Trim(const std::string& text);
// Decimal or 0x hexadecimal, the whole text.
bool ParseU32(const std::string& text, u32* value);
// Description files: one statement a line, its words apart by blanks, ';'
// starting a comment. each gets a statement's first word and the rest of its
// line, and reads all of it; false (with *why) stops the reading, and so do
// words it leaves, with *error = "line N: " and the reason.
bool ReadStatements(const std::string& text,
                    const std::function<bool(const std::string& word, std::istringstream& rest, std::string* why)>& each,
                    std::string* error);

}  // namespace kvcontent

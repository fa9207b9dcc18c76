#include "KcManifest.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace kvcontent {

std::string Failure::Describe() const {
    std::string where = file;
    if (line) where += ":" + std::to_string(line);
    return where + ": " + text;
}

namespace {

const struct {
    Kind kind;
    const char* name;
} kKinds[] = {
    {Kind::Strings, "strings"},        {Kind::Glyphs, "glyphs"},   {Kind::TextureDds, "texture:dds"},
    {Kind::TextureAtex, "texture:atex"}, {Kind::TextureDxt1, "texture:dxt1"}, {Kind::Form, "form"},     {Kind::Profile, "profile"},
    {Kind::Utf16, "utf16"},            {Kind::Composite, "composite"}, {Kind::Raw, "raw"},
    {Kind::Absent, "absent"},
    {Kind::Model, "model"},
    {Kind::Amet, "amet"},
    {Kind::Map, "map"},
    {Kind::TerrainTexture, "texture:terrain"},
    {Kind::Material, "material"},
    {Kind::Sound, "sound"},
    {Kind::SoundScript, "sound:script"},
};

bool IsCppName(const std::string& s) {
    if (s.empty() || std::isdigit(u8(s[0]))) return false;
    for (char c : s)
        if (!std::isalnum(u8(c)) && c != '_') return false;
    return true;
}

bool Fail(Failure* f, const std::string& file, u32 line, const std::string& text) {
    if (f) *f = {file, line, text};
    return false;
}

}  // namespace

const char* KindName(Kind k) {
    for (const auto& e : kKinds)
        if (e.kind == k) return e.name;
    return "?";
}

bool KindParse(const std::string& text, Kind* k) {
    for (const auto& e : kKinds)
        if (text == e.name) return *k = e.kind, true;
    return false;
}

std::vector<std::string> Split(const std::string& text, char sep) {
    std::vector<std::string> out;
    size_t at = 0;
    for (;;) {
        const size_t end = text.find(sep, at);
        out.push_back(text.substr(at, end == std::string::npos ? std::string::npos : end - at));
        if (end == std::string::npos) return out;
        at = end + 1;
    }
}

std::string Trim(const std::string& text) {
    size_t a = 0, b = text.size();
    while (a < b && (text[a] == ' ' || text[a] == '\t' || text[a] == '\r')) ++a;
    while (b > a && (text[b - 1] == ' ' || text[b - 1] == '\t' || text[b - 1] == '\r')) --b;
    return text.substr(a, b - a);
}

bool ParseU32(const std::string& text, u32* value) {
    if (text.empty()) return false;
    char* end = nullptr;
    const bool hex = text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
    if (!std::isdigit(u8(text[hex ? 2 : 0]))) return false;
    const unsigned long long v = std::strtoull(text.c_str(), &end, hex ? 16 : 10);
    if (*end || v > 0xFFFFFFFFull) return false;
    *value = u32(v);
    return true;
}

bool ReadText(const std::string& path, std::string* text) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    std::ostringstream s;
    s << in.rdbuf();
    *text = s.str();
    return true;
}

bool ReadBytes(const std::string& path, std::vector<u8>* bytes) {
    std::string text;
    if (!ReadText(path, &text)) return false;
    bytes->assign(text.begin(), text.end());
    return true;
}

bool WriteFileAtomic(const std::string& path, const void* data, size_t size) {
    const std::string temp = path + ".part";
    FILE* f = std::fopen(temp.c_str(), "wb");
    if (!f) return false;
    const bool ok = std::fwrite(data, 1, size, f) == size;
    if (std::fclose(f) != 0 || !ok) {
        std::remove(temp.c_str());
        return false;
    }
    std::error_code ec;
    std::filesystem::rename(temp, path, ec);
    return !ec;
}

std::vector<u32> Manifest::MadeIds() const {
    std::vector<u32> out;
    for (const auto& [id, row] : byId)
        if (rows[row].kind != Kind::Absent) out.push_back(id);
    return out;
}

std::vector<u32> Manifest::List(u32 n) const {
    std::vector<u32> out;
    for (const auto& [id, row] : byId)
        for (u32 l : rows[row].lists)
            if (l == n) out.push_back(id);
    return out;
}

const Row* Manifest::Find(u32 id) const {
    auto it = byId.find(id);
    return it == byId.end() ? nullptr : &rows[it->second];
}

bool Manifest::ResolveDep(const std::string& dep, u32* id) const {
    auto it = bySymbol.find(dep);
    if (it != bySymbol.end()) {
        *id = rows[it->second].first;
        return rows[it->second].Count() == 1;
    }
    return ParseU32(dep, id) && byId.count(*id);
}

bool ManifestLoad(const std::string& path, Manifest* out, Failure* failure) {
    std::string text;
    if (!ReadText(path, &text)) return Fail(failure, path, 0, "cannot read the manifest");
    return ManifestParse(path, text, out, failure);
}

bool ManifestParse(const std::string& path, const std::string& text, Manifest* out, Failure* failure) {
    *out = Manifest{};
    out->path = path;
    const std::vector<std::string> lines = Split(text, '\n');
    for (size_t i = 0; i < lines.size(); ++i) {
        const u32 line = u32(i + 1);
        std::string l = lines[i];
        if (!l.empty() && l.back() == '\r') l.pop_back();
        if (Trim(l).empty() || l[0] == '#' || (i == 0 && l.rfind("id", 0) == 0)) continue;
        std::vector<std::string> cols = Split(l, '\t');
        if (cols.size() < 4 || cols.size() > 8)
            return Fail(failure, path, line, "expected 4 to 8 tab-separated columns, found " +
                                                 std::to_string(cols.size()));
        cols.resize(8);
        for (auto& c : cols) c = Trim(c);
        Row r;
        r.line = line;
        const size_t dash = cols[0].find('-');
        if (dash == std::string::npos) {
            if (!ParseU32(cols[0], &r.first)) return Fail(failure, path, line, "bad id '" + cols[0] + "'");
            r.last = r.first;
        } else if (!ParseU32(cols[0].substr(0, dash), &r.first) || !ParseU32(cols[0].substr(dash + 1), &r.last) ||
                   r.last < r.first) {
            return Fail(failure, path, line, "bad id range '" + cols[0] + "'");
        }
        if (!ParseU32(cols[1], &r.stream) || r.stream != 0)
            return Fail(failure, path, line, "stream must be 0, found '" + cols[1] + "'");
        r.symbol = cols[2];
        if (!IsCppName(r.symbol)) return Fail(failure, path, line, "symbol '" + r.symbol + "' is not a C++ name");
        if (!KindParse(cols[3], &r.kind)) return Fail(failure, path, line, "unknown kind '" + cols[3] + "'");
        r.source = cols[4];
        if (r.kind != Kind::Absent && r.kind != Kind::Composite && r.source.empty())
            return Fail(failure, path, line, "a made file needs a source");
        if (!cols[5].empty()) {
            for (const std::string& s : Split(cols[5], ',')) {
                u32 n = 0;
                if (!ParseU32(Trim(s), &n) || n > 2) return Fail(failure, path, line, "bad list '" + s + "'");
                r.lists.push_back(n);
            }
        }
        if (!cols[6].empty())
            for (const std::string& s : Split(cols[6], ',')) r.deps.push_back(Trim(s));
        r.note = cols[7];
        if (out->bySymbol.count(r.symbol))
            return Fail(failure, path, line,
                        "symbol " + r.symbol + " already on line " +
                            std::to_string(out->rows[out->bySymbol[r.symbol]].line));
        for (u64 id = r.first; id <= r.last; ++id) {
            if (id == 0 || id >= kFileIdEnd)
                return Fail(failure, path, line, "file id " + std::to_string(id) + " is not below " +
                                                     std::to_string(kFileIdEnd));
            if (id == kDepTableFileId)
                return Fail(failure, path, line, "file id 0x1001 is the dependency table's");
            auto it = out->byId.find(u32(id));
            if (it != out->byId.end()) {
                const Row& other = out->rows[it->second];
                const bool mixed = (other.kind == Kind::Absent) != (r.kind == Kind::Absent);
                return Fail(failure, path, line,
                            "file id " + std::to_string(id) + (mixed ? " is both absent and made" : " is used twice") +
                                " (also on line " + std::to_string(other.line) + ")");
            }
            out->byId[u32(id)] = out->rows.size();
        }
        out->bySymbol[r.symbol] = out->rows.size();
        out->rows.push_back(std::move(r));
    }
    for (const Row& r : out->rows) {
        if (r.kind == Kind::Absent && !r.lists.empty())
            return Fail(failure, path, r.line, "list id " + std::to_string(r.first) +
                                                   " is absent: it would be missing from the dependency table");
        for (const std::string& d : r.deps) {
            u32 id = 0;
            if (!out->ResolveDep(d, &id))
                return Fail(failure, path, r.line, "dependency '" + d + "' names no single file of the manifest");
            if (out->Find(id)->kind == Kind::Absent)
                return Fail(failure, path, r.line, "dependency '" + d + "' is absent");
            if (r.kind == Kind::Absent) return Fail(failure, path, r.line, "an absent file has no dependencies");
        }
    }
    return true;
}

std::string ContentIdsHeader(const Manifest& m) {
    std::string s =
        "#pragma once\n"
        "// Generated by kvcontent-tables from content/manifest.tsv. Do not edit.\n"
        "// The archive file ids of the content set, one per manifest symbol; a run\n"
        "// of files also has its count.\n\n"
        "#include \"base/rtl/Types.h\"\n\n"
        "namespace ContentIds {\n";
    for (const Row& r : m.rows) {
        s += "constexpr u32 " + r.symbol + " = " + std::to_string(r.first) + ";  // " + KindName(r.kind) + "\n";
        if (r.Count() > 1) s += "constexpr u32 " + r.symbol + "Count = " + std::to_string(r.Count()) + ";\n";
    }
    s += "}  // namespace ContentIds\n";
    return s;
}

bool ReadStatements(const std::string& text,
                    const std::function<bool(const std::string& word, std::istringstream& rest, std::string* why)>& each,
                    std::string* error) {
    std::istringstream lines(text);
    std::string line, why;
    for (u32 number = 1; std::getline(lines, line); ++number) {
        std::istringstream in(line.substr(0, line.find(';')));
        std::string word, rest;
        if (!(in >> word)) continue;
        if (!each(word, in, &why)) return *error = "line " + std::to_string(number) + ": " + why, false;
        if (in >> rest) return *error = "line " + std::to_string(number) + ": unexpected '" + rest + "'", false;
    }
    return true;
}

}  // namespace kvcontent

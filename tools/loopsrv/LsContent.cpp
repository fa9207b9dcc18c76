/*
 * Fills the server's scenarios from disk: a content archive, an accounts file, a world file with
 * its script, and a message file. The text parsers go line by line, stop at the first error with
 * path and line number in *error, and work on a local result that is moved out only on success.
 * Accounts must be loaded first, because WorldResolve finds the world's character among them and
 * reads its appearance back from the bytes SummaryPack laid out. WorldLoad chains parsing,
 * resolving of map and content symbols through the content index, and the script, in that order.
 */
#include "LsContent.h"

#include "base/rtl/ByteLe.h"
#include "base/rtl/OsStr.h"
#include "kvcontent/KcWriters.h"
#include "LsScript.h"
#include "platform/io/ExeIo.h"
#include "platform/storage/ExeFile.h"

#include <chrono>
#include <cmath>
#include <map>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace loopsrv {

namespace {

// ContentLoad looks this id up in the archive to learn which file id the dependency table really
// has.
constexpr u32 kDepTableFileId = 0x1001;

// Opened in binary mode, so carriage returns stay in the text and Trim has to remove them. An
// empty file succeeds with empty text.
bool ReadAll(const std::string& path, std::string* text) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    std::ostringstream s;
    s << in.rdbuf();
    *text = s.str();
    return true;
}

// Strips blanks, tabs and the carriage return that getline leaves on lines ending in CR LF. A
// string of nothing else becomes empty.
std::string Trim(const std::string& s) {
    size_t a = 0, b = s.size();
    while (a < b && (s[a] == ' ' || s[a] == '\t' || s[a] == '\r')) ++a;
    while (b > a && (s[b - 1] == ' ' || s[b - 1] == '\t' || s[b - 1] == '\r')) --b;
    return s.substr(a, b - a);
}

// An entry's colon-separated fields, each trimmed.
std::vector<std::string> Fields(const std::string& entry) {
    // getline yields nothing after a final separator, so "a:1:" gives two parts, not three.
    // Callers that need three refuse it by the count.
    std::vector<std::string> parts;
    std::istringstream e(Trim(entry));
    for (std::string part; std::getline(e, part, ':');) parts.push_back(Trim(part));
    return parts;
}

// The whole text has to be one number no greater than max, and *out stays as it was on failure.
// The base is explicit, so "010" is 10 and not octal, while "0x10" is 16.
bool Number(const std::string& text, u32 max, u32* out) {
    if (text.empty()) return false;
    char* end = nullptr;
    const bool hex = text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
    if (!std::isdigit(u8(text[hex ? 2 : 0]))) return false;
    const unsigned long long v = std::strtoull(text.c_str(), &end, hex ? 16 : 10);
    // *end refuses trailing characters. A number too large for strtoull comes back as the largest
    // value, which exceeds any u32 max.
    if (*end || v > max) return false;
    *out = u32(v);
    return true;
}

// Blanks between digits are ignored, so "0A 1B" gives two bytes. A count of 0 accepts any even
// number of digits, none included; any other count must match exactly. On a bad digit *out is left
// partly filled.
bool HexBytes(const std::string& text, size_t count, std::vector<u8>* out) {
    std::string digits;
    for (char c : text)
        if (c != ' ') digits += c;
    if (digits.size() % 2 || (count && digits.size() != 2 * count)) return false;
    out->clear();
    for (size_t i = 0; i < digits.size(); i += 2) {
        u32 v = 0;
        if (!std::isxdigit(u8(digits[i])) || !std::isxdigit(u8(digits[i + 1]))) return false;
        v = u32(std::strtoul(digits.substr(i, 2).c_str(), nullptr, 16));
        out->push_back(u8(v));
    }
    return true;
}

// Made absolute so that the name does not depend on the working directory. ContentLoad uses the
// same string to open the archive and later to look for it in the open-file table.
std::u16string ProgramPath(const std::string& native) {
    char16_t out[1024];
    OsPathFromNative(out, std::filesystem::absolute(native).string().c_str(), 1024);
    return out;
}

}  // namespace

// Copies the archive's base streams into scenario->files and notes the dependency table's id. On
// failure some files may already have been added, but depTableId is set only on success.
bool ContentLoad(const std::string& path, FileScenario* scenario, std::string* error) {
    // The archive calls below rely on the I/O layer running, so this comes first.
    ExeIoEnsureStarted();
    if (!std::filesystem::is_regular_file(path)) return *error = "no content archive " + path, false;
    const std::u16string archivePath = ProgramPath(path);
    u32 code = 0;
    ExeArchiveFile* a = ExeFileOpenArchive(archivePath.c_str(), kExeFileReadOnly, &code, nullptr);
    if (!a) return *error = path + " is no content archive (error " + std::to_string(code) + ")", false;
    TArray<ArchiveListRecord> list;
    ExeFileListArchive(a, list);
    u32 low = 0, table = 0;
    // An answer equal to the id asked for means that nothing is linked to it, which counts as
    // failure just like a failed lookup.
    bool ok = ExeFileGetIdRange(a, kDepTableFileId, &low, &table) && table != kDepTableFileId;
    if (!ok) *error = path + " has no dependency table linked to file id 0x1001";
    for (u32 i = 0; ok && i < list.Count(); ++i) {
        const ArchiveListRecord& r = list[i];
        // Only stream 0 of each entry is served; the others are passed over.
        if (r.stream != 0) continue;
        const u32 base = r.highId;
        u32 opened = 0, size = 0;
        if (!ExeFileOpenStream(a, base, 0, kExeFileRead, &opened)) {
            *error = path + ": base id " + std::to_string(base) + " cannot be read";
            ok = false;
            break;
        }
        const u8* data = ExeFileReadStream(a, base, 0, &size);
        if (!data || !size) {
            *error = path + ": base id " + std::to_string(base) + " is damaged";
            ok = false;
        } else {
            // The vector takes its own copy of the bytes, since the buffer is freed right below.
            scenario->files[base] = ServedFile(std::vector<u8>(data, data + size), FileMode::Delta);
        }
        // Reached for damaged streams too, so the buffer and the stream are given back before the
        // loop ends on ok being false.
        if (data) ExeFileFreeData(data);
        ExeFileCloseStream(a, base, 0, &opened);
    }
    // Both outcomes pass through here and the wait below, so the archive is released even when
    // reading failed.
    ExeFileReleaseArchive(a);
    // Let the storage layer finish with the file before a caller opens it again.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    // Polls until the path has left the open-file table, taking the lock for each look and
    // dropping it before sleeping. Running into the deadline is not an error; the function just
    // goes on.
    for (;;) {
        ExeFileLock();
        const bool open = ExeFileTableFind(archivePath.c_str()) != nullptr;
        ExeFileUnlock();
        if (!open || std::chrono::steady_clock::now() > until) break;
        ExeIoSleep(2);
    }
    if (!ok) return false;
    scenario->depTableId = table;
    return true;
}

// Packs the choices into one word with no bit unused: sex 0, body scale 1 to 4, skin 5 to 9, hair
// colour 10 to 14, face 15 to 19, profession 20 to 23, hair style 24 to 29, set 30 and 31.
// Profession 2, sex 1 and body scale 8 with the rest 0 give 0x00200001.
u32 AppearancePack(const Appearance& a) {
    // The mask keeps a value inside its field. It also turns the wrapped result of bodyScale - 8
    // into a 4-bit signed number: choice 0 becomes 8, the pattern for -8.
    auto field = [](u32 value, u32 shift, u32 width) { return (value & ((1u << width) - 1)) << shift; };
    // Body scale choices 0..15 are stored as the signed values -8..7.
    return field(a.face, 15, 5) | field(a.hairColour, 10, 5) | field(a.hairStyle, 24, 6) |
           field(a.profession, 20, 4) | field(a.set, 30, 2) | field(a.bodyScale - 8, 1, 4) | field(a.sex, 0, 1) |
           field(a.skin, 5, 5);
}

// Reverses the profession part of AppearancePack: 0x00200001 gives 2.
u32 AppearanceProfession(u32 word) {
    return (word >> 20) & 0xF;
}

// Lays out a 37-byte head followed by 5 bytes per item, so two items make 47 bytes. WorldResolve
// reads the appearance back at offset 8, so moving that field means changing both places.
std::vector<u8> SummaryPack(const Summary& s) {
    std::vector<u8> b(37 + 5 * s.items.size(), 0);
    LePut16(b.data(), 6);
    LePut16(b.data() + 2, s.mapId);
    LePut32(b.data() + 4, s.tag);
    LePut32(b.data() + 8, s.appearance);
    for (u32 i = 0; i < 4; ++i) LePut32(b.data() + 12 + 4 * i, s.guild[i]);
    // Chapter takes bits 0 to 3, display 4 to 8, kind 9, secondary 10 to 13 and extra 14. Chapter
    // 3, display 2 and kind 1 give 3 + 32 + 512 = 0x223.
    LePut32(b.data() + 28, (s.chapter & 0xF) | (s.display & 0x1F) << 4 | (s.kind & 1) << 9 |
                               (s.secondary & 0xF) << 10 | (s.extra & 1) << 14);
    // One byte holds the item count; the parser below stops at five items. Bytes 33 to 36 stay
    // zero from the vector's fill.
    b[32] = u8(s.items.size());
    for (size_t i = 0; i < s.items.size(); ++i) {
        // The second item has its a at 42, its b at 44 and its c at 46.
        LePut16(b.data() + 37 + 5 * i, s.items[i].a);
        LePut16(b.data() + 39 + 5 * i, s.items[i].b);
        b[41 + 5 * i] = s.items[i].c;
    }
    return b;
}

bool AccountsLoad(const std::string& path, LoginScenario* login, std::string* error) {
    std::string text;
    if (!ReadAll(path, &text)) return *error = "cannot read " + path, false;
    return AccountsParse(path, text, login, error);
}

// Reads [Account] and any number of [Character] sections. path is used just for messages. A key
// given twice is not refused here, unlike in WorldParse: the later line replaces the earlier one.
bool AccountsParse(const std::string& path, const std::string& text, LoginScenario* login, std::string* error) {
    LoginScenario l;
    std::string section;
    bool haveAccount = false;
    // Keys may come in any order, so a character's choices are gathered here and packed only after
    // the last line.
    struct Pending {
        LoginCharacter ch;
        Appearance look;
        Summary summary;
    };
    std::vector<Pending> chars;
    std::istringstream in(text);
    std::string raw;
    for (u32 line = 1; std::getline(in, raw); ++line) {
        const std::string where = path + ":" + std::to_string(line) + ": ";
        std::string s = raw;
        // A semicolon starts a comment anywhere in the line, so no value, a password included, can
        // contain one.
        const size_t semi = s.find(';');
        if (semi != std::string::npos) s = s.substr(0, semi);
        s = Trim(s);
        if (s.empty()) continue;
        if (s.front() == '[') {
            if (s.back() != ']') return *error = where + "bad section line", false;
            section = s.substr(1, s.size() - 2);
            if (section == "Account") {
                if (haveAccount) return *error = where + "a second [Account]", false;
                haveAccount = true;
            } else if (section == "Character") {
                chars.emplace_back();
            } else {
                return *error = where + "unknown section [" + section + "]", false;
            }
            continue;
        }
        // The first equals sign splits the line, so a value may contain further ones.
        const size_t eq = s.find('=');
        if (eq == std::string::npos || section.empty()) return *error = where + "expected key=value in a section", false;
        const std::string key = Trim(s.substr(0, eq)), value = Trim(s.substr(eq + 1));
        const std::string bad = where + "bad value for " + key + ": '" + value + "'";
        u32 n = 0;
        // Goes through n so that the target is written only when the value is good.
        auto num = [&](u32 max, u32* to) {
            if (!Number(value, max, &n)) return false;
            *to = n;
            return true;
        };
        if (section == "Account") {
            std::u16string t;
            if (key == "Email") {
                if (!kvcontent::Utf8To16(value, &t) || t.empty()) return *error = bad, false;
                l.account = t;
            } else if (key == "Password") {
                if (!kvcontent::Utf8To16(value, &t) || t.empty()) return *error = bad, false;
                l.password = t;
            } else if (key == "AccountState" || key == "Territory" || key == "ValueB" || key == "Code" ||
                       key == "ValueI" || key == "Used") {
                u32* to = key == "AccountState" ? &l.accountState
                          : key == "Territory"  ? &l.territory
                          : key == "ValueB"     ? &l.valueB
                          : key == "Code"       ? &l.code
                          : key == "ValueI"     ? &l.valueI
                                                : &l.used;
                if (!num(0xFFFFFFFF, to)) return *error = bad, false;
            } else if (key == "Access1" || key == "Access2") {
                // Exactly 8 bytes, so 16 hex digits once blanks are dropped.
                if (!HexBytes(value, 8, key == "Access1" ? &l.access1 : &l.access2)) return *error = bad, false;
            } else if (key == "AccountKey" || key == "PlayKey") {
                if (!HexBytes(value, 16, key == "AccountKey" ? &l.accountKey : &l.playKey)) return *error = bad, false;
            } else if (key == "Agreement") {
                if (!num(0xFFFFFFFF, &n)) return *error = bad, false;
                l.agreement = n;
            } else if (key == "MatrixCard") {
                // Three cell numbers, separated by commas.
                l.matrixCells.clear();
                std::istringstream cells(value);
                std::string cell;
                while (std::getline(cells, cell, ',')) {
                    u32 v = 0;
                    if (!Number(Trim(cell), 0xFFFFFFFF, &v)) return *error = bad, false;
                    // Each cell becomes four bytes, lowest first, so three cells make the 12 bytes
                    // required below.
                    for (u32 b = 0; b < 4; ++b) l.matrixCells.push_back(u8(v >> (8 * b)));
                }
                if (l.matrixCells.size() != 12) return *error = bad, false;
            } else if (key == "MatrixAnswer") {
                std::u16string t;
                // An empty answer is allowed, while an empty email or password is refused.
                if (!kvcontent::Utf8To16(value, &t)) return *error = bad, false;
                l.matrixAnswer = t;
            } else if (key == "MatrixBadCode") {
                if (!num(0xFFFFFFFF, &l.matrixBadCode)) return *error = bad, false;
            } else if (key == "ServerData") {
                // The count of 0 lets this data have any length.
                if (!HexBytes(value, 0, &l.serverData)) return *error = bad, false;
            } else if (key == "IdCounts") {
                l.idCounts.clear();
                std::istringstream pairs(value);
                std::string pair;
                while (std::getline(pairs, pair, ',')) {
                    const size_t colon = pair.find(':');
                    u32 id = 0, count = 0;
                    if (colon == std::string::npos || !Number(Trim(pair.substr(0, colon)), 0xFFFF, &id) ||
                        !Number(Trim(pair.substr(colon + 1)), 0xFFFF, &count))
                        return *error = bad, false;
                    // Both numbers go out as 16 bits, low byte first: "5:300" appends 05 00 2C 01.
                    for (u32 v : {id, count}) l.idCounts.push_back(u8(v)), l.idCounts.push_back(u8(v >> 8));
                }
            } else if (key == "Districts") {
                // Pairs "index:count" of one byte each, at most eleven.
                l.districtCounts.clear();
                std::istringstream pairs(value);
                std::string pair;
                while (std::getline(pairs, pair, ',')) {
                    const size_t colon = pair.find(':');
                    u32 index = 0, count = 0;
                    // The size is tested before the push, so an eleventh pair is taken and a
                    // twelfth is an error.
                    if (colon == std::string::npos || !Number(Trim(pair.substr(0, colon)), 0xFF, &index) ||
                        !Number(Trim(pair.substr(colon + 1)), 0xFF, &count) || l.districtCounts.size() == 11)
                        return *error = bad, false;
                    l.districtCounts.push_back({index, count});
                }
            } else if (key == "FriendsOnline") {
                // Names separated by commas.
                l.friendsOnline.clear();
                std::istringstream names(value);
                std::string name;
                while (std::getline(names, name, ',')) {
                    std::u16string t;
                    // An empty name between two commas is an error, but a single comma at the end
                    // is harmless, since getline finds no further name after it.
                    if (!kvcontent::Utf8To16(Trim(name), &t) || t.empty()) return *error = bad, false;
                    l.friendsOnline.push_back(t);
                }
            } else {
                return *error = where + "unknown key " + key, false;
            }
            continue;
        }
        // Account lines have continued above and unknown sections have returned, so the section is
        // [Character] and its header has already added an entry to chars.
        Pending& p = chars.back();
        if (key == "Name") {
            if (!kvcontent::Utf8To16(value, &p.ch.name) || p.ch.name.empty()) return *error = bad, false;
        } else if (key == "Value") {
            if (!num(0xFFFFFFFF, &p.ch.value)) return *error = bad, false;
        } else if (key == "Key") {
            if (!HexBytes(value, 16, &p.ch.key)) return *error = bad, false;
        } else if (key == "Profession" || key == "Secondary") {
            // The maxima here and below fit the bit widths in AppearancePack and SummaryPack, so
            // their masks never cut a parsed value. Raising one past its field would silently lose
            // bits.
            if (!num(10, key == "Profession" ? &p.look.profession : &p.summary.secondary)) return *error = bad, false;
        } else if (key == "Sex" || key == "Kind" || key == "Extra") {
            if (!num(1, key == "Sex" ? &p.look.sex : key == "Kind" ? &p.summary.kind : &p.summary.extra))
                return *error = bad, false;
        } else if (key == "Face" || key == "HairColour" || key == "Skin" || key == "Display") {
            if (!num(31, key == "Face" ? &p.look.face : key == "HairColour" ? &p.look.hairColour
                                                      : key == "Skin"     ? &p.look.skin
                                                                          : &p.summary.display))
                return *error = bad, false;
        } else if (key == "HairStyle") {
            if (!num(63, &p.look.hairStyle)) return *error = bad, false;
        } else if (key == "BodyScale" || key == "Chapter") {
            if (!num(15, key == "BodyScale" ? &p.look.bodyScale : &p.summary.chapter)) return *error = bad, false;
        } else if (key == "Set") {
            if (!num(3, &p.look.set)) return *error = bad, false;
        } else if (key == "MapId") {
            // mapId is 16 bits wide, so the number is read into a u32 first and narrowed after the
            // range test.
            u32 v = 0;
            if (!num(0xFFFF, &v)) return *error = bad, false;
            p.summary.mapId = u16(v);
        } else if (key == "Tag") {
            if (!num(0xFFFFFFFF, &p.summary.tag)) return *error = bad, false;
        } else if (key == "Items") {
            p.summary.items.clear();
            std::istringstream items(value);
            std::string item;
            while (std::getline(items, item, ',')) {
                std::istringstream parts(Trim(item));
                std::string a, b, c;
                u32 va = 0, vb = 0, vc = 0;
                // The last getline has no separator and takes the whole rest, so "1:2:3:4" leaves
                // "3:4" for c and Number refuses it. The parts are not trimmed one by one, so
                // blanks around the inner colons fail too.
                if (!std::getline(parts, a, ':') || !std::getline(parts, b, ':') || !std::getline(parts, c) ||
                    !Number(a, 0xFFFF, &va) || !Number(b, 0xFFFF, &vb) || !Number(c, 0xFF, &vc) ||
                    p.summary.items.size() == 5)
                    return *error = bad + " (at most five a:b:c)", false;
                p.summary.items.push_back({u16(va), u16(vb), u8(vc)});
            }
        } else {
            return *error = where + "unknown key " + key, false;
        }
    }
    if (!haveAccount || l.account.empty() || l.password.empty())
        return *error = path + ": needs [Account] with Email and Password", false;
    // Packing goes in two steps: the look becomes a word inside the summary, then the summary
    // becomes the bytes stored with the character.
    for (Pending& p : chars) {
        if (p.ch.name.empty()) return *error = path + ": a [Character] without a Name", false;
        p.summary.appearance = AppearancePack(p.look);
        p.ch.appearance = SummaryPack(p.summary);
        l.characters.push_back(p.ch);
    }
    *login = std::move(l);
    return true;
}

// Parses the world file without looking at accounts or the content index. Symbols stay as text
// until WorldResolve and WorldLoad turn them into file ids.
bool WorldParse(const std::string& path, const std::string& text, WorldFile* out, std::string* error) {
    WorldFile w;
    w.scenario.enabled = true;
    WorldScenario& sc = w.scenario;
    // Maps the plain numeric keys of [World] to their targets. The pointers lead into the local w,
    // so the table must not outlive it.
    const std::pair<const char*, u32*> numbers[] = {
            {"MapId", &sc.mapId},   {"InstanceType", &sc.instance},   {"District", &sc.district},
            {"DistrictRegion", &sc.region}, {"Observer", &sc.observer}, {"Plane", &sc.plane},
            {"Angle", &sc.angle},   {"Value", &sc.value},            {"PlayerId", &sc.player},
            {"AgentId", &sc.agent}};
    // Holds section headers and also section and key joined, such as "[World]MapId". That lets
    // PlayerId occur in both [World] and [Trade], and serves the duplicate test as well as the
    // search for missing keys.
    std::map<std::string, u32> seen;
    std::string section;
    u32 tradeLook[2] = {1, 0};  // profession, sex
    std::istringstream in(text);
    std::string raw;
    for (u32 line = 1; std::getline(in, raw); ++line) {
        const std::string where = path + ":" + std::to_string(line) + ": ";
        std::string s = raw.substr(0, raw.find(';'));
        s = Trim(s);
        if (s.empty()) continue;
        if (s.front() == '[') {
            const bool first = section.empty();
            // The first header has to be [World], and a second [World] fails because it is not in
            // the list for later headers. seen stops the other sections from repeating.
            if ((first && s != "[World]") || (!first && s != "[Guild]" && s != "[Creation]" && s != "[Trade]") ||
                seen.count(s))
                return *error = where + "expected [World], then at most one of [Guild], [Creation] and [Trade] each",
                       false;
            seen.emplace(s, line);
            section = s;
            if (s == "[Guild]") w.guild.enabled = true;
            if (s == "[Creation]") w.creation.enabled = true;
            if (s == "[Trade]") w.trade.enabled = true;
            continue;
        }
        const size_t eq = s.find('=');
        if (eq == std::string::npos || section.empty())
            return *error = where + "expected key=value in a section", false;
        const std::string key = Trim(s.substr(0, eq)), value = Trim(s.substr(eq + 1));
        const std::string bad = where + "bad value for " + key + ": '" + value + "'";
        if (!seen.emplace(section + key, line).second) return *error = where + key + " given twice", false;
        if (section == "[Creation]") {
            std::istringstream list(value);
            if (key == "Items") {
                // SYMBOL:TYPE, ... by equipment position
                for (std::string entry; std::getline(list, entry, ',');) {
                    const std::string e = Trim(entry);
                    const size_t colon = e.find(':');
                    u32 type = 0;
                    // The colon must not come first, as that would leave the symbol empty. The
                    // number has to follow the colon directly, without a blank.
                    if (colon == std::string::npos || colon == 0 || !Number(e.substr(colon + 1), 0xFFFF, &type))
                        return *error = bad + " (SYMBOL:TYPE, ...)", false;
                    w.creationItems.push_back({e.substr(0, colon), type});
                }
                // Counted after the whole list is read; the order of the entries is the equipment
                // position.
                if (w.creationItems.size() > 7) return *error = bad + " (at most seven positions)", false;
            } else if (key == "Taken") {
                for (std::string entry; std::getline(list, entry, ',');) {
                    std::u16string name;
                    if (!kvcontent::Utf8To16(Trim(entry), &name) || name.empty()) return *error = bad, false;
                    w.creation.taken.push_back(name);
                }
            } else {
                return *error = where + "unknown key " + key, false;
            }
            continue;
        }
        if (section == "[Trade]") {
            TradePartnerScenario& t = w.trade;
            if (key == "Name") {
                if (!kvcontent::Utf8To16(value, &t.name) || t.name.empty() || t.name.size() > 19) return *error = bad, false;
            } else if (key == "PlayerId" || key == "AgentId" || key == "Gold" || key == "Bag" || key == "Slot") {
                u32* to = key == "PlayerId" ? &t.player
                          : key == "AgentId" ? &t.agent
                          : key == "Gold"    ? &t.gold
                          : key == "Bag"     ? &t.bag
                                             : &t.slot;
                if (!Number(value, 0xFFFFFFFF, to)) return *error = bad, false;
            } else if (key == "Profession" || key == "Sex") {
                u32 n = 0;
                if (!Number(value, key == "Sex" ? 1 : 15, &n)) return *error = bad, false;
                // The comparison serves as the index: 0 for the profession, 1 for the sex.
                tradeLook[key == "Sex"] = n;
            } else if (key == "Offset") {
                const size_t comma = value.find(',');
                char* end = nullptr;
                // Without a comma y is empty and gets refused below. A second comma ends up in y,
                // where strtof stops at it and *end shows the leftover.
                const std::string x = Trim(value.substr(0, comma)), y = comma == std::string::npos ? "" : Trim(value.substr(comma + 1));
                t.offset[0] = std::strtof(x.c_str(), &end);
                // The test for empty text is needed because strtof then leaves end on the
                // terminator, just as after a good number. isfinite keeps out "inf" and "nan",
                // which strtof accepts.
                if (x.empty() || *end || !std::isfinite(t.offset[0])) return *error = bad + " (X,Y)", false;
                t.offset[1] = std::strtof(y.c_str(), &end);
                if (y.empty() || *end || !std::isfinite(t.offset[1])) return *error = bad + " (X,Y)", false;
            } else if (key == "Goods") {
                // SYMBOL:QUANTITY:NAME, ...
                std::istringstream list(value);
                for (std::string entry; std::getline(list, entry, ',');) {
                    const std::vector<std::string> parts = Fields(entry);
                    TradeGood g;
                    std::u16string name;
                    // The quantity has to be 1 to 250: Number sets the upper bound and the test
                    // for zero the lower one.
                    if (parts.size() != 3 || parts[0].empty() || !Number(parts[1], 250, &g.quantity) || !g.quantity ||
                        !kvcontent::Utf8To16(parts[2], &name) || name.empty() || name.size() > 40)
                        return *error = bad + " (SYMBOL:QUANTITY:NAME, ...)", false;
                    // Goods get their ids by position, 401 for the first and 402 for the second.
                    // tradeFiles grows in step, so its entry i is the symbol for goods[i], which
                    // WorldLoad depends on.
                    g.item = 401 + u32(t.goods.size());
                    g.name = ScriptCodedText(name);
                    t.goods.push_back(g);
                    w.tradeFiles.push_back(parts[0]);
                }
            } else {
                return *error = where + "unknown key " + key, false;
            }
            continue;
        }
        if (section == "[Guild]") {
            GuildScenario& g = w.guild;
            std::u16string units;
            // Decoded before the key is looked at, so text that is not UTF-8 is a bad value even
            // under an unknown key.
            if (!kvcontent::Utf8To16(value, &units)) return *error = bad, false;
            // An empty or too long value fails its own condition and falls through to the last
            // branch, which tells a bad value of a known key from an unknown key.
            if (key == "Name" && !units.empty()) {
                g.name = units;
            } else if (key == "Tag" && !units.empty() && units.size() <= 4) {
                g.tag = units;
            } else if (key == "Members") {
                // name:rank:online, ...
                std::istringstream list(value);
                for (std::string entry; std::getline(list, entry, ',');) {
                    const std::vector<std::string> parts = Fields(entry);
                    GuildMember m;
                    if (parts.size() != 3 || !kvcontent::Utf8To16(parts[0], &m.name) || m.name.empty() ||
                        !Number(parts[1], 5, &m.rank) || !Number(parts[2], 1, &m.online))
                        return *error = bad + " (name:rank:online, ...)", false;
                    g.members.push_back(m);
                }
            } else if (key == "Ally" && !units.empty()) {
                g.allyName = units;
            } else if (key == "Inviter" && !units.empty()) {
                g.inviterName = units;
            } else if (key == "Message" && !units.empty()) {
                g.message = units;
            } else {
                return *error = where + (key == "Name" || key == "Tag" || key == "Ally" || key == "Inviter" ||
                                                         key == "Message"
                                                 ? bad
                                                 : "unknown key " + key),
                       false;
            }
            continue;
        }
        bool known = false;
        for (const auto& [name, to] : numbers) {
            if (key != name) continue;
            known = true;
            // The bound depends on the key: map ids stop at 876, Plane at 16 bits, and the others
            // take a full u32.
            const u32 max = key == "MapId" ? 876 : key == "Plane" ? 0xFFFF : 0xFFFFFFFF;
            if (!Number(value, max, to)) return *error = bad + (key == "MapId" ? " (a map id below 877)" : ""), false;
        }
        if (known) continue;
        if (key == "Map") {
            if (value.empty()) return *error = bad, false;
            w.map = value;
        } else if (key == "SpawnX" || key == "SpawnY") {
            char* end = nullptr;
            const float f = std::strtof(value.c_str(), &end);
            if (value.empty() || *end || !std::isfinite(f)) return *error = bad, false;
            // SpawnX goes to index 0 and SpawnY to index 1.
            sc.spawn[key == "SpawnY"] = f;
        } else if (key == "Travel") {
            // MAPID:SYMBOL[:INSTANCETYPE], ...: the other maps, each from its
            // map file, played as the world's instance type unless named.
            std::istringstream list(value);
            for (std::string entry; std::getline(list, entry, ',');) {
                const std::string e = Trim(entry);
                // In "5:ABC:2" the colons are at 1 and 5, so the symbol is the 5 - 1 - 1 = 3
                // characters between them. Without a second colon it runs to the end.
                const size_t colon = e.find(':'), second = colon == std::string::npos ? colon : e.find(':', colon + 1);
                const std::string symbol =
                    colon == std::string::npos ? "" : e.substr(colon + 1, second == std::string::npos ? second : second - colon - 1);
                WorldFile::Travel t;
                // All bits set marks an instance type that was not named, which is why the largest
                // value accepted for a named one is one less. WorldResolve replaces the mark with
                // the world's own type.
                t.instance = ~0u;
                if (symbol.empty() || !Number(e.substr(0, colon), 876, &t.mapId) ||
                    (second != std::string::npos && !Number(e.substr(second + 1), 0xFFFFFFFE, &t.instance)))
                    return *error = bad + " (MAPID:SYMBOL[:INSTANCETYPE], ...)", false;
                t.symbol = symbol;
                w.travel.push_back(t);
            }
        } else if (key == "Observe") {
            // GAME:MAPID, ...: the matches to observe and the maps they play on.
            std::istringstream list(value);
            for (std::string entry; std::getline(list, entry, ',');) {
                const std::string e = Trim(entry);
                const size_t colon = e.find(':');
                u32 game = 0, map = 0;
                if (colon == std::string::npos || !Number(e.substr(0, colon), 0xFFFFFFFF, &game) ||
                    !Number(e.substr(colon + 1), 876, &map))
                    return *error = bad + " (GAME:MAPID, ...)", false;
                // Whether the world plays this map is checked in WorldResolve, because a Travel
                // line may still follow.
                w.observe.push_back({game, map});
            }
        } else if (key == "Character") {
            if (!kvcontent::Utf8To16(value, &w.character) || w.character.empty()) return *error = bad, false;
        } else if (key == "Script") {
            // A file beside the world file; no path leads elsewhere.
            if (value.empty() || value.find('/') != std::string::npos || value[0] == '.') return *error = bad, false;
            w.script = value;
        } else {
            return *error = where + "unknown key " + key, false;
        }
    }
    // Travel, Observe and Script are the keys of [World] that may be left out.
    for (const char* key : {"MapId", "InstanceType", "District", "DistrictRegion", "Observer", "Map", "SpawnX",
                            "SpawnY", "Plane", "Angle", "Value", "PlayerId", "AgentId", "Character"})
        if (!seen.count(std::string("[World]") + key))
            return *error = path + ": the key " + key + " is missing", false;
    if (w.trade.enabled) {
        for (const char* key : {"Name", "PlayerId", "AgentId"})
            if (!seen.count(std::string("[Trade]") + key))
                return *error = path + ": the key " + key + " of [Trade] is missing", false;
        // The partner must differ from the world's own player in both ids; sharing either one is
        // refused. Checked after the loop, when the numbers of both sections are known.
        if (w.trade.player == sc.player || w.trade.agent == sc.agent)
            return *error = path + ": [Trade] needs a player and an agent of its own", false;
        Appearance look;
        look.profession = tradeLook[0];
        look.sex = tradeLook[1];
        w.trade.appearance = AppearancePack(look);
    }
    *out = std::move(w);
    return true;
}

// Completes a parsed world with what other files hold: the character's name and appearance from
// the accounts, and map file ids from the content index. *out changes only on success.
bool WorldResolve(const WorldFile& file, const LoginScenario& accounts, const std::string& contentIndex,
                  WorldScenario* out, std::string* error) {
    WorldScenario w = file.scenario;
    const LoginCharacter* ch = nullptr;
    // The search runs to the end, so of two characters with the same name the later one is used.
    for (const LoginCharacter& c : accounts.characters)
        if (c.name == file.character) ch = &c;
    // The appearance word occupies bytes 8 to 11 of the summary, so fewer than 12 bytes cannot be
    // read.
    if (!ch || ch->appearance.size() < 12) return *error = "the world's character is not in the accounts", false;
    w.name = ch->name;
    w.appearance = LeGet32(ch->appearance.data() + 8);
    std::string index;
    if (!ReadAll(contentIndex, &index)) return *error = "cannot read " + contentIndex, false;
    // A map symbol's file id.
    const auto mapFile = [&](const std::string& symbol, u32* id) {
        // Scans the index from the top for each symbol. Columns are separated by tabs: the first
        // is the id, the third the symbol and the fourth the type.
        std::istringstream lines(index);
        for (std::string line; std::getline(lines, line);) {
            std::vector<std::string> cols;
            std::istringstream in(line);
            for (std::string col; std::getline(in, col, '\t');) cols.push_back(col);
            if (cols.size() >= 4 && cols[2] == symbol) {
                // The first row with the symbol decides. If it is not a map the search stops with
                // an error instead of trying later rows.
                if (cols[3] != "map" || !Number(cols[0], 0xFFFFFFFF, id))
                    return *error = "the world's map " + symbol + " is not a map in " + contentIndex, false;
                return true;
            }
        }
        return *error = "the world's map " + symbol + " is not in " + contentIndex, false;
    };
    if (!mapFile(file.map, &w.mapFile)) return false;
    for (const WorldFile::Travel& t : file.travel) {
        u32 f = 0;
        if (!mapFile(t.symbol, &f)) return false;
        w.travel.push_back({t.mapId, f, t.instance == ~0u ? w.instance : t.instance});
    }
    for (const auto& [game, map] : file.observe) {
        // A match can be observed only on the world's own map or on one of its travel maps, so
        // w.travel has to be filled before this loop.
        bool played = map == w.mapId;
        for (const WorldScenario::Travel& t : w.travel) played = played || t.mapId == map;
        if (!played) return *error = "the match to observe " + std::to_string(game) + " is on a map the world does not play", false;
        w.observe.push_back({game, map});
    }
    *out = w;
    return true;
}

// Runs the full load and keeps the world part. Mistakes in the guild, trade, creation or script
// parts therefore make this form fail as well.
bool WorldLoad(const std::string& path, const LoginScenario& accounts, const std::string& contentIndex,
               WorldScenario* out, std::string* error) {
    WorldSetting all;
    // The type of &all selects the overload below, so this is not a recursion.
    if (!WorldLoad(path, accounts, contentIndex, &all, error)) return false;
    *out = all.world;
    return true;
}

// Loads the world file with everything it refers to. *out is assigned at the very end, so a
// failure at any step leaves the caller's setting as it was.
bool WorldLoad(const std::string& path, const LoginScenario& accounts, const std::string& contentIndex,
               WorldSetting* out, std::string* error) {
    std::string text;
    if (!ReadAll(path, &text)) return *error = "cannot read " + path, false;
    WorldFile file;
    if (!WorldParse(path, text, &file, error)) return false;
    WorldSetting all;
    if (!WorldResolve(file, accounts, contentIndex, &all.world, error)) return *error = path + ": " + *error, false;
    all.guild = file.guild;
    all.creation = file.creation;
    all.trade = file.trade;
    std::map<std::string, u32> ids;
    // The symbol index is loaded only if a script, a creation item or a trade good needs it. ids
    // is otherwise empty, and the loops below have nothing to look up.
    if ((!file.script.empty() || !file.creationItems.empty() || !file.tradeFiles.empty()) &&
        !ContentIndexLoad(contentIndex, &ids, error))
        return false;
    for (size_t i = 0; i < file.tradeFiles.size(); ++i) {
        const auto it = ids.find(file.tradeFiles[i]);
        if (it == ids.end()) return *error = path + ": no content file " + file.tradeFiles[i] + " for a trade good", false;
        // The parser filled goods and tradeFiles side by side, so one index fits both.
        all.trade.goods[i].file = it->second;
    }
    for (const auto& [symbol, type] : file.creationItems) {
        const auto it = ids.find(symbol);
        if (it == ids.end()) return *error = path + ": no content file " + symbol + " for creation", false;
        // Ids count up from 1001 by the number of items already there, following the order of
        // equipment positions in the file.
        all.creation.items.push_back({1001 + u32(all.creation.items.size()), it->second, type});
    }
    if (!file.script.empty()) {
        // The script's name is taken relative to the folder of the world file, not to the working
        // directory.
        const std::string scriptPath = (std::filesystem::path(path).parent_path() / file.script).string();
        std::string script;
        if (!ReadAll(scriptPath, &script)) return *error = "cannot read " + scriptPath, false;
        // Comes last because the script is parsed against the symbol ids and the resolved world.
        if (!ScriptParse(scriptPath, script, ids, all.world, &all.script, error)) return false;
    }
    *out = std::move(all);
    return true;
}

// Checks that the text is made of sections and key=value lines, then converts the whole of it,
// comments and line ends included, to UTF-16. The lines are examined but nothing parsed from them
// is kept.
bool MotdLoad(const std::string& path, std::vector<u8>* file10, std::string* error) {
    std::string text;
    if (!ReadAll(path, &text)) return *error = "cannot read " + path, false;
    std::istringstream in(text);
    std::string raw;
    bool inSection = false;
    for (u32 line = 1; std::getline(in, raw); ++line) {
        const std::string s = Trim(raw);
        // A semicolon counts as a comment only at the start of a line here; later in a line it
        // belongs to the value.
        if (s.empty() || s[0] == ';') continue;
        if (s[0] == '[') {
            if (s.back() != ']') return *error = path + ":" + std::to_string(line) + ": bad section line", false;
            inSection = true;
        } else if (!inSection || s.find('=') == std::string::npos || s[0] == '=') {
            return *error = path + ":" + std::to_string(line) + ": expected key=value in a section", false;
        }
    }
    std::u16string units;
    if (!kvcontent::Utf8To16(text, &units)) return *error = path + " is not UTF-8", false;
    // FF FE is the byte order mark for little-endian UTF-16, and each unit then follows low byte
    // first: "A" becomes 41 00.
    file10->assign({0xFF, 0xFE});
    for (char16_t c : units) file10->push_back(u8(c)), file10->push_back(u8(c >> 8));
    return true;
}

}  // namespace loopsrv

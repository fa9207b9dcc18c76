/*
 * Reads a world script, a text of tab-separated lines, into rows that say which message to send
 * and when, and later turns a row into a message. ScriptParse checks the text and sorts its rows
 * into entry rows, answers to requests and places on the map. While the world runs, the two lookup
 * functions pick the rows that apply, and ScriptEval works out their fields from the world, the
 * request and the variables. The caller holds the variables and the set of places reached, so
 * their state lasts from one call to the next.
 */
#include "LsScript.h"

#include "LsContent.h"
#include "LsServer.h"
#include "kvcontent/KcWriters.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

namespace loopsrv {

namespace {

// Cuts a script line at its tabs, trims spaces and carriage returns, and drops empty columns.
// Several tabs in a row therefore count as one, and columns can be lined up by eye. A blank line
// gives an empty list.
std::vector<std::string> Columns(const std::string& line) {
    std::vector<std::string> cols;
    std::istringstream in(line);
    for (std::string col; std::getline(in, col, '\t');) {
        while (!col.empty() && (col.back() == '\r' || col.back() == ' ')) col.pop_back();
        while (!col.empty() && col.front() == ' ') col.erase(col.begin());
        if (!col.empty()) cols.push_back(col);
    }
    return cols;
}

// A request's field as a number: an array's words give their first.
u32 FieldNumber(const Field& f) {
    // Fewer than four bytes cannot hold a word, so the plain number is used.
    if (f.bytes.size() < 4) return f.num;
    // Low byte first: the bytes 10 27 00 00 give 10000.
    return u32(f.bytes[0]) | u32(f.bytes[1]) << 8 | u32(f.bytes[2]) << 16 | u32(f.bytes[3]) << 24;
}

// The first character must be a digit, which shuts out the blanks and signs that strtoull would
// accept. A leading zero does not mean octal: "010" is 10. Numbers above 32 bits are refused,
// including those too large for strtoull, which returns its maximum for them. The output is
// written on success alone.
bool ParseU32(const std::string& text, u32* out) {
    if (text.empty() || !std::isdigit(u8(text[0]))) return false;
    char* end = nullptr;
    const bool hex = text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
    const unsigned long long v = std::strtoull(text.c_str(), &end, hex ? 16 : 10);
    if (*end || v > 0xFFFFFFFFull) return false;
    *out = u32(v);
    return true;
}

// A leading digit is refused because $3 means a request's field. Brackets are refused too, which
// keeps var and let away from table elements.
bool IsName(const std::string& s) {
    if (s.empty() || std::isdigit(u8(s[0]))) return false;
    for (char c : s)
        if (!std::isalnum(u8(c)) && c != '_') return false;
    return true;
}

// What an expression may refer to during one evaluation. It holds references, so it must not
// outlive them, and the request is null outside an answer.
struct Context {
    const WorldScenario& world;
    const Msg* request;
    const std::map<std::string, u32>& vars;
};

// A term's value as a double: numbers, the world's and the script's names,
// and the request's number fields.
bool Term(const std::string& t, const Context& c, double* out, std::string* error) {
    // Here and below, the comma form stores the error text or the value and then returns the flag.
    if (t.empty()) return *error = "an empty term", false;
    if (t[0] != '$') {
        u32 v = 0;
        if (ParseU32(t, &v)) return *out = v, true;
        char* end = nullptr;
        // "inf" stands for a float that is no place (an unset goal).
        const double d = std::strtod(t.c_str(), &end);
        if (*end || std::isnan(d)) return *error = "bad number '" + t + "'", false;
        return *out = d, true;
    }
    const std::string name = t.substr(1);
    u32 index = 0;
    // A number after the dollar sign is the zero-based position of a field in the request.
    if (ParseU32(name, &index)) {
        if (!c.request) return *error = "$" + name + " outside an answer", false;
        if (index >= c.request->fields.size()) return *error = "the request has no field " + name, false;
        return *out = FieldNumber(c.request->fields[index]), true;
    }
    // A table's element: NAME[TERM].
    if (const size_t open = name.find('['); open != std::string::npos && name.back() == ']') {
        // The index is itself a single term, so it may come from the request: with field 3 equal
        // to 2, $t[$3] reads the variable stored under "t[2]". Negative and fractional indices are
        // refused, and an index past the end of the table finds no entry.
        double at = 0;
        if (!Term(name.substr(open + 1, name.size() - open - 2), c, &at, error)) return false;
        if (at < 0 || at != std::floor(at)) return *error = "'" + t + "': no element", false;
        const auto it = c.vars.find(name.substr(0, open) + "[" + std::to_string(u64(at)) + "]");
        if (it == c.vars.end()) return *error = "'" + t + "': no such element", false;
        return *out = it->second, true;
    }
    // The world's names are tried before the script's variables, so a variable called "map" or
    // "agent" is not reached.
    const WorldScenario& w = c.world;
    if (name == "agent") return *out = w.agent, true;
    if (name == "player") return *out = w.player, true;
    if (name == "map") return *out = w.mapId, true;
    if (name == "plane") return *out = w.plane, true;
    if (name == "profession") return *out = AppearanceProfession(w.appearance), true;
    if (name == "spawnx") return *out = w.spawn[0], true;
    if (name == "spawny") return *out = w.spawn[1], true;
    const auto it = c.vars.find(name);
    if (it == c.vars.end()) return *error = "unknown name $" + name, false;
    return *out = it->second, true;
}

// Adds and subtracts terms from left to right; there are no other operators and no brackets for
// grouping. A sign at the start of a term belongs to that term, so "-5+3" is -2 and "3--2" is 5.
// An empty expression, or one that ends in a sign, fails on its empty term.
bool Expr(const std::string& e, const Context& c, double* out, std::string* error) {
    double sum = 0;
    size_t at = 0;
    int sign = 1;
    for (;;) {
        size_t next = at;
        // A sign after an exponent's 'e' belongs to the number.
        while (next < e.size() && !((e[next] == '+' || e[next] == '-') && next > at &&
                                    !(std::tolower(u8(e[next - 1])) == 'e' && std::isdigit(u8(e[at]))))) {
            ++next;
        }
        double v = 0;
        if (!Term(e.substr(at, next - at), c, &v, error)) return false;
        sum += sign * v;
        if (next >= e.size()) break;
        sign = e[next] == '-' ? -1 : 1;
        at = next + 1;
    }
    *out = sum;
    return true;
}

bool IntExpr(const std::string& e, const Context& c, u32* out, std::string* error) {
    double d = 0;
    if (!Expr(e, c, &d, error)) return false;
    // Refuses what does not fit exactly, with no wrapping or rounding: "5-6" and "0.5" both fail.
    // Infinity fails the upper bound, and a value that is not a number fails the last test because
    // it does not equal itself.
    if (d < 0 || d > 4294967295.0 || d != std::floor(d)) return *error = "'" + e + "' is no 32-bit count", false;
    *out = u32(d);
    return true;
}

// Appends the float's four bytes as they lie in memory.
void PutFloat(std::vector<u8>* b, float f) {
    u8 raw[4];
    std::memcpy(raw, &f, 4);
    b->insert(b->end(), raw, raw + 4);
}

// Keeps empty parts in the middle, unlike Columns, so that "1,,2" fails on an empty value later.
// An empty text gives no parts, and a separator at the very end adds none.
std::vector<std::string> Split(const std::string& s, char by) {
    std::vector<std::string> out;
    std::istringstream in(s);
    for (std::string part; std::getline(in, part, by);) out.push_back(part);
    return out;
}

// Works out one field from its source text. The forms are tried from the most special to the
// plainest: quoted text, the character's name, a whole request field, a prefixed value, and last
// an integer expression. The result goes into the text, the bytes or the number, depending on the
// form.
bool EvalField(const std::string& src, const Context& c, Field* out, std::string* error) {
    *out = Field{};
    if (src.size() >= 2 && src.front() == '"' && src.back() == '"') {
        std::u16string text;
        if (!kvcontent::Utf8To16(src.substr(1, src.size() - 2), &text)) return *error = "a text not in UTF-8", false;
        out->text = text;
        return true;
    }
    if (src == "$name") {
        out->text = c.world.name;
        return true;
    }
    if (src.size() > 1 && src[0] == '$') {
        u32 index = 0;
        // This is for a bare $N, which copies the field with its text and bytes. "$3+1" does not
        // parse as a number here and goes on to the integer expression at the end.
        if (ParseU32(src.substr(1), &index) && c.request) {
            if (index >= c.request->fields.size()) return *error = "the request has no field " + src.substr(1), false;
            *out = c.request->fields[index];
            // Sent where a number stands, a list gives its first word.
            out->num = FieldNumber(*out);
            return true;
        }
    }
    // The two prefixes allowed to stand alone give an empty list of words or bytes. The others
    // need something after the colon.
    if ((src.size() > 2 && src[1] == ':') || src == "w:" || src == "x:") {
        const std::string body = src.substr(2);
        switch (src[0]) {
        case 'f': {
            double d = 0;
            if (!Expr(body, c, &d, error)) return false;
            const float f = float(d);
            // The field's number takes the float's bit pattern and not its rounded value: "f:1"
            // gives 0x3F800000.
            std::memcpy(&out->num, &f, 4);
            return true;
        }
        case 'p': {
            const std::vector<std::string> xy = Split(body, ',');
            if (xy.size() != 2) return *error = "a point takes two values", false;
            for (const std::string& v : xy) {
                double d = 0;
                if (!Expr(v, c, &d, error)) return false;
                // A point is two floats in a row, 8 bytes with x first.
                PutFloat(&out->bytes, float(d));
            }
            return true;
        }
        case 'w':
            for (const std::string& v : Split(body, ',')) {
                u32 n = 0;
                if (!IntExpr(v, c, &n, error)) return false;
                // Each word is stored low byte first, so "w:1,2" gives 01 00 00 00 02 00 00 00.
                for (u32 k = 0; k < 4; ++k) out->bytes.push_back(u8(n >> (8 * k)));
            }
            return true;
        case 'x': {
            std::string digits;
            for (char ch : body)
                if (ch != ' ') digits += ch;
            if (digits.size() % 2) return *error = "an odd count of hexadecimal digits", false;
            for (size_t i = 0; i < digits.size(); i += 2) {
                // Both characters are checked because strtoul would stop quietly at a bad one.
                // Blanks are already gone, so "x:0a ff" gives the two bytes 0A and FF.
                if (!std::isxdigit(u8(digits[i])) || !std::isxdigit(u8(digits[i + 1])))
                    return *error = "bad hexadecimal '" + body + "'", false;
                out->bytes.push_back(u8(std::strtoul(digits.substr(i, 2).c_str(), nullptr, 16)));
            }
            return true;
        }
        case 't': {
            // A text of the content's string table by its id, as a coded
            // text: the id in value words of 0x7F00 each, the first ones
            // marked for more.
            u32 id = 0;
            if (!IntExpr(body, c, &id, error)) return false;
            std::u16string words;
            for (u64 v = id;; v /= 0x7F00) {
                // The lowest word is made first and later ones go in front of it. Id 40000 is 1 *
                // 32512 + 7488, which gives 0x8101 and then 0x1E40. A word without the mark is at
                // most 0x100 + 0x7EFF = 0x7FFF, so the 0x8000 bit is free to mean that more
                // follow.
                words.insert(words.begin(), char16_t(0x100 + v % 0x7F00 + (words.empty() ? 0 : 0x8000)));
                if (v < 0x7F00) break;
            }
            out->text = words;
            return true;
        }
        case 'n': {
            // The coded text 8 with a plain text parameter (tag 7): how the
            // client is given a non-player's own name.
            std::u16string name;
            if (!kvcontent::Utf8To16(body, &name)) return *error = "a name not in UTF-8", false;
            out->text = ScriptCodedText(name);
            return true;
        }
        default: break;
        }
    }
    // An unknown prefix also ends here, and its colon makes it fail as a bad number or an unknown
    // name.
    return IntExpr(src, c, &out->num, error);
}

}  // namespace

// Wraps plain text as a coded text: two opening units, the text, and a closing 1. "A]" becomes
// 0x108, 0x107, A, backslash, ], 1.
std::u16string ScriptCodedText(const std::u16string& text) {
    std::u16string coded = {char16_t(0x108), char16_t(0x107)};
    for (char16_t ch : text) {
        if (ch < 10) continue;  // no coded text holds these
        // Brackets and the backslash get a backslash in front so that they are kept as plain
        // characters.
        if (ch == u'[' || ch == u'\\' || ch == u']') coded.push_back(u'\\');
        coded.push_back(ch);
    }
    coded.push_back(char16_t(1));
    return coded;
}

// Adds the file names in column three with the ids in column one. It splits by hand and not with
// Columns, because dropping an empty column would shift the names.
bool ContentIndexLoad(const std::string& path, std::map<std::string, u32>* ids, std::string* error) {
    std::ifstream in(path);
    if (!in) return *error = "cannot read " + path, false;
    for (std::string line; std::getline(in, line);) {
        std::vector<std::string> cols;
        std::istringstream row(line);
        for (std::string col; std::getline(row, col, '\t');) cols.push_back(col);
        u32 id = 0;
        // Rows that are too short or do not start with a number, such as a heading, are passed
        // over. A repeated name keeps its last id.
        if (cols.size() >= 3 && ParseU32(cols[0], &id)) (*ids)[cols[2]] = id;
    }
    return true;
}

// Turns a row into a message or, for a let row, changes one variable and leaves the message empty.
// A caller must look at row.let before it sends anything. After a failure the message may hold
// some of its fields, and the variables are unchanged.
bool ScriptEval(const ScriptRow& row, const WorldScenario& world, const Msg* request,
                std::map<std::string, u32>* vars, Msg* msg, std::string* error) {
    const Context c{world, request, *vars};
    *msg = Msg{};
    if (!row.let.empty()) {
        u32 v = 0;
        // The expression is finished before the variable is written, so a let may use its own old
        // value: with page at 2, "$page+1" stores 3.
        if (row.fields.size() != 1 || !IntExpr(row.fields[0], c, &v, error)) return false;
        (*vars)[row.let] = v;
        return true;
    }
    msg->code = row.code;
    for (const std::string& src : row.fields) {
        Field f;
        if (!EvalField(src, c, &f, error)) return *error = "'" + src + "': " + *error, false;
        msg->fields.push_back(std::move(f));
    }
    return true;
}

// Builds the script in a local value and moves it out at the very end, so a failure leaves the
// caller's script as it was. Errors name the path and the line, which counts blank and comment
// lines too.
bool ScriptParse(const std::string& path, const std::string& text, const std::map<std::string, u32>& ids,
                 const WorldScenario& world, WorldScript* out, std::string* error) {
    WorldScript s;
    s.path = path;
    Table sendable, requests;
    std::string reason;
    // The formats are named from the client's side: what it receives is what a script may send,
    // and what it sends is what a script may answer.
    if (!TableBuild(GameRecvFormats().data(), u32(GameRecvFormats().size()), 4096, &sendable, &reason) ||
        !TableBuild(GameSendFormats().data(), u32(GameSendFormats().size()), 512, &requests, &reason))
        return *error = "message tables: " + reason, false;
    std::istringstream in(text);
    std::string raw;
    for (u32 line = 1; std::getline(in, raw); ++line) {
        const std::string where = path + ":" + std::to_string(line) + ": ";
        std::vector<std::string> cols = Columns(raw);
        if (cols.empty() || cols[0][0] == '#') continue;
        // Symbols name content files.
        for (std::string& col : cols) {
            // The name has to fill the whole column and is replaced by its decimal id, so the code
            // below sees an ordinary number.
            if (col.size() < 2 || col[0] != '@') continue;
            const auto it = ids.find(col.substr(1));
            if (it == ids.end()) return *error = where + "no content file " + col.substr(1), false;
            col = std::to_string(it->second);
            // Keeps the files in the order of their first mention, without repeats.
            if (std::find(s.files.begin(), s.files.end(), it->second) == s.files.end()) s.files.push_back(it->second);
        }
        const std::vector<std::string> trigger = Split(cols[0], ' ');
        if (trigger[0] == "table") {
            // Its elements are numbers NAME[0], NAME[1]... that no let can name.
            if (cols.size() != 3 || !IsName(cols[1])) return *error = where + "expected table NAME VALUE,...", false;
            // "5,6" under the name t sets t[0] to 5 and t[1] to 6. The values may not contain
            // blanks, since a number has to start with a digit.
            const std::vector<std::string> values = Split(cols[2], ',');
            for (size_t i = 0; i < values.size(); ++i) {
                u32 v = 0;
                if (!ParseU32(values[i], &v)) return *error = where + "expected table NAME VALUE,...", false;
                s.vars[cols[1] + "[" + std::to_string(i) + "]"] = v;
            }
            continue;
        }
        if (trigger[0] == "var") {
            u32 v = 0;
            if (cols.size() != 3 || !IsName(cols[1]) || !ParseU32(cols[2], &v))
                return *error = where + "expected var NAME VALUE", false;
            s.vars[cols[1]] = v;
            continue;
        }
        // The message part is read before the kind of trigger is known, because entry, near and on
        // lines share it.
        ScriptRow row;
        row.line = line;
        if (cols.size() < 2) return *error = where + "expected a message code", false;
        if (cols[1] == "let") {
            if (cols.size() != 4 || !IsName(cols[2])) return *error = where + "expected let NAME EXPR", false;
            row.let = cols[2];
            row.fields = {cols[3]};
        } else {
            // Knowing the code here is what allows the check of the entry rows below to use the
            // table's answer without testing it for null.
            if (!ParseU32(cols[1], &row.code) || !TableFind(sendable, row.code))
                return *error = where + "'" + cols[1] + "' is no message the server sends", false;
            row.fields.assign(cols.begin() + 2, cols.end());
        }
        // An entry line with more than two words is let through to the last check, which rejects
        // it.
        if ((trigger[0] == "entry" || trigger[0] == "once") && trigger.size() <= 2) {
            if (!row.let.empty()) return *error = where + "let answers a request", false;
            if (trigger.size() == 2 && (trigger[1].rfind("map=", 0) != 0 || !ParseU32(trigger[1].substr(4), &row.map)))
                return *error = where + "expected " + trigger[0] + " or " + trigger[0] + " map=MAP", false;
            row.once = trigger[0] == "once";
            s.entry.push_back(row);
            continue;
        }
        if (trigger[0] == "near") {
            ScriptPlace place;
            const std::vector<std::string> at = trigger.size() == 2 ? Split(trigger[1], ',') : std::vector<std::string>{};
            double v[3] = {};
            // The place is worked out once, now, from the starting values of the variables
            // declared so far. A later let does not move it, and with no request a $N in it is an
            // error.
            const Context c{world, nullptr, s.vars};
            std::string why;
            if (at.size() != 3 || !Expr(at[0], c, &v[0], &why) || !Expr(at[1], c, &v[1], &why) ||
                !Expr(at[2], c, &v[2], &why) || !(v[2] > 0))
                return *error = where + "expected near X,Y,RADIUS" + (why.empty() ? "" : ": " + why), false;
            // The text itself is the key, so rows written with the same text share one place and
            // are used up together.
            place.key = trigger[1];
            place.x = float(v[0]), place.y = float(v[1]), place.radius = float(v[2]);
            place.row = row;
            s.places.push_back(place);
            continue;
        }
        ScriptAnswer a;
        if (trigger[0] != "on" || trigger.size() < 2 || !ParseU32(trigger[1], &a.on) || !TableFind(requests, a.on))
            return *error = where + "expected entry, once, var, near, or on CODE with a code the client sends", false;
        for (size_t i = 2; i < trigger.size(); ++i) {
            const size_t eq = trigger[i].find('=');
            u32 field = 0, value = 0;
            if (eq == std::string::npos || !ParseU32(trigger[i].substr(0, eq), &field) ||
                !ParseU32(trigger[i].substr(eq + 1), &value))
                return *error = where + "expected on CODE FIELD=VALUE...", false;
            // Conditions are joined by "and": "on 5 0=2 1=7" needs both fields to match. Whether
            // the request has such a field is tested when it arrives.
            a.when.emplace_back(field, value);
        }
        a.row = row;
        s.answers.push_back(a);
    }
    // Entry rows are sent as they are: each is encoded once here.
    std::map<std::string, u32> vars = s.vars;
    // Without a request, an entry row that uses $N fails here, while loading, and not when a
    // client enters. Rows that answer a request or belong to a place are left out, as their values
    // may depend on what happens later.
    for (const ScriptRow& row : s.entry) {
        const std::string where = path + ":" + std::to_string(row.line) + ": ";
        Msg m;
        std::vector<u8> bytes;
        if (!ScriptEval(row, world, nullptr, &vars, &m, error)) return *error = where + *error, false;
        if (!Encode(*TableFind(sendable, row.code), m, &bytes))
            return *error = where + "the fields do not fit message " + std::to_string(row.code), false;
    }
    // Answers read names the script declares or the world has.
    for (const ScriptAnswer& a : s.answers)
        if (!a.row.let.empty() && !s.vars.count(a.row.let))
            return *error = path + ":" + std::to_string(a.row.line) + ": let of an undeclared $" + a.row.let, false;
    for (const ScriptPlace& p : s.places)
        if (!p.row.let.empty() && !s.vars.count(p.row.let))
            return *error = path + ":" + std::to_string(p.row.line) + ": let of an undeclared $" + p.row.let, false;
    *out = std::move(s);
    return true;
}

// Returns the matching rows in the order of the script, and there may be several. The pointers
// lead into the script, so it must outlive them and its list of answers must not change meanwhile.
std::vector<const ScriptRow*> ScriptAnswersTo(const WorldScript& script, const Msg& request) {
    std::vector<const ScriptRow*> rows;
    for (const ScriptAnswer& a : script.answers) {
        if (a.on != request.code) continue;
        bool all = true;
        for (const auto& [field, value] : a.when)
            all = all && field < request.fields.size() && FieldNumber(request.fields[field]) == value;
        if (all) rows.push_back(&a.row);
    }
    return rows;
}

// Returns the rows of places that hold the point and are not yet in the reached set, then adds
// those places to it. A place fires once for as long as the caller keeps the same set.
std::vector<const ScriptRow*> ScriptRowsNear(const WorldScript& script, float x, float y,
                                             std::set<std::string>* reached) {
    std::vector<const ScriptRow*> rows;
    // New keys are gathered apart from the reached set. Added at once, the first row of a place
    // would keep the other rows with the same key from being sent.
    std::set<std::string> now;
    for (const ScriptPlace& p : script.places) {
        if (reached->count(p.key)) continue;
        const float dx = x - p.x, dy = y - p.y;
        // Compares squares, which avoids a root, and the edge counts as inside: 60 and 80 away
        // with radius 100 gives 10000 <= 10000. The negated form skips the place when the position
        // is not a number.
        if (!(dx * dx + dy * dy <= p.radius * p.radius)) continue;
        rows.push_back(&p.row);
        now.insert(p.key);
    }
    reached->insert(now.begin(), now.end());
    return rows;
}

}  // namespace loopsrv

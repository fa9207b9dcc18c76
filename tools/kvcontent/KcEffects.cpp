/*
 * Turns a text of name = value lines into an AwTable and stores what AwWriteTable makes of it in
 * *out. A color line appends a colour, a key line opens an effect key and a stage line joins the
 * key opened last, so the order of lines matters. A line that fails a check puts its number and
 * the reason in *error, which must not be null, and leaves *out untouched.
 */
#include "KcEffects.h"

#include "ametwrite/AwTable.h"

#include <algorithm>
#include <sstream>

bool EffectsMake(const std::string& text, std::vector<u8>* out, std::string* error) {
    AwTable table;
    std::istringstream lines(text);
    std::string line;
    for (u32 number = 1; std::getline(lines, line); ++number) {
        if (const size_t hash = line.find('#'); hash != std::string::npos) line.resize(hash);
        const size_t eq = line.find('=');
        // Tested after the comment is cut off, so a line with nothing but a comment is skipped
        // here and not reported for its missing '='.
        if (line.find_first_not_of(" \t\r") == std::string::npos) continue;
        auto fail = [&](const char* what) {
            *error = "effects line " + std::to_string(number) + ": " + what;
            return false;
        };
        if (eq == std::string::npos) return fail("expected name = value");
        std::string name = line.substr(0, eq);
        name.erase(std::remove_if(name.begin(), name.end(), ::isspace), name.end());
        std::istringstream value(line.substr(eq + 1));
        if (name == "color") {
            std::string word;
            if (!(value >> word)) return fail("colour without a value");
            table.colors.push_back(u32(std::stoul(word, nullptr, 0)));
        } else if (name == "key") {
            AwKey key;
            std::string word;
            if (!(value >> key.key) || key.key == 0) return fail("a key is a non-zero number");
            if (value >> word) {
                if (word != "flags" || !(value >> key.flags)) return fail("expected flags N after the key");
            }
            table.keys.push_back(key);
        } else if (name == "stage") {
            if (table.keys.empty()) return fail("a stage before any key");
            AwStage s;
            if (!(value >> s.op >> s.source >> s.index >> s.flags >> s.valueA)) return fail("a stage has five numbers");
            table.keys.back().stages.push_back(s);
        } else {
            return fail("unknown name");
        }
    }
    // Sorting has to wait for the last line: stages are added to keys.back(), which must still be
    // the key read most recently.
    std::sort(table.keys.begin(), table.keys.end(), [](const AwKey& a, const AwKey& b) { return a.key < b.key; });
    *out = AwWriteTable(table);
    return true;
}

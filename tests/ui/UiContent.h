#pragma once
// The content's own English texts and forms, read from the source tree, for
// the pictures and layouts that should show what a player gets.

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "base/rtl/Types.h"

namespace kvtest {

// The content's English texts of the given ids (\n and \\ unescaped).
inline std::map<u32, std::u16string> ContentStrings(const std::vector<u32>& ids) {
    std::ifstream in(std::string(KV_TEST_DATA) + "/../../content/strings-en.tsv");
    std::map<u32, std::u16string> out;
    std::string line;
    while (std::getline(in, line)) {
        const size_t tab = line.find('\t');
        if (line.empty() || line[0] == '#' || tab == std::string::npos) continue;
        const u32 id = u32(std::strtoul(line.c_str(), nullptr, 10));
        if (std::find(ids.begin(), ids.end(), id) == ids.end()) continue;
        std::u16string text;
        // UTF-8 to UTF-16 for the two-byte forms the texts use; escapes after.
        for (size_t i = tab + 1; i < line.size(); ++i) {
            const u8 c = u8(line[i]);
            if (c == '\\' && i + 1 < line.size()) {
                text.push_back(line[++i] == 'n' ? u'\n' : char16_t(u8(line[i])));
            } else if ((c & 0xE0) == 0xC0 && i + 1 < line.size()) {
                text.push_back(char16_t(((c & 0x1F) << 6) | (u8(line[++i]) & 0x3F)));
            } else {
                text.push_back(char16_t(c));
            }
        }
        out[id] = text;
    }
    return out;
}

// The sections of the content's forms whose names start with the prefix,
// as the profile text the toolkit reads.
inline std::u16string ContentForms(const std::string& prefix) {
    std::ifstream in(std::string(KV_TEST_DATA) + "/../../content/forms/ui.forms");
    std::string line;
    std::u16string out;
    bool keep = false;
    while (std::getline(in, line)) {
        if (!line.empty() && line[0] == '[') keep = line.compare(1, prefix.size(), prefix) == 0;
        if (!keep || line.empty() || line[0] == ';') continue;
        for (char c : line) out.push_back(char16_t(u8(c)));
        out += u"\r\n";
    }
    return out;
}

}  // namespace kvtest

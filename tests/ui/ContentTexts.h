#pragma once
// The content's English texts of the given ids, as the text scene's string
// file takes them: \n and \\ unescaped, UTF-8 of two bytes made UTF-16.

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "base/rtl/Types.h"

namespace kvtest {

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

}  // namespace kvtest

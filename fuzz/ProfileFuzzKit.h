#pragma once
// Shared by the harnesses of the profile text readers (profiles, forms, sound
// profiles): the input's bytes as the UTF-16 text of a profile file.

#include <cstdint>
#include <string>

namespace profilefuzz {

// A byte-order mark, then the text. First byte even: one unit per byte
// (separators are easy to reach); odd: UTF-16LE.
inline std::u16string Units(const uint8_t* data, size_t size) {
    std::u16string text(1, u'\uFEFF');
    if (!size) return text;
    if (data[0] & 1) {
        for (size_t i = 1; i + 1 < size; i += 2) text.push_back(char16_t(data[i] | data[i + 1] << 8));
    } else {
        for (size_t i = 1; i < size; ++i) text.push_back(char16_t(data[i]));
    }
    return text;
}

}  // namespace profilefuzz

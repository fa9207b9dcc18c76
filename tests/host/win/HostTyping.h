#pragma once
// Typing as the window layer delivers it: each character while a key is held.
// The held key is F13, which has no key code, so nothing the player can bind
// acts before the text (F12, say, opens the template manager and takes the
// focus from the field).

#include <string>

#include "base/rtl/Types.h"
#include "host/win/HostDisplay.h"

namespace kvtest {

constexpr u32 kTypingKey = 0x7C;  // F13

inline void TypeChar(host::WinId w, char16_t c) {
    host::InjectVk(w, kTypingKey, true);
    host::InjectText(w, std::u16string(1, c));
    host::InjectVk(w, kTypingKey, false);
}

inline void TypeText(host::WinId w, const std::u16string& text) {
    for (char16_t c : text) TypeChar(w, c);
}

}  // namespace kvtest

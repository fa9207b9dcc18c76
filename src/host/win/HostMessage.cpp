/*
 * Shows a message box through SDL, or writes its text to standard error when no SDL display runs
 * or the box fails. A set answer of 0 or more bypasses both: MessageShow then records the box in
 * g_shown and returns at once. g_lock guards the answer and the record together, and is released
 * before SDL is called, since a box can stay open for long.
 */
#include "host/win/HostMessage.h"

#include "host/win/HostDisplay.h"

#include <SDL2/SDL.h>

#include <cstdio>
#include <mutex>

namespace host {

namespace {
std::mutex g_lock;
s32 g_answer = -1;
std::vector<std::string> g_shown;
}  // namespace

void MessageSetAnswer(s32 button) {
    std::lock_guard<std::mutex> hold(g_lock);
    g_answer = button;
    g_shown.clear();
}

std::vector<std::string> MessageTakeShown() {
    std::lock_guard<std::mutex> hold(g_lock);
    std::vector<std::string> out;
    out.swap(g_shown);
    return out;
}

u32 MessageShow(const std::string& text, const std::string& caption, const std::vector<std::string>& buttons,
                u32 defaultButton) {
    const u32 count = buttons.size() < kMessageMaxButtons ? u32(buttons.size()) : kMessageMaxButtons;
    // Checked against the capped count: with five buttons, a default index of 4 becomes 0.
    if (defaultButton >= count) defaultButton = 0;
    {
        std::lock_guard<std::mutex> hold(g_lock);
        if (g_answer >= 0) {
            g_shown.push_back(caption + ": " + text);
            return u32(g_answer);
        }
    }
    if (DisplayGetKind() == DisplayKind::Sdl) {
        std::vector<SDL_MessageBoxButtonData> data;
        for (u32 i = 0; i < count; ++i) {
            u32 flags = i == defaultButton ? SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT : 0;
            data.push_back({flags, int(i), buttons[i].c_str()});
        }
        if (count == 0) data.push_back({SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT, 0, "OK"});
        const SDL_MessageBoxData box{SDL_MESSAGEBOX_INFORMATION, nullptr, caption.c_str(), text.c_str(),
                                     int(data.size()), data.data(), nullptr};
        int chosen = -1;
        // chosen is negative when the box was closed without a button, and the default then
        // answers.
        if (SDL_ShowMessageBox(&box, &chosen) == 0) return chosen >= 0 ? u32(chosen) : defaultButton;
    }
    std::fprintf(stderr, "korvane: %s: %s\n", caption.c_str(), text.c_str());
    return defaultButton;
}

}  // namespace host

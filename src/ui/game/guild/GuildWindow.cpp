#include "ui/game/guild/GuildWindow.h"

#include "base/rtl/EdAssert.h"

namespace IGuildWindow {
GuildContext* s_context = nullptr;
}  // namespace IGuildWindow

using namespace IGuildWindow;

void GuildContextCreate() {
    KV_ASSERTM(!s_context, "GuildContext: created twice");
    s_context = new GuildContext{};
}

void GuildContextDestroy() {
    delete s_context;
    s_context = nullptr;
}

void GuildContextReset() {
    if (s_context) *s_context = GuildContext{};
}

u32 GuildContextExists() { return s_context != nullptr; }

GuildContext* GuildContextGet() {
    KV_ASSERTM(s_context, "GuildContext: asked for before the game view made it");
    return s_context;
}

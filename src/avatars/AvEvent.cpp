// The agent views are not built yet (README, "Not yet built").
#include "avatars/AvEvent.h"

#include "client/ChCliEvent.h"

namespace {

void AvReact(const char*, u32, const u32*, u32) {}

// Models are not preloaded from here yet: the data are never present.
u32 AvModelPreload(const char16_t*) {
    return 0;
}

}  // namespace

const ChCliEventViews* AvGetEventViews() {
    static const ChCliEventViews views = {AvReact, AvModelPreload};
    return &views;
}

// Not built yet: the prop calls are recorded and do nothing else (README,
// "Not yet built").
#include "engine/map/MapProp.h"

#include "base/rtl/Log.h"

namespace {

std::vector<std::string>& Calls() {
    static std::vector<std::string> calls;
    return calls;
}

void Record(const char* name, u32 a, u32 b = 0, u32 c = 0) {
    auto& calls = Calls();
    if (calls.size() >= 64) calls.erase(calls.begin());
    calls.push_back(std::string(name) + " " + std::to_string(a) + " " + std::to_string(b) + " " + std::to_string(c));
    LogPrintA(3, "%s", calls.back().c_str());
}

}  // namespace

void MapPropPlayAnimation(u32 prop, u32 animationKey, u32 mode) {
    Record("MapPropPlayAnimation", prop, animationKey, mode);
}

void MapPropResetTint(u32 prop, u32 tint) {
    Record("MapPropResetTint", prop, tint);
}

void MapPropSetTint(u32 prop, const float row[5]) {
    Record("MapPropSetTint", prop, u32(row[0] * 1000.0f));
}

void MapPropSetTextureCallback(u32 prop, MapPropTextureProc proc, u32 key) {
    Record("MapPropSetTextureCallback", prop, proc ? 1 : 0, key);
}

void MapPropSetPart(u32 prop, u32 part, u32 shown) {
    Record("MapPropSetPart", prop, part, shown);
}

void MapPropSetState(u32 prop, u32 state) {
    Record("MapPropSetState", prop, state);
}

const std::vector<std::string>& MapPropCalls() {
    return Calls();
}

void MapPropClearCalls() {
    Calls().clear();
}

// Not built yet: the gadget views' and emblem calls are recorded; creating
// and destroying reach the view API, the rest do nothing else (README,
// "Not yet built").
#include "avatars/AvGadget.h"

#include "avatars/AvApi.h"
#include "base/rtl/Log.h"
#include "client/GdCliApi.h"

namespace {

std::vector<std::string>& Calls() {
    static std::vector<std::string> calls;
    return calls;
}

void Record(const char* name, u32 a, u32 b = 0) {
    auto& c = Calls();
    if (c.size() >= 64) c.erase(c.begin());
    c.push_back(std::string(name) + " " + std::to_string(a) + " " + std::to_string(b));
    LogPrintA(3, "%s", c.back().c_str());
}

void GadgetCreate(u32 agent, u32 type) {
    Record("AvGadgetCreate", agent, type);
    AvCreateGadgetView(agent, type);
}
void GadgetDestroy(u32 agent) {
    Record("AvGadgetDestroy", agent);
    AvRemoveGadgetView(agent);
}
void AvGadgetLaunch(u32 agent) { Record("AvGadgetLaunch", agent); }
void AvGadgetSetValue(u32 agent, u32 value) { Record("AvGadgetSetValue", agent, value); }
void AvGadgetSetTeam(u32 agent, u32 key) { Record("AvGadgetSetTeam", agent, key); }
void AvGadgetFlagsOn(u32 agent, u32 flags) { Record("AvGadgetFlagsOn", agent, flags); }
void AvGadgetFlagsOff(u32 agent, u32 flags) { Record("AvGadgetFlagsOff", agent, flags); }
void AvGadgetSetBit5(u32 agent, u32 bit) { Record("AvGadgetSetBit5", agent, bit); }
void BlitEmblem(void*, const u32* emblem, u32 colour) { Record("CpsBlitTexture", emblem[0], colour); }

}  // namespace

const GdCliViews* AvGetGadgetViews() {
    static const GdCliViews views = {GadgetCreate,  GadgetDestroy,  AvGadgetLaunch,  AvGadgetSetValue, AvGadgetSetTeam,
                                     AvGadgetFlagsOn, AvGadgetFlagsOff, AvGadgetSetBit5, BlitEmblem};
    return &views;
}

const std::vector<std::string>& AvGadgetCalls() {
    return Calls();
}

void AvGadgetClearCalls() {
    Calls().clear();
}

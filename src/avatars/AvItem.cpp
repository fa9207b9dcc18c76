// Not built yet: the item views and composite calls are recorded and do
// nothing else (README, "Not yet built").
#include "avatars/AvItem.h"

#include "base/rtl/Log.h"
#include "client/ItCliApi.h"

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

void AvCreateItemView(u32 agent, u32 item) { Record("AvCreateItemView", agent, item); }
void AvDestroyItemView(u32 agent) { Record("AvDestroyItemView", agent); }
void AvSetItemViewValue(u32 agent, u32 value) { Record("AvSetItemViewValue", agent, value); }
void AvSetItemViewWord(u32 agent, u32 word) { Record("AvSetItemViewWord", agent, word); }
void AvSetViewValue(u32 value, u32 agent) { Record("AvSetViewValue", value, agent); }
void AvRefreshView(u32 agent) { Record("AvRefreshView", agent); }
void CpsRefreshItem(u32 item) { Record("CpsRefreshItem", item); }
u32 CpsGetManifestFiles(u32 count, const u32* fileIds, u32*, u32) {
    Record("CpsGetManifestFiles", count, count ? fileIds[0] : 0);
    return 0;
}

}  // namespace

const ItCliViews* AvGetItemViews() {
    static const ItCliViews views = {AvCreateItemView, AvDestroyItemView, AvSetItemViewValue, AvSetItemViewWord,
                                     AvSetViewValue,   AvRefreshView,     CpsRefreshItem,     CpsGetManifestFiles};
    return &views;
}

const std::vector<std::string>& AvItemCalls() {
    return Calls();
}

void AvItemClearCalls() {
    Calls().clear();
}

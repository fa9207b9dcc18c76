// Not built yet: the item views' calls are recorded; creating and removing
// reach the view API, the rest do nothing else (README, "Not yet built").
// The composite calls are recorded and passed on.
#include "avatars/AvItem.h"

#include "avatars/AvApi.h"
#include "avatars/CpsApi.h"
#include "base/rtl/Log.h"
#include "client/ItCliApi.h"

#include <algorithm>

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

void CreateItemView(u32 agent, u32 item) {
    Record("AvCreateItemView", agent, item);
    AvCreateItemView(agent, item);
}
void DestroyItemView(u32 agent) {
    Record("AvDestroyItemView", agent);
    AvRemoveItemView(agent);
}
void AvSetItemViewValue(u32 agent, u32 value) { Record("AvSetItemViewValue", agent, value); }
void AvSetItemViewWord(u32 agent, u32 word) { Record("AvSetItemViewWord", agent, word); }
void AvSetViewValue(u32 value, u32 agent) { Record("AvSetViewValue", value, agent); }
void AvRefreshView(u32 agent) { Record("AvRefreshView", agent); }
void RefreshItem(u32 item) {
    Record("CpsRefreshItem", item);
    CpsRefreshItem(item);
}
u32 ManifestFiles(u32 count, const u32* ids, u32* out, u32 room) {
    Record("CpsGetManifestFiles", count, count ? ids[0] : 0);
    std::vector<u32> files;
    CpsGetManifestFiles(count, ids, &files);
    const u32 n = std::min(u32(files.size()), room);
    std::copy(files.begin(), files.begin() + n, out);
    return n;
}

}  // namespace

const ItCliViews* AvGetItemViews() {
    static const ItCliViews views = {CreateItemView, DestroyItemView, AvSetItemViewValue, AvSetItemViewWord,
                                     AvSetViewValue,   AvRefreshView,     RefreshItem,        ManifestFiles};
    return &views;
}

const std::vector<std::string>& AvItemCalls() {
    return Calls();
}

void AvItemClearCalls() {
    Calls().clear();
}

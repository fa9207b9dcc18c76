/*
 * Collects featured lists sent one entry at a time, marks a list complete on its end message and
 * announces it ready. A request for a recently completed list is answered at once from the cache;
 * otherwise it goes to the server. The complete mark also separates fills: the first entry to
 * arrive after it empties the old list.
 */
#include "client/MsCliFeat.h"

#include "base/rtl/Log.h"
#include "base/rtl/Time.h"
#include "client/CliMsg.h"
#include "client/CliNotify.h"
#include "client/CliUiMsg.h"
#include "client/MsCliContext.h"
#include "client/MsCliMsg.h"
#include "client/MsCliMsgTables.h"

using namespace IMsCli;

namespace {

constexpr u32 kTextUnits = 0x40;

// Kind 2 with page 3 gives 0x20003; only the low 16 bits of the kind and the low 8 of the page
// count.
u32 Key(u32 kind, u32 page) {
    return (kind & 0xFFFF) << 16 | (page & 0xFF);
}

FeatList* Find(u32 kind, u32 page) {
    Context* c = Ctx();
    const auto it = c->featured.find(Key(kind, page));
    return it == c->featured.end() ? nullptr : it->second.get();
}

void Ready(u32 kind, u32 page) {
    const u32 payload[2] = {kind, page};
    CliBroadcast(UI_MSG_FEATURED_READY, uintptr_t(payload), 0);
}

int OnEntry(CliRecord& r) {
    auto e = std::make_unique<FeatEntry>();
    MsCliFeatEntry& f = e->e;
    f.listKind = r.U32();
    f.extra = r.U32();
    f.listPage = r.U32();
    f.index = r.U32();
    f.value = r.U32();
    e->text = r.Text(kTextUnits);
    // The pointers aim into this heap object's own strings, so ownership may pass on but the
    // object itself must stay in place.
    f.text = e->text.c_str();
    f.partCount = r.U32();  // the framing allows 8 at most
    for (u32 i = 0; i < f.partCount && i < kMsCliFeatParts; ++i) {
        e->parts[i] = r.Text(kMsNameUnits);
        f.parts[i] = e->parts[i].c_str();
    }
    if (f.index >= kMsCliFeatEntries) {
        LogPrintA(2, "Mission message 405 dropped: entry index %u", f.index);
        return 1;
    }
    Context* c = Ctx();
    FeatList* list = Find(f.listKind, f.listPage);
    if (!list) {
        if (c->featured.size() >= kMsCliFeatLists) {
            LogPrintA(2, "Mission message 405 dropped: more than %u featured lists", kMsCliFeatLists);
            return 1;
        }
        list = (c->featured[Key(f.listKind, f.listPage)] = std::make_unique<FeatList>()).get();
    }
    if (list->complete) {  // a new fill replaces the old one
        list->entries.clear();
        list->complete = 0;
    }
    // Entries may come out of order: index 5 in an empty list makes six slots, the first five
    // null.
    if (list->entries.size() <= f.index) list->entries.resize(f.index + 1);
    list->entries[f.index] = std::move(e);
    return 1;
}

}  // namespace

// The pointer lasts until the entry is replaced or its list is cleared.
const MsCliFeatEntry* MsCliGetFeaturedEntry(u32 listKind, u32 listPage, u32 index) {
    const FeatList* list = Find(listKind, listPage);
    if (!list || index >= list->entries.size() || !list->entries[index]) return nullptr;
    return &list->entries[index]->e;
}

void MsCliRequestFeatured(u32 listKind, u32 listPage) {
    const FeatList* list = Find(listKind, listPage);
    // A list 59999 ms old is still served, one of 60000 ms is asked for again.
    if (list && list->complete && s32(TimeGetMs() - list->completedAt) < s32(kMsCliFeatCacheMs)) {
        Ready(listKind, listPage);
        return;
    }
    MsCliSendFeaturedRequest(listKind, listPage);
}

int MsCliOnFeatMsg(const void* record, void*) {
    CliRecord r(record);
    if (r.Id() == 405) return OnEntry(r);
    const u32 kind = r.U32();
    const u32 page = r.U32();
    FeatList* list = Find(kind, page);
    if (!list) return 1;
    // An end without an entry since the previous end means the new fill is empty, so the old
    // entries go.
    if (list->complete) list->entries.clear();
    list->complete = 1;
    list->completedAt = TimeGetMs();
    Ready(kind, page);
    return 1;
}

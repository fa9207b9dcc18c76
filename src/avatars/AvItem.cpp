/*
 * Shows items lying on the ground and keeps the lists that tie item agents to the characters
 * picking them up or holding them. A new view builds its model and lands at once, unless
 * ItemSkipDrop named its agent beforehand; then it stays unseen until Show is called. A drop plays
 * a separate model that carries the item, and trigger 20 turns it into a landing with sound and
 * glow. Taking an item marks its view and records a pair, and ItemEndPickup later removes both.
 * The item client reaches the views through the table from AvGetItemViews.
 */
#include "avatars/AvItem.h"

#include "avatars/AvApi.h"
#include "avatars/AvManager.h"
#include "avatars/AvModules.h"
#include "avatars/AvSeq.h"
#include "avatars/AvSelect.h"
#include "avatars/AvSound.h"
#include "avatars/AvTrigger.h"
#include "avatars/CpsApi.h"
#include "base/rtl/Handle.h"
#include "base/rtl/Log.h"
#include "client/ChCliApi.h"
#include "client/ItCliApi.h"
#include "const/ConstItemColor.h"
#include "engine/agent/AgApi.h"
#include "graphics/texture/GrTexture.h"
#include "models/MdlApi.h"
#include "models/MdlSeq.h"
#include "models/ModelApi.h"
#include "platform/storage/File.h"
#include "text/TextApi.h"
#include "text/TextEncode.h"

#include <algorithm>
#include <vector>

namespace IAvItem {

// Here item is the agent id of the item, not its item id; agent is the picker in pickups and the
// holder in held.
struct Pair {
    u32 item, agent;
};

struct State {
    TArray<Pair> pickups{32};
    TArray<u32> skipDrop{64};
    TArray<Pair> held{32};
};

State& S() {
    static State s;
    return s;
}

// {landing, pickup} by item type 0..45; 0 rows take the defaults.
const u32 kSounds[46][2] = {
    {91602, 91603}, {0, 0}, {91612, 91613}, {0, 0}, {91617, 91618}, {91626, 91627}, {0, 0}, {91604, 91605},
    {0, 0},         {0, 0}, {91619, 91620}, {0, 0}, {0, 0},         {91617, 91618}, {0, 0}, {91612, 91613},
    {91612, 91613}, {0, 0}, {0, 0},         {91602, 91603}, {91606, 91611}, {0, 0}, {0, 0}, {0, 0},
    {91612, 91613}, {0, 0}, {91626, 91627}, {91617, 91618}, {0, 0}, {0, 0},         {0, 0}, {0, 0},
    {91617, 91618}, {0, 0}, {0, 0},         {0, 0},         {0, 0}, {0, 0},         {0, 0}, {0, 0},
    {0, 0},         {0, 0}, {0, 0},         {0, 0},         {0, 0}, {0, 0},
};

HModel CreateFile(u32 file, const Vec3& position) {
    if (!file) return nullptr;
    char16_t name[16];
    FileIdToName(file, name);
    const float p[3] = {position.x, position.y, position.z};
    return ModelCreate(name, p, 2, nullptr);
}

void Release(HModel* model) {
    if (*model) AvDeferModelRelease(*model);
    *model = nullptr;
}

void AddDrawn(HModel model, float seconds, TArray<HModel>* models) {
    ModelRenderList drawn;
    ModelRender(model, &drawn, seconds, 0);
    for (HGrModel m : drawn) models->Add(HandleDuplicate(m));
}

CItemView* Find(const char* entry, u32 agentId) {
    CItemView* v = AvItemView(agentId);
    if (!v) LogPrintA(2, "%s: agent %u has no item view", entry, agentId);
    return v;
}

void RemovePickup(u32 item) {
    TArray<Pair>& p = S().pickups;
    for (u32 k = 0; k < p.Count(); ++k) {
        if (p[k].item != item) continue;
        // The last pair fills the gap, so order is not kept: removing A from A, B, C leaves C, B.
        p[k] = p[p.Count() - 1];
        p.SetCount(p.Count() - 1);
        return;
    }
}

// The view goes unless it waits for its pickup.
void Remove(CItemView* v) {
    if (!(v->flags & kItemPickedUp)) AvRemoveView(v);
}

}  // namespace IAvItem

using namespace IAvItem;

// Type 2 gives 91612 and 91613. Type 1 has a zero row, and 46 or the 0xFF of an unknown item lies
// beyond the table, so these keep the defaults 91607 and 91614.
void AvItemTypeSounds(u32 type, u32* landing, u32* pickup) {
    *landing = kItemDefaultLanding;
    *pickup = kItemDefaultPickup;
    if (type < 46 && kSounds[type][0]) {
        *landing = kSounds[type][0];
        *pickup = kSounds[type][1];
    }
}

CItemView::CItemView(u32 agent, u32 item) : AgentView(agent, kAvKindItem), itemId(item) {
    BuildModel();
    TArray<u32>& skip = S().skipDrop;
    // An agent named through ItemSkipDrop uses up its entry here and keeps kItemLanded clear, so
    // Render shows nothing until Show is called.
    for (u32 k = 0; k < skip.Count(); ++k) {
        if (skip[k] != agent) continue;
        skip[k] = skip[skip.Count() - 1];
        skip.SetCount(skip.Count() - 1);
        return;  // unlanded until a gadget releases it
    }
    Show(0);
}

CItemView::~CItemView() {
    if (flags & kItemPickedUp) RemovePickup(agentId);
    if (dropModel && model) ModelUnlinkPoint(dropModel, kItemDropPoint, model);
    Release(&glowModel);
    Release(&dropModel);
}

u32 CItemView::ItemType() const {
    return ItCliItemExists(itemId) ? ItCliGetItemInfo(itemId)->type : 0xFF;
}

void CItemView::BuildModel() {
    // The item client knows every item it hands to a view; a view of an
    // unknown one shows nothing rather than asking for its information.
    if (!ItCliItemExists(itemId)) {
        LogPrintA(2, "Item view %u: item %u is unknown", agentId, itemId);
        return;
    }
    const ItemInfo* info = ItCliGetItemInfo(itemId);
    const float p[3] = {position.x, position.y, position.z};
    // Flag 0x4 chooses a model made by CpsCreateItemModel and also skips the colouring below;
    // other items load their file, and file id 0 gives no model.
    HModel m = (info->flags & 0x4) ? CpsCreateItemModel(itemId, p) : CreateFile(info->fileId, position);
    if (!m) return;
    if (!(info->flags & 0x4) && !ConstItemColorIsDefault(info->infoWord, info->flags)) {
        HGrTexture texture = nullptr, file = nullptr;
        ModelGetTexture(m, 1, &texture, &file);
        if (texture) {
            float values[5];
            ConstItemColorResolve(info->infoWord, info->flags, info->infoWord, info->infoByte, values);
            GrTextureAdjust(texture, values[0], values[1], values[2], values[3], values[4]);
            HandleClose(texture);
        }
        if (file) HandleClose(file);
    }
    AttachModel(m);
    HandleClose(m);
    ModelPlaySequence(model, 0x303E5306, 3);
    PlaceModel();
}

void CItemView::RebuildModel() {
    // The old model is unlinked before its release, and the new one is linked again if the drop is
    // still running.
    if (dropModel && model) ModelUnlinkPoint(dropModel, kItemDropPoint, model);
    if (model) ReleaseModel();
    BuildModel();
    if (dropModel && model) ModelLinkByHandle(dropModel, kItemDropPoint, model, 0);
}

void CItemView::Show(u32 drop) {
    // Set before the choice, so the item is drawn during its drop as well as after it.
    flags |= kItemLanded;
    if (drop) Drop();
    else Land();
}

void CItemView::Drop() {
    dropModel = CreateFile(kItemDropModel, position);
    std::vector<u32> ids;
    if (dropModel) ModelGetSequenceIds(dropModel, &ids);
    // Without a drop model, or with one that has no sequences, the item lands at once.
    if (ids.empty()) {
        Release(&dropModel);
        Land();
        return;
    }
    ModelPlaySequenceIndex(dropModel, 0, 0);
    if (model) ModelLinkByHandle(dropModel, kItemDropPoint, model, 0);
    // Code 20 comes back to OnTrigger when the sequence started above, index 0, has run its
    // length.
    AvTriggerAdd(20, agentId, {AvSeqLength(dropModel, 0), 0, 0});
}

void CItemView::Land() {
    const bool exists = ItCliItemExists(itemId);
    // Item flag 0x2000 suppresses the glow, while an unknown item gets one.
    if (!glowModel && !(exists && (ItCliGetItemInfo(itemId)->flags & 0x2000)))
        glowModel = CreateFile(kItemGlowModel, position);
    u32 landing, pickup;
    AvItemTypeSounds(ItemType(), &landing, &pickup);
    AvSoundPlayFile(landing, position, 0);
    RefreshOwnerState();
}

// The near label is switched off for items with flag 0x8 and for those owned by someone other than
// the focus agent; owner 0 means nobody.
void CItemView::RefreshOwnerState() {
    const bool noNear = ItCliItemExists(itemId) && (ItCliGetItemInfo(itemId)->flags & 0x8);
    SetFlag(ViewNoNearLabel, noNear || (owner && owner != AvViewsGetFocusAgent()));
}

void CItemView::SetOwner(u32 newOwner) {
    if (newOwner == owner) return;
    owner = newOwner;
    AvSelectOnViewChanged(agentId);
    // Before landing only the owner is stored, as Land calls RefreshOwnerState itself.
    if (flags & kItemLanded) RefreshOwnerState();
}

void CItemView::GetRingStyle(u32 flag, RingStyle* out) {
    *out = {flag ? 0xFF00FF00u : 0x6000FF00u, 1};
}

void CItemView::GetLabels(AgentLabel* name, AgentLabel* title) {
    if (name) *name = {};
    if (title) *title = {};
    if (!ItCliItemExists(itemId) || !ItCliItemIsComplete(itemId)) return;
    const u32 focus = AvViewsGetFocusAgent();
    // True when the item has no owner, when its owner is unknown, or when the owner is the focus
    // agent. Only the remaining case is shown grey.
    const bool mine = owner == 0 || !AgIsAgentKnown(owner) || owner == focus;
    if (name) {
        const u16* text = ItCliGetItemName(itemId, mine ? 0xFF : 0xFE, 0);
        const u32 colour = mine ? 0 : 0xFF808080u;
        *name = {TextChars(text), 1, colour, colour, 0};
    }
    if (!title) return;
    const u16 *shortName = nullptr, *text = nullptr;
    ItCliDescribeItemShort(itemId, 0xFF, 0, &shortName, &text);
    u32 kind = 0;
    void* info = nullptr;
    if (owner && AgIsAgentKnown(owner) && AgGetAgentInfo(owner, &kind, &info) && kind == 1) {
        if (const u16* ownerName = ChCliGetAgentName(owner))
            shortName = TextConcat(shortName, TextFormat(2502, {TextCoded(10, ownerName)}));
    } else {
        // Asking for the title also changes the view: an owner not confirmed as a known agent of
        // kind 1 is forgotten, and later calls see an unowned item.
        owner = 0;
    }
    *title = {TextChars(shortName), 0, 0, 0, 0};
}

void CItemView::Update(float seconds) {
    if (!(flags & kItemPickedUp)) AgentView::Update(seconds);
}

s32 CItemView::Pick(const Vec3& origin, const Vec3& direction, float* distance) {
    if (!opacity) return 0;
    // The area tested is larger than the item: radius 10 and height 12 become a cylinder of radius
    // 15 reaching from z - 25 to z.
    const float h = std::max(Height(), 25.0f);
    return MathIntersectRayCylinder(position, origin, 1.5f * Radius(), position.z - h, position.z, direction, distance)
               ? 1
               : 0;
}

s32 CItemView::Render(s32 hidden, float seconds, TArray<HModel>* models) {
    if (hidden) return 0;
    if (AvTestManagerFlags(kAvManCinematic)) {
        const u32 type = ItemType();
        if (type != 6 && type != 21) return 0;
    }
    UpdateDistanceFade();
    if (!(flags & kItemLanded) || !opacity) return 0;
    if (HModel shown = dropModel ? dropModel : model) AddDrawn(shown, seconds, models);
    if (glowModel) AddDrawn(glowModel, seconds, models);
    flags |= ViewPosed;
    return 1;
}

u32 CItemView::Match(u32 filter, float* weight) {
    *weight = 0.0f;
    if (!(filter & kind) || (flags & kItemPickedUp)) return 0;
    // Filter 1024 alone matches an item reserved for somebody else; with bit 0x1000000 added, that
    // item is refused if its owner is a known agent.
    if (!(filter & 0x1000000)) return 1;
    return owner && AgIsAgentKnown(owner) && owner != AvViewsGetFocusAgent() ? 0 : 1;
}

void CItemView::OnTrigger(IAgentView::CTrigger* trigger) {
    if (trigger->code != 20) return;
    // Unlinked first, so the item's model no longer hangs on the drop model when that is released.
    if (dropModel && model) ModelUnlinkPoint(dropModel, kItemDropPoint, model);
    Release(&dropModel);
    Land();
}

CItemView* AvItemView(u32 agentId) {
    return static_cast<CItemView*>(AvGetItemView(agentId));
}

CItemView* AvItemCreate(u32 agentId, u32 itemId) {
    auto* v = new CItemView(agentId, itemId);
    if (!AvAddView(v)) {
        delete v;
        return nullptr;
    }
    return v;
}

// Must come before the view is created, because only the constructor reads this list.
void ItemSkipDrop(u32 itemAgent) {
    S().skipDrop.Add(itemAgent);
}

void ItemBeginPickup(u32 itemAgent, u32 picker) {
    CItemView* v = AvItemView(itemAgent);
    if (!v) return;
    // One pair per item: while the flag is set, a second picker adds nothing.
    if (!(v->flags & kItemPickedUp)) S().pickups.Add({itemAgent, picker});
    v->flags |= kItemPickedUp;
}

void ItemEndPickup(u32 picker) {
    TArray<Pair>& p = S().pickups;
    for (u32 k = 0; k < p.Count();) {
        if (p[k].agent != picker) {
            ++k;
            continue;
        }
        const u32 item = p[k].item;
        // The last pair moves into slot k, so k must not advance. For picker 1 and pairs (5,1),
        // (6,2), (7,1), slot 0 receives (7,1), which goes in the next pass, and (6,2) remains.
        p[k] = p[p.Count() - 1];
        p.SetCount(p.Count() - 1);
        CItemView* v = AvItemView(item);
        if (!v) continue;
        if (picker == AvViewsGetFocusAgent()) {
            u32 landing, pickup;
            AvItemTypeSounds(v->ItemType(), &landing, &pickup);
            AvSoundPlayFile(pickup, v->position, 1);
            const u32 words[2] = {v->itemId, 0};
            AvNotify(UI_MSG_ITEM_PICKED_UP, uintptr_t(words));
        }
        // Cleared first, so the destructor does not look for the pair already removed above.
        v->flags &= ~kItemPickedUp;
        AvRemoveView(v);
    }
}

void AvItemHold(u32 itemAgent, u32 holder) {
    S().held.Add({itemAgent, holder});
}

void AvItemHolderGone(u32 holder) {
    TArray<Pair>& h = S().held;
    for (u32 k = 0; k < h.Count();) {
        if (h[k].agent != holder) {
            ++k;
            continue;
        }
        const u32 item = h[k].item;
        h[k] = h[h.Count() - 1];
        h.SetCount(h.Count() - 1);
        // Remove spares an item that waits for its pickup; ItemEndPickup takes it away later.
        if (CItemView* v = AvItemView(item)) Remove(v);
    }
}

u32 AvItemHeldCount() {
    return S().held.Count();
}

void AvItemShutdown() {
    S().pickups.SetCount(0);
    S().skipDrop.SetCount(0);
    S().held.SetCount(0);
    AvModuleNote("AvItemShutdown");
}

void AvItemRefreshOwnership() {
    TArray<u32> items;
    AvCollectMatching(kAvKindItem, &items);
    for (u32 k = 0; k < items.Count(); ++k) {
        CItemView* v = AvItemView(items[k]);
        if (v && (v->flags & kItemLanded)) v->RefreshOwnerState();
    }
}

void AvItemSetOwner(u32 agentId, u32 owner) {
    if (CItemView* v = Find("AvItemSetOwner", agentId)) v->SetOwner(owner);
}

u32 AvGetItemOwnerWord(u32 agentId) {
    CItemView* v = AvItemView(agentId);
    return v ? v->ownerWord : 0;
}

void AvItemSetOwnerWord(u32 agentId, u32 word) {
    if (CItemView* v = Find("AvSetItemViewWord", agentId)) v->ownerWord = word;
}

void AvItemReleaseModel(u32 agentId) {
    if (CItemView* v = Find("AvItemReleaseModel", agentId)) v->RebuildModel();
}

void AvItemTakenBy(u32 agentId, u32 holder) {
    CItemView* v = Find("AvItemTakenBy", agentId);
    if (!v) return;
    // For a holder with a character view the item waits until ItemEndPickup; without one it goes
    // now, unless an earlier pickup is still pending.
    if (AvGetCharView(holder)) ItemBeginPickup(agentId, holder);
    else Remove(v);
}

namespace IAvItem {

void RefreshItem(u32 item) {
    CpsRefreshItem(item);
}

u32 ManifestFiles(u32 count, const u32* ids, u32* out, u32 room) {
    std::vector<u32> files;
    CpsGetManifestFiles(count, ids, &files);
    // Writes no more than room ids: 10 files and room for 4 give 4, and the rest are left out.
    const u32 n = std::min(u32(files.size()), room);
    std::copy(files.begin(), files.begin() + n, out);
    return n;
}

void RefreshView(u32 agentId) {
    // Checked first, so a missing view is passed over without the log entry that Find would write.
    if (AvItemView(agentId)) AvItemReleaseModel(agentId);
}

void SetViewValue(u32, u32) {
    // No view takes a value from the item client: the views' table has no
    // entry that fits it.
    static bool told = false;
    if (!told) LogPrintA(3, "AvSetViewValue: no view entry fits it; dropped");
    told = true;
}

}  // namespace IAvItem

const ItCliViews* AvGetItemViews() {
    // Entries are matched to ItCliViews by position, so their order must follow its fields. Being
    // static, the table outlives the call.
    static const ItCliViews views = {AvCreateItemView, AvRemoveItemView, AvItemSetOwner, AvItemSetOwnerWord,
                                     SetViewValue,     RefreshView,      RefreshItem,    ManifestFiles};
    return &views;
}

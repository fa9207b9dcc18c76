#pragma once
// Item views (kind 1024): an item lying on the ground. It is shown landed, or
// drops in with a short animation when a gadget releases it; it lands with a
// sound and a glow model, carries its owner (an item reserved for another
// player is shown grey and cannot be picked by this player) and plays a
// pickup sound when the focus agent picks it up. The module also keeps the
// items that characters hold. Game thread only.

#include "avatars/AvAgent.h"
#include "base/rtl/Types.h"
#include "client/CliUiMsg.h"

// View flags of an item view.
constexpr u32 kItemLanded = 0x8000;    // the drop has started (Show)
constexpr u32 kItemPickedUp = 0x10000;  // waits for its pickup to finish

// Model files and the sounds of item types without their own.
constexpr u32 kItemGlowModel = 23098;
constexpr u32 kItemDropModel = 84584;
constexpr u32 kItemDropPoint = 36543;
constexpr u32 kItemDefaultLanding = 91607;
constexpr u32 kItemDefaultPickup = 91614;

class CItemView final : public AgentView {
public:
    CItemView(u32 agentId, u32 itemId);
    ~CItemView() override;

    void GetRingStyle(u32 flag, RingStyle* out) override;
    void GetLabels(AgentLabel* name, AgentLabel* title) override;
    void Update(float seconds) override;
    s32 Pick(const Vec3& origin, const Vec3& direction, float* distance) override;
    s32 Render(s32 hidden, float seconds, TArray<HModel>* models) override;
    u32 Match(u32 filter, float* weight) override;
    void OnTrigger(IAgentView::CTrigger* trigger) override;

    void Show(u32 drop);
    void SetOwner(u32 owner);
    void RebuildModel();
    void RefreshOwnerState();
    // -> 0xFF without item information.
    u32 ItemType() const;

    u32 owner = 0;
    u32 itemId;
    HModel dropModel = nullptr;
    HModel glowModel = nullptr;
    u32 ownerWord = 0;  // the item client's second word for the view

private:
    void BuildModel();
    void Drop();
    void Land();
};

// The sounds of an item type: {landing, pickup}.
void AvItemTypeSounds(u32 type, u32* landing, u32* pickup);

// The agent's item view, or null.
CItemView* AvItemView(u32 agentId);
CItemView* AvItemCreate(u32 agentId, u32 itemId);
void ItemSkipDrop(u32 itemAgent);
void ItemBeginPickup(u32 itemAgent, u32 picker);
// The character view's pickup animation has reached its moment: every item
// that picker was taking goes.
void ItemEndPickup(u32 picker);
// A character holds an item, until it dies or its view goes.
void AvItemHold(u32 itemAgent, u32 holder);
void AvItemHolderGone(u32 holder);
u32 AvItemHeldCount();

// The item entries of the view API.
void AvItemSetOwner(u32 agentId, u32 owner);
u32 AvGetItemOwnerWord(u32 agentId);
void AvItemSetOwnerWord(u32 agentId, u32 word);
void AvItemReleaseModel(u32 agentId);
void AvItemTakenBy(u32 agentId, u32 holder);

struct ItCliViews;
// The entries as the table the start-up hands the item client.
const ItCliViews* AvGetItemViews();

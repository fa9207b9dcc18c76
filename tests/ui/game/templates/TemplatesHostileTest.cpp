// Every notification the template windows register, and the template
// requests, with hostile payloads while every template window is open:
// nothing asserts and the windows that are not asked to close stand.

#include "TemplatesFixture.h"

#include "../../hud/HudHostile.h"
#include "ui/UiMsg.h"
#include "ui/game/templates/TemplatesList.h"
#include "ui/game/templates/TemplatesStorageMenu.h"
#include "ui/game/templates/TemplatesSummary.h"
#include "ui/hud/GmChatLog.h"

namespace kvtest {
namespace {

// A notification paired with the shape of payload it expects, which tells HudHostileFeed what kind
// of bad data to build for it.
struct Code {
    u32 code;
    HudPayload kind;
};
// The open request alone is marked kHudPointers: its record, GmChatTemplateOpen, carries two texts
// by pointer besides the agent and the kind.
constexpr Code kCodes[] = {
    {UI_MSG_TEMPLATE_ADDED, kHudRecord},          {UI_MSG_TEMPLATE_REMOVED, kHudRecord},
    {UI_MSG_TEMPLATE_LOADED, kHudRecord},         {UI_MSG_TEMPLATE_REPLACED, kHudRecord},
    {UI_MSG_INVENTORY_BLOCK, kHudRecord},         {UI_MSG_PROFESSION_SECONDARY_BITS, kHudRecord},
    {UI_MSG_PARTY_HERO_REMOVED, kHudRecord},      {UI_MSG_TEMPLATE_CLOSE, kHudRecord},
    {UI_MSG_TEMPLATE_QUERY, kHudRecord},          {UI_MSG_TEMPLATE_LOAD_OPEN, kHudRecord},
    {UI_MSG_TEMPLATE_MANAGE_OPEN, kHudRecord},    {UI_MSG_TEMPLATE_SAVE_OPEN, kHudRecord},
    {UI_MSG_TEMPLATE_OPEN, kHudPointers},
};

class TemplatesHostileTest : public TemplatesFixture {};

TEST_F(TemplatesHostileTest, HostilePayloadsEndNothing) {
    Enter();
    Flag11(true);
    Chapters(0xFF, 0xFF);
    Character(kHero, kPrimary, 0);
    AcctSkillTemplate t{};
    t.primary = kPrimary;
    u32 result = 0;
    Do([&] {
        AcctCliTemplateLoadKind(kTemplateSkills);
        // One template at the top and one in a subfolder give the lists both an entry and a folder
        // to show while the payloads arrive.
        AcctCliTemplateSaveSkill(u"One", &t, 1, &result);
        AcctCliTemplateSaveSkill(u"Sub\\Two", &t, 1, &result);
    });
    std::vector<u32> own;
    // Opens the load, save and code windows for both kinds, then a save window for the hero. It
    // runs again after each code in the table, because a payload may have closed windows, and the
    // next code should meet them open.
    auto openAll = [&] {
        for (u32 kind : {kTemplateSkills, kTemplateEquipment}) {
            const u32 r[2] = {kind, kAgent};
            Notify(UI_MSG_TEMPLATE_LOAD_OPEN, uintptr_t(r));
            Notify(UI_MSG_TEMPLATE_SAVE_OPEN, uintptr_t(r));
            const GmChatTemplateOpen code{kAgent, kind, u"", u""};
            Notify(UI_MSG_TEMPLATE_OPEN, uintptr_t(&code));
        }
        const u32 hero[2] = {kTemplateSkills, kHero};
        Notify(UI_MSG_TEMPLATE_SAVE_OPEN, uintptr_t(hero));
    };
    openAll();
    Do([&] {
        // These three frames are created straight in the view, not through a notification, so
        // openAll cannot bring them back. If a payload destroys one, the liveness check at the end
        // finds it.
        const u32 v = View();
        own.push_back(FrameCreate(v, 0, 910, TemplatesStorageMenuProc, 0, nullptr));
        FrameSendMessage(own.back(), TEMPLATES_MENU_MSG_KIND, kTemplateSkills, 0);
        FrameSendMessage(own.back(), TEMPLATES_MENU_MSG_AGENT, kAgent, 0);
        own.push_back(FrameCreate(v, 0, 911, TemplatesListProc, 0, nullptr));
        FrameSendMessage(own.back(), TEMPLATES_LIST_MSG_AGENT, kAgent, 0);
        FrameSendMessage(own.back(), TEMPLATES_LIST_MSG_KIND, kTemplateSkills, 0);
        own.push_back(FrameCreate(v, 0x400, 912, TemplatesSummaryProc, 0, nullptr));
        FrameSendMessage(own.back(), TEMPLATES_SUMMARY_MSG_AGENT, kAgent, 0);
        FrameSendMessage(own.back(), TEMPLATES_SUMMARY_MSG_STORED, 1, 0);
    });
    // The ids mix the two known agents with 0 and values up to the largest u32. Run lets the
    // reactions to one code finish before the windows are opened again for the next.
    for (const Code& c : kCodes) {
        HudHostileFeed(c.code, c.kind, {0u, kAgent, kHero, 7u, 0xFFFFFFu, 0x1000000u, 0xFFFFFFFFu},
                       [&](u32 code, uintptr_t w) { Notify(code, w, 0); });
        Run(16);
        openAll();
    }
    for (u32 f : own) {
        bool live = false;
        Do([&] { live = FrameIdIsLive(f) != 0; });
        EXPECT_TRUE(live) << f;
    }
    for (const char16_t* name : {u"TempltLoadSkill", u"TempltSaveSkill", u"TempltCodeSkill", u"TempltCodeEquip"})
        EXPECT_NE(Find(name), 0u) << "open again after the feed";
}

}  // namespace
}  // namespace kvtest

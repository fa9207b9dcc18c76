#pragma once
// The help guide: links into the product's wiki for what the player meets
// (quests and the current map, guilds, recently visited maps, recently seen
// skills, the own professions and skill bar) and a few fixed pages, with a
// search box. The history of recent maps and skills lives with the in-game
// context and survives the window. Game thread only.

#include <vector>

#include "base/rtl/Types.h"
#include "frames/FrTypes.h"

// Window children.
enum : u32 { kGmHelpSearchButton = 0, kGmHelpSearchEdit = 1, kGmHelpStrip = 2, kGmHelpView = 3 };
// The view's content: the fixed links' list, the groups' list, two headlines.
enum : u32 { kGmHelpFixedList = 0, kGmHelpGroupList = 1, kGmHelpFixedTitle = 2, kGmHelpGroupTitle = 3 };
// A group's children.
enum : u32 { kGmHelpGroupHeader = 0, kGmHelpGroupEntries = 1 };
// Group kinds: quests and the map, guilds, recent maps, recent skills, the
// own character, the fixed pages.
enum : u32 {
    kGmHelpQuests = 0,
    kGmHelpGuilds = 1,
    kGmHelpMaps = 2,
    kGmHelpSkills = 3,
    kGmHelpOwn = 4,
    kGmHelpFixed = 5,
    kGmHelpKinds = 6,
};
constexpr u32 GM_HELP_GROUP_HEADER_STYLE = 0x400;
// A group's question: whether it holds a link (wparam u32* out).
constexpr u32 GM_HELP_GROUP_MSG_HAS_LINKS = 64;
// A group's notification: it came to hold links (1) or none (0).
constexpr u32 GM_HELP_GROUP_NOTIFY_LINKS = 6;

constexpr u32 kGmHelpRecentMaps = 5, kGmHelpRecentSkills = 18, kGmHelpShownSkills = 10;

struct GmHelpRecentMap {
    u32 map, instance;
    bool operator==(const GmHelpRecentMap&) const = default;
};

// The history hooks of the in-game context.
void GmHelpGuideContextCreate();
void GmHelpGuideContextDestroy();
void GmHelpGuideContextReset();
// The map entered (the world view) and a skill seen (the effect windows and
// monitors): the newest goes first, a known one moves to the front.
void GmHelpGuideMapEntered(u32 mapId, u32 instanceType);
void GmHelpGuideNoteSkill(u32 skill);
// Newest first (empty without a context).
std::vector<GmHelpRecentMap> GmHelpGuideRecentMaps();
std::vector<u32> GmHelpGuideRecentSkills();

// The type text of a map link by the map's type and instance type; 3 (with
// a log line) where there is none.
u32 GmHelpGuideMapTypeText(u32 mapType, u32 instanceType, u32 mapId);
// Whether the player left a group kind open (for as long as the class lives).
bool GmHelpGuideGroupIsOpen(u32 kind);

u32 GmHelpGuideProc(const FrMsgInfo* info, uintptr_t wparam, uintptr_t lparam);
u32 GmHelpGuideListProc(const FrMsgInfo* info, uintptr_t wparam, uintptr_t lparam);
u32 GmHelpGuideGroupProc(const FrMsgInfo* info, uintptr_t wparam, uintptr_t lparam);

#pragma once
// The outer UI's own notifications, broadcast between its frames. The client's
// notifications to the UI are in client/CliUiMsg.h.

#include "base/rtl/Types.h"
#include "client/CliUiMsg.h"

// The UI's services.
constexpr u32 UI_MSG_SCREEN_QUERY = 0x1000016e;  // wparam: u32* preset to 10
constexpr u32 UI_MSG_OPEN_URL = 0x10000179;  // wparam: const char* address

// UiDistrictCountsContext
constexpr u32 UI_MSG_DISTRICT_COUNTS = 0x1000016c;  // wparam: map id, lparam: region code

// UiFrameQueue
// Broadcast with 1 when a waiting frame is shown, 0 when one is hidden.
constexpr u32 UI_MSG_QUEUED_FRAME = 0x10000099;

// UiGame
constexpr u32 UI_MSG_DROP_GAME_SERVER = 0x1000008c;
constexpr u32 UI_MSG_CREATION_OPEN_QUERY = 0x10000165;  // u32* out
constexpr u32 UI_MSG_LEAVE_QUERY = 0x10000166;  // u32* out
constexpr u32 UI_MSG_TRAVEL_CANCELLED = 0x1000016f;
constexpr u32 UI_MSG_TRAVEL_549 = 0x10000174;
constexpr u32 UI_MSG_TRAVEL_KEY = 0x10000175;  // const u8[16]
constexpr u32 UI_MSG_TRAVEL_RETURN_MAP = 0x10000176;
constexpr u32 UI_MSG_TRAVEL_BACK = 0x10000177;
constexpr u32 UI_MSG_TRAVEL_DISTRICT = 0x10000178;  // const s32[4] {map, region, language, district}

// UiIcon
constexpr u32 UI_MSG_ICON_INVALIDATED = 0x10000170;  // wparam: the item index

// UiRoot
constexpr u32 UI_MSG_GAME_ENTERED = 0x10000050;  // wparam: const u32[2] {a, b}
constexpr u32 UI_MSG_LEAVE_WORLD = 0x1000009a;  // wparam: const u32[2] {a, b}
constexpr u32 UI_MSG_RATING_START = 0x10000140;
constexpr u32 UI_MSG_RATING_STOP = 0x10000141;
constexpr u32 UI_MSG_URL_DECLINED = 0x1000017a;  // wparam: const char*
constexpr u32 UI_MSG_URL_OPENED = 0x1000017b;  // wparam: const char*
constexpr u32 UI_MSG_LEAVE_REQUEST = 0x1000017c;  // wparam: the flag
constexpr u32 UI_MSG_LEAVE_FLAG = 0x1000017e;  // wparam: u32* out

// UiCtlDlg
// Broadcast after the player moved or sized a dialog (wparam the frame).
constexpr u32 UI_MSG_WINDOW_PLACEMENT_CHANGED = 0x10000083;

// UiCtlPlace
// Broadcasts of the customise page: close every placement control; show or
// hide them all (wparam the visible flag).
constexpr u32 UI_MSG_PLACE_CLOSE = 0x10000172;
constexpr u32 UI_MSG_PLACE_SHOW = 0x10000173;

// GmChat
// A text appended to the message (the chat opens if closed).
constexpr u32 UI_MSG_CHAT_INSERT_TEXT = 0x10000187;  // const char16_t*
constexpr u32 UI_MSG_EXAMINE_REQUEST = 0x1000018f;
constexpr u32 UI_MSG_EXAMINE_TOGGLE = 0x10000190;
constexpr u32 UI_MSG_HELP_GUIDE_OPEN = 0x10000194;

// GmChatLog
// A click on a template link: the template window opens it.
constexpr u32 UI_MSG_TEMPLATE_OPEN = 0x100001b7;  // const GmChatTemplateOpen*

// GmCoreAction
constexpr u32 UI_MSG_TRADE_REQUEST = 0x1000019e;  // wparam the agent

// GmSkBar
constexpr u32 UI_MSG_SKILLBAR_HIGHLIGHT = 0x10000189;  // wparam: on
constexpr u32 UI_MSG_SKILLBAR_HIGHLIGHT_QUERY = 0x1000018a;  // u32* answer, preset 0
constexpr u32 UI_MSG_SKILLBAR_EDIT = 0x1000018b;  // wparam: agent
constexpr u32 UI_MSG_HINT_TARGET = 0x10000198;  // wparam: hint number
constexpr u32 UI_MSG_HERO_SKILL_TOGGLE_QUERY = 0x10000199;  // u32* answer, preset 0

// DlgCustomize
// The query broadcast: wparam points at the record, zeroed, which the world
// view fills.
constexpr u32 UI_MSG_WINDOW_LIST = 0x10000167;

// DlgOptGeneral
// Broadcast with {level} when the player chose a chat filter level.
constexpr u32 UI_MSG_CHAT_FILTER_CHANGED = 0x1000013c;

// UiScreen
constexpr u32 UI_MSG_EXIT_MENU = 0x1000016a;
constexpr u32 UI_MSG_OPTIONS = 0x1000016b;

// AtBase
constexpr u32 UI_MSG_AGENT_HOVER = 0x10000183;  // wparam the agent id or 0

// UiChSelect
// Broadcast query: lparam u32[3] out {0, purchase offer value, 0}.
constexpr u32 UI_MSG_PURCHASE_OFFER_QUERY = 0x1000017d;

// Windows the world view's keys open, close or ask about: {hero}, {slot};
// the template windows: {kind} close, {kind, 0} query (lparam u32* open),
// {flag, agent} open the load or the save window, {2} the manager.
constexpr u32 UI_MSG_HERO_COMMANDER_TOGGLE = 0x10000197;
constexpr u32 UI_MSG_PET_COMMANDER_TOGGLE = 0x100001ad;
constexpr u32 UI_MSG_TEMPLATE_CLOSE = 0x100001b2;
constexpr u32 UI_MSG_TEMPLATE_QUERY = 0x100001b3;
constexpr u32 UI_MSG_TEMPLATE_LOAD_OPEN = 0x100001b4;
constexpr u32 UI_MSG_TEMPLATE_MANAGE_OPEN = 0x100001b5;
constexpr u32 UI_MSG_TEMPLATE_SAVE_OPEN = 0x100001b6;

// GmViewNotify: the codes the world view answers that no client module
// raises here.
constexpr u32 UI_MSG_MOTION_MONITOR = 0x10000015;  // const GmAnimRecord*
constexpr u32 UI_MSG_SKILL_CANCELED = 0x10000023;  // const u32* {agent, skill}
constexpr u32 UI_MSG_ROOT_NOTICE_REQUEST = 0x10000045;
constexpr u32 UI_MSG_MERCENARY_ROSTER_OPEN = 0x10000044;
constexpr u32 UI_MSG_WHISPER_TO = 0x1000008f;  // wparam const char16_t* name
constexpr u32 UI_MSG_AUTO_TOURN_TOGGLE = 0x10000168;
constexpr u32 UI_MSG_CREDITS_OPEN = 0x10000169;
constexpr u32 UI_MSG_STATUS_BUTTON_SECONDARY = 0x10000185;  // const u32* {the line's extra value}
constexpr u32 UI_MSG_DYE_OPEN = 0x1000018e;  // wparam the dye window's parameter
constexpr u32 UI_MSG_HAIR_STYLE_OPEN = 0x10000191;

// The player confirmed leaving observer mode. A code of our own, past the
// others: nothing else raises it.
constexpr u32 UI_MSG_OBSERVE_LEAVE = 0x100001b8;

// GmViewNotifyItems: the item windows' requests the world view carries out.
constexpr u32 UI_MSG_SALVAGE_KIT = 0x100000ff;  // const u32* {target, kit}
constexpr u32 UI_MSG_ITEM_DROP_ON_AGENT = 0x1000019b;  // const u32* {item, agent}
constexpr u32 UI_MSG_ITEM_MOVE_REQUEST = 0x1000019c;  // const u32* {item, bag, slot, split}
// Which agent the inventory shows: u32* preset to the own agent, which the
// equipment pane replaces with the agent it shows.
constexpr u32 UI_MSG_EQUIP_AGENT_QUERY = 0x1000019a;
constexpr u32 UI_MSG_ITEM_REQUEST_19D = 0x1000019d;  // none; registered and ignored
constexpr u32 UI_MSG_UPGRADE_REQUEST = 0x1000019f;  // const u32* {-, b, a, c}
// The party search window opened or closed.
constexpr u32 UI_MSG_PARTY_SEARCH_TOGGLE = 0x100001a6;
// The party battle window shown or hidden: const u32* {show}.
constexpr u32 UI_MSG_PARTY_BATTLE_SHOW = 0x100001a1;
// A hero's commander window closed or opened: const u32* {hero}. A pet's:
// const u32* {pet agent}; the query asks, with lparam u32* out, whether a
// commander shows the pet.
constexpr u32 UI_MSG_HERO_COMMANDER_CLOSE = 0x10000195;
constexpr u32 UI_MSG_HERO_COMMANDER_OPEN = 0x10000196;
constexpr u32 UI_MSG_PET_COMMANDER_CLOSE = 0x100001a8;
constexpr u32 UI_MSG_PET_COMMANDER_QUERY = 0x100001aa;
constexpr u32 UI_MSG_PET_COMMANDER_OPEN = 0x100001ab;
// The companion rosters' shared selection changed.
constexpr u32 UI_MSG_POSSE_SELECTION_CHANGED = 0x100001ae;  // none

// GmCtlSkList
// A remembered skill group opened or closed: const SkListGroupStateNote*
// {agent, view kind, group mode, group key, open}.
constexpr u32 UI_MSG_SKLIST_GROUP_STATE_CHANGED = 0x100001b1;
// The deck option menu's choice: const u32[8] {number preferences 34 and 35,
// flag preferences 73 to 77, the chosen value}.
constexpr u32 UI_MSG_SKLIST_DECK_OPTION_CHANGED = 0x1000018d;

// The party window's entries and the commander windows: a hero's commander
// closed or opened, and the query whether one shows the hero (const u32*
// {hero agent}, lparam u32* out); the same for a pet, and the pet's number
// query (const u32* {pet agent}, lparam u32* out number).
constexpr u32 UI_MSG_HERO_COMMANDER_CLOSED = 0x1000017f;  // const u32* {hero agent}
constexpr u32 UI_MSG_HERO_COMMANDER_QUERY = 0x10000180;
constexpr u32 UI_MSG_HERO_COMMANDER_OPENED = 0x10000181;  // const u32* {hero agent}
// A hero moved up a party number: const u32* {hero agent}.
constexpr u32 UI_MSG_HERO_NUMBER_CHANGED = 0x10000182;
constexpr u32 UI_MSG_PET_NUMBER_QUERY = 0x100001a2;
constexpr u32 UI_MSG_PET_COMMANDER_CLOSED = 0x100001a9;  // const u32* {pet agent}
constexpr u32 UI_MSG_PET_COMMANDER_OPENED = 0x100001ac;  // const u32* {pet agent}

// The battle guide chose a tournament's battle: const u32* {tournament key}.
constexpr u32 UI_MSG_PARTY_TOURNAMENT_CHOSEN = 0x100001a0;
// The party windows take a random team colour (none).
constexpr u32 UI_MSG_PARTY_TINT_RANDOM = 0x100001a7;

// GmViewInput
// Selection requests: {flags, agent} and {flags, player}. Flags: 0x1 double
// click (only with 0x2), 0x2 a click, 0x4 select without interacting.
constexpr u32 UI_MSG_SELECT_AGENT = 0x100000b0;
constexpr u32 UI_MSG_SELECT_PLAYER = 0x100000b1;

// ObGameSelect
// An observe request is over (none; nothing raises it yet).

// Second names: a client's code as the UI's frames read it, or sent by the UI
// with a record of its own.
// The game frame: the load screen may end (the cinematic client's start).
constexpr u32 UI_MSG_LOAD_SCREEN_READY = UI_MSG_CINEMATIC_PLAYING;
// The root and the pregame: the own agent entered the world.
constexpr u32 UI_MSG_OWN_AGENT_IN_WORLD = UI_MSG_OBSERVED_AGENT_CHANGED;


// The tournament window and the mission status lines: the window answers the
// query (lparam a u32* preset 0) with 1 while it is open, and broadcasts the
// lock with 1 when it opens and 0 when it closes.
constexpr u32 UI_MSG_STATUS_BUTTON_QUERY = 0x10000184;
constexpr u32 UI_MSG_STATUS_BUTTON_LOCK = 0x10000186;  // wparam 1 locked, 0 free

// The party search window broadcasts that it opened and closed (none), and
// answers the query (lparam a u32* preset 0) with 1 while it is open.
constexpr u32 UI_MSG_PARTY_SEARCH_OPENED = 0x100001d0;
constexpr u32 UI_MSG_PARTY_SEARCH_CLOSED = 0x100001d1;
constexpr u32 UI_MSG_PARTY_SEARCH_OPEN_QUERY = 0x100001d2;
// The mission's status line: const GmMissionStatusText* (ui/hud/GmMissionStatus.h).
constexpr u32 UI_MSG_MISSION_STATUS_TEXT = 0x1000013a;
// The help guide's history: the recent maps or skills changed (no payload).
constexpr u32 UI_MSG_HELP_GUIDE_MAPS_CHANGED = 0x10000192;
constexpr u32 UI_MSG_HELP_GUIDE_SKILLS_CHANGED = 0x10000193;

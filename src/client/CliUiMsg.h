#pragma once
// The notifications the game modules and the agent views broadcast to the UI,
// each code declared here once, with the record it carries (a record lives on
// the broadcaster's stack for the broadcast only). The UI's own codes are in
// ui/UiMsg.h. A second name for a code is an alias written by name.

#include "base/rtl/Types.h"
#include "engine/map/MapPath.h"

// Mission client.
constexpr u32 UI_MSG_CHAPTER_ACCESS_CHANGED = 0x10000006;   // none
// The mission client's notice (MsCliNoticeText) and the game channel's
// message 62 (CharMsgTitledText), alike word by word.
constexpr u32 UI_MSG_NOTICE_TEXT = 0x10000029;
constexpr u32 UI_MSG_FEATURED_READY = 0x10000084;           // const u32* {list kind, list page}
constexpr u32 UI_MSG_ENTRY_FLAGS_CHANGED = 0x10000089;      // none
constexpr u32 UI_MSG_CHARACTER_CREATE = 0x10000092;         // none
constexpr u32 UI_MSG_CHARACTER_CREATED = 0x10000093;        // const MsCliCharacterCreated*
constexpr u32 UI_MSG_CHARACTER_CREATE_FAILED = 0x10000094;  // const u32* {value}
constexpr u32 UI_MSG_MAP_LOAD = 0x10000095;                 // MsCliMapLoad*
constexpr u32 UI_MSG_MISSION_BYTE = 0x10000096;             // const u32* {value}
constexpr u32 UI_MSG_MISSION_STATE = 0x10000097;            // const u32* {0, flag}
constexpr u32 UI_MSG_SUMMARY_UPDATE = 0x10000098;           // const u32* {map id, value, extra}
constexpr u32 UI_MSG_CLOCK_REMOVED = 0x10000090;            // none
constexpr u32 UI_MSG_CLOCK_CHANGED = 0x10000091;            // const MsCliClockChanged*
constexpr u32 UI_MSG_PROGRESS_ADDED = 0x100000ab;           // const u32* {bar}
constexpr u32 UI_MSG_PROGRESS_REMOVED = 0x100000ac;         // const u32* {bar}
constexpr u32 UI_MSG_PROGRESS_CHANGED = 0x100000ad;         // const u32* {bar}
constexpr u32 UI_MSG_SCORE_BOX_ADDED = 0x100000ae;         // const MsCliScoreBoxAdded*
constexpr u32 UI_MSG_SCORE_BOX_REMOVED = 0x100000af;       // const u32* {box}
constexpr u32 UI_MSG_SERVER_TEXT = 0x1000009f;              // const char16_t*
constexpr u32 UI_MSG_PARTY_SERVER_TEXT = 0x100000a7;        // const char16_t*
constexpr u32 UI_MSG_DISTRICT_CHANGED = 0x100000c2;         // first value: the district
constexpr u32 UI_MSG_OBSERVE_LIST = 0x1000010c;             // none
constexpr u32 UI_MSG_OBSERVE_DONE = 0x1000010a;             // none: the observe request was answered, refused or timed out
constexpr u32 UI_MSG_TOURNAMENT_BANK_READY = 0x10000159;    // none
constexpr u32 UI_MSG_TOURNAMENT_ROUND = 0x1000015a;         // const u32* {tournament, round}
constexpr u32 UI_MSG_TOURNAMENT_NOTICE = 0x1000003a;        // const MsCliTournNotice*
constexpr u32 UI_MSG_GAME_CONNECTION_CLOSED = 0x1000010d;   // const u32* {reason}
constexpr u32 UI_MSG_GAME_CONNECTING = 0x1000010e;          // const u32* {map id, same map, notify value}
constexpr u32 UI_MSG_GAME_CONNECT_RESULT = 0x1000010f;      // const MsCliConnectResult*

// Item client (the rest of its notifications: client/ItCliApi.h).
constexpr u32 UI_MSG_ITEM_CHANGED = 0x100000F4;             // const u32* {item}, changed in place
constexpr u32 UI_MSG_ITEM_CREATED = 0x100000F5;             // const u32* {item}, new or replacing another
constexpr u32 UI_MSG_ITEM_REPLACED = 0x100000F8;            // const u32* {item}, replaced by itself
constexpr u32 UI_MSG_BOOK_OPEN = 0x100000f1;                // const u32* {book item, sound file id or 0}
constexpr u32 UI_MSG_BOOK_CLOSE = 0x100000f0;               // const u32* {sound file id or 0}
constexpr u32 UI_MSG_SKILL_TOME_OPEN = 0x10000100;          // const u32* {item, a, b}

// Character client.
// The own character changed: the outer UI enters the world view.
constexpr u32 UI_MSG_AGENT_INIT_REPORTING = 0x10000013;     // none
constexpr u32 UI_MSG_AGENT_NAME_CHANGED = 0x1000001E;       // const MsCliAgentName* {agent, name}
constexpr u32 UI_MSG_CONTROLLED_PLAYER = 0x10000021;        // const u32* {player index}
constexpr u32 UI_MSG_OWN_CHARACTER_CREATED = 0x1000002A;    // payload word: const ChCliOwnCharacter*
constexpr u32 UI_MSG_OWN_CHARACTER_RENAMED = 0x1000002B;    // payload word: const ChCliOwnCharacter*
constexpr u32 UI_MSG_OWN_CHARACTER_VALUES = 0x1000002C;     // payload word: const ChCliOwnCharacter*
constexpr u32 UI_MSG_AGENT_LEFT_SET = 0x10000037;           // const u32* {agent}
constexpr u32 UI_MSG_CONTROLLED_STOPPED = 0x1000004f;       // none
constexpr u32 UI_MSG_LAST_POSITION = 0x1000009E;            // const MapPos*

// Agent views: labels, floating texts and markers.
constexpr u32 UI_MSG_AGENT_FLOAT_TEXT = 0x1000000d;  // const AvFloatText*
constexpr u32 UI_MSG_AGENT_FLOAT_NUMBER = 0x1000000f;  // const AvFloatNumber*
constexpr u32 UI_MSG_AGENT_FLOAT_VALUE = 0x10000011;  // const AvFloatValue*
constexpr u32 UI_MSG_AGENT_LABEL_SHOW = 0x10000019;  // const AvLabelRecord*
constexpr u32 UI_MSG_AGENT_LABEL_HIDE = 0x1000001a;  // const AvLabelHide*
constexpr u32 UI_MSG_AGENT_LABEL_UPDATE = 0x1000001b;  // const AvLabelRecord*
// An agent's floating texts, numbers and model texts, and its speech bubbles,
// end at once.
constexpr u32 UI_MSG_AGENT_FLOAT_TEXT_CLEAR = 0x1000000e;  // const u32* {agent}
constexpr u32 UI_MSG_AGENT_FLOAT_NUMBER_CLEAR = 0x10000010;  // const u32* {agent}
constexpr u32 UI_MSG_AGENT_MODEL_TEXT_CLEAR = 0x10000012;  // const u32* {agent}
constexpr u32 UI_MSG_AGENT_SPEECH_CLEAR = 0x10000018;  // const u32* {agent}
// A coloured flash over the screen.
constexpr u32 UI_MSG_SCREEN_OVERLAY = 0x1000001f;  // const u32* {colour, 1}
// A character's marker kind; its status bytes (the professions).
constexpr u32 UI_MSG_AGENT_MARKER = 0x1000000a;  // const u32* {agent, kind}
// The own (or the observed) character lost health: const u32* {amount, skill
// (0: none)}.
constexpr u32 UI_MSG_DAMAGE_TAKEN = 0x1000000b;
constexpr u32 UI_MSG_AGENT_PROFESSIONS_CHANGED = 0x1000001d;  // const u32* {agent, a, b}

// Agent views: views added and removed, focus and observed agent.
constexpr u32 UI_MSG_AGENT_VIEW_ADDED = 0x10000007;  // wparam: the agent id
constexpr u32 UI_MSG_AGENT_VIEW_REMOVED = 0x10000008;  // wparam: the agent id
constexpr u32 UI_MSG_AGENT_VIEW_DESTROYED = 0x10000016;  // const u32* {agent id}
constexpr u32 UI_MSG_FOCUS_AGENT_CHANGED = 0x10000022;  // const u32* {agent id}
constexpr u32 UI_MSG_OBSERVED_AGENT_CHANGED = 0x1000006f;  // const AvObservedAgent*

// Agent views: the characters' state, skills and life (each payload's first
// word is the agent unless noted).
constexpr u32 UI_MSG_AGENT_STATE_CHANGED = 0x10000009;  // const u32* {agent, state & 0x8892, mask}
constexpr u32 UI_MSG_AGENT_INFO_CHANGED = 0x10000014;   // const u32* {agent, slot}
constexpr u32 UI_MSG_SKILL_EXECUTED = 0x10000024;       // const u32* {agent, skill}
constexpr u32 UI_MSG_SKILL_INTERRUPTED = 0x10000026;    // const u32* {agent, skill}
constexpr u32 UI_MSG_SKILL_WARMUP = 0x10000027;         // const u32* {agent, skill, impact time, length}
// The focus agent died and came back to life.
constexpr u32 UI_MSG_OWN_AGENT_DOWN = 0x1000008a;       // none
constexpr u32 UI_MSG_OWN_AGENT_UP = 0x1000008b;         // none

// Agent views: items. A pickup by the focus agent: const u32* {item id, 0}.
constexpr u32 UI_MSG_ITEM_PICKED_UP = 0x100000f3;

// Agent views: the selection.
constexpr u32 UI_MSG_TARGET_CHANGED = 0x10000020;  // const AvTargetChanged*

// Account client.
constexpr u32 UI_MSG_ACCT_FEATURE = 0x10000001;  // const u32* {key, total, used}
constexpr u32 UI_MSG_ACCT_HERO_CLEARED = 0x100000a4;  // const u32* {number}
constexpr u32 UI_MSG_ACCT_HERO_ADDED = 0x100000bb;  // const u32* {number, value, value2, value3}
constexpr u32 UI_MSG_ACCT_HEROES_REPLACED = 0x100000bc;  // none
constexpr u32 UI_MSG_ACCT_PVP_REMOVED = 0x100000a5;  // const u32* {row}
constexpr u32 UI_MSG_ACCT_PVP_CHANGED = 0x100000bd;  // const AcctCliPvpChanged*
constexpr u32 UI_MSG_ACCT_PVP_COMMITTED = 0x100000f9;  // none
constexpr u32 UI_MSG_ACCT_SKILL_CLEARED = 0x100000a6;  // const u32* {skill}
constexpr u32 UI_MSG_ACCT_SKILL_ADDED = 0x100000c0;  // const u32* {skill}
constexpr u32 UI_MSG_ACCT_SKILLS_REPLACED = 0x100000c1;  // none
constexpr u32 UI_MSG_ACCT_NOTICE = 0x100000c3;  // const char16_t*

// Account client: the template catalogue.
constexpr u32 UI_MSG_TEMPLATE_ADDED = 0x10000002;  // const AcctCliTemplateNote*
constexpr u32 UI_MSG_TEMPLATE_REMOVED = 0x10000003;  // const AcctCliTemplateNote*
constexpr u32 UI_MSG_TEMPLATE_LOADED = 0x10000004;  // const AcctCliTemplateKindNote*
constexpr u32 UI_MSG_TEMPLATE_REPLACED = 0x10000005;  // const AcctCliTemplateNote*

// Character client: attributes.
constexpr u32 UI_MSG_ATTRIBUTE_REMOVED = 0x1000002d;  // const u32* {agent, attribute}
constexpr u32 UI_MSG_ATTRIB_POINTS = 0x1000002e;  // const u32* {agent, free points}
constexpr u32 UI_MSG_ATTRIB_SECOND_VALUE = 0x1000002f;  // const u32* {agent, value}
constexpr u32 UI_MSG_ATTRIBUTE_CHANGED = 0x10000030;  // const ChCliAttribChanged*

// Character client: effects.
constexpr u32 UI_MSG_BUFF_TARGET_ADDED = 0x10000055;  // const u32* {agent, (pointer) entry}
constexpr u32 UI_MSG_BUFF_TARGET_EXTENDED = 0x10000056;  // const u32* {buff id, value, duration bits}
constexpr u32 UI_MSG_BUFF_TARGET_REMOVED = 0x10000057;  // payload word: the buff id
constexpr u32 UI_MSG_BUFF_SOURCE_ADDED = 0x10000062;  // const u32* {source agent, (pointer) entry}
constexpr u32 UI_MSG_BUFF_SOURCE_REMOVED = 0x10000063;  // const u32* {agent, buff id}

// Character client: agent events.
constexpr u32 UI_MSG_AGENT_EVENT_48 = 0x10000025;  // {agent, value}
constexpr u32 UI_MSG_AGENT_BUNDLE_HELD = 0x10000031;  // {agent, item}
constexpr u32 UI_MSG_AGENT_BUNDLE_DROPPED = 0x10000032;  // {agent}

// Character client: heroes.
constexpr u32 UI_MSG_HERO_ACTIVATED = 0x10000038;  // const ChCliHeroEntry*
constexpr u32 UI_MSG_HERO_ADDED = 0x10000039;  // const ChCliHeroRecord*
constexpr u32 UI_MSG_HERO_DEACTIVATED = 0x1000003b;  // const ChCliHeroEntry* (a copy)
constexpr u32 UI_MSG_HERO_DISABLED = 0x1000003c;  // const ChCliHeroRecord*
constexpr u32 UI_MSG_HERO_ENABLED = 0x1000003d;  // const ChCliHeroRecord*
constexpr u32 UI_MSG_HERO_VALUE = 0x1000003e;  // const ChCliHeroRecord*
constexpr u32 UI_MSG_HERO_TARGET = 0x1000003f;  // const ChCliHeroEntry*
constexpr u32 UI_MSG_HERO_MOVE_POINT = 0x1000009d;  // const ChCliHeroPoint*

// Character client: observer mode.
constexpr u32 UI_MSG_PLAYER_GROUP = 0x10000048;  // payload word: a player index
constexpr u32 UI_MSG_OBSERVER_RANK = 0x1000010b;  // const u32* {count, group words}

// Character client: pets.
constexpr u32 UI_MSG_PET_ADDED = 0x10000049;  // const u32* {pet agent, AI mode}
constexpr u32 UI_MSG_PET_REMOVED = 0x1000004a;  // payload word: the pet agent
constexpr u32 UI_MSG_PET_AI_MODE = 0x1000004b;  // const u32* {agent, AI mode}
constexpr u32 UI_MSG_PET_TARGET = 0x1000004c;  // const u32* {agent, target agent}
constexpr u32 UI_MSG_PET_NAME_CHANGED = 0x100000aa;  // payload word: the pet agent

// Character client: pools.
constexpr u32 UI_MSG_MORALE = 0x10000047;  // const u32* {agent, value}

// Character client: professions.
constexpr u32 UI_MSG_PROFESSION_SECONDARY_BITS = 0x1000004d;  // const u32* {agent, bits}
constexpr u32 UI_MSG_PROFESSION_CHANGED = 0x1000004e;  // const u32* {agent, primary, secondary}

// Character client: quests and map markers.
constexpr u32 UI_MSG_EXPLORED_CHANGED = 0x1000008d;  // none
constexpr u32 UI_MSG_MARKER_CHANGED = 0x1000008e;  // the key as payload word
constexpr u32 UI_MSG_MAP_STATE_MARKED = 0x100000bf;  // {bit, value}
constexpr u32 UI_MSG_MAP_STATE_CHANGED = 0x100000c4;  // none
constexpr u32 UI_MSG_QUEST_SET = 0x10000147;  // ChCliQuestNotice
constexpr u32 UI_MSG_QUEST_TEXTS = 0x10000148;  // ChCliQuestNotice
constexpr u32 UI_MSG_QUEST_ACTIVE_CLEARED = 0x10000149;  // none
constexpr u32 UI_MSG_QUEST_MOVED = 0x1000014a;  // ChCliQuestNotice
constexpr u32 UI_MSG_QUEST_REMOVED = 0x1000014b;  // {quest}
constexpr u32 UI_MSG_QUEST_ACTIVATED = 0x1000014c;  // ChCliQuestNotice
constexpr u32 UI_MSG_QUEST_MARKER = 0x1000014d;  // ChCliQuestNotice
constexpr u32 UI_MSG_LOG_ENTRY_ADDED = 0x10000153;  // ChCliLogEntryNotice
constexpr u32 UI_MSG_LOG_ENTRY_MARKED = 0x10000154;  // {entry}
constexpr u32 UI_MSG_LOG_ENTRY_TEXT = 0x10000155;  // {entry}

// Character client: scores.
constexpr u32 UI_MSG_SCORE_REBUILT = 0x10000157;  // none
constexpr u32 UI_MSG_SCORE_APPENDED = 0x10000158;  // payload word: the entry count

// Character client: skills.
constexpr u32 UI_MSG_SKILL_LEARNED = 0x10000051;  // const u32* {skill, copy index, -1}
constexpr u32 UI_MSG_SKILL_REPLACED = 0x10000054;  // payload word: the new skill
constexpr u32 UI_MSG_SKILLBAR_CHARGE_GAINED = 0x10000058;  // const u32* {agent, 25.0f bits}
constexpr u32 UI_MSG_SKILLBAR_CHARGE_CHANGED = 0x10000059;  // const u32* {agent}
constexpr u32 UI_MSG_SKILLBAR_SLOT_FLAG = 0x1000005a;  // const u32* {agent, slot, value}
constexpr u32 UI_MSG_SKILLBAR_PENDING = 0x1000005b;  // const u32* {agent, skill, copy, added}
constexpr u32 UI_MSG_SKILLBAR_ACTIVE = 0x1000005c;  // const u32* {agent, skill, copy, active}
// const u32* {agent, skill, copy, remaining s (float), total s (float), total s, 0}
constexpr u32 UI_MSG_SKILLBAR_RECHARGE = 0x1000005d;
constexpr u32 UI_MSG_SKILLBAR_CHANGED = 0x1000005e;  // const u32* {agent}
constexpr u32 UI_MSG_SKILLS_RESET = 0x1000005f;  // none
constexpr u32 UI_MSG_SKILL_LOST = 0x10000060;  // const u32* {skill, copy index}

// Character client: skill use.
constexpr u32 UI_MSG_SKILL_CAPTURE_OFFER = 0x10000052;  // const ChCliSkillOffer*
constexpr u32 UI_MSG_SKILL_CAPTURE_END = 0x10000053;  // none
constexpr u32 UI_MSG_SEALED_DECK = 0x10000061;  // payload word: the deck
constexpr u32 UI_MSG_SKILL_PLACE_OFFER = 0x100000a2;  // const u32* {agent, skill, known}
constexpr u32 UI_MSG_SKILL_UNLOCK_OFFER = 0x100000b7;  // const ChCliSkillOffer*

// Character client: titles.
constexpr u32 UI_MSG_TITLE_CHANGED = 0x10000065;  // payload word: the title number

// Character client: values.
constexpr u32 UI_MSG_PLAYER_TIER = 0x10000064;  // const u32* {player, tier}
constexpr u32 UI_MSG_CHAR_STAT_CHANGED = 0x10000066;  // payload word: the kind
constexpr u32 UI_MSG_CHAR_VALUE_1 = 0x10000067;  // .. _4 0x1000006A; none
constexpr u32 UI_MSG_VISIBILITY_FLAGS = 0x1000006b;  // const u32* {mask, new flags}
constexpr u32 UI_MSG_VALUE_PAIR = 0x1000006c;  // const u32* {value 1, value 2}
constexpr u32 UI_MSG_SERVER_BIT = 0x10000152;  // const ChCliServerBit*

// Character client: vendors.
constexpr u32 UI_MSG_TRANSACTION = 0x100000b2;  // const ChCliTransaction*
constexpr u32 UI_MSG_TRANSACTION_FAILED = 0x100000b3;  // const u32* {kind, value}
constexpr u32 UI_MSG_TRANSACTION_DONE = 0x100000b8;  // const u32* {kind}
constexpr u32 UI_MSG_TRANSACTION_VALUE = 0x100000b9;  // const u32* {15, value 1, value 2}

// Character client: the game channel's rows ("word" means the value itself
// is the payload word).
constexpr u32 UI_MSG_SERVER_NOTICE_53 = 0x10000028;  // word: const char16_t*
constexpr u32 UI_MSG_SERVER_VALUE_71 = 0x10000072;  // const u32* {value1, value2, agent}
constexpr u32 UI_MSG_SERVER_VALUE_72 = 0x10000073;  // const CharMsgPlaced*
constexpr u32 UI_MSG_SERVER_RECORD_79 = 0x1000014e;  // const CharMsgValueRecord*
constexpr u32 UI_MSG_SERVER_RECORD_109 = 0x1000014f;  // const CharMsgValueRecord*
constexpr u32 UI_MSG_SERVER_RECORD_152 = 0x10000151;  // const CharMsgFlaggedRecord*
constexpr u32 UI_MSG_SERVER_VALUE_108 = 0x10000034;  // const CharMsgScaled*
constexpr u32 UI_MSG_SERVER_VALUE_113 = 0x10000035;  // const u32* {value}
constexpr u32 UI_MSG_AGENT_SET_ADDED = 0x10000036;  // const u32* {agent}
constexpr u32 UI_MSG_SERVER_ENTRIES = 0x100000b4;  // const CharMsgEntries*
constexpr u32 UI_MSG_SERVER_TIMED = 0x100000de;  // const CharMsgTimed*
constexpr u32 UI_MSG_SERVER_VALUE_124 = 0x100000df;  // const u32* {value}
constexpr u32 UI_MSG_AGENT_KIND_0 = 0x10000040;  // const u32* {agent, value & 1, value & 2}
constexpr u32 UI_MSG_AGENT_KIND_1 = 0x10000041;  // const u32* {agent}
constexpr u32 UI_MSG_AGENT_KIND_2 = 0x10000042;  // const u32* {agent, value}
constexpr u32 UI_MSG_AGENT_KIND_3 = 0x10000043;  // none; 4 and 5 follow
constexpr u32 UI_MSG_OFFER_SHOW = 0x100000b5;  // const CharMsgOffer*
constexpr u32 UI_MSG_OFFER_SHOW_2 = 0x100000b6;  // const CharMsgOffer2*
constexpr u32 UI_MSG_SERVER_PAIRS = 0x1000009b;  // const CharMsgPairs*
constexpr u32 UI_MSG_SERVER_PAIR = 0x1000009c;  // const s32* {low, high, value}
constexpr u32 UI_MSG_AGENT_PAIR = 0x10000046;  // const u32* {agent, value}
constexpr u32 UI_MSG_LIST_SHOW = 0x10000150;  // const CharMsgList*
constexpr u32 UI_MSG_SERVER_NAMED_TEXT = 0x1000000c;  // const CharMsgNamedText*
constexpr u32 UI_MSG_SERVER_TEXT_167 = 0x10000017;  // const CharMsgValueText*
constexpr u32 UI_MSG_SERVER_TEXTS_194 = 0x10000156;  // const CharMsgTwoTexts*
constexpr u32 UI_MSG_SERVER_VALUE_249 = 0x100000ba;  // const u32* {value1, value2}
constexpr u32 UI_MSG_SERVER_NAME_255 = 0x1000006d;  // const CharMsgValueText*
constexpr u32 UI_MSG_CHAT_AGENT = 0x1000007f;  // const CharMsgChatAgent*
constexpr u32 UI_MSG_CHAT_NAMED = 0x10000080;  // const CharMsgChatNamed*
constexpr u32 UI_MSG_CHAT_PLAYER = 0x10000081;  // const CharMsgChatPlayer*

// Cinematics client.
constexpr u32 UI_MSG_CINEMATIC_CAMERA = 0x1000006e;  // CiCliCameraAsk*: the game view fills both
constexpr u32 UI_MSG_CINEMATIC_BLUR = 0x10000070;  // const float* {value x 0.32, seconds}
constexpr u32 UI_MSG_CINEMATIC_SHAKE = 0x10000071;  // const float* {value, value x 0.01, seconds}
constexpr u32 UI_MSG_CINEMATIC_EVENT = 0x10000074;  // const u32* {value, value 2}
constexpr u32 UI_MSG_CINEMATIC_PLAYING = 0x10000075;  // const u32* {1 when the server's begin order}
constexpr u32 UI_MSG_CINEMATIC_TEXT = 0x10000076;  // const CiCliText*
constexpr u32 UI_MSG_CINEMATIC_COMMAND = 0x10000077;  // const CiCliCommandValues*
constexpr u32 UI_MSG_CINEMATIC_ENDED = 0x10000079;  // none
constexpr u32 UI_MSG_CINEMATIC_STARTED = 0x1000007a;  // none
constexpr u32 UI_MSG_CINEMATIC_FADE_IN = 0x1000007b;  // const float* {seconds}
constexpr u32 UI_MSG_CINEMATIC_FADE_OUT = 0x1000007c;  // const CiCliFade*

// Chat client.
// One chat line to show: the coded string lives in the text ring for the
// broadcast only.
constexpr u32 UI_MSG_CHAT_LINE = 0x1000007e;  // const CommCliChatLine*

// Chat client: the completion names changed (a run of coded strings, each
// with its 0).
constexpr u32 UI_MSG_CHAT_NAMES_CHANGED = 0x1000007d;  // const CtChatNames*

// Friends list.
constexpr u32 UI_MSG_FRIEND_ADDED = 0x10000085;  // first: const FriendEntry*
constexpr u32 UI_MSG_FRIEND_ERROR = 0x10000086;  // none
constexpr u32 UI_MSG_FRIEND_REMOVED = 0x10000087;  // first: the slot
constexpr u32 UI_MSG_FRIEND_CHANGED = 0x10000088;  // first: const FriendChanged*

// Gadget and dialog client.
// A dialog's answer from the gadget client (GdCliDialogText) or the game
// channel (CharMsgKindText), alike word by word.
constexpr u32 UI_MSG_DIALOG_TEXT = 0x100000a0;
constexpr u32 UI_MSG_GADGET_MESSAGE = 0x100000a1;  // const GdCliSaid* {0, value, text}
// The gadget client's message and the game channel's dialog: {kind, agent,
// text or null}, GdCliSaid and CharMsgDialog (alike word by word).
constexpr u32 UI_MSG_DIALOG_OPEN = 0x100000a3;

// Guild client.
constexpr u32 UI_MSG_ALLIANCE_MEMBER_ADDED = 0x100000c5;  // const GuildAllianceRecord*
constexpr u32 UI_MSG_ALLIANCE_MEMBER_REMOVED = 0x100000c6;  // const u32* {guild index}
constexpr u32 UI_MSG_ALLIANCE_CLEARED = 0x100000c7;  // none
constexpr u32 UI_MSG_GUILD_UPDATED = 0x100000c8;  // const GuCliGuildUpdated*
constexpr u32 UI_MSG_GUILD_CLEARED = 0x100000c9;  // none
constexpr u32 UI_MSG_GUILD_HALLS_READY = 0x100000ca;  // none
constexpr u32 UI_MSG_GUILD_DATA_READY = 0x100000cb;  // none
constexpr u32 UI_MSG_GUILD_MEMBER_TYPE = 0x100000cc;  // const u32* {type}
constexpr u32 UI_MSG_GUILD_RECORD_LONG = 0x100000cd;  // const u32* {guild index}
constexpr u32 UI_MSG_GUILD_RECORD = 0x100000ce;  // const u32* {guild index}
constexpr u32 UI_MSG_GUILD_FIFTH_CHANGED = 0x100000cf;  // const u32* {value}
constexpr u32 UI_MSG_GUILD_EVENT = 0x100000d0;  // const GuildEvent*
constexpr u32 UI_MSG_GUILD_THIRD_CHANGED = 0x100000d1;  // const u32* {third, fourth}
constexpr u32 UI_MSG_GUILD_INVITE_ADDED = 0x100000d2;  // const GuildInvitation*
constexpr u32 UI_MSG_GUILD_INVITE_REMOVED = 0x100000d3;  // const u32* {slot}
constexpr u32 UI_MSG_GUILD_STATUS_CHANGED = 0x100000d4;  // const u32* {guild index, status}
constexpr u32 UI_MSG_GUILD_MEMBER_ADDED = 0x100000d5;  // const GuildRosterEntry*
constexpr u32 UI_MSG_GUILD_MEMBER_REMOVED = 0x100000d6;  // const u32* {slot}
constexpr u32 UI_MSG_GUILD_MEMBER_CHANGED = 0x100000d7;  // const GuCliMemberChanged*
constexpr u32 UI_MSG_GUILD_HALL_MAP = 0x100000d8;  // const u32* {map id}
constexpr u32 UI_MSG_GUILD_BULLETIN = 0x100000d9;  // const GuCliBulletin*
constexpr u32 UI_MSG_GUILD_FIRST_CHANGED = 0x100000da;  // const u32* {value}
constexpr u32 UI_MSG_GUILD_SECOND_CHANGED = 0x100000db;  // const u32* {value}
constexpr u32 UI_MSG_GUILD_REQUEST_RESULT = 0x100000dc;  // const u32* {request id, code}
constexpr u32 UI_MSG_GUILD_SERVER_NOTICE = 0x100000dd;  // none

// Item client. Payloads are u32 records in the order given.
constexpr u32 UI_MSG_BAG_ADDED = 0x100000e0;  // agent, bag index, item
constexpr u32 UI_MSG_BAG_COMPACTED = 0x100000e1;  // agent, bag index
constexpr u32 UI_MSG_BAGS_SWAPPED = 0x100000e2;  // agent, index a, index b
constexpr u32 UI_MSG_BAG_REMOVED = 0x100000e3;  // agent, bag index
constexpr u32 UI_MSG_BAG_RESIZED = 0x100000e4;  // agent, bag index, slot count
constexpr u32 UI_MSG_WEAPON_SET_ACTIVE = 0x100000e6;  // agent, set
constexpr u32 UI_MSG_ITEM_SERVER_VALUE = 0x100000e7;  // 0, value
constexpr u32 UI_MSG_WEAPON_SET_CHANGED = 0x100000e8;  // agent, set
constexpr u32 UI_MSG_GOLD_CHANGED = 0x100000e9;  // agent, gold
constexpr u32 UI_MSG_STORAGE_GOLD_CHANGED = 0x100000ea;  // agent, gold
constexpr u32 UI_MSG_ITEM_ADDED = 0x100000eb;  // agent, item, bag index, slot
constexpr u32 UI_MSG_ITEM_EQUIPPED = 0x100000ec;  // agent, item, slot, shown
constexpr u32 UI_MSG_ITEM_WEAPON_SETS = 0x100000ed;  // agent, item, mask
constexpr u32 UI_MSG_ITEM_REMOVED = 0x100000ee;  // agent, item, bag index, slot
constexpr u32 UI_MSG_ITEM_UNEQUIPPED = 0x100000ef;  // agent, item, slot
constexpr u32 UI_MSG_MARKET_LIST_CHANGED = 0x100000f2;  // list, count
constexpr u32 UI_MSG_ITEM_DESTROYED = 0x100000f6;  // item
constexpr u32 UI_MSG_INVENTORY_BLOCK = 0x100000f7;  // agent
constexpr u32 UI_MSG_ITEM_UPDATED = 0x10000103;  // item
constexpr u32 UI_MSG_ITEM_FILES_READY = 0x10000104;  // item
// Salvage and upgrade: the server's requests and their ends.
constexpr u32 UI_MSG_SALVAGE_REQUEST = 0x100000fa;  // agent, item, a, b, c
constexpr u32 UI_MSG_SALVAGE_CLOSE = 0x100000fb;  // none
constexpr u32 UI_MSG_SALVAGE_NOTICE = 0x100000fc;  // none
constexpr u32 UI_MSG_SALVAGE_DONE = 0x100000fd;  // none
constexpr u32 UI_MSG_SALVAGE_DONE_2 = 0x100000fe;  // value
constexpr u32 UI_MSG_UPGRADE_CONFIRM = 0x10000105;  // agent, value, a, b, c
constexpr u32 UI_MSG_UPGRADE_OPEN = 0x10000106;  // a, b
constexpr u32 UI_MSG_UPGRADE_CLOSE = 0x10000107;  // none

// Mission client: the skill files.
constexpr u32 UI_MSG_SKILL_FILES_READY = 0x10000110;  // const MsCliSkillFiles*

// Party client: commands and results.
constexpr u32 UI_MSG_PARTY_BATTLES_CHANGED = 0x10000113;  // none
constexpr u32 UI_MSG_PARTY_ENTER_FAILED = 0x10000114;  // const PyCliCodeText*
constexpr u32 UI_MSG_PARTY_BATTLE_MODE = 0x10000115;  // const u32* {1 or 0}
constexpr u32 UI_MSG_PARTY_ERROR = 0x10000116;  // const PyCliCodeText*
constexpr u32 UI_MSG_PARTY_OPTION_CHANGED = 0x10000117;  // const u32* {flag}
constexpr u32 UI_MSG_PARTY_OFFER_IN_ADDED = 0x1000011d;  // const u32* {party}
constexpr u32 UI_MSG_PARTY_OFFER_OUT_ADDED = 0x1000011e;  // const u32* {party}
constexpr u32 UI_MSG_PARTY_ACTIVE = 0x10000127;  // const u32* {1 or 0}
constexpr u32 UI_MSG_PARTY_SERVER_FLAG_SET = 0x10000128;  // none
constexpr u32 UI_MSG_PARTY_READY_FAILED = 0x10000129;  // const PyCliCodeText*
constexpr u32 UI_MSG_PARTY_NOTICE = 0x1000012a;  // const PyCliNotice*
constexpr u32 UI_MSG_PARTY_CHOICE_LIST = 0x1000012b;  // const PyCliChoiceList*
constexpr u32 UI_MSG_PARTY_OBSERVER_FLAG = 0x1000012c;  // none
constexpr u32 UI_MSG_PARTY_STATE_ACTIVE = 0x1000012d;  // const u32* {1 or 0}
constexpr u32 UI_MSG_PARTY_OFFER_REMOVED = 0x1000012e;  // const u32* {party, reason 0-3}
constexpr u32 UI_MSG_PARTY_COMMAND_RESULT = 0x10000137;  // const PyCliCommandResult*
constexpr u32 UI_MSG_PARTY_RESULT_TEXT = 0x1000013b;  // const PyCliCodeText*

// Party client: the member model.
constexpr u32 UI_MSG_PARTY_OWN_SET = 0x10000111;  // const u32* {party id as received, leader flag}
constexpr u32 UI_MSG_PARTY_MARK_CHANGED = 0x10000112;  // const u32* {player, agent, cleared player}
constexpr u32 UI_MSG_PARTY_HENCHMAN_ADDED = 0x10000118;  // const PyCliHenchmanNote*
constexpr u32 UI_MSG_PARTY_HENCHMAN_REMOVED = 0x10000119;  // const u32* {party, agent}
constexpr u32 UI_MSG_PARTY_HENCHMEN_CLEARED = 0x1000011a;  // const u32* {party}
constexpr u32 UI_MSG_PARTY_HERO_ADDED = 0x1000011b;  // const PyCliHeroNote*
constexpr u32 UI_MSG_PARTY_HERO_REMOVED = 0x1000011c;  // const u32* {party, hero, owner, hero value}
constexpr u32 UI_MSG_PARTY_LEADER_CHANGED = 0x1000011f;  // none
constexpr u32 UI_MSG_PARTY_PLAYER_JOINED = 0x10000120;  // const PyCliPlayerNote*
constexpr u32 UI_MSG_PARTY_PLAYER_FLAG0_ON = 0x10000121;  // const PyCliPlayerNote*
constexpr u32 UI_MSG_PARTY_PLAYER_FLAG2_OFF = 0x10000122;  // const PyCliPlayerNote*
constexpr u32 UI_MSG_PARTY_PLAYER_FLAG0_OFF = 0x10000123;  // const PyCliPlayerNote*
constexpr u32 UI_MSG_PARTY_PLAYER_FLAG2_ON = 0x10000124;  // const PyCliPlayerNote*
constexpr u32 UI_MSG_PARTY_PLAYER_LEFT = 0x10000125;  // const u32* {party, player}
constexpr u32 UI_MSG_PARTY_PLAYER_FLAG1_CHANGED = 0x10000126;  // const PyCliPlayerNote*
constexpr u32 UI_MSG_PARTY_VALUE_CHANGED = 0x1000012f;  // const u32* {party, value}
constexpr u32 UI_MSG_PARTY_MINION_ADDED = 0x10000138;  // const PyCliMinionNote*
constexpr u32 UI_MSG_PARTY_MINION_REMOVED = 0x10000139;  // const u32* {party, agent}

// Party client: party search.
constexpr u32 UI_MSG_PARTY_SEARCH_ADDED = 0x10000130;  // const PartySearchEntry*
constexpr u32 UI_MSG_PARTY_SEARCH_OWN_ENTRY = 0x10000131;  // const u32* {own entry id}
constexpr u32 UI_MSG_PARTY_SEARCH_REMOVED = 0x10000132;  // const u32* {entry index}
constexpr u32 UI_MSG_PARTY_SEARCH_CHANGED = 0x10000133;  // const PyCliSearchChange*
constexpr u32 UI_MSG_PARTY_SEARCH_REQUEST_IN = 0x10000134;  // const u32* {from entry}
constexpr u32 UI_MSG_PARTY_SEARCH_REQUEST_GONE = 0x10000135;  // const u32* {the other entry}
constexpr u32 UI_MSG_PARTY_SEARCH_REQUEST_OUT = 0x10000136;  // const u32* {to entry}

// Trade client.
constexpr u32 UI_MSG_TRADE_ITEM_ADDED = 0x10000101;  // const u32* {item id}
constexpr u32 UI_MSG_TRADE_ITEM_REMOVED = 0x10000102;  // const u32* {item id}
constexpr u32 UI_MSG_TRADE_CLOSED = 0x1000015b;  // none
constexpr u32 UI_MSG_TRADE_PARTNER_GOLD = 0x1000015c;  // const u32* {gold}
constexpr u32 UI_MSG_TRADE_ENDED = 0x1000015d;  // none
constexpr u32 UI_MSG_TRADE_STARTED = 0x1000015e;  // const u32* {by the partner, partner id}
constexpr u32 UI_MSG_TRADE_PARTNER_READY = 0x1000015f;  // none
constexpr u32 UI_MSG_TRADE_PARTNER_RESET = 0x10000160;  // none
constexpr u32 UI_MSG_TRADE_NOTICE = 0x10000161;  // none
constexpr u32 UI_MSG_TRADE_VALUE = 0x10000162;  // const u32* {value}
constexpr u32 UI_MSG_TRADE_REQUEST_REFUSED = 0x10000163;  // none
constexpr u32 UI_MSG_TRADE_REQUEST_DONE = 0x10000164;  // none

// Preferences.
constexpr u32 UI_MSG_PREF_CHANGED = 0x1000013d;  // {flag index, new value}
constexpr u32 UI_MSG_PREF_NUMBER_CHANGED = 0x1000013e;  // {number index, stored value}
constexpr u32 UI_MSG_PREF_RECORD_CHANGED = 0x1000013f;  // {window index, const PrWindowPos*}

// {text, second line or null, 0, -1.0, colour}
struct MsCliNoticeText {
    const char16_t* text;
    const char16_t* second;
    u32 b;
    float duration;
    u32 colour;
};

struct MsCliCharacterCreated {
    u32 key[4];
    const char16_t* name;
    u32 value;
    u32 dataCount;
    const u8* data;
};

struct MsCliConnectResult {
    u32 result;
    u8 address[24];
    u32 extra;
};

// A listener that cannot load the map clears *position.
struct MsCliMapLoad {
    const char16_t* fileName;  // the map file's file-id name
    u32 mapId;
    u32 instanceType;
    float x;
    float y;
    float angle;
    u32 value;
    MapPos** position;
};

struct MsCliAgentName {
    u32 agent;
    const char16_t* name;
};

// Second names: the same code from another sender, with its own record.
constexpr u32 UI_MSG_HERO_AI_MODE = UI_MSG_TOURNAMENT_NOTICE;  // const ChCliHeroEntry*
constexpr u32 UI_MSG_SERVER_VALUE_70 = UI_MSG_CINEMATIC_BLUR;  // const u32* {value1, value2}
constexpr u32 UI_MSG_OWN_AGENT_RELOADED = UI_MSG_AGENT_VIEW_ADDED;  // word: the agent

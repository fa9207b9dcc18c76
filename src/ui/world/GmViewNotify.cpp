/*
 * Turns client notifications into what the world view shows: overhead texts and plates, speech
 * bubbles, chat lines, queued popups, windows and screen effects. GmViewNotifyRegister subscribes
 * the view to the codes, and GmViewNotifyRoute later hands each code to a handler, which checks
 * its record before use and then creates, updates or destroys child frames. Some handlers
 * broadcast a second code that comes back through the same router. Beyond the child frames, state
 * lives in the view flags and in two file statics that track which optional codes are registered.
 * Records passed on to frames and queues are often stack locals, so they are valid only during the
 * call.
 */
#include "ui/world/GmViewNotify.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

#include "avatars/AvAgent.h"
#include "avatars/AvApi.h"
#include "avatars/AvSelect.h"
#include "base/rtl/Log.h"
#include "base/rtl/Str.h"
#include "client/ChCliApi.h"
#include "client/ChCliHero.h"
#include "client/ChCliObserver.h"
#include "client/ChCliQuest.h"
#include "client/ChCliValues.h"
#include "client/ChCliSkillUse.h"
#include "client/ChCliVendor.h"
#include "client/CharMsg.h"
#include "client/CliUiMsg.h"
#include "client/CommCli.h"
#include "client/CtApi.h"
#include "client/FriendApi.h"
#include "client/FriendTable.h"
#include "client/GdCliApi.h"
#include "client/GuCliApi.h"
#include "client/ItCliApi.h"
#include "net/gc/GcApi.h"
#include "frames/FrTimer.h"
#include "client/MsCliApi.h"
#include "client/PyCliCmd.h"
#include "client/PyCliParty.h"
#include "client/PyCliSearch.h"
#include "const/ConstMission.h"
#include "const/ConstSkill.h"
#include "engine/controls/CtlText.h"
#include "frames/FrApi.h"
#include "frames/FrContent.h"
#include "frames/FrText.h"
#include "ui/game/merchant/VnFrame.h"
#include "graphics/d3d9/PostProcManager.h"
#include "platform/storage/File.h"
#include "sound/SndMain.h"
#include "text/TextApi.h"
#include "text/TextEncode.h"
#include "ui/game/book/BkMain.h"
#include "ui/game/controls/CreditsWindow.h"
#include "ui/UiFrameQueue.h"
#include "ui/UiMsg.h"
#include "ui/UiAccountFeatureHelpers.h"
#include "ui/controls/UiCtlDistrict.h"
#include "ui/controls/UiCtlDlg.h"
#include "ui/controls/UiCtlTip.h"
#include "ui/hud/GmAgentDialogue.h"
#include "ui/hud/GmAnim.h"
#include "ui/hud/GmChat.h"
#include "ui/hud/GmLabel.h"
#include "ui/hud/GmHint.h"
#include "ui/hud/GmNotifyText.h"
#include "ui/hud/GmQuestComplete.h"
#include "ui/hud/GmUnlockBlurb.h"
#include "ui/hud/GmOverlay.h"
#include "ui/overhead/AtBase.h"
#include "ui/overhead/AtModelFloat.h"
#include "ui/overhead/AtMonolog.h"
#include "ui/overhead/AtName.h"
#include "ui/overhead/AtParty.h"
#include "ui/world/GmApi.h"
#include "ui/game/tournament/AtnMain.h"
#include "ui/world/GmPerson.h"
#include "ui/world/GmViewInput.h"
#include "ui/game/inventory/InvAccount.h"
#include "ui/game/party/PtFrame.h"
#include "ui/game/score/ScoreSummary.h"
#include "ui/game/windows/GmTrade.h"
#include "ui/game/windows/GmDeckBuilder.h"
#include "ui/world/GmViewWindows.h"
#include "ui/hud/GmStartMenuBase.h"

// The two senders of one code pass records that agree word by word.
static_assert(sizeof(MsCliNoticeText) == sizeof(CharMsgTitledText) &&
              offsetof(MsCliNoticeText, second) == offsetof(CharMsgTitledText, text) &&
              offsetof(MsCliNoticeText, duration) == offsetof(CharMsgTitledText, duration) &&
              offsetof(MsCliNoticeText, colour) == offsetof(CharMsgTitledText, value2));
static_assert(sizeof(CharMsgDialog) == sizeof(GdCliSaid) && offsetof(CharMsgDialog, agent) == offsetof(GdCliSaid, value) &&
              offsetof(CharMsgDialog, text) == offsetof(GdCliSaid, text));

namespace {

// Parameter slots of TextFormat: a plain string goes in slot 7 and a number in slot 1 of the
// formatted text.
constexpr u32 kStr1 = 7, kNum1 = 1;
// Coded strings nested in a text fill its first and second text parameters.
constexpr u32 kCoded1 = 10, kCoded2 = 11;
// Text 8 serves as a wrapper whose string slot takes a plain string, which turns it into coded
// text. Text 3 stands in for a name or skill that cannot be resolved.
constexpr u32 kLiteralText = 8, kUnknownText = 3;
constexpr u32 kChatKindError = 7, kChatKindNotice = 10, kChatKindHero = 11, kChatKindSkill = 5;
// Agent ids are accepted from 1 to 0xFFFFFF. The overhead children get their ids from a base plus
// the agent, so an id from the server is checked against this limit before it becomes a child id.
constexpr u32 kAgentLimit = 0x1000000;
// A bit in word 4 of the mission row. For speech bubbles it counts only in instance type 1;
// OnStatChanged tests the same bit in any instance type.
constexpr u32 kMapFlagNoBubbles = 0x40000;
constexpr u32 kErrorSound = 230194;
// Row numbers for GmViewWindowShow. The frame of a row is the view's child kGmChildWindowFirst +
// row, which is how the handlers find out whether a window is already open.
constexpr u32 kRowAnnouncement = 7, kRowAutoTourn = 9, kRowDeckBuilder = 10, kRowDye = 11, kRowFeatBoard = 12,
              kRowHairStyle = 15, kRowHelpGuide = 16, kRowInvAccount = 18, kRowMercenaries = 24,
              kRowPartyBattle = 27, kRowSkillCapture = 43, kRowSkillPlace = 44, kRowSkillTome = 45, kRowVote = 56;

// Factors of one screen effect as GmViewScreenEffectCompute uses them: p[0] scales the amount,
// p[1] is the scale reached at full strength, p[2] scales the first distortion value, p[3] and
// p[4] pass through unchanged, and p[5] scales the colour weight.
struct Preset {
    float p[6];
    u8 colour[3];  // as the table lists them
};
// Indexed directly by the preset number from the server. GmViewScreenEffectCompute repeats the
// bound 9 as a literal, so a new row needs that check changed too.
constexpr Preset kPresets[9] = {
    {{0.6f, 1.01f, 0.015f, 3.4f, 2.0f, 0.75f}, {0, 92, 255}},
    {{0.8f, 1.02f, 0.04f, 0.75758f, 1.0f, 0.0f}, {255, 255, 255}},
    {{0.6f, 1.01f, 0.01f, 2.57570f, 0.5f, 1.0f}, {67, 149, 0}},
    {{0.6f, 1.01f, 0.01f, 1.75750f, 0.5f, 1.0f}, {120, 120, 252}},
    {{0.8f, 1.02f, 0.04f, 1.2f, 2.0f, 1.0f}, {28, 240, 248}},
    {{0.9f, 1.04f, 0.04f, 0.75758f, 1.0f, 0.0f}, {255, 255, 255}},
    {{0.7f, 1.04f, 0.02f, 1.6f, 1.0f, 0.75f}, {18, 95, 237}},
    {{0.6f, 1.01f, 0.01f, 0.75758f, 0.5f, 1.0f}, {67, 149, 0}},
    {{0.6f, 1.01f, 0.01f, 0.75758f, 0.5f, 1.0f}, {120, 120, 252}},
};

// The codes of these rows, each registered at the view's creation (the
// skill-use codes and the speech code follow their own rules).
constexpr u32 kCodes[] = {
    UI_MSG_AGENT_VIEW_ADDED, UI_MSG_AGENT_STATE_CHANGED, UI_MSG_AGENT_FLOAT_TEXT, UI_MSG_AGENT_FLOAT_TEXT_CLEAR,
    UI_MSG_AGENT_FLOAT_NUMBER, UI_MSG_AGENT_FLOAT_NUMBER_CLEAR, UI_MSG_AGENT_FLOAT_VALUE,
    UI_MSG_AGENT_MODEL_TEXT_CLEAR, UI_MSG_AGENT_SPEECH_CLEAR, UI_MSG_AGENT_LABEL_SHOW, UI_MSG_AGENT_LABEL_HIDE,
    UI_MSG_AGENT_LABEL_UPDATE, UI_MSG_PLAYER_GROUP, UI_MSG_CHAT_AGENT, UI_MSG_CHAT_PLAYER, UI_MSG_AGENT_HOVER,
    UI_MSG_TARGET_CHANGED, UI_MSG_SERVER_VALUE_108, UI_MSG_SCREEN_OVERLAY, UI_MSG_ACCT_FEATURE,
    UI_MSG_SERVER_NAMED_TEXT, UI_MSG_MOTION_MONITOR, UI_MSG_SERVER_NOTICE_53, UI_MSG_NOTICE_TEXT, UI_MSG_CHAT_LINE,
    UI_MSG_WHISPER_TO, UI_MSG_MISSION_BYTE, UI_MSG_CREDITS_OPEN, UI_MSG_SERVER_TEXT, UI_MSG_QUEST_SET,
    UI_MSG_SERVER_TIMED, UI_MSG_SERVER_VALUE_124, UI_MSG_ACCT_HERO_ADDED, UI_MSG_ACCT_PVP_CHANGED,
    UI_MSG_MAP_STATE_MARKED, UI_MSG_ACCT_SKILL_ADDED, UI_MSG_PARTY_OBSERVER_FLAG, UI_MSG_PARTY_ERROR,
    UI_MSG_PARTY_SEARCH_REQUEST_IN, UI_MSG_HERO_AI_MODE, UI_MSG_GUILD_INVITE_ADDED, UI_MSG_EXAMINE_TOGGLE,
    UI_MSG_EXAMINE_REQUEST, UI_MSG_ROOT_NOTICE_REQUEST, UI_MSG_AGENT_KIND_0, UI_MSG_AGENT_KIND_1,
    UI_MSG_STATUS_BUTTON_SECONDARY, UI_MSG_AUTO_TOURN_TOGGLE, UI_MSG_AGENT_KIND_2, UI_MSG_AGENT_KIND_3,
    UI_MSG_HAIR_STYLE_OPEN, UI_MSG_MERCENARY_ROSTER_OPEN, UI_MSG_HELP_GUIDE_OPEN, UI_MSG_SKILL_CAPTURE_OFFER,
    UI_MSG_SKILL_PLACE_OFFER, UI_MSG_DIALOG_OPEN, UI_MSG_TRANSACTION, UI_MSG_SERVER_NAME_255,
    UI_MSG_CHAR_STAT_CHANGED, UI_MSG_SKILLBAR_EDIT, UI_MSG_DYE_OPEN, UI_MSG_SKILL_TOME_OPEN, UI_MSG_BOOK_OPEN,
    UI_MSG_SERVER_TEXTS_194, UI_MSG_SERVER_RECORD_79, UI_MSG_SERVER_RECORD_109, UI_MSG_LIST_SHOW,
    UI_MSG_SERVER_RECORD_152, UI_MSG_SERVER_BIT, UI_MSG_ENTRY_FLAGS_CHANGED, UI_MSG_DISTRICT_CHANGED,
    UI_MSG_GUILD_UPDATED, UI_MSG_GUILD_CLEARED, UI_MSG_GUILD_MEMBER_CHANGED, UI_MSG_FRIEND_CHANGED,
    UI_MSG_GADGET_MESSAGE,
};
// Kept out of kCodes because they are registered only while s_skillTexts is on; the toggle adds
// and removes them as a group.
constexpr u32 kSkillCodes[] = {UI_MSG_SKILL_CANCELED, UI_MSG_SKILL_EXECUTED, UI_MSG_AGENT_EVENT_48,
                               UI_MSG_SKILL_INTERRUPTED, UI_MSG_SKILL_WARMUP};

// States for each code how to read its w. With kGmPayAgent w is the value itself, which may also
// be a player id or a stat number, not just an agent. With kGmPayPointers and size 0 it is a text
// pointer. A code lives in three places that must agree: this table, a registration list and the
// switch in GmViewNotifyRoute.
constexpr GmViewNotifyDescriptor kRows[] = {
    {UI_MSG_AGENT_VIEW_ADDED, kGmPayAgent, 0},
    {UI_MSG_AGENT_STATE_CHANGED, kGmPayRecord, 12},
    {UI_MSG_AGENT_FLOAT_TEXT, kGmPayPointers, sizeof(AvFloatText)},
    {UI_MSG_AGENT_FLOAT_TEXT_CLEAR, kGmPayRecord, 4},
    {UI_MSG_AGENT_FLOAT_NUMBER, kGmPayPointers, sizeof(AvFloatNumber)},
    {UI_MSG_AGENT_FLOAT_NUMBER_CLEAR, kGmPayRecord, 4},
    {UI_MSG_AGENT_FLOAT_VALUE, kGmPayRecord, sizeof(AvFloatValue)},
    {UI_MSG_AGENT_MODEL_TEXT_CLEAR, kGmPayRecord, 4},
    {UI_MSG_SERVER_TEXT_167, kGmPayPointers, sizeof(CharMsgValueText)},
    {UI_MSG_AGENT_SPEECH_CLEAR, kGmPayRecord, 4},
    {UI_MSG_AGENT_LABEL_SHOW, kGmPayPointers, sizeof(AvLabelRecord)},
    {UI_MSG_AGENT_LABEL_HIDE, kGmPayRecord, sizeof(AvLabelHide)},
    {UI_MSG_AGENT_LABEL_UPDATE, kGmPayPointers, sizeof(AvLabelRecord)},
    {UI_MSG_PLAYER_GROUP, kGmPayAgent, 0},
    {UI_MSG_CHAT_AGENT, kGmPayPointers, sizeof(CharMsgChatAgent)},
    {UI_MSG_CHAT_PLAYER, kGmPayPointers, sizeof(CharMsgChatPlayer)},
    {UI_MSG_AGENT_HOVER, kGmPayAgent, 0},
    {UI_MSG_TARGET_CHANGED, kGmPayRecord, sizeof(AvTargetChanged)},
    {UI_MSG_SERVER_VALUE_108, kGmPayRecord, sizeof(CharMsgScaled)},
    {UI_MSG_SCREEN_OVERLAY, kGmPayRecord, 8},
    {UI_MSG_ACCT_FEATURE, kGmPayRecord, 12},
    {UI_MSG_SERVER_NAMED_TEXT, kGmPayPointers, sizeof(CharMsgNamedText)},
    {UI_MSG_MOTION_MONITOR, kGmPayPointers, sizeof(GmAnimRecord)},
    {UI_MSG_SERVER_NOTICE_53, kGmPayPointers, 0},
    {UI_MSG_NOTICE_TEXT, kGmPayPointers, sizeof(MsCliNoticeText)},
    {UI_MSG_CHAT_LINE, kGmPayPointers, sizeof(CommCliChatLine)},
    {UI_MSG_WHISPER_TO, kGmPayPointers, 0},
    {UI_MSG_MISSION_BYTE, kGmPayRecord, 4},
    {UI_MSG_CREDITS_OPEN, kGmPayNone, 0},
    {UI_MSG_SERVER_TEXT, kGmPayPointers, 0},
    {UI_MSG_QUEST_SET, kGmPayRecord, sizeof(ChCliQuestNotice)},
    {UI_MSG_SERVER_TIMED, kGmPayPointers, sizeof(CharMsgTimed)},
    {UI_MSG_SERVER_VALUE_124, kGmPayRecord, 4},
    {UI_MSG_ACCT_HERO_ADDED, kGmPayRecord, 16},
    {UI_MSG_ACCT_PVP_CHANGED, kGmPayPointers, 16},
    {UI_MSG_MAP_STATE_MARKED, kGmPayRecord, 8},
    {UI_MSG_ACCT_SKILL_ADDED, kGmPayRecord, 4},
    {UI_MSG_PARTY_OBSERVER_FLAG, kGmPayNone, 0},
    {UI_MSG_PARTY_ERROR, kGmPayPointers, sizeof(PyCliCodeText)},
    {UI_MSG_PARTY_SEARCH_REQUEST_IN, kGmPayRecord, 4},
    {UI_MSG_HERO_AI_MODE, kGmPayRecord, sizeof(ChCliHeroEntry)},
    {UI_MSG_GUILD_INVITE_ADDED, kGmPayRecord, sizeof(GuildInvitation)},
    {UI_MSG_EXAMINE_TOGGLE, kGmPayNone, 0},
    {UI_MSG_EXAMINE_REQUEST, kGmPayNone, 0},
    {UI_MSG_ROOT_NOTICE_REQUEST, kGmPayNone, 0},
    {UI_MSG_AGENT_KIND_0, kGmPayRecord, 12},
    {UI_MSG_AGENT_KIND_1, kGmPayRecord, 4},
    {UI_MSG_STATUS_BUTTON_SECONDARY, kGmPayRecord, 4},
    {UI_MSG_AUTO_TOURN_TOGGLE, kGmPayNone, 0},
    {UI_MSG_AGENT_KIND_2, kGmPayRecord, 8},
    {UI_MSG_AGENT_KIND_3, kGmPayNone, 0},
    {UI_MSG_HAIR_STYLE_OPEN, kGmPayNone, 0},
    {UI_MSG_MERCENARY_ROSTER_OPEN, kGmPayNone, 0},
    {UI_MSG_HELP_GUIDE_OPEN, kGmPayNone, 0},
    {UI_MSG_SKILL_CAPTURE_OFFER, kGmPayPointers, 40},
    {UI_MSG_SKILL_PLACE_OFFER, kGmPayRecord, 12},
    {UI_MSG_DIALOG_OPEN, kGmPayPointers, sizeof(CharMsgDialog)},
    {UI_MSG_TRANSACTION, kGmPayPointers, sizeof(ChCliTransaction)},
    {UI_MSG_SERVER_NAME_255, kGmPayPointers, sizeof(CharMsgValueText)},
    {UI_MSG_CHAR_STAT_CHANGED, kGmPayAgent, 0},
    {UI_MSG_SKILLBAR_EDIT, kGmPayAgent, 0},
    {UI_MSG_DYE_OPEN, kGmPayPointers, 16},
    {UI_MSG_SKILL_TOME_OPEN, kGmPayRecord, 12},
    {UI_MSG_BOOK_OPEN, kGmPayRecord, 8},
    {UI_MSG_SERVER_TEXTS_194, kGmPayPointers, sizeof(CharMsgTwoTexts)},
    {UI_MSG_SERVER_RECORD_79, kGmPayPointers, sizeof(CharMsgValueRecord)},
    {UI_MSG_SERVER_RECORD_109, kGmPayPointers, sizeof(CharMsgValueRecord)},
    {UI_MSG_LIST_SHOW, kGmPayPointers, sizeof(CharMsgList)},
    {UI_MSG_SERVER_RECORD_152, kGmPayPointers, sizeof(CharMsgFlaggedRecord)},
    {UI_MSG_SERVER_BIT, kGmPayPointers, sizeof(ChCliServerBit)},
    {UI_MSG_ENTRY_FLAGS_CHANGED, kGmPayNone, 0},
    {UI_MSG_DISTRICT_CHANGED, kGmPayRecord, 4},
    {UI_MSG_GUILD_UPDATED, kGmPayPointers, 16},
    {UI_MSG_GUILD_CLEARED, kGmPayNone, 0},
    {UI_MSG_GUILD_MEMBER_CHANGED, kGmPayPointers, sizeof(GuCliMemberChanged)},
    {UI_MSG_FRIEND_CHANGED, kGmPayPointers, sizeof(FriendChanged)},
    {UI_MSG_GADGET_MESSAGE, kGmPayPointers, sizeof(GdCliSaid)},
    {UI_MSG_SKILL_CANCELED, kGmPayRecord, 8},
    {UI_MSG_SKILL_EXECUTED, kGmPayRecord, 8},
    {UI_MSG_AGENT_EVENT_48, kGmPayRecord, 8},
    {UI_MSG_SKILL_INTERRUPTED, kGmPayRecord, 8},
    {UI_MSG_SKILL_WARMUP, kGmPayRecord, 16},
};

// On or off for the skill-use chat lines. It outlives a single view: a view created later
// registers the skill codes again if this is set.
u32 s_skillTexts = 0;
// Mirrors whether UI_MSG_SERVER_TEXT_167 is registered on the current view, so that repeated
// cinematic notices neither register it twice nor remove it twice.
u32 s_speechRegistered = 0;

u32 Child(u32 view, u32 id) {
    return FrameGetChild(view, id);
}

// Fetches the first child again after each destruction until none is left. The loop stops when
// FrameDestroy fails, because the same child would otherwise be found again without end.
void DestroyAll(u32 view, u32 id) {
    // The toolkit allows several children under one id.
    for (u32 c = FrameGetChild(view, id); c; c = FrameGetChild(view, id))
        if (!FrameDestroy(c)) break;
}

// Agent 0 is refused silently, as it simply means no agent; an id of 0x1000000 or more is refused
// with a log line that names the caller's purpose.
bool AgentFits(u32 agent, const char* what) {
    if (agent && agent < kAgentLimit) return true;
    if (agent) LogPrintA(2, "GmView: %s for agent %u, past the agent ids", what, agent);
    return false;
}

// Null when the map id lies past the mission table, so callers go through RowWord instead of
// indexing the row themselves.
const u32* MissionRow() {
    const u32 map = MsCliGetMapId();
    return map < kConstMissionCount ? ConstMissionGet(map) : nullptr;
}

// A map without a row reads as 0 in each word. Flag tests then come out as not set, and
// comparisons with nonzero values do not match.
u32 RowWord(u32 word) {
    const u32* row = MissionRow();
    return row ? row[word] : 0;
}

// Wraps a plain string as coded text, so it can be nested in other formats or concatenated with
// texts from the tables.
const u16* Literal(const char16_t* text) {
    return TextFormat(kLiteralText, {TextStr(kStr1, text)});
}

// Never returns a null name of its own accord: agent 0, a missing name, an empty one and one that
// is not coded text all fall back to the unknown text, so callers can nest the result without
// checking.
const u16* AgentName(u32 agent) {
    const u16* name = agent ? ChCliGetAgentName(agent) : nullptr;
    // A name from the server that is no coded text would stop the decoder.
    return name && *name && TextIsCodedString(TextChars(name)) ? name : TextGet(kUnknownText);
}

// Callers pass addresses of local records in w. Such a pointer dies when the caller returns, so a
// receiver must not keep it.
void Broadcast(u32 code, uintptr_t w, uintptr_t l = 0) {
    FrameBroadcast(code, w, l);
}

// Sounds are requested by archive file id; the id is first turned into the name form that SndPlay
// takes.
void PlaySound(u32 file, u32 flags) {
    char16_t name[8] = {};
    FileIdToName(file, name);
    SndPlay(name, flags);
}

// An overhead attachment over an agent: child kind base + agent, layer -7.
u32 Attach(u32 view, u32 base, u32 agent, u32 style, FrProc proc, uintptr_t param) {
    // param usually points to a descriptor on the caller's stack, so proc has to take what it
    // needs while the frame is being created. The result is 0 when creation fails, and no layer is
    // set then.
    const u32 f = FrameCreate(view, style, GmViewChildIdFromKey(base, agent), proc, param, nullptr);
    if (f) FrameSetLayer(f, kAtLayer);
    return f;
}

// ---- Agents and overhead attachments.

void OnFloatText(u32 view, uintptr_t w) {
    const auto* r = GmViewPayload<AvFloatText>(w, "a floating text");
    if (!r || !AgentFits(r->agentId, "a floating text")) return;
    // The agent views' record, read by position; its text is {text id, number}.
    const u16* text = r->data ? TextFormat(r->data[0], {TextNum(kNum1, r->data[1])}) : nullptr;
    // A record without data still creates the attachment, with a null text. Otherwise data[0]
    // picks the text and data[1] fills its number slot.
    const AtFloatDesc d{r->agentId, r->a, text, r->source, r->b, r->c};
    Attach(view, kAtBaseFloat, d.agent, 0, AtFloatProc, uintptr_t(&d));
}

void OnFloatNumber(u32 view, uintptr_t w) {
    const auto* r = GmViewPayload<AvFloatNumber>(w, "a floating number");
    if (!r || !AgentFits(r->agentId, "a floating number")) return;
    // The record's field names do not line up with the descriptor's: its kind becomes the label
    // font, while the descriptor's kind comes from c. Go by these assignments when changing either
    // structure.
    AtModelNumberDesc d{};
    d.agent = r->agentId;
    d.kind = r->c;
    d.label = r->text ? reinterpret_cast<const u16*>(r->text) : nullptr;
    d.labelFont = r->kind;
    // A skill's number shows the skill's icon (or its name above it).
    d.icon = r->style ? &r->skill : nullptr;
    // The icon pointer set above leads into the sender's record, not to a copy, so it is valid
    // only while this notification is being handled. Style 0 means no icon, and the pointer stays
    // null.
    d.iconMode = r->style;
    d.source = r->b;
    // The record carries the number unsigned; the cast restores its sign, so 0xFFFFFFFF arrives as
    // -1.
    d.value = s32(r->a);
    Attach(view, kAtBaseFloat, d.agent, 0, AtModelNumberProc, uintptr_t(&d));
}

void OnModelText(u32 view, uintptr_t w) {
    const auto* r = GmViewPayload<AvFloatValue>(w, "a model text");
    if (!r || !AgentFits(r->agentId, "a model text")) return;
    // The agent views name the text by its id.
    AtModelTextDesc d{};
    d.agent = r->agentId;
    d.kind = r->d;
    d.text = TextGet(r->a);
    d.colour = r->b;
    d.font = r->c;
    // The record's zero8 is passed on as the source, whatever its name suggests.
    d.source = r->zero8;
    Attach(view, kAtBaseFloat, d.agent, 0, AtModelTextProc, uintptr_t(&d));
}

// Clears one family of attachments over an agent, chosen by base. Floating texts, numbers and
// model texts share kAtBaseFloat, so a clear code for one of them removes the other two kinds over
// that agent as well.
void OnClear(u32 view, u32 base, uintptr_t w) {
    const u32* r = GmViewPayload<u32>(w, "a clearing");
    if (r && AgentFits(*r, "a clearing")) DestroyAll(view, GmViewChildIdFromKey(base, *r));
}

// Fills the descriptor by position, so the order here must follow the member order of AtNameDesc.
// Showing and updating a plate both go through it and therefore cannot drift apart.
AtNameDesc NameDesc(const AvLabelRecord& r) {
    return {r.agentId, r.show, r.show2, r.name, r.priority, r.colour, r.nameSpare, r.highlighted,
            r.title,   r.titleColour, r.titleSpare};
}

void OnNameShow(u32 view, uintptr_t w) {
    const auto* r = GmViewPayload<AvLabelRecord>(w, "a name plate");
    if (!r || !AgentFits(r->agentId, "a name plate")) return;
    const AtNameDesc d = NameDesc(*r);
    // The plate gets the id that OnNameUpdate and the hide code compute from the same base and
    // agent; that shared id is the only link between them.
    Attach(view, kAtBasePlate, d.agent, 256, AtNameProc, uintptr_t(&d));
}

void OnNameUpdate(u32 view, uintptr_t w) {
    const auto* r = GmViewPayload<AvLabelRecord>(w, "a name plate");
    if (!r || !AgentFits(r->agentId, "a name plate")) return;
    const AtNameDesc d = NameDesc(*r);
    // An update for an agent without a plate is dropped; it does not create one.
    if (const u32 plate = Child(view, GmViewChildIdFromKey(kAtBasePlate, d.agent)))
        FrameSendMessage(plate, AtNameMsgSet, uintptr_t(&d), 0);
}

// Bubbles are withheld only when both conditions hold. Instance type 1 on a map with bit 0x40000
// gives false; type 0 on the same map gives true. A map without a row has no flags and so allows
// them.
bool BubblesHere() {
    return !(MsCliGetInstanceType() == 1 && (RowWord(4) & kMapFlagNoBubbles));
}

void OnChatAgent(u32 view, uintptr_t w) {
    const auto* r = GmViewPayload<CharMsgChatAgent>(w, "a chat line");
    // Bubbles come from channels 1 and 11 only. Channel 11 is also what OnNpcDialogueLine puts in
    // its broadcast, so a dialogue line that is not queued ends up as a bubble here.
    if (!r || r->zero || (r->channel != 1 && r->channel != 11) || !BubblesHere()) return;
    GmViewSpeechBubble(view, r->agent, r->text, 3000, 0);
}

void OnChatPlayer(u32 view, uintptr_t w) {
    const auto* r = GmViewPayload<CharMsgChatPlayer>(w, "a chat line");
    if (!r || (r->channel != 1 && r->channel != 3 && r->channel != 11) || !BubblesHere()) return;
    // The player id is checked before it is used to look up the agent. A player who has no agent
    // at the moment gets no bubble, and nothing is logged.
    if (r->player > kChCliMaxPlayerId) return;
    // Player lines ask for a shortened bubble (last argument 1), agent lines for the full text;
    // both stay for 3000 ms.
    if (const u32 agent = ChCliGetPlayerAgentId(r->player)) GmViewSpeechBubble(view, agent, r->text, 3000, 1);
}

void OnSpeech(u32 view, uintptr_t w) {
    const auto* r = GmViewPayload<CharMsgValueText>(w, "a speech");
    // For this code zero1 holds the display time in milliseconds and zero2 the shorten flag,
    // despite their names. A null or plain text is dealt with in GmViewSpeechBubble.
    if (r) GmViewSpeechBubble(view, r->value, reinterpret_cast<const u16*>(r->text), r->zero1, r->zero2);
}

// Examining goes out as a chat command, both for a single request and for target changes while
// examine mode is on.
void Examine(u32 agent) {
    char16_t line[17];
    StrPrintfW(line, 17, u"/.examine %u", agent);
    CommCliSendText(line, 0);
}

void OnHover(uintptr_t w) {
    const u32 agent = u32(w);
    // An agent that is 0 or no longer valid only clears the held flag; the hovered agent itself is
    // not reset on that path.
    if (agent && AvIsAgentValid(agent)) {
        GmViewSetFlagBits(kGmViewHoverHeld, 1);
        AvSetHover(agent);
    } else {
        GmViewSetFlagBits(kGmViewHoverHeld, 0);
    }
}

// True for an agent of nonzero type that belongs to another player and whose allegiance is not 3.
// The zero test comes first so that agent 0 is never looked up.
bool TradeCandidate(u32 agent) {
    if (!agent || AvGetType(agent) == 0) return false;
    const u32 owner = GmApiAgentOwner(agent);
    return owner && owner != MsCliGetPlayerId() && GmApiAgentAllegiance(agent) != 3;
}

void OnTargetChanged(u32 view, uintptr_t w) {
    const auto* r = GmViewPayload<AvTargetChanged>(w, "a target change");
    if (!r) return;
    // May be 0 when nothing is targeted; the steps below each treat that case on their own.
    const u32 agent = r->marked;
    if (const u32 button = Child(view, kGmChildBtnTrade)) {
        const u32 trade = Child(view, kGmChildTrade);
        // A missing trade window counts as not busy, so the message is sent only when the window
        // exists.
        const bool busy = trade && FrameSendMessage(trade, GM_TRADE_MSG_IS_BUSY, 0, 0);
        // Passes 1 when the target can be traded with and no trade is busy, and 0 otherwise. This
        // runs on each target change, so the button follows the target.
        GmViewChildSetHidden(view, kGmChildBtnTrade, TradeCandidate(agent) && !busy ? 1 : 0, kGmHideOwn);
        (void)button;
    }
    if (r->markedChanged) {
        GmViewSetFlagBits(kGmViewMouseMoved, 0);
        // The hover follows the new target, and agent 0 clears it. A nonzero agent that is not
        // valid leaves the hover as it was.
        if (!agent || AvIsAgentValid(agent)) AvSetHover(agent);
    }
    // Does not depend on markedChanged: while examine mode is on, a notification with a target
    // sends the command even if the target is the same.
    if ((GmViewGetFlags() & kGmViewExamine) && agent) Examine(agent);
}

// ---- Camera and screen effects.

void OnScreenEffect(uintptr_t w) {
    const auto* r = GmViewPayload<CharMsgScaled>(w, "a screen effect");
    if (r) GmViewScreenEffect(r->value, r->scaled);
}

void OnOverlay(u32 view, uintptr_t w) {
    if (!GmViewPayload<u32>(w, "a screen overlay")) return;
    // w goes straight in as the creation parameter, so the overlay reads the sender's record while
    // it is being created.
    const u32 f = FrameCreate(view, 128, kGmChildOverlay, GmOverlayProc, w, nullptr);
    if (!f) {
        LogPrintA(2, "GmView: the screen overlay was not created");
        return;
    }
    FrameSetLayer(f, 1);
    FrameFade(f, 0.5f, 0, 0.25f, 5);
}

// ---- Texts, popups and heads-up queues.

void OnFeature(uintptr_t w) {
    const u32* r = GmViewPayload<u32>(w, "an unlock");
    if (!r) return;
    // The bound is checked before the id reaches the feature helpers: 130 passes, 131 is logged
    // and dropped.
    if (r[0] > 130) {
        LogPrintA(2, "GmView: unlock kind %u is past the table", r[0]);
        return;
    }
    const u32 kind = UiAccountFeatureKindOf(r[0]);
    // An unlock without a kind, or with a count of 0 below, is normal and produces no message and
    // no log line.
    if (kind == kUiAccountFeatureNone) return;
    if (const u32 count = UiAccountFeatureCount(kind))
        CommCliShowText(kChatKindNotice, TextFormat(1728, {TextNum(kNum1, count),
                                                           TextCoded(kCoded1, TextGet(UiAccountFeatureGetName(kind)))}));
}

void OnNpcDialogueLine(u32 view, uintptr_t w) {
    const auto* r = GmViewPayload<CharMsgNamedText>(w, "a dialogue line");
    if (!r) return;
    const u32 id = r->kind ? kGmChildNpcDialogue1 : kGmChildNpcDialogue2;
    const u32 queue = Child(view, id);
    // A line takes one of two paths. If its queue exists and this check allows it, the line
    // becomes a queued dialogue frame. Otherwise it is broadcast as agent chat on channel 11 and
    // can appear as a speech bubble.
    if (queue && GmViewChildHiddenFor(id, kGmHideCustomise)) {
        UiChildRequest request{r->kind ? 0u : 1024u, r->value, GmAgentDialogueProc, w};
        u32 out = 0;
        FrameSendMessage(queue, UI_QUEUE_MSG_ADD, uintptr_t(&request), uintptr_t(&out));
        return;
    }
    const CharMsgChatAgent line{11, reinterpret_cast<const u16*>(r->text), r->name, r->value, 0};
    Broadcast(UI_MSG_CHAT_AGENT, uintptr_t(&line));
}

// The animation monitor is found by its name: title banners share its id.
void OnMotionMonitor(u32 view, uintptr_t w) {
    u32 monitor = FrameFindChildByNameHash(view, StrHashIW(u"AnimMonitor"));
    if (!monitor) {
        monitor = FrameCreate(view, 0, kGmChildBanner, GmAnimMonitorProc, 0, u"AnimMonitor");
        if (!monitor) return;
        FrameApplyLayout(view, u"GmView");
    }
    // Sent under the same code whether the monitor was just created or already there, so the
    // record that caused the creation is played too.
    FrameSendMessage(monitor, UI_MSG_MOTION_MONITOR, w, 0);
}

void OnSkillUse(u32 code, uintptr_t w) {
    const u32* r = GmViewPayload<u32>(w, "a skill use");
    if (!r) return;
    // The default serves UI_MSG_SKILL_CANCELED, which has no case of its own. The verbs carry
    // their own spaces, because the parts are joined without any.
    const char16_t* verb = u" canceled ";
    switch (code) {
        case UI_MSG_SKILL_EXECUTED: verb = u" executed "; break;
        case UI_MSG_AGENT_EVENT_48: verb = u" used "; break;
        case UI_MSG_SKILL_INTERRUPTED: verb = u" was interrupted while using "; break;
        case UI_MSG_SKILL_WARMUP: verb = u" is warming up "; break;
        default: break;
    }
    // r[0] is the agent and r[1] the skill. A skill id past the table shows the unknown text
    // instead of indexing out of range.
    const u16* skill = r[1] < kConstSkillCount ? TextGet(ConstSkillGet(r[1])->name) : TextGet(kUnknownText);
    const u16* text = TextConcat(TextConcat(AgentName(r[0]), Literal(verb)), skill);
    CommCliShowText(kChatKindSkill, text);
}

void OnCredits(u32 view, uintptr_t w) {
    const u32* r = GmViewPayload<u32>(w, "a credits category");
    if (!r) return;
    // Credits that are already open stay as they are; the new category is not applied to them.
    if (Child(view, kGmChildCredits)) return;
    const u32 f = FrameCreate(view, 128, kGmChildCredits, CreditsWindowProc, 0, nullptr);
    if (!f) return;
    FrameSetLayer(f, -4);
    FrameSendMessage(f, CREDITS_MSG_FILL, *r, 0);
}

// Uses the same window procedure as OnCredits but under another child id, inside a dialog and with
// the fixed category 5. The two can therefore be open side by side.
void OnCreditsOpen(u32 view) {
    if (Child(view, kGmChildCreditsDialog)) return;
    const u32 f = FrameCreate(view, 1056, kGmChildCreditsDialog, CreditsWindowProc, 0, nullptr);
    if (!f) return;
    FramePushHandler(f, UiCtlDlgProc, 89);
    FrameSetRect(f, {362, 234}, {300, 300});
    FrameSendMessage(f, CREDITS_MSG_FILL, 5, 0);
}

void QueueAdd(u32 view, u32 id, FrProc proc, uintptr_t param) {
    const u32 queue = Child(view, id);
    if (!queue) return;
    // The request and its out value live on this stack frame, so the queue has to read them before
    // FrameSendMessage returns.
    UiChildRequest request{0, 0, proc, param};
    u32 out = 0;
    FrameSendMessage(queue, UI_QUEUE_MSG_ADD, uintptr_t(&request), uintptr_t(&out));
}

void OnQuest(uintptr_t w) {
    const auto* r = GmViewPayload<ChCliQuestNotice>(w, "a quest");
    ChCliQuestInfo info{};
    if (!r || !ChCliGetQuestInfo(r->quest, &info) || !info.text1 || !*info.text1) return;
    // The quest's name may be coded or plain; a plain one is wrapped first, since the format below
    // nests it as coded text.
    const u16* name = TextIsCodedString(info.text1) ? reinterpret_cast<const u16*>(info.text1) : Literal(info.text1);
    const u16* text = TextFormat(1735, {TextCoded(kCoded1, name)});
    // Does not draw anything itself: the broadcast comes back through GmViewNotifyRoute as
    // UI_MSG_SERVER_TEXT and is added to the notify text queue there.
    Broadcast(UI_MSG_SERVER_TEXT, uintptr_t(TextChars(text)));
}

void OnHint(u32 view, uintptr_t w) {
    const auto* r = GmViewPayload<CharMsgTimed>(w, "a hint");
    if (!r) return;
    const u32 hint = Child(view, kGmChildHint);
    if (!hint) {
        LogPrintA(2, "GmView: a hint without its Hint child");
        return;
    }
    if (!GmViewChildHiddenFor(kGmChildHint, kGmHideCustomise)) return;
    u32 shown = 0;
    // The record's flags act as the hint's key in the queue. A hint already there under that key
    // is not added again, and OnHintClose hides it by the same key.
    FrameSendMessage(hint, UI_QUEUE_MSG_GET_CHILD, r->flags, uintptr_t(&shown));
    if (shown) return;
    UiChildRequest request{0, r->flags, GmHintProc, w};
    u32 out = 0;
    FrameSendMessage(hint, UI_QUEUE_MSG_ADD, uintptr_t(&request), uintptr_t(&out));
}

void OnHintClose(u32 view, uintptr_t w) {
    const u32* r = GmViewPayload<u32>(w, "a hint's end");
    const u32 hint = Child(view, kGmChildHint);
    if (r && hint && GmViewChildHiddenFor(kGmChildHint, kGmHideCustomise))
        FrameSendMessage(hint, UI_QUEUE_MSG_HIDE_CHILD, *r, 0);
}

// kind tells the blurb which record w is: 0 a hero, 1 a PvP change, 2 a map state, 3 a skill. The
// values are fixed by the calls in GmViewNotifyRoute.
void OnUnlockBlurb(u32 view, u32 kind, uintptr_t w) {
    if (!GmViewPayload<u32>(w, "an unlock")) return;
    // A map state whose second word is 0 is not announced.
    if (kind == 2 && !reinterpret_cast<const u32*>(w)[1]) return;
    u32 queue = Child(view, kGmChildUnlockBlurb);
    if (!queue) {
        // Static, so the address handed to the queue stays valid after this function returns,
        // unlike the request records below.
        static const u32 kPriority = 1;
        queue = FrameCreate(view, 0, kGmChildUnlockBlurb, UiFrameQueueProc, uintptr_t(&kPriority), u"UnlockBlurb");
        if (!queue) return;
        FrameApplyLayout(view, u"GmView-Popup");
    }
    const GmUnlockBlurbParam param{kind, w};
    UiChildRequest request{0, 0, GmUnlockBlurbProc, uintptr_t(&param)};
    u32 out = 0;
    FrameSendMessage(queue, UI_QUEUE_MSG_ADD, uintptr_t(&request), uintptr_t(&out));
}

void OnRedirect(u32 view) {
    // A repeated notification replaces the dialog: the old one goes first, so two never stand
    // under the same id.
    DestroyAll(view, kGmChildRedirect);
    const u32 f = FrameCreate(view, 0, kGmChildRedirect, PtRedirectProc, 0, u"DlgRedirect");
    if (!f) return;
    FramePushHandler(f, UiCtlTipProc, 0);
    FrameSetLayer(f, 2);
    FrameApplyLayout(view, u"GmView-Popup");
}

void OnPartyError(uintptr_t w) {
    const auto* r = GmViewPayload<PyCliCodeText>(w, "a party error");
    if (r && r->text) CommCliShowText(kChatKindError, r->text);
}

void OnSearchRequest(uintptr_t w) {
    const u32* r = GmViewPayload<u32>(w, "a party search request");
    if (!r) return;
    const PartySearchEntry* e = PyCliGetSearchEntry(*r);
    if (!e) {
        LogPrintA(2, "GmView: a party search request from entry %u, which is not known", *r);
        return;
    }
    CommCliShowText(kChatKindNotice, TextFormat(57793, {TextCoded(kCoded1, Literal(e->name))}));
}

// The tournament store sends its notices on the hero code: only a record of
// the hero store is a hero's.
void OnHeroMode(uintptr_t w) {
    // w is compared as an address and not read until it matches an entry of the hero store,
    // because the other sender's record has a different shape.
    if (!w) return;
    u32 cursor = 0;
    const ChCliHeroEntry* hero = nullptr;
    while (const ChCliHeroEntry* e = ChCliNextHeroEntry(&cursor))
        if (uintptr_t(e) == w) hero = e;
    if (!hero) return;
    // The three modes select neighbouring texts: mode 0 gives 56359 and mode 2 gives 56361. A
    // larger value would name an unrelated text, so it is refused.
    if (hero->aiMode > 2) {
        LogPrintA(2, "GmView: hero mode %u is past the modes", hero->aiMode);
        return;
    }
    CommCliShowText(kChatKindHero, TextFormat(1643, {TextCoded(kCoded1, AgentName(hero->agent)),
                                                     TextCoded(kCoded2, TextGet(56359 + hero->aiMode))}));
}

void OnGuildInvite(uintptr_t w) {
    const auto* r = GmViewPayload<GuildInvitation>(w, "a guild invitation");
    if (!r) return;
    // The names are read within their fields: a record without a terminator
    // must not lead the read past it.
    const auto field = [](const char16_t* f, size_t units) {
        // std::find stops at the terminator or at the field's end, so a name that fills the whole
        // field is taken in full and the copy gets its own terminator.
        return std::u16string(f, std::find(f, f + units, u'\0'));
    };
    const std::u16string guildName = field(r->guildName, std::size(r->guildName));
    const std::u16string inviterName = field(r->inviterName, std::size(r->inviterName));
    const u16* guild = Literal(guildName.c_str());
    const u16* who = TextFormat(kLiteralText, {TextStr(kStr1, inviterName.c_str())});
    const u16* text = nullptr;
    // Kind 0 names only the inviter; kinds 1 and 2 put the guild in the first coded slot and the
    // inviter in the second. An unknown kind leaves before the null text could be shown.
    switch (r->kind) {
        case 0: text = TextFormat(32919, {TextCoded(kCoded1, who)}); break;
        case 1: text = TextFormat(1844, {TextCoded(kCoded1, guild), TextCoded(kCoded2, who)}); break;
        case 2: text = TextFormat(32920, {TextCoded(kCoded1, guild), TextCoded(kCoded2, who)}); break;
        default: LogPrintA(2, "GmView: guild invitation kind %u is not known", r->kind); return;
    }
    CommCliShowText(kChatKindNotice, text);
}

// Open only to accounts with entry flag 8. OnEntryFlags switches the mode off again when that flag
// is lost.
void OnExamineToggle() {
    if (!MsCliHasEntryFlag8()) return;
    const u32 on = !(GmViewGetFlags() & kGmViewExamine);
    GmViewSetFlagBits(kGmViewExamine, on);
    CommCliShowText(kChatKindNotice, Literal(on ? u"Examine mode enabled." : u"Examine mode disabled."));
}

void OnExamineRequest() {
    if (!MsCliHasEntryFlag8()) return;
    if (const u32 agent = AvGetHoverOrSelected()) Examine(agent);
}

// ---- Windows opened or closed.

void OnFeatBoard(u32 view, uintptr_t w) {
    const u32* r = GmViewPayload<u32>(w, "a feat board");
    if (!r || Child(view, kGmChildWindowFirst + kRowFeatBoard)) return;
    // The board gets its record as a message after it has been created, not as the creation
    // parameter. A board that is already open is left untouched by the check above.
    if (const u32 f = GmViewWindowShow(view, kRowFeatBoard, 1, 0)) FrameSendMessage(f, UI_MSG_AGENT_KIND_2, w, 0);
}

void OnSkillPlace(u32 view, uintptr_t w) {
    const u32* r = GmViewPayload<u32>(w, "a skill placement");
    if (!r) return;
    // Other NPC windows are closed before the new agent is set and the window shown, so only the
    // latest NPC conversation stays open.
    GmViewNpcWindowsClose(view);
    GmViewSetVendorAgent(r[0]);
    GmViewWindowShow(view, kRowSkillPlace, 1, w);
}

void OnDialog(u32 view, uintptr_t w) {
    const auto* r = GmViewPayload<CharMsgDialog>(w, "a dialog");
    if (!r) return;
    // A null or empty text is the signal to close the dialog, not an error; the vendor agent is
    // left unchanged in that case.
    if (!r->text || !*r->text) {
        GmViewWindowShow(view, kGmRowNpcInteract, 0, 0);
        return;
    }
    GmViewNpcWindowsClose(view);
    GmViewWindowShow(view, kGmRowNpcInteract, 1, w);
    GmViewSetVendorAgent(r->agent);
}

void OnVendor(u32 view, uintptr_t w) {
    const auto* r = GmViewPayload<ChCliTransaction>(w, "a vendor");
    if (!r) return;
    // Kind 6 has a window of its own; the other kinds share the vendor window, whose pages arrive
    // as separate notifications.
    const u32 row = r->kind == 6 ? kGmRowNpcInteract2 : kGmRowVendor;
    const u32 id = kGmChildWindowFirst + row;
    // The first page of a new transaction discards the old window, so later lookups find none and
    // build it afresh. Pages with isNew 0 join the window that is already there.
    if (r->isNew) {
        DestroyAll(view, id);
        GmViewSetVendorAgent(r->agent);
        GmViewNpcWindowsClose(view);
    }
    u32 window = Child(view, id);
    if (r->kind != 6) {
        const u32 big = r->kind == 8 || r->kind == 9;
        const bool existed = window != 0;
        // The window's user value remembers whether it has the big layout. A page is simply added
        // if the window is already big or the page does not need it. A small window that receives
        // kind 8 or 9 falls through and is enlarged first. So kind 8 after kind 1 changes the
        // layout, but kind 1 after kind 8 does not shrink it.
        if (window && (FrameGetUserValue(window) || !big)) {
            FrameSendMessage(window, VN_FRAME_MSG_ADD_PAGE, w, 0);
            return;
        }
        if (!window) window = GmViewWindowShow(view, row, 1, 0);
        if (!window) return;
        FrameSetUserValue(window, big);
        if (big) {
            FrameApplyLayout(view, u"GmView-Vendor-Big");
            FrameSetHandlerFlags(window, UiCtlDlgProc, 4, 0);
        } else {
            FrameApplyLayout(view, u"GmView-Vendor");
            GmViewWindowPlacementRestore(window, 1, 1, kGmVendorSlot);
        }
        // An enlarged window already has its title, so it only receives the page; the title below
        // is for windows opened by this call.
        if (existed) {
            FrameSendMessage(window, VN_FRAME_MSG_ADD_PAGE, w, 0);
            return;
        }
    } else {
        window = GmViewWindowShow(view, row, 1, 0);
        if (!window) return;
    }
    FrameSetTitle(window, AgentName(r->agent));
    FrameSendMessage(window, VN_FRAME_MSG_ADD_PAGE, w, 0);
}

void OnStatChanged(u32 view, uintptr_t w) {
    // w is the stat number itself, not a pointer. Only stat 9 matters here, and neither flagged
    // maps nor map 212 open the window.
    if (u32(w) != 9 || (RowWord(4) & 0x40000) || MsCliGetMapId() == 212) return;
    // The balance must be exactly 2; with 1 or 3 the deck builder stays as it is.
    if (ChCliGetPointBalance(9) == 2) GmViewWindowShow(view, kRowDeckBuilder, 1, 0);
}

void OnSkillbarEdit(u32 view, uintptr_t w) {
    // Works as a toggle: with the deck builder open, the notification closes it whatever w holds.
    if (Child(view, kGmChildWindowFirst + kRowDeckBuilder)) {
        GmViewWindowShow(view, kRowDeckBuilder, 0, 0);
        return;
    }
    // The window reads its creation record while it is created.
    const GmDeckBuilderOpen open{u32(w)};
    // A zero w opens the window without a record instead of with one that holds 0.
    GmViewWindowShow(view, kRowDeckBuilder, 1, u32(w) ? uintptr_t(&open) : 0);
}

void OnSkillTome(u32 view, uintptr_t w) {
    const u32* r = GmViewPayload<u32>(w, "a skill tome");
    // Closed before the record is checked, so a tome window for an earlier item does not stay up
    // when the new item is missing.
    GmViewWindowShow(view, kRowSkillTome, 0, 0);
    if (!r || !ItCliItemExists(r[0])) return;
    if (const u32 f = GmViewWindowShow(view, kRowSkillTome, 1, w)) FrameSetTitle(f, ItCliGetItemName(r[0], 0, 0));
}

void OnBook(u32 view, uintptr_t w) {
    const u32* r = GmViewPayload<u32>(w, "a book");
    if (!r) return;
    GmViewNpcWindowsClose(view);
    u32 f = Child(view, kGmChildBook);
    if (!f) {
        f = FrameCreate(view, 32, kGmChildBook, BkMainProc, 0, u"Book");
        if (!f) return;
        FrameApplyLayout(view, u"GmView");
    }
    // The open book is reused, and the new one is shown in it by this message; the frame and its
    // layout are made only once.
    FrameSendMessage(f, BK_MAIN_MSG_OPEN, w, 0);
}

void OnScoreSummary(u32 view, uintptr_t w) {
    if (!GmViewPayload<CharMsgTwoTexts>(w, "a score summary")) return;
    // An open summary is updated by message, while a new one reads w as its creation parameter;
    // both get the same record.
    if (const u32 f = Child(view, kGmChildScore)) {
        FrameSendMessage(f, SCORE_SUMMARY_MSG_SET, w, 0);
        return;
    }
    if (const u32 f = FrameCreate(view, 256, kGmChildScore, ScoreSummaryProc, w, nullptr)) FrameSetLayer(f, 3);
}

void OnCompletion(u32 view, u32 code, uintptr_t w) {
    if (!GmViewPayload<u32>(w, "a completion")) return;
    // A banner that exists hears the notification itself.
    if (Child(view, kGmChildComplete)) return;
    const u32 f = FrameCreate(view, 128, kGmChildComplete, GmQuestCompleteProc, 0, nullptr);
    if (!f) return;
    FrameSetLayer(f, 6);
    // The banner did not exist when the notification went out, so the message is passed on to it
    // by hand under its original code.
    FrameSendMessage(f, code, w, 0);
}

// ---- Preferences, keys and others.

void OnEntryFlags(u32 view) {
    // All keys are dropped before they are registered again, so that a change of the entry flags
    // leaves no stale or doubled key behind.
    FrameUnregisterAllKeys(view);
    GmViewRegisterKeys(view);
    GmViewStartMenuIconsCreate(view);
    // Needed because OnTargetChanged tests only the view flag: without this, examine commands
    // would go on after entry flag 8 is gone.
    if (!MsCliHasEntryFlag8()) GmViewSetFlagBits(kGmViewExamine, 0);
}

void OnDistrict(u32 view) {
    const u32 f = Child(view, kGmChildDistrict);
    if (!f) return;
    // The notification's own value is not used; the record is built from the current map,
    // language, region and district.
    const UiDistrictRecord r{s32(MsCliGetMapId()), s32(GcGetDistrictLanguage()), s32(MsCliGetDistrictRegion()),
                             MsCliGetDistrict()};
    FrameSendMessage(f, UI_DISTRICT_MSG_SET, uintptr_t(&r), 0);
}

void OnGuild(u32 view) {
    // Taken before the bit is cleared, so the tests below see the state on entry. The map title
    // may wait for the guild and for a cinematic; it is shown here only if the cinematic is no
    // longer awaited.
    const u32 flags = GmViewGetFlags();
    if (!(flags & kGmViewBannerAwaitsGuild)) return;
    GmViewSetFlagBits(kGmViewBannerAwaitsGuild, 0);
    if (!(flags & kGmViewBannerAwaitsCinematic)) GmLabelShowMapTitle(view);
}

// The member's online state is its third value; the text compared with the
// guild's announcement is the entry's text.
void OnMemberChanged(uintptr_t w) {
    const auto* r = GmViewPayload<GuCliMemberChanged>(w, "a guild member change");
    if (!r) return;
    if (!r->entry) {
        LogPrintA(2, "GmView: a guild member change without its entry");
        return;
    }
    const GuildRosterEntry& e = *r->entry;
    const char16_t* motd = GuCliGetAnnouncement();
    // A change in which the entry's text equals the guild's announcement produces no online or
    // offline text, even if the state changed too.
    if (motd && StrCmpW(e.text, motd) == 0) return;
    // Only a switch between zero and nonzero is reported: 0 to nonzero uses text 1, nonzero to 0
    // uses text 0. A change from one nonzero state to another stays silent.
    if (!r->previousThirdValue && e.thirdValue) GmPersonSetGuildText1(e.displayName, e.name);
    else if (r->previousThirdValue && !e.thirdValue) GmPersonSetGuildText0(e.displayName, e.name);
}

void OnFriendChanged(uintptr_t w) {
    const auto* r = GmViewPayload<FriendChanged>(w, "a friend change");
    if (!r) return;
    if (!r->entry) {
        LogPrintA(2, "GmView: a friend change without its entry");
        return;
    }
    const FriendEntry& e = *r->entry;
    // Only entries of type 1 are reported; changes to other types of entry are ignored.
    if (e.type != 1) return;
    // The record's status is compared as the earlier state with the entry's as the current one. 0
    // to nonzero uses text 1, nonzero to 0 uses text 0, but a change from 4 to 0 is passed over.
    if (r->status == 0 && e.status) GmPersonSetFriendText1(e.displayName, e.name);
    else if (r->status != 0 && r->status != 4 && !e.status) GmPersonSetFriendText0(e.displayName, e.name);
}

}  // namespace

// Run once for a new view, which starts without registrations; that is why the speech mark is
// reset first. With a cinematic pending, the speech code is left out until GmViewNotifyCinematic
// reports that none is playing.
void GmViewNotifyRegister(u32 view) {
    s_speechRegistered = 0;
    for (u32 code : kCodes) FrameRegisterNotify(view, code);
    if (!(GmViewGetFlags() & kGmViewCinematicPending)) {
        FrameRegisterNotify(view, UI_MSG_SERVER_TEXT_167);
        s_speechRegistered = 1;
    }
    if (s_skillTexts)
        for (u32 code : kSkillCodes) FrameRegisterNotify(view, code);
}

// The table is static, so the returned pointer stays valid and must not be freed. count is written
// without a check and may not be null.
const GmViewNotifyDescriptor* GmViewNotifyRows(u32* count) {
    *count = u32(sizeof kRows / sizeof *kRows);
    return kRows;
}

// Flips the shared switch and then brings this view's registrations in line with it, so the switch
// and the five codes stay in step.
void GmViewSkillTextsToggle(u32 view) {
    s_skillTexts = !s_skillTexts;
    for (u32 code : kSkillCodes) {
        if (s_skillTexts) FrameRegisterNotify(view, code);
        else FrameUnregisterNotify(view, code);
    }
}

u32 GmViewSkillTextsOn() {
    return s_skillTexts;
}

// Speech is shut off while a cinematic plays. Calls that repeat the current state match neither
// branch and change nothing.
void GmViewNotifyCinematic(u32 view, u32 playing) {
    if (playing && s_speechRegistered) {
        FrameUnregisterNotify(view, UI_MSG_SERVER_TEXT_167);
        s_speechRegistered = 0;
    } else if (!playing && !s_speechRegistered) {
        FrameRegisterNotify(view, UI_MSG_SERVER_TEXT_167);
        s_speechRegistered = 1;
    }
}

// Returns 1 for a code this view knows, even when its record was refused or there was nothing to
// show, and 0 only for an unknown code. The result therefore does not tell whether anything
// appeared.
u32 GmViewNotifyRoute(u32 view, u32 code, uintptr_t w, uintptr_t l) {
    (void)l;
    switch (code) {
        case UI_MSG_AGENT_VIEW_ADDED:
            // Agent 0 is not looked up, and an agent without an owning player gets no marker.
            if (const u32 owner = u32(w) ? GmApiAgentOwner(u32(w)) : 0) GmViewPlayerMarkerCreate(view, owner);
            return 1;
        case UI_MSG_AGENT_STATE_CHANGED: return 1;
        case UI_MSG_AGENT_FLOAT_TEXT: OnFloatText(view, w); return 1;
        case UI_MSG_AGENT_FLOAT_NUMBER: OnFloatNumber(view, w); return 1;
        case UI_MSG_AGENT_FLOAT_VALUE: OnModelText(view, w); return 1;
        case UI_MSG_AGENT_FLOAT_TEXT_CLEAR:
        case UI_MSG_AGENT_FLOAT_NUMBER_CLEAR:
        case UI_MSG_AGENT_MODEL_TEXT_CLEAR: OnClear(view, kAtBaseFloat, w); return 1;
        case UI_MSG_SERVER_TEXT_167: OnSpeech(view, w); return 1;
        case UI_MSG_AGENT_SPEECH_CLEAR: OnClear(view, kAtBaseBubble, w); return 1;
        case UI_MSG_AGENT_LABEL_SHOW: OnNameShow(view, w); return 1;
        case UI_MSG_AGENT_LABEL_HIDE: OnClear(view, kAtBasePlate, w); return 1;
        case UI_MSG_AGENT_LABEL_UPDATE: OnNameUpdate(view, w); return 1;
        case UI_MSG_PLAYER_GROUP: GmViewPlayerMarkerCreate(view, u32(w)); return 1;
        case UI_MSG_CHAT_AGENT: OnChatAgent(view, w); return 1;
        case UI_MSG_CHAT_PLAYER: OnChatPlayer(view, w); return 1;
        case UI_MSG_AGENT_HOVER: OnHover(w); return 1;
        case UI_MSG_TARGET_CHANGED: OnTargetChanged(view, w); return 1;
        case UI_MSG_SERVER_VALUE_108: OnScreenEffect(w); return 1;
        case UI_MSG_SCREEN_OVERLAY: OnOverlay(view, w); return 1;
        case UI_MSG_ACCT_FEATURE: OnFeature(w); return 1;
        case UI_MSG_SERVER_NAMED_TEXT: OnNpcDialogueLine(view, w); return 1;
        case UI_MSG_MOTION_MONITOR: OnMotionMonitor(view, w); return 1;
        case UI_MSG_SKILL_CANCELED:
        case UI_MSG_SKILL_EXECUTED:
        case UI_MSG_AGENT_EVENT_48:
        case UI_MSG_SKILL_INTERRUPTED:
        case UI_MSG_SKILL_WARMUP:
            // The switch is checked here as well, so a skill code that still arrives while the
            // texts are off is taken without a chat line.
            if (s_skillTexts) OnSkillUse(code, w);
            return 1;
        case UI_MSG_SERVER_NOTICE_53:
            if (!w) {
                LogPrintA(2, "GmView: an announcement without a text");
                return 1;
            }
            // Closed and opened again so that a new window takes the new text as its creation
            // parameter; showing an open one would not make it anew.
            GmViewWindowShow(view, kRowAnnouncement, 0, 0);
            GmViewWindowShow(view, kRowAnnouncement, 1, w);
            return 1;
        case UI_MSG_NOTICE_TEXT:
            if (const auto* r = GmViewPayload<MsCliNoticeText>(w, "a title banner")) GmLabelShow(view, kGmChildBanner, r);
            return 1;
        case UI_MSG_CHAT_LINE:
            // The server's error lines are coded text; anything else would trip the decoder.
            if (const auto* r = GmViewPayload<CommCliChatLine>(w, "a chat line");
                r && r->kind == kChatKindError && r->text && TextIsCodedString(TextChars(r->text)))
                GmViewErrorText(view, r->text);
            return 1;
        case UI_MSG_WHISPER_TO:
            if (const u32 chat = Child(view, kGmChildChat)) FrameSendMessage(chat, GM_CHAT_MSG_WHISPER, w, 0);
            return 1;
        case UI_MSG_MISSION_BYTE: OnCredits(view, w); return 1;
        case UI_MSG_CREDITS_OPEN: OnCreditsOpen(view); return 1;
        case UI_MSG_SERVER_TEXT:
            if (w) QueueAdd(view, kGmChildNotifyText, GmNotifyTextProc, w);
            return 1;
        case UI_MSG_QUEST_SET: OnQuest(w); return 1;
        case UI_MSG_SERVER_TIMED: OnHint(view, w); return 1;
        case UI_MSG_SERVER_VALUE_124: OnHintClose(view, w); return 1;
        case UI_MSG_ACCT_HERO_ADDED: OnUnlockBlurb(view, 0, w); return 1;
        case UI_MSG_ACCT_PVP_CHANGED: OnUnlockBlurb(view, 1, w); return 1;
        case UI_MSG_MAP_STATE_MARKED: OnUnlockBlurb(view, 2, w); return 1;
        case UI_MSG_ACCT_SKILL_ADDED: OnUnlockBlurb(view, 3, w); return 1;
        case UI_MSG_PARTY_OBSERVER_FLAG: OnRedirect(view); return 1;
        case UI_MSG_PARTY_ERROR: OnPartyError(w); return 1;
        case UI_MSG_PARTY_SEARCH_REQUEST_IN: OnSearchRequest(w); return 1;
        case UI_MSG_HERO_AI_MODE: OnHeroMode(w); return 1;
        case UI_MSG_GUILD_INVITE_ADDED: OnGuildInvite(w); return 1;
        case UI_MSG_EXAMINE_TOGGLE: OnExamineToggle(); return 1;
        case UI_MSG_EXAMINE_REQUEST: OnExamineRequest(); return 1;
        case UI_MSG_ROOT_NOTICE_REQUEST: Broadcast(UI_MSG_LEAVE_REQUEST, 1); return 1;
        case UI_MSG_AGENT_KIND_0:
            if (const u32* r = GmViewPayload<u32>(w, "an account inventory")) {
                // The record is on the stack, so the window has to copy the three words while it
                // is being created. The old window is closed first for that reason.
                const InvAccountCreate record{r[0], r[1], r[2]};
                GmViewWindowShow(view, kRowInvAccount, 0, 0);
                GmViewWindowShow(view, kRowInvAccount, 1, uintptr_t(&record));
            }
            return 1;
        case UI_MSG_AGENT_KIND_1:
            if (GmViewPayload<u32>(w, "a tournament window")) GmViewWindowShow(view, kRowAutoTourn, 1, w);
            return 1;
        case UI_MSG_STATUS_BUTTON_SECONDARY:
            if (!GmViewPayload<u32>(w, "a tournament button")) return 1;
            if (const u32 f = GmViewWindowShow(view, kRowAutoTourn, 1, 0)) FrameSendMessage(f, ATN_MAIN_MSG_SHOW, w, 0);
            return 1;
        case UI_MSG_AUTO_TOURN_TOGGLE: GmViewWindowToggle(view, kRowAutoTourn); return 1;
        case UI_MSG_AGENT_KIND_2: OnFeatBoard(view, w); return 1;
        case UI_MSG_AGENT_KIND_3:
        case UI_MSG_HAIR_STYLE_OPEN: GmViewWindowShow(view, kRowHairStyle, 1, 0); return 1;
        case UI_MSG_MERCENARY_ROSTER_OPEN: GmViewWindowShow(view, kRowMercenaries, 1, 0); return 1;
        case UI_MSG_HELP_GUIDE_OPEN: GmViewWindowShow(view, kRowHelpGuide, 1, 0); return 1;
        case UI_MSG_SKILL_CAPTURE_OFFER:
            if (!GmViewPayload<ChCliSkillOffer>(w, "a skill capture")) return 1;
            // An earlier offer is removed before the new one is shown, so the window belongs to
            // the latest offer.
            DestroyAll(view, kGmChildSkillCapture);
            GmViewWindowShow(view, kRowSkillCapture, 1, w);
            return 1;
        case UI_MSG_SKILL_PLACE_OFFER: OnSkillPlace(view, w); return 1;
        case UI_MSG_DIALOG_OPEN: OnDialog(view, w); return 1;
        case UI_MSG_TRANSACTION: OnVendor(view, w); return 1;
        case UI_MSG_SERVER_NAME_255:
            if (const auto* r = GmViewPayload<CharMsgValueText>(w, "a vote")) {
                if (r->text) GmViewWindowShow(view, kRowVote, 1, w);
                else LogPrintA(2, "GmView: a vote without a name");
            }
            return 1;
        case UI_MSG_CHAR_STAT_CHANGED: OnStatChanged(view, w); return 1;
        case UI_MSG_SKILLBAR_EDIT: OnSkillbarEdit(view, w); return 1;
        case UI_MSG_DYE_OPEN: GmViewWindowShow(view, kRowDye, 1, w); return 1;
        case UI_MSG_SKILL_TOME_OPEN: OnSkillTome(view, w); return 1;
        case UI_MSG_BOOK_OPEN: OnBook(view, w); return 1;
        case UI_MSG_SERVER_TEXTS_194: OnScoreSummary(view, w); return 1;
        case UI_MSG_SERVER_RECORD_79:
        case UI_MSG_SERVER_RECORD_109:
        case UI_MSG_LIST_SHOW:
        case UI_MSG_SERVER_RECORD_152:
        case UI_MSG_SERVER_BIT: OnCompletion(view, code, w); return 1;
        case UI_MSG_ENTRY_FLAGS_CHANGED: OnEntryFlags(view); return 1;
        case UI_MSG_DISTRICT_CHANGED: OnDistrict(view); return 1;
        case UI_MSG_GUILD_UPDATED:
        case UI_MSG_GUILD_CLEARED: OnGuild(view); return 1;
        case UI_MSG_GUILD_MEMBER_CHANGED: OnMemberChanged(w); return 1;
        case UI_MSG_FRIEND_CHANGED: OnFriendChanged(w); return 1;
        // Accepted so that the router reports it as known, but nothing is drawn for it here.
        case UI_MSG_GADGET_MESSAGE: return 1;
        default: return 0;
    }
}

// Computes the values without touching the graphics, and leaves out unchanged when it returns
// false. Strength grows with x in preset 0 and with x squared in the others. For preset 1 and x =
// 0.5, y is 0.25, which gives amount 0.2, scale 1.005, colour weight 0 and first distortion value
// 0.01.
bool GmViewScreenEffectCompute(u32 preset, float x, GmViewScreenEffectParams* out) {
    if (preset >= 9 || !std::isfinite(x)) return false;
    const Preset& p = kPresets[preset];
    const float y = preset == 0 ? x : x * x;
    out->amount = y * p.p[0];
    // Runs from 1 at y = 0 to p[1] at y = 1, so zero strength leaves the scale neutral.
    out->scale = y * (p.p[1] - 1) + 1;
    for (u32 i = 0; i < 3; ++i) out->colour[i] = p.colour[i];
    out->colourWeight = y * p.p[5];
    out->extra[0] = y * p.p[2];
    out->extra[1] = p.p[3];
    out->extra[2] = p.p[4];
    return true;
}

void GmViewScreenEffect(u32 preset, float x) {
    GmViewScreenEffectParams e{};
    if (!GmViewScreenEffectCompute(preset, x, &e)) {
        LogPrintA(2, "GmView: screen effect %u at %f is not in the table", preset, double(x));
        return;
    }
    if (!PostProcGetState()) return;
    // Strength 0 ends an effect: the running one is faded out instead of being started again with
    // zero values.
    if (x == 0) {
        PostProcEffectFade(1.0f);
        return;
    }
    // Parameters, colour and distortion are set before the start, so the effect does not begin
    // with values from the previous one.
    PostProcSetEffectParams(e.amount, e.scale);
    PostProcSetEffectColor(e.colour, e.colourWeight, 1.0f);
    PostProcSetEffectDistortion(e.extra);
    PostProcEffectStart(1.0f);
}

void GmViewErrorText(u32 view, const u16* coded) {
    // Only one error text is up at a time. The old timer is stopped along with the old frame;
    // otherwise it would run out early and cut the new text short.
    if (const u32 old = Child(view, kGmChildError)) {
        FrameDestroy(old);
        FrameKillTimer(view, kGmViewTimerError);
    }
    const u32 f = FrameCreate(view, 0x9020, kGmChildError, CtlTextProc, 0, u"TxtError");
    if (!f) return;
    if (coded) CtlTextSetText(f, TextChars(coded));
    FrameSetLayer(f, 1);
    FrameSetFont(f, 8);
    const u32 colour = 0xFFFC423Bu;  // bytes 59, 66, 252, 255
    CtlTextSetColor(f, &colour);
    CtlTextSetStyleFlags(f, 8);
    FrameSetTimer(view, kGmViewTimerError, 1.5f);
    PlaySound(kErrorSound, 0);
    FrameApplyLayout(view, u"GmView-Popup");
}

// The map must pass each test: word 1 not 1, instance type 0, word 3 neither 13 nor 19, and
// neither bit 0x10 nor bit 0x80000 in word 4. A map without a row reads as zeros and passes the
// row tests.
u32 GmViewPlayerMarkersAllowed() {
    return RowWord(1) != 1 && MsCliGetInstanceType() == 0 && RowWord(3) != 19 && RowWord(3) != 13 &&
           !(RowWord(4) & 0x80010);
}

void GmViewPlayerMarkerCreate(u32 view, u32 playerId) {
    if (!view || !GmViewPlayerMarkersAllowed()) return;
    if (playerId > kChCliMaxPlayerId) {
        LogPrintA(2, "GmView: a marker for player %u, past the player ids", playerId);
        return;
    }
    const u32 agent = ChCliGetPlayerAgentId(playerId);
    if (!agent || agent >= kAgentLimit) return;
    // The old marker goes before the checks that may return early. A player who no longer
    // qualifies therefore loses the marker, and a changed group gets a new one.
    DestroyAll(view, GmViewChildIdFromKey(kAtBaseMarker, agent));
    u32 count = 0;
    // A marker goes only to a valid agent whose player's group link leads back to that same
    // player, and never to the local player. The link call also fills count, which the descriptor
    // below needs.
    if (!AvIsAgentValid(agent) || ChCliGetPlayerGroupLink(playerId, &count) != playerId ||
        playerId == MsCliGetPlayerId())
        return;
    // A count of 1 gives 0xFFFFFFFF, any other count 0xFF00FFFF.
    const AtPartyDesc d{playerId, count, count == 1 ? 0xFFFFFFFFu : 0xFF00FFFFu};
    Attach(view, kAtBaseMarker, agent, 256, AtPartyProc, uintptr_t(&d));
}

void GmViewSpeechBubble(u32 view, u32 agent, const u16* text, u32 displayMs, u32 shorten) {
    if (!view || !AgentFits(agent, "a speech bubble")) return;
    const u32 id = GmViewChildIdFromKey(kAtBaseBubble, agent);
    // An agent has one bubble at most: a new line replaces the old one, even if its display time
    // has not run out.
    DestroyAll(view, id);
    // A server's line may come plain: the bubble shows it as it is.
    if (!text || !TextIsCodedString(TextChars(text))) text = Literal(text ? TextChars(text) : u"");
    const AtMonologDesc d{agent, text, displayMs, shorten};
    Attach(view, kAtBaseBubble, agent, 0, AtMonologProc, uintptr_t(&d));
}

void GmViewPartyWindowShow(u32 view, u32 show) {
    if (!show) {
        DestroyAll(view, kGmChildParty);
        return;
    }
    // Outside a party the window opens only while observing; hiding, handled above, works in
    // either case.
    if (!PyCliGetPartyId() && !MsCliIsObserving()) return;
    // An open window is brought to the front and keeps its content; it is not created again.
    if (const u32 old = Child(view, kGmChildParty)) {
        FrTopLevelActivateFrame(FrFrameFromId(FrameGetTopLevel(old)));
        return;
    }
    const u32 f = FrameCreate(view, 32, kGmChildParty, PtFrameProc, 0, u"Party");
    if (!f) return;
    // The frame is created even when the party window is set not to be visible, and is then
    // hidden, so that it exists for later messages.
    if (!GmViewChildVisible(kGmChildParty)) FrameShow(f, 0);
    // A party window that opens while the mission selection is up has missed that window's
    // opening, so it is told at once.
    if (Child(view, u32(kGmChildWindowFirst) + u32(kGmRowSelectMission))) FrameSendMessage(f, GM_PARTY_MSG_MISSION_CLOSED, 1, 0);
    FrameApplyLayout(view, u"GmView-Party");
    // Comes after the layout, so the stored placement has the last word over the default position.
    GmViewWindowPlacementRestore(f, 1, 0, kGmPartySlot);
}

void GmViewPartyBattleShow(u32 view, u32 show) {
    // The party flag 0x80 guards both directions: without it, a request to hide the window is
    // ignored as well.
    if (PyCliGetFlags() & 0x80) GmViewWindowShow(view, kRowPartyBattle, show, 0);
}

const u16* GmViewAgentName(u32 agent) {
    return AgentName(agent);
}

void GmViewFriendRecord(u32 playerId, u32 kind) {
    if (playerId > kChCliMaxPlayerId) return;
    const char16_t* plain = ChCliGetPlayerIgnoreName(playerId);
    if (!plain || !*plain) return;
    char16_t name[kFriendNameUnits];
    // The name is cut at its bracket, bounded by the buffer's size, before it is used both as the
    // friend's name and as the display name. Players without a name are skipped above.
    CtCopyUntilBracket(name, plain, kFriendNameUnits);
    FriendAdd(name, name, kind);
}

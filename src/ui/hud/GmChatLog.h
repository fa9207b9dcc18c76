#pragma once
// The chat log's line rewriting: the decoded text of a chat line holds the
// marker "<quote>" where the message body begins; the body is shown as
// literal text, with "[name;code]" template groups turned into links. Game
// thread only.

#include <string>
#include <vector>

#include "base/rtl/Types.h"

// One template link of a line.
struct GmChatLinkRecord {
    u32 id;  // 2 and up within a line
    std::u16string code;
    std::u16string name;  // filtered
    u32 templateKind;     // 0 skills, 1 equipment
};

// The name and text colours of a message kind (0xAARRGGBB); kinds above 14
// take the colours of any other kind.
u32 GmChatChannelNameColor(u32 kind);
u32 GmChatChannelTextColor(u32 kind);

// Rewrites a decoded line of a kind: the part before "<quote>" stays markup;
// every piece of the body is filtered at the level and then quoted
// ("<quote=n>" and n units), so no byte of it acts as markup; template groups
// become links labelled by labels[template kind] (an empty label draws an
// empty label). A text without the marker comes back unchanged.
std::u16string GmChatLogRewrite(u32 kind, const std::u16string& text, const std::u16string labels[2],
                                u32 filterLevel, std::vector<GmChatLinkRecord>* links);

// --- The chat log control, its tab control and its state button ---

#include "frames/FrTypes.h"
#include "ui/UiMsg.h"

constexpr u32 kGmChatLogLines = 256;
constexpr float kGmChatLogLineSeconds = 18.5f;
constexpr float kGmChatLogFadeSeconds = 2.5f;

// Messages of the log: 64 history mode on (1) or off (0).
constexpr u32 GM_CHATLOG_MSG_HISTORY = 64;
// The log's notification to its parent: a click on a sender's name (wparam
// the name, const char16_t*).
constexpr u32 GM_CHATLOG_NOTIFY_WHISPER = 6;

// Messages of a line item.
enum : u32 {
    GM_CHATLINE_MSG_REAPPLY = 64,
    GM_CHATLINE_MSG_IS_OLD = 65,
    GM_CHATLINE_MSG_SET_OLD = 66,
    GM_CHATLINE_MSG_SET_TEXT = 67,  // wparam const GmChatLineText*
};
struct GmChatLineText {
    const u16* coded;
    u32 kind;
};

struct GmChatTemplateOpen {
    u32 zero;
    u32 templateKind;  // 0 skills, 1 equipment
    const char16_t* code;
    const char16_t* name;
};

// State messages of the tab control (73) and of the state button (75).
constexpr u32 GM_CHATPAGE_MSG_STATE = 73;
constexpr u32 GM_CHATBTN_MSG_STATE = 75;
constexpr u32 kGmChatTabArt = 134756;
constexpr u32 kGmChatBtnArt = 143014;

// The coded line of a chat notice (UI_MSG_CHAT_LINE, _AGENT, _NAMED or
// _PLAYER) and its kind; null for kind 7 and for a text that is not coded.
const u16* GmChatLogNoticeText(u32 code, uintptr_t wparam, u32* kind);

u32 GmChatLogProc(const FrMsgInfo* info, uintptr_t wparam, uintptr_t lparam);
u32 GmChatLogLineProc(const FrMsgInfo* info, uintptr_t wparam, uintptr_t lparam);
u32 GmChatLogListProc(const FrMsgInfo* info, uintptr_t wparam, uintptr_t lparam);
u32 GmChatPageProc(const FrMsgInfo* info, uintptr_t wparam, uintptr_t lparam);
u32 GmChatTabProc(const FrMsgInfo* info, uintptr_t wparam, uintptr_t lparam);
u32 GmChatBtnProc(const FrMsgInfo* info, uintptr_t wparam, uintptr_t lparam);

// The list of line items inside the log (its view's content), or 0.
u32 GmChatLogGetList(u32 log);

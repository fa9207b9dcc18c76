/*
 * Runs the chat panel: message and recipient edits, channel tabs, filter buttons, a log and a
 * state button. The shared Chat data centres on state (0 closed, 1 full panel with history and
 * filters, 2 message line) and tab; SetMode is the one function that assigns them, and it brings
 * the children into line. Keys typed in the edits travel from CChatEdit to the chat as
 * notifications. Enter composes a prefixed line, tries the text as a local command and otherwise
 * sends it. Drafts are saved as the edits change, and guild changes rebuild the tabs.
 */
#include "ui/hud/GmChat.h"

#include <string>

#include "avatars/AvApi.h"
#include "base/rtl/Array.h"
#include "base/rtl/EdAssert.h"
#include "base/rtl/Log.h"
#include "base/rtl/OsStr.h"
#include "base/rtl/Str.h"
#include "base/rtl/TokenTable.h"
#include "client/CommCli.h"
#include "client/CtApi.h"
#include "client/CtChatEdit.h"
#include "client/CtChatLog.h"
#include "client/GuCliApi.h"
#include "client/MsCliApi.h"
#include "engine/controls/CtlBtn.h"
#include "engine/controls/CtlEdit.h"
#include "engine/controls/CtlEditAutoComplete.h"
#include "engine/controls/CtlPage.h"
#include "engine/controls/CtlTextMl.h"
#include "frames/FrApi.h"
#include "frames/FrContent.h"
#include "frames/FrForm.h"
#include "frames/FrKey.h"
#include "frames/FrLayoutPass.h"
#include "frames/FrMsg.h"
#include "frames/FrRect.h"
#include "frames/FrRelation.h"
#include "frames/FrText.h"
#include "net/gc/GcApi.h"
#include "net/gc/GmName.h"
#include "platform/system/OsUrl.h"
#include "prefs/PrApi.h"
#include "text/TextApi.h"
#include "ui/UiApi.h"
#include "ui/UiCtlInstance.h"
#include "ui/controls/UiCtlBorder.h"
#include "ui/controls/UiCtlBtn.h"
#include "ui/controls/UiCtlMenu.h"
#include "ui/controls/UiCtlSmall.h"
#include "ui/controls/UiCtlTip.h"
#include "ui/controls/UiMake.h"
#include "ui/hud/GmChatLog.h"

namespace IGmChat {

// One past the last tab and the last state, so tests such as tab < kTabs reject them. In Chat they
// hold until the first SetMode.
constexpr u32 kTabs = 6, kNoTab = 6, kNoState = 3;
constexpr u32 kNeedsNothing = 0, kNeedsPlayer = 1, kNeedsGuild = 2;

// key selects the tab, and needs decides whether BuildTabs disables it. observerText replaces text
// while observing, unless it is 0.
struct TabRow {
    u32 channel;
    char16_t prefix;
    u32 key;
    u32 text, observerText;
    u32 needs;
    u32 color;
};
// The row index is the tab id: it is stored in the preferences, given to the page control and
// written as a literal 5 for the whisper tab. Reordering rows would change what those mean; the
// display order belongs in kPageOrder.
constexpr TabRow kTabRows[kTabs] = {
    {3, u'!', 49, 722, 0, kNeedsPlayer, 0xFFFFFFFF},  {0, u'%', 53, 16194, 0, kNeedsGuild, 0xFFFFC060},
    {9, u'@', 50, 723, 0, kNeedsGuild, 0xFF00FF60},   {11, u'#', 51, 725, 724, kNeedsNothing, 0xFF80C0FF},
    {12, u'$', 52, 726, 0, kNeedsPlayer, 0xFFFFC0C4}, {14, u'"', 3, 727, 0, kNeedsNothing, 0xFFE0E0E0},
};
constexpr u32 kPageOrder[kTabs] = {0, 2, 3, 4, 1, 5};

struct FilterRow {
    u32 channel;
    u32 text, observerText;
};
// The index doubles as the button's child id, which leads CFilters from a button back to its
// channel.
constexpr FilterRow kFilters[6] = {{3, 718, 0}, {9, 717, 0}, {11, 720, 719}, {12, 721, 0}, {0, 27504, 0}, {6, 716, 0}};

constexpr u32 kKeyEscape = 9, kKeyEnter = 20, kKeyTab = 22, kKeyUp = 28, kKeyDown = 31, kKeyPadEnter = 105,
              kKeySlash = 192;
constexpr u32 kKeyFlagEmptyEdit = 4;
constexpr u32 kEditTextLayer = 6;

struct Chat : UiCtlInstance {
    u32 lineSent = 0;
    u32 state = kNoState;
    u32 tab = kNoTab;
    // Bits 2, 4 and 8 of the last text check. While one is set, Enter does not send.
    u32 textFlags = 0;
    // Taken as 1 until UI_MSG_GUILD_CLEARED arrives, so the guild tabs start enabled.
    u32 hasGuild = 1;
};

// Pushed over the chat's border for good: while the chat is closed or shows
// its message line only, the frame draws nothing of its own and the mouse
// goes through it to the world.
class CClosedLook final : public UiCtlInstance {
public:
    bool closed = false;
    bool OnAnswer(const FrMsgInfo* info, uintptr_t w, uintptr_t) {
        if (!closed) return false;
        switch (info->code) {
            case FrMsgPaint: return true;
            case FrMsgHitTestClient:
            case FrMsgHitTest:
                if (const auto* m = reinterpret_cast<const FrHitTestMsg*>(w); m && m->result) *m->result = FR_HIT_NONE;
                return true;
            default: return false;
        }
    }
};

std::u16string EditText(u32 edit) {
    if (!edit) return {};
    // Larger than a line, so that text beyond kGmChatLineUnits can still be read and its excess
    // marked by Validate.
    char16_t buffer[kGmChatLineUnits + 256] = {};
    CtlEditGetText(edit, u32(sizeof buffer / sizeof *buffer), buffer);
    return buffer;
}

void SaveDraft(Chat* c, u32 id) {
    const u32 edit = c->Child(id);
    // An edit being destroyed may no longer give its text, and an empty read would overwrite the
    // good draft.
    if (!edit || FrameIsDestroying(edit) || FrameIsDestroying(c->frameId)) return;
    const std::u16string text = EditText(edit);
    const u32 focus = FrameHasFocus(edit);
    if (id == kGmChatChildMessage) CtChatEditSetMessageField(text.c_str(), focus);
    else CtChatEditSetRecipientField(text.c_str(), focus);
}

// The edits report no change for texts set here: the draft follows at once.
void Put(Chat* c, u32 id, const char16_t* text) {
    if (const u32 edit = c->Child(id)) CtlEditSetText(edit, text);
    SaveDraft(c, id);
}

bool HintDue() { return MsCliGetInstanceType() == 0 && PrGetFlag(kGmChatFlagFirstHint); }

bool PageUsable(const Chat* c, u32 tab) {
    const u32 tabs = c->Child(kGmChatChildTabs);
    return tabs && tab < kTabs && CtlPageGetPage(tabs, s32(tab)) && CtlPageIsTabEnabled(tabs, s32(tab));
}

// Keeps the wanted tab if it is usable, else takes the lowest usable id. Without a guild, tab 2
// turns into tab 0 for a player and into tab 3 for an observer, whose tab 0 is disabled. Pages
// must exist by then, so BuildTabs comes first.
u32 FirstEnabledTab(const Chat* c, u32 wanted) {
    if (PageUsable(c, wanted)) return wanted;
    for (u32 t = 0; t < kTabs; ++t)
        if (PageUsable(c, t)) return t;
    KV_ASSERTM(false, "GmChat: no enabled page");
    return 0;
}

// The text flags of the message on the current tab, with the marks and the
// warning.
void Validate(Chat* c) {
    const u32 edit = c->Child(kGmChatChildMessage);
    if (!edit) return;
    const std::u16string text = EditText(edit);
    const u32 channel = c->tab < kTabs ? kTabRows[c->tab].channel : 3;
    // These three channels follow the map's rule, and just for a player who is not observing;
    // otherwise allowAll is 1.
    const bool strict = (channel == 3 || channel == 11 || channel == 12) && !MsCliIsObserving();
    // Before a map is entered no map rules apply: the district's rules do.
    const u32 allowAll = !strict ? 1 : MsCliGetMapId() < kMsCliNoMap ? MsCliIsOpenChatMap() : 0;
    char16_t copy[kGmChatLineUnits] = {};
    u32 flags = 0;
    GmChatTextCheck(copy, text.c_str(), kGmChatLineUnits, GcGetDistrictLanguage(), allowAll, &flags);
    // The other bits have no warning text here, and keeping them would block Enter without telling
    // the user why.
    flags &= 2 | 4 | 8;
    std::vector<u32> marks(text.size(), 0);
    bool differs = false;
    bool ended = false;
    // A unit is marked if the check changed it or if the copy ended before it: text "abcd" with
    // the copy "ab" marks c and d. ended stays set once true, and its length test comes first so
    // that copy is not read past its end.
    for (size_t i = 0; i < text.size(); ++i) {
        ended = ended || i >= kGmChatLineUnits || !copy[i];
        marks[i] = ended || copy[i] != text[i];
        differs = differs || marks[i];
    }
    if (differs) CtlEditSetValueList(edit, u32(marks.size()), marks.data());
    else CtlEditSetValueList(edit, 0, nullptr);
    // Sent on a change alone, so typing on under the same warning does not touch the bubble.
    if (flags != c->textFlags) {
        c->textFlags = flags;
        // One text is shown at a time, and 2 goes before 4, 4 before 8: flags of 12 show text 713.
        const u32 id = flags & 2 ? 715 : flags & 4 ? 713 : flags & 8 ? 714 : kGmChatNoWarning;
        FrameSendMessage(edit, GM_CHAT_EDIT_MSG_WARNING, id, 0);
    }
}

void SetLengthLimit(Chat* c) {
    const u32 edit = c->Child(kGmChatChildMessage);
    if (!edit) return;
    // Leaves a unit for the channel prefix. A whisper also carries the name and a comma, so a name
    // of 5 units takes 7 off the line, and a name that fills the line leaves a limit of 0.
    u32 limit = kGmChatLineUnits - 1;
    if (c->tab == 5) {
        const u32 name = u32(EditText(c->Child(kGmChatChildName)).size());
        limit = name + 2 < kGmChatLineUnits ? kGmChatLineUnits - (name + 2) : 0;
    }
    // The edit's maximum counts the terminator.
    CtlEditSetMaxLength(edit, limit + 1);
}

void StoreState(u32 state) { PrSetNumber(kGmChatPrefState, state); }

// Applies a state and a tab to the children and then stores both. State 0 hides the edits, tabs
// and filters, 1 shows the filters and the log's history, 2 shows the line and tabs without those;
// the log frame stays shown throughout. An unchanged pair returns at once, so a caller that has
// replaced a child must bring that child into line itself, as BuildTabs does.
void SetMode(Chat* c, u32 state, u32 tab) {
    if (state == c->state && tab == c->tab) return;
    KV_ASSERTM(state <= 2, "GmChat: state");
    if (state != 0) KV_ASSERTM(tab < kTabs, "GmChat: tab");
    const bool open = state != 0;
    const bool whisper = open && tab == 5;
    const bool hint = HintDue();
    const char16_t* layout = !open ? u"" : whisper ? u"GmChat-NameAndMessage" : u"GmChat-MessageOnly";
    const u16* hintText = !open ? nullptr : whisper ? TextGet(729) : hint ? TextGet(728) : nullptr;
    if (const u32 f = c->Child(kGmChatChildFilters)) FrameShow(f, state == 1);
    if (const u32 f = c->Child(kGmChatChildMessage)) FrameShow(f, open);
    if (const u32 f = c->Child(kGmChatChildName)) FrameShow(f, whisper);
    if (const u32 f = c->Child(kGmChatChildTabs)) FrameShow(f, open);
    if (const u32 log = c->Child(kGmChatChildLog)) {
        FrameShow(log, 1);
        FrameSendMessage(log, GM_CHATLOG_MSG_HISTORY, state == 1, 0);
    }
    if (*layout) FrameApplyLayout(c->frameId, layout);
    if (auto* look = UiCtlInstanceOf<CClosedLook>(c->frameId, GmChatClosedProc)) look->closed = state != 1;
    FrameClearContent(c->frameId);
    FrameQueueLayout(c->frameId);
    if (const u32 b = c->Child(kGmChatChildBtn)) FrameSendMessage(b, GM_CHATBTN_MSG_STATE, state, 0);
    if (const u32 t = c->Child(kGmChatChildTabs)) FrameSendMessage(t, GM_CHATPAGE_MSG_STATE, state, 0);
    if (const u32 edit = c->Child(kGmChatChildMessage)) {
        CtlEditSetHint(edit, TextChars(hintText));
        FrameSendMessage(edit, GM_CHAT_EDIT_MSG_REDRAW, 0, 0);
    }
    const u32 previousState = c->state, previousTab = c->tab;
    // Set before the page is shown below: the page control's notification then finds its tab
    // already current, and OnChild stops there instead of coming back here.
    c->state = state;
    c->tab = tab;
    // Both read c->tab, so they must follow its assignment: the whisper tab shortens the limit,
    // and the tab's channel picks the rules of the check.
    SetLengthLimit(c);
    Validate(c);
    if (tab != previousTab && tab < kTabs)
        if (const u32 t = c->Child(kGmChatChildTabs)) FrameSendMessage(t, CTL_PAGE_MSG_SHOW, tab, 0);
    // The first call, coming from kNoState and kNoTab, applies what Create chose and writes
    // nothing back. A state 2 forced by the first-use hint is therefore not stored as the user's
    // choice.
    if (previousState != kNoState && state != previousState) StoreState(state);
    if (previousTab != kNoTab && tab != previousTab) PrSetNumber(kGmChatPrefTab, tab);
}

// Closed or not yet set gives the message line, 2. An open chat keeps its state, so choosing a tab
// in the full panel does not fold it.
u32 OpenState(const Chat* c) { return c->state == 0 || c->state == kNoState ? 2 : c->state; }

// Replaces the page control, because its titles and disabled tabs depend on observing and on
// hasGuild. The old control's page and visibility are read before it is destroyed and given to the
// new one; on the first call there is none, so the control starts visible with nothing selected
// here.
void BuildTabs(Chat* c) {
    u32 selected = kNoTab, visible = 1;
    if (const u32 old = c->Child(kGmChatChildTabs)) {
        s32 current = -1;
        FrameSendMessage(old, CTL_PAGE_MSG_GET_CURRENT, 0, reinterpret_cast<uintptr_t>(&current));
        selected = current >= 0 && current < s32(kTabs) ? u32(current) : kNoTab;
        visible = FrameIsVisible(old);
        FrameDestroy(old);
    }
    const u32 tabs = FrameCreate(c->frameId, 0, kGmChatChildTabs, GmChatPageProc, 0, u"Tabs");
    if (!tabs) return;
    FrameSetLayer(tabs, -1);
    FrameApplyLayout(c->frameId, u"GmChat");
    const bool observing = MsCliIsObserving();
    for (u32 tab : kPageOrder) {
        const TabRow& r = kTabRows[tab];
        const u32 text = observing && r.observerText ? r.observerText : r.text;
        CtlPageAddPage(tabs, TextChars(TextGet(text)), 0, s32(tab), nullptr, 0);
        if ((r.needs == kNeedsPlayer && observing) || (r.needs == kNeedsGuild && !c->hasGuild))
            FrameSendMessage(tabs, CTL_PAGE_MSG_DISABLE_TAB, tab, 0);
    }
    // Tested against the new control, since the rebuild may have disabled the page that was
    // selected.
    if (selected < kTabs && PageUsable(c, selected)) FrameSendMessage(tabs, CTL_PAGE_MSG_SHOW, selected, 0);
    FrameShow(tabs, visible);
    if (c->state != kNoState) {
        // If the current tab has become disabled, another is chosen: a player on tab 2 who loses
        // the guild moves to tab 0, and SetMode stores that tab too.
        const u32 tab = FirstEnabledTab(c, c->tab);
        // The rebuilt control selects nothing of its own: make the page agree.
        if (tab == c->tab) FrameSendMessage(tabs, CTL_PAGE_MSG_SHOW, tab, 0);
        SetMode(c, c->state, tab);
    }
}

// An empty recipient goes first, as a whisper needs one. Edits that are not displayed are passed
// over, so a closed chat leaves the focus where it is.
void FocusFor(Chat* c) {
    const u32 name = c->Child(kGmChatChildName);
    if (name && FrameIsDisplayed(name) && EditText(name).empty()) FrameSetFocus(name);
    else if (const u32 m = c->Child(kGmChatChildMessage); m && FrameIsDisplayed(m)) FrameSetFocus(m);
}

// Opens the whisper tab, empties the message and settles the recipient: the given name, else the
// one already in the box, else the most recent one. With none of these the focus goes to the name
// box and the function ends there.
void Whisper(Chat* c, const char16_t* name) {
    if (!PageUsable(c, 5)) return;
    SetMode(c, OpenState(c), 5);
    const u32 message = c->Child(kGmChatChildMessage), nameEdit = c->Child(kGmChatChildName);
    if (message) Put(c, kGmChatChildMessage, u"");
    if (name && *name) {
        char16_t cut[64] = {};
        // The cut can leave blanks at the end; the loop below takes them off, so that "Ann " goes
        // into the box as "Ann".
        CtCopyUntilBracket(cut, name, 64);
        std::u16string s = cut;
        while (!s.empty() && CtlEditIsBlank(s.back())) s.pop_back();
        if (nameEdit) Put(c, kGmChatChildName, s.c_str());
    } else if (nameEdit && EditText(nameEdit).empty()) {
        const char16_t* recent = CtChatEditGetRecentName();
        if (!recent || !*recent) {
            FrameSetFocus(nameEdit);
            return;
        }
        Put(c, kGmChatChildName, recent);
    }
    // Put brings no change notification, so the limit and the check, which depend on the name and
    // the message, are refreshed by hand.
    SetLengthLimit(c);
    Validate(c);
    if (message) FrameSetFocus(message);
}

void SelectTab(Chat* c, u32 tab) {
    if (!PageUsable(c, tab)) return;
    if (tab == 5) return Whisper(c, nullptr);
    SetMode(c, OpenState(c), tab);
    if (const u32 m = c->Child(kGmChatChildMessage)) {
        Put(c, kGmChatChildMessage, u"");
        FrameSetFocus(m);
    }
}

// --- Sending ---

bool IsSpace(char16_t ch) { return ch == u'\t' || ch == u'\n' || ch == u'\v' || ch == u'\f' || ch == u'\r' || ch == u' '; }

// Builds both tables on the first call and keeps them. The pairs are static as well, so they
// outlast a pointer that a table may hold. built is unguarded, so calls have to come from one
// thread. In the help table 0 stands for the wiki and 1 for the help guide.
TokenTable* Table(bool examination) {
    static TokenTable exam, help;
    static bool built = false;
    if (!built) {
        static const TokenPair examPairs[] = {{u".chatDump", 4}, {u".examine", 1}, {u".toggleexamine", 2}};
        static const TokenPair helpPairs[] = {{u"wiki", 0},  {u"help", 1},  {u"도움", 1},  {u"도움줘", 1},
                                              {u"aide", 1},  {u"hilfe", 1}, {u"aiuto", 1}, {u"ayuda", 1},
                                              {u"幫助", 1},  {u"帮助", 1},  {u"ヘルプ", 1}, {u"pomoc", 1}};
        TokenTableInit(&exam, 3, examPairs);
        TokenTableInit(&help, u32(sizeof helpPairs / sizeof *helpPairs), helpPairs);
        built = true;
    }
    return examination ? &exam : &help;
}

// Returns true when the text was dealt with here and must not be sent. "/wiki dragon lore" gives
// the word "wiki" and the arguments "dragon lore"; a word found in neither table gives false and
// goes out like other lines.
bool Command(const std::u16string& text) {
    if (text.empty() || text[0] != u'/') return false;
    const char16_t* cursor = text.c_str() + 1;
    char16_t word[kGmChatLineUnits] = {};
    if (!StrTokenW(cursor, word, kGmChatLineUnits, u" ")) return false;
    while (*cursor == u' ') ++cursor;
    const std::u16string args = cursor;
    u32 value = 0;
    if (MsCliHasEntryFlag8() && TokenTableFind(Table(true), word, &value)) {
        switch (value) {
            case 4: CtChatLogDump(); return true;
            case 1:
                // With arguments, or with nothing hovered, this is not taken as a command; the
                // help table does not know the word either, so the text is sent.
                if (!args.empty() || !AvGetHover()) break;
                FrameBroadcast(UI_MSG_EXAMINE_REQUEST, 0, 0);
                return true;
            case 2: FrameBroadcast(UI_MSG_EXAMINE_TOGGLE, 0, 0); return true;
            default: break;
        }
    }
    if (!TokenTableFind(Table(false), word, &value)) return false;
    if (value == 1) {
        FrameBroadcast(UI_MSG_HELP_GUIDE_OPEN, 0, 0);
        return true;
    }
    char url[256] = {};
    if (!args.empty()) {
        // The command counts as handled even if no address could be built, so the search words do
        // not end up in the chat.
        if (GmChatWikiSearchUrl(args.c_str(), url, sizeof url)) UiOpenUrl(url);
    } else {
        UiOpenUrlById(20);
    }
    return true;
}

void Send(Chat* c) {
    const u32 edit = c->Child(kGmChatChildMessage);
    const std::u16string text = EditText(edit);
    char16_t line[kGmChatLineUnits + 32] = {};
    GmChatComposeLine(c->tab < kTabs ? c->tab : 0, text.c_str(), EditText(c->Child(kGmChatChildName)).c_str(), line,
                      u32(sizeof line / sizeof *line));
    if (text.empty()) return;
    bool content = false;
    // Skips the first unit, which is the prefix: on tab 0 a text of blanks is dropped, and so is a
    // lone slash.
    for (u32 i = 1; line[i] && !content; ++i) content = !IsSpace(line[i]);
    if (!content) return;
    // Comes before Command, whose success ends the function, so that local commands can be
    // recalled as well.
    CtChatEditAddSent(text.c_str());
    if (Command(text)) return;
    u32 target = 0;
    // Slash lines alone carry a target, and just while something is hovered; the target may then
    // be the hovered or the selected agent.
    if (text[0] == u'/' && AvGetHover()) target = AvGetHoverOrSelected();
    if (!c->lineSent) {
        PrSetNumber(kGmChatPrefTab, c->tab);
        c->lineSent = 1;
    }
    CommCliSendText(line, target);
    if (HintDue()) {
        PrSetFlag(kGmChatFlagFirstHint, 0);
        CtlEditSetHint(edit, u"");
    }
}

// State 2 is open for one message and closes after it; the full panel, state 1, stays.
void CloseIfQuick(Chat* c) {
    if (c->state == 2) SetMode(c, 0, c->tab);
}

// A tab key pressed in an empty edit switches the tab; the key's character
// is swallowed by the chat frame.
void EditTabSwitch(Chat* c, u32 edit, const FrKeyMsg* k) {
    if (!(k->modifiers & kKeyFlagEmptyEdit) || !EditText(edit).empty()) return;
    for (u32 tab = 0; tab < kTabs; ++tab) {
        if (kTabRows[tab].key != k->key) continue;
        SelectTab(c, tab);
        // OnChar takes this receiver off at the first character it gets. Without the receiver, the
        // key's character could land in the edit that now has the focus.
        FrameAddKeyReceiver(c->frameId, 5);
        return;
    }
}

// No text in the asked direction leaves the box alone. Put brings no change notification, so the
// check is run here.
void Recall(Chat* c, u32 edit, bool older) {
    const char16_t* text = older ? CtChatEditRecallOlder() : CtChatEditRecallNewer();
    if (!text) return;
    Put(c, kGmChatChildMessage, text);
    Validate(c);
}

void MessageKey(Chat* c, const FrKeyMsg* k) {
    const u32 edit = c->Child(kGmChatChildMessage);
    switch (k->key) {
        case kKeyEscape:
            // Put empties the saved draft too, so a cancelled text does not return when the chat
            // is created again.
            Put(c, kGmChatChildMessage, u"");
            CtChatEditRecallReset();
            FrameSetFocus(0);
            CloseIfQuick(c);
            return;
        case kKeyEnter:
        case kKeyPadEnter:
            if (c->textFlags) return;
            Send(c);
            if (!FrameIsValid(c->frameId)) return;
            Put(c, kGmChatChildMessage, u"");
            CtChatEditRecallReset();
            FrameSetFocus(0);
            CloseIfQuick(c);
            return;
        case kKeyTab:
            if (const u32 n = c->Child(kGmChatChildName)) FrameSetFocus(n);
            return;
        case kKeyUp: Recall(c, edit, true); return;
        case kKeyDown: Recall(c, edit, false); return;
        default: EditTabSwitch(c, edit, k); return;
    }
}

void NameKey(Chat* c, const FrKeyMsg* k) {
    const u32 edit = c->Child(kGmChatChildName);
    switch (k->key) {
        case kKeyEscape:
            FrameSetFocus(0);
            CloseIfQuick(c);
            return;
        case kKeyEnter:
        case kKeyPadEnter:
            // Without a name Enter gives up as Escape does; with one it moves on to the message.
            if (EditText(edit).empty()) {
                FrameSetFocus(0);
                CloseIfQuick(c);
            } else if (const u32 m = c->Child(kGmChatChildMessage)) {
                FrameSetFocus(m);
            }
            return;
        case kKeyTab:
            if (const u32 m = c->Child(kGmChatChildMessage)) FrameSetFocus(m);
            return;
        default: EditTabSwitch(c, edit, k); return;
    }
}

// Fills an edit from its draft and, if the edit had the focus, restores that with the caret at the
// end. An empty recipient falls back to the most recent name; an empty message stays empty and
// takes no focus.
void RestoreDraft(Chat* c, u32 id) {
    const u32 edit = c->Child(id);
    if (!edit) return;
    TArray<char16_t> text(128);
    u32 focus = 0;
    if (id == kGmChatChildMessage) CtChatEditGetMessageField(&text, &focus);
    else CtChatEditGetRecipientField(&text, &focus);
    if (text.Count() && text[0]) {
        CtlEditSetText(edit, text.Ptr());
        if (focus) {
            FrameSetFocus(edit);
            const u32 n = CtlEditGetTextLength(edit);
            CtlEditSetSelection(edit, n, n);
        }
    } else if (id == kGmChatChildName) {
        if (const char16_t* recent = CtChatEditGetRecentName(); recent && *recent) CtlEditSetText(edit, recent);
    }
}

void GiveNames(Chat* c, const u16* data, u32 count) {
    if (const u32 name = c->Child(kGmChatChildName))
        CtlEditAutoCompleteSetSuggestions(name, TextChars(data), count);
}

// Adds text at the end of the message, opening a closed chat as the full panel first. If the sum
// would pass kGmChatInsertLimit, nothing is inserted and a notice is shown; a sum equal to the
// limit still goes in.
void Insert(Chat* c, const char16_t* text) {
    if (!text) return;
    if (c->state == 0) SetMode(c, 1, c->tab);
    const u32 edit = c->Child(kGmChatChildMessage);
    if (!edit) return;
    const std::u16string message = EditText(edit);
    const size_t added = StrLenW(text);
    if (message.size() + added > kGmChatInsertLimit) {
        CommCliShowText(7, TextGet(63457));
        return;
    }
    Put(c, kGmChatChildMessage, (message + text).c_str());
    SetLengthLimit(c);
    Validate(c);
}

void Create(Chat* c) {
    const u32 f = c->frameId;
    FrameCreate(f, 0x4000, kGmChatChildBtn, GmChatBtnProc, 0, u"BtnStateSwitch");
    if (const u32 m = FrameCreate(f, 0x808000, kGmChatChildMessage, UiCtlEditProc, 0, u"EditMessage"))
        FramePushHandler(m, GmChatEditProc, 0);
    if (const u32 n = FrameCreate(f, 0x124b800, kGmChatChildName, UiCtlEditAutoCompleteProc, 0, u"EditName")) {
        FramePushHandler(n, GmChatEditProc, 0);
        CtlEditSetMaxLength(n, 20);
        CtlEditSetHint(n, TextChars(TextGet(730)));
    }
    FrameCreate(f, 0, kGmChatChildFilters, GmChatFiltersProc, 0, u"Filters");
    if (const u32 log = FrameCreate(f, 0, kGmChatChildLog, GmChatLogProc, 0, u"Log")) {
        FrameSetLayer(log, -1);
        FrameShow(log, 0);
    }
    FrameApplyLayout(f, u"GmChat");
    // The drafts must be in the edits before the tab is chosen and SetMode runs: the choice reads
    // the name, and the limit and check read both.
    RestoreDraft(c, kGmChatChildMessage);
    RestoreDraft(c, kGmChatChildName);
    BuildTabs(c);
    FramePushHandler(f, UiCtlBorderProc, 4);
    // Has to be pushed before SetMode, which looks up this handler's instance to set closed.
    FramePushHandler(f, GmChatClosedProc, 0);
    const u32 stored = PrGetNumber(kGmChatPrefState);
    u32 state = stored < 3 ? stored : 0;
    u32 tab = PrGetNumber(kGmChatPrefTab);
    // A stored whisper tab without a recipient is replaced by tab 0, and a stored number beyond
    // the tabs by 0 as well.
    if (tab == 5 && EditText(c->Child(kGmChatChildName)).empty()) tab = 0;
    tab = FirstEnabledTab(c, tab < kTabs ? tab : 0);
    // While the hint is due, a chat stored as closed opens its message line, where the hint can be
    // seen.
    if (state == 0 && HintDue()) state = 2;
    SetMode(c, state, tab);
    TArray<u16> names(128);
    CtChatEditGetNames(&names);
    GiveNames(c, names.Ptr(), names.Count());
    for (u32 tab5 = kTabs; tab5-- > 0;) FrameRegisterKey(f, kTabRows[tab5].key, 32);
    FrameRegisterKey(f, kKeySlash, 4);
    for (u32 code : {UI_MSG_CHAT_NAMES_CHANGED, UI_MSG_GUILD_UPDATED, UI_MSG_GUILD_CLEARED, UI_MSG_PREF_CHANGED,
                     UI_MSG_CHAT_INSERT_TEXT})
        FrameRegisterNotify(f, code);
}

void OnChild(Chat* c, const FrNotifyInfo* n) {
    switch (n->childId) {
        case kGmChatChildBtn:
            if (n->code != CTL_BTN_NOTIFY_ACTIVATED) return;
            KV_ASSERTM(c->state <= 2, "GmChat: state of the button");
            // Toggles between closed and the full panel; from the message line, state 2, it
            // closes.
            SetMode(c, c->state == 0 ? 1 : 0, c->tab);
            return;
        case kGmChatChildMessage:
        case kGmChatChildName: {
            const bool message = n->childId == kGmChatChildMessage;
            switch (n->code) {
                // The drafts are kept as they change: the edits' own
                // destruction comes too late to read them.
                case CTL_EDIT_NOTIFY_FOCUS:
                case CTL_EDIT_NOTIFY_BLUR: SaveDraft(c, n->childId); return;
                case CTL_EDIT_NOTIFY_CHANGED:
                    SaveDraft(c, n->childId);
                    // The name takes room from the whisper line, so its change moves the message's
                    // limit.
                    if (!message) SetLengthLimit(c);
                    Validate(c);
                    return;
                case GM_CHAT_EDIT_NOTIFY_TEXT_COLOR:
                    if (message && n->lparam) {
                        const std::u16string text = EditText(c->Child(kGmChatChildMessage));
                        // White marks a text that Enter would refuse, or a slash line, which is
                        // not bound to the tab's channel.
                        const bool white = c->textFlags || (!text.empty() && text[0] == u'/') || c->tab >= kTabs;
                        *reinterpret_cast<u32*>(n->lparam) = white ? 0xFFFFFFFF : kTabRows[c->tab].color;
                    }
                    return;
                case GM_CHAT_EDIT_NOTIFY_KEY: {
                    const auto* k = reinterpret_cast<const FrKeyMsg*>(n->wparam);
                    if (!k) return;
                    if (message) MessageKey(c, k);
                    else NameKey(c, k);
                    return;
                }
                default: return;
            }
        }
        case kGmChatChildLog:
            if (n->code == GM_CHATLOG_NOTIFY_WHISPER) Whisper(c, reinterpret_cast<const char16_t*>(n->wparam));
            return;
        case kGmChatChildTabs: {
            if (n->code != CTL_PAGE_NOTIFY_SHOWN) return;
            const u32 tab = u32(n->wparam);
            KV_ASSERTM(tab < kTabs, "GmChat: page id");
            // A page shown by SetMode comes back here with its tab already current, and nothing
            // remains to be done. Pages shown before the first SetMode are ignored too, as there
            // is no state to apply yet.
            if (c->state == kNoState || tab == c->tab) return;
            SetMode(c, c->state, tab);
            FocusFor(c);
            return;
        }
        default: return;
    }
}

}  // namespace IGmChat

using namespace IGmChat;

// Text that begins with a channel prefix or a slash goes as typed and so overrides the tab.
// Otherwise the tab's prefix is put in front, and on tab 5 the name and a comma follow it: "hi"
// gives !hi on tab 0 and, for Ann, "Ann,hi with one leading quote on tab 5. A line too long for
// out is cut to size - 1 units.
void GmChatComposeLine(u32 tab, const char16_t* text, const char16_t* name, char16_t* out, u32 size) {
    KV_ASSERTM(tab < kTabs, "GmChat: tab");
    KV_ASSERTM(out && size, "GmChat: no line buffer");
    std::u16string line;
    const char16_t first = text ? text[0] : 0;
    // Has to list each prefix in kTabRows: a new one missing here would get a second prefix when
    // typed.
    if (first == u'!' || first == u'"' || first == u'#' || first == u'$' || first == u'%' || first == u'/' ||
        first == u'@') {
        line = text;
    } else {
        line = kTabRows[tab].prefix;
        if (tab == 5) line += std::u16string(name ? name : u"") + u",";
        if (text) line += text;
    }
    const size_t n = line.size() < size ? line.size() : size - 1;
    line.copy(out, n);
    out[n] = 0;
}

// Builds the search address from the words, dropping characters from the end until both the query
// and the caller's buffer are large enough. When nothing is left, as with empty words, out becomes
// an empty string and the result is false.
bool GmChatWikiSearchUrl(const char16_t* words, char* out, u32 size) {
    if (!words || !out || !size) return false;
    std::u16string text = words;
    while (!text.empty()) {
        // Three bytes per unit are enough for UTF-8, as a surrogate pair takes four for its two
        // units; one more holds the terminator.
        std::string utf8(text.size() * 3 + 1, '\0');
        OsStrToUtf8(utf8.data(), text.c_str(), s32(utf8.size()));
        utf8.resize(std::char_traits<char>::length(utf8.c_str()));
        // The search goes into a 256-byte query together with "?search=".
        if (OsUrlEncodedSize(utf8.c_str()) + 8 < 256) {
            // Reached with an encoded size of at most 247, since 247 + 8 = 255 is the last sum
            // below 256.
            char url[1024] = {};
            OsUrlSearchWiki(text.c_str(), sizeof url, url);
            const size_t length = std::char_traits<char>::length(url);
            if (length < size) {
                std::char_traits<char>::copy(out, url, length + 1);
                return true;
            }
        }
        // Drop the last character, both units of a pair.
        text.pop_back();
        if (!text.empty() && text.back() >= 0xD800 && text.back() <= 0xDBFF) text.pop_back();
    }
    out[0] = 0;
    return false;
}

u32 GmChatClosedProc(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
    return UiCtlBind<IGmChat::CClosedLook>::Proc(info, w, l);
}

namespace IGmChat {

class CChat : public Chat {
public:
    void OnAttach(uintptr_t) override { Create(this); }
    void OnChar(uintptr_t) override { FrameRemoveKeyReceiver(frameId); }
    void OnKey24(uintptr_t w) override {
        const auto* k = reinterpret_cast<const FrKeyMsg*>(w);
        if (!k) return;
        if (k->key == kKeySlash) {
            // Keeps the tab, because a slash line goes out as typed. The slash replaces what was
            // in the box, and the caret is set after it so that typing continues the command.
            SetMode(this, OpenState(this), tab);
            if (const u32 m = Child(kGmChatChildMessage)) {
                Put(this, kGmChatChildMessage, u"/");
                FrameSetFocus(m);
                CtlEditSetSelection(m, 1, 1);
            }
            return;
        }
        for (u32 t = 0; t < kTabs; ++t)
            if (kTabRows[t].key == k->key) SelectTab(this, t);
    }
    void OnChildNotify(uintptr_t w) override {
        if (w) OnChild(this, reinterpret_cast<const FrNotifyInfo*>(w));
    }
    void OnMeasure(uintptr_t w) override {
        if (const auto* q = reinterpret_cast<const FrMeasureMsg*>(w)) FrameAnswerMeasure(w, {q->availableWidth, q->availableHeight});
    }
    u32 OnControl(const FrMsgInfo* info, uintptr_t w, uintptr_t) {
        switch (info->code) {
            case GM_CHAT_MSG_CLOSE: SetMode(this, 0, tab); return 0;
            case GM_CHAT_MSG_FOCUS: FocusFor(this); return 0;
            case GM_CHAT_MSG_IS_CLOSED: {
                const u32 closed = state == 0;
                if (w) *reinterpret_cast<u32*>(w) = closed;
                return closed;
            }
            case GM_CHAT_MSG_OPEN_FILTERS:
                // Filters show in state 1 alone, so this opens the full panel, while
                // GM_CHAT_MSG_OPEN opens the message line. With either, an open chat keeps its
                // state.
                if (state == 0) SetMode(this, 1, tab);
                return 0;
            case GM_CHAT_MSG_OPEN:
                if (state == 0) SetMode(this, 2, tab);
                return 0;
            case GM_CHAT_MSG_WHISPER: Whisper(this, reinterpret_cast<const char16_t*>(w)); return 0;
            case UI_MSG_CHAT_NAMES_CHANGED:
                if (const auto* n = reinterpret_cast<const CtChatNames*>(w); n && n->data) GiveNames(this, n->data, n->count);
                return 0;
            case UI_MSG_GUILD_UPDATED:
            case UI_MSG_GUILD_CLEARED:
                // Set before the rebuild, which reads it to disable the guild tabs.
                hasGuild = info->code == UI_MSG_GUILD_UPDATED;
                BuildTabs(this);
                return 0;
            case UI_MSG_PREF_CHANGED:
                if (w == 4 || (w >= 7 && w <= 10)) BuildTabs(this);
                return 0;
            case UI_MSG_CHAT_INSERT_TEXT: Insert(this, reinterpret_cast<const char16_t*>(w)); return 0;
            default: return 0;
        }
    }
};

}  // namespace IGmChat

u32 GmChatProc(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
    return UiCtlBind<IGmChat::CChat>::Proc(info, w, l);
}

namespace IGmChat {

// Pushed on the chat's edit boxes: keys and the text's colour go to the chat
// first, and the warning bubble sits beside the box.
class CChatEdit final : public UiCtlInstance {
public:
    void OnKey24(uintptr_t w) override { FrameNotifyParent(frameId, GM_CHAT_EDIT_NOTIFY_KEY, w, 0); }
    void OnSize(uintptr_t w) override {
        const u32 edit = frameId;
        const u32 bubble = Child(kGmChatChildBubble);
        const auto* s = reinterpret_cast<const FrSizeMsg*>(w);
        if (!bubble || !s) return;
        FrPointF centre{};
        FrameMapPoint(&centre, edit, {s->clientWidth / 2, s->clientHeight / 2}, 0);
        const FrSizeF screen = FrRootGetSize();
        // Measured with a bounded width and ample height, so that a long warning wraps instead of
        // growing wide.
        FrSizeF size = FrameMeasure(bubble, {400, 10000});
        if (size.w > 400) size.w = 400;
        // Beside the box, towards the middle of the screen: a box 300 wide in the left half puts
        // the bubble at x 300, while one in the right half puts a bubble 250 wide at -250.
        const float x = centre.x < screen.w / 2 ? s->clientWidth : -size.w;
        // y grows upward: the upper half puts the bubble below.
        const float y = centre.y > screen.h / 2 ? -size.h : s->clientHeight;
        FrameSetRect(bubble, {x, y}, size);
    }
    u32 OnControl(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
        const u32 edit = frameId;
        switch (info->code) {
            case CTL_EDIT_MSG_DRAW_TEXT: {
                u32 color = 0;
                // The parent fills in the colour. The chat answers for the message box alone, so
                // for the recipient color stays 0 and the base control draws the text.
                FrameNotifyParent(edit, GM_CHAT_EDIT_NOTIFY_TEXT_COLOR, 0, reinterpret_cast<uintptr_t>(&color));
                const auto* t = reinterpret_cast<const FrTextDrawMsg*>(w);
                if (!color || !t) return FrameDefProc(info, w, l);
                FrameAddText(edit, t->text, t->length, t->rect, t->layoutFlags, -1, 6, color,
                             static_cast<FrTextLayoutOut*>(t->info), kEditTextLayer);
                return 0;
            }
            // The message's colour depends on the tab, so SetMode has the drawn text dropped to
            // get it drawn again.
            case GM_CHAT_EDIT_MSG_REDRAW: FrameClearContent(edit); return 0;
            case GM_CHAT_EDIT_MSG_WARNING: {
                u32 bubble = Child(kGmChatChildBubble);
                if (u32(w) == kGmChatNoWarning) {
                    if (bubble) FrameDestroy(bubble);
                    return 0;
                }
                // Created by the first warning and reused for the next. The layout queued below
                // lets OnSize place the bubble for the size of its new text.
                if (!bubble) bubble = FrameCreate(edit, 288, kGmChatChildBubble, UiCtlTipTextProc, 0, nullptr);
                if (bubble) CtlTextMlSetText(bubble, TextChars(TextGet(u32(w))));
                FrameQueueLayout(edit);
                return 0;
            }
            default: return FrameDefProc(info, w, l);
        }
    }
};

}  // namespace IGmChat

u32 GmChatEditProc(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
    return UiCtlBind<IGmChat::CChatEdit>::Proc(info, w, l);
}

namespace IGmChat {

class CFilters : public UiCtlInstance {
public:
    void OnAttach(uintptr_t) override {
        const bool observing = MsCliIsObserving();
        // id is unsigned, so the test is made before the decrement: the loop visits 5 down to 0
        // and stops without running below zero.
        for (u32 id = 6; id-- > 0;) {
            const FilterRow& r = kFilters[id];
            if (const u32 b = UiMakeButton(frameId, id, 0x2000, observing && r.observerText ? r.observerText : r.text))
                CtlBtnSetChecked(b, !CtChatLogIsKindHidden(r.channel));
        }
    }
    void OnChildNotify(uintptr_t w) override {
        const auto* n = reinterpret_cast<const FrNotifyInfo*>(w);
        if (!n || n->childId > 5) return;
        if (n->code != CTL_BTN_NOTIFY_CHECKED && n->code != CTL_BTN_NOTIFY_UNCHECKED) return;
        const u32 flag = CtChatLogGetChannel(kFilters[n->childId].channel);
        KV_ASSERTM(flag != kCtChatLogNoChannel, "GmChat: a filter of a channel that cannot be hidden");
        // The flag means hidden and the check mark means shown, so unchecking sets the flag.
        // OnAttach inverts it the same way.
        PrSetFlag(flag, n->code == CTL_BTN_NOTIFY_UNCHECKED);
    }
    void OnSize(uintptr_t w) override {
        const auto* s = reinterpret_cast<const FrSizeMsg*>(w);
        if (!s) return;
        // Six equal columns: at a width of 600 each button is 100 wide, and button 2 starts at
        // 200.
        const float width = s->clientWidth / 6;
        for (u32 id = 0; id < 6; ++id)
            if (const u32 b = Child(id)) FrameSetRect(b, {width * id, 0}, {width, s->clientHeight});
    }
};

}  // namespace IGmChat

u32 GmChatFiltersProc(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
    return UiCtlBind<IGmChat::CFilters>::Proc(info, w, l);
}

/*
 * Builds the chat log's lines and passes what the player clicks in them back up the frames. Chat
 * messages and stored lines become coded texts that GmChatLogAddLine puts into items of a frame
 * list inside a scrolled view. An item hosts a markup control, which hands its text back through a
 * filter notification so that GmChatLogRewrite can quote player text, apply the word filter and
 * make template links. Requests from a line travel through the list to the log, which answers them
 * from its own state or notifies its parent. The log's history flag decides whether aged lines
 * stay readable or fade out and are hidden. The window's page control, its tabs and its state
 * button are drawn at the end.
 */
#include "ui/hud/GmChatLog.h"

#include <cmath>
#include <cstring>

#include "base/rtl/Array.h"
#include "base/rtl/EdAssert.h"
#include "base/rtl/Handle.h"
#include "base/rtl/Log.h"
#include "client/AcctTemplate.h"
#include "client/ChCliApi.h"
#include "client/CharMsg.h"
#include "client/CommCli.h"
#include "client/CtChatLog.h"
#include "client/CtFilter.h"
#include "client/MsCliApi.h"
#include "engine/controls/CtlFrameList.h"
#include "engine/controls/CtlPage.h"
#include "engine/controls/CtlTextMl.h"
#include "engine/controls/CtlView.h"
#include "frames/FrApi.h"
#include "frames/FrContent.h"
#include "frames/FrLayoutPass.h"
#include "frames/FrModel.h"
#include "frames/FrMouse.h"
#include "frames/FrMsg.h"
#include "frames/FrRect.h"
#include "frames/FrRelation.h"
#include "frames/FrText.h"
#include "frames/FrTimer.h"
#include "platform/storage/File.h"
#include "prefs/PrApi.h"
#include "text/TextApi.h"
#include "ui/UiCtlInstance.h"
#include "ui/controls/UiCtlBtn.h"
#include "ui/controls/UiCtlDlg.h"
#include "ui/controls/UiCtlSmall.h"
#include "ui/options/DlgOptGeneral.h"

namespace IGmChatLog {

constexpr u32 kKinds = 15;
constexpr u32 kNameColors[kKinds] = {0xFFFFC060, 0xFF60A0FF, 0xFFC0D0FF, 0xFFFFFF80, 0xFFCCCCCC,
                                     0xFF50FFDF, 0xFFFFFFFF, 0xFFCCCCCC, 0xFFCCCCCC, 0xFF00FF60,
                                     0xFF80FF80, 0xFF80C0FF, 0xFFFFC0C4, 0xFFFF9020, 0xFF80C0FF};
constexpr u32 kTextColors[kKinds] = {0xFFE0E0E0, 0xFFE0E0E0, 0xFFC0D0FF, 0xFFFFFFFF, 0xFFB0B0B0,
                                     0xFF50FFDF, 0xFFFFFFFF, 0xFFCCCCCC, 0xFF50FFDF, 0xFFE0E0E0,
                                     0xFF80FF80, 0xFFE0E0E0, 0xFFFFC4C0, 0xFFFF9020, 0xFFE0E0E0};
constexpr u32 kOtherColor = 0xFFCCCCCC;
// Splits a line's text: what precedes the first marker passes through as markup, and what follows
// is written by a player and must be quoted and filtered.
const std::u16string kMarker = u"<quote>";

// Decimal digits, lowest first, each put in front of the last. The loop body runs before the test,
// so 0 gives "0" and not an empty string.
std::u16string Number(u32 n) {
    std::u16string s;
    do {
        s.insert(s.begin(), char16_t(u'0' + n % 10));
        n /= 10;
    } while (n);
    return s;
}

// Runs the word filter on a copy and cuts the result back to the input's length. The buffer has
// one unit more than the text for the terminator.
std::u16string Filtered(const std::u16string& plain, u32 level) {
    if (plain.empty()) return plain;
    std::u16string out(plain.size() + 1, 0);
    CtFilterApply(plain.c_str(), level, out.data());
    out.resize(plain.size());
    return out;
}

// n units shown as they are.
std::u16string Quote(const std::u16string& plain) {
    if (plain.empty()) return plain;
    // The count makes the markup take the next n units literally, so "[<b>" becomes
    // "<quote=4>[<b>". It must be the length of the text as it is output, hence filtering comes
    // before quoting. An empty text gets no tag at all.
    return u"<quote=" + Number(u32(plain.size())) + u">" + plain;
}

// The text must not hold the code's terminator: a zero unit ends the code.
bool TemplateKind(const std::u16string& code, u32* kind) {
    if (code.find(u'\0') != std::u16string::npos) return false;
    // Kinds 0 and 1 index the two labels; any other result means that this is no template, and
    // *kind is left untouched.
    const u32 k = AcctTemplateDecodeAny(code.c_str());
    if (k > 1) return false;
    *kind = k;
    return true;
}

}  // namespace IGmChatLog

using namespace IGmChatLog;

u32 GmChatChannelNameColor(u32 kind) { return kind < kKinds ? kNameColors[kind] : kOtherColor; }

u32 GmChatChannelTextColor(u32 kind) { return kind < kKinds ? kTextColors[kind] : kOtherColor; }

// Returns the markup for a line. A text without the marker comes back unchanged, but links is
// emptied even then, so no record of an earlier text survives. The label that goes in front of a
// template name is picked by its template kind; without labels it is left out.
std::u16string GmChatLogRewrite(u32 kind, const std::u16string& text, const std::u16string labels[2],
                                u32 filterLevel, std::vector<GmChatLinkRecord>* links) {
    if (links) links->clear();
    const size_t marker = text.find(kMarker);
    if (marker == std::u16string::npos) return text;
    std::u16string out = text.substr(0, marker);
    std::u16string body = text.substr(marker + kMarker.size());
    if (kind == 11) {
        // On kind 11 each "<p>" in the body is dropped and the pieces are quoted one by one:
        // "a<p>b" ends as "<quote=1>a<quote=1>b", the last piece being added at the end of the
        // function.
        for (size_t p = body.find(u"<p>"); p != std::u16string::npos; p = body.find(u"<p>")) {
            out += Quote(Filtered(body.substr(0, p), filterLevel));
            body.erase(0, p + 3);
        }
    }
    size_t at = 0;
    // Kinds 3 and 12 skip the link search, so brackets in them show as plain text.
    if (kind != 3 && kind != 12) {
        // Template links count from 2 because id 1 is the sender's name, which Link treats as a
        // whisper request.
        u32 id = 2;
        const std::u16string color = Number(GmChatChannelTextColor(kind));
        // Looks for "[name;code]". With "x[Ab;CODE]y", open is 1, semi 4 and close 9, so the name
        // is "Ab", the code "CODE", and the search goes on at 10. An empty name, an empty code or
        // one that does not decode ends the search, and everything from at onward is quoted as
        // plain text, later brackets included.
        for (;;) {
            const size_t open = body.find(u'[', at);
            if (open == std::u16string::npos) break;
            const size_t semi = body.find(u';', open + 1);
            if (semi == std::u16string::npos || semi == open + 1) break;
            const size_t close = body.find(u']', semi + 1);
            if (close == std::u16string::npos || close == semi + 1) break;
            const std::u16string code = body.substr(semi + 1, close - semi - 1);
            u32 templateKind = 0;
            if (!TemplateKind(code, &templateKind)) break;
            const std::u16string name = Filtered(body.substr(open + 1, semi - open - 1), filterLevel);
            const std::u16string label = labels ? labels[templateKind] : std::u16string();
            const std::u16string link = Number(id);
            out += Quote(Filtered(body.substr(at, open - at), filterLevel));
            // Three anchors share one id, so the bracket with the label, the name and the closing
            // bracket act as one link while the name keeps the channel's text colour.
            out += u"<a=" + link + u" color=@Quest>[" + Quote(label) + u"</a>";
            out += u"<a=" + link + u" color=" + color + u">" + Quote(name) + u"</a>";
            out += u"<a=" + link + u" color=@Quest>]</a>";
            // The code is stored as it was received, since it has to decode again later, while the
            // stored name is the filtered one that is shown.
            if (links) links->push_back({id, code, name, templateKind});
            ++id;
            at = close + 1;
        }
    }
    // The tail after the last link, or the whole body if there was none.
    out += Quote(Filtered(body.substr(at), filterLevel));
    return out;
}

// --- The log control ---

namespace IGmChatLog {

// Both child ids may be 0 because they belong to different parents: the view to the log, the
// markup to a line.
constexpr u32 kChildView = 0;
constexpr u32 kChildMarkup = 0;
constexpr u32 kViewStyle = 0x24880;
constexpr u32 kMarkupStyle = 512;
// Indexed by template kind. The same index is the text slot in SetLabels and comes back in OnText.
constexpr u32 kLabelTexts[2] = {75648, 75647};
constexpr u32 kTextSourceLine = 1643, kTextObserverLine = 1644, kTextSenderTag = 2067, kTextSpeechLine = 36304,
              kTextEmotePrefix = 57736;
// Item requests a line raises to the log.
constexpr u32 kLineAskLabel = 40, kLineWhisper = 41;

// lineCount is the number of items created and also the key of the next one; it stops growing at
// kGmChatLogLines. history is 1 while old lines are shown and the log can be scrolled. labels stay
// empty until the frame's texts arrive in OnText.
struct Log : UiCtlInstance {
    u32 lineCount = 0;
    u32 history = 0;
    std::u16string labels[2];
};

// kind steers colours and rewriting; its initial 3 is a kind without template links. old is 1 for
// lines from the store and for those whose timer has run out. links belongs to the text as last
// rewritten and is replaced with it.
struct Line : UiCtlInstance {
    u32 kind = 3;
    u32 old = 0;
    std::vector<GmChatLinkRecord> links;
};

// Kinds past the channel table cannot be hidden.
bool KindHidden(u32 kind) { return kind < kKinds && CtChatLogIsKindHidden(kind); }

u32 View(u32 log) { return FrameGetChild(log, kChildView); }

// Every line item of the list, oldest first.
template <class Fn>
void EachLine(u32 log, Fn fn) {
    // The next item is looked up from the current key after fn has run, so fn may show, hide or
    // message an item but must not remove or move it.
    const u32 list = GmChatLogGetList(log);
    if (!list) return;
    u32 frame = 0, key = 0;
    CtlFrameListGetNextItem(list, CTL_FLIST_FIRST, 0, &frame, &key);
    while (frame) {
        fn(list, frame, key);
        u32 next = 0, nextKey = 0;
        CtlFrameListGetNextItem(list, CTL_FLIST_AFTER, key, &next, &nextKey);
        frame = next, key = nextKey;
    }
}

// The last reachable position is maximum - page + 1: with a maximum of 100 and a page of 20, 81
// counts as the end and 80 does not. A bar state of all zeros has nothing to scroll and counts as
// the end too. The sum is done in 64 bits so that it cannot wrap.
bool ScrolledToEnd(u32 view) {
    CtlViewBarState v{};
    CtlViewGetVertState(view, &v);
    if (!v.page && !v.maximum && !v.minimum) return true;
    return s64(v.position) >= s64(v.maximum) - s64(v.page) + 1;
}

void ScrollToEnd(u32 log) {
    // The largest signed 32-bit position stands for the end, so the content's height need not be
    // known here.
    if (const u32 view = View(log)) CtlViewSetVertPos(view, 0x7FFFFFFF);
}

// Start and target are the same and the time is zero, so this replaces whatever a fade has left.
void SetOpacity(u32 frame, float alpha) { FrameFade(frame, alpha, alpha, 0, FR_FADE_JUMP); }

// Sets visibility anew from the channel filter and, with onlyNew, from age. Opacity goes back to 1
// for all items, since OnTimer may have faded them and stored lines start at 0.
void ShowLines(Log* m, bool onlyNew) {
    EachLine(m->frameId, [&](u32 list, u32 item, u32 key) {
        // The user value holds the kind that GmChatLogAddLine stored, so the line itself need not
        // be asked.
        u32 kind = FrameGetUserValue(item);
        const u32 old = FrameSendMessage(item, GM_CHATLINE_MSG_IS_OLD, 0, 0);
        SetOpacity(item, 1);
        CtlFrameListShowItem(list, key, !KindHidden(kind) && !(onlyNew && old));
    });
}

// Sets the two label texts as frame texts; their plain form arrives in OnText under the same
// index.
void SetLabels(u32 log) {
    FrFrame* f = FrFrameFromId(log);
    for (u32 i = 0; i < 2; ++i) FrTextSetString(f, TextGet(kLabelTexts[i]), i);
}

// A server-supplied name as a nested coded string: coded strings stay coded,
// any other text is quoted so that the line's markup shows it as written.
constexpr u32 kTextLiteral = 8;
const u16* Literal(const char16_t* text) {
    const std::u16string quoted = Quote(text ? text : u"");
    return TextFormat(kTextLiteral, {TextStr(7, quoted.c_str())});
}
TextParam NameParam(u32 tag, const char16_t* name) {
    if (name && TextIsCodedString(name)) return TextCoded(tag, reinterpret_cast<const u16*>(name));
    return TextCoded(tag, Literal(name));
}

// Null counts as not coded, so a record without a text takes the same way out as one with a plain
// text.
bool Coded(const u16* text) { return text && TextIsCodedString(TextChars(text)); }

void GmChatLogAddLine(Log* m, u32 kind, const u16* coded, u32 fromStore);

void OnLine(Log* m, u32 code, uintptr_t w) {
    // Kind 7 doubles as "nothing accepted": GmChatLogNoticeText refuses that kind and leaves the
    // variable alone. Another value with no line therefore means that the kind was read but no
    // line could be made, and that case is logged.
    u32 kind = 7;
    const u16* line = GmChatLogNoticeText(code, w, &kind);
    if (line) GmChatLogAddLine(m, kind, line, 0);
    else if (kind != 7) LogPrintA(2, "GmChatLog: a chat line of kind %u without a coded text is dropped", kind);
}

}  // namespace IGmChatLog

// Turns a chat message into one coded line, or null if there is none to show. The kind is read
// through w before the record's type is known, so each of the four records must begin with it. For
// UI_MSG_CHAT_LINE the result is the record's own text pointer, which the caller has to use while
// the record is alive.
const u16* GmChatLogNoticeText(u32 code, uintptr_t w, u32* outKind) {
    using namespace IGmChatLog;
    const u32* kind = reinterpret_cast<const u32*>(w);
    if (!kind || *kind == 7) return nullptr;
    *outKind = *kind;
    const u16* line = nullptr;
    switch (code) {
        case UI_MSG_CHAT_LINE: {
            const auto* r = reinterpret_cast<const CommCliChatLine*>(w);
            if (Coded(r->text)) line = r->text;
            break;
        }
        case UI_MSG_CHAT_AGENT: {
            const auto* r = reinterpret_cast<const CharMsgChatAgent*>(w);
            // In the line formats used here parameter 10 is the source's name and 11 the spoken
            // text.
            if (Coded(r->text)) line = TextFormat(kTextSourceLine, {NameParam(10, r->tag), TextCoded(11, r->text)});
            break;
        }
        case UI_MSG_CHAT_NAMED: {
            const auto* r = reinterpret_cast<const CharMsgChatNamed*>(w);
            if (!Coded(r->text)) break;
            const char16_t* sender = r->sender ? r->sender : u"";
            if (r->tag && *r->tag) {
                // The quoted strings are kept in locals because TextStr gets raw pointers into
                // them, which must stay valid through the TextFormat call. Name and tag become one
                // nested text that then fills the name's place.
                const std::u16string name = Quote(sender), tag = Quote(r->tag);
                const u16* part = TextFormat(kTextSenderTag, {TextStr(7, name.c_str()), TextStr(8, tag.c_str())});
                line = TextFormat(kTextSourceLine, {TextCoded(10, part), TextCoded(11, r->text)});
            } else {
                line = TextFormat(kTextSourceLine, {TextCoded(10, Literal(sender)), TextCoded(11, r->text)});
            }
            break;
        }
        case UI_MSG_CHAT_PLAYER: {
            const auto* r = reinterpret_cast<const CharMsgChatPlayer*>(w);
            if (!Coded(r->text)) break;
            // Channel 11 has its own format while observing and the ordinary one otherwise;
            // channel 1 has the speech format.
            const u32 id = r->channel == 11 && MsCliIsObserving() ? kTextObserverLine
                           : r->channel == 1                       ? kTextSpeechLine
                                                                   : kTextSourceLine;
            // Player ids past the table's range have no name.
            const u16* name = r->player <= 0x0FFFFFFF ? ChCliGetPlayerName(r->player) : nullptr;
            // A player without a known name still gets a line, with an empty name.
            line = TextFormat(id, {TextCoded(10, name ? name : Literal(u"")), TextCoded(11, r->text)});
            break;
        }
        default: return nullptr;
    }
    return line;
}

namespace IGmChatLog {

// Lines from the store start old and invisible; from the 257th line on the
// oldest item is reused with its key.
void GmChatLogAddLine(Log* m, u32 kind, const u16* coded, u32 fromStore) {
    const u32 log = m->frameId;
    const u32 list = GmChatLogGetList(log);
    // Without a list the line is dropped; nothing is queued for later.
    if (!list) return;
    u32 item = 0, key = 0;
    if (m->lineCount >= kGmChatLogLines) {
        CtlFrameListGetNextItem(list, CTL_FLIST_FIRST, 0, &item, &key);
        KV_ASSERTM(item, "GmChatLog: no first line to reuse");
        // Moving the first item to the end pulls the remaining lines up by its height. If someone
        // has scrolled back in the history, the position is lowered by the same amount, so 500
        // with an 18 high line becomes 482 and the text being read stays put. The height has to be
        // taken before the move, and a filtered-out item takes no room and needs no correction.
        const u32 view = View(log);
        if (m->history && view && CtlFrameListIsItemVisible(list, key) && !ScrolledToEnd(view)) {
            FrRectF r{};
            CtlFrameListGetItemRect(list, key, &r);
            CtlViewBarState v{};
            CtlViewGetVertState(view, &v);
            CtlViewSetVertPos(view, v.position - s32(std::lround(std::fabs(r.y1 - r.y0))));
        }
        CtlFrameListMoveItem(list, key, CTL_FLIST_LAST, 0);
    } else {
        // Items are reused and not removed here, so the count is a free key. A failed creation
        // returns before the count goes up, and the next line tries the same key again.
        key = m->lineCount;
        item = CtlFrameListAddItem(list, 0, key, GmChatLogLineProc, 0);
        if (!item) return;
        FrameSetMouseFlags(item, 0, ~0u);
        ++m->lineCount;
    }
    const GmChatLineText t{coded, kind};
    FrameSendMessage(item, GM_CHATLINE_MSG_SET_TEXT, uintptr_t(&t), 0);
    // Set explicitly both ways, because a reused item still carries the age of its former line.
    FrameSendMessage(item, GM_CHATLINE_MSG_SET_OLD, fromStore ? 1 : 0, 0);
    CtlFrameListShowItem(list, key, !KindHidden(kind));
    SetOpacity(item, fromStore ? 0.0f : 1.0f);
    // With the history closed the newest line is kept in view; with it open the position is left
    // to the reader.
    if (!m->history) ScrollToEnd(log);
    // ShowLines reads the kind from here when the channel filter or the history state changes.
    FrameSetUserValue(item, kind);
    // The item's key is also its timer id. A reused item may still have its former line's timer
    // running, which would age the new line too early.
    FrameKillTimer(log, key);
    FrameSetTimer(log, key, kGmChatLogLineSeconds);
}

// Handles the two requests a line can raise. For a label the log fills the caller's array,
// terminator included, before returning; a whisper request is passed on to the log's parent with
// the name pointer as received.
void OnItem(Log* m, const FrNotifyInfo* item) {
    if (!item) return;
    if (item->code == kLineAskLabel) {
        auto* out = reinterpret_cast<TArray<char16_t>*>(item->lparam);
        KV_ASSERTM(item->wparam <= 1 && out, "GmChatLog: label request");
        out->SetCount(0);
        for (char16_t c : m->labels[item->wparam]) out->Add(c);
        out->Add(0);
    } else if (item->code == kLineWhisper) {
        FrameNotifyParent(m->frameId, GM_CHATLOG_NOTIFY_WHISPER, item->wparam, 0);
    }
}

void Create(Log* m) {
    const u32 log = m->frameId;
    FrameSetMouseFlags(log, 0, ~0u);
    const u32 view = FrameCreate(log, kViewStyle, kChildView, UiCtlViewProc, 0, nullptr);
    if (view) {
        // The extra handler sits on top of the frame list to give it the log's margins.
        if (const u32 list = CtlViewCreateContent(view, 0, CtlFrameListProc, 0))
            FramePushHandler(list, GmChatLogListProc, 0);
        FrameSetMouseFlags(view, 0, ~0u);
    }
    // The stored lines need the list, so they follow the view, and they go in before the log
    // registers for live lines, which keeps the list in order from oldest to newest.
    u32 cursor = 0, kind = 0;
    while (const u16* line = CtChatLogNextLine(&cursor, &kind)) GmChatLogAddLine(m, kind, line, 1);
    SetLabels(log);
    for (u32 code : {u32(FrMsgFontsChanged), UI_MSG_CHAT_LINE, UI_MSG_CHAT_AGENT, UI_MSG_CHAT_NAMED, UI_MSG_CHAT_PLAYER,
                     UI_MSG_CHAT_FILTER_CHANGED, UI_MSG_PREF_CHANGED})
        FrameRegisterNotify(log, code);
}

// Opening makes the view and list take the mouse, shows the scroll bars and brings back the aged
// lines at full opacity. Closing restores the mouse flags set in Create and hides lines marked
// old. Lines of a hidden channel stay hidden in both cases.
void History(Log* m, u32 on) {
    m->history = on ? 1 : 0;
    const u32 view = View(m->frameId);
    const u32 list = GmChatLogGetList(m->frameId);
    for (u32 f : {view, list}) {
        if (!f) continue;
        if (on) FrameSetMouseFlags(f, 17, 40);
        else FrameSetMouseFlags(f, 0, ~0u);
    }
    if (view) CtlViewShowScrollBars(view, m->history);
    ShowLines(m, !on);
}

}  // namespace IGmChatLog

// Gives 0 for a zero log, a missing view or a view without content; callers test for that.
u32 GmChatLogGetList(u32 log) {
    const u32 view = log ? FrameGetChild(log, IGmChatLog::kChildView) : 0;
    return view ? CtlViewGetContent(view) : 0;
}


namespace IGmChatLog {

// Connects the log's frame messages to the functions above. Live lines, filter changes and the
// history switch arrive through OnControl.
class CLog : public Log {
public:
    void OnAttach(uintptr_t) override { Create(this); }
    void OnChildNotify(uintptr_t w) override {
        const auto* n = reinterpret_cast<const FrNotifyInfo*>(w);
        if (!n || n->childId != kChildView) return;
        if (n->code == CTL_FLIST_NOTIFY_ITEM) {
            // The list wraps the line's own notification in wparam, so there are two levels to
            // unpack.
            OnItem(this, reinterpret_cast<const FrNotifyInfo*>(n->wparam));
        } else if (n->code == CTL_VIEW_NOTIFY_SIZE) {
            // Uses the bar state from before the size change: a new line makes the content taller,
            // and by then the old end position no longer looks like the end. A reader who was at
            // the end is kept there, one who had scrolled up is left alone.
            const auto* c = reinterpret_cast<const CtlViewSizeChange*>(n->wparam);
            const CtlViewBarState& v = c ? c->vertBefore : CtlViewBarState{};
            const bool none = !v.page && !v.minimum && !v.maximum;
            if (none || s64(v.position) >= s64(v.maximum) - s64(v.page) + 1) ScrollToEnd(frameId);
        }
    }
    void OnText(uintptr_t w) override {
        const auto* r = reinterpret_cast<const FrTextReadyMsg*>(w);
        KV_ASSERTM(r && r->index <= 1, "GmChatLog: frame text index");
        // Lines made before the labels arrived were written with empty ones, so they are asked to
        // apply their text again.
        labels[r->index] = r->text ? r->text : u"";
        EachLine(frameId, [](u32, u32 item, u32) { FrameSendMessage(item, GM_CHATLINE_MSG_REAPPLY, 0, 0); });
    }
    void OnTimer(uintptr_t w) override {
        const auto* t = reinterpret_cast<const FrTimerMsg*>(w);
        const u32 list = GmChatLogGetList(frameId);
        // The timer id is the item's key. The line is marked old in any case; it fades only with
        // the history closed, and if it is open, closing it later hides the line through
        // ShowLines.
        const u32 item = t && list ? CtlFrameListGetItem(list, t->id) : 0;
        if (!item) return;
        FrameSendMessage(item, GM_CHATLINE_MSG_SET_OLD, 1, 0);
        if (!history) FrameFade(item, 1, 0, kGmChatLogFadeSeconds, 0);
    }
    void OnFontsChanged(uintptr_t) override { SetLabels(frameId); }
    u32 OnControl(const FrMsgInfo* info, uintptr_t w, uintptr_t) {
        switch (info->code) {
            case GM_CHATLOG_MSG_HISTORY: History(this, u32(w)); return 0;
            case UI_MSG_CHAT_LINE:
            case UI_MSG_CHAT_AGENT:
            case UI_MSG_CHAT_NAMED:
            case UI_MSG_CHAT_PLAYER: OnLine(this, info->code, w); return 0;
            case UI_MSG_CHAT_FILTER_CHANGED:
                // The filter level is read during the rewrite, so existing lines have to go
                // through it again to pick up a new one.
                EachLine(frameId, [](u32, u32 item, u32) { FrameSendMessage(item, GM_CHATLINE_MSG_REAPPLY, 0, 0); });
                return 0;
            case UI_MSG_PREF_CHANGED:
                // {index, value} as two words.
                if (w >= 4 && w <= 10) ShowLines(this, false);
                return 0;
            default: return 0;
        }
    }
};

}  // namespace IGmChatLog

u32 GmChatLogProc(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
    return UiCtlBind<CLog>::Proc(info, w, l);
}

namespace IGmChatLog {

// The log's list keeps a left margin for the scroll marks, whatever the list below says.
class CList final : public UiCtlInstance {
public:
    bool OnAnswer(const FrMsgInfo* info, uintptr_t, uintptr_t l) {
        if (info->code != FrMsgGetMargins) return false;
        *reinterpret_cast<FrRectF*>(l) = {12, 0, 0, 0};
        return true;
    }
};

}  // namespace IGmChatLog

u32 GmChatLogListProc(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
    return UiCtlBind<CList>::Proc(info, w, l);
}

// --- A line ---

namespace IGmChatLog {

u32 Markup(const Line* line) { return FrameGetChild(line->frameId, kChildMarkup); }

// Replaces the markup control's text in place. The label requests are answered before
// FrameNotifyParent returns, so the local arrays can be read at once. Refilling links in the same
// step keeps the link ids in step with the text on screen.
void Rewrite(Line* line, TArray<char16_t>* text) {
    if (!text) return;
    std::u16string labels[2];
    for (u32 kind = 0; kind < 2; ++kind) {
        TArray<char16_t> label(128);
        FrameNotifyParent(line->frameId, kLineAskLabel, kind, reinterpret_cast<uintptr_t>(&label));
        for (u32 i = 0; i < label.Count() && label[i]; ++i) labels[kind] += label[i];
    }
    std::u16string in;
    for (u32 i = 0; i < text->Count() && (*text)[i]; ++i) in += (*text)[i];
    const std::u16string out = GmChatLogRewrite(line->kind, in, labels, PrGetChatFilterLevel(), &line->links);
    text->SetCount(0);
    for (char16_t c : out) text->Add(c);
    text->Add(0);
}

void Link(Line* line, u32 id) {
    // Id 1 is the sender's name, and its shown text becomes the whisper target. The buffer is
    // local, so a receiver that wants the name after the notification must copy it.
    if (id == 1) {
        char16_t name[256] = {};
        CtlTextMlGetLinkText(Markup(line), 1, 256, name);
        FrameNotifyParent(line->frameId, kLineWhisper, reinterpret_cast<uintptr_t>(name), 0);
        return;
    }
    for (const GmChatLinkRecord& r : line->links) {
        if (r.id != id) continue;
        KV_ASSERTM(r.templateKind <= 1, "GmChatLog: template kind");
        // The pointers lead into this line's record, which the next rewrite clears, so receivers
        // must copy what they keep. An id without a record does nothing.
        const GmChatTemplateOpen open{0, r.templateKind, r.code.c_str(), r.name.c_str()};
        FrameBroadcast(UI_MSG_TEMPLATE_OPEN, reinterpret_cast<uintptr_t>(&open), 0);
        return;
    }
}

// Without a text or a markup child the line keeps what it had. Kind and colours are set before the
// text, because setting the text can call back into Rewrite, which reads line->kind.
void SetText(Line* line, const GmChatLineText* t) {
    const u32 markup = Markup(line);
    if (!t || !t->coded || !markup) return;
    // Kind 13 gets the emote prefix in front of its text.
    const u16* coded = t->kind == 13 ? TextConcat(TextGet(kTextEmotePrefix), t->coded) : t->coded;
    line->kind = t->kind;
    const u32 text = GmChatChannelTextColor(t->kind), name = GmChatChannelNameColor(t->kind);
    CtlTextMlSetTextColor(markup, &text);
    CtlTextMlSetLinkColor(markup, &name);
    CtlTextMlSetText(markup, TextChars(coded));
}

}  // namespace IGmChatLog

namespace IGmChatLog {

// A line is a thin frame around its markup child: size, measure and text are passed to the child,
// and the child's filter and link notifications come back to Rewrite and Link.
class CLine : public Line {
public:
    void OnAttach(uintptr_t) override {
        if (const u32 t = FrameCreate(frameId, kMarkupStyle, kChildMarkup, CtlTextMlProc, 0, nullptr)) {
            FrameSetMouseFlags(t, 0, ~0u);
            const u32 hover = 0xFFFF0000;
            CtlTextMlSetOption(t, 1);
            CtlTextMlSetFlags(t, 24);
            CtlTextMlSetLinkStyle(t, 24);
            CtlTextMlSetLinkHoverColor(t, &hover);
        }
        FrameRegisterNotify(frameId, FrMsgFontsChanged);
    }
    void OnGetMargins(uintptr_t l) override {
        // The bottom margin is the gap to the next line, 6 for these four languages and 2 for the
        // rest.
        const u32 language = TextGetLanguage();
        const bool tall = language == 1 || language == 6 || language == 7 || language == 8;
        *reinterpret_cast<FrRectF*>(l) = {0, 0, 0, tall ? 6.0f : 2.0f};
    }
    void OnChildNotify(uintptr_t w) override {
        const auto* n = reinterpret_cast<const FrNotifyInfo*>(w);
        if (!n || n->childId != kChildMarkup) return;
        if (n->code == CTL_TEXT_ML_NOTIFY_FILTER) Rewrite(this, reinterpret_cast<TArray<char16_t>*>(n->lparam));
        else if (n->code == CTL_TEXT_ML_NOTIFY_LINK) Link(this, u32(n->wparam));
    }
    void OnSize(uintptr_t w) override {
        const auto* s = reinterpret_cast<const FrSizeMsg*>(w);
        if (const u32 t = Markup(this); t && s) FrameSetRect(t, {0, 0}, {s->clientWidth, s->clientHeight});
    }
    void OnMeasure(uintptr_t w) override {
        const auto* q = reinterpret_cast<const FrMeasureMsg*>(w);
        // The markup is measured at the width on offer, so a text that wraps gets the height of
        // all its rows.
        if (const u32 t = Markup(this); t && q) FrameAnswerMeasure(w, FrameMeasure(t, {q->availableWidth, q->availableHeight}));
    }
    // Other fonts change the line's height, so the layout has to be done again.
    void OnFontsChanged(uintptr_t) override { FrameQueueLayout(frameId); }
    u32 OnControl(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
        switch (info->code) {
            case GM_CHATLINE_MSG_REAPPLY:
                if (const u32 t = Markup(this)) CtlTextMlRevert(t);
                return 0;
            case GM_CHATLINE_MSG_IS_OLD: return old;
            case GM_CHATLINE_MSG_SET_OLD: old = w ? 1 : 0; return 0;
            case GM_CHATLINE_MSG_SET_TEXT: SetText(this, reinterpret_cast<const GmChatLineText*>(w)); return 0;
            default: return FrameDefProc(info, w, l);
        }
    }
};

}  // namespace IGmChatLog

u32 GmChatLogLineProc(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
    return UiCtlBind<CLine>::Proc(info, w, l);
}

// --- The tab control and the state button ---

namespace IGmChatLog {

struct Page : UiCtlInstance {
    u32 state = 3;
};

// State 3, the initial one, paints nothing. The image list belongs to the button: loaded on
// attach, closed on detach, and null if loading failed.
struct Btn : UiCtlInstance {
    u32 state = 3;
    HFrameImageList images = nullptr;
};

}  // namespace IGmChatLog

namespace IGmChatLog {

class CPage : public Page {
public:
    void OnAttach(uintptr_t) override { FrameSetMouseFlags(frameId, 0, ~0u); }
    u32 OnControl(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
        if (info->code == CTL_PAGE_MSG_STYLE) {
            // The page control below fills in the style first; the tab procedure is replaced
            // afterwards, as otherwise its own choice would overwrite this one.
            const u32 r = FrameDefProc(info, w, l);
            if (auto* s = reinterpret_cast<CtlPageStyle*>(l)) s->tabProc = GmChatTabProc;
            return r;
        }
        // The content is cleared only on a real change, and the message then still goes on to the
        // base procedure.
        if (info->code == GM_CHATPAGE_MSG_STATE && state != u32(w)) {
            state = u32(w);
            FrameClearContent(frameId);
        }
        return FrameDefProc(info, w, l);
    }
    static void OnClassQuery(FrClassQuery* q) { FrameAnswerBase(uintptr_t(q), UiCtlPageProc); }
};

class CBtn : public Btn {
public:
    void OnAttach(uintptr_t) override {
        char16_t name[8] = {};
        FileIdToName(kGmChatBtnArt, name);
        images = FrameImageListLoad(2, 7, 18, {40, 32}, {64, 64}, name, 2);
    }
    void OnDetach() override {
        if (images) HandleClose(images);
    }
    void OnPaint(uintptr_t w) override {
        const auto* p = reinterpret_cast<const FrPaintInfo*>(w);
        // State 0 uses image 0 and the other states image 1, apart from 3, which draws nothing.
        if (p && (p->layers & 0x20) && state != 3 && images)
            FrameAddImage(frameId, p->client, images, state == 0 ? 0 : 1, 5, nullptr);
    }
    u32 OnControl(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
        if (info->code != GM_CHATBTN_MSG_STATE) return FrameDefProc(info, w, l);
        // Sending the same state again causes no repaint.
        if (state != u32(w)) {
            state = u32(w);
            FrameClearContent(frameId);
        }
        return 0;
    }
    static void OnClassQuery(FrClassQuery* q) { FrameAnswerBase(uintptr_t(q), UiCtlBtnProc); }
    // The button below draws nothing of its own.
    bool OnAnswer(const FrMsgInfo* info, uintptr_t w, uintptr_t) {
        // Painting counts as answered even when OnPaint draws nothing, so the base button's look
        // does not show through in state 3.
        if (info->code == FrMsgPaint) OnPaint(w);
        else if (info->code != FrMsgUpdate && info->code != FrMsgGetMargins) return false;
        return true;
    }
};

}  // namespace IGmChatLog

u32 GmChatPageProc(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
    return UiCtlBind<CPage>::Proc(info, w, l);
}

namespace IGmChatLog {

// A page tab of the log: the tab art in place of the page control's own tab.
class CTab final : public UiCtlInstance {
public:
    bool OnAnswer(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
        if (info->code == FrMsgGetMargins) {
            *reinterpret_cast<FrRectF*>(l) = {0, 0, 0, 0};
            return true;
        }
        if (info->code != FrMsgPaint) return false;
        const auto* p = reinterpret_cast<const FrPaintInfo*>(w);
        // Other paint layers are declined here and left to the tab below.
        if (!p || !(p->layers & 1)) return false;
        char16_t name[8] = {};
        FileIdToName(kGmChatTabArt, name);
        FrameAddTextureThirds(frameId, p->outer, name, {32, 32}, 7, 0, 0, nullptr);
        return true;
    }
};

}  // namespace IGmChatLog

u32 GmChatTabProc(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
    return UiCtlBind<CTab>::Proc(info, w, l);
}

u32 GmChatBtnProc(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
    return UiCtlBind<CBtn>::Proc(info, w, l);
}

/*
 * Shows the guild's members as collapsible categories, one for a rank, next to the guild's tabard.
 * Client notices reach the roster frame, which passes them to a handler over the member view; that
 * handler picks the category by rank, and the category adds, updates, sorts and counts its rows.
 * Selections travel the other way, as notifications from category to list. A row keeps a member's
 * slot and looks the record up again when it needs it, so the lookup can come back empty. What the
 * player picks in a row's menu ends as a whisper broadcast or a request to the guild queue, in
 * some cases after a confirmation box.
 */
#include "ui/game/guild/GuildRoster.h"

#include <string>

#include "base/rtl/EdAssert.h"
#include "base/rtl/Log.h"
#include "base/rtl/RtlMath.h"
#include "base/rtl/Time.h"
#include "client/CliUiMsg.h"
#include "client/GuCliApi.h"
#include "client/MsCliApi.h"
#include "const/ConstTime.h"
#include "engine/controls/CtlFrameList.h"
#include "engine/controls/CtlText.h"
#include "engine/controls/CtlTextMl.h"
#include "engine/controls/CtlView.h"
#include "engine/controls/DlgMsg.h"
#include "frames/FrApi.h"
#include "frames/FrForm.h"
#include "frames/FrLayoutPass.h"
#include "frames/FrMargins.h"
#include "frames/FrModel.h"
#include "frames/FrMouse.h"
#include "frames/FrMsg.h"
#include "frames/FrRect.h"
#include "frames/FrRelation.h"
#include "frames/FrText.h"
#include "frames/FrTimer.h"
#include "frames/FrTooltip.h"
#include "platform/storage/File.h"
#include "image/FntColor.h"
#include "text/TextApi.h"
#include "text/TextEncode.h"
#include "ui/UiMsg.h"
#include "ui/UiTabard.h"
#include "ui/UiCtlInstance.h"
#include "ui/controls/UiCtlBorder.h"
#include "ui/controls/UiCtlDlg.h"
#include "ui/controls/UiCtlMenu.h"
#include "ui/controls/UiMake.h"
#include "ui/game/guild/GuildInvite.h"
#include "ui/game/guild/GuildTransaction.h"
#include "ui/game/guild/GuildWindow.h"

namespace IGuildRoster {

// Status uses the first for members whose thirdValue is nonzero, which this code treats as online,
// and the second for the rest.
constexpr u32 kNameColor = 0xFFFFEAB8, kOffline = 0xFFA0A0A0;
// Interval of the roster timer whose clock pass lets the "last seen" texts of offline members age
// without a notice from the client.
constexpr float kRefreshSeconds = 60;
// Shares one value space with the GUILD_REQ_* numbers in the member menu, so it must differ from
// the requests offered there. Choose tests for it before it treats a value as a request.
constexpr u32 kActionWhisper = 19;

// Copies a fixed-size text field that may fill its whole array without a terminator: the copy
// stops at the first zero or after `units` characters, whichever comes first.
std::u16string Field(const char16_t* text, u32 units) {
    u32 n = 0;
    while (n < units && text[n]) ++n;
    return std::u16string(text, n);
}
// The name for display, sorting, whispers and the test for the player's own row. Requests to the
// guild queue use Request instead, and the two can differ.
std::u16string Shown(const GuildRosterEntry& m) { return Field(m.displayName, kGuCliNameUnits); }
std::u16string Request(const GuildRosterEntry& m) { return Field(m.name, kGuCliNameUnits); }

// Splits the time since the member was last seen. With no known time the result stays at {1, 0},
// the same value a new Row starts with, so such a row reports no change of time.
TimeDuration Seen(const GuildRosterEntry& m, u32 now) {
    TimeDuration d{1, 0};
    if (const u32 s = GuildMemberSecondsSinceSeen(m, now)) TimeSplitDuration(s, &d);
    return d;
}

// Compares display names, and is false while the player's own name is null or empty.
bool Own(const GuildRosterEntry& m) {
    const char16_t* own = GuCliGetOwnName();
    return own && *own && Shown(m) == own;
}

struct CategoryInfo {
    u32 title, info;
};
// Picks the title and the hint text of a category; 0 means no text. Ranks outside 1 to 5 get title
// 0. The guest hint depends on the player's type and the guild value: type 3 gives 36694, type 4
// with value 39 gives 36695, and type 4 with value 40 gives 515.
CategoryInfo CategoryTexts(u32 rank) {
    static constexpr u32 kTitles[6] = {0, 35881, 36692, 36696, 36699, 36697};
    const u32 type = GuCliGetOwnMemberType();
    u32 info = 0;
    if (rank == GUILD_RANK_INVITED) info = type >= 4 ? 516 : 36693;
    if (rank == GUILD_RANK_GUEST)
        info = type < 4 ? 36694 : GuCliGetGuildValue(GuCliGetOwnGuildIndex()) >= 40 ? 515 : 36695;
    return {rank >= 1 && rank <= 5 ? kTitles[rank] : 0, info};
}

// The invite field of a rank's category, or none.
s32 InviteKind(u32 rank) {
    // Tested first, so an observer gets no field whatever the member type is.
    if (MsCliIsObserving()) return -1;
    const u32 type = GuCliGetOwnMemberType();
    if (rank == GUILD_RANK_INVITED && type >= 4) return GUILD_INVITE_MEMBER;
    // The limits 4 and 40 must match those in CategoryTexts, or the hint would not fit the field:
    // at value 40 the guest field appears with text 515, at 39 there is no field and the text is
    // 36695.
    if (rank == GUILD_RANK_GUEST && type >= 4 && GuCliGetGuildValue(GuCliGetOwnGuildIndex()) >= 40) return GUILD_INVITE_GUEST;
    return -1;
}


// Null when the client has no record for the slot; callers test for that because a row or menu can
// outlive the record.
const GuildRosterEntry* Member(u32 slot) { return GuCliGetRosterEntry(slot); }

u32 Child(u32 f, u32 id) { return FrameGetChild(f, id); }

// ---- Rows ----

struct Row : UiCtlInstance {
    // The split time last taken by Status, kept to tell whether the shown text would change.
    TimeDuration seen{1, 0};
    // The member's slot, which is also the row's id in its category's list.
    u32 key = 0;
    // The thirdValue last shown; 0xFFFFFFFF until Status has stored one. Rows of invited players
    // keep that mark, because Status returns early for them.
    u32 state = 0xFFFFFFFF;
    // The request picked in the menu and waiting to be sent or confirmed; 0 for none.
    u32 pending = 0;
};

const u16* StatusText(u32 state) {
    // Indexed by thirdValue. Entry 0 is the offline text and also serves values of 4 and above.
    static constexpr u32 kTexts[4] = {493, 494, 492, 491};
    return TextGet(kTexts[state < 4 ? state : 0]);
}

// Builds the tooltip by appending to one coded text: names first, then a date, then details kept
// for full members. It is rebuilt whole whenever Show runs.
void TipFor(const Row& r, const GuildRosterEntry& m) {
    const std::u16string shown = Shown(m), request = Request(m), second = Field(m.thirdName, kGuCliNameUnits),
                         note = Field(m.text, kGuCliTextUnits);
    const u16* text = TextFormat(8, {TextStr(7, shown.c_str())});
    const u16* newline = TextFormat(8, {TextStr(7, u"\n")});
    // Puts a newline before the appended part, so the text never ends in a stray one unless the
    // part itself is a newline.
    auto line = [&](const u16* l) { text = TextConcat(TextConcat(text, newline), l); };
    // The request name gets its own line when it differs from the shown name, which already heads
    // the tip.
    if (request != shown) line(TextFormat(559, {TextStr(7, request.c_str())}));
    // Adds two newlines in a row, which sets the dates apart from the names above.
    line(newline);
    line(TextFormat(m.kind <= GUILD_RANK_GUEST ? 553 : 554,
                    {TextCoded(10, ConstTimeFormatFileTime(1, TimeDayMinuteToFileTime(m.secondValue)))}));
    line(TextFormat(555, {TextStr(7, second.c_str())}));
    // Invited players and guests get neither note nor last-seen line.
    if (m.kind >= GUILD_RANK_MEMBER) {
        if (!note.empty()) line(TextFormat(8, {TextStr(7, note.c_str())}));
        const u32 seconds = GuildMemberSecondsSinceSeen(m, TimeGetMs());
        // An online member shows the status text, an offline one the time since last seen. If that
        // time is unknown, the line is left out.
        if (m.thirdValue) line(TextFormat(557, {TextCoded(10, StatusText(m.thirdValue))}));
        else if (seconds)
            line(TextFormat(38395, {TextCoded(10, StatusText(0)), TextCoded(11, ConstTimeFormatLargestUnit(seconds))}));
    }
    UiSetTipCoded(r.frameId, text);
}

// Brings the status text and the colours up to date. With `forced` it rewrites them regardless;
// the clock pass calls it unforced, so unchanged rows cost no text update.
void Status(Row& r, const GuildRosterEntry& m, bool forced, u32 now) {
    // Rows of invited players have no status child. Their state stays at 0xFFFFFFFF, which
    // GUILD_MEMBER_MSG_ONLINE answers with 0, so they don't count as online.
    if (m.kind == GUILD_RANK_INVITED) return;
    const bool stateChanged = m.thirdValue != r.state;
    if (stateChanged || forced) r.state = m.thirdValue;
    const TimeDuration seen = Seen(m, now);
    const bool seenChanged = seen.unit != r.seen.unit || seen.count != r.seen.count;
    r.seen = seen;
    // A changed time matters for offline members alone, since an online row shows its status
    // instead. The new time is stored before this test, so the next pass compares with the latest
    // value.
    if (!forced && !stateChanged && (!seenChanged || m.thirdValue)) return;
    const u32 status = Child(r.frameId, kGuildMemberStatus), name = Child(r.frameId, kGuildMemberName);
    const u32 color = m.thirdValue ? kNameColor : kOffline;
    const u16* text = m.thirdValue ? StatusText(m.thirdValue) : seen.count ? ConstTimeFormatDayRecord(seen) : TextGet(493);
    if (status) {
        CtlTextSetText(status, TextChars(text));
        CtlTextSetColor(status, &color);
    }
    if (name) CtlTextSetColor(name, &color);
}

// The menu is usable when it would have something to offer: a whisper to an online member, rank
// actions on someone below the player, or the player's own entries. An officer of type 4 gets it
// for an offline member of kind 3, but not for an offline one of kind 4.
bool MenuEnabled(const GuildRosterEntry& m) {
    const u32 t = GuCliGetOwnMemberType();
    return m.thirdValue || (t > 3 && m.kind < t) || Own(m);
}

// Puts a record into the row. The key is set first because menu, confirmation and clock pass later
// find the record through it.
void Show(Row& r, const GuildRosterEntry& m, bool forced) {
    r.key = m.slot;
    if (const u32 name = Child(r.frameId, kGuildMemberName)) CtlTextSetLiteral(name, Shown(m).c_str());
    if (const u32 menu = Child(r.frameId, kGuildMemberMenu)) FrameEnable(menu, MenuEnabled(m));
    Status(r, m, forced, TimeGetMs());
    TipFor(r, m);
}

// Fills the drop menu when it opens, so the entries follow the member's state and the player's
// rank at that moment.
void FillMenu(const Row& r) {
    const GuildRosterEntry* m = Member(r.key);
    const u32 menu = Child(r.frameId, kGuildMemberMenu);
    if (!m || !menu) return;
    const std::u16string name = Shown(*m);
    const char16_t* guild = GuCliGetGuildName(GuCliGetOwnGuildIndex());
    // 4 is a section GuildMemberMenu doesn't use (it gives 0 to 3), so no separator appears before
    // the first entry.
    u32 section = 4;
    for (const GuildMenuEntry& e : GuildMemberMenu(*m)) {
        if (section != 4 && e.section != section) FrameSendMessage(menu, UI_DROP_MENU_MSG_SEPARATOR, 0, 0);
        section = e.section;
        // Disbanding and leaving concern the guild, so their texts take the guild's name instead
        // of the member's.
        const bool own = e.value == GUILD_REQ_DISBAND || e.value == GUILD_REQ_LEAVE_GUILD;
        const u16* text = !e.named ? TextGet(e.text)
                          : own    ? TextFormat(e.text, {TextStr(7, guild ? guild : u"")})
                                   : TextFormat(e.text, {TextStr(7, name.c_str())});
        // The value comes back with the menu's "picked" notification and goes to Choose.
        const UiDropMenuEntry entry{e.value, nullptr, nullptr, 0, TextChars(text)};
        FrameSendMessage(menu, e.enabled ? UI_DROP_MENU_MSG_ADD : UI_DROP_MENU_MSG_ADD_DISABLED, uintptr_t(&entry), 0);
    }
}

// Sends the request stored in the row. It is reached straight from Choose or from the
// confirmation's accept button.
void SendAction(Row& r) {
    const GuildRosterEntry* m = Member(r.key);
    const u32 type = r.pending;
    // Cleared before the tests and the send, so one pick leads to one request at most, and a
    // vanished member leaves nothing behind.
    r.pending = 0;
    if (!m || !type) return;
    // These two act on the player's own guild: they carry no member, just the guild's name.
    if (type == GUILD_REQ_DISBAND || type == GUILD_REQ_LEAVE_GUILD) {
        const char16_t* guild = GuCliGetGuildName(GuCliGetOwnGuildIndex());
        GuildTransactionSend(type, 0, guild);
        return;
    }
    const std::u16string request = Request(*m);
    GuildTransactionSend(type, uintptr_t(request.c_str()), request.c_str());
}

// Handles a pick from the menu: whisper at once, send at once, or ask first. The record is looked
// up again because the member may have gone while the menu was open.
void Choose(Row& r, u32 value) {
    const GuildRosterEntry* m = Member(r.key);
    if (!m) return;
    const std::u16string name = Shown(*m);
    if (value == kActionWhisper) {
        // Online is tested again here, since the member may have logged off after the entry was
        // added.
        if (m->thirdValue) FrameBroadcast(UI_MSG_WHISPER_TO, uintptr_t(name.c_str()), 0);
        return;
    }
    if (value < 1 || value > kGuildRequestTypes) return;
    // Stored before the question is asked; both the direct send below and the box's accept button
    // read it from the row.
    r.pending = value;
    const u32 confirm = GuildMemberConfirmText(value);
    // Requests without a question text go out immediately.
    if (!confirm) return SendAction(r);
    // A row has one confirmation box under one child id, so a box left open by an earlier pick has
    // to go before the new one is made.
    if (const u32 old = Child(r.frameId, kGuildMemberConfirm)) FrameDestroy(old);
    const bool plain = value == GUILD_REQ_DISBAND || value == GUILD_REQ_LEAVE_GUILD;
    const u16* text = plain ? TextGet(confirm) : TextFormat(confirm, {TextStr(7, name.c_str())});
    const u32 box = FrameCreate(r.frameId, 0xA5030, kGuildMemberConfirm, UiCtlMsgBoxProc, uintptr_t(text), nullptr);
    if (!box) return;
    FramePushHandler(box, UiCtlDlgProc, 0);
    // Button 6 accepts and button 4 cancels; OnChildNotify of the row relies on this pairing.
    DlgMsgSetButton6Text(box, TextChars(TextGet(25)));
    DlgMsgSetButton4Text(box, TextChars(TextGet(26)));
}

// Places the children in one rectangle that is handed from call to call, so the order matters: the
// menu first, then the status with a width of 100, and the name last in what remains.
void RowLayout(u32 f) {
    FrSizeF size{};
    FrameGetGeometry(f, nullptr, &size, nullptr, nullptr);
    FrRectF r{0, 0, size.w, size.h};
    if (const u32 menu = Child(f, kGuildMemberMenu)) MarginsGetContentRect(menu, 0x86, &r, nullptr);
    MarginsInsetRect(MARGINS_LEFT, &r, 2);
    if (const u32 status = Child(f, kGuildMemberStatus)) {
        MarginsSpec spec{MARGINS_WIDTH, 100, 0, 0, 0, 0, 0};
        MarginsGetContentRect(status, 0x8A, &r, &spec);
    }
    MarginsInsetRect(MARGINS_RIGHT, &r, 8);
    if (const u32 name = Child(f, kGuildMemberName)) MarginsGetContentRect(name, 0x06, &r, nullptr);
}

// ---- Categories ----

struct Category : UiCtlInstance {
    // Number of rows in the list. CountRow keeps it, so rows must not be added or removed without
    // it.
    u32 rows = 0;
    // How many of those rows are online. Besides CountRow, an update in place also adjusts it.
    u32 online = 0;
    // 6 means no rank was given; it lies outside 1 to 5, so it gets no title, hint or field.
    u32 rank = 6;
};

// Sort procedure for rows, whose child ids are slots. It returns 1 when `a` belongs after `b`; if
// either record is gone it returns 0 and asks for no exchange.
u32 RowCompare(u32 a, u32 b) {
    const GuildRosterEntry* ma = Member(FrameGetChildId(a));
    const GuildRosterEntry* mb = Member(FrameGetChildId(b));
    if (!ma || !mb) return 0;
    return GuildMemberCompare(*ma, *mb, TimeGetMs());
}

// Writes the header from the counters. Invited players show just their number, the leader's
// category and empty ones the bare title, the others online and total: 2 online of 5 rows passes 2
// and 5.
void Retitle(const Category& c) {
    const u32 header = Child(c.frameId, kGuildCategoryHeader);
    if (!header) return;
    const u16* title = TextGet(CategoryTexts(c.rank).title);
    const u16* text = title;
    if (c.rows && c.rank == GUILD_RANK_INVITED) text = TextFormat(33692, {TextCoded(10, title), TextNum(1, c.rows)});
    else if (c.rows && c.rank != GUILD_RANK_LEADER)
        text = TextFormat(35880, {TextCoded(10, title), TextNum(1, c.online), TextNum(2, c.rows)});
    FrameSendMessage(header, UI_GROUP_MSG_SET_NAME, uintptr_t(TextChars(text)), 0);
}

// The collapsed state lives in the guild context as one bit per rank, outside the frames, so a
// rebuilt category finds it again. A mask of 0x10 means rank 4 is collapsed. Without a context the
// categories count as open.
bool Collapsed(u32 rank) { return GuildContextExists() && (GuildContextGet()->memberCollapsed >> rank & 1); }

// Hides or shows what lies below the header; the header itself stays, as it is needed to open the
// category again. Layout and measurement skip hidden children, hence the new layout.
void ShowParts(const Category& c) {
    const bool open = !Collapsed(c.rank);
    for (u32 id : {kGuildCategoryInvite, kGuildCategoryRows, kGuildCategoryInfo})
        if (const u32 f = Child(c.frameId, id)) FrameShow(f, open);
    FrameInvalidateLayout(c.frameId);
    FrameQueueLayout(c.frameId);
}

// Rebuilds the invite field and the hint from scratch, because the player's rank or the guild's
// status decides whether they exist and which text applies. Text typed into the old field goes
// with it.
void Extras(Category& c) {
    for (u32 id : {kGuildCategoryInvite, kGuildCategoryInfo})
        if (const u32 f = Child(c.frameId, id)) FrameDestroy(f);
    const s32 kind = InviteKind(c.rank);
    // Kind 0 is a valid invitation kind, so "none" is negative and the test is >= 0.
    if (kind >= 0) FrameCreate(c.frameId, 0, kGuildCategoryInvite, GuildInviteEditProc, u32(kind), nullptr);
    const u32 info = MsCliIsObserving() ? 0 : CategoryTexts(c.rank).info;
    if (info) {
        if (const u32 t = FrameCreate(c.frameId, 768, kGuildCategoryInfo, CtlTextMlProc, 0, nullptr)) {
            CtlTextMlSetFlags(t, 16);
            CtlTextMlSetText(t, TextChars(TextGet(info)));
        }
    }
    // Comes last so that the children just created take on the collapsed state.
    ShowParts(c);
}

void CategoryLayout(const Category& c) { GuildCategoryLayout(c.frameId); }

FrSizeF CategoryMeasure(const Category& c, FrSizeF available) { return GuildCategoryMeasure(c.frameId, available); }

}  // namespace IGuildRoster

using namespace IGuildRoster;

// Stacks header, hint, invite field and rows from top to bottom, with what follows the header
// indented by 16. The gaps must match GuildCategoryMeasure, or the rows would be cut off or leave
// a hole.
void GuildCategoryLayout(u32 frame) {
    FrSizeF size{};
    FrameGetGeometry(frame, nullptr, &size, nullptr, nullptr);
    FrRectF r{0, 0, size.w, size.h};
    const float line = FontGetLineHeight(0);
    if (const u32 h = Child(frame, kGuildCategoryHeader)) MarginsGetContentRect(h, 0x130, &r, nullptr);
    MarginsInsetRect(MARGINS_LEFT, &r, 16);
    MarginsInsetRect(MARGINS_TOP, &r, line / 2);
    const u32 field = Child(frame, kGuildCategoryInvite);
    // Read before the hint is placed, since the gap under the hint is half a line when the field
    // follows and a full line otherwise.
    const bool fieldShown = field && FrameIsVisible(field);
    if (const u32 info = Child(frame, kGuildCategoryInfo); info && FrameIsVisible(info)) {
        MarginsGetContentRect(info, 0x130, &r, nullptr);
        MarginsInsetRect(MARGINS_TOP, &r, fieldShown ? line / 2 : line);
    }
    if (fieldShown) {
        MarginsGetContentRect(field, 0x130, &r, nullptr);
        MarginsInsetRect(MARGINS_TOP, &r, line);
    }
    if (const u32 rows = Child(frame, kGuildCategoryRows); rows && FrameIsVisible(rows))
        MarginsGetContentRect(rows, 0x130, &r, nullptr);
}

// Adds up the height that GuildCategoryLayout uses. With a line of 20, header 24, hint 40, field
// 30 and rows 100 the sum is 24 + 10 + 40 + 10 + 30 + 20 + 100 = 234; collapsed, it is 24 + 10 =
// 34.
FrSizeF GuildCategoryMeasure(u32 frame, FrSizeF available) {
    FrSizeF out{available.w, 0};
    const float line = FontGetLineHeight(0);
    // The width left after the indent, which decides how the hint wraps; it is kept from going
    // below zero in a very narrow frame.
    const float inner = std::max(0.0f, available.w - 16);
    if (const u32 h = Child(frame, kGuildCategoryHeader)) out.h += FrameMeasure(h, available).h;
    out.h += line / 2;
    const u32 field = Child(frame, kGuildCategoryInvite);
    const bool fieldShown = field && FrameIsVisible(field);
    if (const u32 info = Child(frame, kGuildCategoryInfo); info && FrameIsVisible(info))
        out.h += FrameMeasure(info, {inner, 0}).h + (fieldShown ? line / 2 : line);
    if (fieldShown) out.h += FrameMeasure(field, {inner, 0}).h + line;
    if (const u32 rows = Child(frame, kGuildCategoryRows); rows && FrameIsVisible(rows))
        out.h += FrameMeasure(rows, {inner, 0}).h;
    return out;
}

namespace IGuildRoster {

// ---- The member list ----

// A category's notification to the list: a member was selected (wparam its key).
constexpr u32 kNotifySelected = 9, kNotifySelectMe = 7;

struct List : UiCtlInstance {
    // Slot of the selected member, 0 for none.
    u32 selected = 0;
    u32 flags = 0;  // bit 0: the player may invite
};

// The list inside the scrolling view. Its items are the categories, with the rank as item key.
u32 Categories(const List& l) { return CtlViewGetContent(l.frameId); }

// Returns 1 when `a` belongs below `b`, by the display order and not by the rank number.
u32 CategoryCompare(u32 a, u32 b) { return GuildCategoryOrder(FrameGetChildId(a)) > GuildCategoryOrder(FrameGetChildId(b)); }

// Decides whether the invited and guest categories stay when empty. Whether a category then gets a
// field is up to InviteKind, which for guests also looks at the guild value.
bool MayInvite() { return GuCliGetOwnMemberType() >= 4 && !MsCliIsObserving(); }

// Finds the category of a rank; with `create` a missing one is added. The rank serves both as item
// key and as the new frame's parameter.
u32 CategoryFrame(const List& l, u32 rank, bool create) {
    const u32 list = Categories(l);
    if (!list) return 0;
    u32 c = CtlFrameListGetItem(list, rank);
    if (!c && create) c = CtlFrameListAddItem(list, 0, rank, GuildMemberCategoryProc, rank);
    return c;
}

// Collects the frames first, so that callers can send messages or remove a category without
// disturbing the walk through the list.
std::vector<u32> CategoryFrames(const List& l) {
    std::vector<u32> out;
    u32 item = 0, key = 0;
    CtlFrameListGetNextItem(Categories(l), CTL_FLIST_FIRST, 0, &item, &key);
    while (item) {
        out.push_back(item);
        CtlFrameListGetNextItem(Categories(l), CTL_FLIST_AFTER, key, &item, &key);
    }
    return out;
}

// Removes a category that has no rows left.
void DropIfEmpty(const List& l, u32 rank) {
    const u32 c = CategoryFrame(l, rank, false);
    if (!c || !FrameSendMessage(c, GUILD_CATEGORY_MSG_EMPTY, 0, 0)) return;
    // While the player may invite, these two stay even when empty, because they hold the invite
    // fields.
    if ((rank == GUILD_RANK_INVITED || rank == GUILD_RANK_GUEST) && (l.flags & 1)) return;
    FrameSendMessage(Categories(l), CTL_FLIST_MSG_REMOVE, rank, 0);
}

// Adds a member to the category of its rank, making the category if needed. With `retitle` false
// the header is left alone, and the caller has to send the retitle message after the batch.
void AddMember(const List& l, const GuildRosterEntry& m, bool retitle) {
    if (m.kind < GUILD_RANK_INVITED || m.kind > GUILD_RANK_LEADER) {
        LogPrintA(2, "GuildRoster: member %u has rank %u, which no category lists", m.slot, m.kind);
        return;
    }
    if (const u32 c = CategoryFrame(l, m.kind, true))
        FrameSendMessage(c, retitle ? GUILD_CATEGORY_MSG_ADD : GUILD_CATEGORY_MSG_ADD_BULK, uintptr_t(&m), 0);
}

// Asks the categories in turn which one holds the slot, since the caller may know nothing but the
// slot and the record's rank may already be a new one.
void RemoveMember(List& l, u32 key) {
    for (u32 c : CategoryFrames(l)) {
        u32 found = 0;
        FrameSendMessage(c, GUILD_CATEGORY_MSG_REMOVE, key, uintptr_t(&found));
        if (!found) continue;
        if (l.selected == key) l.selected = 0;
        DropIfEmpty(l, FrameGetChildId(c));
        return;
    }
}

// Tries the category of the record's present rank first. A row missing there means a changed rank
// or a new member: after a promotion from 3 to 4, category 4 doesn't know the slot, so the row
// leaves category 3 and is added to 4.
void UpdateMember(List& l, const GuildRosterEntry& m) {
    // Must start at 0: if the category doesn't exist, no message is sent and nothing else would
    // set it.
    u32 found = 0;
    if (const u32 c = m.kind >= 1 && m.kind <= 5 ? CategoryFrame(l, m.kind, false) : 0)
        FrameSendMessage(c, GUILD_CATEGORY_MSG_UPDATE, uintptr_t(&m), uintptr_t(&found));
    if (found) return;
    RemoveMember(l, m.slot);
    AddMember(l, m, true);
}

void SetMayInvite(List& l, bool may) {
    // Set before the loop because DropIfEmpty reads this bit to decide whether an empty category
    // stays.
    l.flags = may ? l.flags | 1 : l.flags & ~1u;
    for (u32 rank : {u32(GUILD_RANK_INVITED), u32(GUILD_RANK_GUEST)}) {
        if (may) CategoryFrame(l, rank, true);
        else DropIfEmpty(l, rank);
    }
}

// Selects the first row of the first visible category that has one, and returns its slot, or 0 if
// there is none. The category marks the row itself while it answers the message.
u32 SelectFirst(List& l) {
    for (u32 c : CategoryFrames(l)) {
        if (!CtlFrameListIsItemVisible(Categories(l), FrameGetChildId(c))) continue;
        u32 key = 0;
        if (!FrameSendMessage(c, GUILD_CATEGORY_MSG_FIRST, 0, uintptr_t(&key))) continue;
        l.selected = key;
        return key;
    }
    return 0;
}

const GuildRosterEntry* Record(uintptr_t w) { return reinterpret_cast<const GuildRosterEntry*>(w); }

}  // namespace IGuildRoster

using namespace IGuildRoster;

// Position of a rank from top to bottom: 5, 4, 3, then 1 before 2, so the order is not simply the
// rank reversed. Unknown ranks go last.
u32 GuildCategoryOrder(u32 rank) {
    switch (rank) {
        case 5: return 0;
        case 4: return 1;
        case 3: return 2;
        case 1: return 3;
        case 2: return 4;
        default: return 5;
    }
}

// firstValue holds minutes as of updateTime; the milliseconds passed since are added. With 5
// minutes and an update 90000 ms ago the result is 300 + 90 = 390. The result 0 means unknown, and
// a known time gives at least 60.
u32 GuildMemberSecondsSinceSeen(const GuildRosterEntry& m, u32 now) {
    if (!m.firstValue) return 0;
    // Summed in 64 bits because the minutes can exceed 32 bits as seconds: 71582789 minutes are
    // 4294967340 seconds, which is then capped at 0xFFFFFFFF.
    const u64 s = u64(m.firstValue) * 60 + (now - m.updateTime) / 1000;
    return s > 0xFFFFFFFFull ? 0xFFFFFFFFu : u32(s);
}

// Returns 1 when `a` belongs after `b`, otherwise 0. Online members come first, then offline ones
// by time since last seen, with the name deciding between equals.
u32 GuildMemberCompare(const GuildRosterEntry& a, const GuildRosterEntry& b, u32 now) {
    const bool onA = a.thirdValue != 0, onB = b.thirdValue != 0;
    if (onA != onB) return onB ? 1 : 0;
    if (!onA) {
        const u32 sa = GuildMemberSecondsSinceSeen(a, now), sb = GuildMemberSecondsSinceSeen(b, now);
        // Compares the split durations instead of raw seconds, so members whose rows show the same
        // time are sorted by name and don't swap places over a few seconds.
        if (sa && sb) {
            TimeDuration da{}, db{};
            TimeSplitDuration(sa, &da);
            TimeSplitDuration(sb, &db);
            if (da.unit != db.unit) return da.unit > db.unit ? 1 : 0;
            if (da.count != db.count) return da.count > db.count ? 1 : 0;
        } else if (sa != sb) {
            // One of the two is 0 here, so the member with a known time goes ahead of the one
            // without.
            return sa ? 0 : 1;
        }
    }
    // A comparison by character code, so upper and lower case sort apart.
    return Shown(a).compare(Shown(b)) > 0 ? 1 : 0;
}

// Lists what the player may do with a member. Entries of one section must stay together, because
// FillMenu draws a separator wherever the section changes.
std::vector<GuildMenuEntry> GuildMemberMenu(const GuildRosterEntry& m) {
    std::vector<GuildMenuEntry> out;
    const u32 t = GuCliGetOwnMemberType(), r = m.kind;
    // The player's own row offers leaving or disbanding and nothing else; below type 3 the list is
    // empty.
    if (Own(m)) {
        if (t == 3 || t == 4) out.push_back({3, GUILD_REQ_LEAVE_GUILD, 564, false, true});
        if (t == 5) {
            // Counts the alliance's records by walking from null until null comes back. The
            // disband entry then takes one of three texts, with the alliance tested before the
            // number of active members.
            u32 allied = 0;
            for (const GuildAllianceRecord* a = GuCliNextAllianceMember(nullptr); a; a = GuCliNextAllianceMember(a)) ++allied;
            if (GuCliIsAllianceLeader() && allied > 1) out.push_back({3, GUILD_REQ_DISBAND, 1852, true, false});
            else if (GuCliGetRosterActiveCount() > 1) out.push_back({3, GUILD_REQ_DISBAND, 641, true, false});
            else out.push_back({3, GUILD_REQ_DISBAND, 567, false, true});
        }
        return out;
    }
    if (m.thirdValue) out.push_back({0, kActionWhisper, 443, true, true});
    if (r == GUILD_RANK_INVITED && t > 3) out.push_back({1, GUILD_REQ_CANCEL_INVITE, 548, true, true});
    if (r != GUILD_RANK_INVITED && t >= 4) {
        if (r == GUILD_RANK_MEMBER) out.push_back({2, GUILD_REQ_PROMOTE_MEMBER, 568, true, true});
        // Guards the actions against a member of equal or higher rank. An officer (4) gets none of
        // them for another officer, while the leader (5) can remove, demote or pass the lead to
        // one.
        if (r < t) {
            if (r == GUILD_RANK_GUEST) out.push_back({2, GUILD_REQ_KICK_INVITED, 563, true, true});
            if (r == GUILD_RANK_MEMBER || r == GUILD_RANK_OFFICER) out.push_back({2, GUILD_REQ_KICK_MEMBER, 562, true, true});
            if (t == 5 && r > 2) out.push_back({2, GUILD_REQ_PASS_LEAD, 561, true, true});
            if (t == 5 && r == GUILD_RANK_OFFICER) out.push_back({2, GUILD_REQ_DEMOTE_OFFICER, 560, true, true});
        }
    }
    return out;
}

// Question to ask before a request is sent; 0 makes Choose send it without asking.
u32 GuildMemberConfirmText(u32 type) {
    switch (type) {
        case 1: return 608;
        case 2: return 609;
        case 3: return 640;
        case 11: return 611;
        case 13: return 613;
        case 15: return 614;
        case 16: return 615;
        case 18: return 616;
        default: return 0;
    }
}

namespace IGuildRoster {

// Pushed over the member view: it watches the view's notices and answers the
// list's messages; everything else goes on to the view below.
class CMemberList : public List {
public:
    // The category's notice arrives wrapped: the list reports an item notification whose wparam
    // points to the original one. Both layers are checked before the slot is taken from the inner
    // one.
    void OnChildNotify(uintptr_t w) override {
        const auto* n = reinterpret_cast<const FrNotifyInfo*>(w);
        const auto* inner = n && n->code == CTL_FLIST_NOTIFY_ITEM ? reinterpret_cast<const FrNotifyInfo*>(n->wparam) : nullptr;
        if (inner && inner->code == kNotifySelected) selected = u32(inner->wparam);
    }

    u32 OnControl(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
        switch (info->code) {
            case GUILD_MEMBERS_MSG_ADD:
            case GUILD_MEMBERS_MSG_ADD_BULK:
                // The single add retitles the category at once; the bulk add leaves that to a
                // later GUILD_MEMBERS_MSG_RETITLE.
                if (w) AddMember(*this, *Record(w), info->code == GUILD_MEMBERS_MSG_ADD);
                return 0;
            case GUILD_MEMBERS_MSG_RETITLE:
                for (u32 c : CategoryFrames(*this)) FrameSendMessage(c, GUILD_CATEGORY_MSG_RETITLE, 0, 0);
                return 0;
            case GUILD_MEMBERS_MSG_REMOVE:
                // Reads nothing but the slot, which lets the roster pass a record with no other
                // field filled in.
                if (w) RemoveMember(*this, Record(w)->slot);
                return 0;
            case GUILD_MEMBERS_MSG_UPDATE:
                if (w) UpdateMember(*this, *Record(w));
                return 0;
            case GUILD_MEMBERS_MSG_CLEAR:
                selected = 0;
                FrameSendMessage(Categories(*this), CTL_FLIST_MSG_CLEAR, 0, 0);
                return 0;
            case GUILD_MEMBERS_MSG_MAY_INVITE: SetMayInvite(*this, w != 0); return 0;
            case GUILD_MEMBERS_MSG_SELECT_FIRST: {
                const u32 key = SelectFirst(*this);
                // The slot goes out both through the pointer, if given, and as the message's
                // result.
                if (l) *reinterpret_cast<u32*>(l) = key;
                return key;
            }
            case GUILD_MEMBERS_MSG_CLOCK: {
                // Taken once, so the rows of one pass are measured against the same moment.
                const u32 now = TimeGetMs();
                for (u32 c : CategoryFrames(*this)) FrameSendMessage(c, GUILD_CATEGORY_MSG_CLOCK, now, 0);
                return 0;
            }
            default: return FrameDefProc(info, w, l);
        }
    }
};

}  // namespace IGuildRoster

u32 GuildMemberListProc(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
    return UiCtlBind<CMemberList>::Proc(info, w, l);
}

namespace IGuildRoster {

class CRoster : public UiCtlInstance {
public:
    void OnAttach(uintptr_t) override {
        const u32 f = frameId;
        const CtlViewCreate content{0, CtlFrameListGroupProc, 0};
        if (const u32 view = FrameCreate(f, 0x8000, kGuildRosterMembers, UiCtlViewProc, uintptr_t(&content), u"Members")) {
            // Set before the first category is added, so they are sorted from the start.
            CtlFrameListSetSortProc(CtlViewGetContent(view), CategoryCompare);
            FramePushHandler(view, UiCtlBorderProc, 0);
            FramePushHandler(view, GuildMemberListProc, 0);
        }
        if (const u32 tabard = FrameCreate(f, 0x1800, kGuildRosterTabard, UiTabardProc, 0, u"Tabard")) {
            FrameSetLayer(tabard, -1);
            GuildTabardShow(tabard, GuCliGetOwnGuildIndex());
        }
        FrameApplyLayout(f, u"GuildRoster");
        for (u32 code : {UI_MSG_GUILD_MEMBER_ADDED, UI_MSG_GUILD_MEMBER_REMOVED, UI_MSG_GUILD_MEMBER_CHANGED,
                         UI_MSG_GUILD_MEMBER_TYPE, UI_MSG_GUILD_RECORD_LONG})
            FrameRegisterNotify(f, code);
        if (const u32 view = Child(kGuildRosterMembers)) {
            // The first fill adds without retitling, then retitles once instead of after each
            // member. The last message creates the invited and guest categories if the player may
            // invite. A member also announced by a notice is not doubled, because a category
            // ignores a slot it already lists.
            u32 cursor = 0;
            while (const GuildRosterEntry* m = GuCliNextRosterEntry(&cursor))
                FrameSendMessage(view, GUILD_MEMBERS_MSG_ADD_BULK, uintptr_t(m), 0);
            FrameSendMessage(view, GUILD_MEMBERS_MSG_RETITLE, 0, 0);
            FrameSendMessage(view, GUILD_MEMBERS_MSG_MAY_INVITE, MayInvite(), 0);
        }
        FrameSetTimer(f, 0, kRefreshSeconds);
    }
    void OnTimer(uintptr_t) override {
        if (const u32 members = Child(kGuildRosterMembers)) FrameSendMessage(members, GUILD_MEMBERS_MSG_CLOCK, 0, 0);
    }
    u32 OnControl(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
        const u32 members = Child(kGuildRosterMembers);
        switch (info->code) {
            case UI_MSG_GUILD_MEMBER_ADDED:
                if (w && members) FrameSendMessage(members, GUILD_MEMBERS_MSG_ADD, w, 0);
                return 0;
            case UI_MSG_GUILD_MEMBER_REMOVED:
                if (w && members) {
                    // The client has let the record go; the key is all the list needs.
                    GuildRosterEntry gone{};
                    // The first value behind the notice's pointer is the member's slot.
                    gone.slot = reinterpret_cast<const u32*>(w)[0];
                    FrameSendMessage(members, GUILD_MEMBERS_MSG_REMOVE, uintptr_t(&gone), 0);
                }
                return 0;
            case UI_MSG_GUILD_MEMBER_CHANGED: {
                const auto* n = reinterpret_cast<const GuCliMemberChanged*>(w);
                if (n && n->entry && members) FrameSendMessage(members, GUILD_MEMBERS_MSG_UPDATE, uintptr_t(n->entry), 0);
                return 0;
            }
            case UI_MSG_GUILD_MEMBER_TYPE:
                // The player's type decides the right to invite, so it is worked out anew here.
                if (members) FrameSendMessage(members, GUILD_MEMBERS_MSG_MAY_INVITE, MayInvite(), 0);
                return 0;
            case UI_MSG_GUILD_RECORD_LONG: {
                const u32 own = GuCliGetOwnGuildIndex();
                // The notice can concern other guilds; its first value is the guild's index, and
                // the tabard is redrawn for the player's own guild alone.
                if (w && own && reinterpret_cast<const u32*>(w)[0] == own) GuildTabardShow(Child(kGuildRosterTabard), own);
                return 0;
            }
            default: return FrameDefProc(info, w, l);
        }
    }
};

}  // namespace IGuildRoster

u32 GuildRosterProc(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
    return UiCtlBind<CRoster>::Proc(info, w, l);
}

namespace IGuildRoster {

// Adds a row to the counters or takes it off. A sign of -1 becomes 0xFFFFFFFF, and the unsigned
// sum wraps: 5 rows become 4. The row itself is asked whether it is online, so it must exist when
// this is called.
void CountRow(Category& c, u32 row, s32 sign) {
    c.rows += u32(sign);
    if (FrameSendMessage(row, GUILD_MEMBER_MSG_ONLINE, 0, 0)) c.online += u32(sign);
}

void Relayout(const Category& c) {
    FrameInvalidateLayout(c.frameId);
    FrameQueueLayout(c.frameId);
}

}  // namespace IGuildRoster

namespace IGuildRoster {

class CMemberCategory : public Category {
public:
    void OnAttach(uintptr_t w) override {
        // The attach message points to the creation parameter, here the rank.
        rank = w ? u32(*reinterpret_cast<const uintptr_t*>(w)) : 6;
        const u16* title = TextGet(CategoryTexts(rank).title);
        if (const u32 h = FrameCreate(frameId, 768, kGuildCategoryHeader, UiCtlGroupHeaderProc, uintptr_t(title), nullptr))
            FrameSendMessage(h, UI_GROUP_MSG_SET_OPEN, Collapsed(rank) ? 0 : 1, 0);
        if (const u32 list = FrameCreate(frameId, 512, kGuildCategoryRows, CtlFrameListGroupProc, 0, nullptr)) {
            FrameSetMouseFlags(list, 0, ~0u);
            CtlFrameListSetSortProc(list, RowCompare);
        }
        // Of the ranks, these two can have a field or a hint that depends on the player's type or
        // the guild's status, so the others need no notice.
        if (rank == GUILD_RANK_INVITED || rank == GUILD_RANK_GUEST) {
            FrameRegisterNotify(frameId, UI_MSG_GUILD_MEMBER_TYPE);
            FrameRegisterNotify(frameId, UI_MSG_GUILD_STATUS_CHANGED);
        }
        Extras(*this);
        Retitle(*this);
    }
    void OnSize(uintptr_t) override { CategoryLayout(*this); }
    void OnMeasure(uintptr_t w) override {
        if (const auto* m = reinterpret_cast<const FrMeasureMsg*>(w))
            FrameAnswerMeasure(w, CategoryMeasure(*this, {m->availableWidth, m->availableHeight}));
    }
    void OnChildNotify(uintptr_t w) override {
        const auto* n = reinterpret_cast<const FrNotifyInfo*>(w);
        if (!n) return;
        if (n->childId == kGuildCategoryHeader && n->code == UI_GROUP_NOTIFY_OPEN && GuildContextExists()) {
            // A set bit means collapsed, so opening clears it. The mask changes before ShowParts,
            // which reads it.
            u32& mask = GuildContextGet()->memberCollapsed;
            if (n->wparam) mask &= ~(1u << rank);
            else mask |= 1u << rank;
            ShowParts(*this);
        } else if (n->childId == kGuildCategoryRows && n->code == CTL_FLIST_NOTIFY_SELECTED) {
            // Kept in a local because handling the first notification may destroy this category.
            // The second one is sent only if the frame still exists, and no member is touched
            // after the first.
            const u32 frame = frameId;
            FrameNotifyParent(frame, kNotifySelectMe, 0, 0);
            if (FrameIsValid(frame)) FrameNotifyParent(frame, kNotifySelected, n->wparam, 0);
        }
    }

    u32 OnControl(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
        const u32 list = Child(kGuildCategoryRows);
        switch (info->code) {
            case GUILD_CATEGORY_MSG_RESET:
                if (list) CtlFrameListGroupReset(list);
                return 0;
            // A category whose list is missing counts as empty.
            case GUILD_CATEGORY_MSG_EMPTY: return !list || CtlFrameListIsEmpty(list) ? 1 : 0;
            case GUILD_CATEGORY_MSG_ADD:
            case GUILD_CATEGORY_MSG_ADD_BULK: {
                const GuildRosterEntry* m = Record(w);
                // A slot already listed is ignored, so a repeated add neither doubles the row nor
                // upsets the counters.
                if (!m || !list || CtlFrameListGetItem(list, m->slot)) return 0;
                const u32 row = CtlFrameListAddItem(list, 0, m->slot, GuildMemberRowProc, uintptr_t(m));
                if (!row) return 0;
                // Works right after creation because the row has stored its state while attaching.
                CountRow(*this, row, 1);
                if (info->code == GUILD_CATEGORY_MSG_ADD) Retitle(*this);
                Relayout(*this);
                return 0;
            }
            case GUILD_CATEGORY_MSG_RETITLE: Retitle(*this); return 0;
            case GUILD_CATEGORY_MSG_REMOVE: {
                const u32 row = list ? CtlFrameListGetItem(list, u32(w)) : 0;
                // Tells the caller whether the slot was here, which is how RemoveMember knows to
                // stop.
                if (l) *reinterpret_cast<u32*>(l) = row != 0;
                if (!row) return 0;
                // Must come before the removal, as the row still has to answer whether it is
                // online.
                CountRow(*this, row, -1);
                FrameSendMessage(list, CTL_FLIST_MSG_REMOVE, u32(w), 0);
                Retitle(*this);
                Relayout(*this);
                return 0;
            }
            case GUILD_CATEGORY_MSG_UPDATE: {
                const GuildRosterEntry* m = Record(w);
                const u32 row = m && list ? CtlFrameListGetItem(list, m->slot) : 0;
                if (l) *reinterpret_cast<u32*>(l) = row != 0;
                if (!row) return 0;
                // Asked before and after the record is shown, since the row knows its old state
                // only until then. Going offline adds 0 - 1, which wraps, so 3 online become 2.
                const bool was = FrameSendMessage(row, GUILD_MEMBER_MSG_ONLINE, 0, 0) != 0;
                FrameSendMessage(row, GUILD_MEMBER_MSG_SHOW, uintptr_t(m), 0);
                const bool is = FrameSendMessage(row, GUILD_MEMBER_MSG_ONLINE, 0, 0) != 0;
                online += u32(is) - u32(was);
                // Status, time or name may have changed, and with them the row's place.
                CtlFrameListResortItem(list, m->slot);
                Retitle(*this);
                Relayout(*this);
                return 0;
            }
            case GUILD_CATEGORY_MSG_FIRST: {
                u32 row = 0, key = 0;
                if (list) CtlFrameListGetNextItem(list, CTL_FLIST_FIRST, 0, &row, &key);
                if (!row) return 0;
                // Marks the row as selected in the list before its slot is reported.
                CtlFrameListGroupSet(list, key);
                if (l) *reinterpret_cast<u32*>(l) = key;
                return 1;
            }
            case GUILD_CATEGORY_MSG_CLOCK: {
                u32 row = 0, key = 0;
                CtlFrameListGetNextItem(list, CTL_FLIST_FIRST, 0, &row, &key);
                while (row) {
                    // Passes on the clock value received from the list, so the rows don't read the
                    // time themselves.
                    FrameSendMessage(row, GUILD_MEMBER_MSG_REFRESH, w, 0);
                    CtlFrameListGetNextItem(list, CTL_FLIST_AFTER, key, &row, &key);
                }
                return 0;
            }
            case UI_MSG_GUILD_MEMBER_TYPE:
            // A new type or guild status can add or remove the invite field or change the hint;
            // rows and counters are unaffected.
            case UI_MSG_GUILD_STATUS_CHANGED: Extras(*this); return 0;
            default: return FrameDefProc(info, w, l);
        }
    }
};

}  // namespace IGuildRoster

u32 GuildMemberCategoryProc(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
    return UiCtlBind<CMemberCategory>::Proc(info, w, l);
}

namespace IGuildRoster {
// One image sheet shared by the menu buttons, loaded when the class is set up and closed when it
// is torn down.
HFrameImageList s_menuSheet = nullptr;
}

namespace IGuildRoster {

// The member menu's button look: it draws and sizes the button alone, so the
// button's own look never answers either.
class CMenuLook : public UiCtlInstance {
public:
    static void OnClassInit() {
        // A second load would overwrite the handle and lose the first sheet.
        KV_ASSERTM(!s_menuSheet, "GuildMemberMenuLook: the sheet is loaded twice");
        char16_t name[8] = {};
        FileIdToName(kGuildMemberMenuFile, name);
        s_menuSheet = FrameImageListLoad(17, 7, 0, {32, 16}, {64, 32}, name, 3);
    }
    static void OnClassExit() {
        if (s_menuSheet) HandleClose(s_menuSheet);
        s_menuSheet = nullptr;
    }
    // True means the message is answered and the look below is not asked; false lets it through.
    bool OnAnswer(const FrMsgInfo* info, uintptr_t w, uintptr_t) {
        if (info->code == FrMsgMeasure) {
            FrameAnswerMeasure(w, {32, 16});
            return true;
        }
        if (info->code != FrMsgUpdate) return false;
        const auto* u = reinterpret_cast<const FrUpdateMsg*>(w);
        // Handles two of the update's passes and leaves the others to the look below.
        if (!u || (u->a != 1 && u->a != 2)) return false;
        // Image 0 is for an enabled button and 2 for a disabled one, counting disabled parents
        // too. If the sheet didn't load, nothing is drawn, yet the message still counts as
        // answered.
        if (s_menuSheet) FrameAddImage(frameId, u->rect, s_menuSheet, FrameIsEffectivelyEnabled(frameId) ? 0 : 2, u->c, nullptr);
        return true;
    }
};

}  // namespace IGuildRoster

u32 GuildMemberMenuLookProc(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
    return UiCtlBind<CMenuLook>::Proc(info, w, l);
}

namespace IGuildRoster {

class CMemberRow : public Row {
public:
    void OnAttach(uintptr_t w) override {
        // The attach message points to the creation parameter, and that parameter is itself the
        // record's pointer, hence two levels.
        const auto* m = w ? *reinterpret_cast<const GuildRosterEntry* const*>(w) : nullptr;
        KV_ASSERTM(m, "GuildMemberRow: no member");
        const UiDropMenuParam param{UiCtlDropMenuButtonProc, 0};
        if (const u32 menu = FrameCreate(frameId, 768, kGuildMemberMenu, UiCtlDropMenuProc, uintptr_t(&param), nullptr)) {
            u32 button = 0;
            // The drop menu makes its own button, so it is asked for it before the member look can
            // be pushed on top.
            FrameSendMessage(menu, UI_DROP_MENU_MSG_GET_BUTTON, 0, uintptr_t(&button));
            if (button) FramePushHandler(button, GuildMemberMenuLookProc, 0);
        }
        if (const u32 name = FrameCreate(frameId, 0x20300, kGuildMemberName, CtlTextProc, 0, nullptr)) {
            CtlTextSetStyleFlags(name, FNT_FX_SHADOW_LR);
            if (m->kind != GUILD_RANK_INVITED) CtlTextSetColor(name, &kNameColor);
        }
        // Without this child, an invited player's name gets the full width left by the menu.
        if (m->kind != GUILD_RANK_INVITED)
            if (const u32 status = FrameCreate(frameId, 0x20300, kGuildMemberStatus, CtlTextProc, 0, nullptr)) {
                CtlTextSetStyleFlags(status, FNT_FX_SHADOW_LR);
                CtlTextSetColor(status, &kNameColor);
            }
        FrameRegisterNotify(frameId, UI_MSG_GUILD_MEMBER_TYPE);
        // Forced, because the row has shown nothing yet. This also sets the key and, except for
        // invited players, the state that the category counts right after creation.
        Show(*this, *m, true);
    }
    void OnGetMargins(uintptr_t l) override {
        // One unit above and one below; OnMeasure adds the 2 back.
        if (l) *reinterpret_cast<FrRectF*>(l) = {0, 1, 0, 1};
    }
    void OnSize(uintptr_t) override { RowLayout(frameId); }
    void OnMeasure(uintptr_t w) override {
        const auto* m = reinterpret_cast<const FrMeasureMsg*>(w);
        if (!m) return;
        float h = 0;
        // The row is as high as its tallest child: with 16, 14 and 14 it answers 16 + 2 = 18.
        for (u32 id : {kGuildMemberMenu, kGuildMemberName, kGuildMemberStatus})
            if (const u32 c = Child(id)) h = std::max(h, FrameMeasure(c, {m->availableWidth, 0}).h);
        FrameAnswerMeasure(w, {m->availableWidth, h + 2});
    }
    void OnMouseDown(uintptr_t w) override {
        const auto* mouse = reinterpret_cast<const FrMouseMsg*>(w);
        // A double click with button 0 is a shortcut for the menu's whisper entry and needs the
        // member online just the same.
        if (mouse && mouse->button == 0 && mouse->doubleClick)
            if (const GuildRosterEntry* m = Member(key); m && m->thirdValue) {
                const std::u16string name = Shown(*m);
                FrameBroadcast(UI_MSG_WHISPER_TO, uintptr_t(name.c_str()), 0);
            }
    }
    void OnChildNotify(uintptr_t w) override {
        const auto* n = reinterpret_cast<const FrNotifyInfo*>(w);
        if (!n) return;
        if (n->childId == kGuildMemberMenu && n->code == UI_DROP_MENU_NOTIFY_OPENED) FillMenu(*this);
        else if (n->childId == kGuildMemberMenu && n->code == UI_DROP_MENU_NOTIFY_PICKED) Choose(*this, u32(n->wparam));
        else if (n->childId == kGuildMemberConfirm && n->code == DLG_MSG_NOTIFY_BUTTON6) {
            // The box goes before the request is sent, so it is closed even if SendAction finds no
            // record and sends nothing.
            if (const u32 box = Child(kGuildMemberConfirm)) FrameDestroy(box);
            SendAction(*this);
        } else if (n->childId == kGuildMemberConfirm && n->code == DLG_MSG_NOTIFY_BUTTON4) {
            if (const u32 box = Child(kGuildMemberConfirm)) FrameDestroy(box);
            // Cancelling drops the stored request.
            pending = 0;
        }
    }

    u32 OnControl(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
        switch (info->code) {
            case GUILD_MEMBER_MSG_SHOW:
                if (const auto* m = reinterpret_cast<const GuildRosterEntry*>(w)) Show(*this, *m, true);
                return 0;
            // Answers the stored state itself, nonzero for online. Before a state is stored, and
            // for invited players, the answer is 0.
            case GUILD_MEMBER_MSG_ONLINE: return state != 0xFFFFFFFF ? state : 0;
            case GUILD_MEMBER_MSG_REFRESH:
                // Unforced, with the time passed by the clock, so the row is rewritten only when
                // its text would differ.
                if (const GuildRosterEntry* m = Member(key)) Status(*this, *m, false, u32(w));
                return 0;
            case UI_MSG_GUILD_MEMBER_TYPE:
                // The player's own rank changed, and with it what the menu may offer for this
                // member.
                if (const GuildRosterEntry* m = Member(key))
                    if (const u32 menu = Child(kGuildMemberMenu)) FrameEnable(menu, MenuEnabled(*m));
                return 0;
            default: return FrameDefProc(info, w, l);
        }
    }
};

}  // namespace IGuildRoster

u32 GuildMemberRowProc(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
    return UiCtlBind<CMemberRow>::Proc(info, w, l);
}

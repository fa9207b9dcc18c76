/*
 * Runs the alliance page: a list of categories, one per standing, each with a list of guild rows.
 * Child ids carry the data, as a category's id is its standing and a row's id its guild index, and
 * guilds are found again by them. Clicks travel up from row to category to page, which keeps the
 * selected guild; Buttons derives from it what is shown and enabled. Removing, leaving and
 * cancelling ask for confirmation, then send a request whose id stays pending and blocks others
 * until its result arrives. Alliance messages add, move and remove rows.
 */
#include "ui/game/guild/GuildAlliance.h"

#include <string>

#include "base/rtl/EdAssert.h"
#include "base/rtl/Log.h"
#include "base/rtl/Time.h"
#include "client/CliUiMsg.h"
#include "client/GuCliApi.h"
#include "client/MsCliApi.h"
#include "const/ConstTime.h"
#include "engine/controls/CtlBtn.h"
#include "engine/controls/CtlFrameList.h"
#include "engine/controls/CtlText.h"
#include "engine/controls/CtlTextMl.h"
#include "engine/controls/CtlView.h"
#include "engine/controls/DlgMsg.h"
#include "frames/FrApi.h"
#include "frames/FrForm.h"
#include "frames/FrLayoutPass.h"
#include "frames/FrMargins.h"
#include "frames/FrMouse.h"
#include "frames/FrMsg.h"
#include "frames/FrRect.h"
#include "frames/FrRelation.h"
#include "frames/FrText.h"
#include "image/FntColor.h"
#include "text/TextApi.h"
#include "text/TextEncode.h"
#include "ui/UiCtlInstance.h"
#include "ui/UiMsg.h"
#include "ui/UiTabard.h"
#include "ui/controls/UiCtlBorder.h"
#include "ui/controls/UiCtlBtn.h"
#include "ui/controls/UiCtlDlg.h"
#include "ui/controls/UiCtlMenu.h"
#include "ui/controls/UiMake.h"
#include "ui/game/controls/GmCtlSelection.h"
#include "ui/game/guild/GuildInvite.h"
#include "ui/game/guild/GuildRoster.h"
#include "ui/game/guild/GuildTransaction.h"
#include "ui/game/guild/GuildWindow.h"

namespace IGuildAlliance {

constexpr u32 kNormal = 0xFFF0F0F0, kSelected = 0xFFFFEAB8;
constexpr float kButtonWidth = 150;
// A category's notifications to the page: a guild selected (wparam its
// index), a row activated.
constexpr u32 kNotifySelectMe = 7, kNotifyActivated = 8, kNotifyGuild = 9;
// A row's message: show a guild (const GuildAllianceRecord*).
constexpr u32 kRowShow = 66;

u32 Child(u32 f, u32 id) { return FrameGetChild(f, id); }

// Copies up to the terminator or the field's length, whichever comes first, so a name that fills
// the field needs no terminator. A guild without a name gives an empty string.
std::u16string Name(u32 guild) {
    const char16_t* n = GuCliGetGuildName(guild);
    std::u16string s;
    for (u32 i = 0; n && i < kGuCliGuildNameUnits && n[i]; ++i) s.push_back(n[i]);
    return s;
}
std::u16string Tag(u32 guild) {
    const char16_t* n = GuCliGetGuildTag(guild);
    std::u16string s;
    for (u32 i = 0; n && i < kGuCliTagUnits && n[i]; ++i) s.push_back(n[i]);
    return s;
}

// selected is a guild index, 0 for none. pending is the id of the request under way, 0 for none;
// while it is set, Buttons disables the buttons and Confirm and Send do nothing.
struct Page : UiCtlInstance {
    u32 selected = 0;
    u32 pending = 0;
};

// The category list is the view's content, not a direct child of the page.
u32 Categories(u32 page) { return CtlViewGetContent(Child(page, kGuildAllianceList)); }
u32 RowsOf(u32 category) { return Child(category, kGuildCategoryRows); }

// Inverting the ids reverses their order: for 1 and 3 the values are 0xFFFFFFFE and 0xFFFFFFFC, so
// 1 is reported as the greater.
u32 CategoryCompare(u32 a, u32 b) { return (~FrameGetChildId(a)) > (~FrameGetChildId(b)) ? 1 : 0; }

// Compares the names by their 16-bit units, so case counts. A guild without a name is never
// reported as greater. Names are read at the time of the call, so a changed name takes effect only
// when the row is sorted again.
u32 RowCompare(u32 a, u32 b) {
    const std::u16string na = Name(FrameGetChildId(a)), nb = Name(FrameGetChildId(b));
    return !na.empty() && na.compare(nb) > 0 ? 1 : 0;
}

// Has to follow each change to a category's rows, because the header's count is taken from the
// list here and not kept elsewhere.
void Retitle(u32 category) {
    const u32 standing = FrameGetChildId(category);
    // Indexed by standing. Standing 0 and those above 3 take text 0.
    static constexpr u32 kTitles[4] = {0, 506, 505, 504};
    const u16* title = TextGet(standing <= 3 ? kTitles[standing] : 0);
    u32 rows = 0;
    u32 item = 0, key = 0;
    // The walk asks for the item after the last key until none comes back.
    CtlFrameListGetNextItem(RowsOf(category), CTL_FLIST_FIRST, 0, &item, &key);
    while (item) {
        ++rows;
        CtlFrameListGetNextItem(RowsOf(category), CTL_FLIST_AFTER, key, &item, &key);
    }
    // The count appears from two rows up; a single row leaves the bare title.
    const u16* text = rows > 1 ? TextFormat(33692, {TextCoded(10, title), TextNum(1, rows)}) : title;
    if (const u32 h = Child(category, kGuildCategoryHeader))
        FrameSendMessage(h, UI_GROUP_MSG_SET_NAME, uintptr_t(TextChars(text)), 0);
}

u32 CategoryOf(u32 page, u32 standing, bool create) {
    const u32 list = Categories(page);
    if (!list) return 0;
    u32 c = CtlFrameListGetItem(list, standing);
    // The standing is given twice: as the item's key, which becomes the child id, and as the
    // creation value that the category reads when it attaches.
    if (!c && create) c = CtlFrameListAddItem(list, 0, standing, GuildAllianceCategoryProc, standing);
    return c;
}

// The category holding a guild's row, or 0.
u32 Holding(u32 page, u32 guild) {
    // Looks through the categories instead of asking for the guild's present standing, since its
    // row may still sit under an earlier one.
    for (u32 standing = 1; standing <= 3; ++standing)
        if (const u32 c = CategoryOf(page, standing, false); c && CtlFrameListGetItem(RowsOf(c), guild)) return c;
    return 0;
}

// False while observing, even if the own guild leads the alliance.
bool Leads() { return GuCliIsAllianceLeader() && !MsCliIsObserving(); }

// Removes a category once its last row is gone; one that is missing or still has rows is left
// alone.
void DropIfEmpty(u32 page, u32 standing) {
    const u32 c = CategoryOf(page, standing, false);
    if (!c || !CtlFrameListIsEmpty(RowsOf(c))) return;
    // A leader keeps the empty category for invited guilds, because the field for inviting another
    // one is in it.
    if (standing == GUILD_STANDING_INVITED && Leads()) return;
    FrameSendMessage(Categories(page), CTL_FLIST_MSG_REMOVE, standing, 0);
}

// Works the buttons out afresh from the selection, the pending request and the own guild's
// position, so it has to run after a change to any of these.
void Buttons(const Page& p) {
    const u32 f = p.frameId, guild = p.selected;
    // s is part of each enabling condition below: without a selection, or with a request pending,
    // no button can be pressed.
    const bool s = guild && !p.pending, own = guild && guild == GuCliGetOwnGuildIndex(), lead = GuCliIsAllianceLeader();
    const u32 st = guild ? GuCliGetAllianceRank(guild) : 0, v = guild ? GuCliGetGuildValue(guild) : 0,
              t = GuCliGetOwnMemberType();
    // That button is created only if the page opens in the own hall, so its presence stands for
    // that case. It then takes the place of Travel while the own guild is selected.
    const bool hall = Child(f, kGuildAllianceLeaveHall) != 0;
    // A hidden button is disabled too, whatever its second condition says. Suppose a leader
    // selects another guild of rank 2 and value 40 with nothing pending: Travel and Remove are
    // enabled and the rest are hidden. At a value of 39 Travel stays visible but disabled.
    auto set = [&](u32 id, bool shown, bool enabled) {
        if (const u32 b = Child(f, id)) {
            FrameShow(b, shown);
            FrameEnable(b, shown && enabled);
        }
    };
    set(kGuildAllianceTravel, !(own && hall), s && !(own && hall) && v >= 40 && st != 1);
    set(kGuildAllianceRemove, lead && !own && st != 1, s && lead && !own && st != 1);
    set(kGuildAllianceLeave, own && t == 5, s && own && t == 5 && st != 3);
    set(kGuildAllianceLeaveHall, own, s && own);
    set(kGuildAllianceCancel, lead && st == 1, s && lead && st == 1);
    // PageLayout skips hidden buttons, so a change in visibility moves the others.
    FrameInvalidateLayout(f);
    FrameQueueLayout(f);
}

// The list of incoming invitations exists only while there are some. It is created or destroyed
// when that changes; otherwise a call just applies the matching layout again.
void InviteList(u32 page) {
    const bool want = GuCliGetCounter(0) != 0;
    const u32 have = Child(page, kGuildAllianceInvites);
    if (want && !have) FrameCreate(page, 0, kGuildAllianceInvites, GuildInvitationListProc, GUILD_INVITE_ALLIANCE, u"InviteList");
    else if (!want && have) FrameDestroy(have);
    FrameApplyLayout(page, want ? u"GuildAlliance-IncomingInvites" : u"GuildAlliance");
}

// Adds a guild, refreshes its row or moves it. If guild 12 sits under standing 1 and arrives with
// rank 2, its row leaves category 1, which is retitled and dropped if empty, and a new row is made
// in category 2, itself created if needed.
void AddGuild(u32 page, const GuildAllianceRecord& r) {
    // Holding searches standings 1 to 3 only, and 0 is no guild's index, so other records are
    // logged and ignored.
    if (r.rank < GUILD_STANDING_INVITED || r.rank > GUILD_STANDING_LEADING || !r.guildIndex) {
        LogPrintA(2, "GuildAlliance: guild %u has standing %u, which no category lists", r.guildIndex, r.rank);
        return;
    }
    const u32 old = Holding(page, r.guildIndex);
    if (old && FrameGetChildId(old) != r.rank) {
        const u32 standing = FrameGetChildId(old);
        FrameSendMessage(RowsOf(old), CTL_FLIST_MSG_REMOVE, r.guildIndex, 0);
        // Retitling comes first because DropIfEmpty may remove the category that old refers to.
        Retitle(old);
        DropIfEmpty(page, standing);
    }
    const u32 c = CategoryOf(page, r.rank, true);
    if (!c) return;
    if (const u32 row = CtlFrameListGetItem(RowsOf(c), r.guildIndex)) {
        FrameSendMessage(row, kRowShow, uintptr_t(&r), 0);
        // The row is ordered by name, and the name may have changed with the record.
        CtlFrameListResortItem(RowsOf(c), r.guildIndex);
    } else {
        // The row shows the record while it attaches and keeps no pointer to it.
        CtlFrameListAddItem(RowsOf(c), 0, r.guildIndex, GuildAllianceRowProc, uintptr_t(&r));
    }
    Retitle(c);
}

void RemoveGuild(Page& p, u32 guild) {
    const u32 c = Holding(p.frameId, guild);
    if (!c) return;
    // The standing comes from the category that holds the row, so the guild's own record is not
    // needed here.
    const u32 standing = FrameGetChildId(c);
    FrameSendMessage(RowsOf(c), CTL_FLIST_MSG_REMOVE, guild, 0);
    // Keeps the page from acting on a guild it no longer lists. The caller runs Buttons
    // afterwards.
    if (p.selected == guild) p.selected = 0;
    Retitle(c);
    DropIfEmpty(p.frameId, standing);
}

// The leading guild's tabard, shown only when it has one.
void LeaderTabard(const Page& p) {
    const u32 t = Child(p.frameId, kGuildAllianceTabard);
    // Without an alliance has is false and the tabard is hidden.
    const u32 leader = GuCliGetAlliance();
    const bool has = leader && GuildTabardShow(t, leader);
    if (t) FrameShow(t, has);
}

// Run when leadership may have changed. A leader gets the invited category even if it is empty;
// for others it goes once it has no rows.
void Evaluate(Page& p) {
    if (Leads()) CategoryOf(p.frameId, GUILD_STANDING_INVITED, true);
    else DropIfEmpty(p.frameId, GUILD_STANDING_INVITED);
    Buttons(p);
}

// The iteration starts with null and passes each record back in to get the next. Evaluate comes
// last, so it judges the categories as the rows have left them.
void Fill(Page& p) {
    for (const GuildAllianceRecord* r = GuCliNextAllianceMember(nullptr); r; r = GuCliNextAllianceMember(r))
        AddGuild(p.frameId, *r);
    InviteList(p.frameId);
    LeaderTabard(p);
    Evaluate(p);
}

// Asks before a request is sent. With no selection, or while another request is pending, no box
// opens.
void Confirm(Page& p, u32 type) {
    if (!p.selected || p.pending) return;
    // The box has a fixed child id, so an earlier one has to go before the next is created.
    if (const u32 old = Child(p.frameId, kGuildAllianceConfirm)) FrameDestroy(old);
    const std::u16string name = Name(p.selected);
    const u16* text = type == GUILD_REQ_LEAVE_ALLIANCE ? TextGet(597)
                      : TextFormat(type == GUILD_REQ_REMOVE_GUILD ? 612 : 1850, {TextStr(7, name.c_str())});
    const u32 box = FrameCreate(p.frameId, 0x95030, kGuildAllianceConfirm, UiCtlMsgBoxProc, uintptr_t(text), nullptr);
    if (!box) return;
    FramePushHandler(box, UiCtlDlgProc, 0);
    // The request type travels with the box, and OnChildNotify reads it back when the question is
    // answered.
    FrameSetUserValue(box, type);
    // Button 6 leads on to Send, while button 4 just closes the box.
    DlgMsgSetButton6Text(box, TextChars(TextGet(25)));
    DlgMsgSetButton4Text(box, TextChars(TextGet(26)));
}

// What is passed depends on the type: the guild's index to remove it, 0 to leave the alliance and
// the guild's name to cancel an invitation. For leaving, the name that goes with the request is
// the leading guild's.
void Send(Page& p, u32 type) {
    if (!p.selected || p.pending) return;
    // Kept in a local so that the check after sending does not have to read p.
    const u32 frame = p.frameId;
    const std::u16string name = Name(p.selected), leader = Name(GuCliGetAlliance());
    u32 id = 0;
    if (type == GUILD_REQ_REMOVE_GUILD) id = GuildTransactionSend(type, p.selected, name.c_str());
    else if (type == GUILD_REQ_LEAVE_ALLIANCE) id = GuildTransactionSend(type, 0, leader.c_str());
    else if (type == GUILD_REQ_CANCEL_GUILD) id = GuildTransactionSend(type, uintptr_t(name.c_str()), name.c_str());
    // The page may have been destroyed during the send, so p must not be used before this test.
    if (!FrameIsValid(frame)) return;
    // If no request was started and the id is 0, the page stays open for another try.
    p.pending = id;
    Buttons(p);
}

void Press(Page& p, u32 button) {
    switch (button) {
        case kGuildAllianceTravel:
            if (const u8* key = p.selected ? GuCliGetAllianceMemberKey(p.selected) : nullptr) {
                // Receivers of the broadcast get the 16 bytes from this local array, which lasts
                // until the broadcast returns.
                u8 copy[16];
                std::copy(key, key + 16, copy);
                FrameBroadcast(UI_MSG_TRAVEL_KEY, uintptr_t(copy), 0);
            }
            return;
        case kGuildAllianceLeaveHall: FrameBroadcast(UI_MSG_TRAVEL_BACK, 0, 0); return;
        case kGuildAllianceRemove: Confirm(p, GUILD_REQ_REMOVE_GUILD); return;
        case kGuildAllianceLeave: Confirm(p, GUILD_REQ_LEAVE_ALLIANCE); return;
        case kGuildAllianceCancel: Confirm(p, GUILD_REQ_CANCEL_GUILD); return;
        default: return;
    }
}

void PageLayout(u32 f) {
    FrSizeF size{};
    FrameGetGeometry(f, nullptr, &size, nullptr, nullptr);
    FrRectF r{0, 0, size.w, size.h};
    // The tabard is placed in the whole page and r is then reset, so it takes no room from the
    // buttons and the list.
    const FrRectF full = r;
    if (const u32 t = Child(f, kGuildAllianceTabard)) MarginsGetContentRect(t, 0x60, &r, nullptr);
    r = full;
    float last = 0;
    for (u32 id : {kGuildAllianceTravel, kGuildAllianceLeaveHall, kGuildAllianceLeave, kGuildAllianceRemove, kGuildAllianceCancel}) {
        const u32 b = Child(f, id);
        // A hidden button takes no place, so the visible ones close up.
        if (!b || !FrameIsVisible(b)) continue;
        MarginsSpec spec{MARGINS_WIDTH, kButtonWidth, 0, 0, 0, 0, 0};
        MarginsGetContentRect(b, 0x89, &r, &spec);
        last = spec.outHeight;
    }
    // Only one button's height comes off the bottom, that of the last one placed, and at most the
    // page's height. With no button visible it is 0 and the list gets the whole page.
    MarginsInsetRect(MARGINS_BOTTOM, &r, std::min(last, size.h));
    if (const u32 list = Child(f, kGuildAllianceList)) MarginsGetContentRect(list, 0x60, &r, nullptr);
}

void RowLook(u32 row, bool selected) {
    const u32 color = selected ? kSelected : kNormal;
    if (const u32 t = Child(row, kGuildAllyRowTitle)) CtlTextSetColor(t, &color);
    if (const u32 s = Child(row, kGuildAllyRowSelect)) FrameSendMessage(s, GM_SELECTION_MSG_SELECT, selected, 0);
}

// The faction text and the tabard, which follow the guild's record.
void RowGuild(u32 row, u32 guild) {
    // The call gives both values. Only fourth is shown here, while third matters in
    // GuildAllianceInviteInfo.
    u32 third = 0, fourth = 0;
    GuCliGetGuildThirdFourth(guild, &third, &fourth);
    if (const u32 t = Child(row, kGuildAllyRowFaction)) CtlTextSetText(t, TextChars(TextFormat(34456, {TextNum(1, fourth)})));
    // The tabard frame is visible only if GuildTabardShow reports one for this guild.
    if (const u32 t = Child(row, kGuildAllyRowTabard)) FrameShow(t, GuildTabardShow(t, guild));
}

// Refreshes the whole row from a record, when it is created and again when AddGuild finds it in
// place. Later record messages go through RowGuild alone and leave title and date as they are.
void RowShow(u32 row, const GuildAllianceRecord& r) {
    RowGuild(row, r.guildIndex);
    const std::u16string name = Name(r.guildIndex), tag = Tag(r.guildIndex);
    if (const u32 t = Child(row, kGuildAllyRowTitle))
        CtlTextSetText(t, TextChars(TextFormat(510, {TextStr(7, name.c_str()), TextStr(8, tag.c_str())})));
    if (const u32 t = Child(row, kGuildAllyRowJoined)) {
        // A value of 0 means there is no time to show, so the text is hidden. An invited guild
        // gets a different wording from a member around the same kind of time.
        FrameShow(t, r.value != 0);
        if (r.value)
            CtlTextSetText(t, TextChars(TextFormat(r.rank == GUILD_STANDING_INVITED ? 31678 : 566,
                                                   {TextCoded(10, ConstTimeFormatFileTime(1, TimeDayMinuteToFileTime(r.value)))})));
    }
}

// Builds the invite field and the hint again from nothing, since the own guild's right to invite
// can change while the page is open. Categories of other standings have neither.
void CategoryExtras(u32 c) {
    if (FrameGetChildId(c) != GUILD_STANDING_INVITED) return;
    // The ids are used again below, so the old children have to go first.
    for (u32 id : {kGuildCategoryInvite, kGuildCategoryInfo})
        if (const u32 f = Child(c, id)) FrameDestroy(f);
    u32 field = 0;
    // An observer gets neither part, a guild that may not invite gets only the text with the
    // reason, and one that may gets both.
    const u32 info = GuildAllianceInviteInfo(&field);
    if (field) FrameCreate(c, 0, kGuildCategoryInvite, GuildInviteEditProc, GUILD_INVITE_ALLIANCE, nullptr);
    if (info)
        if (const u32 t = FrameCreate(c, 768, kGuildCategoryInfo, CtlTextMlProc, 0, nullptr)) {
            CtlTextMlSetFlags(t, 16);
            CtlTextMlSetText(t, TextChars(TextGet(info)));
        }
    FrameInvalidateLayout(c);
    FrameQueueLayout(c);
}

// The mask has one bit per standing: a value of 6 means that 1 and 2 are collapsed and 3 is open.
// Without a guild context each category counts as open.
bool Collapsed(u32 standing) { return GuildContextExists() && (GuildContextGet()->allianceCollapsed >> standing & 1); }

// The header is not in the list, so a collapsed category can still be opened by it.
void ShowParts(u32 c) {
    const bool open = !Collapsed(FrameGetChildId(c));
    for (u32 id : {kGuildCategoryInvite, kGuildCategoryRows, kGuildCategoryInfo})
        if (const u32 f = Child(c, id)) FrameShow(f, open);
    FrameInvalidateLayout(c);
    FrameQueueLayout(c);
}

}  // namespace IGuildAlliance

using namespace IGuildAlliance;

// Returns the id of the text for the invited category, or 0 for none, and sets field to 1 only if
// the own guild may invite. The tests run in order and the first that applies decides: a leader
// whose guild value is 19 gets 33165 whatever third is.
u32 GuildAllianceInviteInfo(u32* field) {
    *field = 0;
    if (MsCliIsObserving()) return 0;
    if (!GuCliIsAllianceLeader()) return 33164;
    const u32 own = GuCliGetOwnGuildIndex();
    if (GuCliGetGuildValue(own) < 20) return 33165;
    u32 third = 0, fourth = 0;
    GuCliGetGuildThirdFourth(own, &third, &fourth);
    if (third == 4) return 33162;
    *field = 1;
    return 514;
}

namespace IGuildAlliance {

// The top level, which owns the selection and the pending request. Rows and categories keep
// neither and reach them through notifications.
class CPage : public Page {
public:
    void OnAttach(uintptr_t) override {
        const u32 f = frameId;
        const CtlViewCreate content{0, CtlFrameListGroupProc, 0};
        if (const u32 view = FrameCreate(f, 0x8000, kGuildAllianceList, UiCtlViewProc, uintptr_t(&content), nullptr)) {
            // The order is set before Fill adds the first category.
            CtlFrameListSetSortProc(CtlViewGetContent(view), CategoryCompare);
            FramePushHandler(view, UiCtlBorderProc, 0);
        }
        if (const u32 tabard = FrameCreate(f, 0x1900, kGuildAllianceTabard, UiTabardProc, 0, nullptr)) {
            FrameSetLayer(tabard, -1);
            // Hidden until LeaderTabard finds that the leading guild has a tabard.
            FrameShow(tabard, 0);
        }
        auto button = [&](u32 id, u32 text) { UiMakeButton(f, id, UI_BTN_STYLE_BACKGROUND, text); };
        button(kGuildAllianceRemove, 507);
        button(kGuildAllianceLeave, 565);
        // This button and Travel depend on where the page is opened and are decided once. Later
        // code tests whether the child exists, not the place.
        if (GuildInOwnHall()) button(kGuildAllianceLeaveHall, 512);
        button(kGuildAllianceCancel, 509);
        if (GuildRegionAllowsTravel()) button(kGuildAllianceTravel, 508);
        for (u32 code : {UI_MSG_ALLIANCE_MEMBER_ADDED, UI_MSG_ALLIANCE_MEMBER_REMOVED, UI_MSG_ALLIANCE_CLEARED,
                         UI_MSG_GUILD_MEMBER_TYPE, UI_MSG_GUILD_INVITE_ADDED, UI_MSG_GUILD_INVITE_REMOVED,
                         UI_MSG_GUILD_REQUEST_RESULT, UI_MSG_GUILD_RECORD_LONG, UI_MSG_GUILD_RECORD})
            FrameRegisterNotify(f, code);
        // Comes last, because the functions it calls look up the children made above.
        Fill(*this);
    }
    void OnSize(uintptr_t) override { PageLayout(frameId); }
    void OnChildNotify(uintptr_t w) override {
        const auto* n = reinterpret_cast<const FrNotifyInfo*>(w);
        if (!n) return;
        // A category's notification arrives wrapped in the list's own: the outer wparam points to
        // a second FrNotifyInfo, which has the real code and value.
        if (n->childId == kGuildAllianceList && n->code == CTL_FLIST_NOTIFY_ITEM && n->wparam) {
            const auto* inner = reinterpret_cast<const FrNotifyInfo*>(n->wparam);
            if (inner->code == kNotifyGuild) {
                selected = u32(inner->wparam);
                Buttons(*this);
            } else if (inner->code == kNotifyActivated) {
                // A double click on a row acts as a click on the leave button if that is visible,
                // otherwise on Travel. The button must be enabled, so the conditions in Buttons
                // hold for this way too.
                const u32 hall = Child(kGuildAllianceLeaveHall);
                const u32 b = hall && FrameIsVisible(hall) ? hall : Child(kGuildAllianceTravel);
                if (b && FrameIsEnabled(b)) CtlBtnClick(b);
            }
        } else if (n->childId == kGuildAllianceConfirm) {
            const u32 box = Child(kGuildAllianceConfirm);
            // The type is stored on the box, so it has to be read before the box is destroyed.
            const u32 type = box ? FrameGetUserValue(box) : 0;
            if (n->code == DLG_MSG_NOTIFY_BUTTON6 || n->code == DLG_MSG_NOTIFY_BUTTON4) {
                if (box) FrameDestroy(box);
                if (n->code == DLG_MSG_NOTIFY_BUTTON6) Send(*this, type);
            }
        } else if (n->code == CTL_BTN_NOTIFY_ACTIVATED) {
            Press(*this, n->childId);
        }
    }

    u32 OnControl(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
        switch (info->code) {
            case GUILD_ALLIANCE_MSG_SELECTED: return selected;
            case GUILD_ALLIANCE_MSG_PENDING: return pending;
            case GUILD_ALLIANCE_MSG_SELECT: {
                // Selects the category and then the row in it. A guild that has no row changes
                // nothing.
                const u32 c = Holding(frameId, u32(w));
                if (!c) return 0;
                CtlFrameListGroupSet(Categories(frameId), FrameGetChildId(c));
                CtlFrameListGroupSet(RowsOf(c), u32(w));
                return 0;
            }
            case UI_MSG_ALLIANCE_MEMBER_ADDED:
                if (w) {
                    const auto& r = *reinterpret_cast<const GuildAllianceRecord*>(w);
                    AddGuild(frameId, r);
                    if (!FrameIsValid(frameId)) return 0;
                    if (r.rank == GUILD_STANDING_LEADING) LeaderTabard(*this);
                }
                Evaluate(*this);
                return 0;
            case UI_MSG_GUILD_RECORD_LONG:
            case UI_MSG_GUILD_RECORD:
                // The record starts with the guild's index. Only the leading guild matters to the
                // page; the rows listen for their own guild themselves.
                if (w && GuCliGetAlliance() && reinterpret_cast<const u32*>(w)[0] == GuCliGetAlliance()) LeaderTabard(*this);
                return 0;
            case UI_MSG_ALLIANCE_MEMBER_REMOVED:
                if (w) RemoveGuild(*this, reinterpret_cast<const u32*>(w)[0]);
                // Needed even if no row was found, and above all when the selected guild was the
                // one removed.
                Buttons(*this);
                return 0;
            case UI_MSG_ALLIANCE_CLEARED:
                selected = 0;
                // This empties the list of categories together with their rows. Evaluate then
                // gives a leader the invited category back.
                FrameSendMessage(Categories(frameId), CTL_FLIST_MSG_CLEAR, 0, 0);
                Evaluate(*this);
                return 0;
            case UI_MSG_GUILD_MEMBER_TYPE: Evaluate(*this); return 0;
            case UI_MSG_GUILD_INVITE_ADDED:
            case UI_MSG_GUILD_INVITE_REMOVED: InviteList(frameId); return 0;
            case UI_MSG_GUILD_REQUEST_RESULT: {
                const auto* r = reinterpret_cast<const u32*>(w);
                // Results of other requests are ignored. The test for a nonzero id keeps a result
                // with id 0 from matching a page where nothing is pending.
                if (r && r[0] && r[0] == pending) {
                    pending = 0;
                    Buttons(*this);
                }
                return 0;
            }
            default: return FrameDefProc(info, w, l);
        }
    }
};

}  // namespace IGuildAlliance

u32 GuildAllianceProc(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
    return UiCtlBind<CPage>::Proc(info, w, l);
}

namespace IGuildAlliance {

// One standing's header and rows, and for invited guilds also the field and the hint. The open
// state is kept in the guild context and not here, so it outlasts a category that is removed and
// made again.
class CCategory : public UiCtlInstance {
public:
    void OnAttach(uintptr_t w) override {
        const u32 c = frameId;
        // Without creation data the standing is 4, which lies outside the 1 to 3 that the page
        // searches.
        standing = w ? u32(*reinterpret_cast<const uintptr_t*>(w)) : 4;
        // The header's first text is replaced by Retitle before OnAttach ends.
        if (const u32 h = FrameCreate(c, 768, kGuildCategoryHeader, UiCtlGroupHeaderProc, uintptr_t(TextGet(1)), nullptr))
            FrameSendMessage(h, UI_GROUP_MSG_SET_OPEN, Collapsed(standing) ? 0 : 1, 0);
        if (const u32 rows = FrameCreate(c, 512, kGuildCategoryRows, CtlFrameListGroupProc, 0, nullptr)) {
            FrameSetMouseFlags(rows, 0, ~0u);
            CtlFrameListSetSortProc(rows, RowCompare);
        }
        // The other standings show nothing that depends on these messages.
        if (standing == GUILD_STANDING_INVITED) {
            for (u32 code : {UI_MSG_ALLIANCE_MEMBER_ADDED, UI_MSG_GUILD_MEMBER_TYPE, UI_MSG_GUILD_THIRD_CHANGED,
                             UI_MSG_GUILD_STATUS_CHANGED})
                FrameRegisterNotify(c, code);
            CategoryExtras(c);
        }
        // Follows CategoryExtras so that the parts made there also obey the collapsed state.
        ShowParts(c);
        Retitle(c);
    }
    void OnSize(uintptr_t) override { GuildCategoryLayout(frameId); }
    void OnMeasure(uintptr_t w) override {
        if (const auto* m = reinterpret_cast<const FrMeasureMsg*>(w))
            FrameAnswerMeasure(w, GuildCategoryMeasure(frameId, {m->availableWidth, m->availableHeight}));
    }
    void OnChildNotify(uintptr_t w) override {
        const auto* n = reinterpret_cast<const FrNotifyInfo*>(w);
        if (!n) return;
        const u32 c = frameId;
        if (n->childId == kGuildCategoryHeader && n->code == UI_GROUP_NOTIFY_OPEN && GuildContextExists()) {
            u32& mask = GuildContextGet()->allianceCollapsed;
            // Opening clears the standing's bit and closing sets it. For standing 2 the bit is 4,
            // so opening turns a mask of 6 into 2.
            if (n->wparam) mask &= ~(1u << standing);
            else mask |= 1u << standing;
            ShowParts(c);
        } else if (n->childId == kGuildCategoryRows) {
            if (n->code == CTL_FLIST_NOTIFY_SELECTED) {
                // The category first asks to be selected itself, then hands up the guild's index.
                // Handling the first notification may remove the category, so the second is sent
                // only if the frame is still valid, tested through the local copy of its id.
                FrameNotifyParent(c, kNotifySelectMe, 0, 0);
                if (FrameIsValid(c)) FrameNotifyParent(c, kNotifyGuild, n->wparam, 0);
            } else if (n->code == CTL_FLIST_NOTIFY_ITEM && n->wparam &&
                       reinterpret_cast<const FrNotifyInfo*>(n->wparam)->code == kNotifyActivated) {
                FrameNotifyParent(c, kNotifyActivated, 0, 0);
            }
        }
    }
    u32 OnControl(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
        switch (info->code) {
            // Clears the row selection when the category loses its own, so no row stays marked
            // here after another category is chosen.
            case CTL_FLIST_ITEM_DESELECT: CtlFrameListGroupReset(RowsOf(frameId)); return 0;
            case UI_MSG_ALLIANCE_MEMBER_ADDED: {
                const auto* r = reinterpret_cast<const GuildAllianceRecord*>(w);
                // The right to invite depends on the own guild, so other guilds' records do not
                // touch the field or the hint.
                if (r && r->guildIndex == GuCliGetOwnGuildIndex()) CategoryExtras(frameId);
                return 0;
            }
            case UI_MSG_GUILD_MEMBER_TYPE:
            case UI_MSG_GUILD_THIRD_CHANGED:
            case UI_MSG_GUILD_STATUS_CHANGED: CategoryExtras(frameId); return 0;
            default: return FrameDefProc(info, w, l);
        }
    }

private:
    u32 standing = 4;
};

// One guild's row, with the guild index as its child id. It has no fields: its content comes from
// a record handed in or from a lookup by that index.
class CRow : public UiCtlInstance {
public:
    void OnAttach(uintptr_t w) override {
        const u32 row = frameId;
        const auto* r = w ? *reinterpret_cast<const GuildAllianceRecord* const*>(w) : nullptr;
        KV_ASSERTM(r, "GuildAllianceRow: no alliance entry");
        if (const u32 s = FrameCreate(row, 0, kGuildAllyRowSelect, GmCtlSelectionProc, 0, u"Selection")) FrameSetLayer(s, -1);
        // Hidden until RowGuild finds a tabard for the guild.
        if (const u32 t = FrameCreate(row, 0, kGuildAllyRowTabard, UiTabardProc, 0, u"Tabard")) FrameShow(t, 0);
        if (const u32 t = FrameCreate(row, 0x20000, kGuildAllyRowFaction, CtlTextProc, 0, u"TxtFaction")) {
            FrameSetFont(t, 2);
            CtlTextSetStyleFlags(t, FNT_FX_SHADOW_LR);
        }
        if (const u32 t = FrameCreate(row, 0, kGuildAllyRowTitle, CtlTextProc, 0, u"TxtTitle")) {
            FrameSetFont(t, 7);
            CtlTextSetColor(t, &kNormal);
            CtlTextSetStyleFlags(t, FNT_FX_SHADOW_LR);
        }
        if (const u32 t = FrameCreate(row, 0, kGuildAllyRowJoined, CtlTextProc, 0, u"TxtJoinDate")) {
            FrameSetFont(t, 2);
            CtlTextSetStyleFlags(t, FNT_FX_SHADOW_LR);
        }
        // Has to come after the children are created, because RowShow skips those that are
        // missing.
        RowShow(row, *r);
        FrameApplyLayout(row, u"GuildAllianceMember");
        // These messages arrive for other guilds as well, and OnControl compares the index before
        // it refreshes anything.
        FrameRegisterNotify(row, UI_MSG_GUILD_RECORD_LONG);
        FrameRegisterNotify(row, UI_MSG_GUILD_RECORD);
    }
    void OnMouseDown(uintptr_t w) override {
        const auto* m = reinterpret_cast<const FrMouseMsg*>(w);
        // A press of button 0 asks for selection, and a double click reports activation in its
        // place.
        if (m && m->button == 0) FrameNotifyParent(frameId, m->doubleClick ? kNotifyActivated : kNotifySelectMe, 0, 0);
    }
    void OnMouseHover(uintptr_t w) override {
        if (const u32 s = Child(kGuildAllyRowSelect)) FrameSendMessage(s, GM_SELECTION_MSG_HOVER, w ? 1 : 0, 0);
    }
    u32 OnControl(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
        const u32 row = frameId;
        switch (info->code) {
            case UI_MSG_GUILD_RECORD_LONG:
            case UI_MSG_GUILD_RECORD:
                // Rows are keyed by their guild.
                if (w && reinterpret_cast<const u32*>(w)[0] == FrameGetChildId(row)) RowGuild(row, FrameGetChildId(row));
                return 0;
            case kRowShow:
                // Sent by AddGuild with the address of its record, which is read during the call
                // and not kept.
                if (w) RowShow(row, *reinterpret_cast<const GuildAllianceRecord*>(w));
                return 0;
            case CTL_FLIST_ITEM_DESELECT: RowLook(row, false); return 0;
            case CTL_FLIST_ITEM_SELECT: RowLook(row, true); return 0;
            default: return FrameDefProc(info, w, l);
        }
    }
};

}  // namespace IGuildAlliance

u32 GuildAllianceCategoryProc(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
    return UiCtlBind<CCategory>::Proc(info, w, l);
}

u32 GuildAllianceRowProc(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
    return UiCtlBind<CRow>::Proc(info, w, l);
}

/*
 * Builds the team table from mission records, answers queries about it and turns team events into
 * coloured notices. 431 adds a team: the teams table owns it by index, and teamOrder points to the
 * same objects in order of arrival for key lookups. Its flags decide which detail 430 or 432 may
 * add later and which source the name and value queries read. 403 picks a row of kEvents and reads
 * it by how the player relates to the team.
 */
#include "client/MsnTeam.h"

#include "base/rtl/EdAssert.h"
#include "base/rtl/Log.h"
#include "client/CliMsg.h"
#include "client/CliNotify.h"
#include "client/CliUiMsg.h"
#include "client/MsCliContext.h"
#include "client/MsCliMsgTables.h"
#include "client/PyCliParty.h"
#include "const/ConstColor.h"
#include "text/TextApi.h"
#include "text/TextEncode.h"

using namespace IMsCli;

namespace {

constexpr u32 kRed = 0xFFFF0000u, kGreen = 0xFF00FF00u, kWhite = 0xFFFFFFFFu;

void AssertTeams() {
    KV_ASSERTM(Ctx()->instanceType == kMsCliInstanceTeams, "MsCliApi: not an instance with teams");
}

Team* At(u32 team) {
    Context* c = Ctx();
    return team < c->teams.size() ? c->teams[team].get() : nullptr;
}

// Keys may repeat. skip is counted down only on a match, since && stops early: with keys 5, 7, 5,
// key 5 and skip 1 give the third team.
Team* ByKey(u32 key, u32 skip) {
    for (Team* t : Ctx()->teamOrder)
        if (t->key == key && skip-- == 0) return t;
    return nullptr;
}

int Drop(u32 id, u32 team, const char* why) {
    LogPrintA(2, "Mission message %u dropped: team %u %s", id, team, why);
    return 1;
}

// How one team event reads: the text of the observer, of the own team and of
// another team (0 none), whether a text names the team's colour, and the colour.
enum EventColour : u8 { kDefault, kRedAlways, kWhiteAlways, kByOwn };
// A mark in the observing column, not a text id: an observer then gets the own or other text as a
// player does.
constexpr u32 kAsOwnOrOther = 1;
struct EventRow {
    u8 event;
    u32 observing;
    u8 observingNamesColour;
    u32 own;
    u32 other;
    u8 otherNamesColour;
    EventColour colour;
};
// An event without a row, such as 13, shows nothing. Event 2 reads 2630 for the own team, 2631 for
// another and 2632 for an observer, the last naming the team's colour.
constexpr EventRow kEvents[] = {
    {0, 0, 0, 2628, 0, 0, kRedAlways},          {1, 0, 0, 2629, 0, 0, kRedAlways},
    {2, 2632, 1, 2630, 2631, 0, kDefault},      {3, 54520, 1, 37712, 54519, 0, kDefault},
    {4, kAsOwnOrOther, 0, 2636, 2638, 1, kDefault}, {5, 2635, 1, 2633, 2634, 0, kDefault},
    {6, 2640, 1, 2639, 0, 0, kDefault},         {7, 2641, 0, 2641, 2641, 0, kWhiteAlways},
    {8, 2642, 0, 2642, 2642, 0, kWhiteAlways},  {9, 2645, 1, 2643, 2644, 0, kDefault},
    {10, 28139, 0, 28139, 28139, 0, kDefault},  {11, 54747, 1, 54746, 54745, 0, kByOwn},
    {12, 58608, 0, 58608, 58608, 0, kByOwn},    {14, 2646, 0, 2646, 2646, 0, kWhiteAlways},
    {15, 2647, 0, 2647, 2647, 0, kWhiteAlways}, {16, 2649, 1, 2648, 0, 0, kDefault},
    {17, 2651, 1, 2650, 0, 0, kDefault},
};

void OnEvent(Context* c, u32 event, u32 key) {
    const Team* team = key ? ByKey(key, 0) : nullptr;
    // Key 0 stands for an event without a team; any other key must name a known team or the event
    // is dropped.
    if (key && !team) return;
    const EventRow* row = nullptr;
    for (const EventRow& e : kEvents)
        if (e.event == event) row = &e;
    if (!row) return;
    const Team* ownTeam = At(PyCliGetPartyId());
    // Compares keys, not indices, so every team sharing the own team's key counts as own.
    const bool own = team && ownTeam && ownTeam->key == key;
    const bool observing = MsCliIsObserving() != 0;

    u32 id = 0, namesColour = 0;
    bool ownText = false;
    if (observing && row->observing != kAsOwnOrOther) {
        id = row->observing;
        namesColour = row->observingNamesColour;
    } else if (own) {
        id = row->own;
        ownText = true;
    } else {
        id = row->other;
        namesColour = row->otherNamesColour;
    }
    // Text 0 means this viewer is not told, as with event 0 of another team.
    if (!id) return;

    u32 colour;
    switch (row->colour) {
        case kRedAlways: colour = kRed; break;
        case kWhiteAlways: colour = kWhite; break;
        case kByOwn: colour = own ? kRed : observing ? kWhite : kGreen; break;
        // An observer sees the team's colour, or green without one; a player sees green for the
        // own team and red otherwise. Event 6 then turns the own text red.
        default:
            if (observing && team) {
                colour = team->colour ? ConstColorGetTeamAlt(nullptr, team->colour) : kGreen;
            } else {
                colour = own || observing ? kGreen : kRed;
            }
            if (event == 6 && ownText) colour = kRed;
    }

    // Text 3 stands in for a missing colour name.
    const u32 colourName = team && team->colour ? ConstColorGetTeamName(team->colour) : 3;
    // Both texts are copied into strings here, so that making the second cannot overwrite the
    // first and both last through the broadcast.
    const std::u16string text =
        TextChars(namesColour ? TextFormat(id, {TextCoded(10, TextGet(colourName))}) : TextGet(id));
    std::u16string second;
    if (event == 14) second = TextChars(TextGet(2653));
    if ((event == 16 || event == 17) && ownText && IsMap(c->mapId)) {
        const u32 type = MsCliGetMapType();
        // The count is the one 394 stored last, so that record has to come before the event.
        if (type != 0 && type != 3 && type != 16) second = TextChars(TextFormat(2652, {TextNum(1, c->teamMessageCount)}));
    }
    MsCliNoticeText n{text.c_str(), second.empty() ? nullptr : second.c_str(), 0, -1.0f, colour};
    CliBroadcast(UI_MSG_NOTICE_TEXT, uintptr_t(&n), 0);
}

}  // namespace

u32 MsCliGetTeamCount() {
    AssertTeams();
    return u32(Ctx()->teamOrder.size());
}

s32 MsCliFindTeam(u32 teamKey, u32 skip) {
    AssertTeams();
    const Team* t = ByKey(teamKey, skip);
    return t ? s32(t->index) : -1;
}

u32 MsCliIsTeamKnown(u32 teamKey) {
    return ByKey(teamKey, 0) != nullptr;
}

void MsCliTeamIterNext(TArray<u32>* keys) {
    AssertTeams();
    for (const Team* t : Ctx()->teamOrder) keys->Add(t->key);
}

// The flags choose the source: member detail before guild detail before the team's own name. A
// detail that has not arrived gives an empty name inside the same text, not the team's own name.
const char16_t* MsCliGetTeamName(u32 team) {
    AssertTeams();
    const Team* t = At(team);
    if (!t) return TextChars(TextGet(3));
    if (t->flags & kMsnTeamMemberDetail) {
        const char16_t* name = t->member ? t->member->name.c_str() : u"";
        return TextChars(TextFormat(8, {TextStr(7, name)}));
    }
    if (t->flags & kMsnTeamGuildDetail) {
        const char16_t* name = t->guild ? t->guild->name.c_str() : u"";
        const char16_t* tag = t->guild ? t->guild->tag.c_str() : u"";
        return TextChars(TextFormat(2654, {TextStr(7, name), TextStr(8, tag)}));
    }
    return TextChars(TextFormat(2656, {TextStr(7, t->name.c_str())}));
}

u32 MsCliGetTeamValue(u32 team) {
    AssertTeams();
    const Team* t = At(team);
    return t ? t->colour : 0;
}

// A detail the flags promise but the server has not sent yet reads as 0.
u32 MsCliGetTeamFlags(u32 team) {
    AssertTeams();
    const Team* t = At(team);
    if (!t) return 0;
    if (t->flags & kMsnTeamMemberDetail) return t->member ? t->member->a : 0;
    if (t->flags & kMsnTeamGuildDetail) return t->guild ? t->guild->a : 0;
    return 0;
}

u32 MsCliGetTeamValueB(u32 team) {
    AssertTeams();
    const Team* t = At(team);
    if (!t) return 0;
    if (t->flags & kMsnTeamMemberDetail) return t->member ? t->member->b : 0;
    if (t->flags & kMsnTeamGuildDetail) return t->guild ? t->guild->b : 0;
    return 0;
}

const u32* MsCliGetTeamInfo(u32 team) {
    AssertTeams();
    const Team* t = At(team);
    // A guild detail exists only for teams flagged for it, so the emblem flag alone gives null.
    return t && (t->flags & kMsnTeamEmblem) && t->guild ? t->guild->emblem : nullptr;
}

u32 MsCliGetTeamExtra(u32 team) {
    AssertTeams();
    const Team* t = At(team);
    return t ? t->extra : 7;
}

int MsCliOnTeamMsg(const void* record, void*) {
    CliRecord r(record);
    Context* c = Ctx();
    const u32 id = r.Id();
    switch (id) {
        case 394:
            c->teamMessageCount = r.U32();
            return 1;
        case 403: {
            const u32 event = r.U32();
            OnEvent(c, event, r.U32());
            return 1;
        }
        case 431: {
            const u32 index = r.U32();
            auto t = std::make_unique<Team>();
            t->index = index;
            t->key = r.U32();
            t->flags = r.U32();
            t->colour = r.U32();
            t->extra = r.U32();
            t->name = r.Text(kMsNameUnits);
            if (index >= kMsnTeamLimit) return Drop(id, index, "is past the team limit");
            // A taken index is refused, so teamOrder never holds a pointer to a replaced team.
            if (At(index)) return Drop(id, index, "is taken");
            if (c->teams.size() <= index) c->teams.resize(index + 1);
            // The raw pointer is taken before the move; it stays valid since the team object
            // itself does not move when teams grows.
            c->teamOrder.push_back(t.get());
            c->teams[index] = std::move(t);
            return 1;
        }
        case 430: {
            const u32 index = r.U32();
            Team* t = At(index);
            // 430 and 432 depend on 431 having come first with the matching flag.
            if (!t || !(t->flags & kMsnTeamMemberDetail)) return Drop(id, index, "has no member-team detail");
            if (!t->member) t->member = std::make_unique<MemberDetail>();
            t->member->a = r.U32();
            t->member->b = r.U32();
            t->member->name = r.Text(kMsNameUnits);
            return 1;
        }
        case 432: {
            const u32 index = r.U32();
            Team* t = At(index);
            if (!t || !(t->flags & kMsnTeamGuildDetail)) return Drop(id, index, "has no guild detail");
            if (!t->guild) t->guild = std::make_unique<GuildDetail>();
            GuildDetail* g = t->guild.get();
            for (u32& w : g->emblem) w = r.U32();
            g->a = r.U32();
            g->b = r.U32();
            g->name = r.Text(kMsnGuildNameUnits);
            // Keeps at most four units: "ABCDE" becomes "ABCD".
            g->tag = r.Text(kMsnGuildTagUnits + 1).substr(0, kMsnGuildTagUnits - 1);
            return 1;
        }
    }
    return 1;
}

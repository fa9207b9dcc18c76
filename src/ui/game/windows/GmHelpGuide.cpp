/*
 * Builds a help window out of three nested frame classes and keeps the history that feeds part of
 * it. CWindow holds the search row and a view; the view's content is a CList, which creates CGroup
 * items in two frame lists. A CGroup fills itself with web links from client state, from s_history
 * or from a constant table, and rebuilds when a broadcast concerns its kind. Link counts travel
 * upward: a group tells its CList when it gains its first link or loses its last, and the CList
 * shows or hides it. GmHelpGuideContextCreate must run before maps or skills are noted, otherwise
 * they are logged and dropped.
 */
#include "ui/game/windows/GmHelpGuide.h"

#include <algorithm>
#include <memory>
#include <string>

#include "base/rtl/EdAssert.h"
#include "base/rtl/Log.h"
#include "client/ChCliApi.h"
#include "client/ChCliProfession.h"
#include "client/ChCliQuest.h"
#include "client/ChCliSkill.h"
#include "client/CliUiMsg.h"
#include "client/GuCliApi.h"
#include "client/MsCliApi.h"
#include "const/ConstChar.h"
#include "const/ConstMission.h"
#include "const/ConstSkill.h"
#include "engine/controls/CtlBtn.h"
#include "engine/controls/CtlDef.h"
#include "engine/controls/CtlEdit.h"
#include "engine/controls/CtlFrameList.h"
#include "engine/controls/CtlText.h"
#include "engine/controls/CtlTextSelectable.h"
#include "engine/controls/CtlView.h"
#include "frames/FrApi.h"
#include "frames/FrLayoutPass.h"
#include "frames/FrMargins.h"
#include "frames/FrMsg.h"
#include "frames/FrRect.h"
#include "frames/FrText.h"
#include "platform/system/OsUrl.h"
#include "text/TextApi.h"
#include "ui/UiApi.h"
#include "ui/UiCtlDefInstance.h"
#include "ui/UiCtlInstance.h"
#include "ui/UiCtlWebLink.h"
#include "ui/UiMsg.h"
#include "ui/controls/UiCtlBtn.h"
#include "ui/controls/UiCtlDlg.h"
#include "ui/controls/UiCtlMenu.h"
#include "ui/controls/UiCtlSmall.h"
#include "ui/world/GmContext.h"

namespace IGmHelpGuide {

struct History {
    std::vector<GmHelpRecentMap> maps;
    std::vector<u32> skills;
};
std::unique_ptr<History> s_history;
u32 s_open = 0;  // one bit per group kind; made when the group class starts

// Indexed by group kind, so the order has to follow the kinds 0 to 5 of the header.
constexpr u32 kHeaders[kGmHelpKinds] = {69095, 70159, 70160, 70161, 70162, 69096};
constexpr u32 kSearchText = 70138, kFixedTitle = 69096, kGroupTitle = 70163;
constexpr u32 kNoText = 3, kNameText = 8, kMapLinkText = 70139, kProfessionText = 70157;
constexpr u32 kSearchPage = 20;
// Word offsets into a mission row, which MapLink reads as plain u32 words.
constexpr u32 kMapNameWord = 29, kMapTypeWord = 3;
constexpr float kButtonMin = 100, kEditGap = 3, kListGap = 12, kIndent = 18;
constexpr u32 kItemStyle = 0x400;
// The view content's children from the top; ~0 the gap between the lists.
constexpr u32 kListOrder[5] = {kGmHelpFixedTitle, kGmHelpFixedList, ~0u, kGmHelpGroupTitle, kGmHelpGroupList};
// The order on screen, independent of the kinds' numbers. The fixed kind is absent because it goes
// into the other list, without a header.
constexpr u32 kGroupOrder[5] = {kGmHelpQuests, kGmHelpOwn, kGmHelpSkills, kGmHelpMaps, kGmHelpGuilds};

// One fixed link: the page number handed to the link and the text id of its label.
struct Page {
    u32 page, text;
};
constexpr Page kFixedPages[4] = {{4, 69093}, {5, 69091}, {19, 70158}, {3, 69090}};

// Map type -> {instance type 1, instance type 0}; 0 none.
struct TypeTexts {
    u32 explorable, outpost;
};
// Indexed by map type. Type 4, for example, has a text for instance type 0 only; with instance
// type 1 its 0 makes GmHelpGuideMapTypeText log and fall back. Type 20 with instance type 1 names
// kNoText outright, so it gives the same text without a log line.
constexpr TypeTexts kTypeTexts[21] = {
    {70143, 70144}, {70150, 70151}, {70145, 0},     {70146, 0},     {0, 70147},     {70148, 70149}, {70148, 70149},
    {70148, 70149}, {70148, 70149}, {70148, 70149}, {0, 70152},     {70153, 70154}, {70150, 70151}, {0, 70155},
    {0, 0},         {0, 70142},     {70140, 70141}, {0, 0},         {71286, 0},     {0, 77604},     {kNoText, 0},
};

// Keeps a list of distinct values, newest first. With [A, B, C], noting C gives [C, A, B]; with a
// full list the last one drops out for a new value. The value must not be a reference into the
// list, since the erase would shift what it refers to.
template <class T>
void NoteFront(std::vector<T>& list, const T& value, size_t limit, u32 code) {
    // A value already in front changes nothing, so no broadcast goes out and no group rebuilds for
    // it.
    if (!list.empty() && list.front() == value) return;
    const auto it = std::find(list.begin(), list.end(), value);
    if (it != list.end()) list.erase(it);
    else if (list.size() >= limit) list.pop_back();
    list.insert(list.begin(), value);
    // Sent after the insert, because the groups read the history again while handling it.
    FrameBroadcast(code, 0, 0);
}

// A frame of 0 gives 0, so lookups can be made without checking the parent first.
u32 Child(u32 frame, u32 id) {
    return frame ? FrameGetChild(frame, id) : 0;
}

// Sort procedure of the quest and guild entries. It reads the labels back from the link frames, so
// an entry can only find its place once its label is set. The answer is 1 when a sorts after b and
// 0 otherwise, ties included.
u32 CompareNatural(u32 a, u32 b) {
    std::u16string la, lb;
    FrameSendMessage(a, UI_WEBLINK_MSG_GET_LABEL, uintptr_t(&la), 0);
    FrameSendMessage(b, UI_WEBLINK_MSG_GET_LABEL, uintptr_t(&lb), 0);
    return StrCmpNatural(la.c_str(), lb.c_str()) > 0 ? 1 : 0;
}

// ---- Group ----

class CGroup final : public UiCtlDefInstance {
public:
    // Sets the low six bits, (1 << 6) - 1 = 63, so each kind starts open.
    static void OnClassInit() { s_open = (1u << kGmHelpKinds) - 1; }
    static void OnClassExit() { s_open = 0; }

    void OnAttach(uintptr_t w) override {
        // The creation parameter arrives as a pointer to the word with the kind. Without one the
        // kind becomes kGmHelpKinds, which the next line rejects.
        kind = w ? u32(*reinterpret_cast<const uintptr_t*>(w)) : kGmHelpKinds;
        KV_ASSERTM(kind < kGmHelpKinds, "GmHelpGuide: a group kind past 5");
        const u32 f = frameId;
        // The fixed pages come without this style and so have no header to close them with; their
        // bit in s_open stays set. The header is created with a blank name and gets its real one
        // after the entries are filled.
        if (FrameTestStyle(f, GM_HELP_GROUP_HEADER_STYLE))
            if (const u32 h = FrameCreate(f, 0x300, kGmHelpGroupHeader, UiCtlGroupHeaderProc, uintptr_t(TextGet(kNoText)), nullptr))
                FrameSendMessage(h, UI_GROUP_MSG_SET_OPEN, Open() ? 1 : 0, 0);
        if (const u32 list = FrameCreate(f, 0x300, kGmHelpGroupEntries, CtlFrameListProc, 0, nullptr)) {
            // A closed group still gets its entries, only hidden, so that its link count is right
            // whether it is open or not.
            FrameShow(list, Open());
            // The other kinds keep the order in which they are added, which carries meaning:
            // newest first for the history, professions before skills for the own character.
            if (kind == kGmHelpQuests || kind == kGmHelpGuilds) CtlFrameListSetSortProc(list, CompareNatural);
        }
        // The entries have to exist when attaching ends, because CList::Group asks
        // GM_HELP_GROUP_MSG_HAS_LINKS right after creating the group.
        Populate();
        if (const u32 h = IGmHelpGuide::Child(f, kGmHelpGroupHeader))
            FrameSendMessage(h, UI_GROUP_MSG_SET_NAME, uintptr_t(TextChars(TextGet(kHeaders[kind]))), 0);
        // Each group registers for the codes of all kinds and Repopulates picks out its own. A
        // code added there has to be added here too, or it will not arrive.
        for (u32 code : {UI_MSG_PROFESSION_CHANGED, UI_MSG_SKILLBAR_CHANGED, UI_MSG_ALLIANCE_MEMBER_ADDED,
                         UI_MSG_ALLIANCE_MEMBER_REMOVED, UI_MSG_ALLIANCE_CLEARED, UI_MSG_GUILD_UPDATED,
                         UI_MSG_GUILD_CLEARED, UI_MSG_GUILD_DATA_READY, UI_MSG_GUILD_INVITE_ADDED,
                         UI_MSG_GUILD_INVITE_REMOVED, UI_MSG_QUEST_SET, UI_MSG_QUEST_REMOVED, UI_MSG_LOG_ENTRY_ADDED,
                         UI_MSG_HELP_GUIDE_MAPS_CHANGED, UI_MSG_HELP_GUIDE_SKILLS_CHANGED})
            FrameRegisterNotify(f, code);
    }

    void OnDetach() override { links = 0; }

    // Answers the link question through w, rebuilds on the broadcasts that matter to the kind, and
    // passes only codes below FrMsgUiBase on to the default procedure.
    u32 OnControl(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
        if (info->code == GM_HELP_GROUP_MSG_HAS_LINKS) {
            KV_ASSERTM(w, "GmHelpGuide: a question without its answer word");
            *reinterpret_cast<u32*>(w) = links ? 1 : 0;
            return 0;
        }
        if (Repopulates(info->code, w)) Populate();
        return info->code >= FrMsgUiBase ? 0 : FrameDefProc(info, w, l);
    }

    void OnChildNotify(uintptr_t w) override {
        const auto* n = reinterpret_cast<const FrNotifyInfo*>(w);
        if (!n || n->childId != kGmHelpGroupHeader || n->code != UI_GROUP_NOTIFY_OPEN) return;
        // The bit belongs to the kind, not to this frame, so a later group of the same kind comes
        // up as this one was left. Closing kind 3 with all open turns 63 into 63 & ~8 = 55.
        s_open = n->wparam ? (s_open | (1u << kind)) : (s_open & ~(1u << kind));
        // Closing hides the entries and leaves them in place, so the link count does not change
        // and the CList keeps showing the header.
        if (const u32 list = IGmHelpGuide::Child(frameId, kGmHelpGroupEntries)) FrameShow(list, n->wparam != 0);
        FrameQueueLayout(frameId);
        FrameInvalidateLayout(frameId);
    }

    void OnSize(uintptr_t w) override {
        const auto* s = reinterpret_cast<const FrSizeMsg*>(w);
        if (!s) return;
        FrRectF r{0, 0, s->clientWidth, s->clientHeight};
        // The header is placed before the inset, so it keeps the full width and only the entries
        // are indented.
        if (const u32 h = IGmHelpGuide::Child(frameId, kGmHelpGroupHeader)) MarginsGetContentRect(h, 276, &r, nullptr);
        MarginsInsetRect(MARGINS_LEFT, &r, kIndent);
        if (const u32 list = IGmHelpGuide::Child(frameId, kGmHelpGroupEntries); list && FrameIsVisible(list))
            MarginsGetContentRect(list, 304, &r, nullptr);
    }

    // Has to mirror OnSize step by step: same order, same flags, same indent, and a hidden entry
    // list left out. If the two drift apart, the space a group asks for no longer fits what it
    // lays out.
    void OnMeasure(uintptr_t w) override {
        const auto* m = reinterpret_cast<const FrMeasureMsg*>(w);
        if (!m || !m->out) return;
        FrRectF r{0, 0, m->availableWidth, m->availableHeight};
        FrSizeF size{0, 0};
        if (const u32 h = IGmHelpGuide::Child(frameId, kGmHelpGroupHeader)) MarginsGrowSize(h, 276, &r, &size, nullptr);
        MarginsInsetAccum(MARGINS_LEFT, &r, kIndent, &size);
        if (const u32 list = IGmHelpGuide::Child(frameId, kGmHelpGroupEntries); list && FrameIsVisible(list))
            MarginsGrowSize(list, 304, &r, &size, nullptr);
        *m->out = size;
    }

private:
    bool Open() const { return (s_open >> kind) & 1; }

    // Profession and skill bar messages carry a pointer to the agent they concern. Those about
    // other agents are ignored, as are all of them while there is no own agent.
    static bool OwnAgentIn(uintptr_t w) {
        const u32 own = ChCliGetOwnAgentId();
        return own && w && *reinterpret_cast<const u32*>(w) == own;
    }

    // Decides per kind which broadcasts make the entries stale. The fixed pages come from a
    // constant table and fall to the default.
    bool Repopulates(u32 code, uintptr_t w) const {
        switch (kind) {
            case kGmHelpQuests:
                // A new log entry counts as well, since the first one brings in the link to the
                // current map.
                return code == UI_MSG_QUEST_SET || code == UI_MSG_QUEST_REMOVED || code == UI_MSG_LOG_ENTRY_ADDED;
            case kGmHelpGuilds:
                return code == UI_MSG_ALLIANCE_MEMBER_ADDED || code == UI_MSG_ALLIANCE_MEMBER_REMOVED ||
                       code == UI_MSG_ALLIANCE_CLEARED || code == UI_MSG_GUILD_UPDATED || code == UI_MSG_GUILD_CLEARED ||
                       code == UI_MSG_GUILD_DATA_READY || code == UI_MSG_GUILD_INVITE_ADDED ||
                       code == UI_MSG_GUILD_INVITE_REMOVED;
            case kGmHelpMaps: return code == UI_MSG_HELP_GUIDE_MAPS_CHANGED;
            case kGmHelpSkills:
                // The own skill bar matters here because Skills leaves out what is on it.
                return code == UI_MSG_HELP_GUIDE_SKILLS_CHANGED || (code == UI_MSG_SKILLBAR_CHANGED && OwnAgentIn(w));
            case kGmHelpOwn:
                return (code == UI_MSG_PROFESSION_CHANGED || code == UI_MSG_SKILLBAR_CHANGED) && OwnAgentIn(w);
            default: return false;
        }
    }

    // Tells the parent only when the count crosses between none and one: 0 to 1 sends 1, 1 to 2
    // sends nothing, 1 to 0 sends 0. This relies on steps of one; a jump from 0 to 2 would pass
    // the edge unnoticed.
    void Count(s32 delta) {
        const u32 before = links;
        KV_ASSERTM(delta > 0 || links > 0, "GmHelpGuide: a link counted out twice");
        links = u32(s32(links) + delta);
        if (before == 0 && links == 1) FrameNotifyParent(frameId, GM_HELP_GROUP_NOTIFY_LINKS, 1, 0);
        else if (before == 1 && links == 0) FrameNotifyParent(frameId, GM_HELP_GROUP_NOTIFY_LINKS, 0, 0);
    }

    // Rebuilds the entries from nothing instead of comparing old with new. The parent may
    // therefore be told 0 and then 1 within one call, and ends up with the right state.
    void Populate() {
        const u32 list = IGmHelpGuide::Child(frameId, kGmHelpGroupEntries);
        if (!list) return;
        for (u32 key : keys) {
            if (const u32 item = CtlFrameListGetItem(list, key)) {
                u32 set = 0;
                // Asked before the removal, because afterwards there is no frame left to say
                // whether it was counted.
                FrameSendMessage(item, UI_WEBLINK_MSG_IS_SET, uintptr_t(&set), 0);
                if (set) Count(-1);
                FrameSendMessage(list, CTL_FLIST_MSG_REMOVE, key, 0);
            }
        }
        keys.clear();
        // Each counted link has to be counted out exactly once by the loop above; the additions
        // below start from zero.
        KV_ASSERTM(links == 0, "GmHelpGuide: links left after the entries went");
        switch (kind) {
            case kGmHelpQuests: Quests(); break;
            case kGmHelpGuilds: Guilds(); break;
            case kGmHelpMaps:
                for (const GmHelpRecentMap& m : GmHelpGuideRecentMaps()) MapLink(m.map, m.instance);
                break;
            case kGmHelpSkills: Skills(); break;
            case kGmHelpOwn: Own(); break;
            default:
                // The fixed kind: its labels are looked up by text id and the targets are page
                // numbers.
                for (const Page& p : kFixedPages) Add(TextGet(p.text), UI_WEBLINK_MSG_SET_PAGE, p.page, 0);
                break;
        }
        FrameQueueLayout(frameId);
    }

    // Appends one link. The target is the message that sets what the link points to, and value and
    // flag are that message's two parameters.
    void Add(const u16* label, u32 target, uintptr_t value, uintptr_t flag) {
        const u32 list = IGmHelpGuide::Child(frameId, kGmHelpGroupEntries);
        // The counter runs on across rebuilds, so a new entry does not take over the key of a
        // removed one.
        const u32 key = nextKey++;
        const u32 item = CtlFrameListAddItem(list, kItemStyle, key, UiCtlWebLinkProc, 0);
        // A failed item leaves no key behind, so the next Populate does not look for it.
        if (!item) return;
        keys.push_back(key);
        u32 set = 0;
        FrameSendMessage(item, UI_WEBLINK_MSG_IS_SET, uintptr_t(&set), 0);
        if (set) Count(1);
        // A link that is not set stays in the list but hidden, and does not count towards the
        // group's visibility.
        CtlFrameListShowItem(list, key, set);
        FrameSendMessage(item, UI_WEBLINK_MSG_SET_LABEL, uintptr_t(label ? TextChars(label) : u""), 0);
        FrameSendMessage(item, target, value, flag);
        // Comes last, because CompareNatural reads the label that was set just above.
        if (kind == kGmHelpQuests || kind == kGmHelpGuilds) CtlFrameListResortItem(list, key);
    }

    // Links the quests that have a first text, then at most one map link. Both iterators signal
    // their end with ~0.
    void Quests() {
        u32 it = 0;
        for (u32 q = ChCliQuestIterNext(&it); q != ~0u; q = ChCliQuestIterNext(&it)) {
            ChCliQuestInfo info{};
            if (ChCliGetQuestInfo(q, &info) && info.text1)
                Add(reinterpret_cast<const u16*>(info.text1), UI_WEBLINK_MSG_SET_QUEST, q, 0);
        }
        u32 entries = 0;
        // Only the first step of the iterator matters: one entry is enough to link the current
        // map, and more entries do not add more links.
        if (ChCliQuestEntryIterNext(&entries) != ~0u) MapLink(MsCliGetMapId(), MsCliGetInstanceType());
    }

    void Guilds() {
        // Names linked so far, shared by both loops below, so a guild found in a slot and again in
        // an invitation gets one link.
        std::vector<std::u16string> seen;
        auto add = [&](const char16_t* name) {
            if (!name || !name[0] || std::find(seen.begin(), seen.end(), name) != seen.end()) return;
            seen.emplace_back(name);
            Add(TextFormat(kNameText, {TextStr(7, name)}), UI_WEBLINK_MSG_SET_GUILD, uintptr_t(seen.back().c_str()), 0);
        };
        // Slot 0 is left out; the loop starts at 1.
        for (u32 g = 1; g < GuCliGetGuildSlotCount(); ++g) add(GuCliGetGuildName(g));
        u32 cursor = 0;
        while (const GuildInvitation* i = GuCliNextInvitation(&cursor)) add(i->guildName);
    }

    void Skills() {
        const u32 own = ChCliGetOwnAgentId();
        // Stays all zero without an own agent; the bar is then not consulted either.
        u32 bar[8] = {};
        u32 copy = 0;
        for (u32 slot = 8; own && slot-- > 0;) ChCliGetSkillbarSlot(own, slot, &bar[slot], &copy);
        u32 shown = 0;
        for (u32 skill : GmHelpGuideRecentSkills()) {
            // Counts links added, not skills looked at, so those skipped for being on the bar do
            // not use up a place. A full history of 18 less at most 8 on the bar still leaves the
            // 10 to show.
            if (shown >= kGmHelpShownSkills) break;
            if (own && std::find(std::begin(bar), std::end(bar), skill) != std::end(bar)) continue;
            SkillLink(skill);
            ++shown;
        }
    }

    // Professions first, then the bar in slot order. Without an own agent the group stays empty,
    // and its CList hides it.
    void Own() {
        const u32 own = ChCliGetOwnAgentId();
        if (!own) return;
        for (u32 p : {ProfessionGetPrimary(own), ProfessionGetSecondary(own)})
            if (p && p != kProfessionNone)
                Add(TextFormat(kProfessionText, {TextCoded(kTextTagCodedFirst, TextGet(ConstCharGetProfessionName(p)))}),
                    UI_WEBLINK_MSG_SET_PROFESSION, p, 0);
        for (u32 slot = 0; slot < 8; ++slot) {
            u32 skill = 0, copy = 0;
            ChCliGetSkillbarSlot(own, slot, &skill, &copy);
            // Empty slots hold 0 and get no link.
            if (skill && skill < kConstSkillCount) SkillLink(skill);
        }
    }

    // An id outside the skill table would get a link with an empty label, so Own and
    // GmHelpGuideNoteSkill check the range beforehand.
    void SkillLink(u32 skill) {
        const ConstSkillRow* row = skill < kConstSkillCount ? ConstSkillGet(skill) : nullptr;
        Add(row ? TextGet(row->name) : nullptr, UI_WEBLINK_MSG_SET_SKILL, skill, 0);
    }

    void MapLink(u32 map, u32 instance) {
        const u32* row = map < kConstMissionCount ? ConstMissionGet(map) : nullptr;
        // A map without a row gets no link at all, as there is neither a name nor a type to read.
        if (!row) return;
        const u32 type = GmHelpGuideMapTypeText(row[kMapTypeWord], instance, map);
        // Both are coded texts, nested as such (tags 10 and 11); as plain text
        // (7 and 8) their words showed as nothing.
        Add(TextFormat(kMapLinkText, {TextCoded(kTextTagCodedFirst, TextGet(row[kMapNameWord])),
                                      TextCoded(kTextTagCodedFirst + 1, TextGet(type))}),
            UI_WEBLINK_MSG_SET_MAP, map, instance == 1 ? 1 : 0);
    }

    // Stays at kGmHelpKinds until OnAttach; Repopulates answers false for that value.
    u32 kind = kGmHelpKinds;
    u32 nextKey = 0;
    // How many entries have a set link, whether the group is open or closed; changed through Count
    // and zeroed on detach.
    u32 links = 0;
    // The keys of the items now in the entry list, which Populate walks to take them out again.
    std::vector<u32> keys;
};

// ---- View content ----

class CList final : public UiCtlDefInstance {
public:
    void OnAttach(uintptr_t) override {
        const u32 f = frameId;
        const u32 fixed = FrameCreate(f, 0x300, kGmHelpFixedList, CtlFrameListProc, 0, nullptr);
        const u32 groups = FrameCreate(f, 0x300, kGmHelpGroupList, CtlFrameListProc, 0, nullptr);
        Title(kGmHelpFixedTitle, kFixedTitle);
        Title(kGmHelpGroupTitle, kGroupTitle);
        if (fixed) {
            FrameSendMessage(fixed, CTL_FLIST_MSG_CLEAR, 0, 0);
            // Gets no header style: the headline above the list already names this one group.
            Group(fixed, kGmHelpFixed, 0);
        }
        if (groups) {
            FrameSendMessage(groups, CTL_FLIST_MSG_CLEAR, 0, 0);
            for (u32 kind : kGroupOrder) Group(groups, kind, GM_HELP_GROUP_HEADER_STYLE);
        }
    }

    // Hides a group once its last link is gone and brings it back with the next one.
    void OnChildNotify(uintptr_t w) override {
        const auto* n = reinterpret_cast<const FrNotifyInfo*>(w);
        if (!n || (n->childId != kGmHelpFixedList && n->childId != kGmHelpGroupList) || n->code != CTL_FLIST_NOTIFY_ITEM ||
            !n->wparam)
            return;
        // The frame list wraps an item's notification in its own: the outer childId says which of
        // the two lists, the inner childId is the item's key there.
        const auto& item = *reinterpret_cast<const FrNotifyInfo*>(n->wparam);
        if (item.code == GM_HELP_GROUP_NOTIFY_LINKS)
            CtlFrameListShowItem(IGmHelpGuide::Child(frameId, n->childId), item.childId, item.wparam != 0);
    }

    void OnSize(uintptr_t w) override {
        const auto* s = reinterpret_cast<const FrSizeMsg*>(w);
        if (!s) return;
        FrRectF r{0, 0, s->clientWidth, s->clientHeight};
        // Walks the children from the top in kListOrder. OnMeasure takes the same walk, so a child
        // added to the table is both measured and placed.
        for (u32 id : kListOrder) {
            if (id == ~0u) MarginsInsetRect(MARGINS_TOP, &r, kListGap);
            else if (const u32 c = IGmHelpGuide::Child(frameId, id)) MarginsGetContentRect(c, 304, &r, nullptr);
        }
    }

    void OnMeasure(uintptr_t w) override {
        const auto* m = reinterpret_cast<const FrMeasureMsg*>(w);
        if (!m || !m->out) return;
        FrRectF r{0, 0, m->availableWidth, m->availableHeight};
        FrSizeF size{0, 0};
        for (u32 id : kListOrder) {
            if (id == ~0u) MarginsInsetAccum(MARGINS_TOP, &r, kListGap, &size);
            else if (const u32 c = IGmHelpGuide::Child(frameId, id)) MarginsGrowSize(c, 304, &r, &size, nullptr);
        }
        *m->out = size;
    }

private:
    void Title(u32 id, u32 text) {
        if (const u32 t = FrameCreate(frameId, 0x20300, id, CtlTextProc, 0, nullptr)) {
            CtlTextSetText(t, TextChars(TextGet(text)));
            FrameSetFont(t, 8);
        }
    }
    // Adds a group and sets its visibility once by asking it. Later changes arrive as
    // GM_HELP_GROUP_NOTIFY_LINKS in OnChildNotify.
    void Group(u32 list, u32 kind, u32 style) {
        const u32 key = nextKey++;
        const u32 g = CtlFrameListAddItem(list, style, key, GmHelpGuideGroupProc, kind);
        if (!g) return;
        u32 has = 0;
        FrameSendMessage(g, GM_HELP_GROUP_MSG_HAS_LINKS, uintptr_t(&has), 0);
        CtlFrameListShowItem(list, key, has);
    }

    // One counter for both lists: with both created, the fixed group takes key 0 and the others 1
    // to 5.
    u32 nextKey = 0;
};

// ---- Window ----

class CWindow final : public UiCtlDefInstance {
public:
    // None of the children is required later on; the other methods look each one up and skip it
    // when it is missing.
    void OnAttach(uintptr_t) override {
        const u32 f = frameId;
        if (const u32 b = FrameCreate(f, 0x8100, kGmHelpSearchButton, UiCtlBtnProc, 0, nullptr)) {
            FrameSetHandlerFlags(b, UiCtlBtnProc, UI_BTN_SMALL, 0);
            CtlBtnSetText(b, TextChars(TextGet(kSearchText)));
        }
        FrameCreate(f, 0x100, kGmHelpSearchEdit, UiCtlEditProc, 0, nullptr);
        FrameCreate(f, 0x900, kGmHelpStrip, UiCtlTextShyProc, 0, nullptr);
        if (const u32 v = FrameCreate(f, 0x8100, kGmHelpView, UiCtlViewProc, 0, nullptr))
            CtlViewCreateContent(v, 0, GmHelpGuideListProc, 0);
    }

    void OnChildNotify(uintptr_t w) override {
        const auto* n = reinterpret_cast<const FrNotifyInfo*>(w);
        if (!n) return;
        if (n->childId == kGmHelpSearchEdit && n->code == CTL_EDIT_NOTIFY_ENTER) {
            // Enter clicks the button instead of searching directly, so both ways lead through the
            // button's notification and only that one starts the search.
            if (const u32 b = IGmHelpGuide::Child(frameId, kGmHelpSearchButton)) CtlBtnClick(b);
        } else if (n->childId == kGmHelpSearchButton && n->code == CTL_BTN_NOTIFY_ACTIVATED) {
            Search();
        }
    }

    void OnSize(uintptr_t w) override {
        const auto* s = reinterpret_cast<const FrSizeMsg*>(w);
        if (!s) return;
        const float width = s->clientWidth;
        FrSizeF button{0, 0};
        if (const u32 b = IGmHelpGuide::Child(frameId, kGmHelpSearchButton)) {
            button = FrameMeasure(b, {0, 0});
            // The button takes the right end of the row. At a width of 400, a button measuring 80
            // is widened to 100 and starts at 300, and the edit gets 400 - 100 - 3 = 297.
            button.w = button.w > kButtonMin ? button.w : kButtonMin;
            FrameSetRect(b, {width - button.w, 0}, button);
        }
        if (const u32 e = IGmHelpGuide::Child(frameId, kGmHelpSearchEdit)) {
            const FrSizeF edit = FrameMeasure(e, {0, 0});
            const float ew = width - button.w - kEditGap;
            // Centres the edit on the button's height, so a button of 24 and an edit of 20 put it
            // at 2. In a very narrow window its width stops at 0.
            FrameSetRect(e, {0, (button.h - edit.h) / 2}, {ew > 0 ? ew : 0, edit.h});
        }
        FrRectF r{0, 0, width, s->clientHeight};
        // The search row lies at y 0 along the bottom edge; its height comes off first, and strip
        // and view share the rest.
        MarginsInsetRect(MARGINS_BOTTOM, &r, button.h);
        if (const u32 strip = IGmHelpGuide::Child(frameId, kGmHelpStrip)) MarginsGetContentRect(strip, 289, &r, nullptr);
        if (const u32 v = IGmHelpGuide::Child(frameId, kGmHelpView)) MarginsGetContentRect(v, 352, &r, nullptr);
    }

private:
    // Opens a wiki search for the typed words, or the general page kSearchPage when the edit is
    // empty or missing.
    void Search() {
        const u32 e = IGmHelpGuide::Child(frameId, kGmHelpSearchEdit);
        const u32 length = e ? CtlEditGetTextLength(e) : 0;
        char url[256] = {};
        if (length) {
            // The text length leaves out the terminator, so the buffer gets one more character for
            // it and drops it again after the read.
            std::u16string words(length + 1, u'\0');
            CtlEditGetText(e, length + 1, words.data());
            words.resize(length);
            OsUrlSearchWiki(words.c_str(), sizeof url, url);
        } else {
            OsUrlBuild(kSearchPage, sizeof url, url);
        }
        // The buffer starts zeroed, so an empty first character means no address was built.
        if (url[0]) UiOpenUrl(url);
        else LogPrintA(2, "GmHelpGuide: the wiki has no address");
    }
};


}  // namespace IGmHelpGuide

using namespace IGmHelpGuide;

// Pairs with GmHelpGuideContextDestroy; creating twice without it trips the assertion.
void GmHelpGuideContextCreate() {
    GmContextRecordHook("GmHelpGuideContextCreate");
    KV_ASSERTM(!s_history, "GmHelpGuide: the history made twice");
    s_history = std::make_unique<History>();
}

// Empties the lists but keeps the history itself, so noting goes on working. It sends no broadcast
// of its own.
void GmHelpGuideContextReset() {
    GmContextRecordHook("GmHelpGuideContextReset");
    if (s_history) *s_history = {};
}

void GmHelpGuideContextDestroy() {
    GmContextRecordHook("GmHelpGuideContextDestroy");
    s_history.reset();
}

// Refuses ids outside the mission table before they can enter the history. The instance type is
// part of the entry, so one map visited in both types takes two places.
void GmHelpGuideMapEntered(u32 mapId, u32 instanceType) {
    GmContextRecordHook("GmHelpGuideMapEntered");
    if (!s_history || mapId >= kConstMissionCount) {
        LogPrintA(2, "GmHelpGuide: map %u not noted%s", mapId, s_history ? "" : " (no history)");
        return;
    }
    NoteFront(s_history->maps, GmHelpRecentMap{mapId, instanceType}, kGmHelpRecentMaps, UI_MSG_HELP_GUIDE_MAPS_CHANGED);
}

void GmHelpGuideNoteSkill(u32 skill) {
    if (!s_history || skill >= kConstSkillCount) {
        LogPrintA(2, "GmHelpGuide: skill %u not noted%s", skill, s_history ? "" : " (no history)");
        return;
    }
    NoteFront(s_history->skills, skill, kGmHelpRecentSkills, UI_MSG_HELP_GUIDE_SKILLS_CHANGED);
}

// Returns a copy, so a caller's loop is not disturbed when the history changes meanwhile.
std::vector<GmHelpRecentMap> GmHelpGuideRecentMaps() {
    return s_history ? s_history->maps : std::vector<GmHelpRecentMap>{};
}

std::vector<u32> GmHelpGuideRecentSkills() {
    return s_history ? s_history->skills : std::vector<u32>{};
}

u32 GmHelpGuideMapTypeText(u32 mapType, u32 instanceType, u32 mapId) {
    u32 text = 0;
    if (mapType < sizeof kTypeTexts / sizeof kTypeTexts[0] && instanceType <= 1)
        text = instanceType == 1 ? kTypeTexts[mapType].explorable : kTypeTexts[mapType].outpost;
    if (text) return text;
    LogPrintA(2,
              "CHelpEntryGroupFrame::CreateEntryForWikiMission() ERROR: There's no type string for missionId %u and "
              "missionMap (%u)",
              mapId, instanceType);
    return kNoText;
}

bool GmHelpGuideGroupIsOpen(u32 kind) {
    // The range check also keeps the shift within the bits that s_open uses.
    return kind < kGmHelpKinds && ((s_open >> kind) & 1);
}

u32 GmHelpGuideProc(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
    return UiCtlBind<CWindow>::Proc(info, w, l);
}
u32 GmHelpGuideListProc(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
    return UiCtlBind<CList>::Proc(info, w, l);
}
// Needs a group kind below kGmHelpKinds as its creation parameter, unlike the two procedures
// above, whose classes ignore theirs.
u32 GmHelpGuideGroupProc(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
    return UiCtlBind<CGroup>::Proc(info, w, l);
}

/*
 * Lists the skills that a store skill pack unlocks, one header per profession followed by rows of
 * two skills. A fill message makes the popup clear its list, collect the skills, add headers and
 * blank rows, and then request the skill names as texts. The names come back through the popup's
 * text message; when a group's last name is in, the group is sorted and sent to its rows in pairs.
 * A row shows its names at once, but waits on ticks for icon files that are not ready yet. Group
 * records and item keys link the two phases, so they are reset together.
 */
#include "ui/store/StoreSkillList.h"

#include <algorithm>
#include <string>
#include <vector>

#include "base/rtl/Handle.h"
#include "client/ChCliApi.h"
#include "const/ConstSkill.h"
#include "engine/controls/CtlFrameList.h"
#include "engine/controls/CtlImg.h"
#include "engine/controls/CtlText.h"
#include "engine/controls/CtlView.h"
#include "frames/FrApi.h"
#include "frames/FrContent.h"
#include "frames/FrLayoutPass.h"
#include "frames/FrModel.h"
#include "frames/FrMsg.h"
#include "frames/FrRect.h"
#include "frames/FrRelation.h"
#include "frames/FrText.h"
#include "graphics/texture/GrTexture.h"
#include "platform/storage/File.h"
#include "text/TextApi.h"
#include "ui/UiIcon.h"
#include "ui/UiApi.h"
#include "ui/UiCtlInstance.h"
#include "ui/controls/UiCtlDlg.h"
#include "ui/store/StoreCtl.h"
#include "ui/store/StoreFile.h"

namespace IStoreSkillList {

// A group's index is campaign * 11 + profession, so campaign 4 with profession 10 gives 54 of the
// 66 places. Raising kProfessions needs new entries in kHeaderTexts too.
constexpr u32 kCampaigns = 6, kProfessions = 11, kGroups = kCampaigns * kProfessions;
constexpr u32 kNameUnits = 128;
constexpr u32 kBulletFile = 200559;
constexpr u32 kHeaderTexts[kProfessions] = {57818, 2041, 2042, 2043, 2044, 2045, 2046, 2047, 2048, 31548, 31549};
constexpr u32 kTitleColour = 0xFFB8EAFF, kElite = 0xFF32B9E6, kPlain = 0xFFF0F0F0;
// Answered by headers and skill rows alike with two words, so the list can be read back without
// knowing which kind an item is.
constexpr u32 kRowQuery = 0x7FFF0007;
// Marks the first word of a header's answer. Key leaves 16 bits for a skill id, so the top bit
// cannot belong to one.
constexpr u32 kHeaderBit = 0x80000000u;

// named is separate from name because an empty text also counts as arrived; an empty name does not
// tell whether the skill is still waiting.
struct Entry {
    std::u16string name;
    bool named = false;
    u32 skill = 0;
};

// entries starts in collection order and is sorted once its names are complete. From then on
// rows[r] shows entries 2r and 2r + 1.
struct Group {
    std::vector<Entry> entries;
    std::vector<u32> rows;  // item keys of the group's rows
    u32 header = 0;
};

class Header final : public UiCtlInstance {
public:
    // w points at the create parameter rather than holding it. The text index is capped at the
    // last profession, so 11 or more shows the last text instead of reading past the table.
    void OnAttach(uintptr_t w) override {
        profession = w ? u32(*reinterpret_cast<const uintptr_t*>(w)) : 0;
        StoreCreateText(frameId, 0, 0, kHeaderTexts[std::min(profession, kProfessions - 1)], 8);
        const u32 img = FrameCreate(frameId, 0, 1, CtlImgProc, 0, nullptr);
        char16_t name[16];
        FileIdToName(kBulletFile, name);
        if (HHandle m = StoreLoadArtMaterial(name, 0)) {
            CtlImgSetImage(img, m, {1, 1}, {0, 0}, {16, 16});
            HandleClose(m);
        }
    }
    // The text is measured first because the bullet follows it at a distance of 4: after a text 90
    // wide it starts at 94.
    void OnSize(uintptr_t w) override {
        const auto* s = reinterpret_cast<const FrSizeMsg*>(w);
        if (!s) return;
        const u32 text = StoreChild(frameId, 0);
        const float width = text ? FrameMeasure(text, {s->clientWidth, 0}).w : 0;
        if (text) FrameSetRect(text, {0, 0}, {width, s->clientHeight});
        if (const u32 img = StoreChild(frameId, 1)) FrameSetRect(img, {width + 4, 0}, {16, 16});
    }
    void OnMeasure(uintptr_t w) override {
        if (const auto* m = reinterpret_cast<const FrMeasureMsg*>(w); m && m->out)
            *m->out = {m->availableWidth, std::max(16.0f, FrameGetTextHeight(frameId))};
    }
    u32 OnControl(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
        if (info->code == kRowQuery) {
            auto* out = reinterpret_cast<u32*>(w);
            out[0] = kHeaderBit, out[1] = profession;
            return 2;
        }
        return FrameDefProc(info, w, l);
    }
    u32 profession = 0;
};

u32 HeaderProc(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
    return UiCtlBind<Header>::Proc(info, w, l);
}

// ---- Skill row ----

HFrameImageList s_frames = nullptr;
// Balances OnClassInit against OnClassExit: the first init loads the frame sheet that the rows
// share, and the last exit closes it. Rows do not own s_frames, and TryIcon copes with it being
// null.
u32 s_rowClasses = 0;

class Row final : public UiCtlInstance {
public:
    static void OnClassInit() {
        if (s_rowClasses++ == 0) {
            char16_t name[16];
            FileIdToName(104946, name);
            s_frames = FrameImageListLoad(0, 7, 0, {56, 56}, {256, 128}, name, 5);
        }
    }
    static void OnClassExit() {
        if (s_rowClasses && --s_rowClasses == 0 && s_frames) {
            HandleClose(s_frames);
            s_frames = nullptr;
        }
    }
    void OnAttach(uintptr_t) override {
        for (u32 i = 0; i < 2; ++i) StoreCreateText(frameId, i, 0, 0, 0);
        // Ticks drive the retry in OnTick. Without them a row whose icon file was not ready when
        // its skill was set would stay without an icon.
        FrameRegisterNotify(frameId, FrMsgTick);
    }
    void OnDetach() override {
        for (Slot& s : slots)
            if (s.icons) HandleClose(s.icons), s.icons = nullptr;
    }
    void OnTick(uintptr_t) override {
        for (Slot& s : slots)
            if (s.skill && !s.ready) TryIcon(s);
    }
    // Each slot has half the client width. In a row 300 wide the second icon covers x 150 to 182,
    // and OnSize starts its text at 186, which leaves a gap of 4. Starting half a text height down
    // matches the height that OnMeasure asks for.
    void OnPaint(uintptr_t w) override {
        const auto* p = reinterpret_cast<const FrPaintInfo*>(w);
        if (!p || !(p->layers & 2)) return;
        const float half = FrameGetTextHeight(frameId) / 2;
        for (u32 i = 0; i < 2; ++i) {
            Slot& s = slots[i];
            // The image list outlives a change of skill, so ready is what keeps the previous
            // skill's icon from being drawn for the new one.
            if (!s.ready || !s.icons) continue;
            const float x = float(i) * p->clientWidth / 2;
            FrameAddImage(frameId, {x, half, x + 32, half + 32}, s.icons, 0, 1, nullptr);
        }
    }
    void OnSize(uintptr_t w) override {
        const auto* s = reinterpret_cast<const FrSizeMsg*>(w);
        if (!s) return;
        const float half = s->clientWidth / 2;
        for (u32 i = 0; i < 2; ++i)
            if (const u32 t = StoreChild(frameId, i)) FrameSetRect(t, {float(i) * half + 36, 0}, {std::max(0.0f, half - 36), s->clientHeight});
    }
    void OnMeasure(uintptr_t w) override {
        if (const auto* m = reinterpret_cast<const FrMeasureMsg*>(w); m && m->out)
            *m->out = {m->availableWidth, FrameGetTextHeight(frameId) / 2 + 32};
    }
    u32 OnControl(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
        if (info->code == kStoreSkillRowSet) {
            if (const auto* pair = reinterpret_cast<const StoreSkillPair*>(w)) Take(*pair);
            return 0;
        }
        if (info->code == kRowQuery) {
            auto* out = reinterpret_cast<u32*>(w);
            out[0] = slots[0].skill, out[1] = slots[1].skill;
            return 2;
        }
        return FrameDefProc(info, w, l);
    }

private:
    struct Slot {
        u32 skill = 0;
        HFrameImageList icons = nullptr;
        bool ready = false;
    };
    // Replaces both slots. Skill 0 blanks the text and leaves ready false, so neither OnPaint nor
    // the tick retry touches that slot.
    void Take(const StoreSkillPair& pair) {
        for (u32 i = 0; i < 2; ++i) {
            Slot& s = slots[i];
            s.skill = pair.skill[i];
            s.ready = false;
            const u32 text = StoreChild(frameId, i);
            if (!text) continue;
            if (!s.skill) {
                CtlTextSetLiteral(text, u"");
                continue;
            }
            CtlTextSetLiteral(text, pair.name[i] ? pair.name[i] : u"");
            const ConstSkillRow* row = ConstSkillGet(s.skill);
            const u32 colour = row && (row->flags & kSkillFlagOnePerBar) ? kElite : kPlain;
            CtlTextSetColor(text, &colour);
            TryIcon(s);
        }
        // Needed for emptied slots and for icons still waiting: there TryIcon has not cleared the
        // content, and the old icon would remain painted.
        FrameClearContent(frameId);
    }
    // Fills the slot's one-entry image list, or returns with ready still false so that the next
    // tick tries again. The list is created once, and later skills overwrite entry 0.
    void TryIcon(Slot& s) {
        const u32 file = UiSkillIconFile(s.skill);
        if (!file || !StoreFileIsReady(file)) return;
        if (!s.icons) s.icons = UiIconImageListCreate(1, 0);
        if (!s.icons) return;
        char16_t name[16];
        FileIdToName(file, name);
        if (HHandle texture = GrTextureLoad(name, 48)) {
            const s32 origin[2] = {0, 0};
            FrameImageListSetEntry(s.icons, 0, texture, origin, 7, 0);
            HandleClose(texture);
        }
        // Frame pieces go into the same entry after the skill's texture. Skills with
        // kSkillFlagOnePerBar, the ones Take colours kElite, get a second piece.
        if (s_frames) {
            FrameImageListCopyEntry(s.icons, 0, s_frames, 0, 2);
            const ConstSkillRow* row = ConstSkillGet(s.skill);
            if (row && (row->flags & kSkillFlagOnePerBar)) FrameImageListCopyEntry(s.icons, 0, s_frames, 2, 3);
        }
        s.ready = true;
        FrameClearContent(frameId);
    }
    Slot slots[2];
};

// ---- Popup ----

class Popup final : public UiCtlInstance {
public:
    // Child 1 is the title and child 0 the view whose content is the item list. List, OnSize and
    // StoreSkillListRows find them by these ids.
    void OnAttach(uintptr_t) override {
        const u32 f = frameId;
        const u32 title = StoreCreateText(f, 1, 0, 353, 8);
        CtlTextSetColor(title, &kTitleColour);
        CtlTextSetStyleFlags(title, 16);
        const CtlViewCreate content{0, CtlFrameListProc, 0};
        FrameCreate(f, 0x8300, 0, UiCtlViewProc, uintptr_t(&content), nullptr);
    }
    void OnText(uintptr_t w) override {
        const auto* t = reinterpret_cast<const FrTextReadyMsg*>(w);
        if (t && t->text) Named(t->index, t->text);
    }
    void OnSize(uintptr_t w) override {
        const auto* s = reinterpret_cast<const FrSizeMsg*>(w);
        if (!s) return;
        const u32 f = frameId, title = StoreChild(f, 1), view = StoreChild(f, 0);
        const float h = title ? FrameMeasure(title, {s->clientWidth, 0}).h : 0, gap = FrameGetTextHeight(f) / 2;
        if (title) FrameSetRect(title, {0, 0}, {s->clientWidth, h});
        if (view) FrameSetRect(view, {0, h + gap}, {s->clientWidth, std::max(0.0f, s->clientHeight - h - gap)});
    }
    u32 OnControl(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
        if (info->code == kStoreSkillListFill) {
            u32 counts[2] = {};
            Fill(u32(w), counts);
            // lparam may be null when the caller does not want the counts.
            if (auto* out = reinterpret_cast<u32*>(l)) out[0] = counts[0], out[1] = counts[1];
            return 0;
        }
        return FrameDefProc(info, w, l);
    }

    u32 List() const {
        const u32 view = StoreChild(frameId, 0);
        return view ? CtlViewGetContent(view) : 0;
    }

private:
    // Rebuilds the list for one store entry. Keys restart at 0, so the old items are cleared
    // before new ones are added. Resetting added makes Named drop late texts whose group is not in
    // the new fill. An entry that kPacks does not hold leaves the list empty and both counts 0.
    void Fill(u32 entry, u32 counts[2]) {
        if (const u32 list = List()) FrameSendMessage(list, CTL_FLIST_MSG_CLEAR, 0, 0);
        for (Group& g : groups) g = Group{};
        std::fill(std::begin(added), std::end(added), false);
        items = 0;
        // last is the highest profession index, inclusive. core puts campaign 0's skills in front
        // of the pack's own: entry 27 walks professions 0 to 6 and joins the skills of campaigns 0
        // and 1 in one group per profession.
        struct Pack {
            u32 entry, campaign, last;
            bool core;
        };
        static constexpr Pack kPacks[] = {
            {27, 1, 6, true},   {28, 2, 8, true},   {29, 3, 10, true}, {49, 0, 6, false},
            {50, 1, 6, false},  {51, 2, 8, false},  {52, 3, 10, false}, {53, 4, 10, false},
        };
        for (const Pack& p : kPacks) {
            if (p.entry != entry) continue;
            for (u32 prof = 0; prof <= p.last; ++prof) {
                std::vector<u32> skills;
                if (p.core) counts[0] += Collect(0, prof, &skills);
                counts[1] += Collect(p.campaign, prof, &skills);
                // Skills taken from campaign 0 are filed under the pack's campaign as well. The
                // name keys carry that same campaign, which is how Named finds the group again.
                AddGroup(p.campaign, prof, skills);
            }
        }
    }

    // Appends to out instead of replacing it, so two calls can build one group. Skills with
    // kSkillFlagTwoPerBar are left out of both the list and the returned count.
    static u32 Collect(u32 campaign, u32 profession, std::vector<u32>* out) {
        u32 cursor = 0, skill = 0, n = 0;
        while (ChCliNextListedSkill(campaign, profession, &cursor, &skill)) {
            if (ConstSkillGet(skill)->flags & kSkillFlagTwoPerBar) continue;
            out->push_back(skill);
            ++n;
        }
        return n;
    }

    void AddGroup(u32 campaign, u32 profession, const std::vector<u32>& skills) {
        const u32 list = List(), index = campaign * kProfessions + profession;
        if (!list || index >= kGroups) return;
        Group& g = groups[index];
        added[index] = true;
        g.header = items;
        const u32 header = CtlFrameListAddItem(list, 0, items++, HeaderProc, profession);
        for (u32 skill : skills) g.entries.push_back({u"", false, skill});
        // Rounds up: 5 skills make 3 rows, the last with an empty second slot. The row keys are
        // kept because the rows are filled later, in Named.
        for (size_t i = 0; i < (skills.size() + 1) / 2; ++i) {
            g.rows.push_back(items);
            CtlFrameListAddItem(list, 0, items++, StoreSkillRowProc, 0);
        }
        FrFrame* self = FrFrameFromId(frameId);
        // Names are requested after entries and rows are complete. A text that arrived while the
        // group was half built could pass the test for a fully named group and fill the rows too
        // early.
        for (u32 skill : skills) FrTextSetString(self, TextGet(ConstSkillGet(skill)->name), Key(campaign, profession, skill));
        // A profession without skills keeps its header item but hides it, and StoreSkillListRows
        // passes over hidden items.
        if (skills.empty() && header) FrameShow(header, 0);
    }

    // The campaign sits above bit 24, the profession in bits 16 to 23 and the skill in the low 16:
    // campaign 2, profession 8, skill 100 give 0x02080064. Named unpacks the same layout, so the
    // two must change together. A skill id above 65535 would spill into the profession.
    static u32 Key(u32 campaign, u32 profession, u32 skill) { return (profession | campaign << 8) << 16 | skill; }

    // Stores one name and, if it completes its group, sorts the group and fills its rows. Texts
    // for groups not in this fill, for unlisted skills or for skills already named are dropped.
    void Named(u32 key, const char16_t* text) {
        const u32 skill = key & 0xFFFF, profession = (key >> 16) & 0xFF, campaign = key >> 24;
        if (campaign >= kCampaigns || profession >= kProfessions) return;
        const u32 index = campaign * kProfessions + profession;
        if (!added[index]) return;
        Group& g = groups[index];
        bool found = false;
        for (Entry& e : g.entries)
            if (e.skill == skill && !e.named) {
                e.name.assign(text, std::min<size_t>(std::char_traits<char16_t>::length(text), kNameUnits));
                e.named = found = true;
                break;
            }
        if (!found) return;
        if (!std::all_of(g.entries.begin(), g.entries.end(), [](const Entry& e) { return e.named; })) return;
        // Compares UTF-16 code units, not by the rules of a language. Equal names keep their
        // collection order.
        std::stable_sort(g.entries.begin(), g.entries.end(), [](const Entry& a, const Entry& b) { return a.name < b.name; });
        const u32 list = List();
        for (size_t r = 0; r < g.rows.size(); ++r) {
            const u32 item = list ? CtlFrameListGetItem(list, g.rows[r]) : 0;
            if (!item) continue;
            StoreSkillPair pair{};
            // With 5 entries, row 2 takes entry 4 while index 5 fails the test, so its second slot
            // keeps skill 0 and a null name.
            for (u32 k = 0; k < 2; ++k)
                if (2 * r + k < g.entries.size()) {
                    pair.skill[k] = g.entries[2 * r + k].skill;
                    pair.name[k] = g.entries[2 * r + k].name.c_str();
                }
            // pair is a local and its names point into entries, so the row has to use them while
            // it handles the message.
            FrameSendMessage(item, kStoreSkillRowSet, uintptr_t(&pair), 0);
        }
    }

    Group groups[kGroups];
    bool added[kGroups] = {};
    u32 items = 0;
};

}  // namespace IStoreSkillList

using namespace IStoreSkillList;

u32 StoreSkillListProc(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
    return UiCtlBind<Popup>::Proc(info, w, l);
}

u32 StoreSkillRowProc(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
    return UiCtlBind<Row>::Proc(info, w, l);
}

// Walks the items in list order by key. Writing stops at capacity though the walk goes on, so an
// item's pair can be cut after its first word.
void StoreSkillListRows(u32 popup, u32* out, u32 capacity, u32* count) {
    *count = 0;
    const u32 view = StoreChild(popup, 0), list = view ? CtlViewGetContent(view) : 0;
    if (!list) return;
    u32 item = 0, key = 0;
    CtlFrameListGetNextItem(list, CTL_FLIST_FIRST, 0, &item, &key);
    while (item) {
        if (FrameIsVisible(item)) {
            u32 pair[2] = {};
            const u32 n = FrameSendMessage(item, kRowQuery, uintptr_t(pair), 0);
            for (u32 i = 0; i < n && *count < capacity; ++i) out[(*count)++] = pair[i];
        }
        CtlFrameListGetNextItem(list, CTL_FLIST_AFTER, key, &item, &key);
    }
}

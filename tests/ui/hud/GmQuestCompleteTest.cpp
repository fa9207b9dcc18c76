// The completion banner: the rewards text of each kind of entry, the model
// and sequence for each code, party flag, region, outcome and flag word,
// the panels and chat lines, a second completion replacing the first, and
// the frame ending itself once all is shown (with or without its model).

#include "../GameUi.h"

#include "client/ChCliValues.h"
#include "client/CharMsg.h"
#include "client/CommCli.h"
#include "client/PyCliCmd.h"
#include "const/ConstMission.h"
#include "frames/FrContent.h"
#include "frames/FrRelation.h"
#include "mdlwrite/MwModel.h"
#include "models/MdlApi.h"
#include "net/LogCapture.h"
#include "platform/storage/File.h"
#include "ui/hud/GmQuestComplete.h"
#include "ui/world/GmViewNotify.h"
#include "engine/controls/CtlTextMl.h"

namespace kvtest {
namespace {

constexpr u32 kOwn = 40;
constexpr u32 kMap = 12;

std::vector<std::u16string> s_chat;

// Whether a coded text names the text id: as a whole, as a parameter or as
// a part appended to it.
bool Holds(const std::u16string& coded, u32 id) {
    const std::u16string want = TextChars(TextGet(id));
    return CodedHoldsText(reinterpret_cast<const u16*>(coded.c_str()), id) ||
           coded.find(char16_t(PART_SEPARATOR) + want) != std::u16string::npos;
}

class GmQuestCompleteTest : public GameUi {
protected:
    void SetUp() override {
        GameUi::SetUp();
        s_chat.clear();
        CliSetBroadcastHooksForTest([](u32 code, uintptr_t first, uintptr_t) {
            if (code != UI_MSG_CHAT_LINE) return;
            const auto* line = reinterpret_cast<const CommCliChatLine*>(first);
            if (line->kind == 10) s_chat.push_back(TextChars(line->text));
        });
    }
    void TearDown() override {
        CliSetBroadcastHooksForTest(nullptr);
        ConstMissionSetForTest(kMap, nullptr);
        GameUi::TearDown();
    }
    void Enter(u32 region) {
        u32 row[kConstMissionWords];
        ConstMissionSetForTest(kMap, nullptr);
        for (u32 i = 0; i < kConstMissionWords; ++i) row[i] = ConstMissionGet(kMap)[i];
        row[1] = region;
        ConstMissionSetForTest(kMap, row);
        EnterWorld(kMap, 1, kOwn);
        ASSERT_NE(View(), 0u);
    }
    // A banner model: one box and the named sequence, `ms` long.
    static void StoreModel(const char16_t* name, u32 sequence, u32 ms) {
        MwModel m;
        MwPart p;
        p.positions = {0, 0, 0, 10, 0, 0, 0, 10, 0};
        p.normals = {0, 0, -1, 0, 0, -1, 0, 0, -1};
        p.coords = {0, 0, 1, 0, 0, 1};
        p.indices = {0, 1, 2};
        p.setCount = 1;
        m.parts.push_back(p);
        m.materials.push_back(MwMaterial{});
        // One still bone: the sequences live in the skeleton.
        MwBoneTrack bone;
        bone.values = {0, 0, 0, 0};
        bone.positionTimes = {0};
        bone.positions = {0, 0, 0};
        bone.rotationTimes = {0};
        bone.rotations = {{32767, 32767, 32767}};
        m.tracks = {bone};
        m.trackWord = 2;
        m.sequences = {MwSequence{sequence, 0, ms * 100}};  // 100000 ticks a second
        const std::vector<u8> bytes = MwWriteModel(m);
        HFile f = FileOpenId(FileNameToId(name), kFileWrite, nullptr);
        ASSERT_NE(f, nullptr);
        FileWrite(f, bytes.data(), u32(bytes.size()));
        HandleClose(f);
    }
    u32 Banner() {
        u32 f = 0;
        Do([&] { f = FrameGetChild(View(), kGmChildComplete); });
        return f;
    }
    std::u16string PanelText(u32 id) {
        std::u16string s;
        Do([&] {
            const u32 p = FrameGetChild(FrameGetChild(View(), kGmChildComplete), id);
            if (!p) return;
            TArray<char16_t> t;
            CtlTextMlGetSourceText(p, &t);
            s.assign(t.Ptr(), t.Count());
            while (!s.empty() && s.back() == 0) s.pop_back();
        });
        return s;
    }
    bool HasModel() { return Playing() != 0; }
    // The sequence the banner's model plays (0: no model).
    u32 Playing() {
        u32 id = 0;
        Do([&] {
            void* m = GmQuestCompleteModel(FrameGetChild(View(), kGmChildComplete));
            if (!m) return;
            const ModelSequence* q = ModelFromHandle(static_cast<HModel>(m))->primary.sequence;
            id = q ? q->id : 1;
        });
        return id;
    }
};

constexpr char16_t kMissionModel[] = {0x9D32, 0x0104, 0};

// The rewards panel's text: the summary entry by which of its figures are
// set, and reward lines under a heading with each kind's name.
TEST_F(GmQuestCompleteTest, TheRewardsTextOfSummariesAndLines) {
    struct Case {
        const char* name;
        std::vector<u32> entries;  // eight words each
        std::vector<u32> holds;
    };
    const Case cases[] = {
        {"only a", {4, 5, 0, 0, 0, 0, 0, 0}, {1237}},
        {"a, b and c", {4, 5, 6, 7, 0, 0, 0, 0}, {61803}},
        {"a and b", {4, 5, 6, 0, 0, 0, 0, 0}, {61802}},
        {"a and c", {4, 5, 0, 7, 0, 0, 0, 0}, {64899}},
        {"no a", {4, 0, 6, 7, 0, 0, 0, 0}, {3}},
        {"two lines", {1, 5, 0, 0, 0, 0, 0, 0, 2, 6, 0, 0, 0, 0, 0, 0}, {33631, 33630, 33633, 33635}},
        {"an unknown kind", {9, 5, 0, 0, 0, 0, 0, 0}, {33631, 33630, 3}},
        {"a summary among lines", {1, 5, 0, 0, 0, 0, 0, 0, 4, 6, 0, 0, 0, 0, 0, 0}, {33631, 33630, 3}},
    };
    for (const Case& c : cases) {
        std::u16string text;
        Do([&] { text = GmQuestCompleteRewardsText(c.entries.data(), u32(c.entries.size() / 8)); });
        for (u32 id : c.holds) EXPECT_TRUE(Holds(text, id)) << c.name << " " << id;
    }
    std::u16string none;
    Do([&] { none = GmQuestCompleteRewardsText(nullptr, 0); });
    EXPECT_TRUE(none.empty());
}

// The banner of each code: its model, sequence and whether its rewards go to
// the chat, by party flag, region, outcome and flag words; what falls outside
// the listed cases keeps its title and rewards but has no model.
TEST_F(GmQuestCompleteTest, TheBannerOfEachCompletion) {
    constexpr char16_t kQuest[] = {0x9D25, 0x0104, 0}, kParty[] = {0x7DB3, 0x0104, 0};
    constexpr char16_t kRegion2[] = {0xAF55, 0x0102, 0}, kRegion45[] = {0x8474, 0x0103, 0};
    constexpr char16_t kEnd[] = {0x24DA, 0x0100, 0};
    struct Case {
        u32 code, party, region, w3, w4;
        const char16_t* model;
        u32 sequence, chat;
    };
    const Case cases[] = {
        {UI_MSG_SERVER_RECORD_79, 0, 0, 0, 0, kQuest, 0x35E6AE29, 0},
        {UI_MSG_SERVER_RECORD_109, 1, 3, 0, 0, kMissionModel, 0x35E6AE29, 1},
        {UI_MSG_SERVER_BIT, 0, 3, 0, 0, kParty, 0xD08981E2, 1},
        {UI_MSG_LIST_SHOW, 1, 2, 1, 0, kParty, 0xEED59343, 1},
        {UI_MSG_LIST_SHOW, 1, 5, 3, 0, kParty, 0x3000A470, 1},
        {UI_MSG_LIST_SHOW, 0, 2, 1, 0, kRegion2, 0x31E4DA33, 1},
        {UI_MSG_LIST_SHOW, 0, 4, 2, 0, kRegion45, 0x36375250, 1},
        {UI_MSG_LIST_SHOW, 0, 3, 1, 0, nullptr, 0, 1},
        {UI_MSG_LIST_SHOW, 0, 2, 4, 0, nullptr, 0, 1},
        {UI_MSG_LIST_SHOW, 1, 0, 1, 0, nullptr, 0, 1},
        {UI_MSG_SERVER_RECORD_152, 1, 0, 1, 2, kParty, 0x36375250, 1},
        {UI_MSG_SERVER_RECORD_152, 1, 1, 1, 0, kParty, 0xEED59343, 1},
        {UI_MSG_SERVER_RECORD_152, 1, 1, 0, 2, kParty, 0xEFFC3528, 1},
        {UI_MSG_SERVER_RECORD_152, 1, 1, 0, 0, nullptr, 0, 1},
        {UI_MSG_SERVER_RECORD_152, 0, 0, 2, 1, kEnd, 0xCB8A2E7F, 1},
        {UI_MSG_SERVER_RECORD_152, 0, 0, 0, 1, kEnd, 0xEED59343, 1},
        {UI_MSG_SERVER_RECORD_152, 0, 0, 1, 2, kEnd, 0xB23844D1, 1},
        {UI_MSG_SERVER_RECORD_152, 0, 0, 0, 2, kEnd, 0xEFFC3528, 1},
        {UI_MSG_SERVER_RECORD_152, 0, 0, 3, 0, nullptr, 0, 1},
        {UI_MSG_SERVER_RECORD_152, 0, 2, 0, 1, nullptr, 0, 1},
    };
    Enter(0);
    for (const Case& c : cases) {
        u32 row[kConstMissionWords];
        for (u32 i = 0; i < kConstMissionWords; ++i) row[i] = ConstMissionGet(kMap)[i];
        row[1] = c.region;
        ConstMissionSetForTest(kMap, row);
        GmCompleteBanner b{};
        Do([&] {
            PyCliSetOption(c.party);
            b = GmQuestCompleteBannerFor(c.code, {nullptr, 0, nullptr, c.w3, c.w4});
        });
        SCOPED_TRACE(::testing::Message() << std::hex << c.code << std::dec << " party " << c.party << " region "
                                          << c.region << " words " << c.w3 << " " << c.w4);
        if (c.model) {
            ASSERT_NE(b.model, nullptr);
            EXPECT_EQ(std::u16string(b.model), std::u16string(c.model));
        } else {
            EXPECT_EQ(b.model, nullptr);
        }
        EXPECT_EQ(b.sequence, c.sequence);
        EXPECT_EQ(b.chat, c.chat);
    }
}

// A mission completion through the world view: child 8 on layer 6 plays the
// model for its sequence, shows the title and the summary for seven seconds
// with the chat lines, and ends itself once the panels have faded.
TEST_F(GmQuestCompleteTest, AMissionCompletionPlaysShowsWritesAndEnds) {
    StoreModel(kMissionModel, 0x35E6AE29, 2000);
    Enter(0);
    const u32 words[4] = {4, 5, 0, 0};
    const CharMsgValueRecord r{0, 1, words};
    Notify(UI_MSG_SERVER_RECORD_109, uintptr_t(&r));
    const u32 f = Banner();
    ASSERT_NE(f, 0u);
    Do([&] {
        EXPECT_TRUE(FrameHasHandler(f, GmQuestCompleteProc));
        EXPECT_EQ(FrFrameFromId(f)->relation.layer, 6);
    });
    EXPECT_TRUE(Holds(PanelText(kGmCompleteRewards), 1237));
    EXPECT_TRUE(PanelText(kGmCompleteTitle).empty()) << "the record has no title";
    ASSERT_EQ(s_chat.size(), 1u);
    EXPECT_TRUE(Holds(s_chat[0], 1237));
    EXPECT_EQ(Playing(), 0x35E6AE29u);
    Run(1800);
    EXPECT_TRUE(HasModel()) << "the sequence lasts two seconds";
    Run(400);
    EXPECT_FALSE(HasModel()) << "the sequence is over";
    EXPECT_FALSE(PanelText(kGmCompleteRewards).empty());
    Run(5000);  // seven seconds: the panel fades out
    Run(1200);
    EXPECT_TRUE(PanelText(kGmCompleteRewards).empty());
    Run(1200);
    EXPECT_EQ(Banner(), 0u) << "nothing left to show";
}

// A match result with a title and reward lines: the title goes to the chat,
// each reward as its own line with the map's name; a second completion a few
// seconds later replaces model and panels, and the frame stays for its times.
TEST_F(GmQuestCompleteTest, ASecondCompletionReplacesTheFirst) {
    constexpr char16_t kRegion2[] = {0xAF55, 0x0102, 0};
    StoreModel(kRegion2, 0x31E4DA33, 3000);
    StoreModel(kMissionModel, 0x35E6AE29, 3000);
    Enter(2);
    const std::u16string title = TextChars(TextGet(818));
    std::array<u32, 16> entries{1, 10, 0, 0, 0, 0, 0, 0, 2, 20, 0, 0, 0, 0, 0, 0};
    const CharMsgList list{title.c_str(), 2, entries.data(), 1};
    Notify(UI_MSG_LIST_SHOW, uintptr_t(&list));
    EXPECT_TRUE(Holds(PanelText(kGmCompleteTitle), 818));
    EXPECT_TRUE(Holds(PanelText(kGmCompleteRewards), 33631));
    ASSERT_EQ(s_chat.size(), 3u) << "the title and one line per reward";
    EXPECT_TRUE(Holds(s_chat[1], 33632));
    EXPECT_TRUE(Holds(s_chat[2], 33635));
    EXPECT_EQ(Playing(), 0x31E4DA33u) << "region 2, a win alone";
    Run(2000);
    const u32 first = Banner();
    const u32 words[4] = {4, 9, 0, 0};
    const CharMsgValueRecord r{0, 1, words};
    Notify(UI_MSG_SERVER_RECORD_109, uintptr_t(&r));
    EXPECT_EQ(Banner(), first) << "the same frame shows the second";
    EXPECT_TRUE(PanelText(kGmCompleteTitle).empty()) << "the second has no title";
    EXPECT_TRUE(Holds(PanelText(kGmCompleteRewards), 1237));
    EXPECT_EQ(Playing(), 0x35E6AE29u) << "the mission's model replaces the match's";
    Run(6000);  // 8 s: the first's seven seconds are long past, the second's not
    EXPECT_FALSE(PanelText(kGmCompleteRewards).empty());
    EXPECT_NE(Banner(), 0u);
    Run(3500);
    EXPECT_EQ(Banner(), 0u);
}

// Without the model file the banner still shows its panels and ends through
// its once-a-second check; a completion with no rewards shows the title only.
TEST_F(GmQuestCompleteTest, AMissingModelStillShowsAndEnds) {
    Enter(0);
    LogCapture log;
    const u32 zero[4] = {};
    const CharMsgValueRecord r{0, 0, zero};
    Notify(UI_MSG_SERVER_RECORD_79, uintptr_t(&r));
    ASSERT_NE(Banner(), 0u);
    EXPECT_FALSE(HasModel());
    EXPECT_GE(log.Count("GmQuestComplete"), 1u);
    EXPECT_TRUE(PanelText(kGmCompleteRewards).empty()) << "no rewards, no panel";
    Run(1500);
    EXPECT_EQ(Banner(), 0u) << "nothing to show ends the frame";
}

}  // namespace
}  // namespace kvtest

// District counts: asked of the server on demand, kept for 30 s, freed
// after 300 s, announced when they arrive.

#include "UiStartKit.h"

#include <array>

#include "frames/FrApi.h"
#include "frames/FrMsg.h"
#include "ui/UiDistrictCountsContext.h"

namespace kvtest {
namespace {

// Each entry is kind, map and region, in the order the query hook receives them. These records sit
// at file scope because the hooks are lambdas without captures, so SetUp has to empty them for
// each test.
std::vector<std::array<u32, 3>> s_queries;
std::vector<std::array<u32, 2>> s_arrived;
u32 s_logins = 0;

// Registers its own frame for the message while attaching, so an arrival announced later reaches
// it. The two message arguments are map and region, narrowed to 32 bits.
u32 WatchProc(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
    if (info->code == FrMsgAttach) FrameRegisterNotify(info->frameId, UI_MSG_DISTRICT_COUNTS);
    if (info->code == UI_MSG_DISTRICT_COUNTS) s_arrived.push_back({u32(w), u32(l)});
    return FrameDefProc(info, w, l);
}

class UiDistrictCountsTest : public UiStartTest {
protected:
    void SetUp() override {
        UiStartTest::SetUp();
        s_queries.clear();
        s_arrived.clear();
        s_logins = 0;
        const UiDistrictCountsServices fakes{[] { return 1u; }, [] { ++s_logins; },
                                             [](u32 kind, u32 map, u32 region) { s_queries.push_back({kind, map, region}); }};
        // The fakes go in before Init, so nothing started there or later in a test reaches the
        // real services. TearDown takes them out only after the base class has shut down, for the
        // same reason.
        UiDistrictCountsSetHooksForTest(&fakes);
        ASSERT_EQ(Init(), 1u);
        FrameCreate(0, 0, 0, WatchProc, 0, nullptr);
    }
    void TearDown() override {
        UiStartTest::TearDown();
        UiDistrictCountsSetHooksForTest(nullptr);
    }

    static void Request(s32 map, s32 region) {
        // The lambda given to InStep captures nothing, so the arguments travel through statics and
        // the fixture through s_self.
        s_map = map, s_region = region;
        s_self->InStep([] { UiDistrictCountsRequest(s_map, s_region); });
    }
    static u32 State(s32 map, s32 region) {
        s_map = map, s_region = region;
        s_self->InStep([] { s_out = UiDistrictCountsGetState(s_map, s_region); });
        return s_out;
    }
    // The authentication module's answer, posted as it posts it: result,
    // travel kind, map, region, total, 11 counts.
    void Answer(u32 result, s32 map, s32 region, u32 length = 64) {
        // 64 bytes are five words of header and eleven counts: 20 + 11 * 4. Count i is 10 + i, so
        // district 3 reads back as 13.
        u8 data[64] = {};
        LePut32(data, result);
        LePut32(data + 4, 7);
        LePut32(data + 8, u32(map));
        LePut32(data + 12, u32(region));
        LePut32(data + 16, 165);
        for (u32 i = 0; i < 11; ++i) LePut32(data + 20 + 4 * i, 10 + i);
        // The length may be less than the buffer: 60 cuts off the last count while the bytes
        // themselves stay valid.
        EvtPost(created, kUiDistrictCountsEvent, 0, length, data);
        StepAfter(16);
        Enter();
    }
    void Wait(u32 seconds) {
        // The clock runs in milliseconds. The step after it lets the module see the new time
        // before the test goes on.
        World().now += seconds * 1000;
        StepAfter(16);
        Enter();
    }

    static inline UiDistrictCountsTest* s_self;
    static inline s32 s_map, s_region;
    static inline u32 s_out;

public:
    UiDistrictCountsTest() { s_self = this; }
};

TEST_F(UiDistrictCountsTest, OneQueryWhileAnAnswerIsFresh) {
    Request(100, 2);
    Request(100, 2);
    // The second request finds the first one still pending (state 1) and sends nothing.
    ASSERT_EQ(s_queries.size(), 1u);
    EXPECT_EQ(s_queries[0][1], 100u);
    EXPECT_EQ(s_queries[0][2], 2u);
    EXPECT_EQ(State(100, 2), 1u);
    Answer(0, 100, 2);
    ASSERT_EQ(s_arrived.size(), 1u);
    EXPECT_EQ(s_arrived[0], (std::array<u32, 2>{100, 2}));
    EXPECT_EQ(UiDistrictCountsGet(100, 2, 3), 13);
    Wait(20);
    Request(100, 2);
    EXPECT_EQ(s_queries.size(), 1u) << "an answer 20 s old is fresh";
    // 20 + 11 = 31 s since the answer, just past the 30 s limit. The counts turn stale (state 2),
    // and the next request asks again.
    Wait(11);
    EXPECT_EQ(State(100, 2), 2u) << "stale after 30 s";
    Request(100, 2);
    EXPECT_EQ(s_queries.size(), 2u);
    EXPECT_EQ(s_logins, 0u);
}

TEST_F(UiDistrictCountsTest, UnaskedFailedAndShortAnswersAreIgnored) {
    // Nobody asked for map 200, so its answer neither creates an entry nor is announced.
    Answer(0, 200, 1);
    EXPECT_EQ(State(200, 1), 0u);
    EXPECT_TRUE(s_arrived.empty());
    Request(100, 2);
    // The first answer fails by its nonzero result, the second by its length. Neither completes
    // the request made above.
    Answer(5, 100, 2);
    Answer(0, 100, 2, 60);
    EXPECT_TRUE(s_arrived.empty());
    Request(100, 2);
    EXPECT_EQ(s_queries.size(), 1u) << "a failed answer leaves the request pending";
}

TEST_F(UiDistrictCountsTest, ExpiryAndClear) {
    Request(100, 2);
    Answer(0, 100, 2);
    Request(101, 2);
    Answer(0, 101, 2);
    // The waits add up: maps 100 and 101 reach 301 s, over the 300 s limit, while map 102,
    // answered after the first wait, is only 101 s old.
    Wait(200);
    Request(102, 2);
    Answer(0, 102, 2);
    Wait(101);
    InStep([] { UiDistrictCountsExpire(); });
    EXPECT_EQ(State(100, 2), 0u) << "301 s old";
    EXPECT_EQ(State(102, 2), 2u) << "101 s old: kept, stale";
    InStep([] { UiDistrictCountsClear(); });
    EXPECT_EQ(State(102, 2), 0u);
}

TEST_F(UiDistrictCountsTest, LogsInFirstWhenNotLoggedIn) {
    const UiDistrictCountsServices fakes{[] { return 0u; }, [] { ++s_logins; },
                                         [](u32 kind, u32 map, u32 region) { s_queries.push_back({kind, map, region}); }};
    UiDistrictCountsSetHooksForTest(&fakes);
    Request(100, 2);
    EXPECT_EQ(s_logins, 1u);
    // The login hook only counts and the login state stays 0, yet the query goes out in the same
    // request: it does not wait for the login to succeed.
    EXPECT_EQ(s_queries.size(), 1u);
}

}  // namespace
}  // namespace kvtest

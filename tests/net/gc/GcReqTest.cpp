// The request queue with a fake connection poll: one request at a time, the
// connection replaced under a waiting request, cancellation by mask, the
// login-state announcement and the serial counter's wrap.

#include "net/GcApiWorld.h"

namespace {

using namespace kvtest;

// Steps the request queue by hand, with a poll function whose answer each test sets and requests
// that write every step into a shared trace. A queued request connects, waits until the poll
// reports status 0, sends, and then waits for GcFinishRequest with its serial; a later
// GcRunRequests completes it and moves on to the next. Nothing advances between those calls, so
// the trace shows exactly what one step did.
struct Fake {
    s32 status = 0;
    u32 key = 1;
    std::vector<std::string> trace;
};
Fake& F() {
    static Fake f;
    return f;
}

// Status 0 means ready, -1 still connecting, and other values are failures. The key names the
// connection and is handed out only when ready, so a changed key means a different link.
s32 FakePoll(u32, u32* key) {
    *key = F().status == 0 ? F().key : 0;
    return F().status;
}

// Notes each stage under its own name. Queued probes are made with new and the tests do not delete
// them, while the ones on the stack in the serial test are never queued.
class Probe : public GcTransaction {
public:
    Probe(const char* name, u32 operation, u32 flags = 0) : GcTransaction(operation, flags, kGcKindAuth), name(name) {}
    int Connect() override {
        F().trace.push_back(name + " connect");
        return 1;
    }
    void SendRequest() override { F().trace.push_back(name + " send"); }
    void Complete() override {
        F().trace.push_back(name + " complete " + std::to_string(result));
        // Adding 100 gives each operation an event code of its own, so operation 3 posts 103.
        GcPostUi(100 + Operation(), 4, &result);
    }
    std::string name;
};

class GcReqTest : public GameContextTest {
protected:
    // The poll is replaced before Start, so the real connection is not asked. The context must be
    // entered before EvtGetContext can name it as the target of the posts.
    void SetUp() override {
        GameContextTest::SetUp();
        F() = Fake{};
        UiPosts().clear();
        GcSetPoll(FakePoll);
        Start();
        Enter();
        EvtRegisterHandler(EVT_POSTED, RecordUiPost, 1);
        GcSetUiContext(EvtGetContext());
    }
    void TearDown() override {
        Enter();
        // The requests go first, while the poll and the UI context they use are still set.
        GcDestroyRequests();
        GcSetPoll(nullptr);
        GcSetUiContext(nullptr);
        GameContextTest::TearDown();
    }
    // Posts are queued, so the context is stepped once before the codes are read in their order of
    // arrival.
    std::vector<u32> PostedCodes() {
        StepAfter(1);
        Enter();
        std::vector<u32> codes;
        for (const UiPost& p : UiPosts()) codes.push_back(p.code);
        return codes;
    }
};

TEST_F(GcReqTest, TheSecondRequestWaitsUntilTheFirstHasCompleted) {
    F().status = -1;  // the connection is being made
    Probe* a = new Probe("a", 3);
    Probe* b = new Probe("b", 4);
    GcQueueRequest(a);
    GcQueueRequest(b);
    GcRunRequests();
    EXPECT_EQ(F().trace, (std::vector<std::string>{"a connect"}));
    F().status = 0;
    GcRunRequests();
    EXPECT_EQ(F().trace, (std::vector<std::string>{"a connect", "a send"}));
    // A reply for b, not yet sent, is ignored.
    GcFinishRequest(b->serial, 0);
    GcRunRequests();
    EXPECT_EQ(F().trace.size(), 2u);
    GcFinishRequest(a->serial, 0);
    GcRunRequests();
    // A single run completes a, then connects and sends b, because the connection is already up.
    EXPECT_EQ(F().trace, (std::vector<std::string>{"a connect", "a send", "a complete 0", "b connect", "b send"}));
    EXPECT_EQ(GcRequestCount(), 1u);
}

// Each case sends under key 1 and then changes the poll. A new key or a link being remade ends the
// request with 7, failure 58 is passed on as it is, and an unchanged link leaves it waiting.
TEST_F(GcReqTest, AConnectionLostOrReplacedEndsAWaitingRequestWithSeven) {
    struct Case {
        const char* what;
        s32 status;
        u32 key;
        u32 result;
    };
    for (const Case& c : {Case{"replaced", 0, 2, 7}, Case{"being made again", -1, 0, 7},
                          Case{"unreachable", 58, 0, 58}, Case{"still the same", 0, 1, 0}}) {
        SCOPED_TRACE(c.what);
        F() = Fake{};
        Probe* a = new Probe("a", 3);
        GcQueueRequest(a);
        GcRunRequests();
        F().status = c.status;
        F().key = c.key;
        GcRunRequests();
        if (c.result == 0) {
            EXPECT_EQ(GcRequestCount(), 1u);
            // This request is still waiting and would hold up whatever is queued after it, so it
            // is removed.
            GcDestroyRequests();
        } else {
            EXPECT_EQ(F().trace.back(), "a complete " + std::to_string(c.result));
            EXPECT_EQ(GcRequestCount(), 0u);
        }
    }
}

TEST_F(GcReqTest, CancellingTheGameEntryOperationsLeavesALoginAlone) {
    F().status = -1;
    GcQueueRequest(new Probe("login", 0x01));
    GcQueueRequest(new Probe("map", 0x0F, kGcOpGameEntry));
    GcQueueRequest(new Probe("counts", 0x0E, kGcOpGameEntry));
    GcQueueRequest(new Probe("other", 0x13));
    // Map and counts are still behind the login. They are only marked here: each completes with 1
    // when its turn comes, without ever connecting.
    GcCancelMatching(kGcCancelGameEntry);
    F().status = 0;
    GcRunRequests();
    EXPECT_EQ(F().trace, (std::vector<std::string>{"login connect", "login send"}));
    GcCancelMatching(0x01);  // a plain operation number
    GcRunRequests();
    EXPECT_EQ(F().trace, (std::vector<std::string>{"login connect", "login send", "login complete 1",
                                                   "map complete 1", "counts complete 1", "other connect",
                                                   "other send"}));
}

// Result 14 makes the queue post the login state after the request's own event 103; its first word
// is 0.
TEST_F(GcReqTest, ResultFourteenPostsItsOwnEventThenTheLoginState) {
    Probe* a = new Probe("a", 3);
    GcQueueRequest(a);
    GcRunRequests();
    GcFinishRequest(a->serial, kGcResultAnnounce);
    GcRunRequests();
    EXPECT_EQ(PostedCodes(), (std::vector<u32>{103, kGcEventLoginState}));
    EXPECT_EQ(UiPosts()[1].Word(0), 0u);
    // Bit 28 does the same with any result.
    UiPosts().clear();
    Probe* b = new Probe("b", 4, kGcOpAnnounce);
    GcQueueRequest(b);
    GcRunRequests();
    GcFinishRequest(b->serial, 0);
    GcRunRequests();
    EXPECT_EQ(PostedCodes(), (std::vector<u32>{104, kGcEventLoginState}));
}

// The counter holds the last serial given out. From 0xFFFFFFFE the next is 0xFFFFFFFF, then the
// wrap would give 0, which is passed over for 1.
TEST_F(GcReqTest, TheSerialCounterSkipsZeroWhenItWraps) {
    GcSetSerialCounter(0xFFFFFFFEu);
    Probe a("a", 3), b("b", 3), c("c", 3);
    EXPECT_EQ(a.serial, 0xFFFFFFFFu);
    EXPECT_EQ(b.serial, 1u);
    EXPECT_EQ(c.serial, 2u);
}

}  // namespace

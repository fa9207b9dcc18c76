/*
 * Follows frames from creation to shutdown through the messages they receive: attaching of class
 * chains, notifications, close queries, destruction and broadcasts. The recording procedures
 * RecProc(n) log what reaches them with their number, and the base and baseFlags tables say which
 * procedure each one derives from and with which options. A react hook lets a test answer a
 * message or step in while it is being sent. Many tests clear the log after their set-up, so that
 * Logged returns just what the action under test caused.
 */
#include "frames/FrTestUtil.h"

#include "frames/FrLayoutPass.h"

#include <algorithm>
#include <utility>

namespace kvtest {
namespace {

using Pairs = std::vector<std::pair<u32, u32>>;

// (frame, code) of the logged messages with these codes.
Pairs FrameCodes(std::initializer_list<u32> codes) {
    Pairs out;
    for (const Msg& m : Logged(0, codes)) out.push_back({m.frame, m.code});
    return out;
}

TEST_F(FrameTest, RootIsOneFirstFrameTwoAndIdsComeBackAfterATickLastFreedFirst) {
    EXPECT_EQ(FrameGetRoot(), 1u);
    const u32 a = Create(), b = Create(), c = Create();
    EXPECT_EQ(a, 2u);
    // b is freed before c. Until a Step has passed neither id is handed out, which is why d
    // differs from both; after it the last one freed, c, comes back first.
    EXPECT_EQ(FrameDestroy(b), 1u);
    EXPECT_EQ(FrameDestroy(c), 1u);
    EXPECT_FALSE(FrameIsValid(b));
    EXPECT_EQ(FrameDestroy(b), 0u) << "a destroyed id is ignored";
    const u32 d = Create();
    EXPECT_NE(d, b);
    EXPECT_NE(d, c);
    Step();
    EXPECT_FALSE(FrameIsValid(c));
    EXPECT_EQ(Create(), c);
    EXPECT_EQ(Create(), b);
}

TEST_F(FrameTest, ClassChainAttachesBaseMostFirstAndDefProcWalksDownIt) {
    // 0 derives from 1, which derives from 2; each gives its base options.
    Frames().base[0] = 1;
    Frames().base[1] = 2;
    // baseFlags[n] is what class n hands to its base. So 1 attaches with the 0x5 of class 0, 2
    // with the 0x9 of class 1, and 0, which is named in FrameCreate itself, with 0.
    Frames().baseFlags[0] = 0x5;
    Frames().baseFlags[1] = 0x9;
    const u32 f = FrameCreate(0, 0, 0, RecProc(0), 100, nullptr);

    std::vector<std::pair<u32, uintptr_t>> attached;
    for (const Msg& m : Logged(f, {FrMsgAttach}))
        attached.push_back({m.proc, m.flags});
    const std::vector<std::pair<u32, uintptr_t>> expected = {{2, 0x9}, {1, 0x5}, {0, 0}};
    EXPECT_EQ(attached, expected) << "base-most first, each with the options its class gave";

    Frames().log.clear();
    FrameSendMessage(f, 100, 7, 8);
    std::vector<u32> reached;
    for (const Msg& m : Logged(f, {100})) reached.push_back(m.proc);
    EXPECT_EQ(reached, (std::vector<u32>{0, 1, 2}));
    EXPECT_EQ(Logged(f, {100})[2].index, 0u);
}

// The queries answered here return without FrameDefProc. Other messages, the attach included, go
// on to the base, which is why RecProc(1) appears in the log although this procedure records
// nothing itself.
u32 AnsweringProc(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
    if (info->code == FrMsgClassQuery) return FrameAnswerBase(w, RecProc(1), 0x5);
    if (info->code == FrMsgMeasure) return FrameAnswerMeasure(w, {33, 44});
    // info->data points at the word kept for this procedure's entry, which is read back below
    // through FrameGetHandlerData.
    if (info->code == FrMsgAttach) *info->data = 77;
    return FrameDefProc(info, w, l);
}

TEST_F(FrameTest, TheAnswerHelpersNameTheBaseAndTheSizeAndTheDataWordIsFoundByProcedure) {
    const u32 f = FrameCreate(0, 0, 0, AnsweringProc, 0, nullptr);
    std::vector<std::pair<u32, uintptr_t>> attached;
    for (const Msg& m : Logged(f, {FrMsgAttach})) attached.push_back({m.proc, m.flags});
    EXPECT_EQ(attached, (std::vector<std::pair<u32, uintptr_t>>{{1, 0x5}}));
    const FrSizeF size = FrameMeasure(f, {500, 500});
    EXPECT_FLOAT_EQ(size.w, 33);
    EXPECT_FLOAT_EQ(size.h, 44);
    EXPECT_EQ(FrameGetHandlerData(f, AnsweringProc), 77u);
    EXPECT_EQ(FrameGetHandlerData(f, RecProc(2)), 0u) << "no entry with that procedure";
    EXPECT_EQ(FrameAnswerBase(0, RecProc(1), 1), 0u) << "no query: nothing to answer";
    EXPECT_EQ(FrameAnswerMeasure(0, {1, 1}), 0u);
}

TEST_F(FrameTest, AttachHandsEachClassItsOwnParameter) {
    Frames().base[3] = 4;
    std::vector<std::pair<u32, uintptr_t>> params;
    Frames().react = [&](u32 proc, const FrMsgInfo* info, uintptr_t w, uintptr_t) -> u32 {
        if (info->code == FrMsgAttach) params.push_back({proc, *reinterpret_cast<uintptr_t*>(w)});
        return 0;
    };
    FrameCreate(0, 0, 0, RecProc(3), 40, nullptr);
    // In an attach message w points at the parameter. The base 4 comes first and gets 41; 3 gets
    // the 40 given to FrameCreate.
    EXPECT_EQ(params, (std::vector<std::pair<u32, uintptr_t>>{{4, 41}, {3, 40}}));
}

TEST_F(FrameTest, CreationSendsNotificationTwoThenCreate) {
    const u32 parent = Create();
    Frames().log.clear();
    const u32 child = Create(parent);
    const Pairs seen = FrameCodes({FrMsgNotify, FrMsgChildNotify, FrMsgCreate});
    EXPECT_EQ(seen, (Pairs{{child, FrMsgNotify}, {parent, FrMsgChildNotify},
                           {child, FrMsgCreate}}));
}

TEST_F(FrameTest, PushedHandlerAttachesWithZeroAndTakesEverySend) {
    Frames().base[0] = 1;
    const u32 f = Create();
    Frames().log.clear();
    // Starts at 99 so that the 0 checked below must come from the attach message.
    uintptr_t attachedWith = 99;
    Frames().react = [&](u32 proc, const FrMsgInfo* info, uintptr_t w, uintptr_t) -> u32 {
        if (proc == 5 && info->code == FrMsgAttach) attachedWith = *reinterpret_cast<uintptr_t*>(w);
        return 0;
    };
    // The chain holds procedure 1 at index 0 and procedure 0 at index 1, so the pushed one gets
    // index 2.
    EXPECT_EQ(FramePushHandler(f, RecProc(5), 0x30), 2u);
    EXPECT_EQ(attachedWith, 0u);
    EXPECT_EQ(Logged(f, {FrMsgAttach})[0].flags, 0x30u);
    FrameSendMessage(f, 200, 0, 0);
    EXPECT_EQ(Logged(f, {200})[0].proc, 5u);
    EXPECT_EQ(FrameHasHandler(f, RecProc(5)), 1u);

    // An emptied entry detaches and is skipped by FrameDefProc.
    FrameSetHandler(f, 0, nullptr, 0);
    // Index 0 held procedure 1, the base. With it emptied, a send runs from 5 to 0 and ends there.
    EXPECT_EQ(Logged(f, {FrMsgDetach}).back().proc, 1u);
    Frames().log.clear();
    FrameSendMessage(f, 201, 0, 0);
    std::vector<u32> reached;
    for (const Msg& m : Logged(f, {201})) reached.push_back(m.proc);
    EXPECT_EQ(reached, (std::vector<u32>{5, 0}));
    FramePopHandler(f, 2);
    FrameSendMessage(f, 202, 0, 0);
    EXPECT_EQ(Logged(f, {202})[0].proc, 0u);
}

TEST_F(FrameTest, CloseRefusals) {
    struct Case {
        const char* name;
        bool frameRefuses;
        bool parentRefuses;
        u32 result;
        // Whether the close-request notification got as far as the frame. It comes after the
        // query, so a frame that refuses the query does not see it.
        bool notified;
        bool alive;
    };
    const Case cases[] = {
        {"frame refuses in 7", true, false, 0, false, true},
        {"parent refuses in 40", false, true, 0, true, true},
        {"nobody refuses", false, false, 1, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const u32 parent = Create(0, 0, 0, nullptr, 1);
        const u32 f = Create(parent);
        Frames().log.clear();
        bool notified = false;
        Frames().react = [&](u32 proc, const FrMsgInfo* info, uintptr_t w, uintptr_t l) -> u32 {
            if (proc == 0 && info->code == FrMsgNotify &&
                reinterpret_cast<const FrNotifyInfo*>(w)->code == FrNotifyCloseRequest)
                notified = true;
            if (proc == 0 && info->code == FrMsgCloseQuery && c.frameRefuses)
                *reinterpret_cast<u32*>(l) = 1;
            // Formed for whatever message comes in but read only after the code check, because w
            // points at an FrNotifyInfo just for the notification codes. The parent then answers
            // through the pointer inside the notification, not through its own l.
            auto* n = reinterpret_cast<const FrNotifyInfo*>(w);
            if (proc == 1 && info->code == FrMsgChildNotify && n->code == FrNotifyCloseRequest &&
                c.parentRefuses)
                *reinterpret_cast<u32*>(n->lparam) = 1;
            return 0;
        };
        EXPECT_EQ(FrameClose(f), c.result);
        EXPECT_EQ(notified, c.notified);
        EXPECT_EQ(bool(FrameIsValid(f)), c.alive);
        // The hook refers to notified and c of this pass, so it is taken out before they end and
        // before the parent is destroyed.
        Frames().react = nullptr;
        FrameDestroy(parent);
    }
}

TEST_F(FrameTest, DestructionGoesChildrenFirstLastFirstWithEachChildDetachedBeforeItsParent) {
    const u32 p = Create();
    const u32 a = Create(p), b = Create(p);
    const u32 bb = Create(b);
    Frames().log.clear();
    std::vector<std::pair<u32, u32>> order;  // (frame, 3 for notification 3, 11 for detach)
    Frames().react = [&](u32, const FrMsgInfo* info, uintptr_t w, uintptr_t) -> u32 {
        if (info->code == FrMsgNotify &&
            reinterpret_cast<const FrNotifyInfo*>(w)->code == FrNotifyDestroying)
            order.push_back({info->frameId, 3});
        if (info->code == FrMsgDetach) order.push_back({info->frameId, 11});
        return 0;
    };
    FrameDestroy(p);
    // Each frame announces its end before its children go and detaches after them. p starts, then
    // its last child b goes with bb inside it, then a, and p detaches last.
    const Pairs expected = {{p, 3}, {b, 3}, {bb, 3}, {bb, 11}, {b, 11}, {a, 3}, {a, 11}, {p, 11}};
    EXPECT_EQ(order, expected);
    for (u32 f : {p, a, b, bb}) EXPECT_FALSE(FrameIsValid(f));
}

TEST_F(FrameTest, FrameDestroyingItselfDuringNotificationThreeEndsTheOuterDestruction) {
    const u32 p = Create();
    const u32 f = Create(p), g = Create(f);
    const u32 liveBefore = FrLiveFrameCount();
    Frames().react = [&](u32, const FrMsgInfo* info, uintptr_t w, uintptr_t) -> u32 {
        // The nested call does the whole work. The hook has no guard, so a nested call that sent f
        // this notification again would recurse without end.
        if (info->frameId == f && info->code == FrMsgNotify &&
            reinterpret_cast<const FrNotifyInfo*>(w)->code == FrNotifyDestroying)
            FrameDestroy(f);
        return 0;
    };
    FrameDestroy(f);
    EXPECT_FALSE(FrameIsValid(f));
    EXPECT_FALSE(FrameIsValid(g));
    EXPECT_TRUE(FrameIsValid(p));
    EXPECT_EQ(FrLiveFrameCount(), liveBefore - 2);
    EXPECT_EQ(Logged(f, {FrMsgDetach}).size(), 1u);
}

TEST_F(FrameTest, NotificationConsumedByTheFrameNeverReachesTheParentAndTheRootRaisesNone) {
    const u32 p = Create();
    const u32 f = Create(p);
    Frames().log.clear();
    Frames().react = [&](u32, const FrMsgInfo* info, uintptr_t, uintptr_t l) -> u32 {
        // Writing 1 through l consumes the notification, and so the parent is not told.
        if (info->frameId == f && info->code == FrMsgNotify) *reinterpret_cast<u32*>(l) = 1;
        return 0;
    };
    FrameNotifyParent(f, 6, 0, 0);
    EXPECT_EQ(Logged(f, {FrMsgNotify}).size(), 1u);
    EXPECT_TRUE(Logged(p, {FrMsgChildNotify}).empty());
    FrameNotifyParent(FrameGetRoot(), 6, 0, 0);
    // Still the one notification sent to f, so the call for the root added nothing.
    EXPECT_EQ(Logged(0, {FrMsgNotify, FrMsgChildNotify}).size(), 1u);
}

TEST_F(FrameTest, BroadcastServesRegistrationOrderOnceAndSkipsFramesDestroyedOnTheWay) {
    constexpr u32 kCode = FrMsgUiBase + 7;
    const u32 a = Create(), b = Create(), c = Create();
    FrameRegisterNotify(c, kCode);
    FrNotifyRegistration* first = FrameRegisterNotify(a, kCode);
    FrameRegisterNotify(b, kCode);
    // A second registration gives back the first one, so a is served once and keeps its place.
    EXPECT_EQ(FrameRegisterNotify(a, kCode), first);
    u32 late = 0;
    Frames().react = [&](u32, const FrMsgInfo* info, uintptr_t, uintptr_t) -> u32 {
        // While a is being served, b is destroyed and a new frame registers. The first broadcast
        // must skip b and must not reach the newcomer, which has its turn in the second.
        if (info->code == kCode && info->frameId == a) {
            FrameDestroy(b);
            late = Create();
            FrameRegisterNotify(late, kCode);
        }
        return 0;
    };
    FrameBroadcast(kCode, 0, 0);
    std::vector<u32> served;
    for (const Msg& m : Logged(0, {kCode})) served.push_back(m.frame);
    EXPECT_EQ(served, (std::vector<u32>{c, a})) << "b destroyed by a; the late one waits";

    // Without this the second broadcast would create and register yet another frame.
    Frames().react = nullptr;
    Frames().log.clear();
    FrameUnregisterNotify(c, kCode);
    FrameBroadcast(kCode, 0, 0);
    served.clear();
    for (const Msg& m : Logged(0, {kCode})) served.push_back(m.frame);
    EXPECT_EQ(served, (std::vector<u32>{a, late}));
}

TEST_F(FrameTest, EveryProcedureGetsClassExitOnceWhenTheLastFrameGoes) {
    Frames().base[6] = 7;
    // Two frames share the chain of 6 and 7, so one exit per frame would give four entries instead
    // of two.
    Create(0, 0, 0, nullptr, 6);
    Create(0, 0, 0, nullptr, 6);
    Frames().log.clear();
    FrShutdown();
    std::vector<u32> exits;
    for (const Msg& m : Logged(0, {FrMsgClassExit})) exits.push_back(m.proc);
    std::sort(exits.begin(), exits.end());
    EXPECT_EQ(exits, (std::vector<u32>{6, 7}));
    EXPECT_EQ(FrLiveFrameCount(), 0u);
}

using FrameDeathTest = FrameTest;

TEST_F(FrameDeathTest, ClassChainThatLoopsIsFatal) {
    // In this style GoogleTest runs the dying statement in a freshly started copy of the test
    // program rather than in a bare fork.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    Frames().base[0] = 1;
    Frames().base[1] = 0;
    // 0 names 1 as its base and 1 names 0, so the walk to the base has no end of its own and must
    // be stopped by a depth limit.
    EXPECT_DEATH(Create(), "class chain too deep");
}

}  // namespace
}  // namespace kvtest

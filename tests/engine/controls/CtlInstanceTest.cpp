// The control binding: members by message, the measure member, messages
// always passed on, and the object's life.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "UiScene.h"
#include "engine/controls/CtlInstance.h"
#include "frames/FrApi.h"
#include "frames/FrFrame.h"

namespace kvtest {
namespace {

std::vector<std::string> s_calls;
// Codes that got past the bound object to the procedure beneath it. A message handled above but
// missing here was not passed on.
std::vector<u32> s_below;
// Goes up in Sample's constructor and down in its destructor, so it shows whether the binding made
// one object and freed it again.
u32 s_live = 0;

// Stands beneath the bound procedure as the control's own. Measuring is answered with 30 x 20 and
// returns early, so it never enters s_below.
u32 BelowProc(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
    if (info->code == FrMsgMeasure) {
        *reinterpret_cast<const FrMeasureMsg*>(w)->out = {30, 20};
        return 0;
    }
    // Attach and detach are left out, so the comparison lists just the messages a test sends.
    if (info->code != FrMsgAttach && info->code != FrMsgDetach) s_below.push_back(info->code);
    return FrameDefProc(info, w, l);
}

// Provides a few members only; the rest compile to nothing.
struct Sample {
    // Sample does not set this itself. The binding has to fill it in before OnAttach, which writes
    // "own" only if the id matches the message's.
    u32 frameId;
    std::vector<u32> seen{7};
    Sample() { ++s_live; }
    ~Sample() { --s_live; }
    void OnAttach(const FrMsgInfo* info, uintptr_t param) {
        s_calls.push_back("attach " + std::to_string(param) + (info->frameId == frameId ? " own" : " other"));
    }
    void OnEnable(const FrMsgInfo*, uintptr_t w, uintptr_t) { s_calls.push_back("enable " + std::to_string(w)); }
    // Notes the width found on entry and then adds 5. If the default were to run afterwards it
    // would overwrite the sum, so 30 noted and 35 returned prove the order.
    void OnMeasure(const FrMsgInfo*, FrMeasureMsg* m) {
        s_calls.push_back("measure " + std::to_string(int(m->out->w)));
        m->out->w += 5;
    }
    void OnControl(const FrMsgInfo*, uintptr_t, uintptr_t out) { *reinterpret_cast<u32*>(out) = 42; }
};

// Has no handlers at all: the binding must also compile and work for an object with nothing but
// data.
struct Plain {
    u32 frameId;
    u32 value;
};

class BindingTest : public UiScene {
protected:
    void SetUp() override {
        UiScene::SetUp();
        s_calls.clear();
        s_below.clear();
        dialog = Dialog(100, 100, 400, 300, false);
    }
    u32 dialog = 0;
};

// Forwards everything, but has an address of its own. A lookup that compares procedures therefore
// misses it unless this one is named.
u32 WrappedProc(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
    return CtlInstance<Plain>::Proc(info, w, l);
}

TEST_F(BindingTest, TheBoundObjectIsFoundByTheControlsProcedure) {
    const u32 direct = Child(dialog, CtlInstance<Plain>::Proc, 0, 20, 20, 50, 50);
    const u32 wrapped = Child(dialog, WrappedProc, 0, 80, 20, 50, 50);
    Plain* a = CtlInstanceOf<Plain>(direct);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->frameId, direct);
    EXPECT_EQ(CtlInstanceOf<Plain>(wrapped), nullptr) << "a wrapping procedure is named by the caller";
    ASSERT_NE(CtlInstanceOf<Plain>(wrapped, WrappedProc), nullptr);
    EXPECT_EQ(CtlInstanceOf<Plain>(wrapped, WrappedProc)->frameId, wrapped);
    EXPECT_EQ(CtlInstanceOf<Plain>(dialog), nullptr);
    FrameDestroy(direct);
    EXPECT_EQ(CtlInstanceOf<Plain>(direct), nullptr) << "a frame that is gone has no object";
    EXPECT_EQ(CtlInstanceOf<Plain>(0), nullptr) << "id 0 is no frame";
}

TEST_F(BindingTest, MembersSeeTheirMessagesWhichAlwaysGoOn) {
    const u32 f = Child(dialog, BelowProc, 0, 20, 20, 100, 100);
    // The handler goes on top of BelowProc and sees messages first. Its parameter 0 comes back in
    // "attach 0 own".
    FramePushHandler(f, CtlInstance<Sample>::Proc, 0);
    EXPECT_EQ(s_calls, (std::vector<std::string>{"attach 0 own"}));
    s_below.clear();
    FrameEnable(f, 0);
    u32 out = 0;
    FrameSendMessage(f, 70, 0, reinterpret_cast<uintptr_t>(&out));
    EXPECT_EQ(out, 42u);
    // Both messages had a member of Sample to handle them and still arrived below, in the order
    // they were sent.
    EXPECT_EQ(s_below, (std::vector<u32>{FrMsgEnable, 70}));
    const FrSizeF size = FrameMeasure(f, {100, 100});
    EXPECT_EQ(s_calls.back(), "measure 30") << "the default size comes first";
    EXPECT_FLOAT_EQ(size.w, 35);
    EXPECT_EQ(s_live, 1u);
    FrameDestroy(f);
    EXPECT_EQ(s_live, 0u);
}

TEST_F(BindingTest, DetachFreesTheObjectAndASecondAttachIsFatal) {
    uintptr_t word = 0, param = 0;
    // A message built by hand, without a frame: word stands in as the frame's data word, where the
    // binding keeps its object.
    FrMsgInfo info{0, FrMsgAttach, &word, 0, 0, 0};
    CtlInstance<Plain>::Proc(&info, reinterpret_cast<uintptr_t>(&param), 0);
    ASSERT_NE(word, 0u);
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The fatal call runs in a child process, so the object made above is still there for the
    // detach that follows.
    EXPECT_DEATH(CtlInstance<Plain>::Proc(&info, reinterpret_cast<uintptr_t>(&param), 0), "second attach");
    info.code = FrMsgDetach;
    CtlInstance<Plain>::Proc(&info, 0, 0);
    // The word must be zero again, or a later message would find an object that has been freed.
    EXPECT_EQ(word, 0u);
    info.code = 70;
    info.data = nullptr;
    CtlInstance<Plain>::Proc(&info, 0, 0);  // a class message without a data word reaches nothing
}

}  // namespace
}  // namespace kvtest

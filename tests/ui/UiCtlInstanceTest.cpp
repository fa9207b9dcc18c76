// The binding of the product's window classes: slots, default processing,
// close queries and the object's life.

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "engine/controls/UiScene.h"
#include "frames/FrApi.h"
#include "frames/FrFrame.h"
#include "frames/FrMsg.h"
#include "frames/FrRelation.h"
#include "ui/UiCtlInstance.h"

namespace kvtest {
namespace {

std::vector<u32> s_below;  // codes the handler below the binding received
// Slots that ran, in call order. Like s_below it is a global that outlives the bound objects, so a
// test can still read "detach" after the frame is gone.
std::vector<std::string> s_slots;

// Sits under the binding as the base handler. Attach and detach are left out of the record, so
// that it holds what a test sends and not the frame's own creation and end.
u32 BelowProc(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
    if (info->code != FrMsgAttach && info->code != FrMsgDetach) s_below.push_back(info->code);
    return FrameDefProc(info, w, l);
}

// Overrides only what nearly every class overrides.
class Minimal : public UiCtlInstance {
public:
    // Leaves one entry per call, so a later look at children shows that the slot ran exactly once,
    // on the very object the lookup returns.
    void OnAttach(uintptr_t) override { children.push_back(1); }
    void OnDetach() override { s_slots.push_back("detach"); }
    std::vector<u32> children;
};

// Records every slot it is given.
class Recorder : public UiCtlInstance {
public:
    void OnUpdate(uintptr_t) override { s_slots.push_back("update"); }
    // The argument is the address of a u32 answer; writing 1 there refuses the close, and
    // FrameClose then returns 0.
    void OnCloseQuery(uintptr_t refuse) override {
        s_slots.push_back("close");
        *reinterpret_cast<u32*>(refuse) = 1;
    }
    void OnEnable(uintptr_t) override { s_slots.push_back("enable"); }
    void OnKey24(uintptr_t) override { s_slots.push_back("key"); }
    void OnMouseHover(uintptr_t) override { s_slots.push_back("hover"); }
    void OnShow(uintptr_t) override { s_slots.push_back("show"); }
    void OnTimer(uintptr_t) override { s_slots.push_back("timer"); }
    void OnKeyMapChanged() override { s_slots.push_back("keymap"); }
    void OnDraw(uintptr_t) override { s_slots.push_back("draw"); }
};

// Number of Counted objects alive, which shows whether the binding created and destroyed its
// object.
u32 s_live = 0;
class Counted : public UiCtlInstance {
public:
    Counted() { ++s_live; }
    ~Counted() override { --s_live; }
    // Gives the object heap memory that is released only if its destructor really runs.
    std::vector<std::u16string> names{u"a long enough name to live on the heap"};
};

class BindingTest : public UiScene {
protected:
    // The records are globals and would carry over from the test before, so they are emptied
    // before each test builds its dialog.
    void SetUp() override {
        UiScene::SetUp();
        s_below.clear();
        s_slots.clear();
        dialog = Dialog(100, 100, 400, 300, false);
    }
    // Makes a child with BelowProc as its procedure and then pushes the binding for T on top, so a
    // message meets T's slots first and BelowProc after them. The push attaches T's object.
    template <class T>
    u32 Bound(s32 x) {
        const u32 f = Child(dialog, BelowProc, 0, x, 20, 100, 100);
        FramePushHandler(f, UiCtlBind<T>::Proc, 0);
        Frame();
        return f;
    }
    u32 dialog = 0;
};

// Gives a plain and a bound frame the same click and disable, and wants the same codes below in
// the same order: slots that T does not override must neither swallow nor add a message.
TEST_F(BindingTest, AClassOverridingOnlyAttachAndDetachBehavesLikeAPlainFrame) {
    const u32 plain = Child(dialog, BelowProc, 0, 20, 20, 100, 100);
    s_below.clear();
    Click(plain);
    FrameEnable(plain, 0);
    const std::vector<u32> alone = s_below;
    // Two empty records would be equal too, so the comparison needs at least one message.
    ASSERT_FALSE(alone.empty());

    const u32 bound = Bound<Minimal>(200);
    s_below.clear();
    Click(bound);
    FrameEnable(bound, 0);
    EXPECT_EQ(s_below, alone);
    FrameDestroy(bound);
    EXPECT_EQ(s_slots, (std::vector<std::string>{"detach"}));
}

TEST_F(BindingTest, EachMessageReachesItsSlotAndThenTheDefaultProcessing) {
    const u32 f = Bound<Recorder>(20);
    FrFrame* frame = FrFrameFromId(f);
    const struct {
        u32 code;
        const char* slot;
    } cases[] = {{FrMsgActivate, nullptr},     {FrMsgInputLanguage, nullptr},
                 {FrMsgEnable, "enable"},      {FrMsgMouseHover, "hover"},
                 {FrMsgShow, "show"},          {FrMsgTimer, "timer"},
                 {FrMsgKeyMapChanged, "keymap"}, {FrMsgDraw, "draw"},
                 {FrMsgKeyDown, "key"}};
    // A null slot marks a code Recorder has no override for. Such a message must leave s_slots
    // empty and yet reach BelowProc exactly once, like the others.
    for (const auto& c : cases) {
        s_slots.clear();
        s_below.clear();
        // One zeroed key message serves as the argument for all codes; Recorder's slots for them
        // ignore it.
        FrKeyMsg key{0, 0, 0};
        FrMsgSend(frame, c.code, reinterpret_cast<uintptr_t>(&key), 0);
        EXPECT_EQ(s_slots, c.slot ? std::vector<std::string>{c.slot} : std::vector<std::string>{}) << c.code;
        EXPECT_EQ(s_below, std::vector<u32>{c.code}) << c.code;
    }
}

TEST_F(BindingTest, ARefusingCloseQueryKeepsTheFrame) {
    const u32 f = Bound<Recorder>(20);
    EXPECT_EQ(FrameClose(f), 0u);
    EXPECT_TRUE(FrameIsValid(f));
    // Nothing was cleared after Bound, so this also shows that creating the frame ran none of the
    // slots Recorder records.
    EXPECT_EQ(s_slots, (std::vector<std::string>{"close"}));
}

// Calls the procedure directly with a hand-made message and no frame. Attach stores the new object
// in the word the message points to; detach destroys the object and sets the word back to 0, so
// the same word can take another attach.
TEST_F(BindingTest, DetachDestroysTheObjectAndEmptiesTheDataWord) {
    uintptr_t word = 0, param = 0;
    FrMsgInfo info{0, FrMsgAttach, &word, 0, 0, 0};
    UiCtlBind<Counted>::Proc(&info, reinterpret_cast<uintptr_t>(&param), 0);
    ASSERT_NE(word, 0u);
    EXPECT_EQ(s_live, 1u);
    info.code = FrMsgDetach;
    UiCtlBind<Counted>::Proc(&info, 0, 0);
    EXPECT_EQ(word, 0u);
    EXPECT_EQ(s_live, 0u);

    info.code = FrMsgAttach;
    UiCtlBind<Counted>::Proc(&info, reinterpret_cast<uintptr_t>(&param), 0);
    // In this style the child process runs the test binary anew instead of going on from a bare
    // fork, which matters in a process with several threads.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(UiCtlBind<Counted>::Proc(&info, reinterpret_cast<uintptr_t>(&param), 0), "second attach");
    // The fatal second attach happened in the child process only; here the first object is still
    // alive and needs its detach.
    info.code = FrMsgDetach;
    UiCtlBind<Counted>::Proc(&info, 0, 0);
}

// A window with a base class and two children by id.
class Parent : public UiCtlInstance {
public:
    // Relies on frameId being set before OnAttach runs, as it is the parent of both children. Ids
    // 7 and 9 leave 8 free for the lookup that must find nothing.
    void OnAttach(uintptr_t) override {
        FrameCreate(frameId, 0, 7, BelowProc, 0, nullptr);
        FrameCreate(frameId, 0, 9, BelowProc, 0, nullptr);
    }
    u32 clicks = 3;
};

// Answers the class query itself, which puts BelowProc beneath the class, and hands the rest to
// the binding. The frame's entry is therefore ParentProc and not the binding's Proc, so
// UiCtlInstanceOf has to be given ParentProc to find the object.
u32 ParentProc(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
    if (info->code == FrMsgClassQuery) return FrameAnswerBase(w, BelowProc);
    return UiCtlBind<Parent>::Proc(info, w, l);
}

TEST_F(BindingTest, ChildrenByIdAndTheBoundObjectOfAFrame) {
    const u32 f = FrameCreate(dialog, 0, 0, ParentProc, 0, nullptr);
    ASSERT_TRUE(FrameHasHandler(f, BelowProc)) << "the class named its base";
    Parent* p = UiCtlInstanceOf<Parent>(f, ParentProc);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->frameId, f);
    EXPECT_EQ(p->clicks, 3u);
    EXPECT_EQ(p->Child(7), FrameGetChild(f, 7));
    EXPECT_NE(p->Child(9), 0u);
    EXPECT_NE(p->Child(7), p->Child(9));
    EXPECT_EQ(p->Child(8), 0u);
    EXPECT_EQ(UiCtlInstanceOf<Parent>(f), nullptr) << "the frame's entry holds the wrapping procedure";
    // The dialog was not made with ParentProc, so the lookup gives null instead of taking another
    // class's data for a Parent.
    EXPECT_EQ(UiCtlInstanceOf<Parent>(dialog, ParentProc), nullptr);

    // Here the binding's own Proc was pushed, so the lookup works without naming a procedure.
    const u32 pushed = Bound<Minimal>(200);
    Minimal* m = UiCtlInstanceOf<Minimal>(pushed);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->children, (std::vector<u32>{1}));
    EXPECT_EQ(m->Child(7), 0u);
    UiCtlInstance unbound;
    EXPECT_EQ(unbound.Child(1), 0u) << "no frame yet: no children, not the root's";

    FrameDestroy(pushed);
    EXPECT_EQ(UiCtlInstanceOf<Minimal>(pushed), nullptr) << "a frame that is gone has no object";
    EXPECT_EQ(UiCtlInstanceOf<Minimal>(0), nullptr) << "id 0 is no frame";
}

// Names its base itself, and would answer measures, hovers and its detach
// alone.
class Answering : public UiCtlInstance {
public:
    // Does inside the class what ParentProc does by hand. Being static, it needs no object.
    static void OnClassQuery(FrClassQuery* q) { *q->outBase = BelowProc; }
    void OnMouseHover(uintptr_t) override { s_slots.push_back("hover"); }
    void OnMeasure(uintptr_t) override { s_slots.push_back("measure"); }
    void OnDetach() override { s_slots.push_back("detach"); }
    // True ends the message: neither the slot nor the base gets it. Detach is claimed here on
    // purpose, to show that the binding does not let a class keep it from OnDetach.
    bool OnAnswer(const FrMsgInfo* info, uintptr_t, uintptr_t) {
        if (info->code != FrMsgMeasure && info->code != FrMsgMouseHover && info->code != FrMsgDetach) return false;
        s_slots.push_back("answer");
        return true;
    }
};

TEST_F(BindingTest, AnOwnAnswerEndsTheMessageBeforeItsSlotAndItsBase) {
    const u32 f = FrameCreate(dialog, 0, 0, UiCtlBind<Answering>::Proc, 0, nullptr);
    ASSERT_TRUE(FrameHasHandler(f, BelowProc)) << "the class named its base";
    FrFrame* frame = FrFrameFromId(f);
    // Measure and hover have overrides that would record their own names, so a lone "answer"
    // proves the slot was skipped. Show and timer are declined and must go on to BelowProc.
    const struct {
        u32 code;
        std::vector<std::string> slots;
        std::vector<u32> below;
    } cases[] = {
        {FrMsgMeasure, {"answer"}, {}},
        {FrMsgMouseHover, {"answer"}, {}},
        {FrMsgShow, {}, {FrMsgShow}},
        {FrMsgTimer, {}, {FrMsgTimer}},
    };
    for (const auto& c : cases) {
        s_slots.clear();
        s_below.clear();
        FrMeasureMsg measure{};
        FrMsgSend(frame, c.code, reinterpret_cast<uintptr_t>(&measure), 0);
        EXPECT_EQ(s_slots, c.slots) << c.code;
        EXPECT_EQ(s_below, c.below) << c.code;
    }
    s_slots.clear();
    FrameDestroy(f);
    // No "answer" stands before "detach", so OnAnswer was not even asked.
    EXPECT_EQ(s_slots, std::vector<std::string>{"detach"}) << "a detach is never answered away";
}

// Answers a key with the word that says it was taken, and lets every other
// message through.
class AnsweringWithResult : public UiCtlInstance {
public:
    static void OnClassQuery(FrClassQuery* q) { *q->outBase = BelowProc; }
    void OnKey24(uintptr_t) override { s_slots.push_back("key"); }
    // An empty optional lets the message go on to its slot and base; a value ends it and becomes
    // its result. The bool form above can only end it.
    std::optional<u32> OnAnswer(const FrMsgInfo* info, uintptr_t w, uintptr_t) {
        // The code is tested before w is read, since w points to a key message only for key codes.
        if (info->code != FrMsgKeyDown) return std::nullopt;
        s_slots.push_back("answer");
        if (reinterpret_cast<const FrKeyMsg*>(w)->key != 41) return std::nullopt;
        return 1;
    }
};

TEST_F(BindingTest, AnAnswerWithAResultEndsTheMessageWithThatResult) {
    const u32 f = FrameCreate(dialog, 0, 0, UiCtlBind<AnsweringWithResult>::Proc, 0, nullptr);
    FrFrame* frame = FrFrameFromId(f);
    // Key 41 is taken: result 1, no slot, nothing below. Key 42 is recorded as "answer" but
    // declined, so OnKey24 and BelowProc follow and the result is 0. Show carries 41 as well, yet
    // its code alone lets it pass.
    const struct {
        u32 code, key, result;
        std::vector<std::string> slots;
        std::vector<u32> below;
    } cases[] = {
        {FrMsgKeyDown, 41, 1, {"answer"}, {}},
        {FrMsgKeyDown, 42, 0, {"answer", "key"}, {FrMsgKeyDown}},
        {FrMsgShow, 41, 0, {}, {FrMsgShow}},
    };
    for (const auto& c : cases) {
        s_slots.clear();
        s_below.clear();
        FrKeyMsg key{c.key, 0, 0};
        EXPECT_EQ(FrMsgSend(frame, c.code, reinterpret_cast<uintptr_t>(&key), 0), c.result) << c.code << " " << c.key;
        EXPECT_EQ(s_slots, c.slots) << c.code << " " << c.key;
        EXPECT_EQ(s_below, c.below) << c.code << " " << c.key;
    }
}

}  // namespace
}  // namespace kvtest

// The pregame frame: which screen it opens with, the character slots kept
// for the scene, and the way into character creation and back.

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <numbers>
#include <string>

#include "base/rtl/ByteLe.h"
#include "base/rtl/OsStr.h"
#include "engine/controls/UiScene.h"
#include "frames/FrApi.h"
#include "frames/FrMouse.h"
#include "frames/FrMsg.h"
#include "graphics/d3d9/Dx9Dev.h"
#include "graphics/core/GrDev.h"
#include "models/MdlPoseKit.h"
#include "models/MdlTex.h"
#include "net/gc/GcApi.h"
#include "platform/storage/File.h"
#include "prefs/PrApi.h"
#include "ui/UiApi.h"
#include "ui/UiLanguage.h"
#include "ui/UiPregame.h"
#include "ui/pregame/UiChModel.h"
#include "ui/pregame/UiPregameScene.h"

namespace kvtest {
namespace {

// A character-list entry: state, summary length, key, name, summary.
struct Entry {
    u8 bytes[kGcCharacterBytes] = {};
    // A name longer than kGcNameUnits is cut, and one that fills the field has no terminator.
    // Bytes not written here stay zero.
    Entry(const std::u16string& name, u32 summaryLength = 0) {
        LePut32(bytes + 4, summaryLength);
        for (size_t i = 0; i < name.size() && i < kGcNameUnits; ++i) LePut16(bytes + 24 + 2 * i, name[i]);
    }
};

// Runs the pregame frame with preferences and an archive of its own in a temporary folder. A test
// calls Make first, then raises character select's notifications through FromSelect or sends draw
// and mouse messages straight to the frame, and reads the outcome through the UiPregame queries
// and the live camera.
class UiPregameTest : public UiScene {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/kv-pregame-XXXXXX";
        folder = mkdtemp(pattern);
        setenv("XDG_CONFIG_HOME", folder.c_str(), 1);
        PrSetHooksForTest(nullptr);
        PrInit();
        char16_t path[1024];
        OsPathFromNative(path, (folder + "/data.dat").c_str(), 1024);
        u32 error = 0;
        archive = ArchiveOpen(path, kFileWrite, &error, nullptr);
        ASSERT_NE(archive, nullptr) << error;
        ArchiveSetDefault(archive);
        UiScene::SetUp();
    }
    void TearDown() override {
        // The frame goes first, while the scene and the archive still exist. A test that destroys
        // it must set pregame to 0, or it would be destroyed twice.
        if (pregame) FrameDestroy(pregame);
        for (UiChModel* m : models) m->Release();
        UiScene::TearDown();
        ArchiveSetDefault(nullptr);
        HandleClose(archive);
        UiLanguageReset();
        PrSetHooksForTest(nullptr);
        std::filesystem::remove_all(folder);
    }
    // A null account opens character select, a name opens the login screen. The slots are cleared
    // afterwards so that a test's first added character is slot 0.
    void Make(const char16_t* account) {
        const u32 d = Dialog(0, 0, kWidth, kHeight);
        pregame = Child(d, UiPregameProc, 0, 0, 0, kWidth, kHeight, uintptr_t(account), 5);
        Frame();
        // The screen's own slots (no login here) make way for the test's.
        if (Select()) FromSelect(kUiChSelectNotifyClearSlots, 0);
    }
    u32 Screen() { return FrameSendMessage(pregame, kUiPregameGetScreen, 0, 0); }
    u32 Select() { return FrameGetChild(pregame, kUiPregameCharSelect); }
    // Character select's reports, as the screen raises them.
    void FromSelect(u32 code, uintptr_t w) { FrameNotifyParent(Select(), code, w, 0); }
    // Adds a slot as the screen would and hands back its model, which then has two references: the
    // test's, released in TearDown, and the slot's. The entry and the slot record are locals, so
    // the pregame has to take what it needs from them before the notification returns.
    UiChModel* AddCharacter(const std::u16string& name, u32 summaryLength = 0) {
        auto* model = new UiChModel;
        model->AddRef();  // the test's own reference, as the screen holds one while it reports
        models.push_back(model);
        const Entry entry(name, summaryLength);
        const UiPregameAddSlot slot{entry.bytes, model};
        FromSelect(kUiChSelectNotifyAddSlot, uintptr_t(&slot));
        return model;
    }
    void AddEmpty() {
        const UiPregameAddSlot slot{nullptr, nullptr};
        FromSelect(kUiChSelectNotifyAddSlot, uintptr_t(&slot));
    }
    std::u16string Name(u32 slot) { return UiPregameGetSlotName(slot); }
    // The scene's frame step and captured mouse motion, as the toolkit sends them.
    void Step(float seconds) {
        // The time is given and not measured, so one call can pass minutes of camera motion.
        FrDrawMsg d{seconds};
        Enter();
        FrMsgSend(FrFrameFromId(pregame), FrMsgDraw, uintptr_t(&d), 0);
    }
    void Drag(u32 pressed, float dx, float dy) {
        FrMouseMsg m{0, 0, dx, dy, 1, pressed, 0};
        Enter();
        FrMsgSend(FrFrameFromId(pregame), FrMsgMouseDelta, uintptr_t(&m), 0);
    }
    void Wheel(s32 delta) {
        // The signed delta rides in an unsigned field: -120 goes in as 4294967176 and reads as
        // -120 again once cast back.
        FrMouseMsg m{u32(delta), 0, 0, 0, 1, 0, 0};
        Enter();
        FrMsgSend(FrFrameFromId(pregame), FrMsgWheel, uintptr_t(&m), 0);
    }
    // Refers to the live camera, which later steps change, so a test that compares before and
    // after takes a copy. It needs an existing pregame, whose scene it reads.
    const UiPregameCamera& Cam() { return *UiPregameSceneGetCamera(UiPregameGetScene()); }

    std::string folder;
    HHandle archive = nullptr;
    u32 pregame = 0;
    std::vector<UiChModel*> models;
};

TEST_F(UiPregameTest, ParameterChoosesTheFirstScreen) {
    struct Case {
        const char16_t* account;
        u32 screen, camera;
    };
    for (const Case& c : {Case{nullptr, kUiScreenCharSelect, 3}, Case{u"tester@example.invalid", kUiScreenLogin, 0}}) {
        Make(c.account);
        EXPECT_EQ(Screen(), c.screen) << (c.account ? "with" : "without") << " a parameter";
        EXPECT_EQ(UiPregameSceneGetCameraMode(UiPregameGetScene()), c.camera);
        EXPECT_NE(FrameGetChild(pregame, kUiPregameStatus), 0u) << "the status indicator";
        FrameDestroy(pregame);
        pregame = 0;
        // -1 means there is no pregame at all, as against 0 for a pregame without slots.
        EXPECT_EQ(UiPregameGetSlotCount(), -1) << "the state goes with the frame";
    }
}

// Sending kUiPregameShowScreen with 0 hides character select and reports no selection, yet the
// slot is remembered: 1 becomes -1 while hidden and 1 again when shown. A null name, by contrast,
// clears the selection itself.
TEST_F(UiPregameTest, HidingCharacterSelectKeepsTheHighlightedSlot) {
    Make(nullptr);
    AddCharacter(u"Test One");
    AddCharacter(u"Test Two");
    AddEmpty();
    ASSERT_EQ(UiPregameGetSlotCount(), 3);
    FromSelect(kUiChSelectNotifySelect, uintptr_t(u"Test Two"));
    EXPECT_EQ(UiPregameGetSelectedSlot(), 1);
    FrameSendMessage(pregame, kUiPregameShowScreen, 0, 0);
    EXPECT_FALSE(FrameIsVisible(Select()));
    EXPECT_EQ(UiPregameGetSelectedSlot(), -1);
    FrameSendMessage(pregame, kUiPregameShowScreen, 1, 0);
    EXPECT_TRUE(FrameIsVisible(Select()));
    EXPECT_EQ(UiPregameGetSelectedSlot(), 1);
    FromSelect(kUiChSelectNotifySelect, 0);
    EXPECT_EQ(UiPregameGetSelectedSlot(), -1) << "a null name selects nothing";
}

TEST_F(UiPregameTest, RenameAndRemoveKeepTheSlotsInPlace) {
    Make(nullptr);
    UiChModel* one = AddCharacter(u"Test One");
    AddCharacter(u"Test Two");
    EXPECT_EQ(one->RefCount(), 2u) << "the slot holds its own reference";
    UiPregameRename unknown{}, known{};
    // copy writes no terminator; the zeros from the {} above supply it as long as the name is
    // shorter than the field.
    std::u16string(u"Nobody").copy(unknown.oldName, 6);
    std::u16string(u"Someone").copy(unknown.newName, 7);
    FromSelect(kUiChSelectNotifyRenameSlot, uintptr_t(&unknown));
    EXPECT_EQ(Name(0), u"Test One");
    EXPECT_EQ(Name(1), u"Test Two");
    std::u16string(u"Test Two").copy(known.oldName, 8);
    std::u16string(u"Test Twenty Names Ok").copy(known.newName, 20);  // all 20 units, no terminator
    FromSelect(kUiChSelectNotifyRenameSlot, uintptr_t(&known));
    EXPECT_EQ(Name(1), u"Test Twenty Names Ok");

    FromSelect(kUiChSelectNotifySelect, uintptr_t(u"Test One"));
    FromSelect(kUiChSelectNotifyRemoveSlot, uintptr_t(u"Test One"));
    ASSERT_EQ(UiPregameGetSlotCount(), 2) << "the slot stays";
    EXPECT_EQ(Name(0), u"");
    EXPECT_EQ(UiPregameGetSlotModel(0), nullptr);
    EXPECT_EQ(one->RefCount(), 1u) << "its model is released";
    EXPECT_EQ(UiPregameGetSelectedSlot(), -1) << "the removed slot was selected";
    EXPECT_EQ(Name(1), u"Test Twenty Names Ok");

    // Clearing drops the slots themselves, where removing kept an empty one and the position of
    // the slot after it.
    FromSelect(kUiChSelectNotifyClearSlots, 0);
    EXPECT_EQ(UiPregameGetSlotCount(), 0);
}

TEST_F(UiPregameTest, ASummaryLongerThanItsFieldStillShowsTheSlot) {
    Make(nullptr);
    UiChModel* model = AddCharacter(u"Test One", 4000);
    ASSERT_EQ(UiPregameGetSlotCount(), 1);
    EXPECT_EQ(Name(0), u"Test One");
    EXPECT_EQ(UiPregameGetSlotModel(0), model);
    EXPECT_EQ(model->GetAppearance(), 0u);
}

// Slot 0 is taken and slots 1 and 2 are empty, so the new character goes into 1 although slot 0
// was asked for. Its model stays there between the begin and end messages, and meanwhile receives
// the look and the equipment.
TEST_F(UiPregameTest, CreationTakesTheFirstEmptySlotAndEndsBackOnThePage) {
    Make(nullptr);
    UiChModel* one = AddCharacter(u"Test One");
    AddEmpty();
    AddEmpty();
    FromSelect(kUiChSelectNotifyCreate, 0);  // asked for the slot of "Test One"
    EXPECT_EQ(Screen(), kUiScreenCreationPage);
    EXPECT_FALSE(FrameIsVisible(Select()));
    EXPECT_EQ(UiPregameSceneGetCameraMode(UiPregameGetScene()), 0u);

    FrameSendMessage(pregame, kUiPregameBeginCreation, 0, 0);
    // -2 is neither a slot nor the -1 that means none, so a message that goes unanswered shows up.
    s32 slot = -2;
    FrameSendMessage(pregame, kUiPregameGetNewCharSlot, 0, uintptr_t(&slot));
    EXPECT_EQ(slot, 1) << "the first slot without a model";
    EXPECT_EQ(UiPregameGetSlotModel(0), one);
    ASSERT_NE(UiPregameGetSlotModel(1), nullptr);
    EXPECT_EQ(UiChModel::GetCurrent(), UiPregameGetSlotModel(1));
    FrameSendMessage(pregame, kUiPregameSetNewCharLook, 0x1234, 0);
    EXPECT_EQ(UiPregameGetSlotModel(1)->GetAppearance(), 0x1234u);
    const UiPregameEquipment boots{77, 8};
    FrameSendMessage(pregame, kUiPregameSetNewCharEquipment, uintptr_t(&boots), 0);
    EXPECT_EQ(UiPregameGetSlotModel(1)->GetEquipmentSlot(8), 77u) << "the slot keeps its item even with nothing to dress";
    EXPECT_FALSE(FrameIsVisible(FrameGetChild(pregame, kUiPregameCreationPage)));

    FrameSendMessage(pregame, kUiPregameEndCreation, 0, 0);
    EXPECT_TRUE(FrameIsVisible(FrameGetChild(pregame, kUiPregameCreationPage)));
    EXPECT_EQ(UiPregameGetSlotModel(1), nullptr) << "the new character's model goes";
    EXPECT_EQ(FrameSendMessage(pregame, kUiPregameGetNewCharSlot, 0, 0), u32(-1));

    FrameNotifyParent(FrameGetChild(pregame, kUiPregameCreationPage), kUiPvpPvmNotifyBack, 0, 0);
    Frame();
    EXPECT_EQ(Screen(), kUiScreenCharSelect);
    EXPECT_TRUE(FrameIsVisible(Select()));
    EXPECT_TRUE(FrameIsEnabled(Select()));
}

constexpr float kPi = std::numbers::pi_v<float>;
constexpr u32 kTurn = 4, kZoom = 2;  // the held buttons of captured motion

// The login camera turns by 0.01 a second. After 1 and 314 seconds it has gone 3.15, which is past
// pi, so 2 pi comes off and the yaw ends near -3.13.
TEST_F(UiPregameTest, OnTheLoginScreenTheCameraCirclesAndIgnoresTheMouse) {
    Make(u"tester@example.invalid");
    ASSERT_EQ(Cam().mode, 0u);
    const float start = Cam().yaw.value;  // the frames drawn so far turned it a little
    ASSERT_LT(start, 0.1f);
    Step(1);
    EXPECT_FLOAT_EQ(Cam().yaw.value, start + 0.01f);
    EXPECT_FLOAT_EQ(Cam().yaw.target, start + 0.01f);
    Step(314);  // past pi, so it wraps to the negative side
    EXPECT_NEAR(Cam().yaw.value, start + 3.15f - 2 * kPi, 1e-4f);
    EXPECT_EQ(Cam().yaw.target, Cam().yaw.value);
    const UiPregameCamera before = Cam();
    Drag(kTurn, 0.2f, 0.2f);
    Drag(kZoom, 0, 0.2f);
    Wheel(120);
    EXPECT_EQ(Cam().yaw.value, before.yaw.value);
    EXPECT_EQ(Cam().pitch.value, before.pitch.value);
    EXPECT_EQ(Cam().distance.value, before.distance.value);
}

TEST_F(UiPregameTest, AtRestOnTheLoginScreenTheEyeCirclesTheSpot) {
    Make(u"tester@example.invalid");
    const Vec3 spot = Cam().spot;
    // The steps add up, so the eye is looked at after 0, 50 and 170 seconds, about 0, 0.5 and 1.7
    // radians further round the circle.
    for (float seconds : {0.0f, 50.0f, 120.0f}) {
        Step(seconds);
        Vec3 eye, target;
        UiPregameSceneComputeCamera(UiPregameGetScene(), 0, &eye, &target);
        // The eye is 50 from the spot measured flat, and the target mirrors it: the spot's axis
        // runs through the midpoint, so the two are 100 apart.
        EXPECT_NEAR(std::hypot(eye.x - spot.x, eye.y - spot.y), 50, 1e-3) << seconds;
        EXPECT_NEAR(eye.z, spot.z - 75, 1e-3) << "75 above the spot (z down)";
        EXPECT_NEAR(target.z, eye.z, 1e-3) << "looking level";
        EXPECT_NEAR((eye.x + target.x) / 2, spot.x, 1e-3) << "across the spot's axis";
        EXPECT_NEAR((eye.y + target.y) / 2, spot.y, 1e-3);
    }
}

TEST_F(UiPregameTest, ZoomAndPitchStopAtTheirLimitsAtOnce) {
    Make(nullptr);  // character select: mode 3
    ASSERT_EQ(Cam().mode, 3u);
    struct Case {
        const char* what;
        u32 pressed;
        float dy;
        s32 wheel;
        float distance;
    };
    // Fifty notches of 13.75 make 687.5, far beyond the 165 between the limits 85 and 250, so the
    // wheel has to be stopped. A positive dy brings the camera nearer. The last case leaves the
    // distance at 250, where the single notch below starts.
    for (const Case& c : {Case{"wheel in", 0, 0, 120 * 50, 85}, Case{"wheel out", 0, 0, -120 * 50, 250},
                          Case{"drag in", kZoom, 1, 0, 85}, Case{"drag out", kZoom, -1, 0, 250}}) {
        if (c.wheel) Wheel(c.wheel);
        else Drag(c.pressed, 0, c.dy);
        EXPECT_EQ(Cam().distance.value, c.distance) << c.what;
        EXPECT_EQ(Cam().distance.target, c.distance) << c.what;
    }
    Wheel(120);
    EXPECT_FLOAT_EQ(Cam().distance.value, 250 - 13.75f) << "a notch";
    // The pitch stops at 0.3 pi, or 54 degrees, for a negative dy and at about -14 degrees for a
    // positive one; a motion of 10 overshoots either.
    Drag(kTurn, 0, -10);
    EXPECT_FLOAT_EQ(Cam().pitch.value, 0.9424779f);
    Drag(kTurn, 0, 10);
    EXPECT_FLOAT_EQ(Cam().pitch.value, -0.24504423f);
    EXPECT_FLOAT_EQ(Cam().pitch.target, -0.24504423f);
    Drag(kTurn, 0.5f, 0);
    EXPECT_FLOAT_EQ(Cam().yaw.value, 0.5f * 2.1048672f);
    // The two turns add up to 1.7 times 2.1048672, or 3.578, which is past pi; less 2 pi that is
    // -2.705.
    Drag(kTurn, 1.2f, 0);
    EXPECT_NEAR(Cam().yaw.value, 1.7f * 2.1048672f - 2 * kPi, 1e-5) << "wraps into (-pi, pi]";
}

// In mode 1 a drag turns the camera but leaves the pitch, and the wheel leaves the distance. In
// mode 3 the mouse works unless the screen query answers that the store is open.
TEST_F(UiPregameTest, ModeOneTurnsOnlyAndTheOpenStoreTakesTheMouse) {
    Make(nullptr);
    FrameSendMessage(pregame, kUiPregameSetCameraMode, 1, 0);
    const UiPregameCamera before = Cam();
    Drag(kTurn, 0.1f, 0.3f);
    Wheel(-120);
    EXPECT_EQ(Cam().pitch.target, before.pitch.target);
    EXPECT_EQ(Cam().distance.target, before.distance.target);
    EXPECT_FLOAT_EQ(Cam().yaw.value, 0.1f * 2.1048672f);

    // Static so that the captureless procedure below can read it, and assigned in a statement of
    // its own because a static's initializer runs once while the test may be repeated.
    static u32 s_answer;
    s_answer = kUiScreenStore;
    const FrProc store = [](const FrMsgInfo* info, uintptr_t w, uintptr_t l) -> u32 {
        if (info->code == UI_MSG_SCREEN_QUERY) *reinterpret_cast<u32*>(w) = s_answer;
        return FrameDefProc(info, w, l);
    };
    FrameRegisterNotify(Child(Dialog(0, 0, 10, 10), store, FR_STYLE_HIDDEN, 0, 0, 10, 10), UI_MSG_SCREEN_QUERY);
    FrameSendMessage(pregame, kUiPregameSetCameraMode, 3, 0);
    const float yaw = Cam().yaw.value, distance = Cam().distance.target;
    // This bit pattern is the float just above 120. The comparison is exact, so it fails if the
    // change to mode 3 sets another distance.
    EXPECT_EQ(distance, std::bit_cast<float>(0x42f00001u)) << "mode 1's distance, kept from mode 1";
    Drag(kTurn, 0.3f, 0.3f);
    Wheel(120);
    EXPECT_EQ(Cam().yaw.value, yaw) << "store open";
    EXPECT_EQ(Cam().distance.target, distance);
    // Changing the answer alone gives the mouse back, so the query has to be made anew for a drag
    // and not remembered.
    s_answer = kUiScreenCharSelect;
    Drag(kTurn, 0.3f, 0);
    EXPECT_NE(Cam().yaw.value, yaw) << "store closed";
}

// With no sizes from the model, the current, low and high heights fall back to 70, and the look-at
// point sits at 70 / 2 = 35.
TEST_F(UiPregameTest, ACharacterWithoutSizesIsFramedAsSeventyHigh) {
    Make(nullptr);
    AddCharacter(u"Test One");
    FromSelect(kUiChSelectNotifySelect, uintptr_t(u"Test One"));
    EXPECT_EQ(Cam().height, 70.0f);
    EXPECT_EQ(Cam().heightLow, 70.0f);
    EXPECT_EQ(Cam().heightHigh, 70.0f);
    // The screen shows more than 70 units at the spot: the look-at point is
    // half way up.
    EXPECT_FLOAT_EQ(Cam().lookOffset.target[1], 35.0f);
    EXPECT_EQ(Cam().lookOffset.target[0], 0.0f);
    FrameSendMessage(pregame, kUiPregameSetCameraMode, 0, 0);
    EXPECT_EQ(Cam().lookOffset.target[0], -50.0f) << "the login view";
    EXPECT_EQ(Cam().lookOffset.target[1], 75.0f);
}

TEST_F(UiPregameTest, TheSpotIsTheSetsMarkedPoint) {
    // The set model carries the spot's point on a bone that stays put.
    MwModel set = mdltest::PoseModel();
    // One key at time 0 in each track leaves nothing to move between, so the point stays at 10,
    // 20, 0 at whatever time it is read.
    set.tracks[0].positionTimes = {0};
    set.tracks[0].positions = {0, 0, 0};
    set.tracks[0].rotationTimes = {0};
    set.tracks[0].rotations = {{32767, 32767, 32767}};
    set.attachPoints = mdltest::AttachPoint(36543, 10, 20, 0);
    // The set is written and closed before Make, because the scene looks for it while it is being
    // built.
    HFile file = ArchiveFileOpen(nullptr, 301007, 0, kFileWrite, nullptr);
    ASSERT_NE(file, nullptr);
    const mdltest::Bytes bytes = MwWriteModel(set);
    FileWrite(file, bytes.data(), u32(bytes.size()));
    HandleClose(file);
    // The switch belongs to no frame, so it is put back to 0 right after Make; left on, it would
    // carry into the tests that follow.
    ModelSkipTextureWait(1);
    Make(u"tester@example.invalid");
    ModelSkipTextureWait(0);
    EXPECT_NEAR(Cam().spot.x, 10, 1e-2);
    EXPECT_NEAR(Cam().spot.y, 20, 1e-2);
    EXPECT_NEAR(Cam().spot.z, 0, 1e-2);
    EXPECT_NEAR(Vec3LengthSq(Cam().facing), 1, 1e-4) << "a unit facing";
    EXPECT_EQ(Cam().facing.z, 0.0f) << "flat";
    // A character placed in the set stands there: the login view circles it.
    Vec3 eye, target;
    UiPregameSceneComputeCamera(UiPregameGetScene(), 0, &eye, &target);
    EXPECT_NEAR(std::hypot(eye.x - Cam().spot.x, eye.y - Cam().spot.y), 50, 1e-3);
}

// No set is stored here, so there is no marked point: the spot falls back to the origin and the
// facing is a zero vector, whose length cannot be divided by.
TEST_F(UiPregameTest, WithoutItsPointTheSpotIsTheOriginAndTheFogIsSet) {
    Make(u"tester@example.invalid");
    EXPECT_EQ(Cam().spot.x, 0.0f);
    EXPECT_EQ(Cam().spot.y, 0.0f);
    EXPECT_EQ(Cam().spot.z, 0.0f);
    EXPECT_EQ(Vec3LengthSq(Cam().facing), 0.0f) << "no facing";
    Frame();
    const IDx9::DxDevice* dx = IDx9::DeviceRecord(GrDeviceDefaultId());
    ASSERT_NE(dx, nullptr);
    EXPECT_EQ(dx->fogColor & 0xFFFFFF, 0x231511u) << "red 35, green 21, blue 17";
    EXPECT_EQ(dx->hazeParams[0], 1190.0f);
    EXPECT_EQ(dx->hazeParams[1], 13503.0f);
    EXPECT_EQ(dx->hazeHeight[0], 4999.0f);
    EXPECT_FLOAT_EQ(dx->hazeHeight[2], 1.0f) << "far 5000";
    // The background away from the set is the fog's colour.
    // (the bloom's overlay lifts it a little).
    const u32 corner = At(4, 4);
    // Each pass shifts one channel into the low byte: 0x231511 shifted by 8 gives 0x15, so green
    // may read 15 to 27.
    for (u32 shift : {16u, 8u, 0u})
        EXPECT_NEAR(s32(corner >> shift & 0xFF), s32(0x231511u >> shift & 0xFF), 6) << std::hex << corner;
}

}  // namespace
}  // namespace kvtest

// The pregame frame: which screen it opens with, the character slots kept
// for the scene, and the way into character creation and back.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "base/rtl/ByteLe.h"
#include "base/rtl/OsStr.h"
#include "engine/controls/UiScene.h"
#include "frames/FrApi.h"
#include "frames/FrMsg.h"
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
    Entry(const std::u16string& name, u32 summaryLength = 0) {
        LePut32(bytes + 4, summaryLength);
        for (size_t i = 0; i < name.size() && i < kGcNameUnits; ++i) LePut16(bytes + 24 + 2 * i, name[i]);
    }
};

class UiPregameTest : public UiScene {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/kv-pregame-XXXXXX";
        folder = mkdtemp(pattern);
        setenv("XDG_CONFIG_HOME", folder.c_str(), 1);
        PrSetServices(nullptr);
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
        if (pregame) FrameDestroy(pregame);
        for (UiChModel* m : models) m->Release();
        UiScene::TearDown();
        ArchiveSetDefault(nullptr);
        HandleClose(archive);
        UiLanguageReset();
        PrSetServices(nullptr);
        std::filesystem::remove_all(folder);
    }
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
        EXPECT_EQ(UiPregameSceneGetCameraMode(), c.camera);
        EXPECT_NE(FrameGetChild(pregame, kUiPregameStatus), 0u) << "the status indicator";
        FrameDestroy(pregame);
        pregame = 0;
        EXPECT_EQ(UiPregameGetSlotCount(), -1) << "the state goes with the frame";
    }
}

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

TEST_F(UiPregameTest, CreationTakesTheFirstEmptySlotAndEndsBackOnThePage) {
    Make(nullptr);
    UiChModel* one = AddCharacter(u"Test One");
    AddEmpty();
    AddEmpty();
    FromSelect(kUiChSelectNotifyCreate, 0);  // asked for the slot of "Test One"
    EXPECT_EQ(Screen(), kUiScreenCreationPage);
    EXPECT_FALSE(FrameIsVisible(Select()));
    EXPECT_EQ(UiPregameSceneGetCameraMode(), 0u);

    FrameSendMessage(pregame, kUiPregameBeginCreation, 0, 0);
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
    EXPECT_EQ(UiPregameGetSlotModel(1)->GetEquipmentSlot(8), 77u);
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

}  // namespace
}  // namespace kvtest

// The chat log as the player sees it: one line of each channel kind with its
// name and text colours, and a template link, on the software device.

#include <gtest/gtest.h>

#include <string>

#include "client/AcctTemplate.h"
#include "client/CommCli.h"
#include "engine/controls/UiScene.h"
#include "frames/FrApi.h"
#include "host/gpu/GpuGolden.h"
#include "prefs/PrApi.h"
#include "prefs/PrTestKit.h"
#include "text/TextApi.h"
#include "ui/hud/GmChatLog.h"

namespace kvtest {
namespace {

// The scene's string file holds the first 1024 ids: a sender's line takes the
// form the game's own texts give it under an id of its own.
constexpr u32 kSenderLine = 20;

class ChatLogPicture : public UiTextScene {
protected:
    ChatLogPicture() {
        strings[1] = u"";
        strings[kSenderLine] = u"<a=1>%str1%</a>: <quote>%str2%";
    }
    void SetUp() override {
        UiTextScene::SetUp();
        services = prtest::Fakes();
        PrSetHooksForTest(&services);
        PrInit();
    }
    void TearDown() override {
        UiTextScene::TearDown();
        PrSetHooksForTest(nullptr);
    }
    void Say(u32 kind, const char16_t* sender, const std::u16string& body) {
        const CommCliChatLine line{kind, TextFormat(kSenderLine, {TextStr(7, sender), TextStr(8, body.c_str())})};
        FrameBroadcast(UI_MSG_CHAT_LINE, reinterpret_cast<uintptr_t>(&line), 0);
    }
    PrServices services{};
};

TEST_F(ChatLogPicture, EachKindShowsItsColoursAndTheLinkItsLabel) {
    const u32 dialog = Dialog(40, 40, 520, 320);
    Child(dialog, GmChatLogProc, 0, 10, 10, 500, 300);
    AcctSkillTemplate t{};
    t.primary = 1;
    char16_t code[kAcctTemplateCodeUnits] = {};
    AcctTemplateEncodeSkill(&t, code);
    Say(0, u"Ann", u"the alliance meets at noon");
    Say(3, u"Bob", u"anyone for [the arena]?");
    Say(9, u"Cy", u"try [Fire build;" + std::u16string(code) + u"]");
    Say(11, u"Dee", u"ready<p>go");
    Say(13, u"Eve", u"waves");
    Say(14, u"Fay", u"psst");
    Frames(40);
    host::test::ExpectGoldenAt(std::string(KV_TEST_DATA) + "/ui/chat-log.png", "chat-log", frames.pixels, frames.width,
                               frames.height, 24, 40);
}

}  // namespace
}  // namespace kvtest

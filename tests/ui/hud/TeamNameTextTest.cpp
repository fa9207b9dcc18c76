// The content's words for a team's name, as the match cards and the party
// window show it: a member's team, a guild's team with its tag, and a team
// with neither, each decoded by the text system from the content's texts.

#include <gtest/gtest.h>

#include <string>

#include "../UiContent.h"
#include "engine/controls/UiScene.h"
#include "text/TextApi.h"

namespace kvtest {
namespace {

class TeamNameText : public UiTextScene {
protected:
    TeamNameText() { strings = ContentStrings({8, 2654, 2656}); }
    std::u16string Decode(const u16* coded) {
        struct Out {
            std::u16string text;
            bool done = false;
        } out;
        TextDecodeStart(
            coded,
            [](void* c, const char16_t* t) {
                auto* o = static_cast<Out*>(c);
                o->text = t ? t : u"";
                o->done = true;
            },
            &out);
        for (int i = 0; i < 50 && !out.done; ++i) Frame();
        EXPECT_TRUE(out.done);
        return out.text;
    }
};

TEST_F(TeamNameText, EveryKindOfTeamShowsItsName) {
    struct Case {
        const char* what;
        u32 text;
        const char16_t* name;
        const char16_t* tag;
        std::u16string expected;
    } cases[] = {
        {"a member's team", 8, u"Lantern Wardens", nullptr, u"Lantern Wardens"},
        {"a guild's team", 2654, u"Order of Quills", u"OQ", u"Order of Quills (OQ)"},
        {"a team with neither", 2656, u"Red", nullptr, u"Red"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(strings.count(c.text)) << "the content has no label for text " << c.text;
        const u16* coded = c.tag ? TextFormat(c.text, {TextStr(7, c.name), TextStr(8, c.tag)})
                                 : TextFormat(c.text, {TextStr(7, c.name)});
        EXPECT_EQ(Decode(coded), c.expected);
    }
}

}  // namespace
}  // namespace kvtest

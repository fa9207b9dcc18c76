// The mission client: map state before and after map entry, observers, long
// server texts and the chapter masks.

#include "client/CliUiMsg.h"
#include "client/MsCliGame.h"

#include "CliKit.h"

namespace {

using namespace kvtest;
using loopsrv::Num;
using loopsrv::Text;

class MsCliTest : public CliTest {};

// With no map entered the getters answer with fixed values, among them 877 for both map ids and -1
// for the district.
TEST_F(MsCliTest, BeforeAnyMapThereIsNone) {
    EXPECT_EQ(MsCliGetMapId(), 877u);
    EXPECT_EQ(MsCliGetReturnMapId(), 877u);
    EXPECT_EQ(MsCliGetInstanceType(), 2u);
    EXPECT_EQ(MsCliGetDistrict(), -1);
    EXPECT_EQ(MsCliGetDistrictRegion(), 18u);
    EXPECT_EQ(MsCliIsInGame(), 0u);
}

// The account name the UI logged in with is kept, cut to 63 units.
TEST_F(MsCliTest, TheAccountNameIsKept) {
    EXPECT_EQ(std::u16string(MsCliGetAccountName()), u"");
    MsCliSetAccountName(u"someone@example.test");
    EXPECT_EQ(std::u16string(MsCliGetAccountName()), u"someone@example.test");
    const std::u16string longName(80, u'a');
    MsCliSetAccountName(longName.c_str());
    EXPECT_EQ(std::u16string(MsCliGetAccountName()), longName.substr(0, 63));
}

TEST_F(MsCliTest, AnObserverEntryKeepsThePreviousPlayerMapAsTheReturnMap) {
    ASSERT_TRUE(Enter(5, kMapPlain, 0, 4, 1));
    EXPECT_EQ(MsCliGetMapId(), kMapPlain);
    EXPECT_EQ(MsCliGetReturnMapId(), kMapPlain);
    EXPECT_EQ(MsCliGetDistrict(), 4);
    EXPECT_EQ(MsCliGetPlayerId(), 5u);
    EXPECT_EQ(MsCliGetMapType(), 0u);
    // The last argument makes this an observer entry: the current map moves on but the return map
    // stays.
    ASSERT_TRUE(Enter(5, kMapReconnect, 1, 4, 1, 1));
    EXPECT_EQ(MsCliGetMapId(), kMapReconnect);
    EXPECT_EQ(MsCliGetInstanceType(), 1u);
    EXPECT_EQ(MsCliIsObserving(), 1u);
    EXPECT_EQ(MsCliGetReturnMapId(), kMapPlain);
}

TEST_F(MsCliTest, TextPiecesJoinWithoutSeparatorsUntilTheyAreShown) {
    // 433 only collects text. 385 shows what has been collected as a notice and 386 as a server
    // text, and both empty the buffer, so the 385 that follows the 386 shows an empty text. The
    // number in 385 picks the colour: 1 is green, 0 is red.
    ASSERT_TRUE(Send({433, {Text(u"Hello, ")}}));
    ASSERT_TRUE(Send({433, {Text(u"world")}}));
    ASSERT_TRUE(Send({385, {Num(1)}}));
    ASSERT_NE(Last(UI_MSG_NOTICE_TEXT), nullptr);
    EXPECT_EQ(Last(UI_MSG_NOTICE_TEXT)->text, u"Hello, world");
    EXPECT_EQ(Last(UI_MSG_NOTICE_TEXT)->words[0], 0xFF00FF00u);
    ASSERT_TRUE(Send({433, {Text(u"next")}}));
    ASSERT_TRUE(Send({386, {}}));
    EXPECT_EQ(Last(UI_MSG_SERVER_TEXT)->text, u"next");
    ASSERT_TRUE(Send({385, {Num(0)}}));
    EXPECT_EQ(Last(UI_MSG_NOTICE_TEXT)->text, u"");
    EXPECT_EQ(Last(UI_MSG_NOTICE_TEXT)->words[0], 0xFFFF0000u);
    // A coded text split across pieces keeps its structure words (string 8
    // with a text parameter, ended by 1).
    ASSERT_TRUE(Send({433, {Text(u"\x0108\x0107He")}}));
    ASSERT_TRUE(Send({433, {Text(u"llo\x0001")}}));
    ASSERT_TRUE(Send({385, {Num(1)}}));
    EXPECT_EQ(Last(UI_MSG_NOTICE_TEXT)->text, u"\x0108\x0107Hello\x0001");
}

TEST_F(MsCliTest, ChapterMasksDeriveOnceAndAgainAfterAResetWhileTheServersHoldUntilIt) {
    Tw().access1 = 0x1 | (1ull << 4) | (1ull << 20) | (1ull << 41);  // C 1, D 1 and 2, A 1, B 2
    Tw().access2 = 1ull << 33;                                        // C and D 5
    // Chapter n sets bit n of a mask and bit 0 is set as well, so C 1 and C 5 give 0b100011, and D
    // 1, 2 and 5 give 0b100111.
    EXPECT_EQ(MsCliGetChapterMaskC(), 0b100011u);
    EXPECT_EQ(MsCliGetChapterAccessAlt(), 0b100111u);
    EXPECT_EQ(MsCliGetChapterAccess(), 0b100011u);
    // Three getters cost one read: the masks are derived together on first use and then kept.
    EXPECT_EQ(Tw().accessReads, 1u);

    Tw().access1 = 1ull << 2;  // C 3
    Tw().access2 = 0;
    // The new access bits have no effect until the reset; C 3 then gives bits 3 and 0, which is
    // 0b1001.
    EXPECT_EQ(MsCliGetChapterMaskC(), 0b100011u);
    MsCliResetChapterAccess();
    EXPECT_EQ(MsCliGetChapterMaskC(), 0b1001u);
    EXPECT_EQ(Tw().accessReads, 2u);

    ASSERT_TRUE(Send({387, {Num(0x10), Num(0x20), Num(0x40), Num(0x80)}}));
    EXPECT_EQ(HeardCount(UI_MSG_CHAPTER_ACCESS_CHANGED), 1u);
    EXPECT_EQ(MsCliGetChapterMaskC(), 0x10u);
    EXPECT_EQ(MsCliGetChapterAccessAlt(), 0x20u);
    // The first number, 0x10, joined with the third, 0x40.
    EXPECT_EQ(MsCliGetChapterAccess(), 0x50u);
    MsCliResetChapterAccess();
    // The reset drops the server's masks too, and the next getter derives them again from the
    // access bits.
    EXPECT_EQ(MsCliGetChapterMaskC(), 0b1001u);
}

TEST_F(MsCliTest, SmallRowsReachTheirListeners) {
    ASSERT_TRUE(Send({434, {Num(9)}}));
    EXPECT_EQ(MsCliGetDistrict(), 9);
    EXPECT_EQ(Last(UI_MSG_DISTRICT_CHANGED)->first, 9u);
    ASSERT_TRUE(Send({414, {Text(u"party says")}}));
    EXPECT_EQ(Last(UI_MSG_PARTY_SERVER_TEXT)->text, u"party says");
    ASSERT_TRUE(Send({414, {Text(u"\x0108\x0107" u"party says\x0001")}}));
    EXPECT_EQ(Last(UI_MSG_PARTY_SERVER_TEXT)->text, u"\x0108\x0107" u"party says\x0001") << "coded, kept whole";
    // Of these two values only 22 leads to a sound call.
    ASSERT_TRUE(Send({413, {Num(23)}}));
    ASSERT_TRUE(Send({413, {Num(22)}}));
    EXPECT_EQ(AvCalls(), std::vector<std::string>{"AvPlayInterfaceSound 22 0 0"});
    ASSERT_TRUE(Send({400, {Num(1)}}));
    ASSERT_TRUE(Send({429, {Num(77)}}));
    EXPECT_EQ(MsCliGetServerValue(), 77u);
    ASSERT_TRUE(Send({397, {}}));
    // All the rows sent in this test together make the client send one message.
    EXPECT_EQ(SentCodes(), std::vector<u32>{144});
    EXPECT_EQ(HeardCount(UI_MSG_CHARACTER_CREATE), 1u);
}

TEST_F(MsCliTest, ALanguageChangeIsSentOnlyInGame) {
    // Nothing goes out for either value before the client is in game.
    MsCliSetTextLanguage(3);
    MsCliSetTextLanguage(11);
    EXPECT_TRUE(SentCodes().empty());
    Attempt(0);
    MsCliSetTextLanguage(3);
    // Only one of the two second-language calls sends: the total is two messages, and the first of
    // them is 155.
    MsCliSetSecondLanguage(-1);
    MsCliSetSecondLanguage(2);
    const auto sent = Sent();
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0].code, 155u);
    EXPECT_EQ(sent[0].fields[0].num, 3u);
    EXPECT_EQ(sent[1].code, 156u);
}

}  // namespace

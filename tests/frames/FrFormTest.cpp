/*
 * Checks form layouts: text sections or tables in code that describe where a window's child
 * controls sit in a design size. Load parses text into the form tables, Window creates a parent
 * with children named after the controls, and FrameApplyLayout binds the two by name. A later step
 * computes the rectangles, which FromTop turns into the form's downward coordinates. Warnings are
 * counted through a log sink that feeds the running test's own list.
 */
#include "frames/FrTestUtil.h"

#include "base/rtl/Log.h"
#include "base/rtl/Profile.h"
#include "base/rtl/Str.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <unordered_map>

namespace kvtest {
namespace {

// Points at the running test's log and is null between tests, when Sink drops its text. It is a
// global because the sink is a plain function with no context argument.
std::vector<std::u16string>* s_log;

void Sink(u32, const char16_t* text) {
    if (s_log) s_log->push_back(text);
}

// Each control gives x, y, width and height, then its edge letters. Sized adds two numbers, the
// first of which is read back as its minimum width of 30. Bar occurs in both sections, which are
// separate forms.
const char16_t kForms[] =
    u"\uFEFF[Win]\r\n"
    u"DefSize=400,300\r\n"
    u"Bar=0,0,100,20,LR\r\n"
    u"Btn=300,10,80,20,R\r\n"
    u"Centred=150,40,100,20\r\n"
    u"Lower=300,250,80,20,rb\r\n"
    u"Upper=300,250,80,20,RB\r\n"
    u"Sized=0,0,50,20,LT,30,15\r\n"
    u"[Other]\r\n"
    u"Bar=5,5,10,10,LT\r\n";

class FormTest : public FrameTest {
protected:
    void SetUp() override {
        FrameTest::SetUp();
        Show();
        // A form whose name is already known is ignored when loaded again, so leftovers from
        // another test would win over this one's. The tables are emptied on both sides of the
        // test.
        FrFormResetTables();
        s_log = &log;
        LogAddSink(Sink);
    }
    void TearDown() override {
        LogRemoveSink(Sink);
        s_log = nullptr;
        FrFormResetTables();
        FrameTest::TearDown();
    }
    static void Load(const char16_t* text) {
        HProfile profile = ProfileCreate();
        ProfileMergeText(profile, text, ~0u);
        FrFormLoadProfile(profile);
        HandleClose(profile);
    }
    // A window of the given size with children named after the form's controls.
    u32 Window(float width, float height) {
        const u32 w = Placed(0, 0, 0, width, height);
        for (const char16_t* name : {u"Bar", u"Btn", u"Centred", u"Lower", u"Upper", u"Sized"})
            children[name] = Create(w, 0, 0, name);
        return w;
    }
    // The child's outer rectangle relative to the window's upper-left corner, y downward.
    FrRectF FromTop(u32 window, const char16_t* name) {
        // Frame coordinates grow upward, so the distance from the top is the parent's y1 less the
        // child's. In a parent from 0 to 300, a child from 270 to 290 gives 10 to 30.
        const FrRectF p = Outer(window), c = Outer(children[name]);
        return {c.x0 - p.x0, p.y1 - c.y1, c.x1 - p.x0, p.y1 - c.y0};
    }
    u32 Warnings(const char16_t* part) const {
        u32 n = 0;
        for (const auto& l : log) n += l.find(part) != std::u16string::npos;
        return n;
    }
    std::vector<std::u16string> log;
    std::unordered_map<std::u16string, u32> children;
};

TEST_F(FormTest, ControlsScaleTheDesignToTheParent) {
    Load(kForms);
    const u32 w = Window(500, 300);
    EXPECT_EQ(FrameApplyLayout(w, u"Win"), 6u) << "one past the form's last control";
    Step();
    // The parent is 500 wide against a design of 400. Bar keeps its right gap of 300 and ends at
    // 200; Btn keeps its gap of 20 and ends at 480; Centred has its centre on the design's, so it
    // moves from 200 to 250. The heights are equal, so y stays as designed.
    struct Case {
        const char16_t* name;
        float x0, y0, x1, y1;
    } cases[] = {
        {u"Bar", 0, 0, 200, 20},       // L and R: the width follows the parent
        {u"Btn", 400, 10, 480, 30},     // R: the right-hand gap of the design; centred in y
        {u"Centred", 200, 40, 300, 60},  // no letters: the centre's offset
        {u"Lower", 400, 250, 480, 270},  // "rb" acts as "RB"
        {u"Upper", 400, 250, 480, 270},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name, c.name + StrLenW(c.name)));
        EXPECT_RECT(FromTop(w, c.name), c.x0, c.y0, c.x1, c.y1);
    }
    EXPECT_EQ(FrFormGetMinSize(FrFrameFromId(children[u"Sized"])).w, 30.0f);
    EXPECT_EQ(FrFormGetDesignSize(FrFrameFromId(w)).w, 400.0f);
    // Bar's right gap of 300 exceeds the new width of 250, so its right edge would land at -50
    // without the lower limit.
    FrameSetSize(w, {250, 300});
    Step();
    EXPECT_NEAR(Outer(children[u"Bar"]).x1 - Outer(children[u"Bar"]).x0, 1, 1e-3)
        << "at least 1 unit wide";
}

TEST_F(FormTest, UnknownFormsBindNothingAndMissingChildrenAreSkipped) {
    Load(kForms);
    const u32 w = Placed(0, 0, 0, 500, 300);
    const u32 bar = Create(w, 0, 0, u"bar");  // names compare without case
    EXPECT_EQ(FrameApplyLayout(w, u"Nowhere"), 0u);
    EXPECT_EQ(FrFrameFromId(bar)->form.control, -1);
    // The result counts the form's controls, not the children bound: only one child exists here.
    EXPECT_EQ(FrameApplyLayout(w, u"Win"), 6u);
    EXPECT_EQ(FrFrameFromId(bar)->form.control, 0);
}

TEST_F(FormTest, OfTwoSiblingsWhoseNamesHashAlikeOnlyTheFirstIsBound) {
    std::unordered_map<u32, std::u16string> seen;
    std::u16string first, second;
    // Searches for a collision instead of hard-coding one. The counter is written as four base-26
    // letters, lowest digit first, so 27 gives "bbaa". Names never repeat, so a failed insertion
    // means two different names share a hash.
    for (u32 i = 0; first.empty() && i < 26 * 26 * 26 * 26; ++i) {
        std::u16string name;
        for (u32 n = i; name.size() < 4; n /= 26) name.push_back(char16_t(u'a' + n % 26));
        const u32 h = StrHashIW(name.c_str());
        auto [it, added] = seen.emplace(h, name);
        if (!added) {
            first = it->second;
            second = name;
        }
    }
    ASSERT_FALSE(first.empty()) << "no two names hash alike";
    const std::u16string text = u"\uFEFF[Pair]\r\nDefSize=100,100\r\n" + first + u"=1,2,30,40,LT\r\n";
    Load(text.c_str());
    const u32 w = Placed(0, 0, 0, 100, 100);
    // The form names only the other child, yet this one is bound, because controls are matched by
    // hash and the earlier sibling is taken.
    const u32 a = Create(w, 0, 0, second.c_str());  // created first
    const u32 b = Create(w, 0, 0, first.c_str());
    FrameApplyLayout(w, u"Pair");
    EXPECT_EQ(FrFrameFromId(a)->form.control, 0);
    EXPECT_EQ(FrFrameFromId(b)->form.control, -1);
    // Two keys of one section that hash alike: the second is dropped with a warning.
    const std::u16string twice =
        u"\uFEFF[Twice]\r\nDefSize=100,100\r\n" + first + u"=1,2,3,4,LT\r\n" + second + u"=1,2,3,4,LT\r\n";
    Load(twice.c_str());
    EXPECT_EQ(Warnings(u"hashes to the same value as another key"), 1u);
}

TEST_F(FormTest, LoadingAFileTwiceWarnsOncePerSectionAndChangesNothing) {
    const std::filesystem::path dir = std::filesystem::temp_directory_path() /
                                      ("kv_forms_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    const std::filesystem::path file = dir / "forms.txt";
    {
        std::ofstream out(file, std::ios::binary);
        for (const char16_t* c = kForms; *c; ++c) {
            // Writes UTF-16 with the low byte first, whatever the host's byte order. The text
            // begins with its byte order mark, and the terminator is not written.
            out.put(char(*c & 0xFF));
            out.put(char(*c >> 8));
        }
    }
    std::u16string path;
    for (char c : file.string()) path.push_back(char16_t(c));
    FrameLoadForms(path.c_str());
    const u32 w = Window(500, 300);
    ASSERT_EQ(FrameApplyLayout(w, u"Win"), 6u) << "read from the file";
    FrameLoadForms(path.c_str());
    // One warning for Win and one for Other.
    EXPECT_EQ(Warnings(u"hashes to same value as an existing form"), 2u);
    EXPECT_EQ(FrameApplyLayout(w, u"Win"), 6u);
    FrameLoadForms((path + u".missing").c_str());
    EXPECT_EQ(Warnings(u"Failed to load form file"), 1u);
    std::filesystem::remove_all(dir);
}

TEST_F(FormTest, MissingDesignSizesAreWarnedAndTheControlKept) {
    Load(u"\uFEFF[NoSize]\r\nA=0,0,10,10,R\r\nB=0,0,10,10,LT\r\nC=0,0,10,10,S\r\n");
    // One missing width and one missing height are reported, and the layout below still counts all
    // three controls.
    EXPECT_EQ(Warnings(u"requires a non-zero 'DefSize' width value"), 1u);
    EXPECT_EQ(Warnings(u"requires a non-zero 'DefSize' height value"), 1u);
    const u32 w = Placed(0, 0, 0, 100, 100);
    EXPECT_EQ(FrameApplyLayout(w, u"NoSize"), 3u);
}

TEST_F(FormTest, AFormDefinedByCodeBindsChildrenById) {
    const u32 w = Placed(0, 0, 0, 500, 300);
    const u32 child = Create(w, 0, 7);
    // Child id 7, then x, y, width, height and the edge flags. The design's right gap is 400 - 380
    // = 20, so in a parent 500 wide the left edge lands at 500 - 20 - 80 = 400.
    const u32 controls[1][8] = {{7, 300, 10, 80, 20, FR_FORM_R, 0, 0}};
    const s32 design[2] = {400, 300};
    FrameDefineForm(w, u"Coded", design, 1, controls);
    Step();
    EXPECT_NEAR(Outer(child).x0 - Outer(w).x0, 400, 1e-3);
    // A second definition under the same name is ignored.
    const u32 other[1][8] = {{7, 0, 10, 80, 20, FR_FORM_L, 0, 0}};
    // Had this definition replaced the first, the left edge flag would have put the child at x 0.
    FrameDefineForm(w, u"Coded", design, 1, other);
    Step();
    EXPECT_NEAR(Outer(child).x0 - Outer(w).x0, 400, 1e-3);
}

}  // namespace
}  // namespace kvtest

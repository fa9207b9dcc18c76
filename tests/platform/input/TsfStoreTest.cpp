// The text services back end over a scripted text service: the store's locks,
// text and selection, compositions made from keys injected through the host,
// candidate and reading elements, status, and the records they turn into.

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <set>

#include "host/win/HostDisplay.h"
#include "host/win/HostTextSvc.h"
#include "platform/input/ImeInput.h"
#include "platform/input/ImeTestRecords.h"
#include "platform/input/OsInput.h"
#include "platform/input/TsfStore.h"

using namespace host;
using namespace imetest;

namespace {

// Runs the text-services back end against FakeService, which plays both the framework and the
// input method. Start installs it, and the layer's set-up hands over its store and sinks through
// createContext and the advise calls; tests then call these as a real service would. An edit goes
// from requestLock to onLockGranted to the test's callback and then to onEndEdit, and its outcome
// is checked in the records the layer emits. The service must be installed before the layer is
// created and stay until it is destroyed.
constexpr Guid kProfileWithoutLayoutFlag{0x037B2C25480C4D7Full, 0xB027D6CA6B69788Aull};
// This kind makes a 0x0804 list horizontal but leaves a 0x0404 list vertical, as the candidate
// cases below show.
constexpr Guid kHorizontalCandidates{0x414AC3018D9543C8ull, 0x99D03F25E4076945ull};
// Below 100 on purpose: attributeValue refuses such atoms, so this one can't pass for a display
// attribute.
constexpr u32 kNullAtom = 55;

// Scripted state of one user-interface element. The fake answers the candidate and reading queries
// from it, and the layer's own page changes are written back to it.
struct Element {
    TextElementKind kind = TextElementKind::Other;
    Guid guid;
    u32 changes = 0;
    std::vector<std::u16string> strings;
    bool hasSelection = true;
    u32 selection = 0;
    u32 page = 0;
    // Index of the first string of each page, so the default is one page that starts at 0.
    std::vector<u32> pages{0};
    std::u16string reading;
    bool vertical = false;
    bool hasError = false;
    u32 error = 0;
};

// Plays the framework: its calls are what the program's store and sinks see.
class FakeService : public CTextService, public CTextStoreSink {
public:
    // Failure switches of the set-up steps.
    bool startOk = true, elementsOk = true, profilesOk = true;
    u32 language = 0x0409;
    // A switch missing here makes switchValue fail, which plays a switch that was not set.
    std::map<TextSwitch, TextAttrValue> switches;
    std::vector<TextAttrRange> ranges;
    std::map<u32, Element> elements;
    // Keys the scripted input method takes: returns whether it eats the key.
    std::function<bool(bool up, u32 vk)> onKey;

    // Valid from createContext to popContexts, with one reference held for that time.
    CTextStore* store = nullptr;
    CTextEditSink* edit = nullptr;
    CTextElementSink* ui = nullptr;
    CTextProfileSink* profiles = nullptr;
    std::map<TextSwitch, CTextSwitchSink*> switchSinks;
    std::set<u32> live;   // cookies not yet unadvised
    // The layer creates its empty document first and the one with the text second; createDocument
    // tells them apart by that order.
    u32 focus = 0, doc = 0, emptyDoc = 0, stops = 0, deactivations = 0, terminations = 0;
    std::vector<std::pair<u32, u32>> selects;   // {element, index}
    std::vector<u32> aborts;
    std::vector<std::vector<u32>> setPages;
    std::vector<u32> granted;                  // lock kinds granted, in order
    u32 layoutChanges = 0;
    // Runs inside each granted lock, and its result becomes the session result of the request.
    std::function<TextResult(CTextStore&)> session;

    // One edit session on the store, then the edit sink hears of it.
    TextResult Edit(std::function<void(CTextStore&)> fn, u32 flags = TextLockReadWrite) {
        session = [fn](CTextStore& s) {
            fn(s);
            return TextResult::Ok;
        };
        // Starts as a failure, so a request that never reaches the sink doesn't read as success.
        TextResult result = TextResult::Fail;
        store->requestLock(flags, &result);
        // The callback often captures locals of the test by reference, so it must not stay for a
        // lock granted later.
        session = nullptr;
        // The edit sink hears of the change after the lock has been released, so the layer isn't
        // called back in the middle of an edit.
        if (edit) edit->onEndEdit();
        return result;
    }

    // CTextStoreSink
    TextResult onLockGranted(u32 flags) override {
        // Noted before the callback runs, so nested or queued grants appear in the order they were
        // given.
        granted.push_back(flags);
        // The copy stays callable even if the member is replaced while it runs. Without a callback
        // the lock is granted and simply ends.
        auto fn = session;
        return fn ? fn(*store) : TextResult::Ok;
    }
    void onLayoutChange(u32, u32) override { layoutChanges++; }

    // CTextService
    bool start() override { return startOk; }
    void stop() override { stops++; }
    bool activate(u32& clientId) override {
        clientId = 9;
        return true;
    }
    void deactivate() override { deactivations++; }
    bool createDocument(u32& d) override {
        d = ++docs;
        (emptyDoc ? doc : emptyDoc) = d;
        return true;
    }
    void releaseDocument(u32) override {}
    bool createContext(u32, CTextStore* s, u32& context) override {
        store = s;
        // The fake keeps its own reference, as a framework would; popContexts gives it back.
        store->addRef();
        // The sink is advised during set-up because the store grants no lock without one.
        EXPECT_EQ(store->adviseSink(this, 0), TextResult::Ok);
        context = 7;
        return true;
    }
    bool pushContext(u32, u32 context) override { return context == 7; }
    void popContexts(u32) override {
        // Shutdown may come when no context was made, and then there is nothing to release.
        if (!store) return;
        store->unadviseSink(this);
        // Release returns the references left: 0 means the store is gone, 1 that somebody else
        // still keeps it.
        storeRefsAtPop = store->release();
        store = nullptr;
    }
    bool setFocus(u32 d) override {
        focus = d;
        return true;
    }
    bool terminateComposition(u32) override {
        terminations++;
        return true;
    }
    bool attributeRanges(u32, std::vector<TextAttrRange>& out) override {
        out = ranges;
        return true;
    }
    // Atoms 100 + n stand for display attribute n.
    bool attributeValue(u32 atom, u32& value) override {
        // Atom 101 gives attribute 1 and 109 gives 9, while atoms below 100 stand for no
        // attribute.
        if (atom < 100) return false;
        value = atom - 100;
        return true;
    }
    u32 registerAtom(const Guid& id) override { return id == Guid{} ? kNullAtom : 0; }
    u32 adviseEdit(u32, CTextEditSink* sink) override {
        edit = sink;
        return Cookie();
    }
    u32 adviseElements(CTextElementSink* sink) override {
        // A refused advise returns before a cookie is made, so the layer must not unadvise it
        // later.
        if (!elementsOk) return kTextNoCookie;
        ui = sink;
        return Cookie();
    }
    u32 adviseProfiles(CTextProfileSink* sink) override {
        if (!profilesOk) return kTextNoCookie;
        profiles = sink;
        return Cookie();
    }
    u32 adviseSwitch(TextSwitch which, CTextSwitchSink* sink) override {
        switchSinks[which] = sink;
        return Cookie();
    }
    // Erasing gives 1 for a live cookie, so a double or invented unadvise fails the test at once.
    void unadvise(u32 cookie) override { EXPECT_EQ(live.erase(cookie), 1u) << cookie; }
    bool switchValue(TextSwitch which, TextAttrValue& out) override {
        auto it = switches.find(which);
        if (it == switches.end()) return false;
        out = it->second;
        return true;
    }
    u32 currentLanguage() override { return language; }
    // The layer fetches messages through the service, and the fake passes the calls on to the host
    // queue, where the injected keys wait.
    bool pumpPeek(Msg& out) override { return MsgPeek(out, false); }
    bool pumpGet(Msg& out) override { return MsgGet(out); }
    bool keyTest(bool up, uintptr_t wp, intptr_t, bool& eaten) override {
        // The test call must not change anything, and onKey edits the store, so the question goes
        // to Wants. Without a script no key is eaten.
        eaten = onKey && Wants(up, u32(wp));
        return true;
    }
    bool keyProcess(bool up, uintptr_t wp, intptr_t, bool& eaten) override {
        // Here the script really runs, with its edit session completed before the call returns.
        eaten = onKey && onKey(up, u32(wp));
        return true;
    }
    TextElementKind elementKind(u32 id) override {
        auto it = elements.find(id);
        // find keeps an unknown element unknown, where the bracket access in the queries below
        // would add an empty one.
        return it == elements.end() ? TextElementKind::Other : it->second.kind;
    }
    bool candidateKind(u32 id, Guid& out) override {
        out = elements[id].guid;
        return true;
    }
    bool candidateChanges(u32 id, u32& flags) override {
        flags = elements[id].changes;
        return true;
    }
    bool candidateCount(u32 id, u32& count) override {
        count = u32(elements[id].strings.size());
        return true;
    }
    bool candidateSelection(u32 id, u32& index) override {
        index = elements[id].selection;
        // The index is written even when there is no selection, so the layer has to go by the
        // return value.
        return elements[id].hasSelection;
    }
    bool candidateCurrentPage(u32 id, u32& page) override {
        page = elements[id].page;
        return true;
    }
    bool candidatePages(u32 id, std::vector<u32>& starts) override {
        starts = elements[id].pages;
        return true;
    }
    bool candidateSetPages(u32 id, const std::vector<u32>& starts) override {
        elements[id].pages = starts;
        // The new pages also replace the element's own, so tests can read the result from the
        // element.
        setPages.push_back(starts);
        return true;
    }
    bool candidateString(u32 id, u32 index, std::u16string& out) override {
        if (index >= elements[id].strings.size()) return false;
        out = elements[id].strings[index];
        return true;
    }
    bool candidateSelect(u32 id, u32 index) override {
        selects.push_back({id, index});
        return true;
    }
    bool candidateAbort(u32 id) override {
        aborts.push_back(id);
        return true;
    }
    bool readingString(u32 id, std::u16string& out) override {
        out = elements[id].reading;
        return true;
    }
    bool readingVertical(u32 id, bool& vertical) override {
        vertical = elements[id].vertical;
        return true;
    }
    bool readingErrorIndex(u32 id, u32& index) override {
        index = elements[id].error;
        return elements[id].hasError;
    }

    // 99 means that popContexts hasn't released a store yet, which no real count in these tests
    // could be taken for.
    u32 storeRefsAtPop = 99;

private:
    // The input method wants the keys its script eats (asked without side effects).
    bool Wants(bool up, u32 vk) { return !up && ((vk >= 'A' && vk <= 'Z') || vk == KeyReturn); }
    u32 Cookie() {
        // Numbers start at 1 and aren't reused, so a stale cookie can't match a newer one.
        live.insert(++cookies);
        return cookies;
    }
    u32 cookies = 0, docs = 0;
};

intptr_t GameProc(WinId w, u32 msg, uintptr_t wp, intptr_t lp) {
    if (OsInputMessage(w, msg, wp, lp)) return 0;
    return WinDefaultProc(w, msg, wp, lp);
}

std::u16string TextOf(const Rec& rec) {
    std::u16string s;
    // Word 6 is the text's size in bytes with its terminator: "ab" takes 6 bytes, or 3 units, of
    // which the loop copies 2. Testing i + 1 < units also copes with a size of 0.
    u32 units = Word(rec.data.data(), 6) / 2;
    for (u32 i = 0; i + 1 < units; i++)
        s.push_back(char16_t(rec.data[32 + i * 2] | rec.data[33 + i * 2] << 8));
    return s;
}

std::vector<Rec> OfKind(const std::vector<Rec>& rs, u32 kind) {
    std::vector<Rec> out;
    for (const Rec& r : rs)
        if (r.r.kind == kind) out.push_back(r);
    return out;
}

class TsfStoreTest : public ::testing::Test {
protected:
    void SetUp() override {
        HostReset();
        ASSERT_TRUE(WinRegisterClass("QuenstarTsf", GameProc));
        // The client area begins at screen (50, 40) and is 200 by 100; the extent checks below add
        // that origin.
        win = WinCreate("QuenstarTsf", u"Game", StyleVisible, Rect{50, 40, 250, 140});
    }
    // The layer over the fake service, enabled; the enable's status record is dropped.
    void Start() {
        // Installed first, because the layer looks for a service when it is created.
        TextServiceInstall(&svc);
        ImeInputCreate();
        ASSERT_EQ(ImeIsTsfInUse(), 1);
        ImeInputAttach(win);
        // Enabling sends a status record, and dropping it lets a test count its own records from
        // zero.
        ImeInputEnable(win);
        Records();
        ASSERT_NE(svc.store, nullptr);
    }
    void TearDown() override {
        Records();
        for (int i = 0; i < 3; i++) OsInputWindowDestroyed(win);
        // Must come before the fake is uninstalled, since it unadvises sinks and pops contexts on
        // it. It also runs in tests that didn't create the layer or have destroyed it already, so
        // it has to bear both.
        ImeInputDestroy(win);
        TextServiceInstall(nullptr);
        HostReset();
    }
    // Begins and shows a candidate element.
    std::vector<Rec> ShowCandidates(u32 id) {
        // False means that the input method doesn't draw the element and leaves that to the
        // program.
        EXPECT_FALSE(svc.ui->beginElement(id));
        svc.ui->updateElement(id);
        return Records();
    }
    WinId win = 0;
    FakeService svc;
};

TEST_F(TsfStoreTest, InitFailsQuietlyAndReleasesWhatItMade) {
    // No service at all: the layer keeps to plain keyboard input.
    EXPECT_EQ(TsfInit(), 0);
    struct Case {
        bool start, elements, profiles;
        int want;
    } cases[] = {{false, true, true, 0}, {true, false, true, 0}, {true, true, false, 0}, {true, true, true, 1}};
    // Each row makes one set-up step fail. Whatever was advised before that step must be undone,
    // and a service that started must be stopped exactly once.
    for (const Case& c : cases) {
        FakeService s;
        s.startOk = c.start, s.elementsOk = c.elements, s.profilesOk = c.profiles;
        TextServiceInstall(&s);
        EXPECT_EQ(TsfInit(), c.want);
        if (c.want) {
            TsfAttach(win);
            EXPECT_EQ(s.live.size(), 5u);   // elements, profiles, edit, two switches
            TsfShutdown();
            // Zero references at the pop means that the layer had kept none of its own.
            EXPECT_EQ(s.storeRefsAtPop, 0u);   // the store went with its context
            EXPECT_EQ(s.deactivations, 1u);
        }
        EXPECT_TRUE(s.live.empty());
        // A service whose start failed is not stopped, which is the one row that expects 0.
        EXPECT_EQ(s.stops, c.start ? 1u : 0u);
        TextServiceInstall(nullptr);
    }
}

TEST_F(TsfStoreTest, StatusFollowsLanguageSwitchesAndProfiles) {
    using T = TextAttrValue::Type;
    struct Case {
        u32 lang;
        // The two switches are set apart to show which one counts. With language 0x0412,
        // open/close 0 and Korean mode 1 give status 1, and the reverse gives 0.
        TextAttrValue openClose, korean;
        u32 wantValue, wantFlags;
    } cases[] = {
        {0x0409, {T::Int, 0, 1}, {}, 1, IME_LANG_NONE},
        {0x0411, {T::Int, 0, 1}, {}, 1, IME_LANG_JAPANESE},
        {0x0804, {T::Int, 0, 0}, {}, 0, IME_LANG_CHS},
        {0x0412, {T::Int, 0, 0}, {T::Int, 0, 1}, 1, IME_LANG_KOREAN},
        {0x0412, {T::Int, 0, 1}, {T::Int, 0, 0}, 0, IME_LANG_KOREAN},
        {0x0404, {T::Bool, 0, 1}, {}, 0, IME_LANG_CHT},   // not a number: closed
    };
    Start();
    for (const Case& c : cases) {
        svc.language = c.lang;
        svc.switches = {{TextSwitch::OpenClose, c.openClose}, {TextSwitch::KoreanMode, c.korean}};
        // Enabling again makes the layer read the language and switches afresh and send exactly
        // one status record.
        ImeInputEnable(win);
        auto rs = Records();
        ASSERT_EQ(rs.size(), 1u) << std::hex << c.lang;
        EXPECT_EQ(rs[0].r.kind, OS_INPUT_IME_STATUS);
        EXPECT_EQ(rs[0].r.x, 1);
        EXPECT_EQ(rs[0].r.value, c.wantValue) << std::hex << c.lang;
        EXPECT_EQ(rs[0].r.flags, c.wantFlags);
        // While input is enabled the focus is on the document with the text, not on the empty one.
        EXPECT_EQ(svc.focus, svc.doc);
    }

    // Korean listens only to its own switch.
    svc.language = 0x0412;
    svc.switchSinks[TextSwitch::OpenClose]->onChange(TextSwitch::OpenClose);
    EXPECT_TRUE(Records().empty());
    svc.switchSinks[TextSwitch::KoreanMode]->onChange(TextSwitch::KoreanMode);
    EXPECT_EQ(Records().size(), 1u);

    // A plain layout reports language class 0; an input method its own.
    svc.switches[TextSwitch::OpenClose] = {T::Int, 0, 1};
    // The third member marks a plain layout, so this profile reports class 0 even though its
    // language is Japanese.
    svc.profiles->onActivated(TextProfile{true, true, true, 0x0411, {}});
    svc.profiles->onActivated(TextProfile{true, false, false, 0x0411, {}});   // not a keyboard
    svc.profiles->onActivated(TextProfile{true, true, false, 0x0411, kProfileWithoutLayoutFlag});
    auto rs = Records();
    // Three activations give two records, because the one that isn't a keyboard is ignored.
    ASSERT_EQ(rs.size(), 2u);
    EXPECT_EQ(rs[0].r.flags, u32(IME_LANG_NONE));
    // The service's current language is still 0x0412, so the Japanese class is taken from the
    // profile.
    EXPECT_EQ(rs[1].r.flags, u32(IME_LANG_JAPANESE));
    EXPECT_EQ(TsfProfileFlag(), 0u);
    // Advising the switches anew without dropping the old cookies would leave more than five here.
    EXPECT_EQ(svc.live.size(), 5u);   // the switches were advised again, not twice

    // Disabled: the focus goes to the empty document and no status is sent.
    ImeInputDisable(win);
    EXPECT_EQ(svc.focus, svc.emptyDoc);
    svc.switchSinks[TextSwitch::KoreanMode]->onChange(TextSwitch::KoreanMode);
    EXPECT_TRUE(Records().empty());
}

TEST_F(TsfStoreTest, LockRequestsFollowTheProtocol) {
    Start();
    CTextStore& s = *svc.store;
    TextResult session = TextResult::Ok;
    // Without a place for the session result the request is refused before any lock is given.
    EXPECT_EQ(s.requestLock(TextLockRead, nullptr), TextResult::InvalidArg);

    // Inside a read lock: what each further request gets.
    struct Case {
        u32 flags;
        TextResult call, session;
    } cases[] = {
        {TextLockRead | TextLockSync, TextResult::Ok, TextResult::Synchronous},
        {TextLockReadWrite | TextLockSync, TextResult::Ok, TextResult::Synchronous},
        {TextLockRead, TextResult::Fail, TextResult::Ok},
        {TextLockReadWrite, TextResult::Ok, TextResult::Async},
    };
    for (const Case& c : cases) {
        svc.granted.clear();
        TextResult inner = TextResult::Ok, call = TextResult::Ok;
        int runs = 0;
        svc.session = [&](CTextStore& st) {
            // The queued write lock runs this same callback again. The counter, captured by
            // reference, keeps it from making a second request.
            if (runs++ == 0) call = st.requestLock(c.flags, &inner);
            return TextResult::Ok;
        };
        EXPECT_EQ(s.requestLock(TextLockRead, &session), TextResult::Ok);
        svc.session = nullptr;
        EXPECT_EQ(call, c.call) << c.flags;
        EXPECT_EQ(inner, c.session) << c.flags;
        // The queued write lock is granted as the read lock ends.
        std::vector<u32> want{TextLockRead};
        if (c.session == TextResult::Async) want.push_back(TextLockReadWrite);
        EXPECT_EQ(svc.granted, want) << c.flags;
    }

    // The session result is the sink's answer; reads need a lock.
    svc.session = [](CTextStore&) { return TextResult::InvalidPos; };
    EXPECT_EQ(s.requestLock(TextLockRead, &session), TextResult::Ok);
    // The call reports Ok because a lock was granted; what went on inside it is in the session
    // result.
    EXPECT_EQ(session, TextResult::InvalidPos);
    svc.session = nullptr;
    char16_t buf[4];
    u32 got;
    s32 next, end;
    TextSelection sel;
    EXPECT_EQ(s.getText(0, -1, buf, 4, got, next), TextResult::NoLock);
    EXPECT_EQ(s.getSelection(0, 1, &sel, got), TextResult::NoLock);
    EXPECT_EQ(s.getEnd(end), TextResult::NoLock);

    // Without a sink no lock is granted; a second sink is refused.
    FakeService other;
    // The store takes one sink at a time, and removing one that isn't connected is told apart from
    // success.
    EXPECT_EQ(s.adviseSink(&other, 0), TextResult::AdviseLimit);
    EXPECT_EQ(s.unadviseSink(&other), TextResult::NoConnection);
    EXPECT_EQ(s.unadviseSink(&svc), TextResult::Ok);
    EXPECT_EQ(s.requestLock(TextLockRead, &session), TextResult::Unexpected);
    // Put back so that the fake's clean-up finds the store as Start left it.
    EXPECT_EQ(s.adviseSink(&svc, 0), TextResult::Ok);
}

TEST_F(TsfStoreTest, TextAndSelectionUnderLocks) {
    Start();
    ImeCompositionSetText(u"hello world", 11);
    ImeSetRange(5, 5, 0);   // the control's selection, caret at its end
    CTextStore& s = *svc.store;

    svc.Edit([](CTextStore& st) {
        TextSelection sel;
        u32 n = 0;
        // The default index reaches the one selection there is, so the explicit index 1 below is
        // refused.
        ASSERT_EQ(st.getSelection(kTextDefaultSelection, 1, &sel, n), TextResult::Ok);
        EXPECT_EQ(n, 1u);
        EXPECT_EQ(sel.start, 0);
        EXPECT_EQ(sel.end, 5);
        EXPECT_EQ(sel.active, ActiveEnd::End);
        EXPECT_EQ(st.getSelection(1, 1, &sel, n), TextResult::InvalidArg);

        // An end of -1 reads to the end of the text. A buffer of 3 from position 6 gives "wor" and
        // next 9, from where a caller can go on. Start 11 equals the length and gives an empty
        // success, while 12 is past it.
        struct Read {
            s32 start, end;
            u32 size;
            TextResult result;
            std::u16string text;
            s32 next;
        } reads[] = {
            {0, -1, 32, TextResult::Ok, u"hello world", 11},
            {6, 8, 32, TextResult::Ok, u"wo", 8},
            {6, -1, 3, TextResult::Ok, u"wor", 9},
            {11, -1, 32, TextResult::Ok, u"", 11},
            {12, -1, 32, TextResult::InvalidPos, u"", 12},
            {-1, -1, 32, TextResult::InvalidPos, u"", -1},
        };
        for (const Read& r : reads) {
            char16_t buf[32];
            // The odd start value shows that a failed read sets the count to 0; the next position
            // then repeats the start asked for.
            u32 got = 99;
            s32 next = 0;
            EXPECT_EQ(st.getText(r.start, r.end, buf, r.size, got, next), r.result) << r.start;
            EXPECT_EQ(std::u16string(buf, got), r.text) << r.start;
            EXPECT_EQ(next, r.next) << r.start;
        }
        s32 a, b;
        // A range in order and inside the 11 characters is accepted; reversed bounds or an end of
        // 12 are not.
        EXPECT_EQ(st.queryInsert(2, 4, 1, a, b), TextResult::Ok);
        EXPECT_EQ(a, 2);
        EXPECT_EQ(st.queryInsert(4, 2, 1, a, b), TextResult::InvalidArg);
        EXPECT_EQ(st.queryInsert(2, 12, 1, a, b), TextResult::InvalidArg);
        // The edit control's changes wait while the service holds the lock.
        TsfSetText(u"x", 1);
        // Within the lock the length is still 11, not the 1 of the text just handed over, so the
        // service sees steady text for the whole session.
        EXPECT_EQ(st.getEnd(a), TextResult::Ok);
        EXPECT_EQ(a, 11);
    }, TextLockRead);

    // Selections the input method sets: clamped; caret by the active end.
    struct Sel {
        TextSelection sel;
        s32 start, end, caret;
        ActiveEnd reported;
    } sels[] = {
        {{2, 4, ActiveEnd::Start, false}, 2, 4, 2, ActiveEnd::Start},
        {{2, 4, ActiveEnd::End, false}, 2, 4, 4, ActiveEnd::End},
        {{2, 4, ActiveEnd::Start, true}, 2, 4, 4, ActiveEnd::None},
        {{3, 40, ActiveEnd::End, false}, 3, 11, 11, ActiveEnd::End},
    };
    for (const Sel& c : sels) {
        svc.Edit([&](CTextStore& st) {
            ASSERT_EQ(st.setSelection(1, &c.sel), TextResult::Ok);
            TextSelection back;
            u32 n;
            st.getSelection(0, 1, &back, n);
            EXPECT_EQ(back.start, c.start);
            EXPECT_EQ(back.end, c.end);
            EXPECT_EQ(back.active, c.reported);
            EXPECT_EQ(back.interim, c.sel.interim);
        });
        // Outside a composition the control follows the selection.
        auto rs = OfKind(Records(), OS_INPUT_IME_SELECTION);
        // One record for each change, with the caret in x and the bounds in value and flags.
        ASSERT_EQ(rs.size(), 1u);
        EXPECT_EQ(rs[0].r.x, c.caret);
        EXPECT_EQ(rs[0].r.value, u32(c.start));
        EXPECT_EQ(rs[0].r.flags, u32(c.end));
    }
    TextSelection two[2];
    // The store holds a single selection, so a set of two is refused.
    svc.Edit([&](CTextStore& st) { EXPECT_EQ(st.setSelection(2, two), TextResult::InvalidArg); });

    // Insertion at the selection [3, 11), with its flags.
    struct Insert {
        u32 flags;
        const char16_t* text;
        u32 count;
        TextResult result;
        s32 start, end;
    } inserts[] = {
        {TextInsertQueryOnly, u"zz", 2, TextResult::Ok, 3, 11},
        {TextInsertNoQuery | TextInsertQueryOnly, u"zz", 2, TextResult::InvalidArg, -1, -1},
        {TextInsertNoQuery, nullptr, 0, TextResult::InvalidArg, -1, -1},
        {0, u"p!", 2, TextResult::Ok, 3, 5},
    };
    for (const Insert& c : inserts) {
        svc.layoutChanges = 0;
        svc.Edit([&](CTextStore& st) {
            s32 a = -1, b = -1;
            TextChange ch;
            EXPECT_EQ(st.insertTextAtSelection(c.flags, c.text, c.count, a, b, ch), c.result);
            EXPECT_EQ(a, c.start);
            EXPECT_EQ(b, c.end);
            if (c.flags == 0) {
                EXPECT_EQ(ch.start, 3);
                EXPECT_EQ(ch.oldEnd, 11);
                EXPECT_EQ(ch.newEnd, 5);
            }
        });
        // The service is told of a new layout for a real insertion, not for a query or a refused
        // call.
        EXPECT_EQ(svc.layoutChanges, c.flags == 0 ? 1u : 0u);
    }
    // Replacing and deleting by range.
    svc.Edit([](CTextStore& st) {
        TextChange ch;
        // The text is now "help!". Replacing [0, 3) gives "Yp!", and deleting [1, 3) leaves "Y".
        EXPECT_EQ(st.setText(0, 0, 3, u"Y", 1, ch), TextResult::Ok);
        EXPECT_EQ(st.setText(0, 1, 3, nullptr, 0, ch), TextResult::Ok);
        char16_t buf[16];
        u32 got;
        s32 next;
        st.getText(0, -1, buf, 16, got, next);
        EXPECT_EQ(std::u16string(buf, got), u"Y");
    });
    // The lock ended with the edit, so even a read of no characters is refused again.
    u32 got;
    s32 next;
    EXPECT_EQ(s.getText(0, -1, nullptr, 0, got, next), TextResult::NoLock);
}

TEST_F(TsfStoreTest, KeysInjectedThroughTheHostComposeText) {
    Start();
    ImeCompositionSetText(u"ab", 2);
    ImeSetRange(1, 1, 1);
    // A scripted input method: letters extend the composition, Return ends it.
    s32 compStart = 1, compEnd = 1;
    const char16_t* kana = u"\u304B\u306A\u3082";
    svc.onKey = [&](bool up, u32 vk) {
        if (up) return false;
        // The whole edit, with its lock and the end-of-edit call, runs inside the key's
        // processing, so the composition record is ready when the key has been handled.
        svc.Edit([&](CTextStore& st) {
            if (vk == KeyReturn) {
                st.onEndComposition(compStart, compEnd);
                return;
            }
            // Sent for each letter, so a start that comes while a composition is running must not
            // restart it.
            st.onStartComposition();
            s32 a, b;
            TextChange ch;
            // The length composed so far picks the next character: 0 for the first key, 1 for the
            // second. It lands at the composition's end because the previous key left the caret
            // there.
            st.insertTextAtSelection(0, kana + (compEnd - compStart), 1, a, b, ch);
            compEnd = b;
            st.onUpdateComposition(compStart, compEnd);
            // The caret is moved behind the new character, since the next insertion goes to the
            // selection.
            TextSelection caret{compEnd, compEnd, ActiveEnd::End, false};
            st.setSelection(1, &caret);
        });
        return true;
    };

    struct Step {
        u32 vk;
        // Each entry is a start, an end and an atom. Atom 101 gives attribute 1, and 109 gives 9,
        // which is stored as 6. With no entry the composition forms one run with attribute 0.
        std::vector<TextAttrRange> ranges;
        std::u16string text;
        // The composing word is 1 while letters come in and 0 in the record that Return produces,
        // where the text stays the same.
        u32 selStart, selEnd, caret, composing;
        std::vector<ImeRun> runs;
    } steps[] = {
        {'K', {{1, 2, 101}}, u"a\u304Bb", 2, 2, 2, 1, {{1, 2, 1}}},
        // Values above 5 count as 6; ranges past the composition are ignored.
        {'A', {{1, 2, 101}, {2, 3, 109}, {3, 9, 102}}, u"a\u304B\u306Ab", 3, 3, 3, 1, {{1, 2, 1}, {2, 3, 6}}},
        {'M', {}, u"a\u304B\u306A\u3082b", 4, 4, 4, 1, {{1, 4, 0}}},
        {KeyReturn, {}, u"a\u304B\u306A\u3082b", 4, 4, 4, 0, {}},
    };
    for (const Step& st : steps) {
        // Set before the key is injected, because the layer asks for the attributes while the
        // key's edit is handled.
        svc.ranges = st.ranges;
        InjectVk(win, st.vk, true);
        InjectVk(win, st.vk, false);
        auto rs = Records();
        // The eaten key-down reaches nobody; its key-up does.
        EXPECT_TRUE(OfKind(rs, OS_INPUT_KEY_DOWN).empty()) << st.vk;
        EXPECT_EQ(OfKind(rs, OS_INPUT_KEY_UP).size(), 1u);
        // During a composition the caret travels in the composition record, so no separate
        // selection record is sent.
        EXPECT_TRUE(OfKind(rs, OS_INPUT_IME_SELECTION).empty());
        auto comps = OfKind(rs, OS_INPUT_IME_COMPOSITION);
        // Inserting, updating and moving the caret within one edit still give a single record.
        ASSERT_EQ(comps.size(), 1u) << st.vk;
        const Rec& c = comps[0];
        EXPECT_EQ(TextOf(c), st.text);
        // The last two words are sizes in bytes. After the first key the text has 3 characters, so
        // (3 + 1) * 2 = 8, and its one run takes three words, 12.
        const u32 header[] = {st.selStart, st.selEnd, st.caret, st.composing, 0, u32(st.runs.size()),
                              u32(st.text.size() + 1) * 2, u32(st.runs.size()) * 12};
        for (u32 i = 0; i < 8; i++) EXPECT_EQ(Word(c.data.data(), i), header[i]) << st.vk << " word " << i;
        // The runs follow the text and its terminator directly: after the first key they start at
        // 32 + 8 = 40.
        const u8* runs = c.data.data() + 32 + (st.text.size() + 1) * 2;
        for (u32 i = 0; i < st.runs.size(); i++) {
            EXPECT_EQ(Word(runs, i * 3), st.runs[i].start);
            EXPECT_EQ(Word(runs, i * 3 + 1), st.runs[i].end);
            EXPECT_EQ(Word(runs, i * 3 + 2), st.runs[i].attribute);
        }
    }

    // A composition that gave up its first character keeps the caret inside it.
    compStart = 1, compEnd = 1;
    svc.Edit([&](CTextStore& st) {
        st.onStartComposition();
        TextSelection at{1, 1, ActiveEnd::End, true};   // a Korean-style interim character
        st.setSelection(1, &at);
        s32 a, b;
        TextChange ch;
        st.insertTextAtSelection(0, u"\uD55C\uAE00", 2, a, b, ch);
        // The two characters inserted at 1 make the composition [1, 3). The caret is then set back
        // to 1 and the composition shrinks to [2, 3), which leaves the caret outside it.
        st.onUpdateComposition(1, 3);
        TextSelection back{1, 1, ActiveEnd::Start, false};
        st.setSelection(1, &back);
        st.onUpdateComposition(2, 3);
    });
    auto rs = OfKind(Records(), OS_INPUT_IME_COMPOSITION);
    ASSERT_FALSE(rs.empty());
    EXPECT_EQ(Word(rs.back().data.data(), 2), 2u);   // caret moved up to the new start
    ImeCompositionComplete();
    // Completing is a request to the service, which would then end the composition through the
    // store.
    EXPECT_EQ(svc.terminations, 1u);
}

TEST_F(TsfStoreTest, CandidateElementsArePagedAndRecorded) {
    Start();
    std::vector<std::u16string> strings;
    // Strings run from "c A" to "c Y". The blank in each lets the test see that it is removed.
    for (int i = 0; i < 25; i++) strings.push_back(u"c " + std::u16string(1, char16_t(u'A' + i)));
    // In the first row page 2 starts at 18, so 25 - 18 = 7 strings are left. In the second the
    // pages of 12 are cut to 10, and page 1 starts at 10. In the third no page change is flagged,
    // so the pages stay at 12 and just the first 10 strings of page 1 are sent.
    struct Case {
        u32 lang;
        Guid guid;
        std::vector<u32> pages;
        u32 changes, page, count;
        bool hasSelection;
        std::vector<u32> wantPages;
        u32 wantVertical, wantStart, wantSize, wantStrings;
        // The selection is an index into the whole list, not the page, and is passed on unchecked:
        // 11 comes back even for a list of four. Without a selection it is -1.
        s32 wantSelection;
    } cases[] = {
        {0x0411, {}, {0, 9, 18}, CandChangePages, 2, 25, true, {0, 9, 18}, 1, 18, 9, 7, 11},
        {0x0804, {}, {0, 12, 24}, CandChangePages, 1, 25, true, {0, 10, 20}, 1, 10, 10, 10, 11},
        {0x0804, kHorizontalCandidates, {0, 12, 24}, 0, 1, 25, false, {0, 12, 24}, 0, 12, 10, 10, -1},
        {0x0404, kHorizontalCandidates, {0}, 0, 0, 4, true, {0}, 1, 0, 9, 4, 11},
        {0x0412, {}, {0}, 0, 0, 4, true, {0}, 0, 0, 9, 4, 11},
    };
    u32 id = 40;
    for (const Case& c : cases) {
        svc.language = c.lang;
        Element& e = svc.elements[++id];
        e.kind = TextElementKind::Candidates;
        e.guid = c.guid;
        e.pages = c.pages;
        e.changes = c.changes;
        e.page = c.page;
        e.strings.assign(strings.begin(), strings.begin() + c.count);
        e.hasSelection = c.hasSelection;
        e.selection = 11;
        auto rs = ShowCandidates(id);
        EXPECT_EQ(svc.elements[id].pages, c.wantPages) << id;
        // Beginning and then updating an element gives one record, the opening of the list.
        ASSERT_EQ(rs.size(), 1u);
        EXPECT_EQ(rs[0].r.kind, OS_INPUT_IME_CANDIDATE_OPEN);
        const u8* d = rs[0].data.data();
        // Each string on the page takes three units with its terminator, "c", a letter and the
        // zero, so 6 bytes; the seven strings of the first row take 42.
        const u32 header[] = {c.wantVertical, c.count, 1, u32(c.wantSelection), c.wantStart, c.wantSize,
                              c.wantStrings, c.wantStrings * 6};
        for (u32 i = 0; i < 8; i++) EXPECT_EQ(Word(d, i), header[i]) << id << " word " << i;
        // Blanks are dropped from the strings.
        EXPECT_EQ(d[32], u'c');
        // The page's first string shows that the strings begin at the page and not at the list's
        // start: page start 18 gives the letter S.
        EXPECT_EQ(d[34], u'A' + c.wantStart);
        // Later updates change the list; the end closes it.
        svc.ui->updateElement(id);
        svc.ui->endElement(id);
        rs = Records();
        ASSERT_EQ(rs.size(), 2u);
        EXPECT_EQ(rs[0].r.kind, OS_INPUT_IME_CANDIDATE_CHANGE);
        EXPECT_EQ(rs[1].r.kind, OS_INPUT_IME_CANDIDATE_CLOSE);
    }

    // Selecting and closing reach the list that is shown, and only then.
    ImeCandidateSelect(0, 3);
    ImeCandidateClose(0);
    // The last list has ended, so selecting and closing reach no element and are dropped.
    EXPECT_TRUE(svc.selects.empty());
    ShowCandidates(id);
    ImeCandidateSelect(0, 3);
    ImeCandidateClose(0);
    EXPECT_EQ(svc.selects, (std::vector<std::pair<u32, u32>>{{id, 3}}));
    EXPECT_EQ(svc.aborts, (std::vector<u32>{id}));

    // The keyboard profile without layout flag.
    svc.profiles->onActivated(TextProfile{true, true, false, 0x0412, kProfileWithoutLayoutFlag});
    // The fake merely noted the abort and the element was not ended, so the list still counts as
    // shown and the update gives a change.
    svc.ui->updateElement(id);
    auto rs = OfKind(Records(), OS_INPUT_IME_CANDIDATE_CHANGE);
    ASSERT_EQ(rs.size(), 1u);
    // This word was 1 in every case above and falls to 0 under this profile.
    EXPECT_EQ(Word(rs[0].data.data(), 2), 0u);
}

TEST_F(TsfStoreTest, ReadingElementsAndOwnWindowMode) {
    Start();
    // A reference into the map, so changes made in the loop are what the fake answers with.
    Element& r = svc.elements[5];
    r.kind = TextElementKind::Reading;
    r.reading = u"\u3105\u3106\u3107";
    struct Case {
        bool vertical, hasError;
        u32 error;
        u32 wantHorizontal;
        // The caret is the error index when it lies inside the three characters. Index 3 is past
        // the last one and counts as none, -1, as does a missing error.
        s32 wantCaret;
    } cases[] = {{false, true, 1, 1, 1}, {true, false, 0, 0, -1}, {false, true, 3, 1, -1}};
    for (const Case& c : cases) {
        r.vertical = c.vertical, r.hasError = c.hasError, r.error = c.error;
        EXPECT_FALSE(svc.ui->beginElement(5));
        svc.ui->updateElement(5);
        svc.ui->endElement(5);
        auto rs = Records();
        // One record for begin and update together, and one for the end.
        ASSERT_EQ(rs.size(), 2u);
        ASSERT_EQ(rs[0].r.kind, OS_INPUT_IME_READING);
        const u8* d = rs[0].data.data();
        EXPECT_EQ(Word(d, 0), c.wantHorizontal);
        EXPECT_EQ(Word(d, 1), 3u);
        EXPECT_EQ(s32(Word(d, 2)), c.wantCaret);
        // Each character takes a full word here, so three of them make 12 bytes, unlike the
        // two-byte units of the composition text.
        EXPECT_EQ(Word(d, 3), 12u);
        EXPECT_EQ(Word(d, 4), 0x3105u);
        EXPECT_EQ(rs[1].r.kind, OS_INPUT_IME_READING_END);
    }
    // Unknown elements show themselves.
    EXPECT_TRUE(svc.ui->beginElement(77));

    // The input method's own windows: elements show and nothing is recorded;
    // the switch ends the composition.
    svc.elements[6].kind = TextElementKind::Candidates;
    svc.elements[6].strings = {u"x"};
    ImeSetUiLessMode(0);
    // Changing the mode ends a running composition because its elements would otherwise change
    // owner halfway.
    EXPECT_EQ(svc.terminations, 1u);
    EXPECT_TRUE(svc.ui->beginElement(6));
    EXPECT_TRUE(svc.ui->beginElement(5));
    // The service goes on calling update and end for elements it shows itself, so the layer must
    // take the calls without recording them.
    for (u32 e : {5u, 6u}) {
        svc.ui->updateElement(e);
        svc.ui->endElement(e);
    }
    EXPECT_TRUE(Records().empty());
    ImeSetUiLessMode(0);
    // Setting the mode it already has changes nothing and ends no composition.
    EXPECT_EQ(svc.terminations, 1u);
    ImeSetUiLessMode(1);
    EXPECT_EQ(svc.terminations, 2u);
}

TEST_F(TsfStoreTest, FormattedTextAttributesAndExtents) {
    Start();
    ImeCompositionSetText(u"hi there", 8);
    ImeSetTextExtent(Rect{10, 20, 60, 40});
    CTextStore& s = *svc.store;
    CTextData* data = nullptr;
    EXPECT_EQ(s.getFormattedText(0, -1, &data), TextResult::NoLock);
    Rect screen;
    bool clipped;
    EXPECT_EQ(s.getTextExtent(0, 0, 1, screen, clipped), TextResult::NoLock);
    // The view is checked before the lock: a wrong view gives InvalidArg even though no lock is
    // held.
    EXPECT_EQ(s.getTextExtent(1, 0, 1, screen, clipped), TextResult::InvalidArg);
    EXPECT_EQ(s.getScreenExtent(0, screen), TextResult::Ok);
    EXPECT_EQ(screen, (Rect{50, 40, 250, 140}));
    svc.Edit([&](CTextStore& st) {
        // The data object is a copy that outlives the lock; the test owns the reference and
        // releases it below.
        EXPECT_EQ(st.getFormattedText(3, -1, &data), TextResult::Ok);
        EXPECT_EQ(st.getTextExtent(0, 0, 1, screen, clipped), TextResult::Ok);
        // The extent is given in client coordinates and returned in screen ones: (10 + 50, 20 +
        // 40) to (60 + 50, 40 + 40).
        EXPECT_EQ(screen, (Rect{60, 60, 110, 80}));
        EXPECT_FALSE(clipped);
    });
    ImeSetTextExtent(Rect{150, 20, 260, 40});
    svc.Edit([&](CTextStore& st) {
        st.getTextExtent(0, 0, 1, screen, clipped);
        // The right edge is 260 + 50 = 310 on screen, past the window's 250.
        EXPECT_TRUE(clipped);
    });
    ASSERT_NE(data, nullptr);

    // The data object holds "there" with its terminator.
    const u8 want[] = {'t', 0, 'h', 0, 'e', 0, 'r', 0, 'e', 0, 0, 0};
    DataBlock block;
    // getData allocates the block, and the caller frees it with MemFree.
    ASSERT_EQ(data->getData(DataRequest{}, block), TextResult::Ok);
    ASSERT_EQ(block.size, sizeof want);
    EXPECT_EQ(0, std::memcmp(block.block, want, sizeof want));
    MemFree(block.block);
    // The text needs (5 + 1) * 2 = 12 bytes, so 11 is one too few.
    u8 small[11], room[16] = {};
    struct Case {
        DataRequest request;
        u8* block;
        size_t size;
        // The two calls can differ. The query doesn't know the buffer, so a small one still gets
        // Ok, and it refuses aspect 0x2, which getDataHere accepts.
        TextResult here, query;
    } cases[] = {
        {{}, room, sizeof room, TextResult::Ok, TextResult::Ok},
        {{}, small, sizeof small, TextResult::MediumFull, TextResult::Ok},
        {{1}, room, sizeof room, TextResult::BadFormat, TextResult::BadMedium},
        {{DataFormatText, DataAspectContent, 0x4}, room, sizeof room, TextResult::BadMedium,
         TextResult::BadMedium},
        {{DataFormatText, 0x2}, room, sizeof room, TextResult::Ok, TextResult::BadAspect},
    };
    for (const Case& c : cases) {
        DataBlock b{0, c.block, c.size};
        EXPECT_EQ(data->getDataHere(c.request, b), c.here);
        EXPECT_EQ(data->queryGetData(c.request), c.query);
    }
    // The failing cases wrote nothing over the text that the accepted ones put there.
    EXPECT_EQ(0, std::memcmp(room, want, sizeof want));
    EXPECT_EQ(data->getData(DataRequest{1}, block), TextResult::InvalidArg);
    DataRequest canon;
    // The canonical request is the same format with the device mark cleared, since the text
    // doesn't depend on a device.
    EXPECT_EQ(data->canonicalFormat(DataRequest{DataFormatText, 1, 1, true}, canon), TextResult::SameFormat);
    EXPECT_FALSE(canon.forDevice);
    EXPECT_EQ(data->release(), 0u);

    // Attributes: the supported ones asked for, in table order, once each.
    const u32 ids[] = {TextAttrVerticalWriting, 99, TextAttrServiceAtom};
    // Position 9 is past the eight characters of the text.
    EXPECT_EQ(s.requestAttrsAtPosition(9, 3, ids, 0), TextResult::InvalidPos);
    EXPECT_EQ(s.requestSupportedAttrs(0, 3, ids), TextResult::Ok);
    TextAttrValue vals[4];
    u32 n = 0;
    // Room for one value returns the first and keeps the second for the next call. The service
    // atom comes first though it was asked for last, and the unsupported id 99 is skipped.
    EXPECT_EQ(s.retrieveRequestedAttrs(1, vals, n), TextResult::Ok);
    ASSERT_EQ(n, 1u);
    EXPECT_EQ(vals[0].id, u32(TextAttrServiceAtom));
    EXPECT_EQ(vals[0].value, s32(kNullAtom));
    EXPECT_EQ(s.retrieveRequestedAttrs(4, vals, n), TextResult::Ok);
    ASSERT_EQ(n, 1u);
    EXPECT_EQ(vals[0].id, u32(TextAttrVerticalWriting));
    EXPECT_EQ(vals[0].type, TextAttrValue::Type::Bool);
    EXPECT_EQ(s.retrieveRequestedAttrs(4, vals, n), TextResult::Ok);
    // Values are handed out once, so a further call finds none.
    EXPECT_EQ(n, 0u);
    EXPECT_FALSE(s.queryInsertEmbedded());
    u32 dyn, stat;
    s.getStatus(dyn, stat);
    EXPECT_EQ(stat, u32(TextStatusRegions));
}

TEST_F(TsfStoreTest, ShutdownLeavesAKeptStoreSafe) {
    Start();
    svc.store->addRef();   // a service that keeps the store a little longer
    // Kept apart because popContexts clears the fake's own pointer during the shutdown.
    CTextStore* store = svc.store;
    ImeInputDestroy(win);
    EXPECT_TRUE(svc.live.empty());
    // The one reference left is the one added above, so the layer and the fake have both let go.
    EXPECT_EQ(svc.storeRefsAtPop, 1u);
    TextResult session;
    // The kept store has lost its sink, so it refuses the lock instead of calling into a layer
    // that is gone.
    EXPECT_EQ(store->requestLock(TextLockRead, &session), TextResult::Unexpected);
    EXPECT_EQ(store->release(), 0u);
}

}  // namespace

/*
 * Runs the account screen as a small state machine and fills its content page. The style bits and
 * the account type choose the state the screen opens in; a table of rows then says which children
 * belong to which states, and Show redraws the screen from the current state. Clicking a type
 * button records a next state, and the Next button acts on it, mostly by opening the account web
 * page. The content page first turns the account's access bits and counts into two plain lists of
 * lines, and then makes frames from them. Its store link travels up through the screen to the
 * parent as a different code.
 */
#include "ui/account/ActEdit.h"

#include "base/rtl/EdAssert.h"
#include "const/ConstChapter.h"
#include "engine/controls/CtlBtn.h"
#include "engine/controls/CtlDef.h"
#include "engine/controls/CtlFrameList.h"
#include "engine/controls/CtlText.h"
#include "engine/controls/CtlTextMl.h"
#include "engine/controls/CtlView.h"
#include "frames/FrApi.h"
#include "frames/FrForm.h"
#include "frames/FrMsg.h"
#include "frames/FrRelation.h"
#include "frames/FrText.h"
#include "net/gc/GcApi.h"
#include "text/TextApi.h"
#include "ui/UiCtlDefInstance.h"
#include "ui/UiApi.h"
#include "ui/account/ActEdContentTables.h"
#include "ui/account/ActPages.h"
#include "ui/account/UiInterfaceState.h"
#include "ui/controls/UiCtlBorder.h"
#include "ui/controls/UiCtlDlg.h"

namespace IActEdit {

constexpr u32 kStates = 24;
constexpr u32 kClassStyle = 0x80;
constexpr u32 kEscapeStyle = 0x800, kEnterStyle = 0x1000, kTypeStyle = 0x10000;
constexpr u32 kClicked = 6;
constexpr u32 kWebNoticeReport = 65;
constexpr u32 kAccountPage = 17, kZanthirPage = 34, kBillingPage = 31;

// A state becomes one bit of a u32 mask, so states must stay below 32; the highest one used in the
// masks is 23.
constexpr u32 Bit(u32 s) { return 1u << s; }
constexpr u32 kAll = ~0u;
// The states with type buttons. EntryState picks one of these four from the account type when no
// style bit or content-only type takes precedence.
constexpr u32 kAccountPages = Bit(15) | Bit(18) | Bit(19) | Bit(21);
constexpr u32 kShown = Bit(13) | Bit(15) | Bit(16) | Bit(18) | Bit(19) | Bit(21) | Bit(23);

// The state object is made with the instance, before OnAttach sets its current state.
struct Screen : UiCtlInstance {
    UiInterfaceState state = UiInterfaceStateCreate(kStates);
};

// The notice that such changes are made on the account web site; it tells
// the screen each time it shows.
class CWebNotice final : public UiCtlDefInstance {
public:
    void OnAttach(uintptr_t) override {
        ActPagesText(frameId, 1, u"Title", 0x9000, 97913, 8);
        FrameApplyLayout(frameId, u"ActEditWeb");
        FramePushHandler(frameId, ActCtlBorderArtProc, 9);
        FrameNotifyParent(frameId, kWebNoticeReport, 0, 0);
    }
    void OnShow(uintptr_t w) override {
        if (w) FrameNotifyParent(frameId, kWebNoticeReport, 0, 0);
    }
};

// The makers share one signature so that kRows can hold them as function pointers. They return the
// frame they made.
u32 MakeBar(u32 p, u32 id, const char16_t* name) { return ActPagesBottomBar(p, id, name); }
u32 MakeCancel(u32 p, u32 id, const char16_t* name) { return ActPagesButton(p, id, name, kEscapeStyle, 24); }
u32 MakeNext(u32 p, u32 id, const char16_t* name) { return ActPagesButton(p, id, name, kEnterStyle, 28); }
u32 MakeReset(u32 p, u32 id, const char16_t* name) { return ActPagesButton(p, id, name, kEnterStyle, 31); }
u32 MakeTitle(u32 p, u32 id, const char16_t* name) { return ActPagesTitle(p, id, name); }
u32 MakeNotice(u32 p, u32 id, const char16_t* name) { return FrameCreate(p, 0, id, UiCtlBind<CWebNotice>::Proc, 0, name); }
u32 MakeExplain(u32 p, u32 id, const char16_t* name) {
    const u32 t = ActPagesText(p, id, name, 0, 136, 8);
    FramePushHandler(t, ActCtlBorderArtProc, 8);
    return t;
}
u32 MakeTypeName(u32 p, u32 id, const char16_t* name) { return ActPagesButton(p, id, name, kTypeStyle, 137); }
u32 MakeTypePassword(u32 p, u32 id, const char16_t* name) { return ActPagesButton(p, id, name, kTypeStyle, 140); }
u32 MakeTypeAddress(u32 p, u32 id, const char16_t* name) { return ActPagesButton(p, id, name, kTypeStyle, 138); }
u32 MakeBorder(u32 p, u32 id, const char16_t* name) { return ActPagesBorder(p, id, name, 0); }
// The text can carry a link; OnChild answers it when the link's parameter is 1.
u32 MakeZanthir(u32 p, u32 id, const char16_t* name) {
    const u32 t = FrameCreate(p, 0, id, CtlTextMlProc, 0, name);
    CtlTextMlSetText(t, TextChars(TextGet(41047)));
    return t;
}
u32 MakeContent(u32 p, u32 id, const char16_t* name) { return FrameCreate(p, 0, id, ActEdContentProc, 0, name); }

constexpr ActPageRow kRows[] = {
    {kActEditBottomBar, u"BottomBar", MakeBar, kAll, -1, false, false, false},
    {kActEditBtnCancel, u"BtnCancel", MakeCancel, kShown, 1, false, false, false},
    {kActEditBtnNext, u"BtnNext", MakeNext, kAccountPages, 1, false, true, false},
    {kActEditBtnReset, u"BtnReset", MakeReset, Bit(13), 1, false, true, false},
    {kActEditTitle, u"TopBarText", MakeTitle, kAll, 1, false, false, false},
    {kActEditWebNotice, u"PasswordReset", MakeNotice, Bit(13), 0, true, false, true},
    {kActEditTypeExplain, u"TypeExplainText", MakeExplain, kAccountPages, -1, false, false, true},
    {kActEditTypeAccountName, u"TypeAccountNameBtn", MakeTypeName, Bit(15), 0, false, false, false},
    {kActEditTypePassword, u"TypePasswordBtn", MakeTypePassword, kAccountPages, 0, false, false, false},
    {kActEditTypeAddress, u"TypeAddressBtn", MakeTypeAddress, kAccountPages, 0, false, false, false},
    {kActEditBorder, u"Border", MakeBorder, Bit(15) | Bit(16) | Bit(18) | Bit(19) | Bit(21), 0, false, false, false},
    {kActEditZanthir, u"ZanthirExplain", MakeZanthir, kAccountPages, 1, false, false, false},
    {kActEditContent, u"Content", MakeContent, Bit(16) | Bit(23), 0, false, false, true},
};
constexpr u32 kRowCount = sizeof kRows / sizeof kRows[0];

// The states not named here, among them the change states 2 to 11, share the default title.
u32 TitleOf(s32 state) {
    switch (state) {
        case 13: return 339;
        case 15: return 149;
        case 16: return 47370;
        case 18: return 151;
        case 19: return 150;
        case 21: return 153;
        case 23: return 154;
        default: return 348;
    }
}

// States 18 and 19 share one layout although their titles differ. The notice and content states
// 13, 16 and 23 fall to the base layout.
const char16_t* FormOf(s32 state) {
    switch (state) {
        case 15: return u"ActEdit-TypeDefault";
        case 21: return u"ActEdit-TypeZanthir";
        case 18:
        case 19: return u"ActEdit-TypeCoin";
        default: return u"ActEdit-Base";
    }
}

// The style bits come before the account type, and the content page wins when both bits are set.
// Types 10 and 12 go straight to the content page as state 16, the same page that state 23 shows
// under another title.
s32 EntryState(u32 style) {
    if (style & kActEditStyleAfterLogin) return 23;
    if (style & kActEditStyleReset) return 13;
    switch (GcGetAccountType()) {
        case 4:
        case 13: return 19;
        case 8: return 21;
        case 9: return 18;
        case 10:
        case 12: return 16;
        default: return 15;
    }
}


// Title and form are derived from state.current, so the state has to be changed before this is
// called.
void Show(u32 f, const Screen& s) {
    ActPagesShow(f, kRows, kRowCount, s.state, kActEditTitle, TitleOf(s.state.current), FormOf(s.state.current));
}

// This records a choice without leaving the page: current stays as it is, so the title and the
// form do too. The choice takes effect when Next is clicked.
void SetNext(u32 f, Screen& s, s32 next) {
    UiInterfaceStateSetNext(s.state, next);
    Show(f, s);
}

void OnChild(u32 f, Screen& s, const FrNotifyInfo* n) {
    const s32 current = s.state.current;
    switch (n->childId) {
        case kActEditTypeAccountName:
            if (n->code == kClicked) SetNext(f, s, 11);
            break;
        case kActEditTypePassword:
            // The next state depends on the page the button sits on. State 18 leads to 7, state 19
            // to 6, and the others to 3.
            if (n->code == kClicked) SetNext(f, s, current == 18 ? 7 : current == 19 ? 6 : 3);
            break;
        case kActEditTypeAddress:
            // On pages 18 and 19 this leads to the same next state as the password button, 7 and
            // 6. Page 21 has its own target, 10.
            if (n->code == kClicked) SetNext(f, s, current == 18 ? 7 : current == 19 ? 6 : current == 21 ? 10 : 2);
            break;
        case kActEditBtnNext: {
            if (n->code != kClicked) break;
            // The targets set by the type buttons are 2, 3, 6, 7, 10 and 11, so they fall in the
            // range below and open the web page. A next state outside it is entered if it is
            // valid.
            const s32 next = UiInterfaceStateGetNext(s.state);
            // Such changes are made on the account web site: the screen stays.
            if (next >= 2 && next <= 11) {
                UiOpenUrlById(kAccountPage);
            } else if (UiInterfaceStateIsValid(s.state, next)) {
                // The move has to come before Show, which takes the title and the form from the
                // current state.
                UiInterfaceStateGoNext(s.state);
                Show(f, s);
            }
            break;
        }
        case kActEditBtnCancel:
            if (n->code == kClicked) {
                // The screen fades and tells its parent, but does not destroy itself here.
                ActPagesFadeOut(f);
                FrameNotifyParent(f, kActEditNotifyClosed, 0, 0);
            }
            break;
        case kActEditZanthir:
            if (n->code == CTL_TEXT_ML_NOTIFY_LINK && n->wparam == 1) UiOpenUrlById(kZanthirPage);
            break;
        case kActEditContent:
            // The content page sends code 6 for its store link. Passed on unchanged, it would tell
            // the parent that the screen had closed, so it becomes 7.
            if (n->code == kActEditNotifyClosed) FrameNotifyParent(f, kActEditNotifyStore, 0, 0);
            break;
        default: break;
    }
}

// ---- the content page

u32 DefaultKindCount(u32 kind) { return GcGetAccountIdCount(kind); }

// A table line puts the chapter's name into the line's text. Otherwise a line with a count goes
// through text 120, with the number in slot 1 and the kind's text in slot 10, and a plain line
// shows its text as it is. The table test comes first, so withCount has no effect on such a line.
// The key is the line's index in its list.
void AddLine(u32 list, u32 key, const ActContentLine& line) {
    const u16* text;
    if (line.fromTable) {
        text = TextFormat(line.text, {TextCoded(10, TextGet(ConstChapterGetName(line.chapter)))});
    } else if (line.withCount) {
        text = TextFormat(120, {TextNum(1, line.count), TextCoded(10, TextGet(line.text))});
    } else {
        text = TextGet(line.text);
    }
    const u32 item = CtlFrameListAddItem(list, 0, key, ActCtlListLineProc, 0);
    if (item) CtlTextSetText(item, TextChars(text));
}

u32 MakeList(u32 f, u32 id, const char16_t* name) {
    // The view gets the address of this local, which is valid only until MakeList returns.
    CtlViewCreate content{0, CtlFrameListProc, 0};
    const u32 view = FrameCreate(f, 0x8000, id, UiCtlViewProc, uintptr_t(&content), name);
    FramePushHandler(view, UiCtlBorderProc, 4);
    return view;
}

void BuildContent(u32 f) {
    const ActAccount account{s32(GcGetAccountCode()), GcGetAccountType(), GcGetAccountAccess(0),
                             GcGetAccountAccess2(0)};
    ActContentLists lists;
    // The lists are complete before the first frame is made, so the counts are asked once and the
    // loops below just copy lines into frames.
    ActEdContentBuildLists(account, DefaultKindCount, &lists);
    ActPagesText(f, kActEdContentMajorText, u"TextMajor", 0, 126, 8);
    const u32 major = MakeList(f, kActEdContentMajor, u"ListMajor");
    ActPagesText(f, kActEdContentMinorText, u"TextMinor", 0, 127, 8);
    const u32 minor = MakeList(f, kActEdContentMinor, u"ListMinor");
    for (u32 i = 0; i < lists.majorCount; ++i) AddLine(major, i, lists.major[i]);
    for (u32 i = 0; i < lists.minorCount; ++i) AddLine(minor, i, lists.minor[i]);
    // These two account types get a billing link in place of the store link. The child id differs
    // as well, because CContent::OnAnswer tells the two links apart by it.
    const bool billing = account.type == 10 || account.type == 12;
    const u32 store = FrameCreate(f, 0, billing ? kActEdContentBilling : kActEdContentStore, CtlTextMlProc, 0,
                                  billing ? u"ChinaBilling" : u"TextStore");
    CtlTextMlSetText(store, TextChars(TextGet(billing ? 59769 : 53716)));
    FrameApplyLayout(f, u"ActEdContent");
    FramePushHandler(f, ActCtlBorderArtProc, 1);
}

class CScreen : public Screen {
public:
    static void OnClassQuery(FrClassQuery* q) {
        // The base fills in its style first; the extra bit is then added to it, so the base's bits
        // are kept.
        UiCtlDefInstance::OnClassQuery(q);
        *q->style |= kClassStyle;
    }
    void OnAttach(uintptr_t) override {
        const u32 style = FrameTestStyle(frameId, kActEditStyleAfterLogin | kActEditStyleReset);
        // The start state is chosen here, when the frame is attached, and Show needs it set.
        UiInterfaceStateSetCurrent(state, EntryState(style));
        Show(frameId, *this);
    }
    void OnChildNotify(uintptr_t w) override { OnChild(frameId, *this, reinterpret_cast<const FrNotifyInfo*>(w)); }
};

}  // namespace IActEdit

using namespace IActEdit;

// The result follows from the account and the counts alone, with no frames involved. The minor
// list keeps a fixed order: extra content, chapter items, then the counted kinds. The fallback
// lines depend on what was added before them, so they have to stay at the end.
void ActEdContentBuildLists(const ActAccount& account, u32 (*kindCount)(u32 kind), ActContentLists* out) {
    *out = ActContentLists{};
    const auto add = [](ActContentLine* lines, u32* count, u32 capacity, const ActContentLine& line) {
        // A line that does not fit is dropped. With the present tables the minor list holds at
        // most 45 + 10 + 133 = 188 lines of its 200, so larger tables need a look at the capacity.
        if (*count < capacity) lines[(*count)++] = line;
    };
    constexpr u32 kMajorCap = sizeof out->major / sizeof out->major[0];
    constexpr u32 kMinorCap = sizeof out->minor / sizeof out->minor[0];
    // These note whether a row was listed with its not-owned text. The campaign rows have no owned
    // bits, so a campaign that applies sets campaignPlain.
    bool campaignPlain = false, chapterPlain = false;
    u32 count = 0;
    const ActContentRow* rows = ActContentRows(1, &count);
    for (u32 i = 0; i < count; ++i) {
        if (!ActContentRowApplies(rows[i], account)) continue;
        const bool owned = ActContentRowOwned(rows[i], account);
        campaignPlain |= !owned;
        add(out->major, &out->majorCount, kMajorCap,
            {owned ? rows[i].ownedText : rows[i].text, rows[i].chapter, 0, true, false});
    }
    for (u32 kind : {0u, 3u}) {
        rows = ActContentRows(kind, &count);
        for (u32 i = 0; i < count; ++i) {
            if (!ActContentRowApplies(rows[i], account)) continue;
            const bool owned = ActContentRowOwned(rows[i], account);
            if (kind == 3) chapterPlain |= !owned;
            add(out->minor, &out->minorCount, kMinorCap,
                {owned ? rows[i].ownedText : rows[i].text, rows[i].chapter, 0, true, false});
        }
    }
    for (u32 kind = 1; kind <= kActContentKindCount; ++kind) {
        ActContentKind k;
        // A kind without a text is skipped before its count is asked.
        if (!ActContentKindGet(kind, &k) || !k.text) continue;
        const u32 n = kindCount(kind);
        // A count of 0 gives no line. A count of 5 gives one line, not five, and the number is
        // shown just when the kind asks for it.
        if (n) add(out->minor, &out->minorCount, kMinorCap, {k.text, 0, n, false, k.withCount});
    }
    // An unowned chapter item with no campaign listed as unowned adds text 125. With feature bit
    // 28 alone, for example, the minor list gets text 43667 and the major list gets this line. It
    // has to come before the empty test, or the fallback would be added too.
    if (chapterPlain && !campaignPlain) add(out->major, &out->majorCount, kMajorCap, {125, 0, 0, false, false});
    if (out->majorCount == 0) {
        // One fallback is chosen, in order of precedence: the billing types, then a count for kind
        // 68, then one for kind 70, then the general text 123.
        u32 text = 123;
        if (account.type == 10 || account.type == 12) text = 59770;
        else if (kindCount(68)) text = 82857;
        else if (kindCount(70)) text = 91381;
        add(out->major, &out->majorCount, kMajorCap, {text, 0, 0, false, false});
    }
    if (out->minorCount == 0) add(out->minor, &out->minorCount, kMinorCap, {124, 0, 0, false, false});
}

namespace IActEdit {

// The account's content; its links go no further than here.
class CContent final : public UiCtlDefInstance {
public:
    void OnAttach(uintptr_t) override { BuildContent(frameId); }
    // True stops the message here, so a link from a child with another id is swallowed as well.
    // Other messages return false and are left to the normal handling.
    bool OnAnswer(const FrMsgInfo* info, uintptr_t w, uintptr_t) {
        const auto* n = reinterpret_cast<const FrNotifyInfo*>(w);
        if (info->code != FrMsgChildNotify || n->code != CTL_TEXT_ML_NOTIFY_LINK) return false;
        if (n->childId == kActEdContentStore) FrameNotifyParent(frameId, kActEditNotifyClosed, 0, 0);
        else if (n->childId == kActEdContentBilling) UiOpenUrlById(kBillingPage);
        return true;
    }
};

}  // namespace IActEdit

u32 ActEdContentProc(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
    return UiCtlBind<CContent>::Proc(info, w, l);
}

s32 ActEditGetState(u32 frame) {
    // The handler test comes before the instance is read, because another kind of frame would have
    // other data in that place.
    if (!frame || !FrameHasHandler(frame, ActEditProc)) return -1;
    const Screen* s = UiCtlInstanceOf<CScreen>(frame, ActEditProc);
    return s ? s->state.current : -1;
}

s32 ActEditGetNext(u32 frame) {
    if (!frame || !FrameHasHandler(frame, ActEditProc)) return -1;
    const Screen* s = UiCtlInstanceOf<CScreen>(frame, ActEditProc);
    // The next state is asked only once a current state is set; until then the answer is -1, the
    // same as for a wrong frame.
    return s && s->state.current >= 0 ? UiInterfaceStateGetNext(s->state) : -1;
}

u32 ActEditProc(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
    return UiCtlBind<CScreen>::Proc(info, w, l);
}

/*
 * Runs three store form pages that check typed input as it changes and copy it into a request form
 * when the store frame asks. On the two requirement pages a change notification leads to Check,
 * which tests one group of fields and passes the result to Set; Set updates that group's marker
 * and bit and tells the parent whether the set is complete. The link page has no bits and reports
 * only whether both of its fields hold text. The two requirement pages write different members of
 * the same StoreNewAccountForm, so both must be asked before the form is complete. The rules for
 * names, passwords, phones and ages are free functions that touch no frame.
 */
#include "ui/store/StoreAccount.h"

#include <cstdio>
#include <initializer_list>
#include <iterator>

#include "base/rtl/Str.h"
#include "base/rtl/Time.h"
#include "const/ConstTime.h"
#include "engine/controls/CtlBtn.h"
#include "engine/controls/CtlDropList.h"
#include "engine/controls/CtlEdit.h"
#include "engine/controls/CtlImg.h"
#include "frames/FrApi.h"
#include "frames/FrKey.h"
#include "frames/FrMouse.h"
#include "frames/FrMsg.h"
#include "frames/FrRelation.h"
#include "net/gc/GmName.h"
#include "text/TextApi.h"
#include "ui/UiCtlInstance.h"
#include "ui/controls/UiCtlBtn.h"
#include "ui/controls/UiCtlLabelEdit.h"
#include "ui/store/Store.h"
#include "ui/store/StoreCheckout.h"
#include "ui/store/StoreCtl.h"
#include "ui/store/StoreError.h"
#include "ui/store/StoreStates.h"

namespace IStoreAccount {

// Message code that only the two requirement pages answer, with their current bits.
// StoreAccountRequirements sends it.
constexpr u32 kRequirementsQuery = 0x7FFF0020;
constexpr u32 kStyleIme = 0x8000, kStyleLettersDigits = 0x200800, kStyleSecret = 0x400000 | 0x100000;
// Has two roles: the state list's code that opens the free-text state field, and the state code
// written to the form for countries other than "US".
constexpr char16_t kOther[] = u"Ot";

// ASCII letters only. An accented letter is therefore no letter here, which stops it from starting
// a name or password but lets it count as the non-letter a password needs.
bool Letter(char16_t c) {
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
}

char16_t Fold(char16_t c) {
    return c >= u'A' && c <= u'Z' ? char16_t(c + 32) : c;
}

// Takes the destination as an array so that its size comes from the type and the limit always
// matches the buffer. A plain pointer does not compile here.
template <size_t N>
void Read(u32 page, u32 id, char16_t (&field)[N]) {
    StoreFieldText(page, id, field, N);
}

void Wipe(u32 page, std::initializer_list<u32> ids) {
    for (u32 id : ids) StoreFieldSet(page, id, u"");
}

// The lambda captures nothing, so it converts to an ordinary frame procedure; it passes each
// message on to the default handling.
u32 Border(u32 page) {
    const u32 border = FrameCreate(page, 0, 0, [](const FrMsgInfo* i, uintptr_t w, uintptr_t l) { return FrameDefProc(i, w, l); },
                                   0, nullptr);
    FrameSetMouseFlags(border, 0, ~0u);
    return border;
}

// A missing child counts as not checked.
bool Checked(u32 page, u32 id) {
    const u32 b = StoreChild(page, id);
    return b && CtlBtnIsChecked(b);
}

// The message carries the address of the by-value parameter, so the pointer is good only until
// this call returns.
void LabelColour(u32 page, u32 id, u32 colour) {
    if (const u32 field = StoreChild(page, id)) FrameSendMessage(field, UI_LABEL_EDIT_MSG_LABEL_COLOR, uintptr_t(&colour), 0);
}

void Today(u32* year, u32* month, u32* day) {
    OsTimeFields now{};
    OsTimeFileTimeToFields(&now, TimeGetFileTime());
    *year = now.year, *month = now.month, *day = now.day;
}

// ---- LinkExisting ----

class Link final : public UiCtlInstance {
public:
    void OnAttach(uintptr_t) override {
        const u32 f = frameId;
        Border(f);
        StoreCreateText(f, 6, 0, 34850, 0);
        StoreCreateButton(f, kStoreLinkRadioLink, CTL_BTN_RADIO | CTL_BTN_GROUP_FIRST, 34852);
        StoreCreateButton(f, kStoreLinkRadioCreate, CTL_BTN_RADIO, 34851);
        StoreCreateField(f, kStoreLinkAccount, 0, 34877, 35);
        StoreCreateField(f, kStoreLinkPassword, 0x400000, 172, 15);
        FrameCreate(f, 0, 5, CtlImgProc, 0, nullptr);
        LabelColour(f, kStoreLinkAccount, kStoreLabelGrey);
        LabelColour(f, kStoreLinkPassword, kStoreLabelGrey);
        // The broadcast lets the page bring its fields back in line with the radio buttons;
        // OnControl handles it.
        FrameRegisterNotify(f, STORE_MSG_LINK_SHOWN);
    }
    void OnDetach() override { Wipe(frameId, {kStoreLinkPassword}); }
    // Stacks the text, the two radio buttons, the two fields and the image in this order. The
    // width leaves 10 on either side: a client width of 400 gives 380.
    void OnSize(uintptr_t w) override {
        if (const auto* s = reinterpret_cast<const FrSizeMsg*>(w))
            StoreStackLayout(frameId, {6u, 1u, 2u, 3u, 4u, 5u}, 10, 10, s->clientWidth - 20);
    }
    void OnChildNotify(uintptr_t w) override {
        const auto* n = reinterpret_cast<const FrNotifyInfo*>(w);
        if (!n) return;
        const u32 f = frameId;
        if (n->childId == kStoreLinkRadioLink && n->code == CTL_BTN_NOTIFY_CHECKED) {
            // The parent is told first and may destroy this page in response. The frame id was
            // copied to a local for that reason, and nothing of the instance is touched until
            // FrameIsValid has confirmed the page still exists.
            FrameNotifyParent(f, STORE_NOTIFY_CHOICE, 1, 0);
            if (!FrameIsValid(f)) return;
            // Focus goes to the edit box inside the labelled field, not to the field frame that
            // wraps it.
            if (const u32 field = StoreChild(f, kStoreLinkAccount)) FrameSetFocus(StoreChild(field, kUiLabelEditBox));
            Fields(true);
        } else if (n->childId == kStoreLinkRadioCreate && n->code == CTL_BTN_NOTIFY_CHECKED) {
            FrameNotifyParent(f, STORE_NOTIFY_CHOICE, 0, 0);
            if (!FrameIsValid(f)) return;
            // Sends no STORE_NOTIFY_ACTION, unlike Fields(true). With the create choice the parent
            // has only the STORE_NOTIFY_CHOICE value 0 to go by.
            Fields(false);
            FrameSetFocus(0);
        } else if ((n->childId == kStoreLinkAccount || n->childId == kStoreLinkPassword) && n->code == CTL_EDIT_NOTIFY_CHANGED) {
            Complete();
        }
    }
    u32 OnControl(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
        const u32 f = frameId;
        switch (info->code) {
            // This page copies nothing out on STORE_PAGE_FILL; it only blanks the password. Its
            // form is filled by STORE_PAGE_REFRESH, so a refresh that is to carry the password has
            // to come before the fill message.
            case STORE_PAGE_FILL: Wipe(f, {kStoreLinkPassword}); return 0;
            case STORE_PAGE_REFRESH:
                if (auto* form = reinterpret_cast<StoreLinkForm*>(w)) {
                    Read(f, kStoreLinkAccount, form->account);
                    Read(f, kStoreLinkPassword, form->password);
                }
                return 0;
            // With neither radio button checked, the fields stay as they are.
            case STORE_MSG_LINK_SHOWN:
                if (Checked(f, kStoreLinkRadioCreate)) Fields(false);
                else if (Checked(f, kStoreLinkRadioLink)) Fields(true);
                return 0;
            default: return FrameDefProc(info, w, l);
        }
    }

private:
    // Keeps the enabled state and the label colour in step. Enabling also reports completeness
    // again, because the fields may already hold text from an earlier choice.
    void Fields(bool on) {
        const u32 f = frameId;
        for (u32 id : {u32(kStoreLinkAccount), u32(kStoreLinkPassword)}) {
            StoreEnableChild(f, id, on);
            LabelColour(f, id, on ? kStoreLabelLight : kStoreLabelGrey);
        }
        if (on) Complete();
    }
    // Reports 1 only when both fields have text; an account name with an empty password gives 0.
    // No format rule is applied to an existing account.
    void Complete() {
        const u32 f = frameId;
        FrameNotifyParent(f, STORE_NOTIFY_ACTION, StoreFieldLength(f, kStoreLinkAccount) && StoreFieldLength(f, kStoreLinkPassword) ? 1 : 0, 0);
    }
};

// ---- Requirement pages ----

class Requirements : public UiCtlInstance {
public:
    // One bit for each requirement, set while it is met. Bits start clear, so nothing counts as
    // met before its first Check.
    u32 bits = 0;

protected:
    // Records one result and reports the whole set. With all = 7 and bits = 3, Set(4, true, 7)
    // makes 7 and sends 1; a later Set(1, false, 7) makes 6 and sends 0. The parent is notified on
    // every call, even when nothing changed.
    void Set(u32 bit, bool met, u32 all) {
        const u32 marker = StoreChild(frameId, firstMarker + Index(bit));
        // Markers take the inverted value: 0 for met, 1 for not met. A missing marker does not
        // stop the bit from being counted.
        if (marker) FrameSendMessage(marker, STORE_MARKER_MSG_SET, met ? 0 : 1, 0);
        bits = met ? bits | bit : bits & ~bit;
        FrameNotifyParent(frameId, STORE_NOTIFY_ACTION, bits == all ? 1 : 0, 0);
    }
    // Turns a single bit into its position by counting shifts: 1 gives 0, 4 gives 2, 16 gives 4.
    // Marker ids must therefore run in the same order as the bits.
    static u32 Index(u32 bit) {
        u32 i = 0;
        while (bit > 1) bit >>= 1, ++i;
        return i;
    }
    // Each derived page must set this before its first Check, or Set would address the wrong
    // children.
    u32 firstMarker = 0;
};

// ---- CreateLogin ----

class Login final : public Requirements {
public:
    void OnAttach(uintptr_t) override {
        const u32 f = frameId;
        firstMarker = kStoreLoginFirstMarker;
        Border(f);
        StoreCreateText(f, 7, 0x2000, 40396, 0);
        StoreCreateText(f, 8, 0, 34873, 0);
        StoreCreateText(f, 9, 0, 40395, 0);
        StoreCreateText(f, 10, 0, 40394, 0);
        StoreCreateField(f, kStoreLoginName, kStyleLettersDigits, 34877, 12);
        StoreCreateField(f, kStoreLoginPassword, kStyleSecret, 34878, 13);
        StoreCreateField(f, kStoreLoginRepeat, kStyleSecret, 36098, 13);
        StoreCreateField(f, kStoreLoginLong, kStyleIme, 34869, 256);
        StoreCreateField(f, kStoreLoginShort, kStyleIme, 34870, 32);
        StoreCreateButton(f, kStoreLoginCheck, CTL_BTN_CHECK_BOX, 40397);
        // Makes markers 11, 12 and 13, which Set reaches for bits 1, 2 and 4.
        for (u32 i = 0; i < 3; ++i) FrameCreate(f, 0, kStoreLoginFirstMarker + i, StoreMarkerProc, 36300 + i, nullptr);
        // Comes last because each Check reads fields and updates a marker made above. It gives the
        // markers and the parent their starting state before the user types.
        for (u32 bit : {1u, 2u, 4u}) Check(bit);
    }
    void OnDetach() override { Wipe(frameId, {kStoreLoginPassword, kStoreLoginRepeat}); }
    // Each marker id follows the fields it judges: 11 after the name, 12 after the repeated
    // password, 13 after the short text.
    void OnSize(uintptr_t w) override {
        if (const auto* s = reinterpret_cast<const FrSizeMsg*>(w))
            StoreStackLayout(frameId, {7u, 8u, 2u, 11u, 3u, 4u, 12u, 9u, 5u, 6u, 13u, 10u, 1u}, 10, 10, s->clientWidth - 20);
    }
    void OnChildNotify(uintptr_t w) override {
        const auto* n = reinterpret_cast<const FrNotifyInfo*>(w);
        if (!n || n->code != CTL_EDIT_NOTIFY_CHANGED) return;
        switch (n->childId) {
            case kStoreLoginName: Check(1); break;
            // A change to either password field tests the pair again, since the rule compares the
            // two.
            case kStoreLoginPassword:
            case kStoreLoginRepeat: Check(2); break;
            case kStoreLoginLong:
            case kStoreLoginShort: Check(4); break;
            default: break;
        }
    }
    u32 OnControl(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
        if (info->code == kRequirementsQuery) return bits;
        // Fills only the members this page owns; the rest of the form belongs to the CreateNew
        // page and stays untouched.
        if (info->code != STORE_PAGE_FILL) return FrameDefProc(info, w, l);
        auto* a = reinterpret_cast<StoreNewAccountForm*>(w);
        if (!a) return 0;
        const u32 f = frameId;
        Read(f, kStoreLoginName, a->account);
        Read(f, kStoreLoginPassword, a->password);
        Read(f, kStoreLoginLong, a->longText);
        Read(f, kStoreLoginShort, a->shortText);
        a->checkBox = Checked(f, kStoreLoginCheck) ? 1 : 0;
        return 0;
    }

private:
    // Expects 1, 2 or 4. Any value other than 1 or 2 lands in the last branch, which tests the two
    // free texts.
    void Check(u32 bit) {
        const u32 f = frameId;
        bool met = false;
        if (bit == 1) {
            // Room for the field's limit of 12 characters and the terminator; raise both together.
            char16_t name[13];
            Read(f, kStoreLoginName, name);
            met = StoreAccountNameOk(name);
        } else if (bit == 2) {
            char16_t a[16], b[16];
            Read(f, kStoreLoginPassword, a);
            Read(f, kStoreLoginRepeat, b);
            met = StorePasswordOk(a, b);
            // explicit_bzero is used because a compiler may drop a plain memset on buffers that
            // are not read again, leaving the passwords on the stack.
            explicit_bzero(a, sizeof a);
            explicit_bzero(b, sizeof b);
        } else {
            met = StoreFieldLength(f, kStoreLoginLong) >= 3 && StoreFieldLength(f, kStoreLoginShort) > 0;
        }
        // 7 is 1 | 2 | 4, the full set for this page.
        Set(bit, met, 7);
    }
};

// ---- CreateNew ----

struct NewField {
    u32 id, label, style, max;
};
// The limits in the last column are tied to the local buffers in Check: 18 for the phone needs
// phone[19], and 50 for the email has to fit email[64]. A larger limit here needs a larger buffer
// there.
constexpr NewField kNewFields[] = {
    {kStoreNewFirstName, 34867, kStyleIme, 28}, {kStoreNewLastName, 34868, kStyleIme, 28},
    {kStoreNewStreet1, 34872, kStyleIme, 32},   {kStoreNewStreet2, 1, kStyleIme, 32},
    {kStoreNewCity, 36095, kStyleIme, 28},      {kStoreNewPostal, 34887, 0, 12},
    {kStoreNewOtherState, 40399, kStyleIme, 32}, {kStoreNewPhone, 34874, 0, 18},
    {kStoreNewEmail, 34876, 0, 50},
};

// Builds the item text either by handing the number to the formatter or by writing plain decimal
// digits first and inserting them as a string. Days use the first way, years the second.
const char16_t* NumberText(u32 id, u32 n, bool asString) {
    if (!asString) return TextChars(TextFormat(id, {TextNum(1, n)}));
    // The largest u32 has 10 digits, so 12 leaves room for the terminator.
    char text[12];
    std::snprintf(text, sizeof text, "%u", n);
    // Zero-filled, so the loop can stop at the end of the digits without copying a terminator.
    char16_t wide[12] = {};
    for (u32 i = 0; text[i]; ++i) wide[i] = char16_t(text[i]);
    return TextChars(TextFormat(id, {TextStr(7, wide)}));
}

// Lays the personal details out in two columns and tracks five requirements: names, age, address,
// phone and email. The state fields come and go with the chosen country, and the address rule
// follows them.
class New final : public Requirements {
public:
    void OnAttach(uintptr_t) override {
        const u32 f = frameId;
        firstMarker = kStoreNewFirstMarker;
        Border(f);
        const struct {
            u32 id, style, text;
        } texts[] = {{17, 0x2000, 36097}, {18, 0x2000, 34871}, {19, 0, 40398}, {20, 0, 34873}, {21, 0x2000, 34875},
                     {kStoreNewStateLabel, 0x2001, 36096}};
        for (const auto& t : texts) StoreCreateText(f, t.id, t.style, t.text, 0);
        StoreCreateButton(f, kStoreNewRadioA, CTL_BTN_RADIO | CTL_BTN_GROUP_FIRST, 420);
        StoreCreateButton(f, kStoreNewRadioB, CTL_BTN_RADIO, 421);
        // Marker i carries the text for bit 1 << i, so the order of kTexts must match the bits
        // used in Check.
        for (u32 i = 0; i < 5; ++i) {
            static constexpr u32 kTexts[5] = {41043, 44248, 41046, 41045, 41044};
            FrameCreate(f, 0, kStoreNewFirstMarker + i, StoreMarkerProc, kTexts[i], nullptr);
        }
        StoreFillCountryList(StoreCreateDropList(f, kStoreNewCountry));
        StoreFillStateList(StoreCreateDropList(f, kStoreNewState));
        const u32 months = StoreCreateDropList(f, kStoreNewMonth);
        // The item's data is the month number itself, which is what the age check and the form
        // read back. Real values start at 1, leaving 0 to mean that nothing is chosen.
        for (u32 m = 1; m <= 12; ++m) CtlDropListAddItem(months, TextChars(TextGet(ConstTimeGetMonthName(m, 0))), m);
        const u32 days = StoreCreateDropList(f, kStoreNewDay);
        for (u32 d = 1; d <= 31; ++d) CtlDropListAddItem(days, NumberText(4, d, false), d);
        const u32 years = StoreCreateDropList(f, kStoreNewYear);
        u32 year, month, day;
        Today(&year, &month, &day);
        // Ends 13 years back: in 2024 the last year offered is 2011. Adding to y instead of
        // subtracting from year avoids unsigned wrap. Someone whose birthday is still to come this
        // year can pick that year and is then judged by StoreOldEnough.
        for (u32 y = 1900; y + 13 <= year; ++y) CtlDropListAddItem(years, NumberText(8, y, true), y);
        for (const NewField& n : kNewFields) StoreCreateField(f, n.id, n.style, n.label, n.max);
        // Needs the country and state lists filled, because visibility is worked out from their
        // selected codes.
        Shown();
        for (u32 bit : {1u, 2u, 4u, 8u, 16u}) Check(bit);
    }
    void OnDetach() override { Wipe(frameId, {kStoreNewPhone}); }
    void OnSize(uintptr_t w) override {
        const auto* s = reinterpret_cast<const FrSizeMsg*>(w);
        if (!s) return;
        // Each column gets half the width less 20. At 800 the left one spans 10 to 390 and the
        // right one 410 to 790.
        const float half = s->clientWidth / 2;
        StoreStackLayout(frameId, {17u, 18u, 6u, 7u, 8u, 9u, 23u, 19u, 2u, 3u, 4u, 24u, 20u, 15u, 26u, 16u, 27u}, 10, 10, half - 20);
        StoreStackLayout(frameId, {21u, 10u, 11u, 12u, 13u, 1u, 22u, 5u, 14u, 25u}, half + 10, 10, half - 20);
    }
    void OnEnable(uintptr_t) override { Shown(); }
    void OnFontsChanged(uintptr_t) override {
        const u32 f = frameId;
        // The chosen codes are copied before the lists are cleared, since afterwards there is no
        // selection left to ask for. Three units hold a two-letter code and its terminator.
        char16_t country[3], state[3];
        StrCopyW(country, StoreCountryListCode(StoreChild(f, kStoreNewCountry)), 3);
        StrCopyW(state, StoreStateListCode(StoreChild(f, kStoreNewState)), 3);
        if (const u32 list = StoreChild(f, kStoreNewCountry)) {
            FrameSendMessage(list, CTL_DROP_MSG_CLEAR, 0, 0);
            StoreFillCountryList(list);
            StoreCountryListSelect(list, country);
        }
        if (const u32 list = StoreChild(f, kStoreNewState)) {
            FrameSendMessage(list, CTL_DROP_MSG_CLEAR, 0, 0);
            StoreFillStateList(list);
            StoreStateListSelect(list, state);
        }
        // Runs after both selections are restored, as it reads them.
        Shown();
    }
    void OnChildNotify(uintptr_t w) override {
        const auto* n = reinterpret_cast<const FrNotifyInfo*>(w);
        // Drop lists are handled under the same change code as the edit fields.
        if (!n || n->code != CTL_EDIT_NOTIFY_CHANGED) return;
        switch (n->childId) {
            case kStoreNewFirstName:
            case kStoreNewLastName: Check(1); break;
            case kStoreNewMonth:
            case kStoreNewDay:
            case kStoreNewYear:
                Check(2);
                Check(4);
                break;
            case kStoreNewCountry:
            case kStoreNewState:
                // A new country or state can show or hide the free-text state field, which also
                // changes whether the address needs it.
                Shown();
                Check(4);
                break;
            case kStoreNewStreet1:
            case kStoreNewStreet2:
            case kStoreNewCity:
            case kStoreNewPostal:
            case kStoreNewOtherState: Check(4); break;
            case kStoreNewPhone: Check(8); break;
            case kStoreNewEmail: Check(16); break;
            default: break;
        }
    }
    u32 OnControl(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
        if (info->code == kRequirementsQuery) return bits;
        if (info->code != STORE_PAGE_FILL) return FrameDefProc(info, w, l);
        auto* a = reinterpret_cast<StoreNewAccountForm*>(w);
        if (!a) return 0;
        const u32 f = frameId;
        a->birthYear = StoreDropListData(f, kStoreNewYear, 0);
        a->birthMonth = StoreDropListData(f, kStoreNewMonth, 0);
        a->birthDay = StoreDropListData(f, kStoreNewDay, 0);
        a->choice = Checked(f, kStoreNewRadioA) ? 1 : 0;
        Read(f, kStoreNewFirstName, a->firstName);
        Read(f, kStoreNewLastName, a->lastName);
        Read(f, kStoreNewStreet1, a->street1);
        Read(f, kStoreNewStreet2, a->street2);
        Read(f, kStoreNewCity, a->city);
        StrCopyW(a->country, Country(), std::size(a->country));
        // For "US" the list's code is stored, including "Ot" when that is chosen; any other
        // country stores "Ot" whatever the hidden list holds.
        StrCopyW(a->stateCode, Us() ? State() : kOther, std::size(a->stateCode));
        a->region[0] = 0;
        // When the field is not shown, otherState keeps whatever the caller put there.
        if (OtherStateShown()) Read(f, kStoreNewOtherState, a->otherState);
        Read(f, kStoreNewPostal, a->postalCode);
        Read(f, kStoreNewPhone, a->phone);
        Read(f, kStoreNewEmail, a->email);
        return 0;
    }

private:
    const char16_t* Country() const { return StoreCountryListCode(StoreChild(frameId, kStoreNewCountry)); }
    const char16_t* State() const { return StoreStateListCode(StoreChild(frameId, kStoreNewState)); }
    bool Us() const { return StrCmpW(Country(), u"US") == 0; }
    // True only for country "US" with state "Ot". It reads the lists, not the field's visibility,
    // so it is right even before Shown has run.
    bool OtherStateShown() const { return Us() && StrCmpW(State(), kOther) == 0; }

    void Shown() {
        const u32 f = frameId;
        StoreShowChild(f, kStoreNewState, Us());
        StoreShowChild(f, kStoreNewStateLabel, Us());
        StoreShowChild(f, kStoreNewOtherState, OtherStateShown());
    }

    void Check(u32 bit) {
        const u32 f = frameId;
        bool met = false;
        switch (bit) {
            case 1: met = StoreFieldLength(f, kStoreNewFirstName) && StoreFieldLength(f, kStoreNewLastName); break;
            case 2: {
                const u32 y = StoreDropListData(f, kStoreNewYear, 0), m = StoreDropListData(f, kStoreNewMonth, 0),
                          d = StoreDropListData(f, kStoreNewDay, 0);
                u32 ty, tm, td;
                Today(&ty, &tm, &td);
                // A zero part means an unset list, so the date is judged only once all three are
                // chosen.
                met = y && m && d && StoreOldEnough(y, m, d, ty, tm, td);
                break;
            }
            case 4:
                // The second street line is optional. The free-text state counts only while it
                // applies, and the country code "__" does not count as a choice.
                met = StoreFieldLength(f, kStoreNewStreet1) && StoreFieldLength(f, kStoreNewCity) &&
                      StoreFieldLength(f, kStoreNewPostal) &&
                      (!OtherStateShown() || StoreFieldLength(f, kStoreNewOtherState)) &&
                      StrCmpW(Country(), u"__") != 0;
                break;
            case 8: {
                char16_t phone[19];
                Read(f, kStoreNewPhone, phone);
                bool changed = false;
                met = StorePhoneOk(phone, &changed);
                // Writes the filtered number back only when something was removed. If that write
                // raises another change notification, the next pass finds nothing to remove and
                // the cycle ends.
                if (changed) StoreFieldSet(f, kStoreNewPhone, phone);
                explicit_bzero(phone, sizeof phone);
                break;
            }
            case 16: {
                char16_t email[64], out[64];
                Read(f, kStoreNewEmail, email);
                met = email[0] && GmNameCheck(out, email, 64, 0) == 0;
                break;
            }
            // An unknown bit returns before Set, leaving bits and markers alone.
            default: return;
        }
        Set(bit, met, 31);
    }
};

}  // namespace IStoreAccount

using namespace IStoreAccount;

u32 StoreLinkExistingProc(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
    return UiCtlBind<Link>::Proc(info, w, l);
}

u32 StoreCreateNewProc(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
    return UiCtlBind<New>::Proc(info, w, l);
}

u32 StoreCreateLoginProc(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
    return UiCtlBind<Login>::Proc(info, w, l);
}

// Needs at least 5 characters and an ASCII letter first: "ab123" passes, "1abcd" and "abcd" do
// not.
bool StoreAccountNameOk(const char16_t* name) {
    return StrLenW(name) >= 5 && Letter(name[0]);
}

// Needs equal passwords of at least 8 characters that start with a letter and hold a non-letter
// further on. ASCII case is ignored in the comparison, so "Abcdefg1" matches "abcdefG1", while
// "abcdefgh" fails for want of a non-letter.
bool StorePasswordOk(const char16_t* a, const char16_t* b) {
    const u32 n = StrLenW(a);
    // Lengths are compared first, so the loop below can index both strings up to n.
    if (n != StrLenW(b) || n < 8 || !Letter(a[0])) return false;
    for (u32 i = 0; i < n; ++i)
        if (Fold(a[i]) != Fold(b[i])) return false;
    // Index 0 is already known to be a letter. Only positions 1 to 14 are searched for the
    // non-letter.
    for (u32 i = 1; i < n && i < 15; ++i)
        if (!Letter(a[i])) return true;
    return false;
}

// Filters in place: the write index never passes the read index, so no second buffer is needed.
// "555.123.4567" becomes "5551234567" with changed set and 10 digits, which passes; exactly 8
// digits fail.
bool StorePhoneOk(char16_t* phone, bool* changed) {
    u32 out = 0, digits = 0;
    *changed = false;
    for (u32 i = 0; phone[i]; ++i) {
        const char16_t c = phone[i];
        const bool digit = c >= u'0' && c <= u'9';
        const bool kept = digit || c == u' ' || c == u'(' || c == u')' || c == u'+' || c == u'-' || c == u'/' ||
                          c == u'X' || c == u'\\' || c == u'x';
        if (!kept) {
            *changed = true;
            continue;
        }
        digits += digit;
        phone[out++] = c;
    }
    phone[out] = 0;
    return digits > 8;
}

// Takes the difference in years and subtracts one while this year's birthday is still ahead. Born
// 2011-06-15, a person counts as 12 on 2024-06-14 and as 13 the day after.
bool StoreOldEnough(u32 year, u32 month, u32 day, u32 ty, u32 tm, u32 td) {
    if (year > ty) return false;
    u32 age = ty - year;
    // The test on age keeps 0 from wrapping to a huge unsigned value that would pass.
    if (month > tm || (month == tm && day > td)) age = age ? age - 1 : 0;
    return age >= 13;
}

// Meaningful for the CreateNew and CreateLogin pages; the link page hands this message to the
// default procedure.
u32 StoreAccountRequirements(u32 page) {
    return FrameSendMessage(page, kRequirementsQuery, 0, 0);
}

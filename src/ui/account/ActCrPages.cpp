/*
 * Builds and validates the account wizard's e-mail and address pages. Each page creates its
 * children on attach and then reacts to their notices: a change makes it read all its edits again,
 * run the frame-free rules (ActCrEmailCheck or ActCrAddressIsValid), update its marks and notify
 * the parent. Nothing is cached between checks except the address page's `changed` flag, as the
 * edits themselves hold the values. The tables kEmailRows and kFields tie child ids, texts and
 * check results together by position, so their order matters throughout.
 */
#include "ui/account/ActCrPages.h"

#include <cstring>

#include "base/rtl/EdAssert.h"
#include "base/rtl/Str.h"
#include "const/ConstCountry.h"
#include "engine/controls/CtlDef.h"
#include "engine/controls/CtlDropList.h"
#include "engine/controls/CtlEdit.h"
#include "engine/controls/CtlText.h"
#include "frames/FrApi.h"
#include "frames/FrForm.h"
#include "frames/FrKey.h"
#include "frames/FrMsg.h"
#include "frames/FrRelation.h"
#include "net/gc/GmName.h"
#include "text/TextApi.h"
#include "text/TextEncode.h"
#include "ui/UiCtlDefInstance.h"
#include "ui/account/ActPages.h"
#include "ui/controls/UiCtlSmall.h"

namespace IActCrPages {

// Edits and the country list both use code 6, so a handler must look at the child id as well as
// the code.
constexpr u32 kEditChanged = 6, kRowPressed = 5, kCountryChosen = 6;
// Used both by the check and by the error row's text, so the number the player reads matches the
// rule.
constexpr u32 kMinPasswordLength = 7;
constexpr u32 kRowStyle = 0x800, kMaskedStyle = 0x400000;
constexpr u32 kEmailBorderFlags = 4, kAddressBorderFlags = 5;
constexpr u32 kNoCountryText = 79;
constexpr char16_t kNoCountry[] = u"__";
// The position in this array is the rank in the country list. The placeholder code comes first,
// which puts the "no country" entry at the top.
constexpr const char16_t* kPreferred[] = {u"__", u"CA", u"FR", u"DE", u"IT", u"ES", u"GB", u"US"};
constexpr u32 kPreferredCount = sizeof kPreferred / sizeof kPreferred[0];

// Each list is shared by all pages of its class: loaded in OnClassInit, released in OnClassExit,
// and needed by the build functions in between.
HFrameImageList s_emailMarks = nullptr;
HFrameImageList s_addressMarks = nullptr;

// Terminates the buffer first, so a missing edit reads as an empty string instead of leaving `out`
// uninitialized. `units` counts char16_t units, not bytes.
void EditText(u32 frame, u32 id, char16_t* out, u32 units) {
    out[0] = 0;
    if (const u32 edit = ActPagesChild(frame, id)) CtlEditGetText(edit, units, out);
}

// A maximum of 0 sets no length limit, as the two password edits do.
u32 Edit(u32 parent, u32 id, const char16_t* name, u32 style, u32 maximum) {
    const u32 e = FrameCreate(parent, style, id, ActCtlEditProc, 0, name);
    if (maximum) CtlEditSetMaxLength(e, maximum);
    return e;
}

// ---- the e-mail page

struct EmailRow {
    // `focus` is the edit that gets the keyboard focus when the player presses this error row.
    u32 row, mark, focus;
    const char16_t* rowName;
    const char16_t* markName;
};
// Entry i belongs to bit i of ActCrEmailCheck's result and to text i in BuildEmail. Reordering one
// without the others would mark the wrong row.
constexpr EmailRow kEmailRows[] = {
    {kActCrEmailRowFirst, kActCrEmailMarkFirst, kActCrEmailEdit, u"ErrorEmail", u"ErrorEmailImg"},
    {kActCrEmailRowFirst + 1, kActCrEmailMarkFirst + 1, kActCrEmailVerifyEdit, u"ErrorEmailVerify",
     u"ErrorEmailVerifyImg"},
    {kActCrEmailRowFirst + 2, kActCrEmailMarkFirst + 2, kActCrPasswordEdit, u"ErrorPassword", u"ErrorPasswordImg"},
    {kActCrEmailRowFirst + 3, kActCrEmailMarkFirst + 3, kActCrPasswordVerifyEdit, u"ErrorPasswordVerify",
     u"ErrorPasswordVerifyImg"},
};

void BuildEmail(u32 f) {
    ActPagesText(f, kActCrEmailPolicy, u"EmailPolicyText", 0, 54, 8);
    ActPagesText(f, kActCrEmailExplain, u"EmailExplain", 0, 31429);
    ActPagesText(f, kActCrEmailText, u"EmailText", 0, 55);
    ActPagesBorder(f, kActCrEmailBorder, u"Border", 16);
    FrameSetLayer(ActPagesChild(f, kActCrEmailBorder), -1);
    Edit(f, kActCrEmailEdit, u"EmailEdit", 0, kActCrEmailUnits);
    ActPagesText(f, kActCrEmailVerifyText, u"EmailVerifyText", 0, 56);
    Edit(f, kActCrEmailVerifyEdit, u"EmailVerifyEdit", 0, kActCrEmailUnits);
    ActPagesText(f, kActCrPasswordText, u"PasswordText", 0, 172);
    Edit(f, kActCrPasswordEdit, u"PasswordEdit", kMaskedStyle, 0);
    ActPagesText(f, kActCrPasswordVerifyText, u"PasswordVerifyText", 0, 57);
    Edit(f, kActCrPasswordVerifyEdit, u"PasswordVerifyEdit", kMaskedStyle, 0);
    // Same order as kEmailRows. The third text is formatted with the minimum password length, 7.
    const u16* rowTexts[] = {TextGet(52), TextGet(129), TextFormat(297, {TextNum(1, kMinPasswordLength)}), TextGet(53)};
    for (u32 i = 0; i < 4; ++i) {
        const u32 row = FrameCreate(f, kRowStyle, kEmailRows[i].row, CtlTextProc, 0, kEmailRows[i].rowName);
        CtlTextSetText(row, TextChars(rowTexts[i]));
        ActMarkCreate(f, kEmailRows[i].mark, kEmailRows[i].markName, s_emailMarks);
    }
    FrameApplyLayout(f, u"ActCrEmail");
    FramePushHandler(f, ActCtlBorderArtProc, kEmailBorderFlags);
}

// The password starts at unit 64 however short the address is, so the caller's buffer needs 64 +
// 101 = 165 units.
void GetEmailValues(u32 f, char16_t* out) {
    EditText(f, kActCrEmailEdit, out, kActCrEmailUnits);
    EditText(f, kActCrPasswordEdit, out + kActCrEmailUnits, kActCrPasswordUnits);
}

// Checks all four edits whichever one changed, because the repeated fields depend on their
// originals: changing the first address can fail the second row.
void CheckEmail(u32 f) {
    char16_t email[kActCrEmailUnits], emailAgain[kActCrEmailUnits];
    char16_t password[kActCrPasswordUnits], passwordAgain[kActCrPasswordUnits];
    EditText(f, kActCrEmailEdit, email, kActCrEmailUnits);
    EditText(f, kActCrEmailVerifyEdit, emailAgain, kActCrEmailUnits);
    EditText(f, kActCrPasswordEdit, password, kActCrPasswordUnits);
    EditText(f, kActCrPasswordVerifyEdit, passwordAgain, kActCrPasswordUnits);
    const u32 passed = ActCrEmailCheck({email, emailAgain, password, passwordAgain});
    // Wipes the password copies from the stack once they are checked. A plain memset could be
    // optimized away here, as the arrays are not read again.
    explicit_bzero(password, sizeof password);
    explicit_bzero(passwordAgain, sizeof passwordAgain);
    for (u32 i = 0; i < 4; ++i) ActMarkSet(f, kEmailRows[i].mark, passed & (1u << i));
    // 0xF means all four bits are set, so a single failed row makes the page invalid.
    FrameNotifyParent(f, passed == 0xF ? kActCrNotifyValid : kActCrNotifyInvalid, 0, 0);
}

bool IsEmailEdit(u32 id) {
    return id == kActCrEmailEdit || id == kActCrEmailVerifyEdit || id == kActCrPasswordEdit ||
           id == kActCrPasswordVerifyEdit;
}

// ---- the address page

struct AddressField {
    // `text` is the id of the label's text, and `units` is the edit's maximum as well as the size
    // of the matching record field.
    u32 label, edit, text, units;
    const char16_t* labelName;
    const char16_t* editName;
};
// ReadAddress and SetAddress list the record's fields in exactly this order, and index both lists
// together.
constexpr AddressField kFields[] = {
    {0, kActCrFirstName, 45, 28, u"NameFirstText", u"NameFirstEdit"},
    {2, kActCrLastName, 46, 28, u"NameLastText", u"NameLastEdit"},
    {5, kActCrAddress1, 47, 32, u"Address1Text", u"Address1Edit"},
    {7, kActCrAddress2, 48, 32, u"Address2Text", u"Address2Edit"},
    {9, kActCrCity, 49, 28, u"CityText", u"CityEdit"},
    {11, kActCrPostal, 50, 12, u"PostalText", u"PostalEdit"},
};

bool IsAddressEdit(u32 id) {
    for (const AddressField& field : kFields)
        if (field.edit == id) return true;
    return false;
}

// The drop list's value of an entry: 0 for no country, else the country's
// index plus one.
const char16_t* CodeOf(u32 value) {
    // Value 0 is taken by the placeholder, so country index 4 is stored as value 5 and looked up
    // here as 4. A country without a code gives an empty string, never null.
    if (value == 0) return kNoCountry;
    const char16_t* code = ConstCountryGetCode(value - 1);
    return code ? code : u"";
}

// Callback for the drop list, which knows entries only by text and value. It turns the values into
// codes so that ActCrCountryAfter can rank them.
u32 CompareEntries(const char16_t* a, u32 valueA, const char16_t* b, u32 valueB) {
    return ActCrCountryAfter(a, CodeOf(valueA), b, CodeOf(valueB));
}

void FillCountries(u32 list) {
    CtlDropListAddItem(list, TextChars(TextGet(kNoCountryText)), 0);
    // A row without a code or a name has no country yet (and a name that
    // never decodes would never take its place in the order).
    char16_t none[16];
    StrCopyW(none, TextChars(TextGet(kTextNone)), 16);
    // The stored value is the country's index plus one, not its row, so it stays correct when rows
    // are skipped or sorted.
    for (u32 i = 0; i < kConstCountryCount; ++i) {
        const u16* name = ConstCountryGetName(i);
        if (ConstCountryGetCode(i) && name && StrCmpW(TextChars(name), none) != 0) CtlDropListAddItem(list, TextChars(name), i + 1);
    }
    FrameSendMessage(list, CTL_DROP_MSG_SET_COMPARE, uintptr_t(&CompareEntries), 0);
    // Selects row 0, the place of the placeholder, because its code has the lowest rank.
    FrameSendMessage(list, CTL_DROP_MSG_SET_SELECTION, 0, 0);
}

// The selected entry's index, its code and its shown text.
s32 Country(u32 f, const char16_t** code, char16_t* text, u32 units) {
    // `code` and `text` are both optional. Without a list or a selection they come back empty and
    // the result is negative.
    const u32 list = ActPagesChild(f, kActCrCountry);
    const s32 index = list ? CtlDropListGetSelection(list) : -1;
    if (text) text[0] = 0;
    if (index < 0) {
        if (code) *code = u"";
        return index;
    }
    if (code) *code = CodeOf(CtlDropListGetItemData(list, index));
    if (text) CtlDropListCopyItemText(list, index, units, text);
    return index;
}

void BuildAddress(u32 f) {
    ActPagesText(f, kActCrExplain, u"AddressExplainText", 0, 44, 8);
    ActPagesBorder(f, kActCrAddressBorder, u"Border", 16);
    FrameSetLayer(ActPagesChild(f, kActCrAddressBorder), -1);
    for (const AddressField& field : kFields) {
        ActPagesText(f, field.label, field.labelName, 0, field.text);
        Edit(f, field.edit, field.editName, 0, field.units);
    }
    ActPagesText(f, kActCrCountryText, u"CountryText", 0, 51);
    const u32 list = FrameCreate(f, CTL_DROP_TYPE_AHEAD, kActCrCountry, UiCtlDropListProc, 0, u"CountryDroplist");
    const u32 row = FrameCreate(f, kRowStyle, kActCrAddressRow, CtlTextProc, 0, u"ErrorAddress");
    CtlTextSetText(row, TextChars(TextGet(43)));
    ActMarkCreate(f, kActCrAddressMark, u"ErrorAddressImg", s_addressMarks);
    FrameApplyLayout(f, u"ActCrAddress");
    FramePushHandler(f, ActCtlBorderArtProc, kAddressBorderFlags);
    // Filled last, after the list and the other children have been created and laid out.
    FillCountries(list);
}

void ReadAddress(u32 f, ActCrAddressRecord* r) {
    // Follows kFields, not the record: the record stores the postal code before the city, while
    // the table has the city first. `reserved` is left untouched.
    char16_t* fields[] = {r->firstName, r->lastName, r->address1, r->address2, r->city, r->postal};
    for (u32 i = 0; i < 6; ++i) EditText(f, kFields[i].edit, fields[i], kFields[i].units);
    Country(f, nullptr, r->country, 28);
}

void ValidateAddress(u32 f, bool changed) {
    ActCrAddressRecord r{};
    ReadAddress(f, &r);
    const char16_t* code = u"";
    Country(f, &code, nullptr, 0);
    const bool valid = ActCrAddressIsValid(r, code);
    ActMarkSet(f, kActCrAddressMark, valid);
    // The mark shows validity alone, but the parent hears "valid" only if there was also a change.
    // A complete record loaded into an untouched page passes its mark and still reports
    // kActCrNotifyInvalid.
    FrameNotifyParent(f, valid && changed ? kActCrNotifyValid : kActCrNotifyInvalid, 0, 0);
}

void SetAddress(u32 f, const ActCrAddressRecord& r, bool changed) {
    const char16_t* fields[] = {r.firstName, r.lastName, r.address1, r.address2, r.city, r.postal};
    for (u32 i = 0; i < 6; ++i) {
        // 32 units is the largest size in kFields, so each field fits with its terminator.
        char16_t text[32];
        StrCopyW(text, fields[i], kFields[i].units);
        if (const u32 edit = ActPagesChild(f, kFields[i].edit)) CtlEditSetText(edit, text);
    }
    if (const u32 list = ActPagesChild(f, kActCrCountry)) {
        char16_t wanted[28];
        StrCopyW(wanted, r.country, 28);
        const u32 count = CtlDropListGetCount(list);
        for (u32 i = 0; i < count; ++i) {
            char16_t text[64];
            CtlDropListCopyItemText(list, s32(i), 64, text);
            // The country is matched by its displayed name, ignoring case, because the record
            // holds the name and not the code. If no row matches, the selection stays as it was.
            if (StrCmpIW(text, wanted) == 0) {
                FrameSendMessage(list, CTL_DROP_MSG_SET_SELECTION, i, 0);
                break;
            }
        }
    }
    ValidateAddress(f, changed);
}

}  // namespace IActCrPages

using namespace IActCrPages;

// Null strings count as empty. A repeated field passes only if its original does, so two equal but
// too short passwords fail both rows. A good address repeated wrongly, with a matching password of
// 8 characters, gives 1 + 4 + 8 = 0xD.
u32 ActCrEmailCheck(const ActCrEmailValues& v) {
    char16_t checked[kActCrEmailUnits];
    const auto s = [](const char16_t* t) { return t ? t : u""; };
    // Only the result of the name check counts, with 0 meaning accepted; the text written to
    // `checked` is not used.
    const bool email = GmNameCheck(checked, s(v.email), kActCrEmailUnits, 0) == 0;
    const bool emailAgain = email && StrCmpW(s(v.email), s(v.emailAgain)) == 0;
    const bool password = StrLenW(s(v.password)) >= kMinPasswordLength;
    const bool passwordAgain = password && StrCmpW(s(v.password), s(v.passwordAgain)) == 0;
    return u32(email) | u32(emailAgain) << 1 | u32(password) << 2 | u32(passwordAgain) << 3;
}

bool ActCrAddressIsValid(const ActCrAddressRecord& r, const char16_t* code) {
    const bool named = r.firstName[0] && r.lastName[0] && r.city[0] && r.postal[0];
    // Either address line is enough, while first name, last name, city and postal code must all be
    // filled.
    const bool street = r.address1[0] || r.address2[0];
    const bool country = code && StrCmpW(code, kNoCountry, 2) != 0;
    return named && street && country;
}

u32 ActCrCountryAfter(const char16_t* nameA, const char16_t* codeA, const char16_t* nameB, const char16_t* codeB) {
    // kPreferredCount, 8, is the rank of a code outside the preferred list and sorts behind all
    // ranks in it. US (7) stands after CA (1), and AU (8) stands after US.
    u32 rankA = kPreferredCount, rankB = kPreferredCount;
    for (u32 i = 0; i < kPreferredCount; ++i) {
        if (rankA == kPreferredCount && StrCmpW(codeA, kPreferred[i]) == 0) rankA = i;
        if (rankB == kPreferredCount && StrCmpW(codeB, kPreferred[i]) == 0) rankB = i;
    }
    if (rankA != rankB) return rankA > rankB;
    // Equal preferred ranks mean the same code, so neither entry stands after the other. Only two
    // unpreferred countries are compared by name, ignoring case.
    if (rankA < kPreferredCount) return 0;
    return StrCmpIW(nameA, nameB) > 0;
}

namespace IActCrPages {

// The e-mail page; the notices it handles go no further.
class CEmail final : public UiCtlDefInstance {
public:
    static void OnClassInit() { ActMarksLoad(&s_emailMarks); }
    static void OnClassExit() { ActMarksRelease(&s_emailMarks); }
    void OnAttach(uintptr_t) override { BuildEmail(frameId); }
    bool OnAnswer(const FrMsgInfo* info, uintptr_t w, uintptr_t) {
        if (info->code != FrMsgChildNotify) return false;
        const auto* n = reinterpret_cast<const FrNotifyInfo*>(w);
        // The id test keeps code 6 from other children from triggering a check.
        if (n->code == kEditChanged && IsEmailEdit(n->childId)) {
            CheckEmail(frameId);
            return true;
        }
        if (n->code == kRowPressed)
            for (const EmailRow& row : kEmailRows)
                if (row.row == n->childId) {
                    if (const u32 edit = ActPagesChild(frameId, row.focus)) FrameSetFocus(edit);
                    return true;
                }
        return false;
    }
    u32 OnControl(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
        if (info->code != kActCrMsgGet) return FrameDefProc(info, w, l);
        // A null buffer is ignored, and the message still counts as handled.
        if (w) GetEmailValues(frameId, reinterpret_cast<char16_t*>(w));
        return 0;
    }
};

// The address page; the notices it handles go no further.
class CAddress final : public UiCtlDefInstance {
public:
    static void OnClassInit() { ActMarksLoad(&s_addressMarks); }
    static void OnClassExit() { ActMarksRelease(&s_addressMarks); }
    void OnAttach(uintptr_t) override { BuildAddress(frameId); }
    bool OnAnswer(const FrMsgInfo* info, uintptr_t w, uintptr_t) {
        if (info->code != FrMsgChildNotify) return false;
        const auto* n = reinterpret_cast<const FrNotifyInfo*>(w);
        // There is one error row for the whole page, so pressing it goes to the first name,
        // whichever field is at fault.
        if (n->childId == kActCrAddressRow && n->code == kRowPressed) {
            if (const u32 edit = ActPagesChild(frameId, kActCrFirstName)) FrameSetFocus(edit);
            return true;
        }
        // A label's decoded text is no change of the address.
        if (n->childId != kActCrCountry && !IsAddressEdit(n->childId)) return false;
        // Recomputed on each notice from an edit or the country list, and kept as a member because
        // a later kActCrMsgSet passes it on to ValidateAddress.
        changed = (n->childId == kActCrCountry && n->code == kCountryChosen) ||
                  (IsAddressEdit(n->childId) && n->code == kEditChanged);
        if (changed) ValidateAddress(frameId, true);
        return true;
    }
    u32 OnControl(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
        switch (info->code) {
            case kActCrMsgGet:
                if (w) ReadAddress(frameId, reinterpret_cast<ActCrAddressRecord*>(w));
                return 0;
            case kActCrMsgSet:
                if (w) SetAddress(frameId, *reinterpret_cast<const ActCrAddressRecord*>(w), changed);
                return 0;
            default: return FrameDefProc(info, w, l);
        }
    }

private:
    // Starts false, so a record set before the player has changed anything is shown and marked but
    // not reported as valid.
    bool changed = false;
};

}  // namespace IActCrPages

u32 ActCrEmailProc(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
    return UiCtlBind<CEmail>::Proc(info, w, l);
}

u32 ActCrAddressProc(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
    return UiCtlBind<CAddress>::Proc(info, w, l);
}

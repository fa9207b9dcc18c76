/*
 * Builds two developer dialogs from stock controls. The text dialog is filled once, on attach. The
 * sound dialog works both ways: building it fills the sliders from the kept tuning values and the
 * sound system's category volumes, and a later slider notification stores the new value, passes it
 * to the sound system and rewrites the text beside it. Labels, sliders and value texts are
 * numbered in threes, so the child number of a notification is enough to find its row. One static
 * SoundValues holds the values and the frame of the open sound dialog.
 */
#include "ui/game/windows/DlgDev.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>

#include "base/rtl/EdAssert.h"
#include "const/ConstTxtStyle.h"
#include "engine/controls/CtlFrameList.h"
#include "engine/controls/CtlSlider.h"
#include "engine/controls/CtlText.h"
#include "engine/controls/CtlTextMl.h"
#include "engine/controls/CtlView.h"
#include "frames/FrApi.h"
#include "frames/FrForm.h"
#include "frames/FrText.h"
#include "sound/SndMain.h"
#include "text/TextApi.h"
#include "ui/UiCtlInstance.h"
#include "ui/controls/UiCtlDlg.h"
#include "ui/controls/UiCtlStat.h"
#include "ui/controls/UiCtlTip.h"

namespace IDlgDev {

constexpr u32 kClassFlags = 0x20;
constexpr u32 kDialogFlags = 89;
constexpr u32 kSampleText = 41;
constexpr u32 kDescriptionColor = 0xFFC7F0FE;
constexpr u32 kMarkupFont = 9;
constexpr u32 kValueStyle = 0x8000;
constexpr u32 kViewStyle = 0x8380;
constexpr u32 kCodedLiteral = 8, kLiteralTag = 7;

// Indexed by style number, while kFontNames is indexed by font number: 3 is CONTROL here and
// HEADER_1 there. DescribeStyle passes the lengths 12 and 8 as literals, so they must change with
// the tables.
const char* const kStyleNames[] = {"BODY",     "BODY_EMPHASIS", "BODY_DEEMPHASIS", "CONTROL",
                                   "CONTROL_DISABLED", "CONTROL_HIGHLIGHT", "TITLEBAR", "HEADER_1",
                                   "HEADER_2", "BANNER_SUB", "BANNER", "CINECAPTION"};
const char* const kFontNames[] = {"BODY",        "BODY_EMPHASIS", "TITLEBAR", "HEADER_1",
                                  "HEADER_2",    "CINECAPTION",   "BANNER_SUB", "BANNER"};
// The row order is the order in which DescribeStyle prints the names.
const struct {
    u32 bit;
    const char* name;
} kEffects[] = {{0x1, "Bold"},     {0x2, "Hotkey"},         {0x4, "Inverse"},
                {0x8, "Outline"},  {0x10, "Shadow"},         {0x20, "Shadow Inverse"},
                {0x40, "Shadow Soft"}, {0x80, "Strikeout"}, {0x100, "Underline"}};
const char16_t* const kColorNames[] = {u"@CinName",     u"@ItemCommon",   u"@ItemEnhance", u"@ItemUncommon",
                                       u"@ItemRare",    u"@ItemUnique",   u"@ItemDull",    u"@ItemBasic",
                                       u"@ItemBonus",   u"@ItemAssign",   u"@ItemCustom",  u"@ItemRestrict",
                                       u"@Label",       u"@Quest",        u"@Warning"};

const char* Named(const char* const* names, u32 count, u32 index) {
    return index < count ? names[index] : "?";
}

// Formats bytes and widens them one by one, so it suits ASCII only. One call adds at most 255
// characters and the rest is cut, which is why long descriptions are put together from several
// calls. The u8 cast keeps a byte above 0x7F from being sign-extended.
void Append(std::u16string* out, const char* format, ...) {
    char buffer[256];
    va_list args;
    va_start(args, format);
    std::vsnprintf(buffer, sizeof buffer, format, args);
    va_end(args);
    for (const char* p = buffer; *p; ++p) out->push_back(char16_t(u8(*p)));
}

// The title is plain text, so it is wrapped as a string argument of a coded format first. The
// colour samples below wrap their markup the same way.
void SetTitle(u32 frame, const char16_t* title) {
    FrameSetTitle(frame, TextFormat(kCodedLiteral, {TextStr(kLiteralTag, title)}));
}

void BuildTextDialog(u32 frame) {
    const CtlViewCreate content{0, CtlFrameListProc, 0};
    const u32 view = FrameCreate(frame, kViewStyle, 0, UiCtlViewProc, reinterpret_cast<uintptr_t>(&content), nullptr);
    const u32 list = view ? CtlViewGetContent(view) : 0;
    // Without a view and its list the function stops here, before the dialog handler and the title
    // are set.
    if (!list) return;
    // Runs on through both loops, so each list item gets its own key, starting at 1.
    u32 key = 0;
    for (u32 i = 0; i < kConstTxtStyleRows; ++i) {
        const u32 sample = CtlFrameListAddItem(list, 0, ++key, CtlTextProc, 0);
        // The style number itself is given as the font, here and for the line height below;
        // row->font only goes into the description.
        FrameSetFont(sample, i);
        CtlTextSetText(sample, TextChars(TextGet(kSampleText)));
        const ConstTxtStyleRow* row = ConstTxtStyleGet(i);
        const std::u16string description =
            DescribeStyle(i, row->font, row->flags, row->red, row->green, row->blue, FontGetLineHeight(s32(i)));
        const u32 item = CtlFrameListAddItem(list, 0, ++key, CtlTextProc, 0);
        const u32 color = kDescriptionColor;
        CtlTextSetColor(item, &color);
        CtlTextSetLiteral(item, description.c_str());
    }
    for (const char16_t* name : kColorNames) {
        const std::u16string n = name;
        // "@Label" becomes "<c=@Label>@Label</c>", so the name is its own colour sample. This
        // needs the markup control, not the plain text control used above.
        const std::u16string markup = u"<c=" + n + u">" + n + u"</c>";
        const u32 item = CtlFrameListAddItem(list, 0, ++key, CtlTextMlProc, 0);
        FrameSetFont(item, kMarkupFont);
        CtlTextMlSetText(item, TextChars(
                                   TextFormat(kCodedLiteral, {TextStr(kLiteralTag, markup.c_str())})));
    }
    FramePushHandler(frame, UiCtlDlgProc, kDialogFlags);
    SetTitle(frame, u"DlgDevText");
}

// --- The sound dialog ---

struct Tuning {
    // Whole slider steps. The first three rows are hundredths: 100, 30 and 1200 stand for 1.00,
    // 0.30 and 12.00. The fourth is used as a whole number.
    s32 minimum, maximum, initial;
};
// FallOff, MinDist, MaxDist, DefDist, by row.
constexpr Tuning kTuning[4] = {{0, 1000, 100}, {0, 100, 30}, {1, 10000, 1200}, {1, 500, 90}};
const char16_t* const kTuningNames[4] = {u"FallOff", u"MinDist", u"MaxDist", u"DefDist"};
constexpr s32 kVolumeMin = -4000, kVolumeMax = 0;

struct Category {
    const char16_t* name;
    u32 id;
};
// The position in this table fixes the child numbers: category k owns 14 + 3k and the two after
// it, so "fires" (k = 1) has label 17, slider 18 and value 19.
constexpr Category kCategories[DLG_DEV_SOUND_CATEGORIES] = {
    {u"default", 3539635519u}, {u"fires", 810120986u},    {u"watfall", 2350099065u}, {u"shrine", 834515810u},
    {u"skillb", 814667247u},   {u"skills", 917648735u},   {u"skillw", 936957764u},   {u"axehit", 923487038u},
    {u"hamhit", 923490265u},   {u"swohit", 923491793u},   {u"arrhit", 923493271u},   {u"maghit", 923487624u},
    {u"woosh", 807479290u},    {u"plyvoc", 822011374u},   {u"monvoc", 822006150u},   {u"ambloop", 2965241658u},
    {u"ambone", 834568785u},   {u"feet", 805527587u},     {u"chamhit", 3523536001u}, {u"caxehit", 3523461780u},
    {u"cmaghit", 3523475258u}, {u"carrhit", 3523605139u}, {u"speech", 850971574u},
};

// Class-wide: a dialog opened again starts where the last one was left.
struct SoundValues {
    s32 tuning[4] = {kTuning[0].initial, kTuning[1].initial, kTuning[2].initial, kTuning[3].initial};
    // Read again from the sound system whenever the dialog is built, so only the tuning carries
    // over from here.
    s32 volume[DLG_DEV_SOUND_CATEGORIES] = {};
    u32 open = 0;  // the dialog's frame
};

SoundValues& Values() {
    static SoundValues v;
    return v;
}

void SetLiteral(u32 frame, u32 child, const std::u16string& text) {
    if (const u32 c = FrameGetChild(frame, child)) CtlTextSetLiteral(c, text.c_str());
}

// Writes the value text of one tuning row, child 3 * row + 2. With the first values the four rows
// read 1.00, 30%, 1200% and 90'.
void RefreshTuning(u32 frame, u32 row) {
    const SoundValues& v = Values();
    const s32 value = v.tuning[row];
    std::u16string text;
    if (row == 0)
        Append(&text, "%.2f", double(value) * 0.01);
    else if (row == 3)
        Append(&text, "%u'", u32(value));
    else
        Append(&text, "%u%%", u32(value));
    SetLiteral(frame, 3 * row + 2, text);
}

// Both distances are the default distance scaled by a percentage. With 90, 30 and 1200 they read
// 27.00' and 1080.00'.
void RefreshDerived(u32 frame) {
    const SoundValues& v = Values();
    std::u16string minText, maxText;
    Append(&minText, "DefMinDist: %.2f'", double(v.tuning[3]) * double(v.tuning[1]) * 0.01);
    Append(&maxText, "DefMaxDist: %.2f'", double(v.tuning[2]) * double(v.tuning[3]) * 0.01);
    SetLiteral(frame, DLG_DEV_SOUND_DEF_MIN, minText);
    SetLiteral(frame, DLG_DEV_SOUND_DEF_MAX, maxText);
}

void RefreshVolume(u32 frame, u32 k) {
    std::u16string text;
    Append(&text, "%d", Values().volume[k]);
    SetLiteral(frame, DLG_DEV_SOUND_FIRST_CATEGORY + 3 * k + 2, text);
}

// A null literal leaves the text empty, for one of the Refresh functions to fill in later.
u32 Text(u32 frame, u32 child, u32 style, const char16_t* literal) {
    const u32 c = FrameCreate(frame, style, child, CtlTextProc, 0, nullptr);
    if (c && literal) CtlTextSetLiteral(c, literal);
    return c;
}

u32 Slider(u32 frame, u32 child, s32 minimum, s32 maximum, s32 value) {
    const u32 c = FrameCreate(frame, 0, child, UiCtlSliderProc, 0, nullptr);
    if (c) {
        // The range goes in before the value, so that the value is set against the final limits.
        CtlSliderSetRange(c, minimum, maximum);
        CtlSliderSetValue(c, value);
    }
    return c;
}

// Creates the children, places them, then fills in the value texts. The texts must come last,
// because SetLiteral does nothing for a child that does not exist yet.
void BuildSoundDialog(u32 frame) {
    SoundValues& v = Values();
    SetTitle(frame, u"DlgDevSound");
    Text(frame, 0, 0, kTuningNames[0]);
    for (u32 row = 0; row < 4; ++row) {
        Slider(frame, 3 * row + 1, kTuning[row].minimum, kTuning[row].maximum, v.tuning[row]);
        Text(frame, 3 * row + 2, kValueStyle, nullptr);
        // Each pass also makes the label of the next row, child 3 * row + 3. The first label is
        // made before the loop and the last pass makes none, as child 12 is already a derived
        // distance.
        if (row < 3) Text(frame, 3 * row + 3, kValueStyle, kTuningNames[row + 1]);
    }
    Text(frame, DLG_DEV_SOUND_DEF_MIN, 0, nullptr);
    Text(frame, DLG_DEV_SOUND_DEF_MAX, 0, nullptr);
    for (u32 k = 0; k < DLG_DEV_SOUND_CATEGORIES; ++k) {
        const u32 base = DLG_DEV_SOUND_FIRST_CATEGORY + 3 * k;
        // A volume outside the slider's range is shown at the nearer end; the sound system's own
        // value is not changed here.
        v.volume[k] = std::clamp(SndDevGetCategoryVolume(kCategories[k].id), kVolumeMin, kVolumeMax);
        Text(frame, base, 0, kCategories[k].name);
        Slider(frame, base + 1, kVolumeMin, kVolumeMax, v.volume[k]);
        Text(frame, base + 2, 0, nullptr);
    }
    // One row of 24 for each line from y 24: label, slider and value; the
    // derived distances share the fifth.
    u32 layout[83][8] = {};
    u32 n = 0;
    const u32 anchors = FR_FORM_L | FR_FORM_T;
    // Adds one layout row: child, x, y, width, a fixed height of 24 and the anchors.
    auto put = [&](u32 child, u32 x, u32 y, u32 w) {
        const u32 r[8] = {child, x, y, w, 24, anchors, 0, 0};
        std::copy(r, r + 8, layout[n++]);
    };
    // Places three consecutive children side by side. The widths 64, 256 and 64 from x = 20 end at
    // 404, the width of the dialog.
    auto row = [&](u32 line, u32 first) {
        const u32 y = 24 + 24 * line;
        put(first, 20, y, 64);
        put(first + 1, 84, y, 256);
        put(first + 2, 340, y, 64);
    };
    for (u32 line = 0; line < 4; ++line) row(line, 3 * line);
    put(DLG_DEV_SOUND_DEF_MIN, 20, 24 + 24 * 4, 192);
    put(DLG_DEV_SOUND_DEF_MAX, 212, 24 + 24 * 4, 192);
    for (u32 k = 0; k < DLG_DEV_SOUND_CATEGORIES; ++k) row(5 + k, DLG_DEV_SOUND_FIRST_CATEGORY + 3 * k);
    // 4 * 3 tuning children, 2 derived and 23 * 3 for the categories make 83, exactly the size of
    // the array. A new child or category needs the array and this number raised together.
    KV_ASSERT(n == 83);
    FrameMove(frame, {0, 0});
    FrameSetSize(frame, {404, 720});
    static const s32 kDesign[2] = {404, 720};
    FrameDefineForm(frame, u"GmView-DlgDevSound", kDesign, n, layout);
    for (u32 r = 0; r < 4; ++r) RefreshTuning(frame, r);
    RefreshDerived(frame);
    for (u32 k = 0; k < DLG_DEV_SOUND_CATEGORIES; ++k) RefreshVolume(frame, k);
}

// Finds the row from the child number, stores the value and sends it on. Children that are not
// sliders are ignored.
void OnSliderChanged(u32 frame, u32 child, u32 slider) {
    SoundValues& v = Values();
    const s32 value = CtlSliderGetValue(slider);
    if (child >= DLG_DEV_SOUND_FIRST_CATEGORY) {
        const u32 at = child - DLG_DEV_SOUND_FIRST_CATEGORY;
        // Within a group of three the slider is number 1: child 18 gives at = 4, so k = 1.
        if (at % 3 != 1 || at / 3 >= DLG_DEV_SOUND_CATEGORIES) return;
        const u32 k = at / 3;
        v.volume[k] = value;
        SndDevSetCategoryVolume(kCategories[k].id, value);
        RefreshVolume(frame, k);
        return;
    }
    // The tuning sliders are 1, 4, 7 and 10. The upper limit is needed because child 13, a derived
    // distance, also leaves a remainder of 1.
    if (child % 3 != 1 || child > DLG_DEV_SOUND_DEFDIST) return;
    const u32 r = child / 3;
    v.tuning[r] = value;
    RefreshTuning(frame, r);
    // FallOff, row 0, has no part in the derived distances.
    if (r > 0) RefreshDerived(frame);
    // All four settings go out together, whichever one moved. The percentages become fractions and
    // the default distance is multiplied by 12, so 90 is sent as 1080.
    SndSet3dSettings(float(v.tuning[0]) * 0.01f, float(v.tuning[1]) * 0.01f, float(v.tuning[2]) * 0.01f,
                     float(v.tuning[3]) * 12.0f);
}

}  // namespace IDlgDev

using namespace IDlgDev;

std::u16string IDlgDev::DescribeStyle(u32 index, u32 font, u32 effects, u32 red, u32 green, u32 blue, float height) {
    std::u16string out;
    Append(&out, "    * Style: %s (%d)\n    * Font: %s (%d)\n", Named(kStyleNames, 12, index), s32(index),
           Named(kFontNames, 8, font), s32(font));
    Append(&out, "    * Effects: %#x", effects);
    if (effects) {
        Append(&out, " (");
        // Holds the bits not yet named, which decides between a comma and the closing bracket:
        // 0x11 prints "0x11 (Bold, Shadow)". Bits outside the table end the list with a question
        // mark, so 0x201 prints "0x201 (Bold, ?)".
        u32 left = effects;
        for (const auto& e : kEffects) {
            if (!(left & e.bit)) continue;
            left &= ~e.bit;
            Append(&out, left ? "%s, " : "%s)", e.name);
        }
        if (left) Append(&out, "?)");
    }
    Append(&out, "\n");
    Append(&out, "    * Color (RGB): 0x%X%X%X (%u, %u, %u)\n", red, green, blue, red, green, blue);
    Append(&out, "    * Height: %.1f\n\n", double(height));
    return out;
}

// Keeps the open frame, so that a dialog on screen still counts as open and can clear its own
// entry on detach. Its sliders and texts are not redrawn.
void IDlgDev::ResetSoundValues() {
    const u32 open = Values().open;
    Values() = SoundValues{};
    Values().open = open;
}

namespace IDlgDev {

// The text styles dialog: a list of the styles, measured as its view.
class CTextDialog final : public UiCtlInstance {
public:
    static void OnClassQuery(FrClassQuery* q) { FrameAnswerBase(uintptr_t(q), nullptr, kClassFlags); }
    void OnAttach(uintptr_t) override { BuildTextDialog(frameId); }
    // The dialog takes the size its view, child 0, wants within the space available. Without a
    // view no answer is given.
    void OnMeasure(uintptr_t w) override {
        const auto* m = reinterpret_cast<const FrMeasureMsg*>(w);
        if (const u32 view = Child(0); view && m)
            FrameAnswerMeasure(w, FrameMeasure(view, {m->availableWidth, m->availableHeight}));
    }
};

// The sound dialog: one at a time, its values kept for the next.
class CSoundDialog final : public UiCtlInstance {
public:
    static void OnClassQuery(FrClassQuery* q) { FrameAnswerBase(uintptr_t(q), UiCtlTipProc, kClassFlags); }
    void OnAttach(uintptr_t) override {
        // Checked before the frame is recorded: the values are shared, and a second dialog would
        // overwrite the first one's entry.
        KV_ASSERTM(!Values().open, "DlgDevSound: a second sound dialog");
        Values().open = frameId;
        BuildSoundDialog(frameId);
    }
    void OnDetach() override {
        // Only the dialog that is recorded clears the entry.
        if (Values().open == frameId) Values().open = 0;
    }
    void OnChildNotify(uintptr_t w) override {
        const auto* n = reinterpret_cast<const FrNotifyInfo*>(w);
        if (n && n->code == CTL_SLIDER_NOTIFY_CHANGED) OnSliderChanged(frameId, n->childId, n->frameId);
    }
};

}  // namespace IDlgDev

u32 DlgDevTextProc(const FrMsgInfo* info, uintptr_t wparam, uintptr_t lparam) {
    return UiCtlBind<CTextDialog>::Proc(info, wparam, lparam);
}

u32 DlgDevSoundProc(const FrMsgInfo* info, uintptr_t wparam, uintptr_t lparam) {
    return UiCtlBind<CSoundDialog>::Proc(info, wparam, lparam);
}

/*
 * Stores window layouts in two tables and computes the size and position of child frames from
 * them. Forms come from profile sections or from FrameDefineForm, and each one owns a contiguous
 * run of the control table. Applying a form writes a control index into the slot of each matching
 * child and queues that child for layout. The size and position functions then read the control
 * through that index and its form through the hash. Controls are appended, so loading more forms
 * leaves the indices held by frames valid.
 */
#include "frames/FrForm.h"

#include "base/rtl/Array.h"
#include "base/rtl/EdAssert.h"
#include "base/rtl/Log.h"
#include "base/rtl/Profile.h"
#include "base/rtl/Str.h"
#include "frames/FrApi.h"
#include "frames/FrFrame.h"
#include "platform/storage/File.h"

#include <cmath>

namespace {

// first and count describe the run in the control table. Being 16 bits wide, they limit where a
// run may start and how long it may be.
struct Form {
    u32 hash;
    u16 width, height;
    u16 first, count;
};

// key is a child id when FR_FORM_BY_ID is set in anchors and a name hash otherwise. form holds the
// owner's hash rather than its index, because inserting a form shifts the indices of those after
// it.
struct Control {
    u32 key;
    u32 form;
    u32 anchors;
    s16 x, y;
    u16 width, height;
    u16 minWidth, minHeight;
};

struct Tables {
    TArray<Form> forms{64};  // sorted by hash
    TArray<Control> controls{256};
};

Tables& T() {
    static Tables* t = new Tables;
    return *t;
}

// Index of the form with the hash, or where it would go (found false).
u32 FindForm(u32 hash, bool* found) {
    const TArray<Form>& forms = T().forms;
    u32 lo = 0, hi = forms.Count();
    while (lo < hi) {
        const u32 mid = (lo + hi) / 2;
        if (forms[mid].hash < hash)
            lo = mid + 1;
        else
            hi = mid;
    }
    *found = lo < forms.Count() && forms[lo].hash == hash;
    return lo;
}

// Appends once to make room, then moves the tail up: 20 put at 1 into 10, 30 gives 10, 30, 30 and
// then 10, 20, 30. The form passed in must not be an element of the table, since the shift would
// overwrite it.
void InsertForm(u32 at, const Form& form) {
    TArray<Form>& forms = T().forms;
    forms.Add(form);
    for (u32 i = forms.Count() - 1; i > at; --i) forms[i] = forms[i - 1];
    forms[at] = form;
}

// Either case counts and unknown letters are ignored, so "LT" gives 0xA. Null or empty text gives
// 0, which centres the control on both axes.
u32 Letters(const char16_t* text) {
    u32 bits = 0;
    for (; text && *text; ++text) {
        switch (*text) {
            case u'B': case u'b': bits |= FR_FORM_B; break;
            case u'L': case u'l': bits |= FR_FORM_L; break;
            case u'R': case u'r': bits |= FR_FORM_R; break;
            case u'T': case u't': bits |= FR_FORM_T; break;
            case u'S': case u's': bits |= FR_FORM_S; break;
            default: break;
        }
    }
    return bits;
}

// The pointer goes into the table's storage, so use it before anything adds controls.
const Control* ControlOf(FrFrame* frame) {
    const s32 i = frame->form.control;
    if (i < 0) return nullptr;
    KV_ASSERTM(u32(i) < T().controls.Count(), "FrForm: control index outside the table");
    return &T().controls[u32(i)];
}

const Form& FormOf(u32 hash) {
    bool found = false;
    const u32 i = FindForm(hash, &found);
    KV_ASSERTM(found, "FrForm: the applied form does not exist");
    return T().forms[i];
}

// With S the rounded root size takes the place of the parent's size.
FrSizeF ParentOrScreen(const Control& c, FrSizeF parent) {
    if (!(c.anchors & FR_FORM_S)) return parent;
    const FrSizeF root = FrRootGetSize();
    return {std::nearbyint(root.w), std::nearbyint(root.h)};
}

u32 Apply(FrFrame* frame, u32 hash) {
    bool found = false;
    const u32 fi = FindForm(hash, &found);
    if (!found) return 0;
    // A copy, so the loop's bounds do not depend on the table while children are being looked up
    // and queued.
    const Form form = T().forms[fi];
    frame->form.formHash = hash;
    const u32 id = FrFrameId(frame);
    for (u32 i = form.first; i < u32(form.first) + form.count; ++i) {
        // Checked by id on each turn, because the frame pointer must not be used once the frame is
        // gone.
        if (!FrameIdIsLive(id)) break;
        const Control& c = T().controls[i];
        FrFrame* child = (c.anchors & FR_FORM_BY_ID) ? FrRelGetChild(frame, c.key)
                                                      : FrRelFindByNameHash(frame, c.key);
        // A control without a matching child is skipped, and the rest of the form still applies.
        if (!child) continue;
        child->form.control = s32(i);
        FrLayoutQueue(child, 0);
    }
    // One past the form's last control: first 12 and count 5 give 17. An unknown form gives 0, so
    // callers can tell the two apart when the form has controls.
    return u32(form.first) + form.count;
}

}  // namespace

void FrFormInitSlot(FrFrame* frame) {
    frame->form = FrFormSlot{};
}

void FrFormReleaseSlot(FrFrame*) {}

FrSizeF FrFormGetSize(FrFrame* frame, FrSizeF parent) {
    const Control* c = ControlOf(frame);
    if (!c) return {0, 0};
    const Form& form = FormOf(c->form);
    const FrSizeF P = ParentOrScreen(*c, parent);
    float w = c->width, h = c->height;
    // Anchored on both sides, the control takes up the whole difference between parent and design:
    // 100 wide in a 400 design becomes 200 in a parent of 500. In a parent of 250 the sum is -50
    // and the result is held at 1. A width of 0 stays 0 whatever the anchors.
    if (w != 0 && (c->anchors & FR_FORM_L) && (c->anchors & FR_FORM_R))
        w = std::fmax(1.0f, w + P.w - form.width);
    if (h != 0 && (c->anchors & FR_FORM_B) && (c->anchors & FR_FORM_T))
        h = std::fmax(1.0f, h + P.h - form.height);
    return {w, h};
}

FrPointF FrFormGetPosition(FrFrame* frame, FrPointF parentPosition, FrSizeF parent, FrSizeF own) {
    const Control* c = ControlOf(frame);
    if (!c) return {0, 0};
    const Form& form = FormOf(c->form);
    const FrSizeF Pf = ParentOrScreen(*c, parent);
    const s32 Pw = s32(std::nearbyint(Pf.w)), Ph = s32(std::nearbyint(Pf.h));
    const s32 Ow = s32(std::nearbyint(own.w)), Oh = s32(std::nearbyint(own.h));
    const s32 Fw = form.width, Fh = form.height;
    // Plain division would round towards zero: -3 becomes -2 here, not -1.
    auto half = [](s32 v) { return v >= 0 ? v / 2 : -((-v + 1) / 2); };  // rounded down
    s32 x, y;
    // L wins when both sides are set, as FrFormGetSize has already stretched the control. With R
    // alone the gap to the right edge is kept: x 290 and width 100 in a 400 design leave 10, so in
    // a parent of 500 an own width of 100 lands at 390. With neither, the offset between the
    // centres is kept: x 150 and width 100 in that design land at 200.
    if (c->anchors & FR_FORM_L)
        x = c->x;
    else if (c->anchors & FR_FORM_R)
        x = Pw + c->x + c->width - Fw - Ow;
    else
        x = half(c->width) + c->x + half(Pw) - half(Fw) - half(Ow);
    if (c->anchors & FR_FORM_T)
        y = c->y;
    else if (c->anchors & FR_FORM_B)
        y = Ph + c->y + c->height - Fh - Oh;
    else
        y = half(c->height) + c->y + half(Ph) - half(Fh) - half(Oh);
    float fx = float(x), fy = float(y);
    // The position so far is from the screen's corner, and the caller expects it from the
    // parent's: x 20 under a parent at 300 becomes -280.
    if (c->anchors & FR_FORM_S) {
        fx -= parentPosition.x;
        fy -= parentPosition.y;
    }
    return {fx, fy};
}

FrSizeF FrFormGetMinSize(FrFrame* frame) {
    const Control* c = ControlOf(frame);
    if (!c) return {0, 0};
    return {float(c->minWidth), float(c->minHeight)};
}

// Uses the form last applied to this frame as a parent, not the form its own control belongs to.
FrSizeF FrFormGetDesignSize(FrFrame* frame) {
    if (frame->form.formHash == ~0u) return {0, 0};
    const Form& form = FormOf(frame->form.formHash);
    return {float(form.width), float(form.height)};
}

// Each section is a form and each key but DefSize a control. A name whose hash is already in the
// table is logged and skipped, so the form loaded first stays.
void FrFormLoadProfile(HHandle profile) {
    Tables& t = T();
    HProfSectionEnum sections = ProfileSectionEnumCreate(profile);
    while (const char16_t* section = ProfileSectionEnumNext(sections)) {
        const u32 h = StrHashIW(section);
        bool found = false;
        const u32 at = FindForm(h, &found);
        if (found) {
            LogPrintW(2, u"Frame: Form '%s' hashes to same value as an existing form.", section);
            continue;
        }
        // The count is filled in once the keys are read. Narrowing the start is harmless, because
        // the range check below runs before the form is inserted.
        Form form{h, u16(ProfileGetUInt(profile, section, u"DefSize", 0, 0)),
                  u16(ProfileGetUInt(profile, section, u"DefSize", 0, 1)),
                  u16(t.controls.Count()), 0};
        const u32 first = t.controls.Count();
        HProfKeyEnum keys = ProfileKeyEnumCreate(profile, section);
        while (const char16_t* key = ProfileKeyEnumNext(keys)) {
            if (StrCmpIW(key, u"DefSize") == 0) continue;
            const u32 k = StrHashIW(key);
            bool twice = false;
            // Looks only at this section's controls, since other forms may use the same key.
            for (u32 i = first; i < t.controls.Count(); ++i) twice |= t.controls[i].key == k;
            if (twice) {
                LogPrintW(2,
                          u"Frame: Control key '%s' in form '%s' hashes to the same value as "
                          u"another key in the same section.",
                          key, section);
                continue;
            }
            Control c{};
            c.key = k;
            c.form = h;
            // A key's values are x, y, width, height, letters, minimum width and minimum height,
            // numbered 0 to 6.
            c.anchors = Letters(ProfileGetString(profile, section, key, u"", 4));
            c.x = s16(ProfileGetInt(profile, section, key, 0, 0));
            c.y = s16(ProfileGetInt(profile, section, key, 0, 1));
            c.width = u16(ProfileGetUInt(profile, section, key, 0, 2));
            c.height = u16(ProfileGetUInt(profile, section, key, 0, 3));
            c.minWidth = u16(ProfileGetUInt(profile, section, key, 0, 5));
            c.minHeight = u16(ProfileGetUInt(profile, section, key, 0, 6));
            t.controls.Add(c);
            if (!(c.anchors & FR_FORM_S)) {
                // L alone is the one horizontal choice that does not use the design width; R, both
                // and neither all subtract it. This only warns, and the control stays in the
                // table.
                if ((c.anchors & (FR_FORM_L | FR_FORM_R)) != FR_FORM_L && form.width == 0)
                    LogPrintW(2, u"Control '%s' in form '%s' requires a non-zero 'DefSize' width value",
                              key, section);
                if ((c.anchors & (FR_FORM_B | FR_FORM_T)) != FR_FORM_T && form.height == 0)
                    LogPrintW(2,
                              u"Control '%s' in form '%s' requires a non-zero 'DefSize' height value",
                              key, section);
            }
        }
        HandleClose(keys);
        // The control indices are 16 bits: a table past them keeps the form empty.
        const u32 count = t.controls.Count() - first;
        if (first > 0xFFFF || count > 0xFFFF) {
            LogPrintW(2, u"Frame: Form '%s' does not fit the control table.", section);
            // Takes back the controls just added. The form itself is not inserted, so applying its
            // name returns 0.
            t.controls.SetCount(first);
            continue;
        }
        form.count = u16(count);
        // The place found at the top still holds, as only controls were added since.
        InsertForm(at, form);
    }
    HandleClose(sections);
}

// Clears the tables but not the slots in frames, whose control indices and form hashes no longer
// match anything until a form is applied again.
void FrFormResetTables() {
    T().forms.SetCount(0);
    T().controls.SetCount(0);
}

u32 FrFormCheckTables(u32* controlCount) {
    const Tables& t = T();
    *controlCount = t.controls.Count();
    for (u32 i = 0; i < t.forms.Count(); ++i) {
        const Form& f = t.forms[i];
        // Equal neighbours fail too, which is how a duplicate hash shows up.
        if (i > 0 && t.forms[i - 1].hash >= f.hash) return 0;
        if (u32(f.first) + f.count > t.controls.Count()) return 0;
        for (u32 c = f.first; c < u32(f.first) + f.count; ++c)
            if (t.controls[c].form != f.hash) return 0;
    }
    return 1;
}

void FrameLoadForms(const char16_t* name) {
    KV_ASSERTM(name != nullptr, "FrForm: null form file name");
    HProfile profile = ProfileCreate();
    if (!ProfileAddFile(profile, name)) {
        if (const u32 id = FileNameToId(name))
            LogPrintA(2, "Frame: Failed to load form file %#08x", id);
        else
            LogPrintW(2, u"Frame: Failed to load form file %s", name);
        HandleClose(profile);
        return;
    }
    // The tables keep hashes and numbers but no text, so the profile can be closed right after.
    FrFormLoadProfile(profile);
    HandleClose(profile);
}

// The first call with a name defines the form and applies it. Later calls with that name only
// apply the stored form and ignore the design and controls passed in.
void FrameDefineForm(u32 id, const char16_t* name, const s32* design, u32 count,
                     const u32 (*controls)[8]) {
    KV_ASSERTM(name && design && controls && count > 0, "FrApi: a form needs a name and controls");
    FrFrame* frame = FrApiFrameOrRoot(id);
    Tables& t = T();
    const u32 h = StrHashIW(name);
    bool found = false;
    const u32 at = FindForm(h, &found);
    // Keeps the last control index within 0xFFFF. If the controls do not fit, nothing is stored
    // and the Apply below finds no form.
    if (!found && t.controls.Count() + count <= 0x10000) {
        const Form form{h, u16(design[0]), u16(design[1]), u16(t.controls.Count()), u16(count)};
        for (u32 i = 0; i < count; ++i) {
            const u32* r = controls[i];
            // The row is unsigned, so a negative offset arrives wrapped: 0xFFFFFFF6 becomes -10
            // when cut to 16 signed bits.
            Control c{r[0], h, r[5] | FR_FORM_BY_ID, s16(r[1]), s16(r[2]), u16(r[3]), u16(r[4]),
                      u16(r[6]), u16(r[7])};
            t.controls.Add(c);
        }
        InsertForm(at, form);
    }
    Apply(frame, h);
}

u32 FrameApplyLayout(u32 id, const char16_t* name) {
    KV_ASSERTM(name != nullptr, "FrApi: null form name");
    return Apply(FrApiFrameOrRoot(id), StrHashIW(name));
}

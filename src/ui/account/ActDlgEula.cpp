/*
 * Shows a licence agreement read from a file as a list of wrapped lines and reports accept or
 * decline to the parent. On attach the dialog takes its row from the creation parameter, builds
 * the controls and loads the text; the line frames are made when a size message gives the wrap
 * width. They keep pointers into the dialog's text, so the list has to be emptied before the text
 * is freed.
 */
#include "ui/account/ActDlgEula.h"

#include "base/rtl/EdAssert.h"
#include "base/rtl/Log.h"
#include "const/ConstEula.h"
#include "engine/controls/CtlBtn.h"
#include "engine/controls/CtlFrameList.h"
#include "engine/controls/CtlText.h"
#include "engine/controls/CtlView.h"
#include "frames/FrApi.h"
#include "frames/FrForm.h"
#include "frames/FrFrame.h"
#include "frames/FrLayoutPass.h"
#include "frames/FrMsg.h"
#include "frames/FrText.h"
#include "platform/storage/File.h"
#include "text/TextApi.h"
#include "ui/UiCtlInstance.h"
#include "ui/UiLanguage.h"
#include "ui/controls/UiCtlBtn.h"
#include "ui/controls/UiCtlDlg.h"

namespace IActDlgEula {

constexpr float kWrapInset = 20;
constexpr float kHeightLimit = 100000.0f;

// A child that is being destroyed counts as missing, so callers get 0 and leave it alone.
u32 Child(u32 f, u32 id) {
    const u32 c = FrameGetChild(f, id);
    return c && !FrameIsDestroying(c) ? c : 0;
}

u32 Button(u32 f, u32 style, u32 id, u32 text, const char16_t* name) {
    const u32 b = FrameCreate(f, style, id, CtlBtnProc, 0, name);
    FramePushHandler(b, UiCtlBtnProc, 0);
    CtlBtnSetText(b, TextChars(TextGet(text)));
    return b;
}

class Line final : public UiCtlInstance {
public:
    void OnAttach(uintptr_t w) override {
        const auto* line = w ? *reinterpret_cast<const FrTextLine* const*>(w) : nullptr;
        KV_ASSERTM(line && line->text, "ActDlgEula: a line without text");
        // The record is copied because it comes from an array local to Dialog::OnSize; only the
        // characters stay shared with the dialog.
        record = *line;
        FrameRegisterNotify(frameId, FrMsgFontsChanged);
    }
    void OnPaint(uintptr_t w) override {
        const auto* p = reinterpret_cast<const FrPaintInfo*>(w);
        if (!p) return;
        FrameAddText(frameId, record.text, record.visible, p->client, 0, -1, 0, 0, nullptr, 0);
    }
    void OnMeasure(uintptr_t w) override {
        const auto* m = reinterpret_cast<const FrMeasureMsg*>(w);
        KV_ASSERTM(record.x0 <= record.x1 && record.y0 <= record.y1, "ActDlgEula: an inverted line");
        if (!m || !m->out) return;
        // The layout gives corners within the whole text, so the size is their difference: y0 -32
        // and y1 -16 make 16, plus 2 extra units, 18.
        m->out->w = record.x1 - record.x0;
        m->out->h = record.y1 - record.y0 + 2;
    }

private:
    FrTextLine record{};
};

class Dialog final : public UiCtlInstance {
public:
    void OnAttach(uintptr_t w) override {
        // At attach w points to the creation parameter, which itself points to the row number,
        // hence the two steps.
        const uintptr_t param = w ? *reinterpret_cast<const uintptr_t*>(w) : 0;
        const u32 index = param ? *reinterpret_cast<const u32*>(param) : 0;
        KV_ASSERTM(param && index < kConstEulaRows, "ActDlgEula: agreement row");
        row = s32(index);
        const u32 f = frameId;
        const u32 title = FrameCreate(f, 0, kActDlgEulaTitle, CtlTextProc, 0, u"TxtTitle");
        CtlTextSetText(title, TextChars(TextGet(82)));
        FrameSetFont(title, 8);
        CtlViewCreate content{0, CtlFrameListProc, 0};
        FrameCreate(f, 0x8000, kActDlgEulaText, UiCtlViewProc, reinterpret_cast<uintptr_t>(&content), u"TxtEula");
        Button(f, 0x9000, kActDlgEulaAccept, 83, u"BtnAccept");
        Button(f, 0x8800, kActDlgEulaDecline, 84, u"BtnDecline");
        FrameApplyLayout(f, u"ActDlgEula");
        FrameRegisterNotify(f, FrMsgFontsChanged);
        // Comes last because Load switches the accept button and can only find it once it exists.
        Load();
    }
    void OnDetach() override { Release(); }
    void OnFontsChanged(uintptr_t) override {
        // Load asserts that no file or text is held, so the old ones go first. It makes no lines
        // itself, which is why a layout is queued afterwards.
        Release();
        Load();
        FrameQueueLayout(frameId);
    }
    void OnSize(uintptr_t w) override {
        const auto* s = reinterpret_cast<const FrSizeMsg*>(w);
        const u32 view = IActDlgEula::Child(frameId, kActDlgEulaText);
        if (!s || !text || !view) return;
        const u32 list = CtlViewCreateContent(view, 0, CtlFrameListProc, 0);
        if (!list) return;
        const char16_t* shown = ActDlgEulaSkipMark(text);
        u32 units = 0;
        while (shown[units]) ++units;
        if (!units) return;
        TArray<FrTextLine> lines;
        // The rectangle is tall enough for the width alone to shape the text. A client width of
        // 400 wraps at 380.
        const FrRectF rect{0, -kHeightLimit, s->clientWidth - kWrapInset, 0};
        FrTextLayoutOut out{FR_TEXT_WANT_LINES, nullptr, nullptr, &lines, nullptr};
        FrTextLayout(FrFrameFromId(frameId)->textStyle, {shown, units, &rect, 0, -1, 0, 0, &out, nullptr});
        for (u32 i = 0; i < lines.Count(); ++i)
            CtlFrameListAddItem(list, 0, i, ActDlgEulaLineProc, reinterpret_cast<uintptr_t>(&lines[i]));
    }
    void OnChildNotify(uintptr_t w) override {
        const auto* n = reinterpret_cast<const FrNotifyInfo*>(w);
        if (n->code != CTL_BTN_NOTIFY_ACTIVATED || (n->childId != kActDlgEulaAccept && n->childId != kActDlgEulaDecline))
            return;
        // Both buttons go off before the owner hears of the choice, so a second click cannot send
        // another answer.
        for (u32 id : {kActDlgEulaAccept, kActDlgEulaDecline})
            if (const u32 b = IActDlgEula::Child(frameId, id)) FrameEnable(b, 0);
        if (n->childId == kActDlgEulaAccept) FrameNotifyParent(frameId, kActDlgEulaNotifyAccepted, version, 0);
        else FrameNotifyParent(frameId, kActDlgEulaNotifyDeclined, 0, 0);
    }

private:
    // Every early return leaves accept disabled, while decline stays usable.
    void Load() {
        KV_ASSERTM(!file && !text, "ActDlgEula: a text is held");
        const ConstEulaRow* r = ConstEulaGet(u32(row));
        // A language outside the table reads column 0. A null name ends the load without a log
        // entry.
        const char16_t* name = r ? r->files[ActDlgEulaLanguage(UiLanguageGet(kUiLanguageText))] : nullptr;
        // An agreement that cannot be shown cannot be accepted.
        if (const u32 accept = IActDlgEula::Child(frameId, kActDlgEulaAccept)) FrameEnable(accept, 0);
        if (!name) return;
        u32 error = 0;
        file = FileOpen(name, kFileRead, &error);
        if (!file) {
            LogPrintA(2, "ActDlgEula: the agreement of row %d does not open (error %u)", row, error);
            return;
        }
        // Taken from the same row as the text, so the accepted notification carries the version of
        // the agreement on show.
        version = r->version;
        u32 size = 0, bytes = 0;
        const void* data = FileRead(file, &size);
        if (data) text = ExeFileToUtf16(data, size, &bytes);
        if (!text) {
            LogPrintA(2, "ActDlgEula: the agreement of row %d cannot be read", row);
            return;
        }
        if (const u32 accept = IActDlgEula::Child(frameId, kActDlgEulaAccept)) FrameEnable(accept, 1);
    }
    void Release() {
        // The lines point into the text.
        if (const u32 view = IActDlgEula::Child(frameId, kActDlgEulaText)) FrameSendMessage(view, CTL_FLIST_MSG_CLEAR, 0, 0);
        // The text is freed through its file, so the handle is closed only afterwards. The checks
        // and resets let this run after a failed load too.
        if (text) FileFreeData(file, text);
        text = nullptr;
        if (file) HandleClose(file);
        file = nullptr;
    }

    HFile file = nullptr;
    s32 row = -1;
    // Owned by the dialog. It may still start with a byte-order mark, which is skipped only for
    // the layout.
    const char16_t* text = nullptr;
    u32 version = 0;
};

}  // namespace IActDlgEula

using namespace IActDlgEula;

// Negative values are tested before the cast, which would turn them into huge indexes; -1 gives 0.
u32 ActDlgEulaLanguage(s32 language) {
    return language < 0 || language >= s32(kConstEulaLanguages) ? 0 : u32(language);
}

// Null passes through. The result points into the same buffer, so the original pointer is the one
// to free.
const char16_t* ActDlgEulaSkipMark(const char16_t* text) {
    return text && text[0] == 0xFEFF ? text + 1 : text;
}

u32 ActDlgEulaProc(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
    return UiCtlBind<Dialog>::Proc(info, w, l);
}

u32 ActDlgEulaLineProc(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
    return UiCtlBind<Line>::Proc(info, w, l);
}

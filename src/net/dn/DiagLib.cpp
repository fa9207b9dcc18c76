// The diagnostic mode's dialog.
#include "net/dn/DiagLib.h"

#include "base/rtl/EdAssert.h"
#include "base/rtl/Log.h"
#include "base/rtl/OsStr.h"
#include "base/rtl/Path.h"
#include "host/win/HostWin.h"
#include "net/dn/DnDlg.h"
#include "net/dn/DiagTests.h"
#include "platform/io/ExeIo.h"
#include "platform/io/ExeThread.h"

#include <cstdio>
#include <mutex>
#include <string>
#include <vector>

namespace IDiagLib {

// Shows the diagnostic dialog while a worker thread runs the tests and writes the report. The
// worker never touches a control: it queues notes in the dialog under a lock, and the loop in
// RunDialog applies them on the dialog's own thread. Cancelling travels the other way, through the
// atomic flag in the run. The dialog lives on RunDialog's stack and the worker holds a bare
// pointer to it, so the thread is joined before RunDialog returns.
constexpr DnColour kFace{200, 208, 212, 255};
constexpr DnColour kBlack{0, 0, 0, 255};
constexpr DnColour kGrey{128, 128, 128, 255};

enum ButtonState : u32 { kRunning = 0, kCancelling = 1, kFinished = 2 };

std::string Caption() {
    char out[128];
    OsStrToUtf8(out, PathGetProductName(), sizeof out);
    return out;
}

class DiagDialog final : public DnDlg {
public:
    DiagDialog() : DnDlg(Caption().c_str(), 380, 200, true) {
        for (u32 row = 0; row < kDiagRows; ++row) {
            const s32 y = 20 + 20 * s32(row);
            // A row's controls are found by id alone: row 4 has its caption in 2004 and its status
            // in 3004, the control that a 0x8001 note rewrites.
            AddControls({DnCtlText(2000 + row, {20, y, 280, y + 16}, DiagCaption(row), kBlack, 0),
                         DnCtlText(3000 + row, {280, y, 380, y + 16}, "", kBlack, 0)});
        }
        Add(DnCtlButton(2, {140, 160, 240, 184}, "", kFace, kBlack, kDnCtlDefault | kDnCtlOutlined));
        SetButton(kRunning);
    }
    void SetButton(u32 state) {
        button = state;
        DnCtl* c = FindId(2);
        static const char* const kTexts[3] = {"Cancel", "Canceling", "View results"};
        c->SetData(kTexts[state], u32(std::strlen(kTexts[state])));
        // While the tests wind down the button can be neither pressed nor reached by tab; the
        // finished state turns it on again.
        if (state == kCancelling) c->flags &= ~(kDnCtlActivatable | kDnCtlTabStop);
        else c->flags |= kDnCtlActivatable | kDnCtlTabStop | kDnCtlFocused;
        MarkDirty();
    }
    void OnCommand(u32 id) override {
        if (id != 2) return;
        if (button == kRunning) {
            run.cancel = true;
            SetButton(kCancelling);
        } else if (button == kFinished) {
            view = true;
        }
    }
    // Posted by the "Diag" thread; applied on the dialog's thread.
    void Post(u32 code, u32 a, u32 b) {
        std::lock_guard<std::mutex> hold(lock);
        posted.push_back({code, a, b});
    }
    void ApplyPosted() {
        std::vector<Note> notes;
        {
            // Only the swap is done under the lock, so the worker is not held up while the
            // controls are changed.
            std::lock_guard<std::mutex> hold(lock);
            notes.swap(posted);
        }
        for (const Note& n : notes) {
            // A note {0x8001, 3, 0} puts "Testing..." in control 3003 and {0x8001, 3, 1} puts
            // "Complete" there.
            if (n.code == 0x8001) SetControlText(3000 + n.a, n.b ? "Complete" : "Testing...");
            else if (n.code == 0x8002) SetButton(n.a);
            else if (n.code == 0x8000) over = true;
        }
    }

    struct Note {
        u32 code, a, b;
    };
    std::mutex lock;
    std::vector<Note> posted;
    DiagRun run;
    std::u16string reportPath;
    u32 button = kRunning;
    bool view = false, over = false;
};

u32 DiagThread(ThreadRec* rec) {
    DiagDialog* d = reinterpret_cast<DiagDialog*>(rec->arg);
    d->run.status = [d](u32 row, u32 complete) { d->Post(0x8001, row, complete); };
    const u32 complete = DiagRunTests(d->run);
    std::string text;
    {
        std::lock_guard<std::mutex> hold(d->run.report.lock);
        text = d->run.report.text;
    }
    // The report is written before the closing note is posted, and after a cancelled run too, so
    // the button offers the results only once the write has been tried.
    if (!DiagWriteReport(d->reportPath.c_str(), text)) LogPrintA(2, "Network diagnostics: the report cannot be written");
    if (complete) d->Post(0x8002, kFinished, 0);
    else d->Post(0x8000, 0, 0);
    return 0;
}

}  // namespace IDiagLib

using namespace IDiagLib;

const char16_t* DiagGetLogName() {
    return u"NetworkDiag.log";
}

namespace {

// -> whether the player chose to view the report.
bool RunDialog(const char16_t* reportPath) {
    DiagDialog d;
    d.reportPath = reportPath;
    // The run is filled in before the thread starts, as the worker reads these fields without a
    // lock.
    d.run.targets = DiagDefaultTargets();
    d.run.commands = DiagDefaultCommands();
    d.Redraw();
    HThread thread = ThreadCreate(DiagThread, uintptr_t(&d), u"Diag");
    // A window closed while the tests run cancels them.
    while (!d.over && !d.view) {
        d.ApplyPosted();
        if (d.button == kFinished && DnDlgEndsAtOnce()) break;
        if (!d.IsOpen()) {
            d.run.cancel = true;
            break;
        }
        DnDlgRunModalHook(&d);
        OsWindowPump(0);
        ExeIoSleep(10);
    }
    ThreadWait(thread, kExeInfinite);
    ThreadClose(thread);
    // Notes posted between the loop's last pass and the thread's end are still waiting; without
    // this a run that finished just then would count as cancelled.
    d.ApplyPosted();
    char path[1024];
    if (OsPathToNative(path, reportPath, sizeof path) <= 0) OsStrToUtf8(path, reportPath, sizeof path);
    if (d.button != kFinished) return false;
    // Only web addresses are opened here: the report's path is shown instead.
    LogPrintA(1, "Network diagnostics: report written to %s", path);
    std::fprintf(stderr, "korvane: network diagnostic report: %s\n", path);
    return true;
}

}  // namespace

u32 DiagRunDialog(const char16_t* reportPath) {
    KV_ASSERT(reportPath);
    // The window the player was in steps aside while the dialog runs.
    const host::WinId active = host::WinGetActive();
    const bool wasVisible = active && host::WinShow(active, host::Show::Hide);
    const bool viewed = RunDialog(reportPath);
    // The window may be gone by now, hence the second check. It is minimised after viewed results
    // and shown again otherwise.
    if (wasVisible && host::WinIsValid(active)) host::WinShow(active, viewed ? host::Show::Minimize : host::Show::Show);
    return 1;
}

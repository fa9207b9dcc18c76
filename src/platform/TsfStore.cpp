// Text services back end. The host has no text services, so TsfInit fails and
// nothing here is reached in the running program; the store, the composition
// owner and the element sink are kept and tested so a bridge can plug in.

#include "platform/TsfStore.h"

#include <algorithm>
#include <cstring>

#include "base/rtl/Heap.h"
#include "platform/ImeInput.h"
#include "platform/OsInput.h"

using namespace host;

namespace ITsf {

struct Back {
    bool ready = false;
    bool enabled = false;
    bool stopped = false;       // posting stopped (shutdown began)
    bool ownUi = false;         // the input method shows its own windows
    u32 profileFlag = 1;
    WinId window = 0;
};
Back g;

}  // namespace ITsf

using namespace ITsf;

// ---------------------------------------------------------------------------
// Posting

void TsfPost(u32 message, void* payload) {
    if (g.stopped) {
        if (payload) MemFree(payload);
        return;
    }
    OsInputPostRecord(OsInputMsg{g.window, message, 0, 0, payload});
}

void TsfPostRecord(const OsInputRecord& r) {
    void* block = MemAlloc(sizeof r, 0, __FILE__, __LINE__);
    std::memcpy(block, &r, sizeof r);
    TsfPost(0x8004, block);
}

void TsfLanguageStatus(u32 langId, bool open) {
    if (!g.enabled) return;
    OsInputRecord r{};
    r.kind = OS_INPUT_IME_STATUS;
    r.x = 1;
    r.value = open ? 1 : 0;
    r.flags = ImeLanguageOf(langId);
    TsfPostRecord(r);
}

// ---------------------------------------------------------------------------
// Back-end operations

int TsfInit() {
    // No text services framework on this host: the caller falls back.
    g = Back{};
    return 0;
}

void TsfAttach(WinId window) {
    g.window = window;
}

void TsfShutdown() {
    g.stopped = true;
    g.ready = false;
}

void TsfEnable() { g.enabled = true; }
void TsfDisable() { g.enabled = false; }

bool TsfPeekMessage(Msg* msg) { return g.ready && MsgPeek(*msg, false); }
bool TsfGetMessage(Msg* msg) {
    if (!g.ready) return false;
    MsgGet(*msg);
    return true;
}
int TsfKeyDown(const Msg&) { return 0; }
int TsfKeyUp(const Msg&) { return 0; }

// Without a framework there is no candidate element, composition or store to
// reach: the operations below have nothing to act on.
void TsfCandidateSelect(u32) {}
void TsfCandidateAbort() {}
void TsfTerminateComposition() {}
void TsfSetText(const char16_t*, u32) {}
void TsfSetSelection(u32, u32, u32) {}
void TsfSetTextExtent(const Rect&) {}
void TsfSetUiLessMode(int programDraws) {
    bool own = !programDraws;
    if (own == g.ownUi) return;
    TsfTerminateComposition();
    g.ownUi = own;
}
u32 TsfProfileFlag() { return g.profileFlag; }

/*
 * Dresses the character in the context's scene frame, one equipment position at a time. Change
 * messages lead to ApplySlot, which either passes the slot's item on through Put or, while files
 * are missing, empties the position and sets its bit in the waiting mask. Draw then polls the
 * marked positions until their files have arrived. The table of seen files is shared by all
 * instances and lasts until the class exits, so a new preview does not request the same files
 * again.
 */
#include "ui/charcreate/CrAppearanceDoll.h"

#include <unordered_map>
#include <vector>

#include "avatars/CpsApi.h"
#include "avatars/CpsCache.h"
#include "base/rtl/EdAssert.h"
#include "base/rtl/Handle.h"
#include "base/rtl/Log.h"
#include "client/ItCliApi.h"
#include "frames/FrApi.h"
#include "graphics/texture/GrTexture.h"
#include "models/ModelApi.h"
#include "net/dn/DnApi.h"
#include "platform/storage/File.h"
#include "ui/UiCtlInstance.h"
#include "ui/UiMsg.h"
#include "ui/UiPregame.h"
#include "ui/charcreate/CrContext.h"
#include "ui/charcreate/CrDownload.h"
#include "ui/charcreate/CrMsg.h"

namespace ICrAppearanceDoll {
constexpr u32 kItemComposite = 4;  // item info flag: the item is a composite
constexpr u32 kHeadPosition = 4;

// Files once seen whole stay ready while the program runs.
struct FileRecord {
    // Stays open only between finding the file empty and finding it filled; null once ready is
    // set.
    HFile file = nullptr;
    u32 ready = 0;
};
std::unordered_map<u32, FileRecord>& Files() {
    static std::unordered_map<u32, FileRecord> s;
    return s;
}
void FreeFiles() {
    for (auto& [id, r] : Files())
        if (r.file) HandleClose(r.file);
    Files().clear();
}

// The download is requested when an id first enters the table; later calls just look again. A file
// of size 0 counts as not arrived, and its handle is kept so that the next call only has to read
// the size.
bool FileReady(u32 id) {
    auto [it, added] = Files().try_emplace(id);
    FileRecord& r = it->second;
    if (added) DnRequestFiles(1, &id, kDnPriority2);
    if (r.ready) return true;
    if (!r.file) r.file = FileOpenId(id, 1, nullptr);
    if (!r.file || FileGetSize(r.file) == 0) return false;
    HandleClose(r.file);
    r.file = nullptr;
    r.ready = 1;
    return true;
}

// The answer comes back through the pointer: out stays 0 unless a receiver of the broadcast writes
// to it.
u32 CreatedAndWaiting() {
    u32 out = 0;
    FrameBroadcast(UI_MSG_LEAVE_QUERY, uintptr_t(&out), 0);
    return out;
}

struct Doll : UiCtlInstance {
    CrContext* context = nullptr;
    u32 professionSeen = 0;
    u32 chapterSeen = 3;
    u32 sexSeen = 2;
    // Bit p stands for position p, so position 4 waiting alone gives 16.
    u32 waiting = 0;
    u32 showHeadSeen = 0;
};

void Scene(Doll* d, u32 code, uintptr_t w) {
    if (d->context->scene) FrameSendMessage(d->context->scene, code, w, 0);
}

void SendAppearance(Doll* d) {
    Scene(d, kUiPregameSetNewCharLook, CrContextCurrentAppearance(d->context));
}

void Indicate(Doll* d, u32 code, u32 position) {
    if (const u32 download = FrameGetChild(d->frameId, kCrDollDownload)) FrameSendMessage(download, code, position, 0);
}

// The waiting bit is cleared for the item as passed in, before the rules below can turn it into 0,
// so a position that the state hides still stops waiting. Passing 0 leaves the bit and the
// indicator alone.
void Put(Doll* d, u32 p, u32 item) {
    if (item) {
        d->waiting &= ~(1u << p);
        Indicate(d, kCrDownloadReady, p);
    }
    const u32 state = d->context->state;
    // Positions 0 and 1 are filled in state 4 only, and the head position there only with its
    // option on. Otherwise the scene is sent an explicit 0, so that an item from an earlier state
    // does not stay on.
    if ((p == 0 || p == 1) && state != 4) item = 0;
    if (p == kHeadPosition && !(state == 4 && (d->context->options & CR_OPTION_SHOW_HEAD))) item = 0;
    if (item && !ItCliItemExists(item)) {
        LogPrintA(2, "Invalid item id %u set on slot %u", item, p);
        item = 0;
    }
    const UiPregameEquipment e{item, p};
    Scene(d, kUiPregameSetNewCharEquipment, uintptr_t(&e));
}

void ApplySlot(Doll* d, u32 slot) {
    const u32 p = CrContextSlotPosition(slot);
    if (p == kCrNoPosition || CrContextSlotBusy(d->context, slot)) return;
    const u32 item = CrContextSlotItem(d->context, slot);
    // The position is emptied while it waits, so the former item is not shown in place of the one
    // still loading.
    if (item && !CrAppearanceDollFilesReady(item)) {
        Put(d, p, 0);
        d->waiting |= 1u << p;
        Indicate(d, kCrDownloadWait, p);
        return;
    }
    Put(d, p, item);
}

void ApplyAll(Doll* d) {
    for (u32 slot = 0; slot < kCrSlots; ++slot) ApplySlot(d, slot);
}

void SyncShowHead(Doll* d) {
    const u32 on = d->context->options & CR_OPTION_SHOW_HEAD ? 1 : 0;
    if (on == d->showHeadSeen) return;
    d->showHeadSeen = on;
    ApplySlot(d, 0);
}

void OnAppearance(Doll* d) {
    const CrContext* c = d->context;
    const bool changed = c->sex != d->sexSeen || c->profession != d->professionSeen || c->chapterIndex != d->chapterSeen;
    d->sexSeen = c->sex;
    d->professionSeen = c->profession;
    d->chapterSeen = c->chapterIndex;
    if (!changed) {
        SendAppearance(d);
        return;
    }
    // ApplySlot skips busy slots, so without this pass they would go on showing what the former
    // sex, profession or chapter wore.
    for (u32 p = 0; p < kCrEquipPositions; ++p) {
        const UiPregameEquipment e{0, p};
        Scene(d, kUiPregameSetNewCharEquipment, uintptr_t(&e));
    }
    SendAppearance(d);
    ApplyAll(d);
}

// Only marked positions are checked, and the item is read afresh from the context because it may
// have changed since the wait began. While a created character waits, the whole step is skipped,
// including the cache flush and the model clock.
void Draw(Doll* d, float seconds) {
    if (CreatedAndWaiting()) return;
    for (u32 slot = 0; slot < kCrSlots; ++slot) {
        const u32 p = CrContextSlotPosition(slot);
        if (p == kCrNoPosition || !(d->waiting & (1u << p))) continue;
        const u32 item = CrContextSlotItem(d->context, slot);
        if (!item || CrAppearanceDollFilesReady(item)) Put(d, p, item);
    }
    CpsCacheFlushAll();
    ModelAdvanceClock(seconds);
}

void Attach(Doll* d) {
    // Every texture of the character at once while the preview lasts.
    GrTextureSetWorkBudget(0);
    // The indicator has to exist before ApplyAll: Indicate looks it up by child id and drops the
    // message when there is none.
    FrameCreate(d->frameId, 0, kCrDollDownload, CrDownloadProc, 0, u"Download");
    for (u32 code : {CR_MSG_APPEARANCE_CHANGED, CR_MSG_SEX_CHANGED, CR_MSG_ITEM_CHANGED, CR_MSG_OPTIONS_CHANGED,
                     CR_MSG_STATE_CHANGED, u32(FrMsgDraw)})
        FrameRegisterNotify(d->frameId, code);
    SendAppearance(d);
    SyncShowHead(d);
    ApplyAll(d);
    FrameApplyLayout(d->frameId, u"CharCreate-Doll");
}

class CDoll : public Doll {
public:
    static void OnClassExit() { FreeFiles(); }
    void OnAttach(uintptr_t w) override {
        context = reinterpret_cast<CrContext*>(*reinterpret_cast<const uintptr_t*>(w));
        KV_ASSERTM(context, "CrAppearanceDoll: no context");
        Attach(this);
    }
    void OnDetach() override { GrTextureSetWorkBudget(1); }
    void OnShow(uintptr_t w) override { Scene(this, kUiPregameShowNewCharSelected, w ? 1 : 0); }
    void OnDraw(uintptr_t w) override {
        if (w) Draw(this, reinterpret_cast<const FrDrawMsg*>(w)->seconds);
    }
    u32 OnControl(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
        switch (info->code) {
            case CR_MSG_APPEARANCE_CHANGED:
            case CR_MSG_SEX_CHANGED: OnAppearance(this); return 0;
            case CR_MSG_ITEM_CHANGED:
                if (w < kCrSlots) ApplySlot(this, u32(w));
                return 0;
            case CR_MSG_OPTIONS_CHANGED: SyncShowHead(this); return 0;
            // Put's rules depend on the state, so each slot has to be decided again even though no
            // item changed.
            case CR_MSG_STATE_CHANGED: ApplyAll(this); return 0;
            default: return FrameDefProc(info, w, l);
        }
    }
};
}  // namespace ICrAppearanceDoll

using namespace ICrAppearanceDoll;

u32 CrAppearanceDollFilesReady(u32 item) {
    if (CreatedAndWaiting()) return 0;
    // An item the client does not hold is put on as empty, with its log line.
    if (!ItCliItemExists(item)) return 1;
    const ItemInfo* info = ItCliGetItemInfo(item);
    std::vector<u32> files;
    if (info->flags & kItemComposite) CpsGetManifestFiles(1, &info->fileId, &files);
    else files.push_back(info->fileId);
    bool all = true;
    // FileReady stands on the left so that it runs for each file; with the operands swapped, the
    // first missing file would keep the later ones from being requested.
    for (u32 id : files) all = FileReady(id) && all;
    return all ? 1 : 0;
}

u32 CrAppearanceDollWaiting(u32 frame) {
    const CDoll* d = UiCtlInstanceOf<CDoll>(frame, CrAppearanceDollProc);
    return d ? d->waiting : 0;
}

void CrAppearanceDollResetFilesForTest() {
    FreeFiles();
}

u32 CrAppearanceDollProc(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
    return UiCtlBind<CDoll>::Proc(info, w, l);
}

/*
 * Shows the saved templates of one kind, one folder at a time, with a path label and a wait window
 * that stands over the list while the store loads. CList holds the kind, the path and the agent;
 * changing the kind or the folder leads to Rebuild, which clears the frame list and adds entries
 * whose keys carry both id and sort. The list asks entries for names and values by message, and
 * entries notify back about clicks and a changed order. CList passes selections and activations on
 * to its own parent. A kind has to be set before templates are listed, while the agent can change
 * later and makes the template entries judge their fit again.
 */
#include "ui/game/templates/TemplatesList.h"

#include <cstring>
#include <string>

#include "base/rtl/EdAssert.h"
#include "base/rtl/Handle.h"
#include "base/rtl/Log.h"
#include "base/rtl/OsStr.h"
#include "client/AcctCliTemplate.h"
#include "client/CliUiMsg.h"
#include "engine/controls/CtlFrameList.h"
#include "engine/controls/CtlText.h"
#include "engine/controls/CtlTextSelectable.h"
#include "engine/controls/CtlView.h"
#include "frames/FrApi.h"
#include "frames/FrContent.h"
#include "frames/FrMargins.h"
#include "frames/FrModel.h"
#include "frames/FrMouse.h"
#include "frames/FrMsg.h"
#include "frames/FrRect.h"
#include "frames/FrText.h"
#include "frames/FrTooltip.h"
#include "platform/storage/File.h"
#include "text/TextApi.h"
#include "ui/UiCtlInstance.h"
#include "ui/controls/UiArt.h"
#include "ui/controls/UiCtlBorder.h"
#include "ui/controls/UiCtlDlg.h"
#include "ui/game/templates/TemplatesHelpers.h"

namespace ITemplatesList {

constexpr u32 kTextPlain = 8;
constexpr u32 kPathFont = 3;
constexpr u32 kTextLayer = 6;
constexpr float kIndent = 20, kIcon = 16, kIconTop = 4, kMinHeight = 20, kWideTip = 250;
constexpr u32 kColorSelected = 0xFFFFEAB8, kColorNormal = 0xFFF0F0F0;
constexpr u32 kColorUnfitSelected = 0xFFB4B4B4, kColorUnfit = 0xFFA0A0A0;
// Picture numbers that Cell() returns and OnPaint hands to FrameAddImage.
enum : u32 { kCellFolder = 0, kCellUp = 1, kCellTemplate = 2 };

// Entry messages.
enum : u32 {
    // This one answers through its return value; name and value are written through the pointer in
    // w, so the caller's variable keeps its initial value when the entry does not answer.
    ENTRY_MSG_IS_FOLDER = 66,
    ENTRY_MSG_COPY_NAME = 67,  // std::u16string* out
    ENTRY_MSG_VALUE = 68,      // u32* out: the folder id, or the unfit flag
    ENTRY_MSG_AGENT = 69,
};
// Item codes an entry tells its frame list.
constexpr u32 kItemSelect = 7, kItemActivate = 8, kItemResort = 9;

// The lowest bit of a key tells the sort and the rest is the id: template 5 is key 11, folder 5 is
// key 10, and ".." is folder 0 with key 0. Readers undo it with key / 2 and key & 1. Ids from
// 0x80000000 up would wrap and land on another entry's key.
u32 KeyOfTemplate(u32 id) { return 2 * id + 1; }
u32 KeyOfFolder(u32 id) { return 2 * id; }

// The caller owns the returned handle. Each entry class loads its own list at class init and
// closes it at class exit, so neither depends on how long the other class lives.
HFrameImageList LoadIcons() {
    char16_t name[8] = {};
    FileIdToName(kTemplatesListIcons, name);
    return FrameImageListLoad(17, 7, 0, {kIcon, kIcon}, {64, 16}, name, 3);
}

// ---- Entries.

class CEntry : public UiCtlInstance {
public:
    // Follows the frame list's select and deselect messages in Base; Color and the hover border
    // read it while painting.
    bool selected = false;

    virtual std::u16string Name() const = 0;
    virtual bool IsFolder() const = 0;
    // The text used for sorting and for ENTRY_MSG_COPY_NAME. For a folder it is the full path,
    // unlike Name(), and Navigate builds the list's path from it.
    virtual std::u16string SortName() const = 0;
    virtual u32 Value() const = 0;
    virtual u32 Cell() const = 0;
    virtual u32 Color() const = 0;
    virtual HFrameImageList Icons() const = 0;

    void OnGetMargins(uintptr_t l) override {
        if (l) *reinterpret_cast<FrRectF*>(l) = {1, 0, 1, 2};
    }
    // The name is fetched anew at each paint, so nothing cached here can go stale. Text starts at
    // 20, which leaves the 16 units of the icon and a gap of 4.
    void OnPaint(uintptr_t w) override {
        const auto* p = reinterpret_cast<const FrPaintInfo*>(w);
        if (!p) return;
        const u32 f = frameId;
        const std::u16string name = Name();
        FrameAddText(f, name.c_str(), u32(name.size()), {kIndent, 0, p->clientWidth, p->clientHeight},
                     FR_TEXT_SINGLE_LINE, -1, 0, Color(), nullptr, kTextLayer);
        // The icon hangs from the clientHeight edge: with a height of 20 it spans 0 to 16, and a
        // taller row keeps the same distance of 4 to that edge.
        if (HFrameImageList icons = Icons())
            FrameAddImage(f, {0, p->clientHeight - kIconTop - kIcon, kIcon, p->clientHeight - kIconTop}, icons, Cell(), 0,
                          nullptr);
        if (FrameIsMouseOver(f)) UiArtDrawBorder(f, p->client, 1, 1, selected ? 1 : 0, nullptr);
    }
    // Selecting comes before activating, so a double click acts on an entry that was already
    // reported. Handlers of the first notice may destroy this frame, hence the local copy of the
    // id and the checks before the second. Activating a folder rebuilds the list and clears this
    // entry away, so no member may be used after that call.
    void OnMouseDown(uintptr_t w) override {
        const auto* m = reinterpret_cast<const FrMouseMsg*>(w);
        if (!m || m->button != 0) return;
        const u32 f = frameId;
        FrameNotifyParent(f, kItemSelect, 0, 0);
        if (m->doubleClick && FrameIsValid(f) && !FrameIsDestroying(f)) FrameNotifyParent(f, kItemActivate, 1, 0);
    }
    // The border in OnPaint depends on the mouse position, so a hover change has to force a
    // repaint.
    void OnMouseHover(uintptr_t) override { FrameClearContent(frameId); }
    // Asks for the name's width plus the icon indent, and for at least 20 units of height so that
    // the icon fits. A text 80 wide and 16 high gives 100 by 20.
    void OnMeasure(uintptr_t w) override {
        const auto* m = reinterpret_cast<const FrMeasureMsg*>(w);
        if (!m || !m->out) return;
        const std::u16string name = Name();
        const FrSizeF text = FrameMeasureText(frameId, name.c_str(), u32(name.size()), {0, 0, 4096, 4096},
                                              FR_TEXT_SINGLE_LINE, -1, 0);
        const float h = FrameGetTextHeight(frameId);
        *m->out = {text.w + kIndent, h > kMinHeight ? h : kMinHeight};
    }
    // The shared end of both OnControl methods: a derived entry handles its own codes first and
    // passes the rest here, and what is unknown here goes to FrameDefProc.
    u32 Base(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
        switch (info->code) {
            case CTL_FLIST_ITEM_DESELECT:
            case CTL_FLIST_ITEM_SELECT:
                // The colour follows the selection, so the flag is set before the content is
                // cleared for repainting.
                selected = info->code == CTL_FLIST_ITEM_SELECT;
                FrameClearContent(frameId);
                return 0;
            case ENTRY_MSG_IS_FOLDER: return IsFolder() ? 1 : 0;
            case ENTRY_MSG_COPY_NAME:
                if (auto* out = reinterpret_cast<std::u16string*>(w)) *out = SortName();
                return 0;
            case ENTRY_MSG_VALUE:
                if (auto* out = reinterpret_cast<u32*>(w)) *out = Value();
                return 0;
            default: return FrameDefProc(info, w, l);
        }
    }
};

// One handle per entry class, null outside the span between its OnClassInit and OnClassExit; the
// asserts there catch a second init that would leak the first handle.
HFrameImageList s_folderIcons = nullptr, s_templateIcons = nullptr;

class CFolderEntry final : public CEntry {
public:
    // The store's folder id, taken from the creation parameter; 0 makes this the ".." entry.
    u32 folder = 0;
    u32 kind = 0;

    static void OnClassInit() {
        KV_ASSERTM(!s_folderIcons, "TemplatesList");
        s_folderIcons = LoadIcons();
    }
    static void OnClassExit() {
        if (s_folderIcons) HandleClose(s_folderIcons);
        s_folderIcons = nullptr;
    }
    void OnAttach(uintptr_t w) override {
        folder = w ? u32(*reinterpret_cast<const uintptr_t*>(w)) : 0;
        FrameSetMouseFlags(frameId, 0x11, 0);
    }
    u32 OnControl(const FrMsgInfo* info, uintptr_t w, uintptr_t l) { return Base(info, w, l); }

    // The store names a folder by its path below the kind's root, without outer separators, such
    // as "A\B". A null name becomes an empty string.
    std::u16string Path() const {
        const char16_t* n = folder ? AcctCliTemplateGetFolderName(folder) : u"..";
        return n ? n : u"";
    }
    // Shows the last part of the path: "A\B" appears as "B", and a name without a separator
    // appears whole.
    std::u16string Name() const override {
        if (!folder) return u"..";
        const std::u16string p = Path();
        const size_t slash = p.rfind(u'\\');
        return slash == std::u16string::npos ? p : p.substr(slash + 1);
    }
    bool IsFolder() const override { return true; }
    std::u16string SortName() const override { return Path(); }
    u32 Value() const override { return folder; }
    u32 Cell() const override { return folder ? kCellFolder : kCellUp; }
    u32 Color() const override { return selected ? kColorSelected : kColorNormal; }
    HFrameImageList Icons() const override { return s_folderIcons; }
};

class CTemplateEntry final : public CEntry {
public:
    u32 id = 0;
    // 0 until the list sends ENTRY_MSG_AGENT right after adding the entry; while it is 0 the
    // template counts as fit.
    u32 agent = 0;
    bool unfit = false;

    static void OnClassInit() {
        KV_ASSERTM(!s_templateIcons, "TemplatesList");
        s_templateIcons = LoadIcons();
    }
    static void OnClassExit() {
        if (s_templateIcons) HandleClose(s_templateIcons);
        s_templateIcons = nullptr;
    }
    // The agent is still unknown here, so this Check leaves the entry fit; the real answer comes
    // with ENTRY_MSG_AGENT. An id of 0 is refused because it stands for "no template" throughout
    // the list.
    void OnAttach(uintptr_t w) override {
        id = w ? u32(*reinterpret_cast<const uintptr_t*>(w)) : 0;
        KV_ASSERTM(id, "TemplatesList: a template entry without a template");
        FrameSetMouseFlags(frameId, 0x11, 0);
        Check();
        Tip();
        FrameRegisterNotify(frameId, UI_MSG_TEMPLATE_REPLACED);
        FrameRegisterNotify(frameId, UI_MSG_PROFESSION_SECONDARY_BITS);
    }
    void OnSize(uintptr_t w) override {
        const auto* s = reinterpret_cast<const FrSizeMsg*>(w);
        if (!s) return;
        if (s->clientWidth >= kWideTip) FrameSetTooltipPlacement(frameId, 3, 10, {kWideTip, 0});
        else FrameSetTooltipPlacement(frameId, 5, 10, {0, 0});
    }
    u32 OnControl(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
        switch (info->code) {
            case ENTRY_MSG_AGENT:
                // The agent is stored first because both calls read it: Check for the fit, and Tip
                // for the parameters the tooltip is given.
                agent = u32(w);
                Check();
                Tip();
                return 0;
            case UI_MSG_TEMPLATE_REPLACED: {
                const auto* n = reinterpret_cast<const AcctCliTemplateNote*>(w);
                if (n && n->templateId == id) Check();
                return 0;
            }
            case UI_MSG_PROFESSION_SECONDARY_BITS: {
                // The first word of the notice is the agent whose secondary professions changed.
                // Other agents are skipped, as their change cannot alter this entry's fit.
                const u32* p = reinterpret_cast<const u32*>(w);
                if (p && agent && p[0] == agent) Check();
                return 0;
            }
            default: return Base(info, w, l);
        }
    }

    // The id is looked up among the store's live ids before its name is requested, so an entry
    // that outlives its template paints an empty name.
    std::u16string Name() const override {
        u32 kind = 0;
        if (!TemplatesIdLive(id, &kind)) return {};
        const char16_t* n = AcctCliTemplateGetName(id);
        return n ? n : u"";
    }
    bool IsFolder() const override { return false; }
    std::u16string SortName() const override { return Name(); }
    u32 Value() const override { return unfit ? 1 : 0; }
    u32 Cell() const override { return kCellTemplate; }
    u32 Color() const override {
        return unfit ? (selected ? kColorUnfitSelected : kColorUnfit) : (selected ? kColorSelected : kColorNormal);
    }
    HFrameImageList Icons() const override { return s_templateIcons; }

private:
    // Recomputes the unfit flag. Without an agent everything is fit; with one, a template that is
    // gone, cannot be read, is of an unknown kind or fails the matching check is unfit. The read
    // stands before the check in each condition, so a record that could not be fetched is never
    // examined.
    void Check() {
        bool now = false;
        u32 kind = kTemplateNone;
        if (agent && TemplatesIdLive(id, &kind)) {
            u32 result = kAcctTemplateOk;
            if (kind == kTemplateEquipment) {
                AcctEquipmentTemplate t;
                now = !AcctCliTemplateGetEquipment(id, &t, &result) || !TemplatesCheckEquip(agent, &t, nullptr, nullptr);
            } else if (kind == kTemplateSkills) {
                AcctSkillTemplate t;
                now = !AcctCliTemplateGetSkill(id, &t, &result) || !TemplatesCheckSkill(agent, &t, nullptr);
            } else {
                LogPrintA(2, "TemplatesList: template %u is of kind %u", id, kind);
                now = true;
            }
        } else if (agent) {
            now = true;
        }
        // Stopping on an unchanged flag saves a repaint and a resort. On a change the flag is
        // stored before the notice goes out, since Compare asks for it while the list resorts this
        // entry.
        if (now == unfit) return;
        unfit = now;
        FrameClearContent(frameId);
        FrameNotifyParent(frameId, kItemResort, 0, 0);
    }
    void Tip() {
        const u32 param[2] = {id, agent};
        FrameSetTooltip(frameId, 0, TemplatesTipProc, param, sizeof param);
    }
};

u32 FolderEntryProc(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
    return UiCtlBind<CFolderEntry>::Proc(info, w, l);
}
u32 TemplateEntryProc(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
    return UiCtlBind<CTemplateEntry>::Proc(info, w, l);
}

std::u16string EntryName(u32 entry) {
    std::u16string name;
    FrameSendMessage(entry, ENTRY_MSG_COPY_NAME, uintptr_t(&name), 0);
    return name;
}
// The meaning depends on the entry: a folder answers with its id, a template with its unfit flag.
// Callers have to know the sort first.
u32 EntryValue(u32 entry) {
    u32 v = 0;
    FrameSendMessage(entry, ENTRY_MSG_VALUE, uintptr_t(&v), 0);
    return v;
}

// Nonzero when a stands after b: folders first, ".." first among them;
// unfit templates after fit ones; else by name in natural order.
u32 Compare(u32 a, u32 b) {
    const bool folderA = FrameSendMessage(a, ENTRY_MSG_IS_FOLDER, 0, 0) != 0;
    const bool folderB = FrameSendMessage(b, ENTRY_MSG_IS_FOLDER, 0, 0) != 0;
    if (folderA != folderB) return folderB ? 1 : 0;
    if (folderA) {
        const u32 idA = EntryValue(a), idB = EntryValue(b);
        // Reached when at least one side is "..": the result is 1 just when b is ".." and a is
        // not, which keeps ".." on top whatever the other folder is called.
        if (!idA || !idB) return idB == 0 && idA != 0 ? 1 : 0;
    } else {
        const u32 unfitA = EntryValue(a), unfitB = EntryValue(b);
        if (unfitA != unfitB) return unfitA ? 1 : 0;
    }
    return StrCmpNatural(EntryName(a).c_str(), EntryName(b).c_str()) > 0 ? 1 : 0;
}

// ---- The list.

class CList final : public UiCtlInstance {
public:
    // Starts and ends with a backslash: the root is a single one, and folder "A\B" is held as
    // "\A\B\". A size above 1 therefore means "below the root", which decides whether ".." is
    // shown. It outlives a reload, unlike the folder id.
    std::u16string path = u"\\";
    // The store's id for path, 0 at the root. It is looked up again from the path whenever the
    // kind is reloaded.
    u32 folder = 0;
    u32 agent = 0;
    u32 kind = kTemplateNone;

    void OnAttach(uintptr_t) override {
        const u32 f = frameId;
        const CtlViewCreate content{0x8200, CtlFrameListGroupProc, 0};
        if (const u32 view = FrameCreate(f, 0, kTemplatesListView, UiCtlViewProc, uintptr_t(&content), u"List")) {
            FramePushHandler(view, UiCtlBorderProc, 0);
            // The sort procedure is set before any entry exists, so entries need not be added in
            // their final order.
            if (const u32 list = CtlViewGetContent(view)) CtlFrameListSetSortProc(list, Compare);
        }
        if (const u32 label = FrameCreate(f, 0x300, kTemplatesListPath, CtlTextProc, 0, u"Path")) FrameSetFont(label, kPathFont);
        FrameRegisterNotify(f, UI_MSG_TEMPLATE_ADDED);
        FrameRegisterNotify(f, UI_MSG_TEMPLATE_REMOVED);
        FrameRegisterNotify(f, UI_MSG_TEMPLATE_LOADED);
    }
    u32 OnControl(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
        switch (info->code) {
            case TEMPLATES_LIST_MSG_GET_FOLDER:
                // The caller's buffer must hold kTemplatesPathUnits units. A longer path is cut to
                // one unit less, which leaves room for the terminator.
                if (auto* out = reinterpret_cast<char16_t*>(w)) {
                    const size_t n = path.size() < kTemplatesPathUnits - 1 ? path.size() : kTemplatesPathUnits - 1;
                    std::memcpy(out, path.c_str(), 2 * n);
                    out[n] = 0;
                }
                return 0;
            case TEMPLATES_LIST_MSG_GET_SELECTION:
                if (auto* out = reinterpret_cast<TemplatesListSelection*>(w)) *out = Selection();
                return 0;
            case TEMPLATES_LIST_MSG_OPEN: {
                const TemplatesListSelection s = Selection();
                // Nothing selected reads as {0, 1} and does nothing here, while a selected ".."
                // reads as {0, 0} and goes up.
                if (!s.isTemplate) Navigate(s.id);
                return 0;
            }
            case TEMPLATES_LIST_MSG_RELOAD:
                if (kind != kTemplateNone) Reload();
                return 0;
            case TEMPLATES_LIST_MSG_SELECT:
                if (const auto* s = reinterpret_cast<const TemplatesListSelection*>(w)) Select(*s);
                return 0;
            case TEMPLATES_LIST_MSG_AGENT:
                agent = u32(w);
                EachEntry([this](u32 e) {
                    // Folder entries have no fit to judge and do not handle the agent message, so
                    // they are passed over.
                    if (!FrameSendMessage(e, ENTRY_MSG_IS_FOLDER, 0, 0)) FrameSendMessage(e, ENTRY_MSG_AGENT, agent, 0);
                });
                return 0;
            case TEMPLATES_LIST_MSG_KIND: SetKind(u32(w)); return 0;
            case UI_MSG_TEMPLATE_ADDED: {
                const auto* n = reinterpret_cast<const AcctCliTemplateNote*>(w);
                u32 k = kTemplateNone;
                if (n && kind != kTemplateNone && TemplatesIdLive(n->templateId, &k) && k == kind) AddTemplate(n->templateId);
                return 0;
            }
            case UI_MSG_TEMPLATE_REMOVED: {
                const auto* n = reinterpret_cast<const AcctCliTemplateNote*>(w);
                const u32 list = Entries();
                // The bound keeps 2 * id + 1 from wrapping: without it, id 0x80000001 would give
                // key 3 and remove template 1. The notice covers all kinds and folders, so the
                // entry must also be present in this list.
                if (n && n->templateId && n->templateId < 0x7FFFFFFF && list &&
                    CtlFrameListGetItem(list, KeyOfTemplate(n->templateId)))
                    FrameSendMessage(list, CTL_FLIST_MSG_REMOVE, KeyOfTemplate(n->templateId), 0);
                return 0;
            }
            case UI_MSG_TEMPLATE_LOADED: {
                const auto* n = reinterpret_cast<const AcctCliTemplateKindNote*>(w);
                if (!n || kind == kTemplateNone || n->kind != kind) return 0;
                if (const u32 wait = FrameGetChild(frameId, kTemplatesListWait)) FrameFade(wait, 1, 0, 0.25f, 1);
                // Rebuild asserts that the kind is loaded, so the notice alone is not enough to
                // call it.
                if (AcctCliTemplateIsLoaded(kind)) Rebuild();
                return 0;
            }
            default: return FrameDefProc(info, w, l);
        }
    }
    void OnChildNotify(uintptr_t w) override {
        const auto* n = reinterpret_cast<const FrNotifyInfo*>(w);
        if (!n || n->childId != kTemplatesListView) return;
        const u32 list = Entries();
        switch (n->code) {
            case CTL_FLIST_NOTIFY_ITEM: {
                const auto* item = reinterpret_cast<const FrNotifyInfo*>(n->wparam);
                if (!item || !list) return;
                const u32 entry = CtlFrameListGetItem(list, item->childId);
                if (!entry) return;
                if (item->code == kItemActivate) {
                    // The child id is the entry's key. An odd one is a template and goes to the
                    // parent as its id, so key 11 reports template 5; an even one is a folder and
                    // is opened here.
                    if (item->childId & 1) FrameNotifyParent(frameId, TEMPLATES_LIST_NOTIFY_ACTIVATED, item->childId / 2, 0);
                    else Navigate(item->childId / 2);
                } else if (item->code == kItemResort) {
                    CtlFrameListResortItem(list, item->childId);
                }
                return;
            }
            case CTL_FLIST_NOTIFY_DESELECTED:
                if (u32(n->wparam) & 1) FrameNotifyParent(frameId, TEMPLATES_LIST_NOTIFY_CHANGED, u32(n->wparam) / 2, 0);
                return;
            case CTL_FLIST_NOTIFY_SELECTED: {
                const u32 key = u32(n->wparam);
                // The selection lives on this stack frame, so the receiver has to copy what it
                // wants to keep before it returns.
                const TemplatesListSelection s{key / 2, key & 1};
                FrameNotifyParent(frameId, TEMPLATES_LIST_NOTIFY_SELECTED, uintptr_t(&s), 0);
                return;
            }
            default: return;
        }
    }
    // Half a text line is taken off the bottom, then the label is placed, then another half line,
    // and the view gets what remains; that order makes the gaps around the label. The wait window
    // is laid out against the full area, so it covers the label too.
    void OnSize(uintptr_t w) override {
        const auto* s = reinterpret_cast<const FrSizeMsg*>(w);
        if (!s) return;
        FrRectF r{0, 0, s->clientWidth, s->clientHeight};
        const float half = FrameGetTextHeight(frameId) / 2;
        MarginsInsetRect(MARGINS_BOTTOM, &r, half);
        if (const u32 label = FrameGetChild(frameId, kTemplatesListPath)) MarginsGetContentRect(label, 0x125, &r, nullptr);
        MarginsInsetRect(MARGINS_BOTTOM, &r, half);
        if (const u32 view = FrameGetChild(frameId, kTemplatesListView)) MarginsGetContentRect(view, 0x60, &r, nullptr);
        if (const u32 wait = FrameGetChild(frameId, kTemplatesListWait)) {
            FrRectF all{0, 0, s->clientWidth, s->clientHeight};
            MarginsGetContentRect(wait, 0x60, &all, nullptr);
        }
    }
    void OnMeasure(uintptr_t w) override {
        const auto* m = reinterpret_cast<const FrMeasureMsg*>(w);
        if (!m || !m->out) return;
        const float line = FrameGetTextHeight(frameId);
        float label = 0;
        if (const u32 l = FrameGetChild(frameId, kTemplatesListPath)) label = FrameMeasure(l, {0, 0}).h;
        // The view is offered the height without the label and the two half-line gaps of OnSize,
        // which add up to one line. Both methods have to change together.
        if (const u32 view = FrameGetChild(frameId, kTemplatesListView))
            *m->out = FrameMeasure(view, {m->availableWidth, m->availableHeight - label - line});
    }

private:
    u32 Entries() const {
        const u32 view = FrameGetChild(frameId, kTemplatesListView);
        return view ? CtlViewGetContent(view) : 0;
    }
    template <typename F>
    void EachEntry(F fn) {
        const u32 list = Entries();
        if (!list) return;
        u32 frame = 0, key = 0;
        CtlFrameListGetNextItem(list, CTL_FLIST_FIRST, 0, &frame, &key);
        while (frame) {
            const u32 at = key;
            fn(frame);
            CtlFrameListGetNextItem(list, CTL_FLIST_AFTER, at, &frame, &key);
        }
    }
    // {0, 1} means nothing is selected; a template id of 0 cannot occur otherwise. It stays
    // distinct from "..", whose key 0 gives {0, 0}.
    TemplatesListSelection Selection() const {
        const u32 list = Entries();
        u32 key = 0;
        if (!list || !CtlFrameListGroupGet(list, &key)) return {0, 1};
        return {key / 2, key & 1};
    }
    // The path goes back to the root because it belongs to the old kind's folders. The old wait
    // window is destroyed since it was created with the old kind as its parameter, and Reload
    // makes a new one if needed. Kind "none" just empties the list.
    void SetKind(u32 k) {
        KV_ASSERTM(k <= kTemplateNone, "TemplatesList: kind");
        if (k == kind) return;
        kind = k;
        path = u"\\";
        folder = 0;
        if (const u32 wait = FrameGetChild(frameId, kTemplatesListWait)) FrameDestroy(wait);
        if (kind == kTemplateNone) {
            if (const u32 list = Entries()) FrameSendMessage(list, CTL_FLIST_MSG_CLEAR, 0, 0);
            return;
        }
        Reload();
    }
    // Names are copied into strings before the store is cleared, as the ids they come from mean
    // nothing afterwards. When the kind is not loaded yet, UI_MSG_TEMPLATE_LOADED fills the list
    // later.
    void Reload() {
        // The store forgets its ids: the selection is kept by its name.
        const TemplatesListSelection had = Selection();
        std::u16string name;
        if (had.id) name = had.isTemplate ? AcctCliTemplateGetName(had.id) : AcctCliTemplateGetFolderName(had.id);
        const std::u16string folderName = folder ? AcctCliTemplateGetFolderName(folder) : u"";
        AcctCliTemplateClearKind(kind);
        AcctCliTemplateLoadKind(kind);
        folder = TemplatesFolderIdOf(kind, path);
        // An id of 0 stands both for the root and for a path that was not found. Having had a
        // folder name before tells the two apart: that folder is gone, so the view falls back to
        // the root.
        if (folder == 0 && !folderName.empty()) path = u"\\";
        SetPathLabel();
        if (AcctCliTemplateIsLoaded(kind)) {
            if (const u32 wait = FrameGetChild(frameId, kTemplatesListWait)) FrameDestroy(wait);
            Rebuild();
            if (!name.empty()) {
                u32 cursor = 0;
                // Searches just the current folder, and for the same sort as before, so a folder
                // and a template with equal names are not mixed up.
                while (had.isTemplate ? AcctCliTemplateNextInFolder(kind, folder, &cursor)
                                      : AcctCliTemplateNextFolder(kind, folder, &cursor)) {
                    const char16_t* n = had.isTemplate ? AcctCliTemplateGetName(cursor) : AcctCliTemplateGetFolderName(cursor);
                    if (n && name == n) {
                        Select({cursor, had.isTemplate});
                        break;
                    }
                }
            }
        } else if (!FrameGetChild(frameId, kTemplatesListWait)) {
            const u32 param[2] = {kind, 0};
            if (const u32 wait = FrameCreate(frameId, 0x80, kTemplatesListWait, TemplatesWaitProc, uintptr_t(param), u"Wait"))
                FrameSetLayer(wait, 1);
        }
    }
    // The player reads the folder as this system spells it, not with the
    // program's inner separators.
    static std::u16string Shown(const std::u16string& programPath) {
        // UTF-8 can take three bytes for one UTF-16 unit, so the byte buffer is sized at four per
        // unit. If the conversion fails, the path is shown as the program spells it.
        char native[4 * kTemplatesPathUnits];
        if (!OsPathToNative(native, programPath.c_str(), s32(sizeof native))) return programPath;
        char16_t out[kTemplatesPathUnits];
        OsStrFromUtf8(out, native, s32(kTemplatesPathUnits));
        return out;
    }
    void SetPathLabel() {
        const u32 label = FrameGetChild(frameId, kTemplatesListPath);
        if (!label) return;
        char16_t root[kTemplatesPathUnits] = {};
        AcctCliTemplateKindFolder(kind, root, kTemplatesPathUnits);
        const u16* text = TextConcat(TextFormat(kTextPlain, {TextStr(7, Shown(root).c_str())}),
                                     TextFormat(kTextPlain, {TextStr(7, Shown(path).c_str())}));
        CtlTextSetText(label, TextChars(text));
    }
    // Clears the list and fills it with the current folder's content. The selected key is read
    // before the clearing and set again if an entry with that key exists afterwards, so a selected
    // ".." stays selected on the way up until the root, where it has no entry.
    void Rebuild() {
        KV_ASSERTM(kind != kTemplateNone && AcctCliTemplateIsLoaded(kind), "TemplatesList: rebuild");
        const u32 list = Entries();
        if (!list) return;
        u32 had = 0;
        const bool hadAny = CtlFrameListGroupGet(list, &had) != 0;
        FrameSendMessage(list, CTL_FLIST_MSG_CLEAR, 0, 0);
        if (path.size() > 1) CtlFrameListAddItem(list, 0, KeyOfFolder(0), FolderEntryProc, 0);
        u32 cursor = 0;
        while (AcctCliTemplateNextFolder(kind, folder, &cursor))
            CtlFrameListAddItem(list, 0, KeyOfFolder(cursor), FolderEntryProc, cursor);
        // The same variable walks both enumerations, and 0 is what starts one from its beginning.
        cursor = 0;
        while (AcctCliTemplateNextInFolder(kind, folder, &cursor)) AddTemplate(cursor);
        if (hadAny && CtlFrameListGetItem(list, had)) CtlFrameListGroupSet(list, had);
    }
    // A template already listed is left alone, so an added notice for one that Rebuild has placed
    // makes no duplicate. The agent is sent after the entry is in the list, because an unfit
    // result asks for a resort and the list must find the key by then.
    void AddTemplate(u32 id) {
        const u32 list = Entries();
        if (!list || CtlFrameListGetItem(list, KeyOfTemplate(id))) return;
        if (const u32 e = CtlFrameListAddItem(list, 0, KeyOfTemplate(id), TemplateEntryProc, id))
            FrameSendMessage(e, ENTRY_MSG_AGENT, agent, 0);
    }
    // Clears the selection when there is no such entry: {0, 1} by definition, ".." while at the
    // root, and an id that is not listed. {5, 1} selects key 11, and {0, 0} below the root selects
    // "..".
    void Select(const TemplatesListSelection& s) {
        const u32 list = Entries();
        if (!list) return;
        u32 key = s.isTemplate ? KeyOfTemplate(s.id) : KeyOfFolder(s.id);
        const bool clear = s.id == 0 && (s.isTemplate || path.size() <= 1);
        if (clear || !CtlFrameListGetItem(list, key) || s.id >= 0x7FFFFFFF) {
            CtlFrameListGroupReset(list);
            return;
        }
        CtlFrameListGroupSet(list, key);
    }
    // Into a sub-folder, or up for "..".
    void Navigate(u32 id) {
        const u32 list = Entries();
        const u32 entry = list ? CtlFrameListGetItem(list, KeyOfFolder(id)) : 0;
        if (!entry) return;
        if (id) {
            // The entry's name is its full path, so it replaces the old path instead of being
            // appended. It has to be read before Rebuild removes the entry.
            path = u"\\" + EntryName(entry) + u"\\";
            folder = id;
        } else {
            KV_ASSERTM(path.size() > 1, "TemplatesList: up from the root");
            // Dropping the closing backslash lets the search find the one before the last part:
            // "\A\B\" becomes "\A\B", then "\A\". From "\A\" the result is the root.
            path.pop_back();
            const size_t slash = path.rfind(u'\\');
            path.resize(slash + 1);
            folder = TemplatesFolderIdOf(kind, path);
        }
        SetPathLabel();
        Rebuild();
        FrameNotifyParent(frameId, TEMPLATES_LIST_NOTIFY_CHANGED, 0, 0);
    }
};

}  // namespace ITemplatesList

using namespace ITemplatesList;

u32 TemplatesListProc(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
    return UiCtlBind<CList>::Proc(info, w, l);
}

TemplatesListSelection TemplatesListGetSelection(u32 list) {
    // The starting value is the "nothing selected" answer, returned unchanged for a null list.
    TemplatesListSelection s{0, 1};
    if (list) FrameSendMessage(list, TEMPLATES_LIST_MSG_GET_SELECTION, uintptr_t(&s), 0);
    return s;
}

u32 TemplatesListEntries(u32 list) {
    const u32 view = list ? FrameGetChild(list, kTemplatesListView) : 0;
    return view ? CtlViewGetContent(view) : 0;
}

u32 TemplatesListEntryUnfit(u32 list, u32 key) {
    const u32 entries = TemplatesListEntries(list);
    const u32 entry = entries ? CtlFrameListGetItem(entries, key) : 0;
    // A folder entry would answer with its id, so an even key gives 0 without being asked.
    return entry && (key & 1) ? EntryValue(entry) : 0;
}

// Walks the store's templates of both kinds for the id, so its cost grows with their number. kind
// may be null, and it is written just when the id is found; callers preset it for the other case.
bool TemplatesIdLive(u32 id, u32* kind) {
    if (!id) return false;
    for (u32 k = kTemplateSkills; k <= kTemplateEquipment; ++k) {
        u32 cursor = 0;
        while (AcctCliTemplateNext(k, &cursor))
            if (cursor == id) {
                if (kind) *kind = AcctCliTemplateGetKind(id);
                return true;
            }
    }
    return false;
}

// Descends from the root one folder at a time, following the child whose name begins the wanted
// path. For "\A\B\" it looks for "A\B", steps into "A" and then finds "A\B". The root path gives 0
// at once, and so does a path with no matching child.
u32 TemplatesFolderIdOf(u32 kind, const std::u16string& path) {
    const std::u16string want = path.size() > 2 ? path.substr(1, path.size() - 2) : u"";
    u32 at = 0;
    while (true) {
        const std::u16string here = at ? AcctCliTemplateGetFolderName(at) : u"";
        if (here == want) return at;
        u32 cursor = 0, next = 0;
        while (AcctCliTemplateNextFolder(kind, at, &cursor)) {
            const std::u16string name = AcctCliTemplateGetFolderName(cursor);
            // The match must end at a separator or at the end, so folder "A" is not taken for
            // "Ab\C". A name longer than the wanted path already fails the comparison, which keeps
            // the index in range.
            if (want.compare(0, name.size(), name) == 0 && (want.size() == name.size() || want[name.size()] == u'\\')) {
                next = cursor;
                break;
            }
        }
        if (!next) return 0;
        at = next;
    }
}

/*
 * Shows the attributes of one agent as rows with a name, a level and two buttons that raise or
 * lower the attribute. The list keeps the agent and makes one row per attribute, keyed by the
 * attribute id; the row hands the same agent and attribute pair to its parts, and the level and
 * buttons keep their own copy. They look the client's entry up anew for every refresh instead of
 * holding a pointer to it. A click only calls the client, and the display changes when the
 * client's messages come back. A separate handler pushed onto each engine button paints it from
 * one shared, counted image list.
 */
#include "ui/game/attributes/AttribList.h"

#include "base/rtl/Handle.h"
#include "base/rtl/Log.h"
#include "client/ChCliAttrib.h"
#include "client/CliUiMsg.h"
#include "client/MsCliApi.h"
#include "const/ConstAttrib.h"
#include "engine/controls/CtlBtn.h"
#include "engine/controls/CtlFrameList.h"
#include "engine/controls/CtlText.h"
#include "engine/controls/CtlView.h"
#include "frames/FrApi.h"
#include "frames/FrContent.h"
#include "frames/FrModel.h"
#include "frames/FrText.h"
#include "platform/storage/File.h"
#include "text/TextApi.h"
#include "text/TextEncode.h"
#include "ui/UiCtlInstance.h"
#include "ui/controls/UiCtlBorder.h"
#include "ui/controls/UiCtlDlg.h"
#include "ui/controls/UiCtlMenu.h"
#include "ui/game/attributes/GmCharAttrib.h"

namespace IAttribList {

constexpr u32 kNumberText = 4;
constexpr u32 kNameColour = 0xFFFFEAB8;
// Bit of the map flags that blocks raising wherever the instance type is not 0.
constexpr u32 kMapNoRaise = 0x40000;
// Side of one picture cell, also used for the box around a button's label.
constexpr float kCell = 32;

// Whether the client keeps the agent's attributes and knows the attribute.
bool Known(u32 agent, u32 attribute) {
    // The cheap tests come first, so AttribHas is not asked about agent 0 or an id out of range.
    return agent && attribute < kAttribCount && AttribHas(agent);
}
// Null for an unknown agent or attribute, so callers have to test the result before reading it.
const ChCliAttribute* Entry(const AttribItemParam& p) {
    return Known(p.agent, p.attribute) ? ChCliGetAttribute(p.agent, p.attribute) : nullptr;
}

// At attach wparam points to the pointer to the creation parameter, hence the two steps. If either
// is null the result is agent 0 with attribute kAttribCount, a pair that Known rejects. The copy
// lets the creator pass the address of a local.
AttribItemParam ParamOf(uintptr_t w) {
    const auto* p = w ? *reinterpret_cast<const AttribItemParam* const*>(w) : nullptr;
    return p ? *p : AttribItemParam{0, kAttribCount};
}

// Style 0, which the row's name uses, is placed with 3 and other styles with 5; dx shifts the tip
// sideways.
void SetAttribTip(u32 frame, const AttribItemParam& p, u32 style, float dx) {
    const GmTipCharAttribParam tip{p.agent, p.attribute};
    FrameSetTooltip(frame, style, GmTipCharAttribProc, &tip, sizeof tip);
    FrameSetTooltipPlacement(frame, 10, style ? 5 : 3, {dx, 0});
}

// A notification's {agent, attribute} for a row: the attribute changed.
bool ChangedFor(uintptr_t w, const AttribItemParam& p, bool attributeToo) {
    const auto* c = reinterpret_cast<const ChCliAttribChanged*>(w);
    // Agent 0 matches nothing, so a control attached without a parameter ignores every change.
    if (!c || c->agent != p.agent || !p.agent) return false;
    if (!attributeToo) return true;
    // A negative id is refused before the cast, which would turn it into a large unsigned number.
    return c->entry && c->entry->id >= 0 && u32(c->entry->id) == p.attribute;
}

// ---- The list ----

class CList final : public UiCtlInstance {
public:
    // The agent whose rows are shown, 0 for none. It changes only through ATTRIB_LIST_MSG_AGENT.
    u32 agent = 0;

    // The rows live in the view's content, not directly below this control. Without a view the
    // result is 0, which callers must test.
    u32 List() const {
        const u32 view = FrameGetChild(frameId, kAttribListView);
        return view ? CtlViewGetContent(view) : 0;
    }

    void OnAttach(uintptr_t) override {
        const CtlViewCreate content{0, CtlFrameListProc, 0};
        if (const u32 view = FrameCreate(frameId, 0x8280, kAttribListView, UiCtlViewProc, uintptr_t(&content), nullptr);
            view && !FrameTestStyle(frameId, ATTRIB_LIST_STYLE_NO_BORDER))
            FramePushHandler(view, UiCtlBorderProc, 0);
        // The agent is still 0 at this point, so this only clears the list; the rows come with the
        // first agent message.
        Fill();
        for (u32 code : {UI_MSG_ATTRIBUTE_REMOVED, UI_MSG_ATTRIBUTE_CHANGED, UI_MSG_PROFESSION_CHANGED})
            FrameRegisterNotify(frameId, code);
    }

    // The id doubles as the item key, by which the messages below find or remove the row. A
    // negative id from the client has become huge through the cast to u32 (-1 is 4294967295) and
    // is logged and dropped here with the other unknown ones.
    void Add(u32 list, u32 attribute) {
        if (attribute >= kAttribCount) {
            LogPrintA(2, "AttribList: agent %u has the unknown attribute %u", agent, attribute);
            return;
        }
        const AttribItemParam p{agent, attribute};
        CtlFrameListAddItem(list, 0, attribute, AttribListItemProc, uintptr_t(&p));
    }

    // Rebuilds all rows. Clearing comes before the agent is tested, so that switching to agent 0
    // or to one without attributes leaves an empty list and not the previous agent's rows.
    void Fill() {
        const u32 list = List();
        if (!list) return;
        FrameSendMessage(list, CTL_FLIST_MSG_CLEAR, 0, 0);
        if (!agent) return;
        if (!AttribHas(agent)) {
            LogPrintA(3, "AttribList: agent %u has no attributes", agent);
            return;
        }
        // The client advances the cursor with each call and returns null after the last entry; it
        // must start at 0.
        u32 cursor = 0;
        for (const ChCliAttribute* e = ChCliGetAttributeList(agent, &cursor); e; e = ChCliGetAttributeList(agent, &cursor))
            Add(list, u32(e->id));
    }

    void OnSize(uintptr_t w) override {
        const auto* s = reinterpret_cast<const FrSizeMsg*>(w);
        if (const u32 view = FrameGetChild(frameId, kAttribListView); s && view)
            FrameSetRect(view, {0, 0}, {s->clientWidth, s->clientHeight});
    }
    void OnMeasure(uintptr_t w) override {
        const auto* m = reinterpret_cast<const FrMeasureMsg*>(w);
        if (const u32 view = FrameGetChild(frameId, kAttribListView); m && m->out && view)
            *m->out = FrameMeasure(view, {m->availableWidth, m->availableHeight});
    }

    u32 OnControl(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
        switch (info->code) {
            case ATTRIB_LIST_MSG_AGENT:
                if (u32(w) != agent) {
                    // Stored before Fill, which reads it.
                    agent = u32(w);
                    Fill();
                }
                return 0;
            case UI_MSG_ATTRIBUTE_REMOVED: {
                const auto* p = reinterpret_cast<const u32*>(w);
                const u32 list = List();
                // The message carries the agent, then the attribute. The lookup skips a removal
                // for which no row exists.
                if (p && agent && p[0] == agent && list && CtlFrameListGetItem(list, p[1]))
                    FrameSendMessage(list, CTL_FLIST_MSG_REMOVE, p[1], 0);
                return 0;
            }
            // Only adds a row that is missing. Existing rows need nothing here, as their level and
            // buttons listen for the same message themselves.
            case UI_MSG_ATTRIBUTE_CHANGED: {
                const auto* c = reinterpret_cast<const ChCliAttribChanged*>(w);
                const u32 list = List();
                if (c && c->entry && agent && c->agent == agent && list && c->entry->id >= 0 &&
                    !CtlFrameListGetItem(list, u32(c->entry->id)))
                    Add(list, u32(c->entry->id));
                return 0;
            }
            case UI_MSG_PROFESSION_CHANGED:
                // A new profession can alter the whole set of attributes, so the list is rebuilt
                // instead of patched.
                if (const auto* p = reinterpret_cast<const u32*>(w); p && agent && p[0] == agent) Fill();
                return 0;
            default: return FrameDefProc(info, w, l);
        }
    }
};

// ---- A row ----

class CItem final : public UiCtlInstance {
public:
    // The row keeps no state of its own: it passes the pair on by address, and each part copies it
    // with ParamOf. The layout is applied last, when all four children exist.
    void OnAttach(uintptr_t w) override {
        const u32 f = frameId;
        const AttribItemParam p = ParamOf(w);
        FrameCreate(f, 0, kAttribItemDec, AttribBtnDecProc, uintptr_t(&p), u"BtnDec");
        FrameCreate(f, 0, kAttribItemInc, AttribBtnIncProc, uintptr_t(&p), u"BtnInc");
        FrameCreate(f, 0, kAttribItemLevel, AttribLevelProc, uintptr_t(&p), u"Level");
        if (const u32 name = FrameCreate(f, 0x28000, kAttribItemName, CtlTextProc, 0, u"Name")) {
            FrameSetMouseFlags(name, 16, 0);
            CtlTextSetColor(name, &kNameColour);
            CtlTextSetStyleFlags(name, 64);
            // Skips the name lookup for the out-of-range id that ParamOf returns when there is no
            // parameter.
            if (p.attribute < kAttribCount) CtlTextSetText(name, TextChars(TextGet(ConstAttribGetName(p.attribute))));
            SetAttribTip(name, p, 0, 0);
        }
        FrameApplyLayout(f, u"Attributes-ListItem");
    }
};

// ---- The level ----

class CLevel final : public UiCtlInstance {
public:
    static void OnClassQuery(FrClassQuery* q) { FrameAnswerBase(uintptr_t(q), UiCtlBorderProc); }
    AttribItemParam p{0, kAttribCount};

    // The pair has to be stored and the text child created before Text, which uses both.
    void OnAttach(uintptr_t w) override {
        p = ParamOf(w);
        if (const u32 t = FrameCreate(frameId, 0x29000, 0, CtlTextProc, 0, nullptr)) CtlTextSetStyleFlags(t, 64);
        Text();
        SetAttribTip(frameId, p, GM_TIP_ATTRIB_LEVEL, -79);
        FrameRegisterNotify(frameId, UI_MSG_ATTRIBUTE_CHANGED);
    }
    // The colour compares the rank with the base, while the number is the rank alone, shown as 0
    // if negative. Without an entry the old text stays.
    void Text() {
        const u32 t = FrameGetChild(frameId, 0);
        const ChCliAttribute* e = Entry(p);
        if (!t || !e) return;
        const u32 colour = AttribLevelColour(e->rank, e->base);
        CtlTextSetColor(t, &colour);
        CtlTextSetText(t, TextChars(TextFormat(kNumberText, {TextNum(1, u32(e->rank > 0 ? e->rank : 0))})));
    }
    void OnGetMargins(uintptr_t l) override {
        if (l) *reinterpret_cast<FrRectF*>(l) = {0, 1, 0, 1};
    }
    void OnSize(uintptr_t w) override {
        const auto* s = reinterpret_cast<const FrSizeMsg*>(w);
        if (const u32 t = FrameGetChild(frameId, 0); s && t) FrameSetRect(t, {0, -1}, {s->clientWidth, s->clientHeight});
    }
    // The message goes on to the default handling even after it has refreshed the text.
    u32 OnControl(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
        if (info->code == UI_MSG_ATTRIBUTE_CHANGED && ChangedFor(w, p, true)) Text();
        return FrameDefProc(info, w, l);
    }
};


// ---- The buttons ----

HFrameImageList s_cells = nullptr;
// Counts the class initialisations of the painter: the picture is loaded on going from 0 to 1 and
// closed on going back to 0.
u32 s_cellUsers = 0;

// Common part of both buttons: an engine button as child 0, the pair it acts on, and the kind that
// selects cost or refund.
class CButton : public UiCtlInstance {
public:
    AttribItemParam p{0, kAttribCount};
    // 1 for raising, 0 for lowering. The engine button gets the same value as its user value,
    // because the painter sees only that frame.
    u32 raise = 0;

    u32 Button() const { return FrameGetChild(frameId, 0); }

    // The pair and the kind are set first, since the tip and Update depend on them.
    void Attach(uintptr_t w, u32 kind) {
        p = ParamOf(w);
        raise = kind;
        if (const u32 b = FrameCreate(frameId, 0x8080, 0, CtlBtnProc, 0, nullptr)) {
            FrameSetUserValue(b, kind);
            FramePushHandler(b, AttribBtnPaintProc, 0);
            SetAttribTip(b, p, raise ? GM_TIP_ATTRIB_RAISE : GM_TIP_ATTRIB_LOWER, raise ? -46.0f : -13.0f);
        }
        Update();
        FrameRegisterNotify(frameId, UI_MSG_ATTRIB_POINTS);
        FrameRegisterNotify(frameId, UI_MSG_ATTRIBUTE_CHANGED);
    }

    // Derives visibility, enabling and label afresh from the client's entry; without an entry the
    // button is hidden.
    void Update() {
        const u32 b = Button();
        if (!b) return;
        const ChCliAttribute* e = Entry(p);
        if (!e) {
            FrameShow(b, 0);
            return;
        }
        const u32 instance = MsCliGetInstanceType();
        s32 label = 0;
        u32 show = 0, enable = 0;
        if (raise) {
            // A cost of -1 hides the button. Otherwise it stays visible but is enabled only if the
            // points suffice: a cost of 5 is disabled with 4 free points and enabled with 5. The
            // map flag has no effect in instance type 0.
            show = e->cost != -1;
            enable = e->cost >= 0 && u32(e->cost) <= ChCliGetAttribPoints(p.agent) &&
                     !((MsCliGetMapFlags() & kMapNoRaise) && instance != 0);
            label = e->cost;
        } else {
            // At base 0 there is nothing to lower, so the button is hidden. Outside instance type
            // 0 lowering also needs the client's state bit.
            show = e->base != 0;
            enable = instance == 0 || MsCliGetStateBit0();
            label = e->refund;
        }
        FrameShow(b, show);
        FrameEnable(b, enable);
        CtlBtnSetText(b, TextChars(TextFormat(kNumberText, {TextNum(1, u32(label > 0 ? label : 0))})));
    }

    // The entry is checked again because it may have gone since the last Update. Nothing is
    // redrawn here; the points and attribute messages do that through Update.
    void OnChildNotify(uintptr_t w) override {
        const auto* n = reinterpret_cast<const FrNotifyInfo*>(w);
        if (!n || n->childId != 0 || n->code != CTL_BTN_NOTIFY_ACTIVATED || !Entry(p)) return;
        const AttribItemParam q = p;
        if (raise) ChCliRaiseAttribute(q.agent, q.attribute);
        else ChCliLowerAttribute(q.agent, q.attribute);
    }

    // A change of points concerns every button of the agent, as it may make any raise affordable
    // or not. An attribute change has to match the attribute too.
    u32 OnControl(const FrMsgInfo* info, uintptr_t w, uintptr_t) {
        if (info->code == UI_MSG_ATTRIB_POINTS) {
            if (const auto* a = reinterpret_cast<const u32*>(w); a && p.agent && a[0] == p.agent) Update();
        } else if (info->code == UI_MSG_ATTRIBUTE_CHANGED) {
            if (ChangedFor(w, p, true)) Update();
        }
        return 0;
    }
};

class CBtnDec final : public CButton {
public:
    void OnAttach(uintptr_t w) override { Attach(w, 0); }
};
class CBtnInc final : public CButton {
public:
    void OnAttach(uintptr_t w) override { Attach(w, 1); }
};

}  // namespace IAttribList

using namespace IAttribList;

// For example, current 8 against raised 10 gives the below colour, 12 against 10 the above colour,
// and 10 against 10 the equal one.
u32 AttribLevelColour(s32 current, s32 raised) {
    return current < raised ? kAttribLevelBelow : current > raised ? kAttribLevelAbove : kAttribLevelEqual;
}

u32 AttribListProc(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
    return UiCtlBind<CList>::Proc(info, w, l);
}
u32 AttribListItemProc(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
    return UiCtlBind<CItem>::Proc(info, w, l);
}
u32 AttribLevelProc(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
    return UiCtlBind<CLevel>::Proc(info, w, l);
}
u32 AttribBtnDecProc(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
    return UiCtlBind<CBtnDec>::Proc(info, w, l);
}
u32 AttribBtnIncProc(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
    return UiCtlBind<CBtnInc>::Proc(info, w, l);
}

namespace {

// Pushed onto a raise or lower button (its user value 1 for raise): the
// button's face and label, drawn alone.
class CButtonArt final : public UiCtlInstance {
public:
    static void OnClassInit() {
        if (s_cellUsers++ == 0) {
            char16_t name[8] = {};
            FileIdToName(kAttribButtonArt, name);
            s_cells = FrameImageListLoad(17, 7, 18, {kCell, kCell}, {128, 64}, name, 8);
        }
    }
    // The test of the count keeps it from wrapping below 0, and clearing the handle lets a later
    // initialisation load the picture again.
    static void OnClassExit() {
        if (s_cellUsers && --s_cellUsers == 0 && s_cells) {
            HandleClose(s_cells);
            s_cells = nullptr;
        }
    }
    // True reports a message as dealt with here; false is returned for everything else.
    bool OnAnswer(const FrMsgInfo* info, uintptr_t w, uintptr_t) {
        if (info->code == FrMsgUpdate) return Face(reinterpret_cast<const FrUpdateMsg*>(w));
        if (info->code == CTL_BTN_MSG_DRAW_LABEL) return Label(reinterpret_cast<const FrTextDrawMsg*>(w));
        return false;
    }

private:
    bool Face(const FrUpdateMsg* u) const {
        const u32 f = frameId;
        if (!u || u->a != 0) return false;
        // Disabled wins over pressed, and pressed over hovered or focused. The cell is this state
        // plus 4 for a raise button: a pressed raise button uses 2 + 4 = 6, a disabled lower
        // button 3.
        const u32 s = !FrameIsEnabled(f) ? 3 : CtlBtnIsPressed(f) ? 2 : (FrameIsMouseOver(f) || FrameHasFocus(f)) ? 1 : 0;
        const u32 row = FrameGetUserValue(f) ? 1 : 0;
        // The cell keeps its size and is centred: across a width of 50 the centre is 25 and the
        // cell runs from 9 to 41.
        const float cx = (u->rect.x0 + u->rect.x1) / 2, cy = (u->rect.y0 + u->rect.y1) / 2;
        if (s_cells)
            FrameAddImage(f, {cx - kCell / 2, cy - kCell / 2, cx + kCell / 2, cy + kCell / 2}, s_cells, s + 4 * row, u->c,
                          nullptr);
        return true;
    }
    bool Label(const FrTextDrawMsg* r) const {
        const u32 f = frameId;
        if (!r) return true;
        const bool enabled = FrameIsEnabled(f), over = FrameIsMouseOver(f) != 0;
        const bool hot = over || FrameHasFocus(f);
        const u32 colour = !enabled ? 0xFFA0A0A0 : hot ? 0xFFFFF5DF : 0xFFF0F0F0;
        // Offsets from the centre that make the label follow the face. An enabled raise button
        // that is hovered and pressed gets (-1, -3). A disabled one without the mouse over it, not
        // pressed, gets (-1, -3) as well, from -2 and a further -1. A disabled lower button
        // without the mouse gets (-1, -1).
        float dx = over ? -1.0f : 0.0f, dy = -1;
        if (FrameGetUserValue(f)) {
            dy = CtlBtnIsPressed(f) ? -3.0f : -2.0f;
            if (!enabled) dx -= 1, dy -= 1;
        } else if (!enabled) {
            dx -= 1;
        }
        const float cx = (r->rect.x0 + r->rect.x1) / 2 + dx, cy = (r->rect.y0 + r->rect.y1) / 2 + dy;
        FrameAddText(f, r->text, r->length, {cx - kCell / 2, cy - kCell / 2, cx + kCell / 2, cy + kCell / 2},
                     r->layoutFlags, -1, r->styleFlags, colour, static_cast<FrTextLayoutOut*>(r->info), 6);
        return true;
    }
};

}  // namespace

u32 AttribBtnPaintProc(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
    return UiCtlBind<CButtonArt>::Proc(info, w, l);
}

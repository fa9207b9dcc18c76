/*
 * Keeps the tree of frames and the stacking order of top-level ones. FrRelationInit links a frame
 * into its parent's sibling and layer lists and into shared hash tables keyed by parent and id or
 * name; lookups use the tables, and upward tests climb the parent pointers. Frames given to
 * FrTopLevelAdd also get an entry in a separate list whose last element is the front. Children and
 * that entry must be gone before FrRelationDestroy runs.
 */
#include "frames/FrRelation.h"

#include "base/rtl/EdAssert.h"
#include "base/rtl/Heap.h"
#include "base/rtl/Str.h"
#include "frames/FrFrame.h"
#include "frames/FrText.h"

#include <new>

namespace {

struct FrTopLevel {
    FrFrame* frame;
    THashNode node;
    TLink orderLink;
};

struct FrRelationState {
    THash<FrRelation> ids{HashNodeOffset(&FrRelation::idNode), 8};
    THash<FrRelation> names{HashNodeOffset(&FrRelation::nameNode), 8};
    THash<FrTopLevel> topLevels{HashNodeOffset(&FrTopLevel::node), 8};
    TList<FrTopLevel> order{ListLinkOffset(&FrTopLevel::orderLink)};  // back to front
};

FrRelationState& State() {
    static FrRelationState* state = new FrRelationState;  // lives for the process
    return *state;
}

// Keys hash the bytes of {parent block address, word}.
u32 KeyHash(const FrRelation* parent, u32 word) {
    // The byte array has no padding, so equal keys give equal hashes; the lookups still compare
    // both parts, as different keys may collide.
    u8 key[sizeof parent + sizeof word];
    MemCopy(key, &parent, sizeof parent);
    MemCopy(key + sizeof parent, &word, sizeof word);
    return HashKeyFromBytes(key, sizeof key);
}

u32 FrameHash(const FrFrame* frame) {
    return HashKeyFromBytes(&frame, sizeof frame);
}

FrTopLevel* FindTopLevel(FrFrame* frame) {
    return HashFind(State().topLevels, FrameHash(frame),
                    [frame](const FrTopLevel* t) { return t->frame == frame; });
}

bool IsRootChild(const FrFrame* frame, u32 childId) {
    const FrRelation& r = frame->relation;
    return r.parent && !r.parent->parent && r.childId == childId;
}

bool IsSpecial(const FrTopLevel* t) {
    return IsRootChild(t->frame, FR_CHILD_TOOLTIP) || IsRootChild(t->frame, FR_CHILD_DRAG_IMAGE);
}

void SendActivate(FrFrame* frame, u32 on) {
    FrMsgSend(frame, FrMsgActivate, on, 0);
}

// Sends 0 to the entry now last in the order, moves e and sends it 1; a null e ends after the
// first message. The cache and mouse are touched only when e got a new successor. With A, B and a
// tooltip T, back to front, activating A gives B, A, T and the new successor T; activating B
// instead leaves A, B, T as it was.
void Activate(FrTopLevel* e) {
    TList<FrTopLevel>& order = State().order;
    if (FrTopLevel* front = ListLast(order)) SendActivate(front->frame, 0);
    if (!e) return;
    const FrTopLevel* before = ListNext(order, e);
    if (IsRootChild(e->frame, FR_CHILD_TOOLTIP) || IsRootChild(e->frame, FR_CHILD_DRAG_IMAGE)) {
        // Both stay in front of every ordinary top-level frame.
        ListInsert(order, e, LIST_INSERT_BEFORE, nullptr);
    } else {
        // Searches from the front for an ordinary entry other than e, so e lands in front of it
        // and behind the special ones.
        FrTopLevel* at = ListLast(order);
        while (at && (at == e || IsSpecial(at))) at = ListPrev(order, at);
        if (at) ListInsert(order, e, LIST_INSERT_AFTER, at);
    }
    SendActivate(e->frame, 1);
    if (ListNext(order, e) != before) {
        FrCacheInvalidate();
        FrMouseMarkDirty();
    }
}

// Place-holders share the lists with real children and are told apart by their null parent.
FrRelation* Skip(const TList<FrRelation>& list, FrRelation* r, bool forward) {
    while (r && !r->parent) r = forward ? ListNext(list, r) : ListPrev(list, r);
    return r;
}

// The list a relation kind walks, and its direction.
TList<FrRelation>& KindList(FrRelation& r, u32 kind) {
    switch (kind) {
        case FR_REL_FIRST_LAYER:
        case FR_REL_NEXT_LAYER:
        case FR_REL_PREV_LAYER:
        case FR_REL_LAST_LAYER: return r.layers;
        default: return r.siblings;
    }
}

bool KindForward(u32 kind) {
    return kind == FR_REL_FIRST_LAYER || kind == FR_REL_FIRST_SIBLING ||
           kind == FR_REL_NEXT_LAYER || kind == FR_REL_NEXT_SIBLING;
}

// r is the parent whose list is walked. First and last kinds ignore ref; next and previous kinds
// start from it, so it must be linked in that list.
FrRelation* Relative(FrRelation& r, u32 kind, FrRelation* ref) {
    TList<FrRelation>& list = KindList(r, kind);
    switch (kind) {
        case FR_REL_FIRST_LAYER:
        case FR_REL_FIRST_SIBLING: return Skip(list, ListFirst(list), true);
        case FR_REL_LAST_SIBLING:
        case FR_REL_LAST_LAYER: return Skip(list, ListLast(list), false);
        case FR_REL_NEXT_LAYER:
        case FR_REL_NEXT_SIBLING:
            KV_ASSERTM(ref != nullptr, "FrRelation: relation needs a reference");
            return Skip(list, ListNext(list, ref), true);
        case FR_REL_PREV_LAYER:
        case FR_REL_PREV_SIBLING:
            KV_ASSERTM(ref != nullptr, "FrRelation: relation needs a reference");
            return Skip(list, ListPrev(list, ref), false);
        default: KV_FATAL("FrRelation: unknown relation kind");
    }
}

// Inserts into the parent's layer list after every sibling of equal or lower layer.
void InsertByLayer(FrRelation* r) {
    TList<FrRelation>& layers = r->parent->layers;
    // Stops at the first real sibling with a higher layer, or at null for the tail. With layers
    // -1, 0, 0, 2 a new 0 goes before the 2.
    FrRelation* at = ListFirst(layers);
    while (at && (!at->parent || at->layer <= r->layer)) at = ListNext(layers, at);
    ListInsert(layers, r, LIST_INSERT_BEFORE, at);
}

}  // namespace

// A frame without a parent is accepted only while no other frame exists. A new child goes to the
// end of the sibling order.
void FrRelationInit(FrFrame* frame, FrFrame* parent, u32 childId, const char16_t* name) {
    FrRelationState& s = State();
    FrRelation& r = frame->relation;
    KV_ASSERTM(parent || !HashFirst(s.ids), "FrRelation: a second root");
    r.frame = frame;
    r.parent = parent ? &parent->relation : nullptr;
    r.keyParent = r.parent;
    r.childId = childId;
    r.nameHash = name ? StrHashIW(name) : 0;
    if (r.parent) {
        ListInsert(r.parent->siblings, &r, LIST_INSERT_BEFORE, nullptr);
        InsertByLayer(&r);
    }
    HashInsert(s.ids, &r, KeyHash(r.parent, childId));
    // The first frame with a name under a parent keeps it; a later one with the same hash is not
    // found by name.
    if (r.nameHash && !FrRelFindByNameHash(parent, r.nameHash))
        HashInsert(s.names, &r, KeyHash(r.keyParent, r.nameHash));
}

// The caller destroys children and removes the top-level entry first, since both hold pointers to
// this frame or its block.
void FrRelationDestroy(FrFrame* frame) {
    FrRelation& r = frame->relation;
    KV_ASSERTM(ListIsEmpty(r.siblings) && ListIsEmpty(r.layers),
               "FrRelation: destroying a frame with children");
    KV_ASSERTM(!FindTopLevel(frame), "FrRelation: destroying a frame still top-level");
    LinkUnlink(&r.siblingLink);
    LinkUnlink(&r.layerLink);
    HashRemove(State().ids, &r);
    // Frees the name for frames created later; a living frame that was refused the name does not
    // take it over.
    if (r.nameNode.all.IsLinked()) HashRemove(State().names, &r);
}

FrFrame* FrRelGetRoot() {
    // Relies on HashFirst giving the oldest entry, which is the root because FrRelationInit takes
    // a null parent only into an empty table.
    FrRelation* first = HashFirst(State().ids);
    return first ? first->frame : nullptr;
}

FrFrame* FrRelGetRelative(FrFrame* frame, u32 kind, FrFrame* reference, u32* layerChanged) {
    FrRelation* ref = reference ? &reference->relation : nullptr;
    FrRelation* r = Relative(frame->relation, kind, ref);
    if (layerChanged) *layerChanged = r && ref && r->layer != ref->layer;
    return r ? r->frame : nullptr;
}

FrFrame* FrRelGetChild(FrFrame* parent, u32 childId) {
    FrRelation* p = &parent->relation;
    FrRelation* r = HashFind(State().ids, KeyHash(p, childId), [p, childId](const FrRelation* e) {
        return e->parent == p && e->childId == childId;
    });
    return r ? r->frame : nullptr;
}

FrFrame* FrRelFindByNameHash(FrFrame* parent, u32 nameHash) {
    // A null parent looks up the root's own name.
    FrRelation* p = parent ? &parent->relation : nullptr;
    FrRelation* r = HashFind(State().names, KeyHash(p, nameHash),
                             [p, nameHash](const FrRelation* e) {
                                 return e->keyParent == p && e->nameHash == nameHash;
                             });
    return r ? r->frame : nullptr;
}

u32 FrRelContains(FrFrame* frame, FrFrame* other) {
    for (FrRelation* r = &other->relation; r; r = r->parent)
        if (r == &frame->relation) return 1;
    return 0;
}

u32 FrRelIsDisplayed(FrFrame* frame) {
    for (FrRelation* r = &frame->relation; r; r = r->parent)
        if (r->frame->flags & FR_FLAGS_NOT_DISPLAYED) return 0;
    return 1;
}

u32 FrRelIsEnabledDeep(FrFrame* frame) {
    for (FrRelation* r = &frame->relation; r; r = r->parent) {
        // Tested before the style, so a disabled top-level frame disables its contents while a
        // disabled frame above it does not.
        if (r->frame->flags & FR_FLAG_DISABLED) return 0;
        if (r->frame->style & FR_STYLE_TOPLEVEL) break;
    }
    return 1;
}

FrFrame* FrRelGetTopLevelFrame(FrFrame* frame) {
    FrRelation* r = &frame->relation;
    while (r->parent && !(r->frame->style & FR_STYLE_TOPLEVEL)) r = r->parent;
    return r->frame;
}

// --- Top-level order ---

void FrTopLevelAdd(FrFrame* frame) {
    FrRelationState& s = State();
    auto* e = new (MemAlloc(sizeof(FrTopLevel), 0, "FrRelation", __LINE__)) FrTopLevel{frame, {}, {}};
    ListInsert(s.order, e, LIST_INSERT_BEFORE, nullptr);
    HashInsert(s.topLevels, e, FrameHash(frame));
    Activate(e);
}

void FrTopLevelRemove(FrFrame* frame) {
    FrRelationState& s = State();
    FrTopLevel* e = FindTopLevel(frame);
    KV_ASSERTM(e != nullptr, "FrRelation: top-level entry missing");
    // Done while e is still linked: Activate finds it last, sends it 0 and brings up the entry
    // behind it, or stops there if e was alone.
    if (ListLast(s.order) == e) Activate(ListPrev(s.order, e));
    LinkUnlink(&e->orderLink);
    HashRemove(s.topLevels, e);
    e->~FrTopLevel();
    MemDelete(e);
}

void FrTopLevelActivateFrame(FrFrame* frame) {
    // A frame without an entry (the root) only deactivates the front one.
    Activate(FindTopLevel(frame));
}

void FrameCollectTopLevels(TArray<FrFrame*>* out) {
    const TList<FrTopLevel>& order = State().order;
    for (FrTopLevel* t = ListFirst(order); t; t = ListNext(order, t)) out->Add(t->frame);
}

FrFrame* FrTopLevelFront() {
    FrTopLevel* t = ListLast(State().order);
    return t ? t->frame : nullptr;
}

// --- Flags ---

u32 FrameUpdateFlags(FrFrame* frame, u32 set, u32 clear, u32 toggle) {
    const u32 old = frame->flags;
    // Set beats clear, and toggle acts on the result. Old 0101 with clear 0001, set 0010 and
    // toggle 0100 goes through 0100 and 0110 to 0010, so changed is 0111.
    const u32 flags = ((old & ~clear) | set) ^ toggle;
    frame->flags = flags;
    const u32 changed = old ^ flags;
    FrCacheOnFlagsChanged(frame, flags, changed);
    FrContentOnFlagsChanged(frame, flags, changed);
    FrKeyOnFlags(frame, flags, changed);
    FrMouseOnFlags(frame, flags, changed);
    return FrTextOnFlags(frame, flags, changed);
}

u32 FrFlagsDisplayedChanged(u32 flags, u32 changed) {
    // XOR with the changed bits restores the old flags. Swapping one hiding bit for another gives
    // 0, as only whether the mask has a bit set counts.
    const u32 old = flags ^ changed;
    return !(old & FR_FLAGS_NOT_DISPLAYED) != !(flags & FR_FLAGS_NOT_DISPLAYED);
}

// --- Child cursor ---

void FrChildCursorBegin(FrChildCursor* c, FrFrame* parent, u32 kind) {
    KV_ASSERTM(kind <= FR_REL_LAST_LAYER, "FrRelation: unknown relation kind");
    c->parent = parent;
    c->kind = kind;
    c->started = false;
}

FrFrame* FrChildCursorNext(FrChildCursor* c) {
    FrRelation& p = c->parent->relation;
    TList<FrRelation>& list = KindList(p, c->kind);
    const bool forward = KindForward(c->kind);
    FrRelation* r;
    if (c->started) {
        // Continues from the holder and not from the child last returned, which may be gone by
        // now.
        r = Skip(list, forward ? ListNext(list, &c->holder) : ListPrev(list, &c->holder), forward);
    } else {
        c->started = true;
        r = Relative(p, c->kind, nullptr);
        if (c->kind == FR_REL_NEXT_LAYER || c->kind == FR_REL_NEXT_SIBLING)
            r = Skip(list, ListFirst(list), true);
        else if (c->kind == FR_REL_PREV_LAYER || c->kind == FR_REL_PREV_SIBLING)
            r = Skip(list, ListLast(list), false);
    }
    if (!r) {
        // A finished walk removes the holder itself. After stopping early the caller uses
        // FrChildCursorEnd, since a holder still linked keeps the list non-empty for the check in
        // FrRelationDestroy.
        FrChildCursorEnd(c);
        return nullptr;
    }
    // The holder sits beyond the child in walking direction, so destroying that child does not
    // lose the place.
    ListInsert(list, &c->holder, forward ? LIST_INSERT_AFTER : LIST_INSERT_BEFORE, r);
    return r->frame;
}

void FrChildCursorEnd(FrChildCursor* c) {
    LinkUnlink(&c->holder.siblingLink);
    LinkUnlink(&c->holder.layerLink);
}

// --- Public functions ---

u32 FrameGetRoot() {
    FrFrame* root = FrRelGetRoot();
    KV_ASSERTM(root != nullptr, "FrRelation: no frame exists");
    return FrFrameId(root);
}

u32 FrameGetParent(u32 id) {
    FrFrame* parent = FrFrameParent(FrApiFrame(id));
    return parent ? FrFrameId(parent) : 0;
}

u32 FrameGetChild(u32 frameOrRoot, u32 childId) {
    FrFrame* child = FrRelGetChild(FrApiFrameOrRoot(frameOrRoot), childId);
    return child ? FrFrameId(child) : 0;
}

u32 FrameFindChildByNameHash(u32 frameOrRoot, u32 nameHash) {
    FrFrame* child = FrRelFindByNameHash(FrApiFrameOrRoot(frameOrRoot), nameHash);
    return child ? FrFrameId(child) : 0;
}

u32 FrameGetRelative(u32 id, u32 kind, u32 reference) {
    // Id 0 means no reference, which only the first and last kinds accept.
    FrFrame* ref = reference ? FrFrameFromId(reference) : nullptr;
    FrFrame* r = FrRelGetRelative(FrApiFrame(id), kind, ref);
    return r ? FrFrameId(r) : 0;
}

u32 FrameContains(u32 id, u32 other) {
    return FrRelContains(FrApiFrame(id), FrApiFrame(other));
}

void FrameSetRelation(u32 id, u32 kind, u32 other) {
    FrFrame* frame = FrApiFrame(id);
    FrRelation& r = frame->relation;
    KV_ASSERTM(r.parent != nullptr, "FrRelation: the root has no siblings");
    FrRelation* o = other ? &FrFrameFromId(other)->relation : nullptr;
    KV_ASSERTM(!o || o->parent == r.parent, "FrRelation: not a sibling");
    if (o == &r) return;
    // Kind 0 puts the frame after the other one, kind 1 before it, or at the end when there is no
    // other; further values change nothing. The layer list keeps its order.
    if (kind == 0)
        ListInsert(r.parent->siblings, &r, LIST_INSERT_AFTER, o);
    else if (kind == 1)
        ListInsert(r.parent->siblings, &r, LIST_INSERT_BEFORE, o);
}

void FrameSetLayer(u32 id, s32 layer) {
    FrFrame* frame = FrApiFrame(id);
    FrRelation& r = frame->relation;
    if (r.layer == layer) return;
    r.layer = layer;
    if (r.parent) {
        // Reinserting by the new layer puts the frame behind the siblings already listed there
        // with an equal layer.
        LinkUnlink(&r.layerLink);
        InsertByLayer(&r);
    }
    FrCacheInvalidate();
    FrMouseMarkDirty();
}

u32 FrameGetTopLevel(u32 id) {
    FrFrame* top = FrRelGetTopLevelFrame(FrApiFrame(id));
    // More than a query: the frame found is also activated, which sends messages and may reorder
    // the top-level frames.
    FrTopLevelActivateFrame(top);
    return FrFrameId(top);
}

u32 FrameIsEnabledDeep(u32 id) {
    return FrRelIsEnabledDeep(FrApiFrame(id));
}

/*
 * Builds player figures from composite parts: a body component can have a base part, such as face
 * or hair, and an item part worn with it. CpsPlayerCreate settles on a race, sex and profession,
 * makes the model and fills the base parts; slot changes then reach ApplySlot, RefreshSlot or
 * RemoveItem, which change item parts and visibility. These steps set bits in geometryDirty,
 * textureDirty and pending and queue the composite, and Update turns the bits into a geometry list
 * and texture blits. Items not flagged as composites go to CIComposite.
 */
#include "avatars/CpsPlayer.h"

#include "avatars/CpsData.h"
#include "base/rtl/EdAssert.h"
#include "base/rtl/Log.h"
#include "client/CharData.h"
#include "client/ItCliApi.h"
#include "const/ConstChar.h"
#include "const/ConstColor.h"
#include "const/ConstComposite.h"
#include "const/ConstCostume.h"
#include "const/ConstItemColor.h"
#include "models/MdlApi.h"
#include "models/ModelApi.h"
#include "platform/storage/File.h"

#include <initializer_list>

namespace {

constexpr u32 kRaces = 3;
constexpr float kProfessionScale[kCpsProfessionCount] = {1.0f, 1.05f, 1.0f,  0.95f, 1.03f, 1.05f,
                                                         1.05f, 1.0f,  1.03f, 1.0f,  1.0f};

u32 Fail(u32 log, const char* why, u32 race, u32 sex, u32 profession) {
    if (log) LogPrintA(1, "Composite: %s [race %u, sex %u, profession %u]", why, race, sex, profession);
    return 0;
}

// The first composite of a list, or 0.
u32 First(u32 type, u32 race, u32 profession) {
    u32 n = 0;
    const u16* ids = CpsDataGetCompositeList(type, race, profession, &n);
    return n ? ids[0] : 0;
}

u32 Geometry(u32 id, u32 sex) {
    const CpsRecord* r = id ? CpsDataGetComposite(id) : nullptr;
    return r ? r->words[sex == 1 ? kCpsWordGeometry1 : kCpsWordGeometry0] : 0;
}

}  // namespace

u32 CpsGetSkeletonGeometry(u32 creationFlags, u32 race, u32 sex, u32 profession) {
    return Geometry(First(creationFlags & kCpsPlayerAltSkeleton ? 2 : 1, race, profession), sex);
}

// Tests whether a player of this combination can be built at all. BuildBody, Pick and PickColor
// assert that their lists are not empty, and this check is what lets them rely on it. Face and
// hair need only a listed id, while the skeleton and the four base parts also need a geometry file
// for the sex.
u32 CpsCheckCompositeAssets(u32 creationFlags, u32 race, u32 sex, u32 profession, u32 log) {
    KV_ASSERTM(race < kRaces && sex <= 1 && profession < kCpsProfessionCount, "CpsPlayer");
    if (!CpsGetSkeletonGeometry(creationFlags, race, sex, profession))
        return Fail(log, "Missing skeleton", race, sex, profession);
    if (!First(sex ? 10 : 11, race, profession)) return Fail(log, "Missing face", race, sex, profession);
    if (!First(sex ? 12 : 13, race, profession)) return Fail(log, "Missing hair", race, sex, profession);
    u32 count = 0;
    ConstColorSkinGet(race, sex, profession, &count);
    if (!count) return Fail(log, "Missing skin color", race, sex, profession);
    ConstColorHairGet(race, sex, profession, &count);
    if (!count) return Fail(log, "Missing hair color", race, sex, profession);
    for (u32 type : {3u, 4u, 5u, 6u}) {
        const u32 id = First(type, race, profession);
        if (!id) return Fail(log, "Missing base composite", race, sex, profession);
        if (!Geometry(id, sex)) return Fail(log, "Missing base geometry", race, sex, profession);
    }
    return 1;
}

// Takes the stored combination if its data is complete, else searches for another. The out values
// are written only on success, and only the first check logs what is missing, so a long search
// does not flood the log.
u32 CpsFindCompositeAssets(u32 appearance, u32 creationFlags, u32* race, u32* sex, u32* profession) {
    KV_ASSERTM(race && sex && profession, "CpsPlayer");
    const u32 r0 = CharDataUnpackField(kCharFieldChapter, appearance);
    const u32 s0 = CharDataUnpackField(kCharFieldForm, appearance);
    const u32 p0 = CharDataUnpackField(kCharFieldProfession, appearance);
    // Values from the server outside the tables fail their first check and
    // start the search from within range.
    const bool inRange = r0 < kRaces && s0 <= 1 && p0 < kCpsProfessionCount;
    if (!inRange) Fail(1, "Out of range", r0, s0, p0);
    u32 r = r0 % kRaces, s = s0 % 2, p = p0 % kCpsProfessionCount;
    const u32 rs = r, ss = s, ps = p;
    bool first = true;
    for (;;) {
        if ((!first || inRange) && CpsCheckCompositeAssets(creationFlags, r, s, p, first)) break;
        first = false;
        // The search turns like an odometer, race fastest, then sex, then profession: from (1, 0,
        // 4) it goes to (2, 0, 4), (0, 0, 4) and then (1, 1, 4). A value back at its start carries
        // into the next, and a profession back at its start ends the search.
        r = (r + 1) % kRaces;
        if (r != rs) continue;
        s = 1 - s;
        if (s != ss) continue;
        p = (p + 1) % kCpsProfessionCount;
        if (p == ps) return 0;
    }
    if (!first) LogPrintA(1, "Composite: %s [race %u, sex %u, profession %u]", "Substituting", r, s, p);
    *race = r;
    *sex = s;
    *profession = p;
    return 1;
}

float CpsProfessionScale(u32 appearance, u32 sex, u32 profession) {
    KV_ASSERTM(profession < kCpsProfessionCount, "CpsPlayer");
    float f = kProfessionScale[profession];
    float low = f - 0.08f, high = f + 0.08f;
    if (sex == 1) {
        low -= 0.06f;
        high -= 0.06f;
    }
    const u32 field = CharDataUnpackField(kCharFieldBodyScale, appearance) & 0xF;
    // Sign-extends the four-bit field, so 0..7 stay and 8..15 become -8..-1. For profession 1 and
    // sex 0, whose range is 0.97 to 1.13, a field of 8 gives 0.97, 7 gives 1.13 and 0 gives about
    // 1.055.
    const s32 h = s32(field << 28) >> 28;
    return low + float(h + 8) * (high - low) / 15.0f;
}

// ---- The player composite ----

namespace {

constexpr u32 kBodyCostume = 2801;  // hides face, second head slot and hair
constexpr u32 kFaceCovering[] = {2784, 2795, 2804, 3548, 3668};
constexpr u32 kNoListed = 43;       // the variant reported for a custom dye without one

bool CoversFace(u32 file) {
    for (u32 f : kFaceCovering)
        if (f == file) return true;
    return false;
}

u32 ComponentOf(u32 id) {
    const CpsRecord* r = id ? CpsDataGetComposite(id) : nullptr;
    return r ? CpsComponentOfType(r->Type()) : kCpsNoComponent;
}

// A list entry picked by number; the character's own race's list when the
// group has none (that one exists: the body check saw it).
u32 Pick(u32 type, u32 group, u32 race, u32 profession, u32 number) {
    u32 n = 0;
    const u16* ids = CpsDataGetCompositeList(type, group, profession, &n);
    if (!n) ids = CpsDataGetCompositeList(type, race, profession, &n);
    KV_ASSERTM(n, "CpsPlayer: an empty list");
    // The modulo keeps a stored number past the list usable: with 5 entries, number 7 takes entry
    // 2.
    return ids[number % n];
}

// A stored appearance value -> its race group and number within it.
void Split(u32 field, u32 value, u32 race, u32 profession, u32 sex, u32* number, u32* group) {
    *number = value;
    *group = race;
    if (profession >= 1 && profession < kCpsProfessionCount) ConstCharAppearanceSplit(field, value, profession, sex, number, group);
}

// A group without colours gives way to the character's own race, for which CpsCheckCompositeAssets
// has already found some.
const ConstColorRecord& PickColor(bool skin, u32 word, u32 race, u32 sex, u32 profession) {
    const u32 field = skin ? kCharFieldSkin : kCharFieldHairColour;
    u32 number = 0, group = 0;
    Split(field, CharDataUnpackField(field, word), race, profession, sex, &number, &group);
    auto get = skin ? ConstColorSkinGet : ConstColorHairGet;
    u32 n = 0;
    const ConstColorRecord* run = get(group, sex, profession, &n);
    if (!n) run = get(race, sex, profession, &n);
    KV_ASSERTM(run && n, "CpsPlayer: no colours");
    return run[number % n];
}

HModel Placeholder() {
    const float origin[3] = {};
    return ModelCreate(u"", origin, 0, nullptr);
}

}  // namespace

u32 CpsComponentOfType(u32 type) {
    return type < kCpsTypeCount ? ConstCompositeGetValue(type) : kCpsNoComponent;
}

// The stored face number counts through the faces of three groups in turn. With counts 5, 4 and 3,
// number 7 is entry 2 of group 1 and number 10 is entry 1 of group 2. A number past all three
// keeps the character's own race, where Pick wraps it. The first colour is the hair's, the second
// the skin's.
void CICompositePlayer::SetFace(u32 word, u32* pendingOut) {
    const u32 type = sex ? 10 : 11;
    const u32 n = CharDataUnpackField(kCharFieldFace, word);
    u32 group = race, number = n;
    if (profession >= 1) {
        u32 c[3];
        for (u32 g = 0; g < 3; ++g) c[g] = ConstCharGetAppearanceCount(0, g, profession, sex);
        if (n < c[0]) {
            group = 0;
        } else if (n < c[0] + c[1]) {
            group = 1;
            number = n - c[0];
        } else if (n < c[0] + c[1] + c[2]) {
            group = 2;
            number = n - (c[0] + c[1]);
        }
    }
    base[0].Set(Pick(type, group, race, profession, number), sex, lowResolution, pendingOut);
    base[0].SetFirstColor(PickColor(false, word, race, sex, profession));
    base[0].SetSecondColor(PickColor(true, word, race, sex, profession));
}

void CICompositePlayer::SetHair(u32 word, u32* pendingOut) {
    u32 number = 0, group = 0;
    Split(kCharFieldHairStyle, CharDataUnpackField(kCharFieldHairStyle, word), race, profession, sex, &number, &group);
    base[2].Set(Pick(sex ? 12 : 13, group, race, profession, number), sex, lowResolution, pendingOut);
    base[2].SetFirstColor(PickColor(false, word, race, sex, profession));
}

// Fills the base parts of components 0 and 2 to 6; component 7 gets its own only from SetEmblem. A
// pending bit makes Update retry that component's textures.
void CICompositePlayer::BuildBody() {
    u32 wait = 0;
    SetFace(appearance, &wait);
    if (wait) pending |= 0x01;
    SetHair(appearance, &wait);
    if (wait) pending |= 0x04;
    const ConstColorRecord& skin = PickColor(true, appearance, race, sex, profession);
    static constexpr u32 kBaseTypes[4] = {3, 5, 6, 4};  // slots 3..6
    for (u32 i = 0; i < 4; ++i) {
        u32 n = 0;
        const u16* ids = CpsDataGetCompositeList(kBaseTypes[i], race, profession, &n);
        KV_ASSERTM(n, "CpsPlayer: no base part");
        base[3 + i].Set(ids[0], sex, lowResolution, &wait);
        base[3 + i].SetSecondColor(skin);
        if (wait) pending |= 1u << (3 + i);
    }
}

CICompositePlayer* CpsPlayerCreate(u32 creationFlags, u32 lowResolution, u32 appearance, const float* position,
                                   HModel* outModel, float* outScale) {
    u32 race = 0, sex = 0, profession = 0;
    // Damaged composite data must not end the program: no player can be shown.
    if (!CpsFindCompositeAssets(appearance, creationFlags, &race, &sex, &profession)) {
        LogPrintA(2, "Failed to find any composite assets");
        return nullptr;
    }
    auto* c = new CICompositePlayer;
    c->AddRef();
    c->appearance = appearance;
    c->creationFlags = creationFlags;
    c->lowResolution = lowResolution;
    c->race = race;
    c->sex = sex;
    c->profession = profession;
    const u32 skeleton = CpsGetSkeletonGeometry(creationFlags, race, sex, profession);
    c->model = CpsCreatePlayerModel(skeleton, lowResolution, position, creationFlags & kCpsPlayerFlags272 ? 272 : 256);
    if (outModel) *outModel = HandleDuplicate(c->model);
    const float scale = CpsProfessionScale(appearance, sex, profession);
    ModelSetScale(c->model, scale);
    if (outScale) *outScale = scale;
    // The parts are chosen by the race, sex, profession and resolution stored above, so those come
    // first. Nothing is drawn until the queued Update runs.
    c->BuildBody();
    c->MarkPending();
    return c;
}

CICompositePlayer::~CICompositePlayer() {
    for (u32 i = kCpsComponentCount; i-- > 0;) item[i].Destroy();
    for (u32 i = kCpsComponentCount; i-- > 0;) base[i].Destroy();
}

// Compares the new word with the kept one field by field and redoes only what differs. The kept
// word is replaced last, because the comparison and a refusal both need the old one.
u32 CICompositePlayer::SetAppearance(u32 word, float* outScale) {
    if (outScale) *outScale = ModelGetScale(model);
    u32 mask = 0;
    for (u32 f = 0; f < 8; ++f)
        if (CharDataUnpackField(f, word) != CharDataUnpackField(f, appearance)) mask |= 1u << f;
    if (!mask) return 1;
    // Fields 3, 4 and 6 are fixed once the model is built, so a change in them is refused before
    // anything is touched; outScale then holds the current scale.
    if (mask & 0x58) return 0;
    const float scale = CpsProfessionScale(word, sex, profession);
    if (mask & 0x20) ModelSetScale(model, scale);
    if (outScale) *outScale = scale;
    if (mask & 0x80) {
        const ConstColorRecord& skin = PickColor(true, word, race, sex, profession);
        // The face and the four body parts are the ones that carry a skin colour; components 1, 2
        // and 7 are left alone.
        for (u32 i : {0u, 3u, 4u, 5u, 6u}) base[i].SetSecondColor(skin);
        textureDirty = 0xFFFF;
    }
    // Field 1 is in this mask and the next because the hair colour tints both face and hair.
    // Geometry is marked only for a new face or hair style; a colour change redraws textures
    // alone.
    if (mask & 0x83) {
        SetFace(word, nullptr);
        if (mask & 0x01) geometryDirty |= 0x01;
        textureDirty |= 0x01;
    }
    if (mask & 0x06) {
        SetHair(word, nullptr);
        textureDirty |= 0x04;
        if (mask & 0x04) geometryDirty |= 0x04;
    }
    if (textureDirty) MarkPending();
    appearance = word;
    return 1;
}

u32 CICompositePlayer::ValidateComposite(u32 profession, u32 id) {
    const CpsRecord* r = id ? CpsDataGetComposite(id) : nullptr;
    if (!r) return 0;
    if (r->Profession() != profession) {
        LogPrintA(2, "Composite item %u is not compatible with character profession %u", id, profession);
        return 0;
    }
    if (r->Header() & kCpsHeaderDev) {
        LogPrintA(2, "Composite::ValidateComposite(): Composite item %u marked with DEV flag used in LIVE build", id);
        return 0;
    }
    return 1;
}

// Puts a composite in the component its type maps to, replacing what was there. A refused id
// leaves everything as it was, so the previous item stays on.
void CICompositePlayer::SetItem(u32 id, u32 dye, u32 dyeFlags, u32 dyeVariant) {
    if (!ValidateComposite(profession, id)) return;
    const u32 slot = ComponentOf(id);
    if (slot == kCpsNoComponent) {
        LogPrintA(2, "CICompositePlayer::SetItem(): Undefined component for composite item %u.", id);
        return;
    }
    // The same id with another dye skips this: the part keeps its files and geometry, and only the
    // textures are marked below.
    if (item[slot].id != id) {
        u32 wait = 0;
        item[slot].Set(id, sex, lowResolution, &wait);
        geometryDirty |= u16(1u << slot);
        if (wait) pending |= 1u << slot;
    }
    if (!ConstItemColorIsDefault(dye, dyeFlags)) {
        float values[5];
        ConstItemColorResolve(dye, dyeFlags, dye, dyeVariant, values);
        item[slot].SetColors(values);
    }
    if (profession >= 1) {
        // The costume lookups take the profession less one, so profession 0 has none. Some
        // composites hide components 0 to 2, others component 0 alone, base and item parts alike.
        if (ConstCostumeFind(id, profession - 1) == 15) SetVisible(0, 7, 0, 7);
        switch (ConstCostumeFindPart(id, profession - 1)) {
            case 10:
            case 12:
            case 13:
            case 16:
            case 17: SetVisible(0, 1, 0, 1); break;
            default: break;
        }
    }
    textureDirty |= u16(1u << slot);
    MarkPending();
}

// Each argument is a mask with one bit per component. Hiding comes first, so a bit in both show
// and hide ends up shown. Only components whose visibility really changed become dirty: hiding 7
// in a mask of 0xFC changes 0x04 alone.
void CICompositePlayer::SetVisible(u32 showBase, u32 hideBase, u32 showItem, u32 hideItem) {
    const u16 oldBase = baseVisible, oldItem = itemVisible;
    baseVisible = u16((baseVisible & ~hideBase) | showBase);
    itemVisible = u16((itemVisible & ~hideItem) | showItem);
    const u16 changed = u16((oldBase ^ baseVisible) | (oldItem ^ itemVisible));
    geometryDirty |= changed;
    textureDirty |= changed;
    MarkPending();
}

// Does not queue the composite; callers must do so through MarkPending or SetVisible, or the marks
// would wait for some later change.
void CICompositePlayer::DropItem(u32 component) {
    item[component].Destroy();
    geometryDirty |= u16(1u << component);
    textureDirty |= u16(1u << component);
}

// Works out visibility anew from the records of both costume slots. The body costume hides
// components 0 to 2, the face among them, so the head costume matters only without it.
void CICompositePlayer::CostumeVisibility() {
    if (records[7].file == kBodyCostume) {
        SetVisible(0, 7, 0, 7);
        return;
    }
    SetVisible(7, 0, 7, 0);
    if (CoversFace(records[8].file)) SetVisible(0, 1, 0, 1);
}

void CICompositePlayer::ApplySlot(u32 slot) {
    KV_ASSERTM(slot < kCpsSlotCount, "CpsPlayer");
    if (slot == 8) {
        DropItem(1);
        DropItem(2);
        CostumeVisibility();
        return;
    }
    if (slot == 7) {
        CostumeVisibility();
        return;
    }
    // A record without a file (as the server may send) holds nothing to wear.
    if (!records[slot].file) return;
    const CpsSlotRecord& r = records[slot];
    if (r.flags & kCpsItemComposite)
        SetItem(r.file, r.dye, r.flags, r.dyeVariant);
    else
        CIComposite::ApplySlot(slot);
}

// Must run while the slot's record still describes the item being taken off: the record tells
// which component to clear and which costume to undo.
void CICompositePlayer::RemoveItem(u32 slot) {
    KV_ASSERTM(slot < kCpsSlotCount, "CpsPlayer");
    if (slot == 7) {
        // Shows all that the body costume hid, then hides the face again if the head costume still
        // covers it. The order matters, as the last call wins.
        if (records[7].file == kBodyCostume) SetVisible(7, 0, 7, 0);
        if (CoversFace(records[8].file)) SetVisible(0, 1, 0, 1);
        return;
    }
    if (slot == 8) {
        if (CoversFace(records[8].file)) SetVisible(1, 0, 1, 0);
        if (records[7].file == kBodyCostume) SetVisible(0, 7, 0, 7);
        return;
    }
    const CpsSlotRecord& r = records[slot];
    if (!(r.flags & kCpsItemComposite) || !r.file) {
        CIComposite::RemoveItem(slot);
        return;
    }
    const u32 c = ComponentOf(r.file);
    if (c == kCpsNoComponent) {
        LogPrintA(2, "CICompositePlayer::RemoveItem(): Undefined component for composite item %u.", r.file);
        return;
    }
    DropItem(c);
    // A helmet and a second head item exclude each other.
    if (c == 1) DropItem(2);
    if (c == 2) DropItem(1);
    MarkPending();
}

// Goes through SetItem like ApplySlot, so a changed dye on the same composite redraws textures and
// leaves the geometry alone.
void CICompositePlayer::RefreshSlot(u32 slot) {
    KV_ASSERTM(slot < kCpsSlotCount, "CpsPlayer");
    const CpsSlotRecord& r = records[slot];
    if ((r.flags & kCpsItemComposite) && r.file)
        SetItem(r.file, r.dye, r.flags, r.dyeVariant);
    else
        CIComposite::RefreshSlot(slot);
}

u32 CICompositePlayer::GetItemClassFlags(u32 slot) {
    KV_ASSERTM(slot < kCpsSlotCount, "CpsPlayer");
    const CpsSlotRecord& r = records[slot];
    if (!items[slot] || !r.file) return 0;
    if (!(r.flags & kCpsItemComposite)) return CIComposite::GetItemClassFlags(slot);
    const u32 c = ComponentOf(r.file);
    if (c == kCpsNoComponent) {
        LogPrintA(2, "CICompositePlayer::GetItemClassFlags(): Undefined component for composite item %u.", r.file);
        return 0;
    }
    // itemGeometry holds the item's place in the list Update last built, and classFlags goes with
    // that list, so the answer dates from the last rebuild. It is 0 when the item added no
    // geometry.
    return itemGeometry[c] == kCpsNoGeometry ? 0 : classFlags[itemGeometry[c]];
}

u32 CICompositePlayer::AcceptLinkedModel(HModel linkedModel) {
    return (creationFlags & kCpsPlayerReadyLinks) ? ModelIsReady(linkedModel) : 1;
}

u32 CICompositePlayer::GetProfession() {
    return profession;
}

// Empties the item parts but not the slot records, so GetItemList still reports them.
void CICompositePlayer::ClearItems() {
    for (CICompositeComponent& c : item) c.Destroy();
    geometryDirty = textureDirty = 0xFFFF;
    MarkPending();
}

// Lists the worn composites packed to the front in a fixed slot order: with only slots 2 and 3
// filled, they become entries 0 and 1 and the count is 2.
void CICompositePlayer::GetItemList(CpsItemList* out) const {
    KV_ASSERTM(out, "CpsPlayer");
    out->appearance = appearance;
    u32 n = 0;
    for (u32 slot : {4u, 2u, 6u, 3u, 5u}) {
        const CpsSlotRecord& r = records[slot];
        if (!r.file || !(r.flags & kCpsItemComposite)) continue;
        out->ids[n] = r.file;
        out->dyes[n] = r.dye;
        // 0 stands for no custom dye, so a custom dye without a variant needs another value to be
        // told apart.
        out->variants[n] = (r.flags & kCpsItemCustomDye) ? (r.dyeVariant ? r.dyeVariant : kNoListed) : 0;
        ++n;
    }
    out->count = n;
}

// Draws the cape into the texture the model already holds at index 2, then makes the first listed
// emblem the base part of component 7. Without a list or that texture it returns with nothing
// changed.
void CICompositePlayer::SetEmblem(u32 team, const CpsCape* cape) {
    u32 n = 0;
    const u16* emblems = CpsDataGetCompositeList(9, race, profession, &n);
    if (!n) {
        LogPrintA(2, "Composite: no emblems found for profession %u", profession);
        return;
    }
    HGrTexture texture = nullptr, companion = nullptr;
    ModelGetTexture(model, 2, &texture, &companion);
    HandleClose(companion);
    if (!texture) {
        LogPrintA(2, "Composite: emblem texture not found in model for profession %u", profession);
        return;
    }
    CpsCompositeCape(texture, lowResolution, team, cape);
    HandleFree(texture);
    if (team) {
        u32 colors[2] = {};
        ConstColorGetTeam(colors, team);
        // Splits 0xRRGGBB into fractions: 0xFF8000 gives 1.0, about 0.502 and 0.0.
        const float rgb[4] = {float((colors[0] >> 16) & 0xFF) / 255.0f, float((colors[0] >> 8) & 0xFF) / 255.0f,
                              float(colors[0] & 0xFF) / 255.0f, 0.0f};
        ModelSetEffectParam(model, 3, rgb);
    }
    // Read before Set overwrites the id; with the same emblem only the textures are redone.
    const bool changed = base[7].id != emblems[0];
    base[7].Set(emblems[0], sex, lowResolution, nullptr);
    textureDirty |= 0x80;
    if (changed) geometryDirty |= 0x80;
    MarkPending();
}

void CICompositePlayer::ClearEmblem() {
    base[7].Destroy();
    geometryDirty |= 0x80;
    textureDirty |= 0x80;
    MarkPending();
}

// Retries awaited textures, then rebuilds from the dirty bits without holding back for components
// that still wait. It returns 1 only when none is waiting, and until then the composite stays
// queued.
u32 CICompositePlayer::Update() {
    // Face, second head slot and hair share texture areas.
    if (textureDirty & 0x7) textureDirty |= 0x7;
    CIComposite::Update();
    for (u32 i = 0; i < kCpsComponentCount; ++i) {
        const u32 bit = 1u << i;
        if (!(pending & bit)) continue;
        const u32 waitBase = base[i].RetryTextures();
        const u32 waitItem = item[i].RetryTextures();
        // Both parts must have their textures before the bit is cleared. The component is then
        // marked in full, as an earlier pass may have run without them.
        if (waitBase || waitItem) continue;
        pending &= ~bit;
        geometryDirty |= u16(bit);
        textureDirty |= u16(bit);
    }
    if (geometryDirty || textureDirty) {
        // Places are handed out anew below; one left from a removed item would read another
        // entry's class flags.
        for (u8& g : itemGeometry) g = kCpsNoGeometry;
        u32 list[16];
        u32 n = 0;
        for (u32 i = 0; i < kCpsComponentCount; ++i) {
            const bool textures = (textureDirty >> i) & 1;
            const bool hasBase = ((baseVisible >> i) & 1) && base[i].id;
            const bool hasItem = ((itemVisible >> i) & 1) && item[i].id;
            u32 overlay = 0;
            const u32 itemGeo = hasItem ? item[i].GetGeometry(&overlay) : 0;
            if (hasBase) {
                const u32 baseGeo = base[i].GetGeometry(nullptr);
                // An item's geometry replaces the base part's unless the item is an overlay. With
                // base 100 and item 200, a plain item lists 200 alone, while an overlay lists 100
                // and 200. An item without geometry leaves the base part in.
                if (baseGeo && !(itemGeo && !overlay) && n < 16) list[n++] = baseGeo;
                if (textures) base[i].Blit(model, profession, sex, i, lowResolution);
            }
            if (hasItem) {
                if (itemGeo && n < 16) {
                    itemGeometry[i] = u8(n);
                    list[n++] = itemGeo;
                }
                if (textures) item[i].Blit(model, profession, sex, i, lowResolution);
            }
        }
        // An empty list is not passed on, so the model then keeps the geometry it had.
        if (n && geometryDirty) ModelSetGeometry(model, n, list, classFlags);
        geometryDirty = textureDirty = 0;
    }
    return pending == 0;
}

// Shows one item on its own: a geometry made for both sexes is loaded as a plain model, otherwise
// the geometry of the sex goes on a skeleton and is coloured. The player may be null, which counts
// as sex 0.
HModel CpsPlayerCreateItemModel(CICompositePlayer* player, u32 item, const float* position) {
    // The item comes from the server: an unknown one gets the placeholder.
    const ItemInfo* info = item ? CpsBaseFindItem(item) : nullptr;
    if (!info || !(info->flags & kCpsItemComposite)) {
        LogPrintA(2, "CICompositePlayer::CreateItemModel(): item %u is not a known composite item.", item);
        return Placeholder();
    }
    const u32 id = info->fileId;
    const CpsRecord* r = CpsDataGetComposite(id);
    if (!r || r->Type() < kCpsItemType) {
        LogPrintA(2, "CICompositePlayer::CreateItemModel(): Composite id %u is not an item.", id);
        return Placeholder();
    }
    if (const u32 whole = r->words[kCpsWordGeometryBoth]) {
        char16_t name[4];
        FileIdToName(whole, name);
        const float origin[3] = {};
        return ModelCreate(name, origin, 0, nullptr);
    }
    const u32 sex = player ? player->sex : 0;
    u32 geometry = r->words[sex == 1 ? kCpsWordGeometry1 : kCpsWordGeometry0];
    if (!geometry) geometry = r->words[sex == 1 ? kCpsWordGeometry0 : kCpsWordGeometry1];
    if (!geometry) {
        LogPrintA(2, "CICompositePlayer::CreateItemModel(): No geometry defined for composite id %u.", id);
        return Placeholder();
    }
    const u32 p = r->Profession();
    u32 skeleton = 0;
    if (p < kCpsProfessionCount) {
        // The skeleton follows the item's profession and that profession's home race, since the
        // player may be of another profession or absent.
        const u32 chapter = ConstCharGetProfessionChapter(p);
        skeleton = CpsGetSkeletonGeometry(0, chapter ? chapter - 1 : 0, sex, p);
    }
    const u32 slot = CpsComponentOfType(r->Type());
    // A profession past the table leaves the skeleton 0, so this also keeps p in range for the
    // Blit at the end.
    if (!skeleton || slot == kCpsNoComponent) {
        LogPrintA(2, "Composite: Failed to find skeleton for composite item %u", id);
        return Placeholder();
    }
    HModel model = CpsCreatePlayerModel(skeleton, 1, position, 1);
    ModelCombineFileIds(model, 1, &geometry, nullptr);
    // This part is local and gone on return, so its textures and colours have to be drawn into the
    // model before then.
    CICompositeComponent c;
    c.Set(id, sex, 1, nullptr);
    if (!ConstItemColorIsDefault(info->infoWord, info->flags)) {
        float values[5];
        ConstItemColorResolve(info->infoWord, info->flags, info->infoWord, info->infoByte, values);
        c.SetColors(values);
    }
    c.Blit(model, p, sex, slot, 1);
    return model;
}

/*
 * Lights and dresses the character models of the interface's scenes. One counted State holds two
 * directional lights in one zone; the first acquire builds them and the last release closes them,
 * so models are put in the zone between those calls. Dressing checks the item against the item
 * client, writes the composite slot and, for a hand slot, goes on to start the stance that suits
 * the weapon.
 */
#include "ui/UiCharModel.h"

#include "avatars/CpsBase.h"
#include "base/rtl/EdAssert.h"
#include "client/ItCliApi.h"
#include "models/MdlSeq.h"
#include "models/MdlTex.h"

namespace IUiCharModel {

struct LightDef {
    u8 colour[3];
    float intensity;
    float direction[3];
    u8 second[3];
};

const LightDef kLights[2] = {
    {{134, 164, 209}, 0.347f, {0.219465f, -0.845841f, 0.484308f}, {112, 98, 98}},
    {{255, 205, 125}, 0.323232f, {0.0f, -1.0f, 0.0f}, {0, 0, 0}},
};

struct State {
    HGrLight lights[2] = {};
    HGrLightZone zone = nullptr;
    u32 materialMode = 0;
    u32 users = 0;
};

State s;

// The stance letters of each weapon class, tried in order; the field is twelve
// characters, the rest zero.
const char kStances[12][12] = {
    "usthbcr", "stuhbcr", "wstuhcr", "hbwsucr", "bswuhcr", "tsrcubh",
    "phbuscr", "rswcubh", "crswuhb", "dswtuhc", "yhcwsur", "atrswch",
};

constexpr u32 kTwoHanded = 0x200000;

// An item the item client does not hold counts as no item.
u32 Held(u32 item) {
    return item && CpsBaseFindItem(item) ? item : 0;
}

}  // namespace IUiCharModel

using namespace IUiCharModel;

void UiCharModelAcquire() {
    const u32 mode = ModelGetMaterialMode();
    // Lights are built for the first user alone, so a material mode that changes while scenes are
    // open takes effect only after the last release and a new acquire.
    if (s.users++) return;
    s.materialMode = mode;
    // A nonzero mode halves the strength of both colours: the first light's 0.347 becomes 0.1735.
    const float factor = mode ? 0.5f : 1.0f;
    s.zone = GrLightZoneCreate(1);
    for (u32 i = 0; i < 2; ++i) {
        const LightDef& d = kLights[i];
        s.lights[i] = GrLightCreateInZone(s.zone, GR_LIGHT_DIRECTIONAL, d.colour, d.intensity * factor);
        GrLightSetColor(s.lights[i], d.second, factor);
        GrLightSetDirection(s.lights[i], Vec3{d.direction[0], d.direction[1], d.direction[2]}, 0);
    }
}

void UiCharModelRelease() {
    KV_ASSERTM(s.users > 0, "UiCharModel: release without a user");
    if (--s.users) return;
    for (HGrLight& light : s.lights) {
        HandleClose(light);
        light = nullptr;
    }
    HandleClose(s.zone);
    s.zone = nullptr;
}

void UiCharModelSetLightZone(u32 count, const HGrModel* models) {
    KV_ASSERTM(s.users > 0, "UiCharModel: light zone without a user");
    KV_ASSERTM(count && models, "UiCharModel: no models");
    GrModelsSetLightZone(count, models, s.zone);
}

HGrLightZone UiCharModelGetLightZone() {
    return s.zone;
}

HGrLight UiCharModelGetLight(u32 index) {
    return index < 2 ? s.lights[index] : nullptr;
}

// Letters count up from 'a' with some places closed: 's' is 18, less 1 for passing 'j', so 17; 'w'
// is 22 less 2, so 20. Three letters share a number with another: 'j' with 'k' (9), 'v' with 'q'
// (15) and 'z' with 'x' (21).
u32 UiCharModelSequenceId(char c) {
    if (c < 'a' || c > 'z') return 0x30000000u + 65302307u;
    u32 index = u32(c - 'a');
    if (c > 'j') --index;
    if (c > 'u') --index;
    if (c > 'y') --index;
    if (c == 'z') --index;
    if (c == 'v') index -= 4;
    return 0x30000000u + 23u * 65302307u + index;
}

u32 UiCharModelWeaponClass(u32 type) {
    switch (type) {
        case 24: return 1;
        case 1:
        case 2:
        case 12:
        case 27: return 2;
        case 15: return 3;
        case 5: return 4;
        case 28: return 5;
        case 6: return 6;
        case 22: return 7;
        case 26: return 8;
        case 32: return 9;
        case 35: return 10;
        case 36: return 11;
        default: return 0;
    }
}

u32 UiCharModelPlayStance(HModel model, u32 item, u32 flag) {
    KV_ASSERTM(model, "UiCharModel: no model for the stance");
    const ItemInfo* info = item ? CpsBaseFindItem(item) : nullptr;
    const char* code = kStances[info ? UiCharModelWeaponClass(info->type) : 0];
    u32 index = 0;
    // The first letter with any sequence in the model wins. Each code has seven letters, so from k
    // = 7 on the zeros look up the fallback id; if that is absent too, index stays 0.
    for (u32 k = 0; k < 12; ++k) {
        u32 count = 0, first = 0;
        ModelFindSequence(model, UiCharModelSequenceId(code[k]), &count, &first);
        if (count) {
            index = first;
            break;
        }
    }
    ModelPlaySequenceIndex(model, index, (flag & UI_CHAR_STANCE_NO_FADE) ? 18 : 16);
    return index;
}

void UiCharModelSetSlot(HCompositePlayer composite, HModel model, const u32* items, const u32* dyes, u32 slot,
                        u32 flags) {
    KV_ASSERTM(composite && items && slot < kUiCharModelSlots, "UiCharModel: slot");
    const auto dye = [dyes](u32 k) { return dyes ? dyes[k] : 0u; };
    const bool hidden = (slot == 4 && (flags & UI_CHAR_HIDE_SLOT4)) || (slot == 7 && (flags & UI_CHAR_HIDE_SLOT7)) ||
                        (slot == 8 && (flags & UI_CHAR_HIDE_SLOT8));
    // Hiding empties the slot, so a piece set by an earlier call comes off too.
    if (hidden) {
        CpsSetSlotItem(composite, slot, 0, 0);
        return;
    }
    if (slot != 0 && slot != 1) {
        const u32 item = Held(items[slot]);
        CpsSetSlotItem(composite, slot, item, item ? dye(slot) : 0);
        return;
    }
    // The hands go together: a two-handed weapon in hand 0 leaves hand 1 empty.
    const u32 item0 = Held(items[0]), item1 = Held(items[1]);
    u32 stance = 0;
    // Held has already found item0, so this lookup is not null.
    if (item0 && (CpsBaseFindItem(item0)->flags & kTwoHanded)) {
        CpsSetSlotItem(composite, 1, 0, 0);
        CpsSetSlotItem(composite, 0, item0, dye(0));
        stance = item0;
    } else {
        CpsSetSlotItem(composite, 1, item1, item1 ? dye(1) : 0);
        CpsSetSlotItem(composite, 0, item0, item0 ? dye(0) : 0);
        // Hand 0's item decides when there is one. With only hand 1 filled, the call for slot 0
        // picks stance 0 and the call for slot 1 picks item1, so dressing the slots in rising
        // order ends on the weapon held.
        stance = slot == 0 ? item0 : item1;
        if (slot == 1 && item0) stance = item0;
    }
    if (model) UiCharModelPlayStance(model, stance, flags);
}

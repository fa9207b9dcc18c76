/*
 * Builds one-picture materials and quads for the compass parts and sets their transforms. Both
 * transform functions first load the shared transform state and then have the model take it, so
 * the setting call must come last.
 */
#include "ui/game/compass/CompassProj.h"

#include "frames/FrGraphics.h"
#include "frames/FrModel.h"
#include "graphics/core/GrModel.h"
#include "graphics/core/GrTrans.h"
#include "platform/storage/File.h"

// The caller owns the returned material and closes it, as CompassQuad does once its model is
// built.
HHandle CompassMaterial(u32 file, u32 textureFlags, u32 op, u32 stage, u32 sort) {
    char16_t name[8] = {};
    FileIdToName(file, name);
    HHandle texture = FrGr().GrTextureLoad(name, textureFlags);
    HHandle material = FrGr().GrMaterialCreate(1, &texture, &op, &stage, nullptr, nullptr, 992, sort);
    HandleClose(texture);
    return material;
}

HHandle CompassQuad(u32 file, u32 textureFlags, u32 op, u32 stage, u32 sort) {
    HHandle material = CompassMaterial(file, textureFlags, op, stage, sort);
    HHandle model = FrModelQuad({-0.5f, -0.5f, 0.5f, 0.5f}, {0, 0}, {1, 1}, material);
    HandleClose(material);
    return model;
}

void CompassTextureTransform(HHandle model, float su, float sv, float tu, float tv) {
    // The fourth column holds the shift: su 0.25 and tu 0.5 map u = 1 to 0.75.
    const float r0[4] = {su, 0, 0, tu}, r1[4] = {0, sv, 0, tv}, r2[4] = {0, 0, 1, 0};
    GrMatrix m;
    GrMatrixFromRows(&m, r0, r1, r2);
    GrTransLoad(GR_TRANS_TEXTURE, &m);
    GrModelSetTextureTransform(model, 0);
}

void CompassPlace(HHandle model, float x, float y, float scale, float radians) {
    const float at[3] = {x, y, 0}, axis[3] = {0, 0, -1};
    GrTransIdentity(GR_TRANS_MODEL);
    // Moving comes before scaling so that x and y stay in canvas units, unaffected by the scale.
    GrTransTranslate(GR_TRANS_MODEL, at);
    GrTransScale(GR_TRANS_MODEL, scale);
    if (radians != 0) GrTransRotate(GR_TRANS_MODEL, axis, radians);
    FrGr().GrModelSetTransform(model, 0);
}

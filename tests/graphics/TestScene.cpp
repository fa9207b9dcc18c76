/*
 * Builds one triangle model for each spec under a fixed camera, and later turns recorded draw
 * batches back into text using the models' tags. The models, tags and geosets lists run in
 * parallel, so one index links a handle to its tag.
 */
#include "TestScene.h"

#include <cstring>

#include "graphics/core/GrGeoset.h"
#include "graphics/core/GrTrans.h"

TestScene::TestScene(FakeServices& fakes, const std::vector<SceneModel>& specs) {
    for (u32 kind = 0; kind < 2; ++kind) GrTransIdentity(kind);
    GrTransMultPerspective(GR_TRANS_PROJECTION, 1.2f, 1000);
    const float v[9] = {0, 0, 0, 1, 0, 0, 0, 1, 0};
    const u16 i[3] = {0, 1, 2};
    for (const SceneModel& s : specs) {
        HHandle geoset = GrGeosetCreate(3, 0x0001, v, 3, i, 0);
        geosets.push_back(geoset);
        HHandle material =
            fakes.Material(s.kind, s.lit ? u32(GR_MATERIAL_LIT) : 0u, s.dataId, s.sortValue);
        HGrModel model = GrModelCreate(1, &geoset, &material, nullptr, nullptr);
        // The model transform is shared state, so it restarts for each spec; otherwise offsets of
        // 10 and 20 would place the second model at 30.
        GrTransIdentity(GR_TRANS_MODEL);
        const float at[3] = {0, 0, s.z};
        GrTransTranslate(GR_TRANS_MODEL, at);
        GrModelSetTransform(model, 0);
        GrModelSetView(model);
        GrModelSetLayer(model, s.layer);
        models.push_back(model);
        tags.push_back(s.tag);
    }
    // Leaves no model offset behind for the test that follows.
    GrTransIdentity(GR_TRANS_MODEL);
}

TestScene::~TestScene() {
    // Materials are not freed here, because the FakeServices fixture owns their handles.
    for (HGrModel m : models) HandleFree(m);
    for (HHandle g : geosets) HandleFree(g);
}

// With duplicate tags the first model wins; an unknown tag gives null.
HGrModel TestScene::Model(char tag) const {
    for (size_t i = 0; i < tags.size(); ++i)
        if (tags[i] == tag) return models[i];
    return nullptr;
}

std::string TestScene::Describe(const RecordingBackEnd& back) const {
    std::string out;
    for (const RecordedCommand& batch : back.Find(DDI_DRAW_BATCH)) {
        if (!out.empty()) out += " | ";
        const GrDdiDrawBatch header = batch.As<GrDdiDrawBatch>();
        std::string text;
        // The commands sit directly behind the batch header, and batchSize counts that header too.
        // Each step advances by the command's own size.
        for (u32 at = sizeof(GrDdiDrawBatch); at < header.batchSize;) {
            GrDdiCommand cmd;
            std::memcpy(&cmd, batch.bytes.data() + at, sizeof cmd);
            const u8* p = batch.bytes.data() + at;
            if (!text.empty()) text += ' ';
            if (cmd.opcode == DDI_BATCH_SET_MATERIAL) {
                text += "M" + std::to_string(GrDdiRead<GrDdiBatchSetMaterial>(p).kind);
            } else if (cmd.opcode == DDI_BATCH_SET_DATA) {
                text += "D" + std::to_string(GrDdiRead<GrDdiBatchSetData>(p).dataId);
            } else {
                // Any opcode other than the two above is read as a draw.
                const GrDdiBatchDraw d = GrDdiRead<GrDdiBatchDraw>(p);
                char tag = '?';
                for (size_t i = 0; i < models.size(); ++i)
                    if (GrModelFromHandle(models[i])->Id() == d.modelId) tag = tags[i];
                // A char plus a std::string joins text, so tag 'a' with group 0 and light set 2
                // becomes "a0/2". A model outside this scene shows as '?'.
                text += tag + std::to_string(d.group);
                if (d.lightSet) text += "/" + std::to_string(d.lightSet);
            }
            at += cmd.size;
        }
        out += text;
    }
    return out;
}

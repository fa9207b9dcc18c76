/*
 * Loads small batches of one-quad models through ModelClusterLoad and checks which texture each
 * model lands on and which models yield no geoset. Cover builds a model, the fixture writes it
 * under a name, and Load runs the whole batch into a Result. Textures come back without repeats:
 * index gives each model's entry in the texture array, and the entries from unique on stay null.
 */
#include "models/MdlCluster.h"

#include "models/MdlDecomp.h"

#include "MdlInstKit.h"
#include "net/LogCapture.h"

#include <filesystem>
#include <string>
#include <vector>

using namespace mdltest;

namespace {

// One quad with one plain material: stored op 4 (drawn as op 7), culling
// off (blend bit 0), on the named texture.
MwModel Cover(const std::u16string& texture, u8 blend = 1) {
    MwModel m;
    m.parts = {Quad(0)};
    m.materials = {Plain(0, 4)};
    m.materials[0].blend = blend;
    m.textures = {texture};
    m.modelFlags = 0x1000;
    return m;
}

class MdlClusterTest : public ModelFixture {
protected:
    // Owns the handles the loader gives back and closes them at the end of the test, null entries
    // included. Pass it by pointer as Load does, since a copy would close the same handles a
    // second time.
    struct Result {
        std::vector<HGrGeoset> geosets;
        u32 unique = 0;
        std::vector<u32> index, flags;
        std::vector<HGrTexture> textures;
        ~Result() {
            for (HHandle h : geosets) HandleClose(h);
            for (HHandle h : textures) HandleClose(h);
        }
    };
    void Load(const std::vector<std::u16string>& names, Result* r) {
        const u32 n = u32(names.size());
        std::vector<const char16_t*> list;
        // The list borrows the characters of names, so names must live until the load returns.
        for (const std::u16string& s : names) list.push_back(s.c_str());
        // Every array has one entry per model, enough for the textures even when no two models
        // share one.
        r->geosets.assign(n, nullptr), r->index.assign(n, 0), r->flags.assign(n, 0), r->textures.assign(n, nullptr);
        ModelClusterLoad(n, list.data(), r->geosets.data(), &r->unique, r->index.data(), r->textures.data(),
                         r->flags.data());
    }
};

TEST_F(MdlClusterTest, ModelsNamingOneTextureShareIt) {
    Result r;
    Load({Store(0xA00, Cover(u"grass.dds")), Store(0xA01, Cover(u"Grass.DDS")), Store(0xA02, Cover(u"grass.dds"))},
         &r);
    EXPECT_EQ(r.unique, 1u);
    EXPECT_EQ(r.index, (std::vector<u32>{0, 0, 0}));
    EXPECT_NE(r.textures[0], nullptr);
    EXPECT_EQ(r.textures[1], nullptr);
    EXPECT_EQ(r.textures[2], nullptr);
    for (u32 k = 0; k < 3; ++k) {
        EXPECT_NE(r.geosets[k], nullptr) << k;
        EXPECT_EQ(r.flags[k], MDL_CLUSTER_TEXTURED | MDL_CLUSTER_ANIMATED) << k;
    }
    // The geometries were released at once, the geosets stay the caller's.
    EXPECT_EQ(ModelFileIsCached(kMdlKindGeometry, Name(0xA00).c_str()), 0u);
}

TEST_F(MdlClusterTest, OneTextureNameInTwoDirectoriesGivesTwoTextures) {
    std::filesystem::create_directories(m_dir.Native("a"));
    std::filesystem::create_directories(m_dir.Native("b"));
    Result r;
    Load({Loose(m_dir.Path("a/one.mdl"), Cover(u"grass.dds")), Loose(m_dir.Path("b/two.mdl"), Cover(u"grass.dds")),
          Loose(m_dir.Path("a/three.mdl"), Cover(u"grass.dds"))},
         &r);
    EXPECT_EQ(r.unique, 2u);
    // Models 0 and 2 share folder a and so entry 0, though the model between them opened entry 1.
    EXPECT_EQ(r.index, (std::vector<u32>{0, 1, 0}));
    EXPECT_NE(r.textures[1], nullptr);
    EXPECT_EQ(r.textures[2], nullptr);
}

TEST_F(MdlClusterTest, UnusableModelsAndMissingFiles) {
    MwModel twoGeosets = Cover(u"grass.dds");
    twoGeosets.parts.push_back(Quad(3));
    MwModel wrongOp = Cover(u"grass.dds");
    wrongOp.materials[0].stages[0].op = 0;
    kvtest::LogCapture log;
    Result r;
    Load({Store(0xA10, twoGeosets), Name(0xA11), Store(0xA12, Cover(u"grass.dds", 0)), Name(0xA13),
          Store(0xA14, wrongOp)},
         &r);
    EXPECT_EQ(r.geosets[0], nullptr);
    EXPECT_EQ(r.flags[0], 0u);
    // Four of the five models yield no geoset, yet just two lines are logged.
    EXPECT_EQ(log.Count("Model: GetClusterInfo failed on"), 2u);
    // Without culling off the model is taken, with a warning.
    EXPECT_NE(r.geosets[2], nullptr);
    EXPECT_EQ(log.Count("doesn't use GR_MATERIAL_DISABLE_CULLING"), 1u);
    EXPECT_EQ(r.geosets[1], nullptr);
    EXPECT_EQ(r.geosets[3], nullptr);
    EXPECT_EQ(r.geosets[4], nullptr);
    // The exact count is left open; three or fewer agrees with entries 3 and 4 being null below.
    EXPECT_LE(r.unique, 3u);
    EXPECT_EQ(r.textures[3], nullptr);
    EXPECT_EQ(r.textures[4], nullptr);
}

}  // namespace

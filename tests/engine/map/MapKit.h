#pragma once
// The map tests' kit: writer-made images, a temporary default archive, a log
// capture and a recorder of the layer handlers' and the frame's calls.

#include "base/rtl/Handle.h"
#include "engine/map/Map.h"
#include "engine/map/MapData.h"
#include "mapwrite/MapWrite.h"
#include "trnwrite/TwLayer.h"
#include "net/LogCapture.h"
#include "platform/io/ExeIo.h"
#include "platform/storage/File.h"
#include "platform/storage/FileTestUtil.h"
#include "terrain/TrnCreate.h"
#include "terrain/TrnMap.h"
#include "terrain/TrnForMap.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace maptest {

using Bytes = mapw::Bytes;

inline std::vector<std::string>& Calls() {
    static std::vector<std::string> calls;
    return calls;
}
inline void RecordCall(const char* call) {
    Calls().push_back(call);
}

inline std::u16string IdName(u32 id) {
    char16_t n[8] = {};
    FileIdToName(id, n);
    return n;
}

// Loads an image as kind 0 with a silent progress.
inline MapContext* Load(const Bytes& image, const char16_t* name = u"test.map") {
    MsProgress p;
    MsProgressInit(&p, nullptr, 0);
    return MapLoadImage(0, name, 0, u32(image.size()), image.data(), &p);
}

// A client map in the Bloated form: Header and parameters, nothing else.
inline mapw::Map ClientMap() {
    return mapw::Map{};
}

// A compact terrain layer for the map's rectangle (the default one: 64 x 64
// cells) with a ridge.
inline Bytes TerrainBody(u32 width = 64, u32 height = 64) {
    trnwrite::Layer l;
    l.width = width;
    l.height = height;
    l.heights = trnwrite::RidgeHeights(width, height, 800);
    Bytes out;
    trnwrite::WriteLayer(l, out);
    return out;
}

// Sets every vertex height of the terrain record from a function of the
// vertex's world position (rows run from the rectangle's y1 edge downwards).
inline void SetTerrainHeights(TrnTerrain* t, float (*height)(float x, float y)) {
    for (u32 r = 0; r <= t->height; ++r)
        for (u32 c = 0; c <= t->width; ++c)
            TrnBlockGridAt(t->map.heights, c, r) = height(t->rect.x0 + 96.0f * float(c), t->rect.y1 - 96.0f * float(r));
    TrnHeightRangesAll(&t->map);
}

class MapFixture : public ::testing::Test {
protected:
    void SetUp() override {
        ExeIoEnsureStarted();
        Calls().clear();
        MapSetLayerHooksForTest(RecordCall);
    }
    void TearDown() override {
        MapSetCurrent(nullptr);
        MapSetLayerHooksForTest(nullptr);
        MapSetFrameHooksForTest(nullptr);
        MapSetSoundHooksForTest(nullptr);
        MapSetWriteFaultForTest(0);
        MapSetBloatGenerationForTest(kMapBloatGeneration);
        if (m_archive) {
            ArchiveSetDefault(nullptr);
            HandleClose(m_archive);
            filetest::WaitClosed(m_path);
        }
    }
    void OpenArchive() {
        u32 error = 0;
        m_archive = ArchiveOpen(m_path.c_str(), kFileWrite, &error, nullptr);
        ASSERT_NE(m_archive, nullptr) << error;
        ArchiveSetDefault(m_archive);
    }
    static void Put(u32 id, u32 stream, const Bytes& bytes) {
        HFile f = ArchiveFileOpen(nullptr, id, stream, kFileWrite, nullptr);
        ASSERT_NE(f, nullptr);
        FileWrite(f, bytes.data(), u32(bytes.size()));
        HandleClose(f);
    }
    static Bytes Get(u32 id, u32 stream) {
        HFile f = ArchiveFileOpen(nullptr, id, stream, kFileRead, nullptr);
        if (!f) return {};
        u32 size = 0;
        const u8* data = static_cast<const u8*>(FileRead(f, &size));
        Bytes out(data, data + (data ? size : 0));
        if (data) FileFreeData(f, data);
        HandleClose(f);
        return out;
    }

    kvtest::LogCapture m_log;
    filetest::TempFolder m_dir;
    std::u16string m_path = m_dir.Path("data.dat");
    HArchive m_archive = nullptr;
};

}  // namespace maptest

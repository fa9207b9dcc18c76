#pragma once
// Territory bands of the world map. Each mission of a region is a round field
// of influence tagged with its standing; for each drawn state (a layer) the
// zero line of "own influence minus the others'" is traced over a sample grid
// and made into a textured strip 32 units wide on the layer's own side,
// fading where the other side is weak. Positions are world-map units with y
// negated, as the models are drawn. Game thread only.

#include <unordered_map>
#include <vector>

#include "base/rtl/Handle.h"
#include "base/rtl/Types.h"

class CMapFrontier {
public:
    struct Sample {
        float value = 0;
        float direction[2] = {};
        float other = 0;  // the other states' raw sum, for alpha
    };
    struct Node {
        float position[2];
        float direction[2];
        float other;
    };
    struct Chain {
        std::vector<Node> nodes;
        bool closed = false;
    };
    // A strip vertex: position, colour 0xAARRGGBB, texture coordinates.
    struct Vertex {
        float x, y, z;
        u32 colour;
        float u, v;
    };
    static_assert(sizeof(Vertex) == 24);

    CMapFrontier();
    ~CMapFrontier();
    CMapFrontier(const CMapFrontier&) = delete;
    CMapFrontier& operator=(const CMapFrontier&) = delete;

    void MapFrontierSetSource(u32 mission, u32 state, const float position[2]);
    void MapFrontierRemoveSource(u32 mission);
    void MapFrontierSetFalloff(float x, float inner, float outer, float bias);
    void MapFrontierSetCellSize(float size);
    void MapFrontierSetAlphaRange(float low, float high);
    // The layer keeps its own reference of the material.
    void MapFrontierSetLayerTexture(u32 layer, HHandle material, float length);
    // A duplicate of the layer's strip model, rebuilt when dirty; null without
    // geometry.
    HHandle MapFrontierBuildLayer(u32 layer);

    Sample MapFrontierSample(u32 layer, float x, float y) const;
    // The zero lines of the layer over the sample grid, each chain once.
    std::vector<Chain> MapFrontierContour(u32 layer) const;
    // The strips of the chains; alpha from the other-sums.
    void MapFrontierBuildStrips(const std::vector<Chain>& chains, float textureRate, std::vector<Vertex>* vertices,
                                std::vector<u16>* indices) const;
    u32 MapFrontierAlpha(float other) const;

    // What a reader sees: the sample grid's bounds {xmin, ymin, xmax, ymax},
    // its columns and rows, and whether a layer waits for a rebuild.
    bool Bounds(float out[4], u32* columns, u32* rows) const;
    bool Dirty(u32 layer) const;
    size_t Sources() const { return m_sources.size(); }

private:
    struct Source {
        u32 state;
        float x, y;
    };
    struct Layer {
        HHandle material = nullptr;
        float rate = 1.0f;
        HHandle model = nullptr;
        bool dirty = true;
    };
    Layer& FindLayer(u32 id);
    void MarkDirty();

    std::unordered_map<u32, Source> m_sources;
    std::unordered_map<u32, Layer> m_layers;
    float m_k = 1, m_inner = 0, m_outer = 1, m_bias = 0;
    float m_outer2 = 1, m_vin = 1, m_g = 0, m_c = 0;
    float m_cell = 100;
    float m_low = 0, m_high = 0;
};

// The world map view's frontier: its layers' textures and the world-map
// parameters, sources from the region's missions. Only region row 2 draws.
class CMapFrontierSet {
public:
    explicit CMapFrontierSet(u32 kind);
    ~CMapFrontierSet() = default;
    CMapFrontierSet(const CMapFrontierSet&) = delete;
    CMapFrontierSet& operator=(const CMapFrontierSet&) = delete;

    void MapFrontierRefresh();
    // Appends the non-empty strip models; the caller owns them. The list must
    // be empty.
    void MapFrontierCollectModels(std::vector<HHandle>* out);
    CMapFrontier& Frontier() { return m_frontier; }

private:
    CMapFrontier m_frontier;
    u32 m_kind;
};

// The layers a region row draws: {0, 1} for row 2, none for the others.
const std::vector<u32>& GmMapFrontierLayers(u32 kind);

/*
 * Flood-fills a triangle list's edges from the locked vertices, which are the lowest numbers, and
 * refuses the mesh if the fill leaves an edge out. Triangles become a sorted list of unique edges,
 * each vertex gets its edge numbers, and a stack carries the walk, so deep meshes cost no
 * recursion.
 */
#include "models/MdlClothValidate.h"

#include "base/rtl/EdAssert.h"
#include "base/rtl/Log.h"

#include <algorithm>
#include <utility>
#include <vector>

u32 MdlClothValidate(u32 vertexCount, u32 indexCount, const u16* indices, u32 locked) {
    KV_ASSERT(indexCount && indexCount % 3 == 0 && locked);
    std::vector<u8> used(vertexCount, 0);
    std::vector<std::pair<u16, u16>> edges;
    for (u32 t = 0; t < indexCount; t += 3) {
        for (u32 s = 0; s < 3; ++s) {
            u16 a = indices[t + s], b = indices[t + (s + 1) % 3];
            KV_ASSERT(a < vertexCount && b < vertexCount);
            used[a] = 1;
            // The smaller number goes first, so an edge walked as (4, 2) by one triangle and (2,
            // 4) by its neighbour becomes one entry after the sort and unique below.
            edges.push_back({std::min(a, b), std::max(a, b)});
        }
    }
    for (u32 v = 0; v < locked; ++v)
        if (v >= vertexCount || !used[v]) return 0;
    std::sort(edges.begin(), edges.end());
    edges.erase(std::unique(edges.begin(), edges.end()), edges.end());
    // Each vertex's chain of edges.
    std::vector<std::vector<u32>> chain(vertexCount);
    for (u32 e = 0; e < edges.size(); ++e) {
        chain[edges[e].first].push_back(e);
        chain[edges[e].second].push_back(e);
    }
    std::vector<u8> marked(edges.size(), 0), entered(vertexCount, 0);
    std::vector<u32> stack;
    for (u32 v = 0; v < locked; ++v) {
        if (entered[v]) continue;
        entered[v] = 1;
        stack.push_back(v);
        while (!stack.empty()) {
            u32 at = stack.back();
            stack.pop_back();
            for (u32 e : chain[at]) {
                marked[e] = 1;
                u32 other = edges[e].first == at ? edges[e].second : edges[e].first;
                if (!entered[other]) {
                    // Marked when pushed, so a vertex enters the stack once and the walk ends on
                    // closed loops too.
                    entered[other] = 1;
                    stack.push_back(other);
                }
            }
        }
    }
    for (u32 e = 0; e < edges.size(); ++e) {
        if (!marked[e]) {
            LogPrintA(2, "Cloth edge (%u, %u) is not connected to a locked vertex.", u32(edges[e].first),
                      u32(edges[e].second));
            return 0;
        }
    }
    return 1;
}

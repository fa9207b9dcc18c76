#pragma once
// The path layer's streams from a plain description: the Stripped form
// (header, points, checksum) and the Bloated form (maps of trapezoids, search
// DAGs and links, prop ids, the obstacle grid), and a generator of Bloated
// maps from sets of axis-aligned rectangles. Values are written as given, so
// malformed fixtures come from the same description. Test tool only; it
// shares no code with the map.

#include "mapwrite/MapWrite.h"

#include <array>
#include <optional>
#include <vector>

namespace mapw {

constexpr u32 kPathMagic = 0xEEFE704C;
constexpr u32 kNone = 0xFFFFFFFFu;

struct PathTrap {
    u32 high[2] = {kNone, kNone};
    u32 low[2] = {kNone, kNone};
    u16 leftLink = 0xFFFF, rightLink = 0xFFFF;
    float yHigh = 0, yLow = 0, xLeftHigh = 0, xRightHigh = 0, xLeftLow = 0, xRightLow = 0;
};

// A DAG node of the description; children are indices into the map's node
// list (-1: none). The writer numbers them depth-first from the root.
struct PathDagNode {
    u8 kind = 2;  // 0 segment (va -> vb), 1 point (va), 2 leaf
    u32 va = 0, vb = 0;
    int a = -1, b = -1;
    u32 trap = 0;
    std::optional<u32> rawA, rawB;  // written in place of the resolved references
};

struct PathLinkRec {
    u16 count = 0, first = 0, otherMap = 0, id = 0;
    u8 flags = 0;
};

struct PathMapDesc {
    std::vector<std::array<float, 2>> aux, vertices;
    std::vector<PathTrap> traps;
    std::vector<PathDagNode> nodes;
    int root = 0;
    std::optional<u8> rootKind;  // written in place of the root's kind
    std::vector<u32> list;
    std::vector<PathLinkRec> links;
    std::optional<std::array<u32, 8>> counts;  // written in place of the true counts
};

struct PathGrid {
    u16 width = 0, height = 0;
    std::vector<std::pair<u8, u16>> cells;  // {count, first}
    std::vector<std::array<float, 3>> circles;
};

struct PathStream {
    u32 carried = 0;
    std::vector<std::array<float, 2>> points;
    std::vector<PathMapDesc> maps;
    std::optional<u32> mapCount;  // written in place of maps.size()
    std::vector<u16> propIds;     // sub-chunk 12; empty: one 0 per map
    PathGrid grid;
    u32 checksum = 0;
    u8 mismatch = 0;
};

Bytes PathBloated(const PathStream& s);
Bytes PathStripped(u32 carried, const std::vector<std::array<float, 2>>& points, u32 checksum, u8 version = 12);
// The grid a bloat builds over the rectangle for these circles {x, y, r}.
PathGrid PathGridOf(const float rect[4], const std::vector<std::array<float, 3>>& circles);

struct Rect {
    float x0, y0, x1, y1;
};

// Maps of rectangles; links join vertical sides that two maps share. Closed
// link ids (numbered in the order the links are found) get flag 4. Null when
// an interval would meet more than two others across a band line.
std::optional<PathStream> PathFromRects(const std::vector<std::vector<Rect>>& maps,
                                        const std::vector<u16>& closedLinks = {});

// The floor [0, size]^2 minus the holes, cut into vertical strips of
// rectangles whose union is the walkable area.
std::vector<Rect> FloorRects(float size, const std::vector<Rect>& holes);

// Oracles on a union of closed rectangles, apart from the map's search.
bool InRects(const std::vector<Rect>& rects, float x, float y);
// Exact on rectangles: between two crossings of edge lines a segment's
// membership does not change, so a midpoint decides each piece.
bool SegmentInRects(const std::vector<Rect>& rects, float ax, float ay, float bx, float by);
// True when the segment enters no hole's open interior.
bool SegmentAvoidsHoles(const std::vector<Rect>& holes, float ax, float ay, float bx, float by);
// The shortest walk from a to b in [0, size]^2 minus the holes: a visibility
// graph over the holes' corners with Dijkstra (infinity: not connected).
double GeodesicAmong(float size, const std::vector<Rect>& holes, float ax, float ay, float bx, float by);

}  // namespace mapw

#pragma once

#include <vector>

#include "base/rtl/Types.h"
#include "const/ConstWorld.h"
#include "platform/storage/File.h"

namespace kvtest {

// A region's detail tiles as the content names them, taken when made and put
// back when gone: a test that swaps tiles must leave the content's own to the
// tests after it (an erased cell stays erased for the whole process).
class RegionTilesKept {
public:
    explicit RegionTilesKept(u32 region) : region_(region) {
        const ConstWorldRow* r = ConstWorldGetRegion(region);
        width_ = r->gridAWidth;
        for (u32 y = 0; y < r->gridAHeight; ++y)
            for (u32 x = 0; x < width_; ++x) {
                const char16_t* name = ConstWorldMapGetTile(region, x, y);
                ids_.push_back(name ? FileNameToId(name) : 0);
            }
    }
    ~RegionTilesKept() {
        for (u32 i = 0; i < ids_.size(); ++i) ConstWorldSetTileForTest(region_, i % width_, i / width_, ids_[i]);
    }
    RegionTilesKept(const RegionTilesKept&) = delete;
    RegionTilesKept& operator=(const RegionTilesKept&) = delete;

private:
    u32 region_, width_ = 0;
    std::vector<u32> ids_;
};

}  // namespace kvtest

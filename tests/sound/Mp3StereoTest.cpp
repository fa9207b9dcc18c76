// Joint stereo of one granule on hand-set lines: the intensity positions the
// right channel's scale factors carry.
#include "sound/Mp3Api.h"
#include "sound/Mp3Tables.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

// An MPEG-1 granule with intensity stereo only, long blocks, and a silent
// right channel: every band lies above the intensity bound.
std::unique_ptr<Mp3Stream> IntensityGranule(u32 position) {
    IMp3::Mp3BuildTables();
    auto s = std::make_unique<Mp3Stream>();
    s->channels = 2;
    s->header.version = 1;
    s->header.mode = 1;
    s->header.modeExt = 1;
    s->count[0] = IMp3::kLines;
    s->count[1] = 0;
    for (u32 i = 0; i < IMp3::kLines; ++i) s->xr[0][i] = 1.0f;
    for (u8& p : s->scalefac[0][1].l) p = u8(position);
    return s;
}

// Positions 7 to 15 (the scale factors' four bits allow them) mean no
// intensity: the left channel keeps its lines and the right stays silent,
// where they once indexed past the ratio table.
TEST(Mp3Stereo, MpegOnePositionsOfSevenAndAboveMeanNoIntensity) {
    for (u32 position = 7; position < 16; ++position) {
        auto s = IntensityGranule(position);
        Mp3Stereo(s.get(), 0);
        for (u32 i = 0; i < IMp3::kLines; ++i) {
            ASSERT_EQ(s->xr[0][i], 1.0f) << position << " line " << i;
            ASSERT_EQ(s->xr[1][i], 0.0f) << position << " line " << i;
        }
    }
    // Position 0 puts everything on the left, as the table says.
    auto s = IntensityGranule(0);
    Mp3Stereo(s.get(), 0);
    EXPECT_EQ(s->xr[0][0], 0.0f);
    EXPECT_EQ(s->xr[1][0], 1.0f);
}

}  // namespace

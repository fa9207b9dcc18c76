// The speaker mix matrix.

#include "sound/xmix/xmix_speakermix.h"

#include <atomic>
#include <cmath>
#include <cstring>

#include "base/rtl/Log.h"

namespace {
// Turns eight speaker levels into a gain matrix: row r, column k says how much of input channel k
// goes to speaker r of the mode. The row count comes from the mode table and the column count from
// the source, and the two together pick a fixed routing. Cells that a routing does not name stay
// 0, because the matrix is cleared before it is filled. The column count doubles as the outcome:
// it is set to 0 first and raised after the matrix is filled, while the result code is kXMixOk on
// every path.
constexpr float k707 = 0.707f;

float Root(double v) {
    return float(std::sqrt(v));
}
}  // namespace

s32 XMixSpeakerModeRows(s32 mode) {
    static const s32 kRows[] = {0, 1, 2, 4, 5, 6, 8, 2};
    return mode >= 0 && mode <= 7 ? kRows[mode] : 0;
}

XMixResult XMixCalcSpeakerLevels(float FL, float FR, float C, float LFE, float BL, float BR, float SL, float SR,
                                 s32 mode, s32 n, s32 layout, float* m, s32* columns) {
    // Zeroed before the tests, so each early return below reports that nothing was written.
    if (columns) *columns = 0;
    const s32 rows = XMixSpeakerModeRows(mode);
    if (rows == 0 || !m || !columns || n <= 0) return kXMixOk;
    // With at most 8 rows, 16 inputs need 128 floats, so the column limit is reached before the
    // capacity of 256.
    if (n > 16 || rows * n > kXMixSpeakerLevelsCapacity) {
        // The exchange lets one caller alone see false, so the message appears once per process
        // even when several threads get here.
        static std::atomic<bool> logged{false};
        if (!logged.exchange(true)) LogPrintA(2, "XMix: a source of %d channels is too wide for a speaker mix\n", n);
        return kXMixOk;
    }
    // Rows are packed with a stride of n: with 6 inputs, at(1, 3) is m[9].
    auto at = [&](s32 row, s32 column) -> float& { return m[row * n + column]; };
    auto clear = [&] { std::memset(m, 0, sizeof(float) * size_t(rows * n)); };
    // Modes 2, 3 and 7 have no centre row, so the centre level is split between front left and
    // right at 0.707, which keeps its power (0.707 squared, twice, is about 1). Mode 1 is left out
    // because it has a single row.
    if (mode != 1 && layout == 1) {
        clear();
        for (s32 k = 0; k < n; ++k) {
            if (mode == 2 || mode == 3 || mode == 7) {
                at(0, k) = C * k707;
                at(1, k) = C * k707;
            } else {
                at(2, k) = C;
            }
        }
        *columns = n;
        return kXMixOk;
    }
    // Even inputs go left and odd ones right. Sources wider than 8 come here too, since the
    // routings below end at 8 channels. Mode 1 has no second row for the odd inputs, so it must
    // not enter.
    if (mode != 1 && (layout == 2 || n > 8)) {
        clear();
        for (s32 k = 0; k < n; ++k) at(k & 1, k) = (k & 1) ? FR : FL;
        *columns = n;
        return kXMixOk;
    }
    // Counts without a routing, such as 3, 5 or 7, leave the column count at 0. After this test
    // the final else of the cases means 6 or 8 inputs.
    if (n != 1 && n != 2 && n != 4 && n != 6 && n != 8) return kXMixOk;
    if (mode == 7 && n == 8) return kXMixOk;
    clear();
    s32 count = n;
    switch (mode) {
    case 1:
        if (n <= 2) {
            // Levels add as powers, so the sum can pass 1: FL = C = 1 with BL = 0 gives the root
            // of 1.5, about 1.22.
            at(0, 0) = Root(double(FL) * FL + 0.5 * double(C) * C + 0.25 * double(BL) * BL);
            count = 1;
        } else if (n == 4) {
            at(0, 0) = FL;
            at(0, 2) = 0.5f * BL;
        } else {
            const float all[8] = {FL, FR, C, LFE, BL, BR, SL, SR};
            for (s32 k = 0; k < n; ++k) at(0, k) = all[k];
        }
        break;
    case 2: {
        // The centre gives half its power to each side and the back a quarter, which is half its
        // amplitude: BL = 1 alone gives l = 0.5.
        const float l = Root(double(FL) * FL + 0.25 * double(BL) * BL + 0.5 * double(C) * C);
        const float r = Root(double(FR) * FR + 0.25 * double(BR) * BR + 0.5 * double(C) * C);
        if (n == 1) {
            at(0, 0) = l;
            at(1, 0) = r;
        } else if (n == 2) {
            at(0, 0) = l;
            at(1, 1) = r;
        } else if (n == 4) {
            at(0, 0) = FL;
            at(0, 2) = 0.5f * BL;
            at(1, 1) = FR;
            at(1, 3) = 0.5f * BR;
        } else {
            at(0, 0) = FL;
            at(0, 2) = 0.5f * C;
            at(0, 3) = 0.5f * LFE;
            at(0, 4) = 0.5f * BL;
            at(1, 1) = FR;
            at(1, 2) = 0.5f * C;
            at(1, 3) = 0.5f * LFE;
            at(1, 5) = 0.5f * BR;
            if (n == 8) {
                // Columns 6 and 7 exist with 8 inputs alone. With n == 6, at(0, 6) would be m[6],
                // which is row 1, column 0.
                at(0, 6) = 0.75f * SL;
                at(1, 7) = 0.75f * SR;
            }
        }
        break;
    }
    case 3:
        if (n == 1) {
            at(0, 0) = FL + C;
            at(1, 0) = FR + C;
            at(2, 0) = BL;
            at(3, 0) = BR;
        } else if (n == 2) {
            at(0, 0) = FL;
            at(1, 1) = FR;
            at(2, 0) = BL;
            at(3, 1) = BR;
        } else if (n == 4) {
            at(0, 0) = FL;
            at(1, 1) = FR;
            at(2, 2) = 0.5f * BL;
            at(3, 3) = 0.5f * BR;
        } else {
            at(0, 0) = FL;
            at(0, 2) = 0.5f * C;
            at(1, 1) = FR;
            at(1, 2) = 0.5f * C;
            // A quarter in each of the four rows adds up to the whole LFE level.
            for (s32 r = 0; r < 4; ++r) at(r, 3) = 0.25f * LFE;
            at(2, 4) = BL;
            at(3, 5) = BR;
            if (n == 8) {
                at(0, 6) = 0.5f * SL;
                at(1, 7) = 0.5f * SR;
                at(2, 6) = 0.5f * SL;
                at(3, 7) = 0.5f * SR;
            }
        }
        break;
    case 4:
    case 5:
    case 6: {
        // Rows: FL FR C [LFE] BL BR [SL SR].
        const bool hasLfe = mode != 4;
        // Without an LFE row the back rows move up by one, so in mode 4 rLfe and rBL are both 3
        // and rLfe may be used only under hasLfe. Likewise rSL and rSR lie inside the matrix only
        // when sides is set.
        const s32 rC = 2, rLfe = 3, rBL = hasLfe ? 4 : 3, rBR = rBL + 1, rSL = 6, rSR = 7;
        const bool sides = mode == 6;
        if (n == 1) {
            at(0, 0) = FL;
            at(1, 0) = FR;
            at(rC, 0) = C;
            if (hasLfe) at(rLfe, 0) = LFE;
            at(rBL, 0) = BL;
            at(rBR, 0) = BR;
            if (sides) {
                at(rSL, 0) = SL;
                at(rSR, 0) = SR;
            }
        } else if (n == 2) {
            at(0, 0) = FL;
            at(1, 1) = FR;
            at(rC, 0) = at(rC, 1) = 0.5f * C;
            if (hasLfe) at(rLfe, 0) = at(rLfe, 1) = 0.5f * LFE;
            at(rBL, 0) = BL;
            at(rBR, 1) = BR;
            if (sides) {
                at(rSL, 0) = SL;
                at(rSR, 1) = SR;
            }
        } else if (n == 4) {
            at(0, 0) = FL;
            at(1, 1) = FR;
            at(rC, 0) = at(rC, 1) = 0.5f * C;
            if (hasLfe) at(rLfe, 0) = at(rLfe, 1) = 0.5f * LFE;
            // With side rows present, the back inputs are shared half and half between back and
            // side speakers.
            at(rBL, 2) = sides ? 0.5f * BL : BL;
            at(rBR, 3) = sides ? 0.5f * BR : BR;
            if (sides) {
                at(rSL, 2) = 0.5f * SL;
                at(rSR, 3) = 0.5f * SR;
            }
        } else if (n == 6) {
            at(0, 0) = FL;
            at(1, 1) = FR;
            at(rC, 2) = C;
            if (hasLfe) at(rLfe, 3) = LFE;
            at(rBL, 4) = BL;
            at(rBR, 5) = BR;
            if (sides) {
                at(rSL, 0) = at(rSL, 4) = 0.5f * SL;
                at(rSR, 1) = at(rSR, 5) = 0.5f * SR;
            }
        } else if (!sides) {
            at(0, 0) = FL;
            at(0, 6) = 0.5f * SL;
            at(1, 1) = FR;
            at(1, 7) = 0.5f * SR;
            at(rC, 2) = C;
            if (hasLfe) at(rLfe, 3) = LFE;
            at(rBL, 4) = BL;
            at(rBL, 6) = 0.5f * SL;
            at(rBR, 5) = BR;
            at(rBR, 7) = 0.5f * SR;
        } else {
            const float all[8] = {FL, FR, C, LFE, BL, BR, SL, SR};
            for (s32 k = 0; k < 8; ++k) at(k, k) = all[k];
        }
        break;
    }
    case 7: {
        // Levels enter this mode as squares, so 0.5 weighs 0.25 and a sign is lost.
        const float fl = FL * FL, fr = FR * FR, c = C * C, bl = BL * BL, br = BR * BR;
        if (n == 1) {
            // The back levels reach the two rows with opposite signs: BL = 1 alone gives -0.872
            // left and 0.49 right, whose squares add up to about 1.
            at(0, 0) = fl + k707 * c - 0.872f * bl - 0.49f * br;
            at(1, 0) = fr + k707 * c + 0.49f * bl + 0.872f * br;
        } else if (n == 2) {
            at(0, 0) = fl + k707 * c - 0.872f * bl;
            at(0, 1) = k707 * c - 0.49f * br;
            at(1, 0) = k707 * c + 0.49f * bl;
            at(1, 1) = fr + k707 * c + 0.872f * br;
        } else if (n == 4) {
            at(0, 0) = fl;
            at(0, 2) = 0.5f * bl;
            at(1, 1) = fr;
            at(1, 3) = 0.5f * br;
        } else {
            at(0, 0) = fl;
            at(0, 2) = 0.5f * c;
            at(0, 3) = 0.5f * LFE;
            at(0, 4) = bl;
            at(1, 1) = fr;
            at(1, 2) = 0.5f * c;
            at(1, 3) = 0.5f * LFE;
            at(1, 5) = br;
        }
        break;
    }
    default: return kXMixOk;
    }
    *columns = count;
    return kXMixOk;
}

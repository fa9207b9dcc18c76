/*
 * Turns observer categories and entry numbers into text ids through fixed tables, with kTextNone
 * for entries outside both number ranges.
 */
#include "const/ConstObserve.h"

#include "base/rtl/EdAssert.h"
#include "text/TextEncode.h"

namespace {

constexpr u32 kCategories[10] = {2663, 2664, 2665, 2666, 2667, 2668, 2669, 65454, 69103, 69104};
constexpr u32 kTexts[24] = {2684,  2685,  2686,  2687,  2688,  2689,  2690,  2691,
                            2692,  2693,  2694,  2695,  2696,  34457, 59961, 59960,
                            59959, 59958, 59957, 59966, 59965, 59964, 59963, 59962};
constexpr u32 kHigh[3] = {2697, 2698, 31743};

}  // namespace

u32 ConstObserveGetCategoryText(u32 category) {
    KV_ASSERTM(category < 10, "ConstObserve");
    return kCategories[category];
}

u32 ConstObserveGetText(u32 index) {
    // Entries count from 1, so 14 reads kTexts[13], which is 34457; 0 and 25 to 99 have no text.
    if (index >= 1 && index <= 24) return kTexts[index - 1];
    if (index >= 100 && index <= 102) return kHigh[index - 100];
    return kTextNone;
}

/*
 * Serves the fixed text styles by index as pointers into a constant table, so callers share the
 * rows and never free them.
 */
#include "const/ConstTxtStyle.h"

#include "base/rtl/EdAssert.h"

namespace {

// The first value of each row repeats its position, so index and style number agree; a new row
// must keep to that.
constexpr ConstTxtStyleRow kRows[kConstTxtStyleRows] = {
    {0, 0, 0, 240, 240, 240, u"Body"},       {1, 1, 0, 255, 255, 255, u"Emphasis"},
    {2, 0, 0, 180, 180, 180, u"Deemphasis"}, {3, 0, 66, 255, 234, 184, nullptr},
    {4, 0, 66, 160, 160, 160, nullptr},      {5, 0, 66, 255, 245, 223, nullptr},
    {6, 2, 64, 255, 241, 215, nullptr},      {7, 3, 64, 255, 245, 223, u"Header1"},
    {8, 4, 64, 255, 234, 184, u"Header2"},   {9, 6, 16, 235, 215, 160, u"BannerSub"},
    {10, 7, 16, 255, 235, 180, nullptr},     {11, 5, 64, 240, 240, 240, nullptr},
    {12, 0, 0, 15, 15, 15, nullptr},         {13, 3, 0, 0, 10, 32, nullptr},
    {14, 4, 0, 0, 21, 71, nullptr},
};

}  // namespace

const ConstTxtStyleRow* ConstTxtStyleGet(u32 index) {
    KV_ASSERTM(index < kConstTxtStyleRows, "ConstTxtStyle");
    return &kRows[index];
}

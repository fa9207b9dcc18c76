/*
 * Looks up three text ids for a chapter in parallel constant tables, asserting that the chapter is
 * in range.
 */
#include "const/ConstChapter.h"

#include "base/rtl/EdAssert.h"

namespace {

// One position in all three tables belongs to one chapter: chapter 2 has 41846, 40924 and 40925.
constexpr u32 kTextA[kConstChapterCount] = {41844, 41845, 41846, 41847, 57896, 72577};
constexpr u32 kTextB[kConstChapterCount] = {2153, 2155, 40924, 40926, 57897, 72578};
constexpr u32 kName[kConstChapterCount] = {2154, 40923, 40925, 40927, 57898, 72579};

}  // namespace

u32 ConstChapterGetTextA(u32 chapter) {
    KV_ASSERTM(chapter < kConstChapterCount, "ConstChapter");
    return kTextA[chapter];
}

u32 ConstChapterGetTextB(u32 chapter) {
    KV_ASSERTM(chapter < kConstChapterCount, "ConstChapter");
    return kTextB[chapter];
}

u32 ConstChapterGetName(u32 chapter) {
    KV_ASSERTM(chapter < kConstChapterCount, "ConstChapter");
    return kName[chapter];
}

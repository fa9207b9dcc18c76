/*
 * Answers questions about account features from one constant table whose row number is the kind:
 * forward for a name or count, backward by a search for a key.
 */
#include "ui/UiAccountFeatureHelpers.h"

#include "base/rtl/EdAssert.h"
#include "client/AcctCliApi.h"

namespace IUiAccountFeatureHelpers {

struct Kind {
    u32 key, extraKey, name;  // extraKey 0: one key only
};
constexpr Kind kKinds[kUiAccountFeatureKinds] = {
    {5, 0, 2076}, {36, 0, 78987}, {4, 0, 2077}, {44, 2, 2074}, {45, 3, 2075},
};

const Kind& KindGet(u32 kind) {
    KV_ASSERTM(kind < kUiAccountFeatureKinds, "UiAccountFeatureHelpers: no such kind");
    return kKinds[kind];
}

}  // namespace IUiAccountFeatureHelpers

using namespace IUiAccountFeatureHelpers;

u32 UiAccountFeatureGetName(u32 kind) { return KindGet(kind).name; }

u32 UiAccountFeatureCount(u32 kind) {
    const Kind& k = KindGet(kind);
    // A kind with two keys adds both answers: kind 3 asks for 44 and 2.
    return AcctCliHasFeature(k.key) + (k.extraKey ? AcctCliHasFeature(k.extraKey) : 0);
}

u32 UiAccountFeatureKindOf(u32 key) {
    // Key 0 finds no kind, as an extraKey of 0 is skipped.
    for (u32 kind = 0; kind < kUiAccountFeatureKinds; ++kind)
        if (kKinds[kind].key == key || (kKinds[kind].extraKey && kKinds[kind].extraKey == key)) return kind;
    return kUiAccountFeatureNone;
}

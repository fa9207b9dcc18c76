#pragma once
// The starting outfits: per outfit set (1..5), profession (0..10) and part
// (0..5) the item a new or not yet dressed character wears.

#include "base/rtl/Types.h"

// The outfit item id of that part (a composite id), 0 for none or for
// arguments outside those ranges; value, when given, gets the part's further
// value. The rows come from content/tables/outfits.tsv.
u32 ConstItemGetOutfitItem(u32 set, u32 profession, u32 part, u32* value);

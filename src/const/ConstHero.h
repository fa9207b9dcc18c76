#pragma once
// Heroes: 38 rows; row 0 stands for no hero.

#include "base/rtl/Types.h"

constexpr u32 kConstHeroCount = 38;

struct ConstHeroRow {
    u32 number;  // equals the index
    u32 price;   // unlock price in points of kind 11
    u32 value;
    u32 name;
    u32 text;
    u32 description;
    // The figure's part list for CpsCreate: a model file (0: none) and one
    // geometry file or 0.
    u32 model;
    u32 geometry;
};

const ConstHeroRow* ConstHeroGet(u32 hero);

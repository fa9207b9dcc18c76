// Recognises the display adapter and its driver by their public identifiers
// and derives the driver workaround bits and the per-adapter limits.

#include "base/rtl/EdAssert.h"
#include "base/rtl/Str.h"
#include "graphics/d3d9/Dx9Dev.h"
#include "graphics/d3d9/DxShared.h"

namespace {

struct Range {
    u16 first, last;
};

// Several rows share a vendor, and one family can cover several vendors: 0x12D2 and 0x10DE both
// give family 6. The class numbers are the keys of kLimits and kRules below, so renumbering a row
// here means changing those tables too.
struct ClassRow {
    u8 deviceClass, family;
    u16 vendor;
    std::initializer_list<Range> ranges;
};

// Tried in order; the first row whose vendor matches and whose ranges hold the id wins.
const ClassRow kClasses[] = {
    {1, 1, 0x121A, {{0x0003, 0x0004}}},
    {2, 1, 0x121A, {{0x0005, 0x0005}}},
    {3, 1, 0x121A, {{0x0007, 0x0007}}},
    {4, 1, 0x121A, {{0x0009, 0x0009}}},
    {5, 2, 0x3D3D, {{0x0004, 0x0005}, {0x1004, 0x1004}}},
    {6, 2, 0x3D3D, {{0x0007, 0x0007}, {0x0009, 0x0009}, {0x0100, 0x0100}, {0x0301, 0x0301}, {0x3D04, 0x3D07}}},
    {7, 2, 0x3D3D, {{0x000A, 0x000A}}},
    {8, 3, 0x1002, {{0x4742, 0x4750}, {0x4C47, 0x4C54}}},
    {9, 3, 0x1002, {{0x5041, 0x5058}, {0x5245, 0x534E}, {0x4C46, 0x4C46}}},
    {10, 3, 0x1002, {{0x4335, 0x4337}}},
    {11, 3, 0x1002, {{0x4337, 0x4337}, {0x4C59, 0x4C5A}}},
    {12, 3, 0x1002, {{0x4C57, 0x4C57}}},
    {13, 3, 0x1002, {{0x4237, 0x4237}, {0x4437, 0x4437}, {0x5159, 0x515A}, {0xCAB3, 0xCAB3}}},
    {14, 3, 0x1002, {{0x5144, 0x5144}}},
    {15, 3, 0x1002, {{0x5157, 0x5157}}},
    {16, 3, 0x1002, {{0x4242, 0x4242}, {0x5148, 0x5155}}},
    {17, 3, 0x1002, {{0x4966, 0x496F}, {0x4C64, 0x4C64}, {0x4C66, 0x4C66}, {0x4C67, 0x4C6F}}},
    {18, 3, 0x1002, {{0x514D, 0x516D}, {0x5833, 0x5838}, {0x7834, 0x7834}}},
    {19, 3, 0x1002,
     {{0x5960, 0x5964}, {0x5940, 0x5942}, {0x5D44, 0x5D44}, {0x5C41, 0x5C41}, {0x5C43, 0x5C43}, {0x5C61, 0x5C63}}},
    {20, 3, 0x1002, {{0x4150, 0x4152}}},
    {21, 3, 0x1002, {{0x4E44, 0x4E45}, {0x4E64, 0x4E65}, {0x4E50, 0x4E50}}},
    {22, 3, 0x1002, {{0x4148, 0x4148}, {0x4168, 0x4168}, {0x4E48, 0x4E4B}, {0x4E68, 0x4E6B}}},
    {23, 3, 0x1002, {{0x5B60, 0x5B60}, {0x5B70, 0x5B70}, {0x5B64, 0x5B64}, {0x5B74, 0x5B74}}},
    {24, 3, 0x1002, {{0x3E50, 0x3E50}, {0x3E70, 0x3E70}, {0x3E54, 0x3E54}, {0x3E74, 0x3E74}}},
    {25, 3, 0x1002, {{0x4A48, 0x4A4E}, {0x4A68, 0x4A6E}, {0x5548, 0x5554}, {0x5568, 0x5568}}},
    {26, 4, 0x8086, {{0x7800, 0x7800}}},
    {27, 4, 0x8086, {{0x7120, 0x712A}}},
    {28, 4, 0x8086, {{0x1132, 0x1132}}},
    {29, 4, 0x8086, {{0x2562, 0x2562}}},
    {30, 4, 0x8086, {{0x2582, 0x2582}, {0x2782, 0x2782}, {0x2592, 0x2592}, {0x2792, 0x2792}}},
    {31, 4, 0x8086, {{0x2772, 0x2772}, {0x2776, 0x2776}, {0x27A2, 0x27A2}, {0x27A6, 0x27A6}, {0x2972, 0x2973}}},
    {32, 4, 0x8086, {{0x29A2, 0x29A3}, {0x2A02, 0x2A03}, {0x2992, 0x2993}}},
    {33, 5, 0x102B, {{0x1000, 0x1001}}},
    {34, 5, 0x102B, {{0x0520, 0x0521}}},
    {35, 5, 0x102B, {{0x0525, 0x0525}}},
    {36, 5, 0x102B, {{0x1525, 0x1525}}},
    {37, 5, 0x102B, {{0x1527, 0x1527}, {0x2527, 0x2527}}},
    {38, 6, 0x12D2, {{0x0018, 0x0019}}},
    {39, 6, 0x10DE, {{0x0020, 0x0020}}},
    {40, 6, 0x10DE, {{0x0028, 0x002F}, {0x00A0, 0x00A0}}},
    {41, 6, 0x10DE, {{0x0100, 0x010F}}},
    {42, 6, 0x10DE, {{0x0110, 0x011F}, {0x0150, 0x015F}, {0x0170, 0x0173}, {0x0180, 0x018F}}},
    {43, 6, 0x10DE, {{0x0200, 0x020F}}},
    {44, 6, 0x10DE, {{0x0250, 0x025F}, {0x0280, 0x028F}}},
    {45, 6, 0x10DE, {{0x0174, 0x017C}}},
    {46, 6, 0x10DE, {{0x0300, 0x031F}, {0x0330, 0x0338}, {0x0341, 0x0343}}},
    {47, 6, 0x10DE, {{0x0321, 0x0324}}},
    {48, 6, 0x10DE, {{0x031A, 0x031B}, {0x0324, 0x032C}}},
    {49, 6, 0x10DE,
     {{0x014F, 0x014F}, {0x0221, 0x0221}, {0x00F3, 0x00F3}, {0x0161, 0x0162}, {0x0164, 0x0164}, {0x0167, 0x0167}}},
    {50, 6, 0x10DE, {{0x00F1, 0x00F2}, {0x0140, 0x0148}}},
    {51, 6, 0x10DE,
     {{0x0040, 0x004E}, {0x00F0, 0x00F0}, {0x00F9, 0x00F9}, {0x00C0, 0x00C2}, {0x00C8, 0x00C9}}},
    {52, 6, 0x10DE, {{0x0091, 0x0092}, {0x0099, 0x0099}}},
    {53, 7, 0x5333, {{0x8A20, 0x8A21}}},
    {54, 7, 0x5333, {{0x8A22, 0x8A23}, {0x8C10, 0x8C12}}},
    {55, 7, 0x5333, {{0x9102, 0x9102}}},
    {56, 8, 0x1039, {{0x6300, 0x6300}}},
};

// Classes first to last, both included, get a as limitA and b as limitB. A class no row covers,
// such as 12 or 18, keeps the 2 and 2 set by Dx9CompatQuery.
struct LimitRow {
    u8 first, last, a, b;
};
// The last matching row wins.
const LimitRow kLimits[] = {
    {13, 15, 1, 0}, {16, 17, 1, 1}, {19, 24, 1, 1}, {25, 25, 2, 2}, {26, 29, 0, 0}, {30, 32, 1, 1},
    {38, 42, 0, 0}, {43, 44, 1, 1}, {45, 45, 0, 1}, {46, 46, 1, 1}, {47, 48, 0, 1}, {49, 49, 1, 1},
    {50, 52, 2, 2},
};

constexpr auto V = DxDriverVersion;
// The smallest and largest 64-bit values stand for an open end: kAny with kNoMax leaves the
// version free, kAny with V(6, 0, 0, 0) sets an upper bound alone.
constexpr u64 kAny = 0, kNoMax = ~u64(0);

// Columns are family, device classes, system codes, lowest and highest driver version, and the
// bits to set. Drivers numbered 4.x and 6.x have rows of their own because one range spanning both
// would take in everything between them. In Dx9Dev.cpp, 0x40 selects software vertex processing,
// 0x200 turns multisampling off and 0x4000 starts a windowed device at a D16 depth buffer;
// 0x400000 clears the result flag in GetAdapterText.
const DxRuleRow kRules[] = {
    {3, {8}, {}, kAny, kNoMax, 0x8000},
    {3, {9}, {}, kAny, kNoMax, 0x8000},
    {6, {38}, {}, kAny, kNoMax, 0x20},
    {6, {}, {}, kAny, V(6, 0, 0, 0), 0x4000},
    {6, {}, {}, V(4, 13, 1, 1240), V(4, 13, 1, 1241), 0x100},
    {6, {}, {}, V(5, 13, 1, 1240), V(5, 13, 1, 1241), 0x100},
    {6, {}, {}, kAny, V(6, 13, 10, 4072), 0x800000},
    {6, {41, 42, 43}, {}, kAny, kNoMax, 0x200000},
    {6, {43}, {}, kAny, kNoMax, 0x400},
    {6, {41, 42, 43, 44}, {}, kAny, kNoMax, 0x1},
    {6, {}, {}, kAny, kNoMax, 0x1000000},
    {3, {13, 14, 15}, {}, kAny, kNoMax, 0x10},
    {6, {46, 47, 48}, {}, V(4, 14, 10, 5664), V(4, 14, 10, 5673), 0x8},
    {6, {46, 47, 48}, {}, V(6, 14, 10, 5664), V(6, 14, 10, 5673), 0x8},
    {4, {}, {}, kAny, kNoMax, 0x80},
    {6, {}, {2}, kAny, kNoMax, 0x2},
    {6, {}, {3}, kAny, kNoMax, 0x2},
    {3, {10, 13}, {}, V(4, 14, 10, 6094), V(4, 14, 10, 6497), 0x40},
    {3, {10, 13}, {}, V(6, 14, 10, 6094), V(6, 14, 10, 6497), 0x40},
    {4, {27}, {}, kAny, kNoMax, 0x1000},
    {6, {39, 40}, {}, kAny, kNoMax, 0x1000},
    {6, {}, {}, V(4, 14, 10, 5664), V(4, 14, 10, 5673), 0x200},
    {6, {}, {}, V(6, 14, 10, 5664), V(6, 14, 10, 5673), 0x200},
    {3, {16, 17, 18, 19}, {}, kAny, kNoMax, 0x20000},
    {4, {30, 31, 32}, {}, kAny, kNoMax, 0x4000040},
    {4, {26, 27, 28, 29}, {}, kAny, kNoMax, 0x8000000},
    {4, {30, 31, 32}, {}, kAny, kNoMax, 0x10000000},
    {3, {}, {1, 2, 3}, V(4, 14, 1, 512), kNoMax, 0x10800},
    {0, {}, {1, 2, 3}, kAny, kNoMax, 0x10800},
    {6, {}, {6}, kAny, kNoMax, 0x2000},
    {3, {}, {}, V(4, 14, 10, 0), V(4, 14, 10, 9138), 0x400000},
    {3, {}, {}, V(6, 14, 10, 0), V(6, 14, 10, 6476), 0x400000},
    {6, {}, {}, V(4, 14, 10, 0), V(4, 14, 10, 6176), 0x400000},
    {6, {}, {}, V(6, 14, 10, 0), V(6, 14, 10, 6177), 0x400000},
};

}  // namespace

// The low byte is the major version and the next byte the minor one: 5.1 arrives as 0x0105 and
// gives 5, 4.10 as 0x0A04 and gives 2. The match is exact, so a word such as 0x0106 gives 0, which
// none of the system lists in kRules names.
u32 Dx9CompatOsCode(u32 versionWord) {
    switch (versionWord & 0xFFFF) {
    case 0x0004: return 1;
    case 0x0A04: return 2;
    case 0x5A04: return 3;
    case 0x0005: return 4;
    case 0x0105: return 5;
    case 0x0006: return 6;
    default: return 0;
    }
}

// Returns the class and writes the family, which is set even when the class is not found: vendor
// 0x10DE with an id outside its ranges gives class 0 and family 6. A vendor without rows gives
// class 0 and family 0, except 0x1023, which gets family 9. family must not be null.
u32 Dx9CompatClass(u32 vendorId, u32 deviceId, u32* family) {
    *family = vendorId == 0x1023 ? 9 : 0;
    // Row order settles overlaps. For vendor 0x1002, id 0x4337 lies in the ranges of classes 10
    // and 11 and comes out as 10, so moving rows can change the class of an adapter.
    for (const ClassRow& row : kClasses) {
        if (row.vendor != vendorId) continue;
        *family = row.family;  // the vendor's last row when no range holds the id
        for (const Range& r : row.ranges)
            if (deviceId >= r.first && deviceId <= r.last) return row.deviceClass;
    }
    return 0;
}

// Bit 0x1 is added whatever the rules say, so the result is not 0 even when no rule matches.
u32 Dx9CompatFlags(u32 family, u32 deviceClass, u32 osCode, u64 driverVersion) {
    return DxRulesMatch(kRules, std::size(kRules), family, deviceClass, osCode, driverVersion) | 0x1;
}

// Reads deviceType and ordinal, which the caller fills in first. An adapter that is not HAL leaves
// early with limits of 2, an empty name and no workaround bits, and its vendorId and deviceId are
// not written.
void Dx9CompatQuery(IDx9::DxAdapter* a) {
    a->limitA = a->limitB = 2;
    a->vendorName[0] = 0;
    if (a->deviceType != u32(host::GpuDeviceType::Hal)) {
        a->compatibility = 0;
        return;
    }
    host::GpuSystem9* system = Dx9BindGet();
    KV_ASSERT(system);
    host::GpuAdapterIdentifier id;
    DX9_CHECK(system->adapterIdentifier(a->ordinal, 0, id));
    a->vendorId = id.vendorId;
    a->deviceId = id.deviceId;
    u32 family = 0;
    u32 deviceClass = Dx9CompatClass(id.vendorId, id.deviceId, &family);
    a->compatibility = Dx9CompatFlags(family, deviceClass, Dx9CompatOsCode(host::SystemVersionWord()), id.driverVersion);
    // The loop has no break, which is what lets a later row override an earlier one. Class 45 ends
    // with limitA 0 and limitB 1.
    for (const LimitRow& row : kLimits)
        if (deviceClass >= row.first && deviceClass <= row.last) a->limitA = row.a, a->limitB = row.b;
    // The name follows the family, not the class, so a device with an unlisted id still gets its
    // vendor's name when the vendor is listed.
    StrCopyW(a->vendorName, DxVendorName(family), 32);
}

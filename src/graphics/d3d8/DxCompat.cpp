// Driver workarounds of the Direct3D 8 back end: which known chips and driver
// versions need which bits, and the per-class values reported to the core.

#include <initializer_list>

#include "base/rtl/EdAssert.h"
#include "base/rtl/Str.h"
#include "graphics/d3d8/DxDev.h"
#include "graphics/d3d9/Dx9Dev.h"
#include "graphics/d3d9/DxShared.h"

namespace {

constexpr auto V = DxDriverVersion;
// Version bounds that do not limit: 0 lies below and all ones lies above any packed 64-bit
// version.
constexpr u64 kAny = 0, kNoMax = ~u64(0);

// Every matching row adds its bits.
const DxRuleRow kRules[] = {
    {3, {8}, {}, kAny, kNoMax, 0x4000},
    {3, {9}, {}, kAny, kNoMax, 0x4000},
    {6, {38}, {}, kAny, kNoMax, 0x20},
    {6, {}, {}, kAny, V(6, 0, 0, 0), 0x2000},
    {6, {}, {}, V(4, 13, 1, 1240), V(4, 13, 1, 1241), 0x100},
    {6, {}, {}, V(5, 13, 1, 1240), V(5, 13, 1, 1241), 0x100},
    {6, {}, {}, kAny, V(6, 13, 10, 4072), 0x400000},
    {6, {41, 42, 43}, {}, kAny, kNoMax, 0x100000},
    {6, {43}, {}, kAny, kNoMax, 0x400},
    {6, {41, 42, 43, 44}, {}, kAny, kNoMax, 0x1},
    {6, {}, {}, kAny, kNoMax, 0x800000},
    {3, {13, 14, 15}, {}, kAny, kNoMax, 0x10},
    {6, {46, 47, 48}, {}, V(4, 14, 10, 5664), V(4, 14, 10, 5673), 0x8},
    {6, {46, 47, 48}, {}, V(6, 14, 10, 5664), V(6, 14, 10, 5673), 0x8},
    {4, {}, {}, kAny, kNoMax, 0x80},
    {6, {}, {2, 3}, kAny, kNoMax, 0x2},
    {3, {13, 10}, {}, V(4, 14, 10, 6094), V(4, 14, 10, 6497), 0x40},
    {3, {13, 10}, {}, V(6, 14, 10, 6094), V(6, 14, 10, 6497), 0x40},
    {4, {27}, {}, kAny, kNoMax, 0x1000},
    {6, {39, 40}, {}, kAny, kNoMax, 0x1000},
    {6, {}, {}, V(4, 14, 10, 5664), V(4, 14, 10, 5673), 0x200},
    {6, {}, {}, V(6, 14, 10, 5664), V(6, 14, 10, 5673), 0x200},
    {3, {16, 17, 18, 19}, {}, kAny, kNoMax, 0x10000},
    {4, {30, 31, 32}, {}, kAny, kNoMax, 0x2000040},
    {4, {26, 27, 28, 29}, {}, kAny, kNoMax, 0x4000000},
    {4, {30, 31, 32}, {}, kAny, kNoMax, 0x8000000},
    {3, {}, {1, 2, 3}, V(4, 14, 1, 512), kNoMax, 0x8800},
    {3, {}, {}, V(4, 14, 10, 0), V(4, 14, 10, 9138), 0x200000},
    {3, {}, {}, V(6, 14, 10, 0), V(6, 14, 10, 6476), 0x200000},
    {6, {}, {}, V(4, 14, 10, 0), V(4, 14, 10, 6176), 0x200000},
    {6, {}, {}, V(6, 14, 10, 0), V(6, 14, 10, 6177), 0x200000},
};

// The two values end up in classA and classB of the adapter. A class listed nowhere, such as 18,
// keeps the 1 and 1 set beforehand.
struct ClassValues {
    std::initializer_list<u8> classes;
    u8 a, b;
};
const ClassValues kClassValues[] = {
    {{13, 14, 15}, 1, 0},
    {{16, 17, 19, 20, 21, 22, 23, 24, 30, 31, 32, 43, 44, 46, 49}, 1, 1},
    {{25, 50, 51, 52}, 2, 2},
    {{26, 27, 28, 29, 38, 39, 40, 41, 42}, 0, 0},
    {{45, 47, 48}, 0, 1},
};

}  // namespace

// The bits of matching rows combine. Class 43 of family 6, for example, is named in the rows for
// 0x100000, 0x400 and 0x1, which together give 0x100401.
u32 DxCompatRules(u32 family, u32 deviceClass, u32 osId, u64 driverVersion) {
    return DxRulesMatch(kRules, std::size(kRules), family, deviceClass, osId, driverVersion);
}

// Needs the binding to be held already. An adapter that is not a hardware one stops at the
// defaults: no workarounds, both class values 1 and an empty vendor name, with its ids left
// untouched.
void DxCompatApply(IDx8::DxAdapter* a) {
    a->workarounds = 0;
    a->classA = a->classB = 1;
    a->vendorName[0] = 0;
    if (a->deviceType != u32(host::GpuDeviceType::Hal)) return;
    host::GpuSystem8* system = DxBindGet();
    KV_ASSERT(system);
    host::GpuAdapterIdentifier id;
    KV_ASSERTM(system->adapterIdentifier(a->ordinal, 0, id) == host::GpuStatus::Ok, "adapter identifier");
    a->vendorId = id.vendorId;
    a->deviceId = id.deviceId;
    // The chip table is the one the Direct3D 9 back end knows.
    u32 family = 0;
    // This call also fills family, which the rule lookup and the vendor name below depend on, so
    // it has to come first.
    const u32 deviceClass = Dx9CompatClass(id.vendorId, id.deviceId, &family);
    a->workarounds = DxCompatRules(family, deviceClass, Dx9CompatOsCode(host::SystemVersionWord()), id.driverVersion);
    // The search does not stop at a match, so a class entered in two rows would take the later
    // one. At present no class is in two rows.
    for (const ClassValues& row : kClassValues)
        if (DxListed(row.classes, deviceClass)) a->classA = row.a, a->classB = row.b;
    // DxDeviceAdapterTextCommand stops reading the name at the same 32 characters, so the two
    // limits must change together.
    StrCopyW(a->vendorName, DxVendorName(family), 32);
}

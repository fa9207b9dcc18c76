/*
 * Supplies small numeric helpers: free functions over caller-owned values that share constant
 * tables but no changing state. Rounding adds a large bias so that the floating-point add itself
 * leaves the integer in the low mantissa bits; ceil and floor then correct it by one. The vector
 * functions build on one another and serve the 3-D geometry, while the 2-D segment tests solve the
 * endless line first and then restrict its parameters. Two time conversions close the file.
 */
#include "base/rtl/RtlMath.h"

#include "base/rtl/EdAssert.h"
#include "base/rtl/RtlMathInline.h"

#include <bit>
#include <cmath>

namespace IMath {

// Mantissa bits of 1 / (1 + (i + 0.5) / 256), the float nearest to it.
// Reciprocal square root and square root: the result's mantissa for the largest
// input of each bucket (index: lowest exponent bit, then the top seven mantissa
// bits); an entry may carry into the exponent. The tests check all three against
// these rules.
const u32 kRecipTable[256] = {
    0x7F8040, 0x7E823D, 0x7D8631, 0x7C8C16, 0x7B93E6, 0x7A9D9D, 0x79A934, 0x78B6A6,
    0x77C5EE, 0x76D705, 0x75E9E8, 0x74FE91, 0x7414FA, 0x732D1F, 0x7246FB, 0x716289,
    0x707FC4, 0x6F9EA8, 0x6EBF2F, 0x6DE156, 0x6D0518, 0x6C2A70, 0x6B515A, 0x6A79D1,
    0x69A3D2, 0x68CF59, 0x67FC60, 0x672AE4, 0x665AE2, 0x658C54, 0x64BF38, 0x63F389,
    0x632943, 0x626063, 0x6198E5, 0x60D2C6, 0x600E01, 0x5F4A93, 0x5E887A, 0x5DC7B0,
    0x5D0834, 0x5C4A01, 0x5B8D14, 0x5AD16A, 0x5A1700, 0x595DD3, 0x58A5DF, 0x57EF21,
    0x573997, 0x56853D, 0x55D210, 0x55200D, 0x546F32, 0x53BF7C, 0x5310E7, 0x526371,
    0x51B717, 0x510BD7, 0x5061AE, 0x4FB899, 0x4F1095, 0x4E69A0, 0x4DC3B8, 0x4D1ED9,
    0x4C7B02, 0x4BD830, 0x4B3660, 0x4A9590, 0x49F5BF, 0x4956E8, 0x48B90B, 0x481C24,
    0x478032, 0x46E532, 0x464B22, 0x45B201, 0x4519CB, 0x44827F, 0x43EC1A, 0x43569B,
    0x42C1FF, 0x422E45, 0x419B6A, 0x41096D, 0x40784B, 0x3FE803, 0x3F5892, 0x3EC9F8,
    0x3E3C31, 0x3DAF3C, 0x3D2318, 0x3C97C2, 0x3C0D39, 0x3B837B, 0x3AFA86, 0x3A7258,
    0x39EAF0, 0x39644D, 0x38DE6C, 0x38594B, 0x37D4EA, 0x375147, 0x36CE5F, 0x364C32,
    0x35CABE, 0x354A01, 0x34C9FA, 0x344AA7, 0x33CC07, 0x334E19, 0x32D0DA, 0x32544A,
    0x31D867, 0x315D2F, 0x30E2A2, 0x3068BE, 0x2FEF82, 0x2F76EB, 0x2EFEFA, 0x2E87AB,
    0x2E1100, 0x2D9AF5, 0x2D258A, 0x2CB0BD, 0x2C3C8D, 0x2BC8FA, 0x2B5601, 0x2AE3A1,
    0x2A71DA, 0x2A00AA, 0x299010, 0x29200B, 0x28B099, 0x2841BA, 0x27D36C, 0x2765AE,
    0x26F880, 0x268BDF, 0x261FCC, 0x25B445, 0x254948, 0x24DED5, 0x2474EB, 0x240B89,
    0x23A2AD, 0x233A57, 0x22D286, 0x226B39, 0x22046E, 0x219E25, 0x21385D, 0x20D315,
    0x206E4C, 0x200A01, 0x1FA633, 0x1F42E1, 0x1EE00A, 0x1E7DAE, 0x1E1BCB, 0x1DBA61,
    0x1D596E, 0x1CF8F3, 0x1C98ED, 0x1C395D, 0x1BDA41, 0x1B7B99, 0x1B1D63, 0x1ABF9F,
    0x1A624D, 0x1A056A, 0x19A8F7, 0x194CF3, 0x18F15D, 0x189634, 0x183B77, 0x17E126,
    0x178740, 0x172DC4, 0x16D4B2, 0x167C08, 0x1623C7, 0x15CBEC, 0x157478, 0x151D6A,
    0x14C6C2, 0x14707D, 0x141A9D, 0x13C51F, 0x137005, 0x131B4C, 0x12C6F4, 0x1272FC,
    0x121F65, 0x11CC2C, 0x117953, 0x1126D7, 0x10D4B8, 0x1082F7, 0x103191, 0x0FE087,
    0x0F8FD8, 0x0F3F83, 0x0EEF87, 0x0E9FE5, 0x0E509C, 0x0E01AA, 0x0DB310, 0x0D64CC,
    0x0D16DF, 0x0CC948, 0x0C7C05, 0x0C2F18, 0x0BE27E, 0x0B9638, 0x0B4A45, 0x0AFEA5,
    0x0AB356, 0x0A6859, 0x0A1DAC, 0x09D350, 0x098944, 0x093F88, 0x08F61A, 0x08ACFB,
    0x08642A, 0x081BA6, 0x07D36F, 0x078B84, 0x0743E6, 0x06FC93, 0x06B58B, 0x066ECD,
    0x06285A, 0x05E231, 0x059C50, 0x0556B9, 0x05116A, 0x04CC63, 0x0487A3, 0x04432A,
    0x03FEF8, 0x03BB0C, 0x037766, 0x033405, 0x02F0E9, 0x02AE12, 0x026B7F, 0x02292F,
    0x01E723, 0x01A559, 0x0163D3, 0x01228E, 0x00E18B, 0x00A0C9, 0x006048, 0x002008,
};
const u32 kRsqrtTable[256] = {
    0xB450FD, 0xB39F1A, 0xB2EF42, 0xB2416A, 0xB1958A, 0xB0EB96, 0xB04387, 0xAF9D54,
    0xAEF8F3, 0xAE565C, 0xADB588, 0xAD166D, 0xAC7904, 0xABDD46, 0xAB432B, 0xAAAAAB,
    0xAA13C0, 0xA97E63, 0xA8EA8C, 0xA85836, 0xA7C759, 0xA737F0, 0xA6A9F4, 0xA61D60,
    0xA5922D, 0xA50855, 0xA47FD4, 0xA3F8A3, 0xA372BD, 0xA2EE1E, 0xA26ABF, 0xA1E89C,
    0xA167AF, 0xA0E7F5, 0xA06968, 0x9FEC04, 0x9F6FC4, 0x9EF4A4, 0x9E7AA0, 0x9E01B3,
    0x9D89D9, 0x9D130E, 0x9C9D4F, 0x9C2896, 0x9BB4E1, 0x9B422C, 0x9AD073, 0x9A5FB2,
    0x99EFE7, 0x99810C, 0x991320, 0x98A61F, 0x983A06, 0x97CED0, 0x97647C, 0x96FB07,
    0x96926C, 0x962AAA, 0x95C3BD, 0x955DA2, 0x94F858, 0x9493DA, 0x943026, 0x93CD3B,
    0x936B14, 0x9309B0, 0x92A90C, 0x924925, 0x91E9FA, 0x918B87, 0x912DCB, 0x90D0C3,
    0x90746D, 0x9018C7, 0x8FBDCE, 0x8F6381, 0x8F09DD, 0x8EB0E1, 0x8E5889, 0x8E00D5,
    0x8DA9C3, 0x8D534F, 0x8CFD7A, 0x8CA840, 0x8C53A0, 0x8BFF97, 0x8BAC25, 0x8B5948,
    0x8B06FD, 0x8AB544, 0x8A641A, 0x8A137E, 0x89C36E, 0x8973E8, 0x8924EC, 0x88D677,
    0x888889, 0x883B1F, 0x87EE38, 0x87A1D2, 0x8755ED, 0x870A87, 0x86BF9E, 0x867532,
    0x862B40, 0x85E1C8, 0x8598C7, 0x85503E, 0x85082B, 0x84C08B, 0x84795F, 0x8432A5,
    0x83EC5C, 0x83A683, 0x836118, 0x831C1A, 0x82D788, 0x829362, 0x824FA6, 0x820C53,
    0x81C967, 0x8186E3, 0x8144C4, 0x81030A, 0x80C1B5, 0x8080C2, 0x804030, 0x800000,
    0x7F017F, 0x7E05ED, 0x7D0D3F, 0x7C1765, 0x7B2453, 0x7A33FA, 0x79464F, 0x785B43,
    0x7772CC, 0x768CDD, 0x75A96A, 0x74C868, 0x73E9CC, 0x730D8B, 0x72339A, 0x715BF0,
    0x708682, 0x6FB346, 0x6EE233, 0x6E133F, 0x6D4661, 0x6C7B91, 0x6BB2C6, 0x6AEBF6,
    0x6A271A, 0x69642A, 0x68A31E, 0x67E3EE, 0x672692, 0x666B03, 0x65B13A, 0x64F92F,
    0x6442DC, 0x638E3A, 0x62DB42, 0x6229ED, 0x617A36, 0x60CC16, 0x601F87, 0x5F7483,
    0x5ECB05, 0x5E2305, 0x5D7C80, 0x5CD76E, 0x5C33CC, 0x5B9193, 0x5AF0BF, 0x5A514A,
    0x59B330, 0x59166B, 0x587AF7, 0x57E0CF, 0x5747EF, 0x56B051, 0x5619F3, 0x5584CE,
    0x54F0DF, 0x545E23, 0x53CC94, 0x533C2E, 0x52ACEF, 0x521ED1, 0x5191D1, 0x5105EC,
    0x507B1E, 0x4FF162, 0x4F68B6, 0x4EE116, 0x4E5A7F, 0x4DD4EE, 0x4D505E, 0x4CCCCD,
    0x4C4A38, 0x4BC89C, 0x4B47F4, 0x4AC840, 0x4A497B, 0x49CBA2, 0x494EB3, 0x48D2AC,
    0x485788, 0x47DD46, 0x4763E2, 0x46EB5B, 0x4673AD, 0x45FCD6, 0x4586D4, 0x4511A3,
    0x449D43, 0x4429AF, 0x43B6E7, 0x4344E7, 0x42D3AD, 0x426337, 0x41F384, 0x418490,
    0x411659, 0x40A8DE, 0x403C1D, 0x3FD012, 0x3F64BE, 0x3EFA1C, 0x3E902C, 0x3E26EC,
    0x3DBE59, 0x3D5672, 0x3CEF35, 0x3C88A0, 0x3C22B1, 0x3BBD67, 0x3B58C0, 0x3AF4BB,
    0x3A9154, 0x3A2E8C, 0x39CC60, 0x396ACF, 0x3909D6, 0x38A975, 0x3849AB, 0x37EA74,
    0x378BD1, 0x372DBF, 0x36D03D, 0x36734A, 0x3616E4, 0x35BB0A, 0x355FBA, 0x3504F4,
};
const u32 kSqrtTable[256] = {
    0x35B99D, 0x366D95, 0x3720DC, 0x37D374, 0x388560, 0x3936A0, 0x39E737, 0x3A9728,
    0x3B4673, 0x3BF51A, 0x3CA320, 0x3D5086, 0x3DFD4D, 0x3EA978, 0x3F5509, 0x3FFFFF,
    0x40AA5E, 0x415427, 0x41FD5C, 0x42A5FD, 0x434E0D, 0x43F58C, 0x449C7D, 0x4542E1,
    0x45E8B8, 0x468E05, 0x4732C9, 0x47D705, 0x487ABB, 0x491DEB, 0x49C098, 0x4A62C1,
    0x4B0469, 0x4BA591, 0x4C463A, 0x4CE664, 0x4D8612, 0x4E2544, 0x4EC3FC, 0x4F623A,
    0x4FFFFF, 0x509D4E, 0x513A26, 0x51D689, 0x527277, 0x530DF3, 0x53A8FC, 0x544394,
    0x54DDBC, 0x557774, 0x5610BE, 0x56A99B, 0x57420B, 0x57DA0F, 0x5871A9, 0x5908D8,
    0x599F9F, 0x5A35FD, 0x5ACBF5, 0x5B6185, 0x5BF6B0, 0x5C8B76, 0x5D1FD8, 0x5DB3D7,
    0x5E4773, 0x5EDAAD, 0x5F6D86, 0x5FFFFF, 0x609219, 0x6123D4, 0x61B530, 0x62462F,
    0x62D6D2, 0x636719, 0x63F704, 0x648694, 0x6515CB, 0x65A4A8, 0x66332D, 0x66C15A,
    0x674F2F, 0x67DCAD, 0x6869D6, 0x68F6A8, 0x698326, 0x6A0F50, 0x6A9B26, 0x6B26A8,
    0x6BB1D8, 0x6C3CB7, 0x6CC743, 0x6D517F, 0x6DDB6A, 0x6E6506, 0x6EEE52, 0x6F7750,
    0x6FFFFF, 0x708861, 0x711076, 0x71983E, 0x721FBA, 0x72A6EA, 0x732DCF, 0x73B469,
    0x743AB9, 0x74C0C0, 0x75467D, 0x75CBF2, 0x76511E, 0x76D602, 0x775A9F, 0x77DEF5,
    0x786304, 0x78E6CE, 0x796A52, 0x79ED90, 0x7A708A, 0x7AF33F, 0x7B75B1, 0x7BF7DF,
    0x7C79CA, 0x7CFB72, 0x7D7CD8, 0x7DFDFB, 0x7E7EDE, 0x7EFF7F, 0x7F7FDF, 0x7FFFFF,
    0x807FC0, 0x80FF01, 0x817DC6, 0x81FC0F, 0x8279DE, 0x82F734, 0x837412, 0x83F07B,
    0x846C6E, 0x84E7EE, 0x8562FB, 0x85DD98, 0x8657C4, 0x86D182, 0x874AD2, 0x87C3B6,
    0x883C2E, 0x88B43D, 0x892BE2, 0x89A31F, 0x8A19F6, 0x8A9066, 0x8B0672, 0x8B7C19,
    0x8BF15E, 0x8C6641, 0x8CDAC2, 0x8D4EE4, 0x8DC2A7, 0x8E360B, 0x8EA912, 0x8F1BBC,
    0x8F8E0B, 0x900000, 0x90719A, 0x90E2DB, 0x9153C4, 0x91C456, 0x923490, 0x92A475,
    0x931405, 0x938341, 0x93F228, 0x9460BD, 0x94CF00, 0x953CF1, 0x95AA92, 0x9617E2,
    0x9684E3, 0x96F196, 0x975DFA, 0x97CA11, 0x9835DB, 0x98A159, 0x990C8C, 0x997773,
    0x99E211, 0x9A4C64, 0x9AB66F, 0x9B2031, 0x9B89AB, 0x9BF2DE, 0x9C5BCA, 0x9CC470,
    0x9D2CD0, 0x9D94EC, 0x9DFCC2, 0x9E6454, 0x9ECBA3, 0x9F32AF, 0x9F9978, 0xA00000,
    0xA06645, 0xA0CC4A, 0xA1320E, 0xA19792, 0xA1FCD6, 0xA261DC, 0xA2C6A2, 0xA32B2B,
    0xA38F75, 0xA3F382, 0xA45753, 0xA4BAE6, 0xA51E3E, 0xA5815A, 0xA5E43B, 0xA646E1,
    0xA6A94D, 0xA70B7E, 0xA76D77, 0xA7CF35, 0xA830BC, 0xA89209, 0xA8F31F, 0xA953FD,
    0xA9B4A4, 0xAA1513, 0xAA754D, 0xAAD550, 0xAB351D, 0xAB94B4, 0xABF417, 0xAC5345,
    0xACB23E, 0xAD1103, 0xAD6F95, 0xADCDF3, 0xAE2C1D, 0xAE8A15, 0xAEE7DB, 0xAF456E,
    0xAFA2D0, 0xB00000, 0xB05CFE, 0xB0B9CC, 0xB11669, 0xB172D6, 0xB1CF13, 0xB22B20,
    0xB286FD, 0xB2E2AC, 0xB33E2B, 0xB3997C, 0xB3F49F, 0xB44F93, 0xB4AA5A, 0xB504F3,
};

// 1.75 x 2^23: adding it leaves the rounded integer in the low 22 mantissa bits,
// offset by 2^21, exactly for |x| < 2^21.
constexpr float kRoundBias = 14680064.0f;
// 1.5 x 2^23: the same for 0 <= x < 2^22, without the offset.
constexpr float kRoundBiasU = 12582912.0f;
constexpr float kRangeS = 2097151.0f;
constexpr float kRangeU = 4194303.0f;

inline s32 RoundBits(float x) {
    float sum = x + kRoundBias;  // one correctly rounded add: ties go to even
    return s32(std::bit_cast<u32>(sum) & 0x3FFFFF) - 0x200000;
}

// The sum's mantissa is 0x400000 plus the result, and the mask drops that top bit: 7.6 gives
// 0x400008 and then 8.
inline u32 RoundBitsU(float x) {
    float sum = x + kRoundBiasU;
    return std::bit_cast<u32>(sum) & 0x3FFFFF;
}

// NaN fails both comparisons, so it is stopped here as well.
inline void CheckSigned(float x) {
    KV_ASSERTM(x >= -kRangeS && x <= kRangeS, "Math");
}

inline float Cross2(const Vec2& v, const Vec2& w) { return v.x * w.y - v.y * w.x; }

}  // namespace IMath

using namespace IMath;

u32 MathHighBit(u32 x) {
    KV_ASSERTM(x != 0, "Math");
    // 0x50 has 25 leading zeros, so its highest set bit is 31 - 25 = 6.
    return 31u - u32(std::countl_zero(x));
}

u32 MathLowBit(u32 x) {
    KV_ASSERTM(x != 0, "Math");
    return u32(std::countr_zero(x));
}

s32 MathRound(float x) {
    CheckSigned(x);
    return RoundBits(x);
}

s32 MathCeil(float x) {
    CheckSigned(x);
    s32 r = RoundBits(x);
    // The nearest integer is at most half away, so it is either the ceiling or one below it. 2.25
    // rounds to 2, which is less than x, and becomes 3; 2.75 rounds to 3 and stays.
    return x > float(r) ? r + 1 : r;
}

s32 MathFloor(float x) {
    CheckSigned(x);
    s32 r = RoundBits(x);
    return x < float(r) ? r - 1 : r;
}

// The float forms keep the s32 forms' range check. Results stay below 2^21 in size, so they
// convert back exactly, and a negative zero comes out as plain 0.
float MathRoundF(float x) { return float(MathRound(x)); }
float MathCeilF(float x) { return float(MathCeil(x)); }
float MathFloorF(float x) { return float(MathFloor(x)); }

u32 MathRoundU(float x) {
    // -0.5 is a tie that goes to the even 0, which makes it the lowest input with a usable result:
    // -0.6 would leave the mask as 4194303.
    KV_ASSERTM(x >= -0.5f && x <= kRangeU, "Math");
    return RoundBitsU(x);
}

u32 MathCeilU(float x) {
    KV_ASSERTM(x >= -0.5f && x <= kRangeU, "Math");
    u32 r = RoundBitsU(x);
    return x > float(r) ? r + 1 : r;
}

u32 MathFloorU(float x) {
    // The lower bound is 0 here, not -0.5: -0.25 rounds to 0, and the step down would wrap to
    // 0xFFFFFFFF.
    KV_ASSERTM(x >= 0.0f && x <= kRangeU, "Math");
    u32 r = RoundBitsU(x);
    return x < float(r) ? r - 1 : r;
}

void MathRecipFast(float& x) { x = MathRecipFastInline(x); }

void MathRsqrtFast(float& x) { x = MathRsqrtFastInline(x); }

void MathSqrtFast(float& x) { x = MathSqrtFastInline(x); }

// ---------------------------------------------------------------------------

void Vec2Add(Vec2& dst, const Vec2& a, const Vec2& b) { dst = {a.x + b.x, a.y + b.y}; }
// The braces form a complete temporary before dst is assigned, so dst may be the same object as a
// or b. The compound forms depend on this when they pass self twice.
void Vec3Add(Vec3& dst, const Vec3& a, const Vec3& b) {
    dst = {a.x + b.x, a.y + b.y, a.z + b.z};
}
void Vec2Sub(Vec2& dst, const Vec2& a, const Vec2& b) { dst = {a.x - b.x, a.y - b.y}; }
void Vec3Sub(Vec3& dst, const Vec3& a, const Vec3& b) {
    dst = {a.x - b.x, a.y - b.y, a.z - b.z};
}
void Vec2Scale(Vec2& dst, const Vec2& v, float s) { dst = {v.x * s, v.y * s}; }
void Vec3Scale(Vec3& dst, const Vec3& v, float s) { dst = {v.x * s, v.y * s, v.z * s}; }

Vec2 Vec2AddAssign(Vec2& self, const Vec2& v) {
    Vec2Add(self, self, v);
    return self;
}
Vec3 Vec3AddAssign(Vec3& self, const Vec3& v) {
    Vec3Add(self, self, v);
    return self;
}
Vec2 Vec2SubAssign(Vec2& self, const Vec2& v) {
    Vec2Sub(self, self, v);
    return self;
}
Vec3 Vec3SubAssign(Vec3& self, const Vec3& v) {
    Vec3Sub(self, self, v);
    return self;
}
Vec2 Vec2MulAssign(Vec2& self, const Vec2& v) {
    self = {self.x * v.x, self.y * v.y};
    return self;
}
Vec3 Vec3MulAssign(Vec3& self, const Vec3& v) {
    self = {self.x * v.x, self.y * v.y, self.z * v.z};
    return self;
}
Vec2 Vec2DivAssign(Vec2& self, const Vec2& v) {
    self = {self.x / v.x, self.y / v.y};
    return self;
}
Vec2 Vec2ScaleAssign(Vec2& self, float s) {
    Vec2Scale(self, self, s);
    return self;
}
Vec3 Vec3ScaleAssign(Vec3& self, float s) {
    Vec3Scale(self, self, s);
    return self;
}
// Divides each component instead of scaling by 1 / s, which would round twice and could change the
// last bit.
Vec2 Vec2DivScalarAssign(Vec2& self, float s) {
    self = {self.x / s, self.y / s};
    return self;
}
Vec3 Vec3DivScalar(Vec3& self, float s) {
    self = {self.x / s, self.y / s, self.z / s};
    return self;
}

float Vec3Dot(const Vec3& a, const Vec3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

// All three components are worked out before the first is stored, so dst may be a or b. Swapping a
// and b negates the result.
void Vec3Cross(Vec3& dst, const Vec3& a, const Vec3& b) {
    dst = {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

float Vec3LengthSq(const Vec3& v) { return Vec3Dot(v, v); }

void Vec2Normalize(Vec2& dst, const Vec2& src) {
    float len = std::sqrt(src.x * src.x + src.y * src.y);
    // Guards the divisions against 0 / 0. Components so small that their squares underflow also
    // give length 0 and therefore a zero result.
    if (len == 0.0f) {
        dst = {0.0f, 0.0f};
        return;
    }
    dst = {src.x / len, src.y / len};
}

void Vec3Normalize(Vec3& dst, const Vec3& src) {
    float len = std::sqrt(Vec3LengthSq(src));
    if (len == 0.0f) {
        dst = {0.0f, 0.0f, 0.0f};
        return;
    }
    dst = {src.x / len, src.y / len, src.z / len};
}

bool Vec2NormalizeInPlace(Vec2& v) {
    // Tested before the call, which overwrites v. It looks at the components and not at the
    // length.
    bool nonZero = v.x != 0.0f || v.y != 0.0f;
    Vec2Normalize(v, v);
    return nonZero;
}

bool Vec3NormalizeInPlace(Vec3& v) {
    bool nonZero = v.x != 0.0f || v.y != 0.0f || v.z != 0.0f;
    Vec3Normalize(v, v);
    return nonZero;
}

void Vec3NormalizeRsqrtFast(Vec3& dst, const Vec3& v) {
    // k is first the squared length and then, in place, about 1 / length: (3, 0, 4) gives 25, then
    // about 0.2, and a result near (0.6, 0, 0.8).
    float k = Vec3LengthSq(v);
    MathRsqrtFast(k);
    Vec3Scale(dst, v, k);
}

// ---------------------------------------------------------------------------

void MathPlaneFromPoints(Plane& out, const Vec3& p0, const Vec3& p1, const Vec3& p2) {
    Vec3 e0, e1, n;
    // Both edges start at p1, so in right-handed axes the normal faces the side from which p0, p1,
    // p2 run counter-clockwise: (1,0,0), (0,0,0), (0,1,0) gives (0,0,-1). Swapping two points
    // flips it.
    Vec3Sub(e0, p2, p1);
    Vec3Sub(e1, p0, p1);
    Vec3Cross(n, e0, e1);
    Vec3Normalize(n, n);
    // With n of length 1, n.p + d is the signed distance of p from the plane; this d makes it 0 at
    // p0.
    out = {n.x, n.y, n.z, -Vec3Dot(n, p0)};
}

void MathClosestPointOnSegment3d(Vec3& out, const Vec3& p, const Vec3& a, const Vec3& b) {
    Vec3 ab, ap;
    Vec3Sub(ab, b, a);
    Vec3Sub(ap, p, a);
    // t is the projection scaled by |ab|^2, so both ends are decided without a division. When a
    // equals b, t is 0 and a is returned before t / lenSq could divide by 0. For a = (0,0,0), b =
    // (4,0,0), p = (1,3,0): t = 4, lenSq = 16, and out lies a quarter of the way along, at
    // (1,0,0).
    float t = Vec3Dot(ap, ab);
    if (t <= 0.0f) {
        out = a;
        return;
    }
    float lenSq = Vec3LengthSq(ab);
    if (t >= lenSq) {
        out = b;
        return;
    }
    Vec3Scale(ab, ab, t / lenSq);
    Vec3Add(out, a, ab);
}

float MathDistSqPointSegment2d(const Vec2& p, const Vec2& a, const Vec2& b, float* tOut) {
    Vec2 ab{b.x - a.x, b.y - a.y};
    float lenSq = ab.x * ab.x + ab.y * ab.y;
    float t = 1.0f;  // a point segment measures to b
    if (lenSq != 0.0f) {
        t = ((p.x - a.x) * ab.x + (p.y - a.y) * ab.y) / lenSq;
        // Clamping moves a projection beyond an end back to that end. From (0,0) to (4,0) with p =
        // (6,2), t goes from 1.5 to 1 and the result is (-2)^2 + (-2)^2 = 8.
        t = t < 0.0f ? 0.0f : (t > 1.0f ? 1.0f : t);
    }
    if (tOut) *tOut = t;
    float dx = a.x + ab.x * t - p.x;
    float dy = a.y + ab.y * t - p.y;
    return dx * dx + dy * dy;
}

float MathDistSqPointSegment2d(const Vec2& p, const Vec2& a, const Vec2& b) {
    return MathDistSqPointSegment2d(p, a, b, nullptr);
}

bool MathIntersectLines2d(const Vec2& a, const Vec2& da, const Vec2& b, const Vec2& db,
                          float* t, float* u) {
    // Crossing both sides of a + t*da = b + u*db with db removes u, and crossing with da removes
    // t. For a = (0,0), da = (2,0), b = (1,-1), db = (0,4): denom = 8, ba = (-1,1), t = 4/8 and u
    // = 2/8, meeting at (1,0).
    float denom = Cross2(da, db);
    // Only an exact 0 counts as parallel; nearly parallel lines go on and can give very large t
    // and u. Lines lying on each other end here too, so segments that overlap along one line do
    // not count as crossing.
    if (denom == 0.0f) return false;
    Vec2 ba{a.x - b.x, a.y - b.y};
    *t = Cross2(db, ba) / denom;
    *u = Cross2(da, ba) / denom;
    return true;
}

bool MathSegmentsIntersect2d(const Vec2& a, const Vec2& da, const Vec2& b, const Vec2& db) {
    float t, u;
    // t and u hold nothing until the call succeeds, so this return must come before the range
    // test.
    if (!MathIntersectLines2d(a, da, b, db, &t, &u)) return false;
    return t >= 0.0f && t <= 1.0f && u >= 0.0f && u <= 1.0f;
}

bool MathIntersectLineCircle(const Circle& c, const Vec2& o, const Vec2& v, float* t0,
                             float* t1) {
    // Putting o + t*v into the circle's equation gives qa*t^2 + qb*t + qc = 0. For a unit circle
    // at the origin, o = (-3,0) and v = (1,0): qa = 1, qb = -6, qc = 8, disc = 4, so t0 = 2 and t1
    // = 4. t counts lengths of v, so it is a distance only for a unit v.
    float qa = v.x * v.x + v.y * v.y;
    if (qa == 0.0f) return false;
    float ox = o.x - c.x;
    float oy = o.y - c.y;
    float qb = 2.0f * (v.x * ox + v.y * oy);
    float qc = ox * ox + oy * oy - c.radius * c.radius;
    float disc = qb * qb - 4.0f * qa * qc;
    // A tangent line has disc 0 and passes, with t0 equal to t1. On a miss the outputs are left as
    // they were.
    if (disc < 0.0f) return false;
    float root = std::sqrt(disc);
    *t0 = (-qb - root) / (2.0f * qa);
    *t1 = (-qb + root) / (2.0f * qa);
    return true;
}

bool MathIntersectSegmentCircle(const Circle& c, const Vec2& o, const Vec2& v, float* t0,
                                float* t1) {
    if (!MathIntersectLineCircle(c, o, v, t0, t1)) return false;
    auto in01 = [](float t) { return t >= 0.0f && t <= 1.0f; };
    // The last test covers a segment wholly inside the circle, such as t0 = -2 and t1 = 3, where
    // neither root lies on it. Once the line meets the circle, t0 and t1 are written even if the
    // result is false.
    return in01(*t0) || in01(*t1) || (*t0 < 0.0f && *t1 > 1.0f);
}

void MathWrapAngle(float* angle) {
    constexpr float kPi = 3.1415927f;
    constexpr float kTwoPi = 6.2831855f;
    // 4.0 becomes about -2.283, while 10.0 becomes about 3.717 and is still above pi, so one call
    // is enough only for inputs within 3 pi of zero. Exactly pi or -pi is kept.
    if (*angle > kPi)
        *angle -= kTwoPi;
    else if (*angle < -kPi)
        *angle += kTwoPi;
}

u32 MathIntersectRayCylinder(const Vec3& centre, const Vec3& origin, float radius, float bottom, float top,
                             const Vec3& direction, float* limit) {
    const Circle circle{centre.x, centre.y, radius};
    float t0 = 0, t1 = 0;
    // Without a horizontal part the ray never crosses the side, so a vertical ray reports no hit
    // even within the radius.
    if (direction.x == 0 && direction.y == 0) return 0;
    if (!MathIntersectLineCircle(circle, Vec2{origin.x, origin.y}, Vec2{direction.x, direction.y}, &t0, &t1)) return 0;
    // t0 is the smaller root, so this comes down to the first crossing lying beyond the limit,
    // measured in lengths of direction.
    if (t0 > *limit && t1 > *limit) return 0;
    const float z0 = origin.z + t0 * direction.z;
    const float z1 = origin.z + t1 * direction.z;
    // Height changes evenly between the crossings, so with both at or below bottom, or both at or
    // above top, the ray misses. Heights 3 and 1 against a cylinder from 0 to 2 count as a hit.
    if (z0 <= bottom && z1 <= bottom) return 0;
    if (z0 >= top && z1 >= top) return 0;
    *limit = t0 < t1 ? t0 : t1;
    return 1;
}

// ---------------------------------------------------------------------------

u32 TimeFileTimeToSeconds2001(u64 fileTime) {
    // 146097 days of 86400 seconds, the 400 years from 1601 to 2001, in units of 100 ns.
    constexpr u64 k2001 = 126227808000000000ull;
    // Earlier times have no place on this scale; they count as its start.
    if (fileTime < k2001) return 0;
    // A u32 of seconds lasts about 136 years, into 2137; later times wrap.
    return u32((fileTime - k2001) / 10000000u);
}

// Units are tried from the largest down, and the remainder is dropped: 90000 seconds gives 1 day.
// A month is a twelfth of the 31556926-second year rounded up, so a duration one second short of a
// year gives 11 months, not 12.
void TimeSplitDuration(u32 seconds, TimeDuration* out) {
    if (seconds > 31556925u) {
        *out = {kTimeUnitYears, seconds / 31556926u};
    } else if (seconds > 2629743u) {
        *out = {kTimeUnitMonths, seconds / 2629744u};
    } else if (seconds > 604799u) {
        *out = {kTimeUnitWeeks, seconds / 604800u};
    } else if (seconds > 86399u) {
        *out = {kTimeUnitDays, seconds / 86400u};
    } else if (seconds >= 3600u) {
        *out = {kTimeUnitHours, seconds / 3600u};
    } else if (seconds >= 60u) {
        *out = {kTimeUnitMinutes, seconds / 60u};
    } else {
        *out = {kTimeUnitSeconds, seconds};
    }
}

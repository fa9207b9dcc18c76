#pragma once
// Multi-word unsigned integers: little-endian arrays of 32-bit words without
// leading zero words (zero has none). Results are always normalized. Storage
// grows on the heap; a number may borrow storage (a stack array) that it does
// not free.

#include "base/rtl/Types.h"

struct BigNum {
    u32* words = nullptr;
    u32 count = 0;
    u32 capacity = 0;
    u32 borrowed = 0;  // 1: words are not the number's to free
};

void BigNumInit(BigNum* n);
// A number over the caller's storage of capacity words (value 0).
void BigNumInitBorrowed(BigNum* n, u32* storage, u32 capacity);
void BigNumFree(BigNum* n);
void BigNumFromU32(BigNum* n, u32 value);
// Bytes as a little-endian number (a last partial word in the low end).
void BigNumFromBytes(BigNum* n, u32 length, const void* bytes);
// The byte form: the words little-endian, 4 bytes each.
const u8* BigNumBytes(const BigNum* n, u32* length);
void BigNumCopy(BigNum* dst, const BigNum* src);
s32 BigNumCompare(const BigNum* a, const BigNum* b);
// Shifts by 0 to 31 bits.
void BigNumShiftLeft(BigNum* dst, const BigNum* src, u32 bits);
void BigNumShiftRight(BigNum* dst, const BigNum* src, u32 bits);
// A run of count one-bits from bit first (count 1 makes a power of two).
void BigNumSetBits(BigNum* n, u32 first, u32 count);
void BigNumMul(BigNum* dst, const BigNum* a, const BigNum* b);
void BigNumSquare(BigNum* dst, const BigNum* a);
// a = quotient x m + remainder; either output may be null; m not 0.
void BigNumDivMod(BigNum* quotient, BigNum* remainder, const BigNum* a, const BigNum* m);
void BigNumMod(BigNum* dst, const BigNum* a, const BigNum* m);
// base^exponent mod m, left to right in 2-bit windows.
void BigNumModExp(BigNum* dst, const BigNum* base, const BigNum* exponent, const BigNum* m);
// A pseudo-random number of bits bits from the seed, which advances.
void BigNumFromSeed(BigNum* dst, u32 bits, BigNum* seed);

#pragma once
// Server host names, built from a service prefix, a server number, an optional
// sub-number, the publisher's domain (a network setting) and "com".

#include "base/rtl/Types.h"

constexpr u32 kDnsNameChars = 128;
constexpr u32 kDnsFullyQualified = 1;

// prefix number [.sub] . domain . com [.] into out (size units, always
// terminated). Sub-number 1 means none; only two of its digits fit. Index 0
// is the only domain. -> the length written.
u32 DnsMakeHostName(u32 index, const char16_t* prefix, u32 number, u32 subNumber, u32 size, char16_t* out,
                    u32 flags);

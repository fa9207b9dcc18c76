#pragma once
// Socket addresses, their text form, and host-name lookups that do not block
// the caller: each answer is handed to the requester's callback on the lookup
// thread "ExeLookup".
//
// A socket address is 24 bytes: u16 family 2 (IPv4, little-endian), u16 port
// in network byte order, u32 IPv4 address in network byte order, 16 zero bytes.

#include "platform/io/ExeIo.h"

constexpr u16 kExeAddrFamilyIpv4 = 2;

// Fills a socket address from an IPv4 address (a.b.c.d as the number
// a << 24 | b << 16 | c << 8 | d) and a port, both in host order.
void ExeAddrMake(u8* out, u32 ipv4, u32 port);
// The IPv4 address in host order (a << 24 | ...).
u32 ExeAddrGetIpv4(const u8* address);
u32 ExeAddrGetPort(const u8* address);
void ExeAddrSetPort(u8* address, u32 port);
// Orders by address, then by port: -1, 0 or 1.
s32 ExeAddrCompare(const u8* a, const u8* b);
// Same IPv4 address (ports are not compared).
bool ExeAddrEqual(const u8* a, const u8* b);

// Dotted IPv4 text ("10.1" is 10.1.0.0; parts in C notation, each at most 255),
// optionally followed by ':' and a port in C notation, which replaces
// defaultPort. -> 1, or 0 (address zeroed) for bad text, 0.0.0.0, or a port
// of 0 or above 65535.
u32 ExeAddrParse(u8* out, const char16_t* text, u32 defaultPort);
// Format 0: "a.b.c.d"; format 1: "a.b.c.d:port". size counts characters.
void ExeAddrToString(const u8* address, char16_t* out, u32 size, u32 format);

// Called on the lookup thread with no lock held: the requester's value, the
// host text as requested (port part included), and count socket addresses
// (count 0 on failure), valid only during the call.
using ExeAddrLookupProc = void (*)(uintptr_t user, const char16_t* host, u32 count,
                                   const u8* addresses);

// Starts resolving host ("name" or "name:port"; the port, when not 0,
// replaces defaultPort). *outKey receives the lookup's key: odd, never 0.
// The callback is called exactly once: with the addresses, or with none when
// the name does not resolve, the lookup was cancelled or the lookup thread ended.
void ExeAddrLookup(u32* outKey, ExeAddrLookupProc callback, const char16_t* host,
                   u32 defaultPort, uintptr_t user);
// Cancels the outstanding lookups of callback with this key (0: all of them);
// each still completes, as failed. An answer arriving later is discarded.
void ExeAddrCancel(ExeAddrLookupProc callback, u32 key);

// Part of the I/O layer's shutdown: ends the lookup thread (waiting up to ms),
// which completes every lookup still outstanding as failed. False when the
// thread had not ended by then.
bool ExeAddrShutdown(u32 ms);

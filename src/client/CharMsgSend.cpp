/*
 * Builds one outgoing record per call and passes it on for sending. Senders whose fields are all
 * plain words use CliSendWords; those with floats, texts or lists fill a CliOutRecord step by
 * step. In both cases the template size is the largest record in bytes, four for the message id
 * plus four per word, and the values must go in the order of the kSend format with the same number
 * in CharMsgTables.h. No state is kept between calls, and u32 arguments go in as whole words even
 * where the format has a narrower field.
 */
#include "client/CharMsg.h"

#include "base/rtl/EdAssert.h"
#include "client/CharMsgTables.h"
#include "client/CliMsg.h"

namespace {

// Adds three words, 12 bytes, which N must leave room for. They fill two fields of a format: x and
// y share the point field, the plane has its own.
template <u32 N>
void PutPosition(CliOutRecord<N>& r, const MapPos* p) {
    r.PutF(p->x);
    r.PutF(p->y);
    r.Put(p->plane);
}

// For messages that carry a position and nothing else: 4 bytes of id and 12 of position make N 16.
// N cannot be deduced from the arguments, so each caller names it.
template <u32 N>
void SendPosition(u32 id, const MapPos* p) {
    CliOutRecord<N> r(id);
    PutPosition(r, p);
    CliSend(r);
}

}  // namespace

void CharMsgSend24(u32 agent, u32 mode) {
    CliSendWords<12>(24, {agent, mode});
}

void CharMsgSend25(u32 agent, u32 target) {
    CliSendWords<12>(25, {agent, target});
}

void CharMsgSend26(u32 agent) {
    CliSendWords<8>(26, {agent});
}

// Format 36 has a 16-bit field, so a value above 65535 does not fit although the argument is a
// u32. The same limit holds for the hero in messages 37 and 92.
void CharMsgSend36(u32 value) {
    CliSendWords<8>(36, {value});
}

void CharMsgSend37(u32 hero) {
    CliSendWords<8>(37, {hero});
}

void CharMsgSend38(u32 value) {
    CliSendWords<8>(38, {value});
}

void CharMsgSend39(u32 agent, u32 value) {
    CliSendWords<12>(39, {agent, value});
}

void CharMsgSend40(u32 agent, u32 skill) {
    CliSendWords<12>(40, {agent, skill});
}

void CharMsgSend41(u32 kind, u32 agent) {
    CliSendWords<12>(41, {kind, agent});
}

void CharMsgSend43(u32 agent, u32 skill) {
    CliSendWords<12>(43, {agent, skill});
}

void CharMsgSend44(u32 agent, u32 value1, u32 value2) {
    CliSendWords<16>(44, {agent, value1, value2});
}

void CharMsgSend45(u32 agent, u32 value) {
    CliSendWords<12>(45, {agent, value});
}

void CharMsgSend47() {
    CliSendWords<4>(47, {});
}

void CharMsgSend48(u32 value) {
    CliSendWords<8>(48, {value});
}

// The flag goes into a byte field as it was given; only message 83 reduces its flag to 0 or 1.
void CharMsgSend51(u32 value, u32 flag) {
    CliSendWords<12>(51, {value, flag});
}

void CharMsgSend53() {
    CliSendWords<4>(53, {});
}

void CharMsgSend54(u32 value) {
    CliSendWords<8>(54, {value});
}

void CharMsgSend55(u32 value) {
    CliSendWords<8>(55, {value});
}

void CharMsgSend56(u32 agent, u32 value) {
    CliSendWords<12>(56, {agent, value});
}

void CharMsgSend57(u32 value) {
    CliSendWords<8>(57, {value});
}

void CharMsgSend58(u32 agent) {
    CliSendWords<8>(58, {agent});
}

void CharMsgSend60(u32 value1, u32 value2, u32 value3) {
    CliSendWords<16>(60, {value1, value2, value3});
}

void CharMsgSend64(u32 agent, u32 value) {
    CliSendWords<12>(64, {agent, value});
}

void CharMsgSend66(u32 value) {
    CliSendWords<8>(66, {value});
}

void CharMsgSend70(u32 agent, u32 value) {
    CliSendWords<12>(70, {agent, value});
}

void CharMsgSend72(u32 agent, u32 flag) {
    CliSendWords<12>(72, {agent, flag});
}

void CharMsgSend73(u32 agent) {
    CliSendWords<8>(73, {agent});
}

void CharMsgSend74(u32 value) {
    CliSendWords<8>(74, {value});
}

void CharMsgSend75(u32 value) {
    CliSendWords<8>(75, {value});
}

void CharMsgSend80(u32 agent) {
    CliSendWords<8>(80, {agent});
}

void CharMsgSend82(u32 value) {
    CliSendWords<8>(82, {value});
}

// Here and in message 87 value2 has a 16-bit field while value1 and value3 have one byte each, so
// the three are not interchangeable.
void CharMsgSend86(u32 value1, u32 value2, u32 value3) {
    CliSendWords<16>(86, {value1, value2, value3});
}

void CharMsgSend87(u32 agent, u32 value1, u32 value2, u32 value3) {
    CliSendWords<20>(87, {agent, value1, value2, value3});
}

void CharMsgSend88(u32 agent, u32 value) {
    CliSendWords<12>(88, {agent, value});
}

void CharMsgSend89(u32 agent, u32 value) {
    CliSendWords<12>(89, {agent, value});
}

void CharMsgSend90(u32 value) {
    CliSendWords<8>(90, {value});
}

void CharMsgSend91(u32 value) {
    CliSendWords<8>(91, {value});
}

void CharMsgSend92(u32 hero, u32 value) {
    CliSendWords<12>(92, {hero, value});
}

void CharMsgSend93(u32 value1, u32 value2) {
    CliSendWords<12>(93, {value1, value2});
}

void CharMsgSend94(u32 title) {
    CliSendWords<8>(94, {title});
}

void CharMsgSend95() {
    CliSendWords<4>(95, {});
}

void CharMsgSend102(u32 value1, u32 value2) {
    CliSendWords<12>(102, {value1, value2});
}

void CharMsgSend31(u32 agent, const MapPos* position) {
    CliOutRecord<20> r(31);
    r.Put(agent);
    PutPosition(r, position);
    CliSend(r);
}

void CharMsgSend32(const MapPos* position) {
    SendPosition<16>(32, position);
}

// Packing a pair into one word lets it use the ordinary 16-word list: 4 bytes of id, 4 of value, 4
// of count and 64 of pairs make the 76.
void CharMsgSend50(u32 value, u32 count, const u32 (*pairs)[2]) {
    // Has to come before the loop, which writes count words into an array of fixed size.
    KV_ASSERTM(count <= kChListMax, "CharMsg: more than 16 pairs");
    u32 packed[kChListMax];
    // The pair {5, 2} becomes 2 << 16 | 5 = 0x20005. The masks drop higher bits, so a large low
    // half cannot spill into the high one.
    for (u32 i = 0; i < count; ++i) packed[i] = (pairs[i][1] & 0xFFFF) << 16 | (pairs[i][0] & 0xFFFF);
    CliOutRecord<76> r(50);
    r.Put(value);
    r.PutList(kChListMax, count, packed);
    CliSend(r);
}

// The record order differs from the parameter order: format 59 wants the word first and the byte
// second.
void CharMsgSend59(u32 byte, u32 value, u32 count, const u32* values) {
    KV_ASSERTM(count <= 4, "CharMsg: more than 4 values");
    CliOutRecord<32> r(59);
    r.Put(value);
    r.Put(byte);
    r.PutList(4, count, values);
    CliSend(r);
}

// Both limits count the terminator: 32 and 6 units of two bytes, 76 in all, plus id and value give
// the 84.
void CharMsgSend61(u32 value, const char16_t* name, const char16_t* tag) {
    CliOutRecord<84> r(61);
    r.Put(value);
    r.PutText(name, kChNameUnits);
    r.PutText(tag, kChTagUnits);
    CliSend(r);
}

// Each design byte takes a whole word of the record, though its field is a single byte, so the
// five need 20 of the 36 bytes.
void CharMsgSend63(u32 value, const u8 design[5], u32 value2, u32 byte) {
    CliOutRecord<36> r(63);
    r.Put(value);
    for (u32 i = 0; i < 5; ++i) r.Put(design[i]);
    r.Put(value2);
    r.Put(byte);
    CliSend(r);
}

void CharMsgSend68(const MapPos* position, const float vector[2], u32 direction) {
    CliOutRecord<28> r(68);
    PutPosition(r, position);
    r.PutF(vector[0]);
    r.PutF(vector[1]);
    r.Put(direction);
    CliSend(r);
}

void CharMsgSend69(const MapPos* position) {
    SendPosition<16>(69, position);
}

void CharMsgSend71(float heading, float rate) {
    CliOutRecord<12> r(71);
    r.PutF(heading);
    r.PutF(rate);
    CliSend(r);
}

// The 264 bytes are the id, the count and a full list of 256 bytes; a larger limit needs a larger
// record too.
void CharMsgSend76(u32 count, const u8* bytes) {
    KV_ASSERTM(count <= kChBytesMax, "CharMsg: a preference record above 256 bytes");
    CliOutRecord<264> r(76);
    r.PutByteList(kChBytesMax, count, bytes);
    CliSend(r);
}

void CharMsgSend78(const MapPos* position) {
    SendPosition<16>(78, position);
}

void CharMsgSend79(const MapPos* position) {
    SendPosition<16>(79, position);
}

void CharMsgSend81Or84(u32 value1, u32 value2, u32 count1, const u32* list1, const u8* quantities1, u32 value3,
                       u32 count2, const u32* list2, const u8* quantities2) {
    KV_ASSERTM(count1 <= kChListMax && count2 <= kChListMax, "CharMsg: more than 16 items");
    // The pointers decide, not the counts: a quantity list given for zero items still selects
    // message 84.
    if (!quantities1 && !quantities2) {
        CliOutRecord<152> r(81);
        r.Put(value1);
        r.Put(value2);
        r.PutList(kChListMax, count1, list1);
        r.Put(value3);
        r.PutList(kChListMax, count2, list2);
        CliSend(r);
        return;
    }
    // Stands in for whichever quantity list is null. With quantities1 = {3, 2}, quantities2 null
    // and count2 = 3, the second list goes out as 1, 1, 1.
    u8 ones[kChListMax];
    for (u8& b : ones) b = 1;
    CliOutRecord<192> r(84);
    r.Put(value1);
    r.Put(value2);
    r.PutList(kChListMax, count1, list1);
    r.PutByteList(kChListMax, count1, quantities1 ? quantities1 : ones);
    r.Put(value3);
    r.PutList(kChListMax, count2, list2);
    r.PutByteList(kChListMax, count2, quantities2 ? quantities2 : ones);
    CliSend(r);
}

void CharMsgSend83(u32 value1, u32 flag, u32 value2, u32 count1, const u32* list1, u32 value3, u32 count2,
                   const u32* list2) {
    KV_ASSERTM(count1 <= kChListMax && count2 <= kChListMax, "CharMsg: more than 16 items");
    CliOutRecord<156> r(83);
    r.Put(value1);
    // The field is one byte, so a flag such as 0x100 has to become 1 before it goes in.
    r.Put(flag ? 1 : 0);
    r.Put(value2);
    r.PutList(kChListMax, count1, list1);
    r.Put(value3);
    r.PutList(kChListMax, count2, list2);
    CliSend(r);
}

void CharMsgSend85(u32 value, const char16_t* name) {
    CliOutRecord<252> r(85);
    r.Put(value);
    r.PutText(name, kChChunkUnits);
    CliSend(r);
}

void CharMsgSend104(const char16_t* name, u32 choice) {
    CliOutRecord<72> r(104);
    r.PutText(name, kChNameUnits);
    r.Put(choice);
    CliSend(r);
}

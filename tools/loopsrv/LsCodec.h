#pragma once
// The loopback server's own field codec. A message is held as its code and a
// flat list of field values in wire order: an array's count comes first, then
// the fields of each element in turn; a count comes before its variable blob.

#include "base/rtl/Types.h"
#include "net/gc/GcMsgTables.h"

#include <string>
#include <vector>

namespace loopsrv {

struct Field {
    u32 num = 0;             // integers, counts, array counts
    std::vector<u8> bytes;   // kinds 2, 3, 5, 6, 9, 10
    std::u16string text;     // kind 7
};

struct Msg {
    u32 code = 0;
    std::vector<Field> fields;
};

// Shorthands for building messages.
Field Num(u32 v);
Field Bytes(std::vector<u8> b);
Field Text(std::u16string t);

// The formats of one direction of one channel, looked up by code.
struct Table {
    std::vector<GcMsgFormat> byCode;  // count 0 = no entry
    u32 fieldLimit = 0;
};
// Builds a table from formats; false (with reason) when a format breaks the
// field rules or the limit, or a code comes twice.
bool TableBuild(const GcMsgFormat* formats, u32 count, u32 fieldLimit, Table* out,
                std::string* reason);
const GcMsgFormat* TableFind(const Table& t, u32 code);

// Record size of a format by the field rules (0 when it breaks them).
u32 FormatRecordSize(const GcMsgFormat& f, u32 fieldLimit, std::string* reason);

// Encodes msg by its format. unchecked lets counts, array counts and string
// lengths pass their maximum (the fault switches). False when the fields do not
// match the format.
bool Encode(const GcMsgFormat& f, const Msg& msg, std::vector<u8>* out, bool unchecked = false);

enum class DecodeResult { Ok, NeedMore, Bad };
// Decodes one message from the front of data. Ok: *msg and *used are set.
// NeedMore: the message is not complete yet. Bad: *reason tells why.
DecodeResult Decode(const Table& t, const u8* data, size_t length, Msg* msg, size_t* used,
                    std::string* reason);

// The game role's formats: the game connection's own and the game modules'
// channels, which share it.
const std::vector<GcMsgFormat>& GameSendFormats();
const std::vector<GcMsgFormat>& GameRecvFormats();

// One line for logs: "0x01 {5, 7, "abc", [3 bytes]}".
std::string MsgText(const Msg& m);

}  // namespace loopsrv

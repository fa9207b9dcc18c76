#pragma once
// Messages built from a channel's format alone, for tests that send every row.

#include "loopsrv/LsCodec.h"
#include "net/gc/GcMsgTables.h"

#include <vector>

namespace kvtest {

// The zero message of a format: numbers 0, fixed blobs of zeros, empty texts
// and arrays.
inline loopsrv::Msg MinimalMsg(const GcMsgFormat& f) {
    loopsrv::Msg m{f.words[0], {}};
    for (u32 i = 1; i < f.count; ++i) {
        const u32 w = f.words[i], kind = w & 0xF, n = w >> 8;
        switch (kind) {
            case 2: m.fields.push_back(loopsrv::Bytes(std::vector<u8>(8))); break;
            case 3: m.fields.push_back(loopsrv::Bytes(std::vector<u8>(12))); break;
            case 5:
            case 9: m.fields.push_back(loopsrv::Bytes(std::vector<u8>(n))); break;
            case 6:
            case 10: m.fields.push_back(loopsrv::Bytes({})); break;
            case 7: m.fields.push_back(loopsrv::Text(u"")); break;
            case 12: m.fields.push_back(loopsrv::Num(0)); return m;
            default: m.fields.push_back(loopsrv::Num(0)); break;
        }
    }
    return m;
}

}  // namespace kvtest

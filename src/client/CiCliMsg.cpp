// The cinematics channel: the server's orders, and the one request back.

#include "base/rtl/Prop.h"
#include "client/CiCliApi.h"
#include "client/CiCliMsgTables.h"
#include "client/CliMsg.h"

#include <algorithm>
#include <string>

namespace {

// Fields must be read in record order, as each read moves on through the record. Ids without a
// case of their own count as the ending order.
int OnMsg(const void* record, void*) {
    CliRecord r(record);
    switch (r.Id()) {
        case 258: CiCliSkip(); break;
        case 259: {
            // Read into a local first: C++ does not fix the order in which call arguments are
            // evaluated.
            const u32 value = r.U32();
            CiCliEvent(value, r.U32());
            break;
        }
        case 260: CiCliPlayScene(r.U32()); break;
        case 261: CiCliStart(r.U32()); break;
        case 262: {
            const u32 token = r.U32();
            const u32 agent = r.U32();
            const std::u16string name = r.Text(kCiNameUnits);
            CiCliSetCharacter(token, agent, name.c_str());
            break;
        }
        case 263: CiCliBegin(); break;
        case 264: {
            // The count is capped at the data field's size; 0 passes through and completes the
            // script.
            const u32 count = std::min(r.U32(), kCiDataBytes);
            CiCliAddScriptData(count, r.Here());
            break;
        }
        default: CiCliSetEnding(); break;
    }
    return 1;
}

MsgHandlerProc HandlerFor(u32) {
    return OnMsg;
}

}  // namespace

void CiCliMsgRegister() {
    PropRegisterCreate(kPropSlotCinematics, CiCliContextCreate);
    PropRegisterDestroy(kPropSlotCinematics, CiCliContextDestroy);
    CliChannelRegister(kCiSendFormats, kCiRecvFormats, HandlerFor);
}

void CiCliRequestSkip() {
    // Only asks: the script runs on until the server answers with message 258.
    if (!CiCliIsPlaying()) return;
    CliOutRecord<4> r(105);
    CliSend(r);
}

/*
 * Connects the client modules to the server's messages in one pass. CliRegisterAll sets the agent
 * slot's create and destroy functions, then has each module register its own message tables;
 * CliUnregisterAll takes the message side down again.
 */
#include "client/CliRegister.h"

#include "base/rtl/Prop.h"
#include "client/AcctCliMsg.h"
#include "client/CharMsg.h"
#include "client/CiCliApi.h"
#include "client/ChCliEventMsg.h"
#include "client/ChCliSkillMsg.h"
#include "client/ChCliStoreMsg.h"
#include "client/CliMsg.h"
#include "client/CommCli.h"
#include "client/GdCliApi.h"
#include "client/GuCliMsg.h"
#include "client/ItCli.h"
#include "client/MsCliGame.h"
#include "client/MsCliMsg.h"
#include "client/PyCliMsg.h"
#include "client/TrdCliSess.h"
#include "engine/agent/AgMsg.h"
#include "engine/agent/AgStore.h"

void CliRegisterAll() {
    PropRegisterCreate(kPropSlotAgent, AgStoreCreate);
    PropRegisterDestroy(kPropSlotAgent, AgStoreDestroy);
    AgMsgRegister();
    // Handed over as a function pointer, so the engine's agent code can call up into the mission
    // client.
    AgMsgSetServices(MsCliOnPlaceRefused);
    MsCliMsgRegister();
    CharMsgRegister();
    ChCliSkillMsgRegister();
    CommCliMsgRegister();
    AcctCliMsgRegister();
    TrdCliMsgRegister();
    PyCliMsgRegister();
    GuCliMsgRegister();
    ChCliEventMsgRegister();
    ItCliMsgRegister();
    ChCliStoreMsgRegister();
    GdCliMsgRegister();
    CiCliMsgRegister();
}

void CliUnregisterAll() {
    // One call is enough, because the modules' tables share this channel.
    MsgChannelUnregister(kCliProtocol, kCliSubProtocol);
}

// Entry point of the client. The start-up sequence arrives with the event
// system; for now the program reads its options and ends cleanly.
#include "platform/CmdParser.h"
#include "platform/EdError.h"
#include "platform/Param.h"

int main(int argc, char** argv) {
    // First of all, so that every assertion and fatal signal reaches the crash log.
    EdCrashInit();
    CmdSetProcessArgs(argc, argv);
    ParamParse();
    return 0;
}

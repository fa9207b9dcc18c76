// Entry point of the client.
#include "platform/system/CmdParser.h"
#include "platform/crash/EdError.h"
#include "app/ExeMain.h"

int main(int argc, char** argv) {
    // First of all, so that every assertion and fatal signal reaches the crash log.
    EdCrashInit();
    CmdSetProcessArgs(argc, argv);
    return WinMainRun();
}

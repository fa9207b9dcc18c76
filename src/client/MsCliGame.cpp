#include "client/MsCliGame.h"

void MsCliPlay(u32) {}
void MsCliTravel(u32, const u8*) {}
void MsCliRedirect(u32, u32, s32, u32, s32) {}
void MsCliRetryRequest() {}
u32 MsCliReconnect() { return 0; }
u32 MsCliHasSavedAccess(const u8*) { return 0; }
void MsCliGetServerAddress(u8* out) { for (u32 i = 0; i < kMsCliAddressBytes; ++i) out[i] = 0; }
u32 MsCliGetSavedServerAddress(u8* out) { MsCliGetServerAddress(out); return 0; }
void MsCliDeleteSavedServer() {}
void MsCliCancelConnect() {}
void MsCliCancelRequests() {}
u32 MsCliGetConnFlags() { return 0; }
void MsCliLoadMap(u32, float, float, u32, u32, u32, u32) {}
void MsCliMapReady() {}
void MsCliOnRedirect(const MsCliTarget*, s32) {}
void MsCliOnErrorRedirect(u32) {}
void MsCliHello() {}
u32 MsCliIsReconnectableMap(u32) { return 0; }
void MsCliRecordBuild(const MsCliSavedServer*, u8* out) { for (u32 i = 0; i < kMsCliRecordBytes; ++i) out[i] = 0; }
u32 MsCliRecordParse(const u8*, u32, u32, u32, MsCliSavedServer*) { return 0; }
u32 MsCliRecordLoad(MsCliSavedServer*) { return 0; }
void MsCliRecordSave() {}

#pragma once
// The store's product files: the pictures and models of the catalogue live
// in the archive but may not have been downloaded yet. The first request of
// a file queues its download and registers it; later requests only test
// whether it can now be read. When a file becomes readable the store hears
// STORE_MSG_FILE_READY once. Game thread only.

#include "base/rtl/Types.h"

// 1 ready, 0 not yet. With closeAfter the file is closed once found ready;
// otherwise it stays open until StoreFileReleaseAll.
u32 StoreFileRequest(u32 fileId, u32 closeAfter);
u32 StoreFileIsReady(u32 fileId);
// The four files of every catalogue row of the kind in the store's language.
void StoreFilePreloadKind(u32 kind);
void StoreFileReleaseAll();
// Tests: sees every download the set queues (the real request still goes).
void StoreFileSetDownloadHooksForTest(void (*hook)(u32 fileId));
// Tests: how many records the set holds, and whether one is open.
u32 StoreFileCount();
bool StoreFileIsOpen(u32 fileId);

// The installed text service, if any.

#include "host/win/HostTextSvc.h"

#include <atomic>

namespace host {

namespace {
std::atomic<CTextService*> g_service{nullptr};
}

void TextServiceInstall(CTextService* service) { g_service = service; }
CTextService* TextServiceGet() { return g_service; }

}  // namespace host

// The installed input-method service, if any.

#include "host/win/HostIme.h"

#include <atomic>

namespace host {

namespace {
std::atomic<CImeService*> g_service{nullptr};
}

void ImeServiceInstall(CImeService* service) { g_service = service; }
CImeService* ImeServiceGet() { return g_service; }

}  // namespace host

/*
 * Forwards start-up, shutdown and the frame step to the overhead attachments.
 */
#include "ui/store/AtPartyStart.h"

#include "ui/overhead/AtBase.h"

void AtPartyStartup() {
    AtInit();
}

void AtPartyShutdown() {
    AtShutdown();
}

void AtPartyStep(u32) {
    AtAvoidUpdate();
}

// The system object's identity and the list of systems.

#include "sound/xmix/xmix_systemi.h"

#include <cstring>

XMixSystemObject* XMixSystemListHead() {
    static XMixSystemObject head = {&head, &head, 0, 0, 0, 0, 0, 0};
    return &head;
}

void XMixSystemConstruct(XMixSystemObject* system) {
    std::memset(system, 0, sizeof(*system));
    system->next = system;
    system->previous = system;
    system->softwareFormat = kXMixFormatPcm16;
    system->sampleRate = 48000;
    system->maxInputChannels = 6;
    system->outputChannels = 2;
    system->resampleMethod = 1;
}

XMixSystemObject* XMixSystemFindByIndex(u32 index) {
    XMixSystemObject* head = XMixSystemListHead();
    for (XMixSystemObject* s = head->next; s != head; s = s->next) {
        if (s->index == index) return s;
    }
    return nullptr;
}

bool XMixSystemIsListed(const XMixSystemObject* system) {
    if (!system) return false;
    XMixSystemObject* head = XMixSystemListHead();
    for (XMixSystemObject* s = head->next; s != head; s = s->next) {
        if (s == system) return true;
    }
    return false;
}

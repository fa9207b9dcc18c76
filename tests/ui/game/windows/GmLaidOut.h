#pragma once
// A window fixture shown on the device and laid out by the content's own
// forms, for the pictures of the companion, dialog and friends windows. The
// art is flat-coloured sheets (InvWriteSheet), so a cell drawn from the
// wrong place shows.

#include <array>
#include <initializer_list>

#include "../inventory/InvFixture.h"

namespace kvtest {

template <class Fixture>
class GmLaidOut : public Fixture {
protected:
    // The sections of the content's forms whose names start with one of the
    // prefixes; the registry's windows take their places from "GmView-Dialog".
    explicit GmLaidOut(std::initializer_list<const char*> prefixes) {
        this->layOut = true;
        this->moreForms = ContentForms("GmView-Dialog");
        for (const char* p : prefixes) this->moreForms += ContentForms(p);
    }
    // Sheets of {file, width, height, cell width, cell height}.
    static void Sheets(std::initializer_list<std::array<u32, 5>> sheets) {
        for (const auto& s : sheets) InvWriteSheet(s[0], s[1], s[2], s[3], s[4]);
    }
};

}  // namespace kvtest

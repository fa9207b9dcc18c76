/*
 * Keeps the names of start-up and shutdown steps in one list, in the order they were called, until
 * a test takes them.
 */
#include "ui/overhead/AtSteps.h"

namespace {
std::vector<std::string>& Calls() {
    static std::vector<std::string> calls;
    return calls;
}
}  // namespace

void AtBaseStartup() { Calls().push_back("AtBaseStartup"); }
void AtBaseShutdown() { Calls().push_back("AtBaseShutdown"); }
void AtAvoidStartup() { Calls().push_back("AtAvoidStartup"); }
void AtAvoidShutdown() { Calls().push_back("AtAvoidShutdown"); }
void AtAvoidStep(u32 first, u32 value) {
    Calls().push_back("AtAvoidStep " + std::to_string(first) + " " + std::to_string(value));
}
void AtGlobalsStartup() { Calls().push_back("AtGlobalsStartup"); }
void AtStepsRecord(const char* step) { Calls().push_back(step); }

std::vector<std::string> AtStepsTakeForTest() {
    std::vector<std::string> out;
    // Swapping with an empty list hands the steps over and clears the record together.
    out.swap(Calls());
    return out;
}

/*
 * Tests context tables of pointer slots, one current per thread, and the default table used when a
 * thread has none. Two unowned slots get fake constructors and destructors that log to g_events,
 * so the tests can check which ones ran, in what order, and which table was current meanwhile.
 * Creating a table runs constructors unless a flag forbids it, and destroying it runs destructors
 * for slots that hold a value. Exit tears down the default table, which is tested in a child
 * process.
 */
#include "base/rtl/Prop.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

namespace {

// Slots without an owner, free for the tests.
constexpr u32 kLow = 7;
constexpr u32 kHigh = 13;

// Constructors log their slot number and destructors 100 more, so a full cycle reads 7, 13, 113,
// 107.
std::vector<u32> g_events;
PropContextTable* g_seenByConstructor;
void* g_lowSeenByHighDestructor;

void* CreateLow() {
    g_events.push_back(kLow);
    g_seenByConstructor = PropGetContextTable();
    // A made up address that the tests compare but never dereference.
    return reinterpret_cast<void*>(uintptr_t(0x70));
}
void* CreateHigh() {
    g_events.push_back(kHigh);
    return reinterpret_cast<void*>(uintptr_t(0x130));
}
void DestroyLow(void*) {
    g_events.push_back(100 + kLow);
}
void DestroyHigh(void*) {
    g_events.push_back(100 + kHigh);
    // Finds the low value only if the table being destroyed is current and its lower slots are not
    // cleared yet.
    g_lowSeenByHighDestructor = PropGet(kLow);
}

class Prop : public testing::Test {
protected:
    void SetUp() override {
        Register();
        g_events.clear();
        g_seenByConstructor = nullptr;
        g_lowSeenByHighDestructor = nullptr;
        PropSetContextTable(nullptr);
    }
    void TearDown() override {
        PropSetContextTable(nullptr);
        // Left registered, the callbacks would also run for tables that other tests in the same
        // program create.
        for (u32 slot : {kLow, kHigh}) {
            PropRegisterCreate(slot, nullptr);
            PropRegisterDestroy(slot, nullptr);
        }
    }
    static void Register() {
        PropRegisterCreate(kLow, CreateLow);
        PropRegisterCreate(kHigh, CreateHigh);
        PropRegisterDestroy(kLow, DestroyLow);
        PropRegisterDestroy(kHigh, DestroyHigh);
    }
};

TEST_F(Prop, NoConstructorFlagLeavesEverySlotZero) {
    PropContextTable* table = PropCreateContextTable(kPropNoConstructors);
    for (void* value : table->slot) EXPECT_EQ(value, nullptr);
    // The flags lack kPropInteractive, so the inverted field is 1.
    EXPECT_EQ(table->nonInteractive, 1u);
    EXPECT_TRUE(g_events.empty());
    PropDestroyContextTable(table);
    EXPECT_TRUE(g_events.empty()) << "no destructor runs for a zero slot";
}

TEST_F(Prop, ConstructorsRunInSlotOrderWithTheNewTableCurrent) {
    PropContextTable* outer = PropCreateContextTable(kPropNoConstructors);
    PropSetContextTable(outer);
    g_events.clear();

    PropContextTable* table = PropCreateContextTable(kPropInteractive);
    EXPECT_EQ(g_events, (std::vector<u32>{kLow, kHigh}));
    EXPECT_EQ(g_seenByConstructor, table);
    EXPECT_EQ(PropGetContextTable(), outer) << "the caller's table is current again";
    EXPECT_EQ(table->slot[kLow], reinterpret_cast<void*>(uintptr_t(0x70)));
    EXPECT_EQ(table->slot[kHigh], reinterpret_cast<void*>(uintptr_t(0x130)));
    EXPECT_EQ(table->nonInteractive, 0u);

    g_events.clear();
    PropDestroyContextTable(table);
    EXPECT_EQ(g_events, (std::vector<u32>{100 + kHigh, 100 + kLow}));
    EXPECT_EQ(g_lowSeenByHighDestructor, reinterpret_cast<void*>(uintptr_t(0x70)))
        << "lower slots are alive while a higher destructor runs";
    EXPECT_EQ(PropGetContextTable(), outer) << "destroying another table restores the current one";

    PropDestroyContextTable(outer);
    EXPECT_EQ(PropGetContextTable(), nullptr) << "destroying the current table leaves none";
}

TEST_F(Prop, GetAndSetFallBackToTheDefaultTable) {
    PropSet(kLow, reinterpret_cast<void*>(uintptr_t(5)));
    EXPECT_EQ(PropGet(kLow), reinterpret_cast<void*>(uintptr_t(5)));

    PropContextTable* table = PropCreateContextTable(kPropNoConstructors);
    PropSetContextTable(table);
    EXPECT_EQ(PropGet(kLow), nullptr);
    PropSet(kLow, reinterpret_cast<void*>(uintptr_t(9)));
    EXPECT_EQ(table->slot[kLow], reinterpret_cast<void*>(uintptr_t(9)));

    PropSetContextTable(nullptr);
    EXPECT_EQ(PropGet(kLow), reinterpret_cast<void*>(uintptr_t(5)));
    // Both fakes are cleared here: DestroyLow would otherwise be called for the 9, and the default
    // table, with its 5, lives on after this test.
    PropSet(kLow, nullptr);
    table->slot[kLow] = nullptr;
    PropDestroyContextTable(table);
}

TEST_F(Prop, InteractiveFlag) {
    EXPECT_EQ(PropIsInteractive(), 1u) << "a thread without a table counts as interactive";
    for (u32 flags : {kPropNoConstructors, kPropNoConstructors | kPropInteractive}) {
        PropContextTable* table = PropCreateContextTable(flags);
        PropSetContextTable(table);
        EXPECT_EQ(PropIsInteractive(), flags & kPropInteractive);
        PropSetContextTable(nullptr);
        PropDestroyContextTable(table);
    }
}

TEST_F(Prop, EveryThreadStartsWithoutATable) {
    PropContextTable* table = PropCreateContextTable(kPropNoConstructors);
    PropSetContextTable(table);
    // Starts non-null so that the check fails if the thread never writes it; join makes the write
    // visible before it is read.
    PropContextTable* seen = table;
    std::thread([&] { seen = PropGetContextTable(); }).join();
    EXPECT_EQ(seen, nullptr);
    EXPECT_EQ(PropGetContextTable(), table);
    PropSetContextTable(nullptr);
    PropDestroyContextTable(table);
}

// Writes to stderr because that is the stream EXPECT_EXIT matches against.
void DestroyAtExit(void* value) {
    std::fprintf(stderr, "destroyed %d\n", int(reinterpret_cast<uintptr_t>(value)));
}

TEST_F(Prop, ExitTearsDownTheDefaultTable) {
    // The callback and the 42 are set in the child process, so the parent's slots are unchanged.
    // The exit code stays 0 although the destructor runs during exit.
    EXPECT_EXIT(
        {
            PropRegisterDestroy(kLow, DestroyAtExit);
            PropSet(kLow, reinterpret_cast<void*>(uintptr_t(42)));
            std::exit(0);
        },
        testing::ExitedWithCode(0), "destroyed 42");
}

TEST_F(Prop, ExitWithAContextTableCurrentIsFatal) {
    // The table is left current on purpose. Exit code 1 in place of the requested 0 shows that
    // teardown turned the exit into a fatal error.
    EXPECT_EXIT(
        {
            PropSetContextTable(PropCreateContextTable(kPropNoConstructors));
            std::exit(0);
        },
        testing::ExitedWithCode(1), "Prop.cpp");
}

}  // namespace

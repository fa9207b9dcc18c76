/*
 * Checks the operating system layer against the platform itself: a critical section against a real
 * second thread, GUID bits against the version 4 layout, and user and host names against getpwuid
 * and gethostname. The tests share no state, and the names are converted to UTF-8 before they are
 * compared.
 */
#include "base/rtl/OsSys.h"

#include "base/rtl/OsStr.h"

#include <gtest/gtest.h>

#include <cstring>
#include <pwd.h>
#include <thread>
#include <unistd.h>

namespace {

TEST(OsSys, CriticalSectionIsReentrantAndExcludesOtherThreads) {
    OsCrit crit;
    OsCritInit(&crit);
    OsCritEnter(&crit);
    OsCritEnter(&crit);  // the owner may enter again
    int counter = 0;
    std::thread other([&] {
        OsCritEnter(&crit);
        counter += 10;
        OsCritLeave(&crit);
    });
    // A plain int is enough here: this thread is still inside twice, so the other one can add its
    // 10 after the second leave at the earliest.
    counter += 1;
    OsCritLeave(&crit);
    EXPECT_EQ(counter, 1) << "still held once";
    OsCritLeave(&crit);
    other.join();
    EXPECT_EQ(counter, 11);
    OsCritDelete(&crit);
}

TEST(OsSys, GuidsAreRandomVersion4) {
    u8 a[16], b[16];
    ASSERT_EQ(OsCreateGuid(a), 1u);
    ASSERT_EQ(OsCreateGuid(b), 1u);
    EXPECT_NE(std::memcmp(a, b, 16), 0);
    for (const u8* g : {a, b}) {
        EXPECT_EQ(g[7] >> 4, 4) << "version in the top nibble of the third field";
        EXPECT_EQ(g[8] >> 6, 2) << "standard variant";
    }
}

TEST(OsSys, UserAndComputerNames) {
    char16_t name[300];
    OsGetUserName(300, name);
    char utf8[600];
    OsStrToUtf8(utf8, name, sizeof(utf8));
    if (const passwd* pw = getpwuid(geteuid())) {
        EXPECT_STREQ(utf8, pw->pw_name);
    }

    char16_t host[16];
    OsGetComputerName(16, host);
    char host8[64] = {}, expect[256] = {};
    OsStrToUtf8(host8, host, sizeof(host8));
    ASSERT_EQ(gethostname(expect, sizeof(expect) - 1), 0);
    // The 16 unit buffer holds 15 characters and a terminator, so a longer host name is cut the
    // same way here.
    expect[15] = 0;
    EXPECT_STREQ(host8, expect) << "at most 15 characters";

    char16_t tiny[3] = {u'x', u'x', u'x'};
    OsGetUserName(3, tiny);
    EXPECT_EQ(tiny[2], 0) << "cut to the buffer, terminated";
}

}  // namespace

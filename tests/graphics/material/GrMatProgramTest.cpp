/*
 * Checks two registries: constant names, which map to an id and a register count, and programs,
 * which are pooled by kind and code. Each test goes in through the lookup or create calls and
 * reads the result back by id through the Ddi getters. Constants last as long as the process, so
 * those tests need a fresh process or a fresh name, while a pooled program goes when its last
 * handle is freed.
 */
#include "graphics/material/GrMatProgram.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "net/LogCapture.h"

TEST(GrMatConst, TheFirstNameEverGetsIdZeroAndNamesKeepTheirIds) {
    // A fresh process: other tests register constants too.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The child tells its result by exit code: 2 on a mismatch, 0 when the ids are 0, 0 and 1. The
    // third name differs from the first in case alone, so id 1 also shows that lookups are
    // case-sensitive.
    EXPECT_EXIT(
        {
            const u32 one = GrMatConstLookup("grOne", 1);
            const u32 again = GrMatConstLookup("grOne", 1);
            const u32 other = GrMatConstLookupVector("grone");
            if (one != 0 || again != 0 || other != 1) std::exit(2);
            std::exit(0);
        },
        testing::ExitedWithCode(0), "");
}

TEST(GrMatConst, AConflictingRegisterCountIsLoggedOnceAndTheSmallerKept) {
    // Constant names and their ids last as long as the process: each run takes a new name.
    static u32 run = 0;
    const std::string name = "testMatrixConflict" + std::to_string(run++);
    kvtest::LogCapture log;
    const u32 id = GrMatConstLookup(name.c_str(), 4);
    EXPECT_EQ(GrMatConstLookup(name.c_str(), 1), id);
    // The kept count is now 1, so this repeat no longer conflicts and the log count below stays at
    // 1.
    EXPECT_EQ(GrMatConstLookup(name.c_str(), 1), id);
    EXPECT_EQ(GrMatConstGetRegisterCount(id), 1u);
    EXPECT_EQ(log.Count("Constant " + name + " already specified as 4 registers not 1."), 1u);
    EXPECT_EQ(DdiConstantGetName(id), name);
    EXPECT_STREQ(DdiConstantGetName(0xFFFFFFu), "");
}

TEST(GrMatProgram, ProgramsWithEqualCodeShareOneObjectAndTheFirstNames) {
    const u32 code[] = {0xFFFE0101, 7, 8};
    const char* first[] = {"a", "b"};
    const char* second[] = {"c"};
    HGrMaterialProgram p1 = GrMaterialProgramCreate(1, sizeof code, code, 2, first);
    // Passes one name where p1 passed two. The object is found by its code, so "c" is ignored and
    // the names stay "a" and "b".
    HGrMaterialProgram p2 = GrMaterialProgramCreate(1, sizeof code, code, 1, second);
    HGrMaterialProgram pixel = GrMaterialProgramCreate(0, sizeof code, code, 0, nullptr);
    CIGrMaterialProgram* a = GrMaterialProgramFromHandle(p1);
    EXPECT_EQ(a, GrMaterialProgramFromHandle(p2));
    // The same bytes under kind 0 do not match the kind 1 object, so the kind is part of the key.
    EXPECT_NE(a, GrMaterialProgramFromHandle(pixel));
    EXPECT_EQ(a->IdType(), u32(GR_ID_PROGRAM_B));
    EXPECT_EQ(GrMaterialProgramFromHandle(pixel)->IdType(), u32(GR_ID_PROGRAM_A));

    u32 size = 0, count = 9;
    const void* bytes = nullptr;
    const char* const* names = nullptr;
    DdiProgramGetData2(a->Id(), &size, &bytes, &count, &names);
    EXPECT_EQ(size, sizeof code);
    EXPECT_EQ(std::memcmp(bytes, code, size), 0);
    ASSERT_EQ(count, 2u);
    EXPECT_STREQ(names[1], "b");
    DdiProgramGetData(GrMaterialProgramFromHandle(pixel)->Id(), &size, &bytes, &count, &names);
    EXPECT_EQ(count, 0u);
    EXPECT_DEATH(DdiProgramGetData(0, &size, &bytes, &count, &names), "");

    // p1 and p2 each hold a reference to the one object, so both must go before its names are
    // forgotten.
    HandleFree(p1);
    HandleFree(p2);
    HandleFree(pixel);
    // The last reference gone, a new program with the same code is a new object.
    HGrMaterialProgram p3 = GrMaterialProgramCreate(1, sizeof code, code, 1, second);
    DdiProgramGetData2(GrMaterialProgramFromHandle(p3)->Id(), &size, &bytes, &count, &names);
    ASSERT_EQ(count, 1u);
    EXPECT_STREQ(names[0], "c");
    HandleFree(p3);
}

#pragma once

// Where the test data lies; each test binary defines it in a file of its own.
extern "C" const char kvTestDataDir[];
#define KV_TEST_DATA kvTestDataDir

#pragma once

// A path kv_test_paths gave the binary, by the name of its macro
// (KV_CONTENT_SET and the like stand for this call).
extern "C" const char* KvTestPath(const char* key);

// The message feed of the client tests hooks the socket layer process-wide:
// once it is closed, a real connection made later in the same process still
// reaches the server and logs in.

#include "CliFeed.h"
#include "net/GcApiWorld.h"

namespace {

using namespace kvtest;

class CliFeedThenApiTest : public GcApiTest {
protected:
    void SetUp() override {
        CliFeed feed;
        feed.Open();
        feed.Close();
        GcApiTest::SetUp();
    }
};

TEST_F(CliFeedThenApiTest, TheApiConnectsAndLogsInAfterAFeedWasClosed) {
    LogIn();
}

}  // namespace

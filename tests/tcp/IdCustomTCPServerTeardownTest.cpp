#include "tcp/IdCustomTCPServer.h"
#include "tcp/IdSchedulerOfThreadDefault.h"
#include "io/IdSocketHandle.h"
#include "rtl/Exception.h"

#include <gtest/gtest.h>

namespace {

// A scheduler whose threads end, but which then raises as if they had not.
class TFailingStopScheduler : public TIdSchedulerOfThreadDefault {
public:
  TFailingStopScheduler() : TIdSchedulerOfThreadDefault(nullptr) {}
  void TerminateAllYarns() override {
    TIdSchedulerOfThreadDefault::TerminateAllYarns();
    throw Exception(u"The threads did not end.");
  }
};

// A stop that raises reaches whoever stops the server, but never leaves its destructor (which
// would end the program).
TEST(IdCustomTCPServerTeardown, AFailingStopRaisesToItsCallerButNotOutOfTheDestructor) {
  TFailingStopScheduler LScheduler;
  {
    TIdCustomTCPServer LServer(nullptr);
    LServer.Bindings().Add()->SetIP(u"127.0.0.1");
    LServer.SetScheduler(&LScheduler);
    LServer.SetActive(true);
    EXPECT_THROW(LServer.SetActive(false), Exception);
    LServer.SetActive(true);
  }
  SUCCEED() << "the destructor stopped the server and kept the failure in";
}

}  // namespace

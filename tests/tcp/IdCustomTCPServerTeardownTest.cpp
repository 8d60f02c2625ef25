// SPDX-License-Identifier: Apache-2.0
#include "tcp/IdCustomTCPServer.h"
#include "tcp/IdSchedulerOfThreadDefault.h"
#include "io/IdSocketHandle.h"
#include "io/IdIOHandler.h"
#include "rtl/Exception.h"
#include "support/RawClient.h"
#include "support/Wait.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <type_traits>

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
    TIdServer<TIdCustomTCPServer> LServer(nullptr);
    LServer.Bindings().Add()->SetIP(u"127.0.0.1");
    LServer.SetScheduler(&LScheduler);
    LServer.SetActive(true);
    EXPECT_THROW(LServer.SetActive(false), Exception);
    LServer.SetActive(true);
  }
  SUCCEED() << "the destructor stopped the server and kept the failure in";
}

// A server class that does nothing about its own teardown. Its connections use a member
// of its own, which notes, as it goes, whether a connection was still being served.
class TPlainServer : public TIdCustomTCPServer {
public:
  using TIdCustomTCPServer::TIdCustomTCPServer;

  struct TServing {
    std::atomic<int> Count{0};
    bool* ServingWhenGone = nullptr;
    ~TServing() { *ServingWhenGone = Count.load() != 0; }
  };
  TServing FServing;

protected:
  bool ExecuteConnection(TIdContext* AContext) override {
    ++FServing.Count;
    TIdIOHandler* LIOHandler = AContext->Connection()->IOHandler();
    try {
      // Blocks until the stop closes the connection.
      LIOHandler->ReadLn();
    } catch (...) {
      --FServing.Count;
      throw;
    }
    --FServing.Count;
    return false;
  }
};

// Only the server object that stops itself can be made of it.
static_assert(std::is_abstract_v<TPlainServer>);

TEST(IdCustomTCPServerTeardown, ASubclassThatDoesNothingIsStoppedBeforeItsMembersGo) {
  bool LServingWhenGone = true;
  auto LServer = std::make_unique<TIdServer<TPlainServer>>();
  LServer->FServing.ServingWhenGone = &LServingWhenGone;
  LServer->SetDefaultPort(0);
  LServer->Bindings().Add()->SetIP(u"127.0.0.1");
  LServer->SetActive(true);
  support::TRawClient LClient(LServer->Bindings().Items(0)->Port());
  ASSERT_TRUE(LClient.Connected());
  ASSERT_TRUE(support::WaitUntil([&] { return LServer->FServing.Count.load() == 1; }));
  LServer.reset();
  EXPECT_FALSE(LServingWhenGone);
}

}  // namespace

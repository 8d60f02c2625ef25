// SPDX-License-Identifier: Apache-2.0
#pragma once
// A socket I/O handler on a real loopback connection, for the handler tests of every
// platform: the server end is accepted the way the server does it, the peer is a plain socket
// of the system that the test controls.
#include "io/IdIOHandlerStack.h"
#include "io/IdSocketHandle.h"
#include "support/TestSocket.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>

class TIOHandlerSocketFixture : public ::testing::Test {
protected:
  static constexpr std::chrono::seconds PeerWait{30};

  void SetUp() override {
    FListener.SetIP(u"127.0.0.1");
    FListener.AllocateSocket();
    FListener.Bind();
    FListener.Listen(1);
    ASSERT_TRUE(FPeer.Connect("127.0.0.1", FListener.Port(), nullptr, 0, Deadline()));
    FHandler.Open();
    ASSERT_TRUE(FHandler.Binding()->Accept(FListener));
    FHandler.AfterAccept();
  }

  void TearDown() override { ClosePeer(); }

  static support::TDeadline Deadline() { return std::chrono::steady_clock::now() + PeerWait; }

  void PeerSend(const std::string& AData) { ASSERT_TRUE(FPeer.SendAll(AData.data(), AData.size(), Deadline())); }

  // Reads until ACount bytes came, the handler's side closed, or the peer's wait passed.
  std::string PeerReceive(std::size_t ACount) {
    const support::TDeadline LDeadline = Deadline();
    std::string LResult;
    char LBlock[65536];
    while (LResult.size() < ACount) {
      const long LCount = FPeer.ReceiveBefore(LBlock, std::min(sizeof LBlock, ACount - LResult.size()), LDeadline);
      if (LCount <= 0) break;
      LResult.append(LBlock, static_cast<std::size_t>(LCount));
    }
    return LResult;
  }

  void ClosePeer() { FPeer.Close(); }

  // A close that sends a reset instead of an orderly end.
  void ResetPeer() {
    FPeer.ResetOnClose();
    FPeer.Close();
  }

  TIdSocketHandle FListener;
  TIdIOHandlerStack FHandler;
  support::TTestSocket FPeer;
};

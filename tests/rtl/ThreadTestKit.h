// SPDX-License-Identifier: Apache-2.0
#pragma once
// A thread whose body is a function, for the thread tests of every platform.
#include "rtl/Thread.h"
#include "support/Wait.h"

#include <functional>

// Runs a function as its body; everything it touches lives outside the thread object.
class TFunctionThread : public TThread {
public:
  explicit TFunctionThread(std::function<void(TFunctionThread&)> ABody, std::size_t AStackSize = 0)
      : TThread(AStackSize), FBody(std::move(ABody)) {}
  ~TFunctionThread() override {
    if (!FreeOnTerminate()) support::JoinWithin(*this);  // FBody must outlive the running body
    if (FOnDestroy) FOnDestroy();
  }
  std::function<void()> FOnDestroy;

protected:
  void Execute() override { FBody(*this); }

private:
  std::function<void(TFunctionThread&)> FBody;
};

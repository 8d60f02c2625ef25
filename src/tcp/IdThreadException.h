// SPDX-License-Identifier: Apache-2.0
#pragma once
// The failures of threads and of the schedulers that hand them out.
#include "io/IdException.h"

#include <utility>

// Two families of failure, one for schedulers and one for threads, each with a specific case
// beneath it, so a handler may catch the case, its family or EIdException. The text travels up the
// constructors to that base.
class EIdSchedulerException : public EIdException {
public:
  explicit EIdSchedulerException(String AMessage) : EIdException(std::move(AMessage)) {}
};

class EIdSchedulerMaxThreadsExceeded : public EIdSchedulerException {
public:
  EIdSchedulerMaxThreadsExceeded()
      : EIdSchedulerException(u"The maximum number of threads for this scheduler is exceeded.") {}
  explicit EIdSchedulerMaxThreadsExceeded(String AMessage) : EIdSchedulerException(std::move(AMessage)) {}
};

class EIdThreadException : public EIdException {
public:
  explicit EIdThreadException(String AMessage) : EIdException(std::move(AMessage)) {}
};

class EIdThreadTerminateAndWaitFor : public EIdThreadException {
public:
  // The text for a caller that would wait on a thread which frees itself, where the object could
  // vanish during the wait.
  EIdThreadTerminateAndWaitFor() : EIdThreadException(u"Cannot call TerminateAndWaitFor on FreeAndTerminate threads") {}
  explicit EIdThreadTerminateAndWaitFor(String AMessage) : EIdThreadException(std::move(AMessage)) {}
};

// SPDX-License-Identifier: Apache-2.0
#pragma once
// The connections that wait for the first byte of a request (accepted ones that have sent
// nothing yet, kept ones between requests), oldest first, so that the server can close one
// when a new connection needs its place.
#include <mutex>

class TIdContext;

class TIdIdleConnections {
public:
  // One connection's place in the list; it lives in the connection's request cycle.
  class TEntry {
  public:
    explicit TEntry(TIdContext* AContext) : FContext(AContext) {}
    TEntry(const TEntry&) = delete;
    TEntry& operator=(const TEntry&) = delete;

  private:
    friend class TIdIdleConnections;
    TIdContext* FContext;
    TEntry* FPrevious = nullptr;
    TEntry* FNext = nullptr;
    bool FListed = false;
    bool FClosed = false;
  };

  TIdIdleConnections() = default;
  TIdIdleConnections(const TIdIdleConnections&) = delete;
  TIdIdleConnections& operator=(const TIdIdleConnections&) = delete;

  // The connection waits for a request from now on; it goes to the end of the list.
  void Enter(TEntry& AEntry);
  // The wait is over; false when the connection was closed while it waited (whatever the
  // wait itself answered, the connection is gone).
  bool Leave(TEntry& AEntry);
  // Closes the socket of the connection that has waited longest, which wakes its wait;
  // false when none waits.
  bool CloseOldest();
  // How many connections wait now.
  int Count();

private:
  void Unlink(TEntry& AEntry);

  std::mutex FLock;
  TEntry* FFirst = nullptr;
  TEntry* FLast = nullptr;
  int FCount = 0;
};

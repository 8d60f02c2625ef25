// SPDX-License-Identifier: Apache-2.0
#pragma once
// What the Windows stack knows of closes from other threads, for the other Windows socket code.
#include "io/IdStack.h"

// True from a close's shutdown of the socket until its release. The close also cancels
// the calls inside the socket, but a cancellation that lands while a call is still being
// set up can be lost; so a call that may wait long waits in slices of ShutdownCheckMs
// and looks here between them.
bool IsShutDownByClose(TIdStackSocketHandle ASocket);
constexpr int ShutdownCheckMs = 250;
// The error a call reports when a close from another thread cancelled it: the socket
// was shut down under it.
int ErrorOfCancelledCall(int AErrorCode);

// SPDX-License-Identifier: Apache-2.0
#pragma once
// The server set up exactly as the window runs it, so the benchmark host and the tests drive
// what a user's browser meets.
#include "rtl/String.h"

class TIdHTTPServer;

// Listens on the loopback addresses at the server's DefaultPort (::1 only where the machine has
// it; bindings already there are kept), leaves every other setting at its default, and answers
// OnCommandGet from ATourFolder (no trailing separator) with ServeTourRequest. Call it while the
// server is inactive: the running connection threads read the handler.
void SetUpTourServer(TIdHTTPServer& AServer, const String& ATourFolder);

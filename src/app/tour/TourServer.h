// SPDX-License-Identifier: Apache-2.0
#pragma once
// The server set up exactly as the window runs it, so the benchmark host and the tests drive
// what a user's browser meets.
#include "app/tour/TourHeaders.h"
#include "tcp/IdCustomTCPServer.h"
#include "rtl/String.h"

#include <functional>

class TIdHTTPServer;

// Why a file the tour asked for was not served.
enum TFileLack { flMissing, flUnreadable };

// What the program tells the server about the tour it serves.
struct TTourSetup {
  // The tour's folder, without a trailing separator.
  String Folder;
  // The start page's file name in the folder, which "/" answers; empty for "index.html".
  String StartPage = {};
  // Told once, while the server is set up, of each part of the tour's set-up that is left
  // out (a line of its "_headers" file); unassigned, nothing is told.
  TTourSetupWarningEvent OnSetupWarning = nullptr;
  // Called on a connection thread for every GET or HEAD of a file that is not in the tour
  // (answered 404) or that cannot be opened (answered 500), with the request's path inside
  // the tour; never for "/favicon.ico", which browsers ask of every site. It must return at
  // once: the connection waits for it.
  std::function<void(const String& ADocument, TFileLack ALack)> OnMissingFile{};
  // Called on a connection or listener thread with the message, on one line, of a
  // connection that failed or could not be accepted; never for a peer that went away or was
  // too slow, nor for a connection the server's stop closed. It must return at once.
  std::function<void(const String& AMessage)> OnConnectionFailure{};
  // Called on the thread that stops the server when the stop gave up waiting for requests
  // still in the handler (a file on a drive that went away), with what it left behind.
  std::function<void(const TIdStopTimeout& AReport)> OnStopTimeout{};
};

// Raises the process's descriptor limit as far as the system allows, listens on the loopback
// addresses at the server's DefaultPort (::1 only where the machine has it; bindings already
// there are kept) with a listen queue of 511, keeps connections alive with Nagle's algorithm
// off, holds as many connections as the descriptor limit allows (TourConnectionBudget; idle
// ones give way to new ones), bounds what a client may send and how long it may take (a small
// request body is read and dropped, a larger one refused) and how long it may leave an answer
// untaken, and answers OnCommandGet and OnCommandOther from the tour's folder with
// ServeTourRequest, adding the headers of the tour's "_headers" file (read here, once) to the
// answers whose path its rules match; every other setting keeps its default. The tour's
// reports go to OnException, OnListenException and OnStopTimeout.
// Call it while the server is inactive: the running connection threads read the handler.
void SetUpTourServer(TIdHTTPServer& AServer, const TTourSetup& ATour);

// Starts the server set up so, a binding left at port 0 taking the first one's port, since
// the tour's address names "localhost", which is either loopback address. With DefaultPort 0
// the port is the system's choice, free on the first address only; when another program holds
// it on ::1, the system chooses again, a few times. Any other port is that one alone. Raises
// EIdCouldNotBindSocket when it, or every choice, is taken.
void StartTourServer(TIdHTTPServer& AServer);

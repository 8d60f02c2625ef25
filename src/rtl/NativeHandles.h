// SPDX-License-Identifier: Apache-2.0
#pragma once
// The system's handle types: the one place that names them for each platform.
#ifdef _WIN32
using TNativeThread = void*;               // HANDLE
using TNativeFile = void*;                 // HANDLE
using TNativeSocket = unsigned long long;  // SOCKET
#else
#include <pthread.h>
using TNativeThread = pthread_t;
using TNativeFile = int;    // a file descriptor
using TNativeSocket = int;  // a socket descriptor
#endif

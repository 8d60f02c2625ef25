#pragma once
// The system's handle types: the one place that names them for each platform.
#ifdef _WIN32
using TNativeThread = void*;  // HANDLE
using TNativeFile = void*;    // HANDLE
#else
#include <pthread.h>
using TNativeThread = pthread_t;
using TNativeFile = int;  // a file descriptor
#endif

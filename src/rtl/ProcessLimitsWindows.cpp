#include "rtl/ProcessLimits.h"

// Sockets are handles, which have no per-process limit to raise.
void RaiseDescriptorLimit() {}

// SPDX-License-Identifier: Apache-2.0
#include "tcp/IdScheduler.h"

#include "tcp/IdYarn.h"

// Drops the yarn from the active list without freeing it.
void TIdScheduler::ReleaseYarn(TIdYarn* AYarn) { FActiveYarns.Remove(AYarn); }

// SPDX-License-Identifier: Apache-2.0
#pragma once
// Limits the system sets on this process.

// Every connection a server holds costs a descriptor, and desktop sessions start programs
// with a soft limit of 1,024 under a far higher hard one: the soft limit goes up to the
// hard one. Systems without such a limit on sockets (Windows) leave it alone.
void RaiseDescriptorLimit();

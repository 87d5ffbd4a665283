#pragma once
// A process that runs threads may only fork while none of them is inside the
// memory allocator: the child would inherit its lock held for ever. The
// folder listers hold this guard shared while they work; a fork takes it
// alone, so the child starts with no other thread half way through a call.

#include <shared_mutex>

inline std::shared_mutex ForkGuard;

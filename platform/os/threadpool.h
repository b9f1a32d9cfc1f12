// A small pool of worker threads for the pixel loops of large images. Work is handed out as
// numbered items (bands of rows); the calling thread works on its own job too, so a job always
// finishes even when no worker can start (after a fork, with a count of 1, or when the system
// refuses a thread: an address-space or process limit). A refused start is not tried again on
// every call: the next attempts wait for more and more calls.
#pragma once

#include <cstdint>
#include <functional>

namespace vellum {

// The processors this process may run on (its affinity mask), at least 1.
int32_t AvailableCores();

// The thread count the platform's own loops use (zeroing large blocks of memory): the library's
// global ThreadCount setting, which sets it. Defaults to AvailableCores().
int32_t PlatformThreads();
void SetPlatformThreads(int32_t Threads);

// Runs Body(i) for every i in 0 .. Count - 1 on at most Threads threads, the caller's among them,
// and returns when every item has run. Items run in no particular order and each exactly once.
// Called from inside an item, it runs the items itself, one after another. When bodies throw, the
// remaining items still run and the first exception is rethrown here.
void ParallelFor(int32_t Count, int32_t Threads, const std::function<void(int32_t)>& Body);

// Tests make worker starts fail as the system does (std::system_error) through this hook, which
// is consulted before every start and answers true to refuse it; nullptr (the default) turns it
// off. Setting it also forgets earlier refusals, so that the next call tries again.
using TThreadStartFailureHook = std::function<bool()>;
void SetThreadStartFailureHook(TThreadStartFailureHook Hook);

}  // namespace vellum

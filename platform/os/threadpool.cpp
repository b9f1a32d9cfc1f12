#include "platform/os/threadpool.h"

#include <sched.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>
#include <vector>

namespace vellum {

namespace {

struct TJob {
  const std::function<void(int32_t)>* Body = nullptr;
  int32_t Count = 0;
  std::atomic<int32_t> Next{0};
  std::atomic<int32_t> Left{0};
  std::mutex Lock;
  std::condition_variable Done;
  std::exception_ptr Error;

  // Claims and runs items until none is left.
  void Work() {
    // Each fetch_add claims one index: with Count 3 the claims give 0, 1 and 2, and a thread that
    // gets 3 or more leaves without touching Body.
    for (int32_t i; (i = Next.fetch_add(1, std::memory_order_relaxed)) < Count;) {
      try {
        (*Body)(i);
      } catch (...) {
        std::lock_guard<std::mutex> g(Lock);
        if (!Error) Error = std::current_exception();
      }
      if (Left.fetch_sub(1, std::memory_order_acq_rel) == 1) {
        // Taking Lock keeps this notify from falling between the waiter's test of Left and its
        // sleep, where the wakeup would be lost.
        std::lock_guard<std::mutex> g(Lock);
        Done.notify_all();
      }
    }
  }
};

thread_local bool tInsideItem = false;

class TPool {
 public:
  ~TPool() {
    {
      std::lock_guard<std::mutex> g(fLock);
      fStop = true;
    }
    fWake.notify_all();
    for (std::thread& t : fWorkers) t.join();
  }

  // Hands Helpers tokens of the job to the workers, starting workers as needed. Whatever cannot be
  // had (a thread, room in the queue) means fewer helpers: the caller does the rest.
  void Post(const std::shared_ptr<TJob>& Job, int32_t Helpers) {
    std::lock_guard<std::mutex> g(fLock);
    ++fPosts;
    while (static_cast<int32_t>(fWorkers.size()) < Helpers && fPosts >= fNextStartAt) {
      try {
        if (fStartFailure && fStartFailure())
          throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
        fWorkers.emplace_back([this] { Run(); });
        fStartBackoff = kFirstStartBackoff;
      } catch (...) {
        // Refused once, a start is refused again for a while: wait twice as many calls each time.
        fNextStartAt = fPosts + fStartBackoff;
        fStartBackoff = std::min<uint64_t>(fStartBackoff * 2, kMaxStartBackoff);
        break;
      }
    }
    try {
      for (int32_t i = 0; i < Helpers; ++i) fQueue.push_back(Job);
    } catch (...) {
    }
    fWake.notify_all();
  }

  void SetStartFailureHook(TThreadStartFailureHook Hook) {
    std::lock_guard<std::mutex> g(fLock);
    fStartFailure = std::move(Hook);
    fNextStartAt = 0;
    fStartBackoff = kFirstStartBackoff;
  }

 private:
  void Run() {
    // Set for the worker's whole life, so a ParallelFor called inside an item runs inline instead
    // of waiting on the pool.
    tInsideItem = true;
    for (;;) {
      std::shared_ptr<TJob> job;
      {
        std::unique_lock<std::mutex> g(fLock);
        fWake.wait(g, [this] { return fStop || !fQueue.empty(); });
        if (fStop) return;
        job = std::move(fQueue.front());
        fQueue.pop_front();
      }
      job->Work();
    }
  }

  std::mutex fLock;
  std::condition_variable fWake;
  std::deque<std::shared_ptr<TJob>> fQueue;
  std::vector<std::thread> fWorkers;
  bool fStop = false;
  // Calls of Post so far, the first call that may start a worker, and the calls to wait after the
  // next refusal.
  static constexpr uint64_t kFirstStartBackoff = 2, kMaxStartBackoff = 1024;
  uint64_t fPosts = 0;
  uint64_t fNextStartAt = 0;
  uint64_t fStartBackoff = kFirstStartBackoff;
  TThreadStartFailureHook fStartFailure;
};

TPool& Pool() {
  static TPool pool;
  return pool;
}

}  // namespace

namespace {
std::atomic<int32_t> gPlatformThreads{0};
}

int32_t PlatformThreads() {
  const int32_t t = gPlatformThreads.load(std::memory_order_relaxed);
  // Zero or a negative setting means one thread per available core.
  return t > 0 ? t : AvailableCores();
}

void SetPlatformThreads(int32_t Threads) {
  gPlatformThreads.store(Threads, std::memory_order_relaxed);
}

int32_t AvailableCores() {
  cpu_set_t set;
  if (sched_getaffinity(0, sizeof set, &set) == 0) return std::max(1, CPU_COUNT(&set));
  return std::max(1, static_cast<int32_t>(std::thread::hardware_concurrency()));
}

void SetThreadStartFailureHook(TThreadStartFailureHook Hook) {
  Pool().SetStartFailureHook(std::move(Hook));
}

void ParallelFor(int32_t Count, int32_t Threads, const std::function<void(int32_t)>& Body) {
  if (Count <= 0) return;
  auto here = [&] {
    std::exception_ptr error;
    for (int32_t i = 0; i < Count; ++i) {
      try {
        Body(i);
      } catch (...) {
        if (!error) error = std::current_exception();
      }
    }
    if (error) std::rethrow_exception(error);
  };
  const int32_t threads = std::min(Threads, Count);
  if (threads <= 1 || tInsideItem) return here();
  std::shared_ptr<TJob> job;
  try {
    job = std::make_shared<TJob>();
  } catch (const std::bad_alloc&) {
    return here();
  }
  job->Body = &Body;
  job->Count = Count;
  job->Left.store(Count, std::memory_order_relaxed);
  Pool().Post(job, threads - 1);
  tInsideItem = true;
  job->Work();
  tInsideItem = false;
  {
    std::unique_lock<std::mutex> g(job->Lock);
    job->Done.wait(g, [&] { return job->Left.load(std::memory_order_acquire) == 0; });
  }
  // Tokens still queued only find the job finished; Body is not touched again.
  if (job->Error) std::rethrow_exception(job->Error);
}

}  // namespace vellum

/*
 * Asks getrandom for four bytes without blocking, and otherwise mixes clock ticks with the process
 * id shifted into the upper half.
 */
#include "platform/os/random.h"

#include <sys/random.h>
#include <unistd.h>

#include <chrono>

namespace vellum {

uint32_t RandomSeed() {
  uint32_t seed = 0;
  if (getrandom(&seed, sizeof seed, GRND_NONBLOCK) == static_cast<ssize_t>(sizeof seed))
    return seed;
  auto ticks = std::chrono::steady_clock::now().time_since_epoch().count();
  return static_cast<uint32_t>(ticks) ^ (static_cast<uint32_t>(getpid()) << 16);
}

}  // namespace vellum

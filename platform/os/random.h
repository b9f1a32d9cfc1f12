// The platform's pseudo-random generator: a 32-bit linear congruential generator. Each user keeps
// its own generator object, so sequences are reproducible from a seed and nothing is shared.
#pragma once

#include <cstdint>

namespace vellum {

class TLinearCongruential {
 public:
  explicit TLinearCongruential(uint32_t Seed = 0) : fSeed(Seed) {}

  uint32_t Seed() const { return fSeed; }
  void SetSeed(uint32_t Value) { fSeed = Value; }
  // Advances the seed (seed * 0x08088405 + 1, modulo 2^32) and returns a draw in [0, Range): the
  // high 32 bits of seed * Range. A Range of 0 gives 0.
  uint32_t Next(uint32_t Range) {
    fSeed = fSeed * 0x08088405u + 1u;
    return static_cast<uint32_t>((static_cast<uint64_t>(fSeed) * Range) >> 32);
  }

 private:
  uint32_t fSeed;
};

// A seed from the operating system's entropy source (falls back to the clock and process id).
uint32_t RandomSeed();

}  // namespace vellum

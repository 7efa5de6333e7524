/*
 * Supplies the process-wide RandomSource. Random() reads an atomic pointer on every call: a source
 * installed by tests when one is set, otherwise a system source built on first use.
 */
#include "internal/core/random.hpp"

#include <atomic>
#include <mutex>
#include <random>

#include "internal/platform/random.hpp"

namespace core {
namespace {

class SystemRandom : public RandomSource {
 public:
  bool Bytes(std::span<unsigned char> out) override { return platform::FillRandom(out).has_value(); }

  std::size_t Below(std::size_t n) override {
    std::lock_guard lock(mu_);
    // The lock serialises access to the shared engine; the distribution's bounds are inclusive, so
    // 0 to n-1 gives [0, n).
    return std::uniform_int_distribution<std::size_t>(0, n - 1)(engine_);
  }

 private:
  static std::uint64_t Seed() {
    std::uint64_t seed = 0;
    unsigned char bytes[sizeof seed];
    if (platform::FillRandom(bytes)) {
      // The eight platform bytes are packed most-significant first into the seed; random_device is
      // used only when the platform call fails.
      for (unsigned char b : bytes) seed = seed << 8 | b;
    } else {
      seed = std::random_device{}();
    }
    return seed;
  }

  std::mutex mu_;
  std::mt19937_64 engine_{Seed()};  // guarded by mu_
};

SystemRandom& System() {
  static SystemRandom source;
  return source;
}

std::atomic<RandomSource*> override_source{nullptr};

}  // namespace

RandomSource& Random() {
  RandomSource* r = override_source.load();
  return r != nullptr ? *r : System();
}

void SetRandomForTesting(RandomSource* source) { override_source.store(source); }

}  // namespace core

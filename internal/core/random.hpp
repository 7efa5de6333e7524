#pragma once
// The randomness of configuration building (control secrets, short-id choices),
// behind one process-wide source so tests can make builds repeatable.

#include <cstddef>
#include <span>

namespace core {

class RandomSource {
 public:
  virtual ~RandomSource() = default;
  // Cryptographically random bytes; false when the source failed.
  virtual bool Bytes(std::span<unsigned char> out) = 0;
  // A uniformly chosen number in [0, n), n > 0. Safe for concurrent use.
  virtual std::size_t Below(std::size_t n) = 0;
};

RandomSource& Random();
// Replaces the process-wide source (nullptr restores the system one).
void SetRandomForTesting(RandomSource* source);

}  // namespace core

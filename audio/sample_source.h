// What a sound renderer offers a file writer or an audio callback: mono
// samples, block by block, in order.
#pragma once

#include <cstddef>

namespace zandrel {

class TSampleSource {
 public:
  virtual ~TSampleSource() = default;
  // Fills out with up to count samples (-1..1); returns how many. Fewer than
  // count only at the end; 0 once the sound is over.
  virtual std::size_t Render(float* out, std::size_t count) = 0;
};

}  // namespace zandrel

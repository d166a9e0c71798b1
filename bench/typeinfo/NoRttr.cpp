// The executable without the comparison library: no RTTR benchmarks to register.

#include "BenchSupport.h"

namespace bench {

void RegisterRttrBenchmarks() {}

}  // namespace bench

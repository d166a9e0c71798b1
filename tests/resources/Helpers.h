// Helpers of the resources suite: the little-endian field writers and readers the formats
// use (for patching images), and the shared test support.
#pragma once

#include <keel/resources/Bytes.h>
#include "support/TestUtil.h"

namespace keel::test {

using bytes::ReadU32;
using bytes::SetU16;
using bytes::SetU32;

}  // namespace keel::test

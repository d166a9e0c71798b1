// Applying a binary form description: glue between the binary reader and the loader.
// Holds no format knowledge of its own.
#include "components/FormReader.h"

#include "components/BinaryForm.h"
#include "components/FormLoader.h"

namespace keel {

void ApplyForm(TComponent* Root, std::span<const std::byte> Binary) { ApplyFormTree(Root, ReadBinaryForm(Binary)); }

}  // namespace keel

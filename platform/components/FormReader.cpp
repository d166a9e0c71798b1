// Applying a binary form description: glue between the binary reader and the loader.
// Holds no format knowledge of its own.
#include <keel/components/FormReader.h>

#include <keel/components/BinaryForm.h>
#include <keel/components/FormLoader.h>

namespace keel {

void ApplyForm(TComponent* Root, std::span<const std::byte> Binary) { ApplyFormTree(Root, ReadBinaryForm(Binary)); }

}  // namespace keel

// Applying form descriptions to components: reads the binary format, sets published
// properties through the type information, binds event handlers by name through the
// root's published-method listing, and creates owned child components by class name.
#pragma once

#include <cstddef>
#include <span>

#include <keel/components/Component.h>

namespace keel {

// Applies a binary form description to Root. The description's class must be Root's.
// Raises EReadError ("Error reading Form1.Colr: Property Colr does not exist") naming the
// object and property path, or the byte offset for a malformed description.
void ApplyForm(TComponent* Root, std::span<const std::byte> Binary);

// Loads the form description named after Root's class in capitals (TForm1 -> TFORM1)
// from the executable's resources and applies it. EResNotFound "Resource TForm1 not
// found" (with the class name) when the executable has none.
void ReadComponentResource(TComponent* Root);

}  // namespace keel

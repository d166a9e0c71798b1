// Loading a component's form description from the executable's resources. Kept apart
// from the reader so that programs that only compile or decompile forms do not pull in
// the resource section.
#include <keel/components/FormReader.h>
#include <keel/objects/Exceptions.h>
#include <keel/resources/Resources.h>

namespace keel {

void ReadComponentResource(TComponent* Root) {
    if (Root == nullptr) throw EReadError("Error reading form: no root component");
    // Resource names are found without regard to case: TForm1's is TFORM1.
    std::optional<std::span<const std::byte>> Data = LookupResource(KResourceForm, Root->ClassName());
    if (!Data) throw EResNotFound(Format("Resource %s not found", {Root->ClassName()}));
    ApplyForm(Root, *Data);
}

}  // namespace keel

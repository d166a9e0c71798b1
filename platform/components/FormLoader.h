// Applies a form tree to a root component through the type information: published
// properties only, events bound by name through the root's published methods, child
// components created by class name. Parses nothing itself (BinaryForm.h does).
#pragma once

#include <keel/components/Component.h>
#include <keel/components/FormTree.h>

namespace keel {

// EReadError "Error reading Form1.Font.Colr: Property Colr does not exist" on the first
// fault; what was applied before it stays applied, and the loading mark is cleared.
void ApplyFormTree(TComponent* Root, const TFormObject& Form);
// Sets each published field of Root's class named like a component Root owns, and able to
// hold it, to that component (so that Root's code reaches Label1 as a field). ApplyFormTree
// does it at its end, unless Root is still being constructed: then Root calls it once its
// constructors have finished (a field of a derived class is not there before).
void BindComponentFields(TComponent* Root);

}  // namespace keel

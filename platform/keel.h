// Everything a program written on keel uses, in one header: the object model and its
// exceptions, type descriptions (KEEL_CLASS, KEEL_DESCRIBE and the member macros),
// resources embedded in the executable and their version information, components,
// colours and fonts, controls, forms and the application object, the standard controls
// (label, button, check box, edit box) and the timer.
//
//   #include <keel/keel.h>
//
// The back-end interface (<keel/backend/Backend.h>, the null back end) and the form text
// tools (<keel/components/FormText.h>) are for tests and tools and are included on their
// own.
#pragma once

#include <keel/objects/Exceptions.h>
#include <keel/objects/Object.h>
#include <keel/objects/System.h>
#include <keel/typeinfo/TypeInfo.h>
#include <keel/typeinfo/Describe.h>
#include <keel/resources/Resources.h>
#include <keel/resources/VersionInfo.h>
#include <keel/resources/Icon.h>
#include <keel/components/Component.h>
#include <keel/graphics/Graphics.h>
#include <keel/forms/Controls.h>
#include <keel/forms/Forms.h>
#include <keel/forms/StdCtrls.h>
#include <keel/forms/ExtCtrls.h>

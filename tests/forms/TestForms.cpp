/*
 * Supplies the forms that the form tests create, together with the log and globals through which
 * they report. Two of them record the order of constructor, AfterConstruction and OnCreate, one
 * throws from its FormCreate handler, and one notes whether its global variable was already set by
 * then. The type descriptions at the end publish the FormCreate handlers by name.
 */
#include "TestForms.h"

#include <keel/objects/Exceptions.h>

namespace formtest {

// One list shared by all callers, built on first use. Entries pile up until a caller clears them.
std::vector<std::string>& Log() {
    static std::vector<std::string> Entries;
    return Entries;
}

TOrderFormOld::TOrderFormOld(keel::TComponent* AOwner) : TForm(AOwner) { Log().push_back("constructor end"); }
void TOrderFormOld::FormCreate(keel::TObject*) { Log().push_back("OnCreate"); }
void TOrderFormOld::AfterConstruction() {
    // Logged before the inherited call, so anything the base class triggers appears after this
    // entry.
    Log().push_back("AfterConstruction");
    TForm::AfterConstruction();
}

TOrderFormNew::TOrderFormNew(keel::TComponent* AOwner) : TForm(AOwner) { Log().push_back("constructor end"); }
void TOrderFormNew::FormCreate(keel::TObject*) { Log().push_back("OnCreate"); }
void TOrderFormNew::AfterConstruction() {
    Log().push_back("AfterConstruction");
    TForm::AfterConstruction();
}

void TFailingForm::FormCreate(keel::TObject*) {
    // Assigned before the throw, so the form already holds an object when its creation fails.
    FFirst = TClassA1::Create();
    throw keel::EInvalidOperation("FormCreate failed on purpose");
}

TReferenceForm* ReferenceForm = nullptr;
bool ReferenceSeenInOnCreate = false;

// True only if the global already points to this very form while its handler runs; each run
// overwrites the earlier result.
void TReferenceForm::FormCreate(keel::TObject* Sender) { ReferenceSeenInOnCreate = ReferenceForm == Sender; }

struct TOrderFormOld::TypeDescription {
    static constexpr keel::TMethodInfo Methods[] = {KEEL_METHOD(FormCreate, Published, Static, "Sender")};
};
KEEL_DESCRIBE(TOrderFormOld, "FormTest");

struct TOrderFormNew::TypeDescription {
    static constexpr keel::TMethodInfo Methods[] = {KEEL_METHOD(FormCreate, Published, Static, "Sender")};
};
KEEL_DESCRIBE(TOrderFormNew, "FormTest");

struct TFailingForm::TypeDescription {
    static constexpr keel::TMethodInfo Methods[] = {KEEL_METHOD(FormCreate, Published, Static, "Sender")};
};
KEEL_DESCRIBE(TFailingForm, "FormTest");

struct TReferenceForm::TypeDescription {
    static constexpr keel::TMethodInfo Methods[] = {KEEL_METHOD(FormCreate, Published, Static, "Sender")};
};
KEEL_DESCRIBE(TReferenceForm, "FormTest");

// Empty because this form has no methods to publish.
struct TScaledForm::TypeDescription {};
KEEL_DESCRIBE(TScaledForm, "FormTest");

struct TUnscaledForm::TypeDescription {};
KEEL_DESCRIBE(TUnscaledForm, "FormTest");

struct TNoDescriptionForm::TypeDescription {};
KEEL_DESCRIBE(TNoDescriptionForm, "FormTest");

}  // namespace formtest

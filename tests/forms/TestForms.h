// Form classes of the forms suite. Each has a description in forms.list except
// TNoDescriptionForm, whose missing description is the point.
#pragma once

#include <string>
#include <vector>

#include "Unit1.h"
#include <keel/forms/Forms.h>

namespace formtest {

// What the test forms did, in order.
std::vector<std::string>& Log();

// Logs its constructor's end, its AfterConstruction and its OnCreate, to tell the two
// create orders apart.
class TOrderFormOld : public keel::TForm {
    KEEL_CLASS(TOrderFormOld, keel::TForm)
public:
    explicit TOrderFormOld(keel::TComponent* AOwner);
    void AfterConstruction() override;
    void FormCreate(keel::TObject* Sender);
};

class TOrderFormNew : public keel::TForm {
    KEEL_CLASS(TOrderFormNew, keel::TForm)
public:
    explicit TOrderFormNew(keel::TComponent* AOwner);
    void AfterConstruction() override;
    void FormCreate(keel::TObject* Sender);
};

// OnCreate makes one object, stores it, then fails.
class TFailingForm : public keel::TForm {
    KEEL_CLASS(TFailingForm, keel::TForm)
public:
    using TForm::TForm;
    TClassA1* First() const { return FFirst; }
    void FormCreate(keel::TObject* Sender);

private:
    TClassA1* FFirst;
};

// OnCreate records whether the application's reference already names the form.
class TReferenceForm : public keel::TForm {
    KEEL_CLASS(TReferenceForm, keel::TForm)
public:
    using TForm::TForm;
    void FormCreate(keel::TObject* Sender);
};
extern TReferenceForm* ReferenceForm;
extern bool ReferenceSeenInOnCreate;

class TScaledForm : public keel::TForm {
    KEEL_CLASS(TScaledForm, keel::TForm)
public:
    using TForm::TForm;
};

class TUnscaledForm : public keel::TForm {
    KEEL_CLASS(TUnscaledForm, keel::TForm)
public:
    using TForm::TForm;
};

class TNoDescriptionForm : public keel::TForm {
    KEEL_CLASS(TNoDescriptionForm, keel::TForm)
public:
    using TForm::TForm;
};

// A value as the tests compare it: identifiers for identifier-mapped integers too (clBtnFace,
// not -16777201).
inline std::string ValueText(const keel::TValue& V) {
    std::string_view Ident;
    if (V.Type() != nullptr && V.Type()->Kind == keel::TTypeKind::Integer && V.Type()->OrdinalToIdent(V.AsOrdinal(), Ident))
        return std::string(Ident);
    return V.ToString();
}

}  // namespace formtest

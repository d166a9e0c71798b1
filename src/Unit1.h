// The program's unit: the TClassA family and the main form TForm1.
#pragma once

#include <keel/forms/Forms.h>
#include <keel/typeinfo/TypeInfo.h>

using keel::Integer;
using keel::TObject;
using keel::Application;

class TClassA : public TObject {
    KEEL_CLASS(TClassA, TObject)
private:
    Integer FProperty_A;

    Integer GetProperty() const;
    Integer GetPropertyByIndex(Integer AIndex) const;

public:
    TClassA();  // Create

    Integer Property_A_byField() const { return FProperty_A; }
    Integer Property_A_byGet() const { return GetProperty(); }
    Integer Property_A_byIndex() const { return GetPropertyByIndex(1); }
};

class TClassA1 : public TClassA {
    KEEL_CLASS(TClassA1, TClassA)
public:
    void DoPublic();
};

class TClassA2 : public TClassA {
    KEEL_CLASS(TClassA2, TClassA)
};

class TClassA3 : public TClassA {
    KEEL_CLASS(TClassA3, TClassA)
protected:
    virtual void DoProtected_Virtual();
};

// The program's main form. Its settings come from the description TFORM1; OnCreate is
// bound by name to FormCreate, which makes one object of each TClassA descendant.
class TForm1 : public keel::TForm {
    KEEL_CLASS(TForm1, keel::TForm)
private:
    // Set by FormCreate; the storage starts zeroed, so they are nil until then.
    TClassA1* FProperty1;
    TClassA2* FProperty2;
    TClassA3* FProperty3;

public:
    using TForm::TForm;  // Create(AOwner)

    TClassA1* Property1() const { return FProperty1; }
    TClassA2* Property2() const { return FProperty2; }
    TClassA3* Property3() const { return FProperty3; }

    // published
    void FormCreate(TObject* Sender);
};

extern TForm1* Form1;

// The program's unit: the TClassA family and the main form TForm1.
#pragma once

#include "typeinfo/TypeInfo.h"

using keel::Integer;
using keel::TObject;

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

/*
 * Gives a small class family and its main form their bodies and the tables that describe them at
 * run time. Each class has a nested TypeDescription with entries for its own members, and
 * KEEL_DESCRIBE ties it to the class under the unit name Unit1. FormCreate makes one object of
 * each descendant, and the form's properties hand those objects out. The tables repeat names from
 * the header, so a member renamed there has to be renamed here as well.
 */
#include "Unit1.h"

// --- TClassA -------------------------------------------------------------------------------

TClassA::TClassA() : TObject() { FProperty_A = 10; }

Integer TClassA::GetProperty() const { return 100; }

// Property_A_byIndex passes 1 and so reads 101; any other index gives 102.
Integer TClassA::GetPropertyByIndex(Integer AIndex) const { return AIndex == 1 ? 101 : 102; }

struct TClassA::TypeDescription {
    static constexpr keel::TFieldInfo Fields[] = {
        KEEL_FIELD(FProperty_A, Private),
    };
    static constexpr keel::TMethodInfo Methods[] = {
        KEEL_CONSTRUCTOR(Create, Public, Static, void()),
    };
    // On a new object the three read 10, 100 and 101; only the first comes from storage. The index
    // 1 has to match the one in the header's Property_A_byIndex.
    static constexpr keel::TPropInfo Properties[] = {
        KEEL_PROPERTY(Property_A_byField, Public, KEEL_READ_FIELD(FProperty_A)),
        KEEL_PROPERTY(Property_A_byGet, Public, KEEL_READ_METHOD(GetProperty)),
        KEEL_PROPERTY(Property_A_byIndex, Public, KEEL_READ_INDEXED(GetPropertyByIndex), keel::rtti::Index(1)),
    };
};
KEEL_DESCRIBE(TClassA, "Unit1");

// --- TClassA1 ------------------------------------------------------------------------------

void TClassA1::DoPublic() {}

struct TClassA1::TypeDescription {
    static constexpr keel::TMethodInfo Methods[] = {
        KEEL_METHOD(DoPublic, Public, Static),
    };
};
KEEL_DESCRIBE(TClassA1, "Unit1");

// --- TClassA2 ------------------------------------------------------------------------------

struct TClassA2::TypeDescription {};
KEEL_DESCRIBE(TClassA2, "Unit1");

// --- TClassA3 ------------------------------------------------------------------------------

void TClassA3::DoProtected_Virtual() {}

struct TClassA3::TypeDescription {
    static constexpr std::string_view VirtualSlots[] = {
        KEEL_VIRTUAL(DoProtected_Virtual),
    };
};
KEEL_DESCRIBE(TClassA3, "Unit1");

// --- TForm1 --------------------------------------------------------------------------------

TForm1* Form1 = nullptr;

void TForm1::FormCreate(TObject* /*Sender*/) {
    // Each object is stored as soon as it exists, so a failure later leaves the earlier ones reachable.
    FProperty1 = TClassA1::Create();
    FProperty2 = TClassA2::Create();
    FProperty3 = TClassA3::Create();
}

struct TForm1::TypeDescription {
    static constexpr keel::TFieldInfo Fields[] = {
        KEEL_FIELD(FProperty1, Private),
        KEEL_FIELD(FProperty2, Private),
        KEEL_FIELD(FProperty3, Private),
    };
    // OnCreate finds FormCreate by this name, so a rename breaks the binding.
    static constexpr keel::TMethodInfo Methods[] = {
        KEEL_METHOD(FormCreate, Published, Static, "Sender"),
    };
    static constexpr keel::TPropInfo Properties[] = {
        KEEL_PROPERTY(Property1, Public, KEEL_READ_FIELD(FProperty1)),
        KEEL_PROPERTY(Property2, Public, KEEL_READ_FIELD(FProperty2)),
        KEEL_PROPERTY(Property3, Public, KEEL_READ_FIELD(FProperty3)),
    };
};
KEEL_DESCRIBE(TForm1, "Unit1");

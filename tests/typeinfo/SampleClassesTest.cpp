// The TClassA family: behaviour, declared surface, and the descriptions the classes carry.
#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

#include "Unit1.h"
#include <keel/objects/Exceptions.h>

using namespace keel;

// The declared surface, checked from outside the classes.
template <class T>
constexpr bool CanCallGetProperty = requires(const T& X) { X.GetProperty(); };
// T has to be a template parameter: only then does an inaccessible member make the requirement
// false instead of stopping compilation. A member that does not exist also gives false, so a
// renamed getter must be renamed here as well.
template <class T>
constexpr bool CanCallGetPropertyByIndex = requires(const T& X) { X.GetPropertyByIndex(1); };
template <class T>
constexpr bool CanCallDoProtectedVirtual = requires(T& X) { X.DoProtected_Virtual(); };
template <class T>
constexpr bool CanReadField = requires(const T& X) { X.FProperty_A; };
static_assert(!CanCallGetProperty<TClassA> && !CanCallGetPropertyByIndex<TClassA>, "getters are not public");
static_assert(!CanReadField<TClassA>, "FProperty_A is private");
static_assert(!CanCallDoProtectedVirtual<TClassA3>, "DoProtected_Virtual is protected");
// These positive checks name the class directly. Outside a template an unmet requirement is a
// compile error in itself, so this form does not suit a check that something is inaccessible.
static_assert(requires(TClassA1& X) { X.DoPublic(); }, "DoPublic is public");
// X is const, so the three readers must be callable on a const object, and same_as demands exactly
// Integer, not a type that merely converts to it.
static_assert(requires(const TClassA& X) {
    { X.Property_A_byField() } -> std::same_as<Integer>;
    { X.Property_A_byGet() } -> std::same_as<Integer>;
    { X.Property_A_byIndex() } -> std::same_as<Integer>;
});

namespace {

// A descendant may call and override the protected virtual; it is the class's one slot.
class TClassA3Probe : public TClassA3 {
public:
    bool Called = false;
    // The unqualified call dispatches virtually, so it reaches the override below and sets Called.
    void CallIt() { DoProtected_Virtual(); }
    void DoProtected_Virtual() override {
        Called = true;
        // The qualified name calls the inherited body directly. Without it the override would call
        // itself without end.
        TClassA3::DoProtected_Virtual();
    }
};

struct TClassRow {
    const char* Name;
    TClass Class;
};
// Name is written out separately from the class reference so that the tests can compare it with
// the name the class reports.
const TClassRow KFamily[] = {
    {"TClassA", ClassOf<TClassA>()},
    {"TClassA1", ClassOf<TClassA1>()},
    {"TClassA2", ClassOf<TClassA2>()},
    {"TClassA3", ClassOf<TClassA3>()},
};

TEST(SampleClasses, EveryClassReads10And100And101DirectlyAndThroughItsDescriptions) {
    for (const TClassRow& Row : KFamily) {
        SCOPED_TRACE(Row.Name);
        // Create is called through the class reference, so the row decides which class is built.
        // The downcast holds because every row is TClassA or a descendant of it.
        TClassA* Obj = static_cast<TClassA*>(Row.Class->Create());
        EXPECT_EQ(Obj->ClassType(), Row.Class);
        EXPECT_EQ(Obj->ClassName(), Row.Name);
        EXPECT_EQ(Obj->Property_A_byField(), 10);
        EXPECT_EQ(Obj->Property_A_byGet(), 100);
        EXPECT_EQ(Obj->Property_A_byIndex(), 101);
        EXPECT_EQ(GetPropValue(Obj, "Property_A_byField").AsOrdinal(), 10);
        EXPECT_EQ(GetPropValue(Obj, "Property_A_byGet").AsOrdinal(), 100);
        EXPECT_EQ(GetPropValue(Obj, "Property_A_byIndex").AsOrdinal(), 101);
        Free(Obj);
    }
}

TEST(SampleClasses, CreateOnEachDescendantReturnsThatClass) {
    TClassA1* A1 = TClassA1::Create();
    TClassA2* A2 = TClassA2::Create();
    TClassA3* A3 = TClassA3::Create();
    EXPECT_EQ(A1->ClassType(), ClassOf<TClassA1>());
    EXPECT_EQ(A2->ClassType(), ClassOf<TClassA2>());
    EXPECT_EQ(A3->ClassType(), ClassOf<TClassA3>());
    // Equal sizes show that TClassA2 adds no instance data to TClassA.
    EXPECT_EQ(ClassOf<TClassA2>()->InstanceSize(), ClassOf<TClassA>()->InstanceSize());
    Free(A1);
    Free(A2);
    Free(A3);
}

TEST(SampleClasses, GetPropertyByIndexAnswers101OnlyForIndexOne) {
    // The indexed reader passes the description's index; a copy of the description with
    // another index reaches GetPropertyByIndex with that value.
    TClassA* Obj = TClassA::Create();
    const TPropInfo& Described = *FindProperty(ClassOf<TClassA>(), "Property_A_byIndex");
    // Index 1 gives 101 and anything else gives 102. The rows take both neighbours of 1, a
    // negative value and the two ends of the Integer range.
    const std::pair<Integer, Integer> Rows[] = {{1, 101}, {0, 102}, {2, 102}, {-1, 102}, {INT_MAX, 102}, {INT_MIN, 102}};
    for (auto [Index, Expected] : Rows) {
        // The registered description is const and shared, so the index is changed in a copy, and
        // other lookups still see 1.
        TPropInfo Probe = Described;
        Probe.Index = Index;
        EXPECT_EQ(GetPropValue(Obj, Probe).AsOrdinal(), Expected) << "index " << Index;
    }
    Free(Obj);
}

TEST(SampleClasses, GetPropertyIgnoresTheField) {
    TClassA* Obj = TClassA::Create();
    const TFieldInfo& Field = *FindField(ClassOf<TClassA>(), "FProperty_A");
    EXPECT_EQ(GetFieldValue(Obj, Field).AsOrdinal(), 10);
    // The properties have no writer, so the field's own description is used to change the private
    // value.
    SetFieldValue(Obj, Field, TValue::From<Integer>(55));
    // Confirms that the write arrived. Without this, the unchanged 100 and 101 below would not
    // show that the getters ignore the field.
    ASSERT_EQ(Obj->Property_A_byField(), 55);
    EXPECT_EQ(Obj->Property_A_byGet(), 100);
    EXPECT_EQ(Obj->Property_A_byIndex(), 101);
    Free(Obj);
}

TEST(SampleClasses, DoPublicAndDoProtectedVirtualChangeNothing) {
    TClassA1* A1 = TClassA1::Create();
    A1->DoPublic();
    // A procedure has no result, so invoking it through its description gives an empty value.
    EXPECT_TRUE(Invoke(*FindMethod(ClassOf<TClassA1>(), "DoPublic"), A1).IsEmpty());
    EXPECT_EQ(A1->Property_A_byField(), 10);
    // A local object, so unlike A1 it is not passed to Free.
    TClassA3Probe Probe;
    Probe.CallIt();
    EXPECT_TRUE(Probe.Called);
    EXPECT_EQ(Probe.Property_A_byField(), 10);
    Free(A1);
}

// --- Descriptions ------------------------------------------------------------------------------

std::vector<std::string> Names(auto Members) {
    std::vector<std::string> R;
    // Order is kept, so comparing the result with an expected list checks the sequence as well as
    // the names.
    for (const auto& M : Members) R.emplace_back(M.Name);
    return R;
}

TEST(SampleDescriptions, ClassesNameTheirUnitAndParent) {
    for (const TClassRow& Row : KFamily) {
        SCOPED_TRACE(Row.Name);
        EXPECT_EQ(Row.Class->UnitName(), "Unit1");
        // The std::string comes first because two character pointers cannot be added with +.
        EXPECT_EQ(Row.Class->QualifiedName(), std::string("Unit1.") + Row.Name);
        EXPECT_EQ(FindClass(std::string("Unit1.") + Row.Name), Row.Class);
        EXPECT_EQ(FindClass(Row.Name), Row.Class);
        EXPECT_TRUE(Attributes(Row.Class).empty());
        EXPECT_TRUE(PublishedMethods(Row.Class).empty());
    }
    EXPECT_EQ(ClassOf<TClassA>()->ClassParent(), ClassOf<TObject>());
    // The three descendants are siblings: each has TClassA as its direct parent, and none derives
    // from another.
    for (TClass C : {ClassOf<TClassA1>(), ClassOf<TClassA2>(), ClassOf<TClassA3>()})
        EXPECT_EQ(C->ClassParent(), ClassOf<TClassA>());
}

TEST(SampleDescriptions, TClassAFieldsMethodsAndPropertiesAreExactlyTheDeclaredOnes) {
    TClass A = ClassOf<TClassA>();
    ASSERT_EQ(OwnFields(A).size(), 1u);
    const TFieldInfo& F = OwnFields(A)[0];
    EXPECT_EQ(F.Name, "FProperty_A");
    EXPECT_EQ(F.Type->Name, "Integer");
    EXPECT_EQ(F.Visibility, TVisibility::Private);

    // Stops the test unless there is exactly one method, which makes the [0] on the next line
    // valid.
    ASSERT_EQ(Names(OwnMethods(A)), std::vector<std::string>{"Create"});
    const TMethodInfo& Create = OwnMethods(A)[0];
    EXPECT_EQ(Create.Kind, TMethodKind::Constructor);
    EXPECT_EQ(Create.Visibility, TVisibility::Public);
    EXPECT_EQ(Create.Dispatch, TDispatch::Static);
    // StoredParams includes the implicit Self, while Parameters() leaves it out. That is why a
    // constructor without arguments has one stored entry and no parameters.
    ASSERT_EQ(Create.StoredParams.size(), 1u);
    EXPECT_EQ(Create.StoredParams[0].Name, "Self");
    EXPECT_EQ(Create.StoredParams[0].Type->Name, "TClassA");
    EXPECT_TRUE(Create.Parameters().empty());
    EXPECT_EQ(Create.Result, nullptr);
    // The getters are not described as methods. Their names appear only as the readers of the
    // properties checked below.
    EXPECT_EQ(FindMethod(A, "GetProperty"), nullptr);
    EXPECT_EQ(FindMethod(A, "GetPropertyByIndex"), nullptr);

    struct TRow {
        const char* Name;
        TAccessKind ReadKind;
        const char* ReadName;
        bool HasIndex;
    };
    const TRow Rows[] = {
        {"Property_A_byField", TAccessKind::Field, "FProperty_A", false},
        {"Property_A_byGet", TAccessKind::Method, "GetProperty", false},
        {"Property_A_byIndex", TAccessKind::Method, "GetPropertyByIndex", true},
    };
    // The loop pairs both lists by position, so the sizes must match first, and the properties
    // must be described in the order of Rows.
    ASSERT_EQ(OwnProperties(A).size(), std::size(Rows));
    for (std::size_t I = 0; I < std::size(Rows); ++I) {
        const TPropInfo& P = OwnProperties(A)[I];
        SCOPED_TRACE(Rows[I].Name);
        EXPECT_EQ(P.Name, Rows[I].Name);
        EXPECT_EQ(P.Type->Name, "Integer");
        EXPECT_EQ(P.Visibility, TVisibility::Public);
        EXPECT_EQ(P.Read.Kind, Rows[I].ReadKind);
        EXPECT_EQ(P.Read.Name, Rows[I].ReadName);
        EXPECT_EQ(P.Write.Kind, TAccessKind::None);
        EXPECT_FALSE(P.IsWritable());
        EXPECT_EQ(P.HasIndex, Rows[I].HasIndex);
        // A property without an index reports 0, so HasIndex is what separates that from a real
        // index of 0.
        EXPECT_EQ(P.Index, P.HasIndex ? 1 : 0);
        EXPECT_TRUE(P.Stored);
        EXPECT_FALSE(P.HasDefault);
    }
}

TEST(SampleDescriptions, DescendantsDescribeOnlyWhatTheyDeclare) {
    ASSERT_EQ(Names(OwnMethods(ClassOf<TClassA1>())), std::vector<std::string>{"DoPublic"});
    const TMethodInfo& DoPublic = OwnMethods(ClassOf<TClassA1>())[0];
    EXPECT_EQ(DoPublic.Kind, TMethodKind::Procedure);
    EXPECT_EQ(DoPublic.Visibility, TVisibility::Public);
    EXPECT_EQ(DoPublic.Dispatch, TDispatch::Static);
    ASSERT_EQ(DoPublic.StoredParams.size(), 1u);
    // Self has the type of the class that declares the method, here TClassA1 and not its parent.
    EXPECT_EQ(DoPublic.StoredParams[0].Type->Name, "TClassA1");
    EXPECT_TRUE(DoPublic.Parameters().empty());
    EXPECT_EQ(DoPublic.Result, nullptr);

    for (TClass C : {ClassOf<TClassA1>(), ClassOf<TClassA2>(), ClassOf<TClassA3>()}) {
        SCOPED_TRACE(std::string(C->Name));
        EXPECT_TRUE(OwnFields(C).empty());
        EXPECT_TRUE(OwnProperties(C).empty());
        EXPECT_EQ(AllProperties(C).size(), 3u);  // TClassA's, through the parent
        EXPECT_EQ(AllFields(C).size(), 1u);
        EXPECT_EQ(PublishedPropertyCount(C), 0u);
    }
    EXPECT_TRUE(OwnMethods(ClassOf<TClassA2>()).empty());
    EXPECT_TRUE(OwnMethods(ClassOf<TClassA3>()).empty());
    // The protected virtual is not described as a method. It shows up only in the virtual slot
    // list, which the next test checks.
    EXPECT_EQ(FindMethod(ClassOf<TClassA3>(), "DoProtected_Virtual"), nullptr);
}

TEST(SampleDescriptions, OnlyTClassA3AddsAVirtualSlot) {
    // Taken from TObject instead of written as a number, so the test checks only what the family
    // adds and still holds if TObject gains a virtual method.
    const std::size_t Base = VirtualSlotCount(ClassOf<TObject>());
    EXPECT_EQ(VirtualSlotCount(ClassOf<TClassA>()), Base);
    EXPECT_EQ(VirtualSlotCount(ClassOf<TClassA1>()), Base);
    EXPECT_EQ(VirtualSlotCount(ClassOf<TClassA2>()), Base);
    EXPECT_EQ(VirtualSlotCount(ClassOf<TClassA3>()), Base + 1);
    ASSERT_EQ(OwnVirtualSlots(ClassOf<TClassA3>()).size(), 1u);
    EXPECT_EQ(OwnVirtualSlots(ClassOf<TClassA3>())[0], "DoProtected_Virtual");
}

TEST(SampleDescriptions, ConstructorInvokedOnADescendantClassMakesThatClass) {
    const TMethodInfo& Create = *FindMethod(ClassOf<TClassA>(), "Create");
    for (const TClassRow& Row : KFamily) {
        // The description comes from TClassA, but the class passed in decides what is built, so
        // TClassA3 yields a TClassA3 object.
        TObject* Obj = InvokeConstructor(Create, Row.Class);
        EXPECT_EQ(Obj->ClassType(), Row.Class);
        EXPECT_EQ(GetPropValue(Obj, "Property_A_byIndex").AsOrdinal(), 101);
        Free(Obj);
    }
    try {
        // TObject is an ancestor of TClassA, not a descendant, so this constructor must refuse to
        // build it.
        InvokeConstructor(Create, ClassOf<TObject>());
        ADD_FAILURE() << "no exception";
    } catch (const EInvalidCast& E) {
        EXPECT_EQ(E.Message(), "Constructor TClassA.Create cannot construct TObject");
    }
}

}  // namespace

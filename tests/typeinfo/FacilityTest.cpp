// The type-information facility on classes made for the purpose: value types, writers,
// events and the published-method listing, lookups, and the errors.
#include <gtest/gtest.h>

#include <climits>
#include <string>

#include <keel/objects/Exceptions.h>
#include <keel/typeinfo/TypeInfo.h>

using namespace keel;

namespace facility {

// Declaration order fixes the ordinals: shCircle 0, shSquare 1, shTriangle 2. The last test
// asserts 0 and 2 and expects 3 to have no identifier, so reordering or appending a shape breaks
// it.
KEEL_ENUM(TShape, shCircle, shSquare, shTriangle)
KEEL_SET(TShapes, TShape)
KEEL_EVENT_TYPE(TNotify, void(TObject*), "Sender")
KEEL_EVENT_TYPE(TResizeEvent, void(TObject*, Integer, Integer), "Sender", "Width", "Height")

class TBase : public TObject {
    KEEL_CLASS(TBase, TObject)
public:
    // Each handler appends its own text with a trailing space, so one string shows which handlers
    // ran and in what order.
    std::string Log;
    void Clicked(TObject*) { Log += "Base.Clicked "; }
    void Resized(TObject*, Integer W, Integer H) { Log += "Resized " + std::to_string(W) + "x" + std::to_string(H) + " "; }
    void Shared(TObject*) { Log += "Base.Shared "; }
};

class TWidget : public TBase {
    KEEL_CLASS(TWidget, TBase)
public:
    Integer Count() const { return FCount; }
    TNotify OnClick;
    Integer Add(Integer A, Integer B) { return A + B; }
    // Shared is not virtual, so this hides TBase::Shared instead of overriding it. Both classes
    // describe the name, which lets the listing test tell whose entry a lookup returned.
    void Shared(TObject*) { Log += "Widget.Shared "; }
    void SetCount(Integer Value) { FCount = Value; }
    // There is no bounds check, so Index must be 0 to 2. The Second property passes 1.
    Integer GetItem(Integer Index) const { return FItems[Index]; }
    void SetItem(Integer Index, Integer Value) { FItems[Index] = Value; }

private:
    // The initial values from here down are the ones the read test spells out as text. Changing
    // one means changing its row there, and FCount is also checked to be still 3 after the
    // rejected writes.
    Integer FCount = 3;
    std::string FCaption = "caption";
    bool FVisible = true;
    TShape FShape = shSquare;
    TShapes FShapes{shCircle, shTriangle};
    // Described as Byte, so 255 is the largest value a write accepts and 256 is refused.
    std::uint8_t FLevel = 7;
    // Not owned: the widget never frees it. Tests point it at FBase or at the widget itself, and
    // the fixture frees both.
    TBase* FBuddy = nullptr;
    Integer FItems[3] = {0, 0, 0};
    // Never assigned by default, which gives the rejection test a nil value that still carries the
    // type TResizeEvent.
    TResizeEvent FOnResize;
    // Described twice below: as a private field, and as the public property Secret, which has no
    // writer and so serves the read-only test.
    Integer FSecret = 42;
};

}  // namespace facility

using namespace facility;

struct TBase::TypeDescription {
    static constexpr TMethodInfo Methods[] = {
        KEEL_METHOD(Clicked, Published, Static, "Sender"),
        KEEL_METHOD(Resized, Published, Static, "Sender", "Width", "Height"),
        KEEL_METHOD(Shared, Published, Static, "Sender"),
    };
};
// The string is the unit name that qualifies the class, so FindClass accepts
// "FacilityTest.TWidget" for the class described the same way below.
KEEL_DESCRIBE(TBase, "FacilityTest");

struct TWidget::TypeDescription {
    static constexpr TFieldInfo Fields[] = {
        KEEL_FIELD(FCount, Private),
        KEEL_FIELD(FSecret, Private),
    };
    // The two visibilities differ on purpose for the tests: FindMethod finds Add, while
    // FindPublishedMethod must not, and the published listing of TWidget holds Shared alone.
    static constexpr TMethodInfo Methods[] = {
        KEEL_METHOD(Add, Public, Static, "A", "B"),
        KEEL_METHOD(Shared, Published, Static, "Sender"),
    };
    // The listing test depends on this table: eleven entries with Count first, ten of them
    // published because Secret is public.
    static constexpr TPropInfo Properties[] = {
        KEEL_PROPERTY(Count, Published, KEEL_READ_FIELD(FCount), KEEL_WRITE_METHOD(SetCount), rtti::Default(3)),
        KEEL_PROPERTY(Caption, Published, KEEL_READ_FIELD(FCaption), KEEL_WRITE_FIELD(FCaption)),
        KEEL_PROPERTY(Visible, Published, KEEL_READ_FIELD(FVisible), KEEL_WRITE_FIELD(FVisible), rtti::Default(true)),
        KEEL_PROPERTY(Shape, Published, KEEL_READ_FIELD(FShape), KEEL_WRITE_FIELD(FShape), rtti::Default(shSquare)),
        KEEL_PROPERTY(Shapes, Published, KEEL_READ_FIELD(FShapes), KEEL_WRITE_FIELD(FShapes)),
        KEEL_PROPERTY(Level, Published, KEEL_READ_FIELD(FLevel), KEEL_WRITE_FIELD(FLevel)),
        KEEL_PROPERTY(Buddy, Published, KEEL_READ_FIELD(FBuddy), KEEL_WRITE_FIELD(FBuddy)),
        KEEL_PROPERTY(Second, Published, KEEL_READ_INDEXED(GetItem), KEEL_WRITE_INDEXED(SetItem), rtti::Index(1)),
        KEEL_PROPERTY(OnClick, Published, KEEL_READ_FIELD(OnClick), KEEL_WRITE_FIELD(OnClick)),
        KEEL_PROPERTY(OnResize, Published, KEEL_READ_FIELD(FOnResize), KEEL_WRITE_FIELD(FOnResize)),
        KEEL_PROPERTY(Secret, Public, KEEL_READ_FIELD(FSecret)),
    };
};
KEEL_DESCRIBE(TWidget, "FacilityTest");

namespace {

// GoogleTest builds a new fixture for each test, so a write to FWidget or an entry in its Log
// never reaches the next test. TearDown frees both objects, so a test must free only what it
// creates itself.
class FacilityTest : public ::testing::Test {
protected:
    void TearDown() override {
        Free(FWidget);
        Free(FBase);
    }
    TWidget* FWidget = TWidget::Create();
    TBase* FBase = TBase::Create();
};

TEST_F(FacilityTest, ReadsEachValueKindWithItsTypeAndReadableForm) {
    struct TRow {
        const char* Property;
        const char* Type;
        const char* Text;
    };
    // Strings print in quotes and sets list their members in brackets. A nil object and an
    // unassigned event both print as nil, so the type name is what tells them apart.
    const TRow Rows[] = {
        {"Count", "Integer", "3"},       {"Caption", "string", "\"caption\""},
        {"Visible", "Boolean", "True"},  {"Shape", "TShape", "shSquare"},
        {"Shapes", "TShapes", "[shCircle, shTriangle]"},
        {"Level", "Byte", "7"},          {"Buddy", "TBase", "nil"},
        {"Second", "Integer", "0"},      {"OnClick", "TNotify", "nil"},
    };
    for (const TRow& Row : Rows) {
        TValue V = GetPropValue(FWidget, Row.Property);
        EXPECT_EQ(V.Type()->Name, Row.Type) << Row.Property;
        EXPECT_EQ(V.ToString(), Row.Text) << Row.Property;
    }
}

TEST_F(FacilityTest, WritesThroughFieldsSettersAndIndexedSettersAndReadsBack) {
    // The lower-case name shows that property lookup ignores case. This write goes through
    // SetCount, while most of the others store straight into a field.
    SetPropValue(FWidget, "count", TValue::From<Integer>(-5));
    SetPropValue(FWidget, "Caption", TValue::From(std::string("héllo")));
    SetPropValue(FWidget, "Visible", TValue::From(false));
    SetPropValue(FWidget, "Shape", TValue::From(shTriangle));
    SetPropValue(FWidget, "Shapes", TValue::From(TShapes{shSquare}));
    // An Integer value is accepted for a Byte property as long as it fits, and 255 is the upper
    // limit.
    SetPropValue(FWidget, "Level", TValue::From<Integer>(255));
    SetPropValue(FWidget, "Buddy", TValue::From(FBase));
    SetPropValue(FWidget, "Second", TValue::From<Integer>(9));
    EXPECT_EQ(FWidget->Count(), -5);
    EXPECT_EQ(GetPropValue(FWidget, "Caption").AsString(), "héllo");
    EXPECT_EQ(GetPropValue(FWidget, "Visible").As<bool>(), false);
    EXPECT_EQ(GetPropValue(FWidget, "Shape").As<TShape>(), shTriangle);
    EXPECT_EQ(GetPropValue(FWidget, "Shapes").As<TShapes>(), TShapes{shSquare});
    EXPECT_EQ(GetPropValue(FWidget, "Level").AsOrdinal(), 255);
    EXPECT_EQ(GetPropValue(FWidget, "Buddy").AsObject(), FBase);
    // Second carries index 1, so SetItem must have changed FItems[1] only. Slot 0 staying 0 shows
    // that the index was passed on.
    EXPECT_EQ(FWidget->GetItem(1), 9);
    EXPECT_EQ(FWidget->GetItem(0), 0);
}

TEST_F(FacilityTest, RejectsValuesThatDoNotFitWithAClearMessage) {
    struct TRow {
        const char* Property;
        TValue Value;
        const char* Message;
    };
    // Shape refuses 1 even though that is the ordinal of shSquare: a plain number does not convert
    // to an enumeration. In the OnClick row both events are nil, so it is the event type alone
    // that is refused.
    const TRow Rows[] = {
        {"Level", TValue::From<Integer>(256), "256 is out of the range of Byte (0..255)"},
        {"Count", TValue::From(std::string("3")), "Cannot convert \"3\" (string) to Integer"},
        {"Shape", TValue::From<Integer>(1), "Cannot convert 1 (Integer) to TShape"},
        {"Shape", TValue::From<std::uint8_t>(9), "Cannot convert 9 (Byte) to TShape"},
        {"Caption", TValue(), "Cannot convert an empty value to string"},
        {"OnClick", GetPropValue(FWidget, "OnResize"), "Cannot convert nil (TResizeEvent) to TNotify"},
    };
    for (const TRow& Row : Rows) {
        try {
            SetPropValue(FWidget, Row.Property, Row.Value);
            // Records the failure without leaving the test, so the remaining rows still run.
            ADD_FAILURE() << Row.Property << ": no exception";
        } catch (const EConvertError& E) {
            EXPECT_EQ(E.Message(), Row.Message) << Row.Property;
        }
    }
    // The refused string "3" must leave the field alone, so Count still has its initial value.
    EXPECT_EQ(FWidget->Count(), 3);
}

TEST_F(FacilityTest, AnObjectOfAnotherClassIsAnInvalidCast) {
    TBase* Buddy = TBase::Create();
    SetPropValue(FWidget, "Buddy", TValue::From(static_cast<TBase*>(FWidget)));  // a TWidget is a TBase
    EXPECT_EQ(GetPropValue(FWidget, "Buddy").AsObject(), FWidget);
    // This description belongs to TWidget and reads FCount, which a plain TBase does not have. The
    // object's class must therefore be checked before the field is touched, for reads, for writes
    // and for a null object.
    const TPropInfo& Count = *FindProperty(ClassOf<TWidget>(), "Count");
    try {
        GetPropValue(Buddy, Count);
        ADD_FAILURE() << "no exception";
    } catch (const EInvalidCast& E) {
        EXPECT_EQ(E.Message(), "Invalid class typecast: TBase is not TWidget");
    }
    EXPECT_THROW(SetPropValue(Buddy, Count, TValue::From<Integer>(1)), EInvalidCast);
    EXPECT_THROW(GetPropValue(nullptr, Count), EInvalidCast);
    Free(Buddy);
}

TEST_F(FacilityTest, WritingAPropertyWithoutWriterFailsNamingIt) {
    try {
        SetPropValue(FWidget, "Secret", TValue::From<Integer>(1));
        ADD_FAILURE() << "no exception";
    } catch (const EPropertyError& E) {
        EXPECT_EQ(E.Message(), "Property Secret is read-only");
    }
    try {
        // Reading by an unknown name throws, whereas FindProperty answers null for one, as the
        // next test shows.
        GetPropValue(FWidget, "Colr");
        ADD_FAILURE() << "no exception";
    } catch (const EPropertyError& E) {
        EXPECT_EQ(E.Message(), "Property Colr does not exist");
    }
}

TEST_F(FacilityTest, UnknownNamesAnswerNotFound) {
    EXPECT_EQ(FindProperty(ClassOf<TWidget>(), "Cout"), nullptr);
    EXPECT_EQ(FindProperty(ClassOf<TWidget>(), ""), nullptr);
    EXPECT_EQ(FindProperty(nullptr, "Count"), nullptr);
    EXPECT_EQ(FindMethod(ClassOf<TWidget>(), "Ad"), nullptr);
    EXPECT_EQ(FindField(ClassOf<TWidget>(), "FCountt"), nullptr);
    EXPECT_EQ(FindPublishedMethod(ClassOf<TWidget>(), "Add"), nullptr);  // public, not published
    EXPECT_EQ(FindClass("NoSuchUnit.TWidget"), nullptr);
    EXPECT_EQ(FindClass("TNoSuchClass"), nullptr);
    EXPECT_EQ(FindClass(""), nullptr);
    // MethodByName reports a miss as an unassigned method value, so callers test Assigned()
    // instead of catching an exception. A null object is answered the same way.
    EXPECT_FALSE(MethodByName(FWidget, "Clickd").Assigned());
    EXPECT_FALSE(MethodByName(nullptr, "Clicked").Assigned());
}

TEST_F(FacilityTest, FindsClassesByPlainOrQualifiedNameWithoutRegardToCase) {
    EXPECT_EQ(FindClass("TWidget"), ClassOf<TWidget>());
    EXPECT_EQ(FindClass("facilitytest.twidget"), ClassOf<TWidget>());
    EXPECT_EQ(FindClass("Keel.Objects.TObject"), ClassOf<TObject>());
}

TEST_F(FacilityTest, PublishedMethodListingIsSearchedOwnClassFirstThenAncestors) {
    struct TRow {
        const char* Name;
        const char* Handler;  // null: not found
    };
    const TRow Rows[] = {
        {"Shared", "TWidget.Shared"},   // own listing shadows the ancestor's
        {"SHARED", "TWidget.Shared"},   // letters without regard to case
        {"clicked", "TBase.Clicked"},   // found in the ancestor's listing
        {"Clicke", nullptr},            // a prefix is not the same length
        {"Clickedd", nullptr},
        {"Add", nullptr},               // public methods are not in the listing
    };
    for (const TRow& Row : Rows) {
        const TMethodInfo* M = FindPublishedMethod(ClassOf<TWidget>(), Row.Name);
        // The handler name starts with the class whose listing held the method, so comparing it
        // shows where the search stopped, not just that it succeeded.
        EXPECT_EQ(M != nullptr ? M->HandlerName() : std::string("(not found)"),
                  Row.Handler != nullptr ? Row.Handler : "(not found)")
            << Row.Name;
    }
    // Counts the class's own listing only. The three methods published by TBase are reached by the
    // search but are not included here.
    EXPECT_EQ(PublishedMethods(ClassOf<TWidget>()).size(), 1u);
    EXPECT_EQ(FindPublishedMethod(ClassOf<TBase>(), "Shared")->HandlerName(), "TBase.Shared");
}

TEST_F(FacilityTest, AMethodFoundByNameBindsToAnEventOfTheSameSignature) {
    // MethodByName gives a bound method with no event type, and the TValue pairs it with TNotify.
    // Clicked is found in TBase but bound to FWidget, so the call below writes to the widget's
    // Log.
    SetPropValue(FWidget, "OnClick", TValue(TypeOf<TNotify>(), MethodByName(FWidget, "clicked")));
    ASSERT_TRUE(FWidget->OnClick.Assigned());
    FWidget->OnClick(FWidget);
    EXPECT_EQ(FWidget->Log, "Base.Clicked ");
    EXPECT_EQ(GetPropValue(FWidget, "OnClick").ToString(), "TBase.Clicked");

    SetPropValue(FWidget, "OnResize", TValue(TypeOf<TResizeEvent>(), MethodByName(FWidget, "Resized")));
    // The event is read back through the property and then called, which shows that the stored
    // method survives the round trip with its object and arguments. Log keeps the earlier entry,
    // so the expected text holds both.
    GetPropValue(FWidget, "OnResize").As<TResizeEvent>()(FWidget, 243, 109);
    EXPECT_EQ(FWidget->Log, "Base.Clicked Resized 243x109 ");

    // Resized takes two Integers more than TNotify passes. The expectation covers both building
    // the value and writing it, so either step may throw.
    EXPECT_THROW(SetPropValue(FWidget, "OnClick", TValue(TypeOf<TNotify>(), MethodByName(FWidget, "Resized"))),
                 EConvertError);
}

TEST_F(FacilityTest, InvokesDescribedMethodsAndChecksTheArguments) {
    const TMethodInfo& Add = *FindMethod(ClassOf<TWidget>(), "Add");
    EXPECT_EQ(Add.Kind, TMethodKind::Function);
    EXPECT_EQ(Add.Result->Name, "Integer");
    ASSERT_EQ(Add.Parameters().size(), 2u);
    // Parameters() lists the declared parameters only, so B is at position 1.
    EXPECT_EQ(Add.Parameters()[1].Name, "B");
    const TValue Args[] = {TValue::From<Integer>(40), TValue::From<Integer>(2)};
    EXPECT_EQ(Invoke(Add, FWidget, Args).AsOrdinal(), 42);

    struct TRow {
        std::vector<TValue> Args;
        TObject* Target;
        const char* Message;
    };
    // Messages start with the method's name, and arguments are numbered from 1. The second row
    // fails on its second argument with the same conversion text that a property write gives.
    const TRow Rows[] = {
        {{TValue::From<Integer>(1)}, FWidget, "TWidget.Add: Wrong number of arguments: expected 2, got 1"},
        {{TValue::From<Integer>(1), TValue::From(std::string("x"))}, FWidget,
         "TWidget.Add: Argument 2: Cannot convert \"x\" (string) to Integer"},
    };
    for (const TRow& Row : Rows) {
        try {
            Invoke(Add, Row.Target, Row.Args);
            ADD_FAILURE() << Row.Message;
        } catch (const EInvalidArgument& E) {
            EXPECT_EQ(E.Message(), Row.Message);
        }
    }
    // Args are valid here, so only the target can be at fault: FBase is a TBase, not a TWidget.
    EXPECT_THROW(Invoke(Add, FBase, Args), EInvalidCast);
    try {
        // Create is a constructor, so it needs a class to build from, and an existing object is
        // refused as its target.
        Invoke(*FindMethod(ClassOf<TObject>(), "Create"), FWidget);
        ADD_FAILURE() << "no exception";
    } catch (const EInvalidArgument& E) {
        EXPECT_EQ(E.Message(), "Constructor TObject.Create is invoked on a class, not an object");
    }
}

TEST_F(FacilityTest, ListsWithAncestorsRootFirstAndCountsPublished) {
    auto All = AllProperties(ClassOf<TWidget>());
    ASSERT_EQ(All.size(), 11u);
    EXPECT_EQ(All.front()->Name, "Count");
    // The second argument restricts the list to published properties, which drops Secret and
    // leaves 10 of the 11.
    EXPECT_EQ(AllProperties(ClassOf<TWidget>(), true).size(), 10u);
    EXPECT_EQ(PublishedPropertyCount(ClassOf<TWidget>()), 10u);
    auto Methods = AllMethods(ClassOf<TWidget>());
    ASSERT_EQ(Methods.size(), 1u + 3u + 2u);  // TObject.Create, TBase's three, TWidget's two
    EXPECT_EQ(Methods.front()->HandlerName(), "TObject.Create");
    EXPECT_EQ(FindProperty(ClassOf<TWidget>(), "Count")->Default, 3);
    // Default holds the ordinal, so the enumeration default compares as 1.
    EXPECT_EQ(FindProperty(ClassOf<TWidget>(), "Shape")->Default, shSquare);
}

TEST_F(FacilityTest, FieldsOfEveryVisibilityAreReadable) {
    // The description reads the field directly, so C++ access rules do not stop this test from
    // reading a private member.
    EXPECT_EQ(GetFieldValue(FWidget, *FindField(ClassOf<TWidget>(), "FSecret")).AsOrdinal(), 42);
    EXPECT_EQ(FindField(ClassOf<TWidget>(), "FSecret")->Visibility, TVisibility::Private);
}

TEST(TypeInfo, IdentifiersMapToOrdinalsBothWays) {
    const TTypeInfo* Shape = TypeOf<TShape>();
    std::int64_t Ordinal = -1;
    // Identifiers match without regard to case. The result says whether the name is known, and the
    // ordinal comes back through the second argument.
    EXPECT_TRUE(Shape->IdentToOrdinal("SHTRIANGLE", Ordinal));
    EXPECT_EQ(Ordinal, 2);
    EXPECT_FALSE(Shape->IdentToOrdinal("shHexagon", Ordinal));
    std::string_view Ident;
    EXPECT_TRUE(Shape->OrdinalToIdent(0, Ident));
    EXPECT_EQ(Ident, "shCircle");
    // The valid ordinals are 0 to 2, so 3 and -1 are the nearest values outside on either side.
    EXPECT_FALSE(Shape->OrdinalToIdent(3, Ident));
    EXPECT_FALSE(Shape->OrdinalToIdent(-1, Ident));
    EXPECT_TRUE(TypeOf<bool>()->IdentToOrdinal("true", Ordinal));
    EXPECT_EQ(Ordinal, 1);
    EXPECT_EQ(TypeOf<TShapes>()->ElementType, Shape);
    // Sender counts as a parameter, so the two sizes make three, and Height is at index 2.
    EXPECT_EQ(TypeOf<TResizeEvent>()->Params.size(), 3u);
    EXPECT_EQ(TypeOf<TResizeEvent>()->Params[2].Name, "Height");
}

}  // namespace

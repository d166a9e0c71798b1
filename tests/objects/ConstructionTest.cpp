// The construction protocol: zero-filled allocation, constructors base first, the
// after-construction step, and nothing left allocated when any step fails.
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include <keel/objects/Exceptions.h>
#include <keel/typeinfo/TypeInfo.h>

// Every heap allocation of this test program, so a failed construction can be shown to
// leave nothing behind (not only the object's own storage).
namespace {
std::atomic<long> GHeapBlocks{0};
}
void* operator new(std::size_t Size) {
    void* P = std::malloc(Size == 0 ? 1 : Size);
    if (P == nullptr) throw std::bad_alloc();
    GHeapBlocks.fetch_add(1);
    return P;
}
void operator delete(void* P) noexcept {
    if (P == nullptr) return;
    GHeapBlocks.fetch_sub(1);
    std::free(P);
}
void operator delete(void* P, std::size_t) noexcept { operator delete(P); }

using namespace keel;

namespace {

std::vector<std::string>* GLog = nullptr;
void Log(const std::string& S) {
    if (GLog) GLog->push_back(S);
}

enum class TFailAt { Nowhere, BaseConstructor, DerivedConstructor, AfterConstruction };
TFailAt GFailAt = TFailAt::Nowhere;

// Fields the protocol's allocation zeroes: declared without an initialiser on purpose.
struct TUntouched {
    int Int;
    double Real;
    TObject* Pointer;
};

// A value read from memory as it is. The empty asm statement may have changed the bytes as
// far as the compiler knows, so it cannot fold the read: a field it sees as never written
// could otherwise come out as any value, zero included, whatever the storage holds.
template <class T>
T Observed(const T& Field) {
    const void* Address = &Field;
    asm volatile("" : "+r"(Address) : : "memory");
    T Value;
    std::memcpy(&Value, Address, sizeof Value);
    return Value;
}

std::string Show(const TUntouched& U) {
    return std::to_string(U.Int) + " " + std::to_string(U.Real) + " " + (U.Pointer ? "pointer" : "nil");
}

class TBase : public TObject {
    KEEL_CLASS(TBase, TObject)
public:
    TBase() {
        FBaseAtEntry = Observed(FBaseUntouched);
        Log("TBase()");
        FName = "base holds a heap string longer than the small-string buffer";
        if (GFailAt == TFailAt::BaseConstructor) throw EInvalidOperation("base failed");
    }
    ~TBase() override { Log("~TBase"); }
    std::string FName;
    TUntouched FBaseUntouched;
    TUntouched FBaseAtEntry;  // as the constructor found it
};

class TDerived : public TBase {
    KEEL_CLASS(TDerived, TBase)
public:
    TDerived() {
        FAtEntry = Observed(FUntouched);
        Log("TDerived()");
        FBuffer.assign(64, 7);
        if (GFailAt == TFailAt::DerivedConstructor) throw EOutOfMemory("Out of memory");
    }
    ~TDerived() override { Log("~TDerived"); }
    void AfterConstruction() override {
        Log("After");
        if (GFailAt == TFailAt::AfterConstruction) throw EInvalidOperation("after construction failed");
    }
    void BeforeDestruction() override { Log("Before"); }

    TUntouched FUntouched;
    TUntouched FAtEntry;  // as the constructor found it
    std::vector<int> FBuffer;
};

}  // namespace

struct TBase::TypeDescription {};
KEEL_DESCRIBE(TBase, "ConstructionTest");
struct TDerived::TypeDescription {};
KEEL_DESCRIBE(TDerived, "ConstructionTest");

namespace {

class ConstructionTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Room for every entry up front, and entries short enough to live inside the strings:
        // the log itself must not show up in the heap count.
        FLog.reserve(16);
        GLog = &FLog;
        GFailAt = TFailAt::Nowhere;
    }
    void TearDown() override { GLog = nullptr; }
    std::vector<std::string> FLog;
};

TEST_F(ConstructionTest, CreateRunsConstructorsBaseFirstThenAfterConstructionOnce) {
    TDerived* Obj = TDerived::Create();
    EXPECT_EQ(FLog, (std::vector<std::string>{"TBase()", "TDerived()", "After"}));
    EXPECT_EQ(Obj->ClassType(), ClassOf<TDerived>());
    FLog.clear();
    Free(Obj);
    EXPECT_EQ(FLog, (std::vector<std::string>{"Before", "~TDerived", "~TBase"}));
}

TEST_F(ConstructionTest, CreateOnAClassReferenceMakesAnObjectOfExactlyThatClass) {
    TClass C = ClassOf<TDerived>();
    TObject* Obj = C->Create();
    EXPECT_EQ(Obj->ClassType(), C);
    EXPECT_EQ(Obj->ClassName(), "TDerived");
    Free(Obj);
}

// Constructors may rely on zero fields, so they must be zero when each constructor starts,
// in the base's fields and the derived class's, on both ways of creating an object.
TEST_F(ConstructionTest, FieldsAreZeroWhenTheConstructorsStartEvenWhereTheStorageWasDirtyBefore) {
    const std::string Zero = Show(TUntouched{0, 0.0, nullptr});
    for (bool ThroughClassReference : {false, true}) {
        SCOPED_TRACE(ThroughClassReference ? "class reference" : "TDerived::Create");
        // Fill and free a block of the object's size so the allocator hands back dirty memory.
        void* Dirty = std::malloc(sizeof(TDerived));
        std::memset(Dirty, 0xA5, sizeof(TDerived));
        std::free(Observed(Dirty));
        auto* Obj = ThroughClassReference ? static_cast<TDerived*>(ClassOf<TDerived>()->Create()) : TDerived::Create();
        EXPECT_EQ(Show(Obj->FBaseAtEntry), Zero) << "in TBase's constructor";
        EXPECT_EQ(Show(Obj->FAtEntry), Zero) << "in TDerived's constructor";
        EXPECT_EQ(Show(Observed(Obj->FUntouched)), Zero) << "after construction";
        Free(Obj);
    }
}

struct TFailureRow {
    const char* Name;
    TFailAt FailAt;
    const char* Message;
    TClass ExpectedClass;
    std::vector<std::string> Log;
};

TEST_F(ConstructionTest, AFailureAfterAllocationDestroysTheHalfBuiltObjectAndLeavesNothing) {
    const TFailureRow Rows[] = {
        {"base constructor", TFailAt::BaseConstructor, "base failed", ClassOf<EInvalidOperation>(), {"TBase()"}},
        {"derived constructor", TFailAt::DerivedConstructor, "Out of memory", ClassOf<EOutOfMemory>(),
         {"TBase()", "TDerived()", "~TBase"}},
        {"after construction", TFailAt::AfterConstruction, "after construction failed",
         ClassOf<EInvalidOperation>(), {"TBase()", "TDerived()", "After", "~TDerived", "~TBase"}},
    };
    for (const TFailureRow& Row : Rows) {
        for (bool ThroughClassReference : {false, true}) {
            SCOPED_TRACE(std::string(Row.Name) + (ThroughClassReference ? " (class reference)" : ""));
            FLog.clear();
            GFailAt = Row.FailAt;
            const std::size_t Instances = LiveInstanceCount();
            const long Blocks = GHeapBlocks.load();
            try {
                if (ThroughClassReference) ClassOf<TDerived>()->Create();
                else TDerived::Create();
                ADD_FAILURE() << "no exception";
            } catch (const Exception& E) {
                EXPECT_EQ(E.Message(), Row.Message);
                EXPECT_EQ(E.ClassType(), Row.ExpectedClass);
            }
            EXPECT_EQ(LiveInstanceCount(), Instances);
            EXPECT_EQ(GHeapBlocks.load(), Blocks);
            EXPECT_EQ(FLog, Row.Log);
        }
    }
}

TEST_F(ConstructionTest, SplitProtocolFreesTheStorageWhenTheConstructorFails) {
    GFailAt = TFailAt::DerivedConstructor;
    const std::size_t Instances = LiveInstanceCount();
    void* Storage = ClassOf<TDerived>()->NewInstance();
    EXPECT_EQ(LiveInstanceCount(), Instances + 1);
    EXPECT_THROW(ClassOf<TDerived>()->InitInstance(Storage), EOutOfMemory);
    EXPECT_EQ(LiveInstanceCount(), Instances);
}

TEST_F(ConstructionTest, FreeIsSafeOnNil) {
    Free(nullptr);
    TDerived* Obj = nullptr;
    FreeAndNil(Obj);
    Obj = TDerived::Create();
    FreeAndNil(Obj);
    EXPECT_EQ(Obj, nullptr);
}

TEST(ClassReference, AnswersNameParentUnitAndAncestry) {
    TClass C = ClassOf<TDerived>();
    EXPECT_EQ(C->ClassName(), "TDerived");
    EXPECT_EQ(C->UnitName(), "ConstructionTest");
    EXPECT_EQ(C->QualifiedName(), "ConstructionTest.TDerived");
    EXPECT_EQ(C->ClassParent(), ClassOf<TBase>());
    EXPECT_EQ(C->ClassParent()->ClassParent(), ClassOf<TObject>());
    EXPECT_EQ(ClassOf<TObject>()->ClassParent(), nullptr);
    EXPECT_EQ(C->InstanceSize(), sizeof(TDerived));
    EXPECT_TRUE(C->InheritsFrom(ClassOf<TObject>()));
    EXPECT_TRUE(C->InheritsFrom(C));
    EXPECT_FALSE(ClassOf<TBase>()->InheritsFrom(C));
    EXPECT_FALSE(C->InheritsFrom(nullptr));
}

TEST(ClassReference, CheckedCastRaisesInvalidCastNamingBothClasses) {
    TBase* Base = TBase::Create();
    try {
        As<TDerived>(Base);
        ADD_FAILURE() << "no exception";
    } catch (const EInvalidCast& E) {
        EXPECT_EQ(E.Message(), "Invalid class typecast: TBase is not TDerived");
    }
    EXPECT_EQ(As<TBase>(static_cast<TObject*>(Base)), Base);
    EXPECT_EQ(As<TDerived>(nullptr), nullptr);
    Free(Base);
}

TEST(Exceptions, AreIdentifiedByClassAndCarryTheirMessage) {
    struct TRow {
        std::function<void()> Raise;
        TClass Class;
        TClass Ancestor;
    };
    const TRow Rows[] = {
        {[] { throw EResNotFound("Resource TForm1 not found"); }, ClassOf<EResNotFound>(), ClassOf<Exception>()},
        {[] { throw EReadError("Resource TForm1 not found"); }, ClassOf<EReadError>(), ClassOf<EStreamError>()},
        {[] { throw EOutOfMemory("Resource TForm1 not found"); }, ClassOf<EOutOfMemory>(), ClassOf<Exception>()},
    };
    for (const TRow& Row : Rows) {
        try {
            Row.Raise();
        } catch (const Exception& E) {
            EXPECT_EQ(E.ClassType(), Row.Class);
            EXPECT_TRUE(E.InheritsFrom(Row.Ancestor));
            EXPECT_STREQ(E.what(), "Resource TForm1 not found");
        }
    }
}

TEST(Format, SubstitutesPlaceholdersInOrder) {
    EXPECT_EQ(Format("Resource %s not found", {"TForm1"}), "Resource TForm1 not found");
    EXPECT_EQ(Format("%s and %d, 100%", {"a", "2"}), "a and 2, 100%");
    EXPECT_EQ(Format("%s %s", {"only one"}), "only one %s");
}

}  // namespace

// Ownership and naming of components, which streaming relies on.
#include <gtest/gtest.h>

#include "FormTestClasses.h"
#include <keel/objects/Exceptions.h>

namespace {

using namespace formtest;

// Freeing the top component must free the whole ownership tree, not just its direct components.
TEST(Component, OwnerFreesWhatItOwns) {
    // The count is compared with its value at the start, not with zero, so instances that exist
    // already do not disturb the test.
    std::size_t Before = keel::LiveInstanceCount();
    auto* Owner = TTestControl::Create(nullptr);
    auto* A = TTestControl::Create(Owner);
    TTestControl::Create(A);  // owned by A, freed through A
    // Only direct components count: the one owned by A is not included.
    EXPECT_EQ(Owner->ComponentCount(), 1);
    EXPECT_EQ(A->Owner(), Owner);
    keel::Free(Owner);
    EXPECT_EQ(keel::LiveInstanceCount(), Before);
}

// The owner must drop its entry when a component is freed first. Otherwise the later Free of the
// owner would reach A a second time.
TEST(Component, FreeingAnOwnedComponentRemovesItFromItsOwner) {
    auto* Owner = TTestControl::Create(nullptr);
    auto* A = TTestControl::Create(Owner);
    A->SetName("A");
    keel::Free(A);
    EXPECT_EQ(Owner->ComponentCount(), 0);
    EXPECT_EQ(Owner->FindComponent("A"), nullptr);
    keel::Free(Owner);
}

TEST(Component, NamesAreFoundWithoutCaseAndMustBeUniqueAndValid) {
    auto* Owner = TTestControl::Create(nullptr);
    auto* A = TTestControl::Create(Owner);
    auto* B = TTestControl::Create(Owner);
    A->SetName("Button1");
    EXPECT_EQ(Owner->FindComponent("BUTTON1"), A);
    EXPECT_EQ(Owner->FindComponent("Button2"), nullptr);
    // B is still unnamed here, yet searching for the empty name must not find it.
    EXPECT_EQ(Owner->FindComponent(""), nullptr);
    struct TRow {
        const char* Name;
        const char* NewName;
        const char* Message;
    };
    const TRow Rows[] = {
        {"duplicate without case", "bUTTON1", "A component named bUTTON1 already exists"},
        {"starts with a digit", "1Button", "\"1Button\" is not a valid component name"},
        {"contains a space", "My Button", "\"My Button\" is not a valid component name"},
    };
    for (const TRow& Row : Rows) {
        SCOPED_TRACE(Row.Name);
        try {
            B->SetName(Row.NewName);
            // Without this a name that was wrongly accepted would raise nothing and the message
            // check would be skipped.
            ADD_FAILURE() << "no error";
        } catch (const keel::EComponentError& E) {
            EXPECT_EQ(E.Message(), Row.Message);
        }
        // A rejected name leaves the old one in place, so B is unnamed again for the next row.
        EXPECT_EQ(B->Name(), "");
    }
    keel::Free(Owner);
}

}  // namespace

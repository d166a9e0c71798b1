// Forms on the null back end: published properties, defaults, scaling, create order,
// failures during creation, events from native callbacks, closing and the message loop.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "TestForms.h"
#include <keel/backend/NullBackend.h>
#include <keel/objects/Exceptions.h>
#include <keel/objects/Initialization.h>
#include <keel/forms/Forms.h>
#include <keel/resources/Bytes.h>

using namespace keel;

namespace {

// Gives each test a fresh null back end and an Application without forms. Only the forms, the back
// end and the shared log are reset here; a setting made on the process-wide Application, such as
// MainFormOnTaskBar, is not, so a test that depends on one sets it itself.
class FormsTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Forms go before the back end is replaced, so that none is left holding a window of a
        // back end that no longer exists.
        Application->DestroyForms();
        auto B = std::make_unique<TNullBackend>();
        // The raw pointer is taken before the move, because B is empty afterwards. The library
        // owns the back end from then on.
        Null = B.get();
        ReplaceBackend(std::move(B));
        // The log is shared by the test forms of all tests, so entries of an earlier test would
        // otherwise show up in this one.
        formtest::Log().clear();
    }
    void TearDown() override { Application->DestroyForms(); }

    // Creates a plain form the way a program does. The form belongs to Application, and the first
    // one made while there is no main form becomes the main form, so the order of calls matters in
    // tests with two forms. A test may free the form early; otherwise TearDown does.
    TForm* NewForm() {
        TForm* F = nullptr;
        Application->CreateForm(ClassOf<TForm>(), F);
        return F;
    }

    // Not owned, and valid only until the next ReplaceBackend. Tests that install another back end
    // must use their own pointer from there on.
    TNullBackend* Null = nullptr;
};

// --- Published properties and defaults ---------------------------------------------------------

TEST_F(FormsTest, FormPublishes112Properties) {
    // The count is exact, so publishing or dropping a property means changing it here and in
    // EveryPublishedPropertyWritesAndReadsBack.
    EXPECT_EQ(PublishedPropertyCount(ClassOf<TForm>()), 112u);
    EXPECT_EQ(PublishedPropertyCount(ClassOf<TForm1>()), 112u) << "TForm1 publishes nothing of its own";
}

// Reads by property name rather than through the getters, so a property that is registered wrongly
// fails here even when its getter is right.
TEST_F(FormsTest, NewFormDefaultsReadThroughTypeInformation) {
    struct Row {
        const char* Property;
        const char* Expected;
    };
    // ValueText writes strings in quotes and sets in brackets, so an empty Name is expected as two
    // quote characters and not as an empty text.
    const Row Rows[] = {
        {"BorderStyle", "bsSizeable"},
        {"BorderIcons", "[biSystemMenu, biMinimize, biMaximize]"},
        {"WindowState", "wsNormal"},
        {"Position", "poDefaultPosOnly"},
        {"Visible", "False"},
        {"Enabled", "True"},
        {"Scaled", "True"},
        {"OldCreateOrder", "False"},
        {"PixelsPerInch", "96"},
        {"Color", "clBtnFace"},
        {"Cursor", "crDefault"},
        {"FormStyle", "fsNormal"},
        {"Anchors", "[akLeft, akTop]"},
        {"AlphaBlendValue", "255"},
        {"OnCreate", "nil"},
        {"Name", "\"\""},
        {"Tag", "0"},
    };
    TForm* F = NewForm();
    for (const Row& R : Rows) EXPECT_EQ(formtest::ValueText(GetPropValue(F, R.Property)), R.Expected) << R.Property;
    TFont* Font = F->Font();
    EXPECT_EQ(formtest::ValueText(GetPropValue(Font, "Charset")), "DEFAULT_CHARSET");
    EXPECT_EQ(formtest::ValueText(GetPropValue(Font, "Color")), "clWindowText");
}

// Compares the default declared in the type information with the value the constructor leaves. The
// two are set in different places and can drift apart when only one is changed.
TEST_F(FormsTest, EveryDeclaredDefaultIsWhatANewFormHas) {
    TForm* F = NewForm();
    for (const TPropInfo* P : AllProperties(ClassOf<TForm>(), true)) {
        if (!P->HasDefault) continue;
        // Ordinals are compared, so one line serves integers, booleans, enumerations and sets
        // alike.
        EXPECT_EQ(GetPropValue(F, *P).AsOrdinal(), P->Default) << P->Name;
    }
}

// Any function works as a closure's code here: the test never calls it.
void NeverCalled() {}

// Derives for each property a value that differs from the current one, writes it through the type
// information and reads it back. One form takes all the writes, so they add up: once Visible has
// been set to True, the remaining properties are written with a window in place.
TEST_F(FormsTest, EveryPublishedPropertyWritesAndReadsBack) {
    TForm* F = NewForm();
    std::vector<const TPropInfo*> Props = AllProperties(ClassOf<TForm>(), true);
    ASSERT_EQ(Props.size(), 112u);
    for (const TPropInfo* P : Props) {
        SCOPED_TRACE(std::string(P->Name));
        // An assertion rather than an expectation: the code below both reads and writes the
        // property.
        ASSERT_TRUE(P->IsReadable() && P->IsWritable());
        TValue Before = GetPropValue(F, *P);
        TValue Written;
        switch (P->Type->Kind) {
            case TTypeKind::Integer: {
                std::int64_t V = Before.AsOrdinal();
                // One up, or one down when the value is already the type's largest.
                // AlphaBlendValue starts at 255, the top of Byte, so it is written as 254; adding
                // one would be rejected as out of range.
                Written = TValue(P->Type, V < P->Type->MaxValue ? V + 1 : V - 1);
                break;
            }
            // Comparing with 0 gives the opposite value: False (0) becomes 1, True becomes 0.
            case TTypeKind::Boolean: Written = TValue(P->Type, std::int64_t{Before.AsOrdinal() == 0}); break;
            case TTypeKind::Enumeration:
                // Takes the next name and wraps at the end: with three names, ordinal 2 becomes (2
                // + 1) % 3 = 0. This relies on ordinals that count up from 0 without gaps.
                Written = TValue(P->Type, (Before.AsOrdinal() + 1) % static_cast<std::int64_t>(P->Type->EnumNames.size()));
                break;
            // Flips the element with ordinal 0, so the set differs from what it was whether or not
            // it held that element.
            case TTypeKind::Set: Written = TValue(P->Type, Before.AsOrdinal() ^ 1); break;
            case TTypeKind::String:
                Written = TValue(P->Type, P->Name == "Name" ? std::string("Renamed") : Before.AsString() + "x");
                break;
            case TTypeKind::Method:
                // The closure takes its signature from the property's own type, so it matches
                // whichever event is being written. Its object is the form and its code is never
                // entered.
                Written = TValue(P->Type, TMethod{F, &NeverCalled, P->Type->Signature, nullptr});
                break;
            case TTypeKind::Class: {
                // A class property is told apart by its current value: an object already there is
                // an owned part such as Font, nil means a plain reference.
                if (TObject* Owned = Before.AsObject()) {
                    // An owned part: writing assigns the new value's state; the part stays.
                    TObject* Fresh = P->Type->ClassType->Create();
                    // The write copies from Fresh and does not take it over, so the same part must
                    // be read back and Fresh is still the test's to free.
                    SetPropValue(F, *P, TValue(P->Type, Fresh));
                    EXPECT_EQ(GetPropValue(F, *P).AsObject(), Owned);
                    Free(Fresh);
                    // Skips the common check below, which expects to read back the very value that
                    // was written; an owned part gives back its old object instead.
                    continue;
                }
                Written = TValue(P->Type, static_cast<TObject*>(F));  // a reference: the form itself
                break;
            }
            // FAIL leaves the whole test, not just the switch, so Written is never used empty.
            case TTypeKind::ClassRef: FAIL() << "no class-reference properties expected"; break;
        }
        SetPropValue(F, *P, Written);
        // The text comparison gives a readable message on failure; the comparison of the values
        // after it also covers differences that the text might not show.
        EXPECT_EQ(formtest::ValueText(GetPropValue(F, *P)), formtest::ValueText(Written));
        EXPECT_TRUE(GetPropValue(F, *P) == Written);
    }
}

// The rows go from a value of the wrong kind, over one of the right kind outside its type's range,
// to one that the property itself refuses and a name that is not there. The whole message is
// compared, because it has to tell the user which value was refused and why.
TEST_F(FormsTest, WrongValuesAreRejectedWithTheReason) {
    struct Row {
        const char* Name;
        const char* Property;
        TValue Value;
        const char* Message;
    };
    const Row Rows[] = {
        {"string for an enumeration", "BorderStyle", TValue::From(std::string("bsNone")),
         "Cannot convert \"bsNone\" (string) to TFormBorderStyle"},
        {"integer for a string", "Caption", TValue::From(Integer{5}), "Cannot convert 5 (Integer) to string"},
        {"out of a byte's range", "AlphaBlendValue", TValue::From(Integer{256}), "256 is out of the range of Byte (0..255)"},
        {"non-positive resolution", "PixelsPerInch", TValue::From(Integer{0}), "Invalid PixelsPerInch 0"},
        {"missing property", "Colour", TValue::From(Integer{0}), "Property Colour does not exist"},
    };
    TForm* F = NewForm();
    for (const Row& R : Rows) {
        try {
            SetPropValue(F, R.Property, R.Value);
            // Records the failure without leaving the test, so the remaining rows still run.
            ADD_FAILURE() << R.Name << ": no exception";
        } catch (const Exception& E) {
            EXPECT_EQ(E.Message(), R.Message) << R.Name;
        }
    }
}

// --- Creation ----------------------------------------------------------------------------------------------

TEST_F(FormsTest, ScaledToTheScreenResolution) {
    struct Row {
        const char* Name;
        TClass Class;
        int ScreenPPI;
        Integer ClientWidth, ClientHeight, FontHeight, PixelsPerInch;
    };
    // Halves round away from zero: at 144, 243 * 1.5 = 364.5 gives 365, 109 * 1.5 = 163.5 gives
    // 164 and a font height of -16.5 gives -17. At 120, 303.75 gives 304, 136.25 gives 136 and
    // -13.75 gives -14. Rounding halves to even would give 364 and -16 in the second row.
    const Row Rows[] = {
        {"designed resolution", ClassOf<formtest::TScaledForm>(), 96, 243, 109, -11, 96},
        {"one and a half", ClassOf<formtest::TScaledForm>(), 144, 365, 164, -17, 144},
        {"a quarter more", ClassOf<formtest::TScaledForm>(), 120, 304, 136, -14, 120},
        {"Scaled = False", ClassOf<formtest::TUnscaledForm>(), 144, 243, 109, -11, 96},
    };
    for (const Row& R : Rows) {
        // Has to come before CreateForm, which reads the resolution while it loads the
        // description.
        Null->SetPixelsPerInch(R.ScreenPPI);
        TForm* F = nullptr;
        Application->CreateForm(R.Class, F);
        EXPECT_EQ(F->ClientWidth(), R.ClientWidth) << R.Name;
        EXPECT_EQ(F->ClientHeight(), R.ClientHeight) << R.Name;
        EXPECT_EQ(F->Font()->Height(), R.FontHeight) << R.Name;
        EXPECT_EQ(F->PixelsPerInch(), R.PixelsPerInch) << R.Name;
        // The window is made here, from the sizes already scaled. Its description must carry the
        // same numbers as the form, which shows that they are not scaled a second time.
        F->Show();
        ASSERT_NE(Null->LastWindow(), nullptr);
        EXPECT_EQ(Null->LastWindow()->Desc().ClientWidth, R.ClientWidth) << R.Name;
        EXPECT_EQ(Null->LastWindow()->Desc().ClientHeight, R.ClientHeight) << R.Name;
        Free(F);
    }
}

// Only scaling a description to the screen asks for it: reading one, or making a form that has
// none, makes no back end.
TEST_F(FormsTest, OnlyScalingToTheScreenMakesTheBackEnd) {
    struct Row {
        const char* Name;
        TClass Class;
        int BackendsMade;
    };
    const Row Rows[] = {
        {"no description", ClassOf<TForm>(), 0},
        {"Scaled = False", ClassOf<formtest::TUnscaledForm>(), 0},
        {"scaled to the screen", ClassOf<formtest::TScaledForm>(), 1},
    };
    int Made = 0;
    // The factory runs when something asks for a back end while there is none. Counting its calls
    // shows both an early creation and a repeated one.
    SetBackendFactory([&Made]() -> std::unique_ptr<INativeBackend> {
        ++Made;
        return std::make_unique<TNullBackend>();
    });
    for (const Row& R : Rows) {
        Application->DestroyForms();
        // Leaves the library without a back end, so that the next request has to go to the
        // factory. The fixture's own back end is gone from here on.
        ReplaceBackend(nullptr);
        Made = 0;
        TForm* F = nullptr;
        Application->CreateForm(R.Class, F);
        EXPECT_EQ(Made, R.BackendsMade) << R.Name;
        EXPECT_EQ(BackendCreated(), R.BackendsMade > 0) << R.Name;
        // The back end made by the factory reports 96, the resolution of the design, so even the
        // scaled form keeps its width of 243. A plain form has no description and keeps the
        // built-in width of 320.
        EXPECT_EQ(F->PixelsPerInch(), 96) << R.Name;
        EXPECT_EQ(F->ClientWidth(), R.Class == ClassOf<TForm>() ? 320 : 243) << R.Name;
    }
    // The factory holds a reference to the local Made, so it must not stay installed after this
    // test returns.
    SetBackendFactory(nullptr);
}

// Logs resolution changes as text. The template argument tells the two events apart, since both
// hand over the same parameters: 0 is bound to the event before the change, 1 to the one after it.
class TDpiRecorder : public TObject {
public:
    std::vector<std::string> Seen;
    template <int N>
    void Changed(TObject*, Integer Old, Integer New) {
        Seen.push_back(std::string(N == 0 ? "before " : "after ") + std::to_string(Old) + " " + std::to_string(New));
    }
};

// The form is created at 96 and the window then reports another resolution, as when it is moved to
// a different monitor.
TEST_F(FormsTest, ANewResolutionFromTheWindowScalesTheFormAgain) {
    struct Row {
        const char* Name;
        TClass Class;
        int NewPPI;
        Integer ClientWidth, ClientHeight, FontHeight, PixelsPerInch;
        std::vector<std::string> Events;
    };
    // The first row must end with the same numbers as a form created at 144, so both ways share
    // one rounding. An unchanged resolution and Scaled = False raise neither event and leave all
    // sizes alone.
    const Row Rows[] = {
        {"96 to 144", ClassOf<formtest::TScaledForm>(), 144, 365, 164, -17, 144, {"before 96 144", "after 96 144"}},
        {"same resolution", ClassOf<formtest::TScaledForm>(), 96, 243, 109, -11, 96, {}},
        {"Scaled = False", ClassOf<formtest::TUnscaledForm>(), 144, 243, 109, -11, 96, {}},
    };
    for (const Row& R : Rows) {
        TForm* F = nullptr;
        Application->CreateForm(R.Class, F);
        // The form's events point at this object, so the form is freed at the end of the loop
        // body, before the recorder goes out of scope.
        TDpiRecorder Recorder;
        std::vector<std::string>& Events = Recorder.Seen;
        F->OnBeforeMonitorDpiChanged = TMonitorDpiChangedEvent::Bind<&TDpiRecorder::Changed<0>>(&Recorder);
        F->OnAfterMonitorDpiChanged = TMonitorDpiChangedEvent::Bind<&TDpiRecorder::Changed<1>>(&Recorder);
        F->Show();
        TNullWindow* W = Null->LastWindow();
        ASSERT_NE(W, nullptr);
        // Called on the window's event interface, the way a real back end reports a change of
        // resolution.
        W->Events().NativeDpiChanged(R.NewPPI);
        EXPECT_EQ(Events, R.Events) << R.Name;
        EXPECT_EQ(F->ClientWidth(), R.ClientWidth) << R.Name;
        EXPECT_EQ(F->ClientHeight(), R.ClientHeight) << R.Name;
        EXPECT_EQ(F->Font()->Height(), R.FontHeight) << R.Name;
        EXPECT_EQ(F->PixelsPerInch(), R.PixelsPerInch) << R.Name;
        EXPECT_EQ(W->Desc().ClientWidth, R.ClientWidth) << R.Name << ": the window is told the new size";
        EXPECT_EQ(W->Desc().ClientHeight, R.ClientHeight) << R.Name;
        Free(F);
    }
}

// The window system decides the frame and the system colours, not the forms layer.
TEST_F(FormsTest, FrameAndSystemColoursComeFromTheBackEnd) {
    // The frame is the total added to both sides together: client 243 by 109 plus {10, 30} gives a
    // form of 253 by 139. A window without a border has no frame.
    struct TFramedBackend final : TNullBackend {
        TNativeFrame FrameSize(TNativeBorder Border) const override {
            return Border == TNativeBorder::None ? TNativeFrame{} : TNativeFrame{10, 30};
        }
    };
    auto B = std::make_unique<TFramedBackend>();
    // Framed takes the place of the fixture's Null, which no longer points to a live back end
    // after the next line.
    TNullBackend* Framed = B.get();
    ReplaceBackend(std::move(B));
    TForm* F = NewForm();
    F->SetClientWidth(243);
    F->SetClientHeight(109);
    EXPECT_EQ(F->Width(), 253);
    EXPECT_EQ(F->Height(), 139);
    // The client size is kept and the outer size follows: without the frame, the width falls from
    // 253 to 243.
    F->SetBorderStyle(bsNone);
    EXPECT_EQ(F->Width(), 243);

    EXPECT_EQ(ColorToRGB(clBtnFace), static_cast<TColor>(0xF0F0F0)) << "the look's own when the system has none";
    // A native colour has red in the high byte and a TColor has it in the low byte, so 0xF5F4F3
    // reads as 0xF3F4F5. Three different bytes are used because a grey such as F0F0F0 looks the
    // same in both orders.
    Framed->SetSystemColor(15, 0xF5F4F3);
    EXPECT_EQ(ColorToRGB(clBtnFace), static_cast<TColor>(0xF3F4F5));
    EXPECT_EQ(ColorToNative(clBtnFace), 0xF5F4F3u);
    F->Show();
    EXPECT_EQ(Framed->LastWindow()->Desc().Background, 0xF5F4F3u);

    // A scheme switched while the window is up: the button face is asked for again and the
    // window repainted with it.
    Framed->SetSystemColor(15, 0x303030);
    TNullWindow* W = Framed->LastWindow();
    // The number of calls so far marks where the new ones begin, so that what creating and showing
    // the window logged is left out of the comparison.
    std::size_t Before = W->Calls().size();
    W->Events().NativeSystemColorsChanged();
    // The order is part of the check: the new background has to be in place before the repaint is
    // asked for, or the window could be painted in the old colour.
    EXPECT_EQ(std::vector<std::string>(W->Calls().begin() + static_cast<std::ptrdiff_t>(Before), W->Calls().end()),
              (std::vector<std::string>{"SetBackground 303030", "Invalidate"}));
    Free(F);
}

// The forms write to the shared log from their constructor, OnCreate and AfterConstruction. The
// position of OnCreate in the list is what the property changes.
TEST_F(FormsTest, OldCreateOrderDecidesWhenOnCreateRuns) {
    struct Row {
        const char* Name;
        TClass Class;
        std::vector<std::string> Expected;
    };
    const Row Rows[] = {
        {"OldCreateOrder = True: when the constructors end, before AfterConstruction",
         ClassOf<formtest::TOrderFormOld>(), {"constructor end", "OnCreate", "AfterConstruction"}},
        {"OldCreateOrder = False: from TCustomForm's AfterConstruction", ClassOf<formtest::TOrderFormNew>(),
         {"constructor end", "AfterConstruction", "OnCreate"}},
    };
    for (const Row& R : Rows) {
        // Both rows write to the same log, and the comparison is with the whole list.
        formtest::Log().clear();
        TForm* F = nullptr;
        Application->CreateForm(R.Class, F);
        // Compared before Free, so nothing that is logged during destruction can get into the
        // list.
        EXPECT_EQ(formtest::Log(), R.Expected) << R.Name;
        Free(F);
    }
}

// An exception in OnCreate does not undo the form, unlike one raised by construction itself:
// CreateForm reports it and returns normally, with the reference set and the form made the main
// form.
TEST_F(FormsTest, FailureInOnCreateIsReportedAndTheFormStillCreated) {
    formtest::TFailingForm* F = nullptr;
    // Captures only what CreateForm writes. The same failure goes to stderr with the program's
    // name and the exception class, and into a message box with the text alone.
    testing::internal::CaptureStderr();
    Application->CreateForm(ClassOf<formtest::TFailingForm>(), F);
    std::string Err = testing::internal::GetCapturedStderr();
    // An assertion, because the following lines go through F.
    ASSERT_NE(F, nullptr);
    EXPECT_EQ(F->Caption(), "Failing");
    ASSERT_NE(F->First(), nullptr) << "what OnCreate made before failing is kept";
    EXPECT_EQ(Err, "test_forms: EInvalidOperation: FormCreate failed on purpose.\n");
    ASSERT_EQ(Null->MessageBoxes().size(), 1u);
    EXPECT_EQ(Null->MessageBoxes()[0].Title, "test_forms");
    EXPECT_EQ(Null->MessageBoxes()[0].Text, "FormCreate failed on purpose.");
    EXPECT_EQ(Application->MainForm(), F);
    // The object made in OnCreate is freed by the test itself, after its last use.
    Free(F->First());
}

// The handler of OnCreate compares the global variable with its Sender, so CreateForm must be
// given that variable itself and must set it before the constructor runs. Code in FormCreate that
// uses the form's global variable depends on this.
TEST_F(FormsTest, CreateFormPublishesTheReferenceBeforeTheConstructor) {
    // A global flag, reset so that a value from an earlier run cannot make the test pass.
    formtest::ReferenceSeenInOnCreate = false;
    Application->CreateForm(ClassOf<formtest::TReferenceForm>(), formtest::ReferenceForm);
    EXPECT_TRUE(formtest::ReferenceSeenInOnCreate) << "inside FormCreate, ReferenceForm == Sender";
    EXPECT_EQ(Application->MainForm(), formtest::ReferenceForm);
    EXPECT_EQ(formtest::ReferenceForm->Owner(), static_cast<TComponent*>(Application));
}

TEST_F(FormsTest, CreateFormResetsTheReferenceWhenConstructionFails) {
    // Only there to be overwritten: a pointer that is not null shows that CreateForm itself sets
    // it to null on failure. It is never followed.
    formtest::TNoDescriptionForm* F = reinterpret_cast<formtest::TNoDescriptionForm*>(this);  // stale on purpose
    (void)Screen->PixelsPerInch();  // the screen object exists from its first use on
    // Counted after the screen object exists. That object is made on first use and stays, so
    // making it later would look like an instance left behind.
    std::size_t Live = LiveInstanceCount();
    try {
        Application->CreateForm(ClassOf<formtest::TNoDescriptionForm>(), F);
        ADD_FAILURE() << "no exception";
    } catch (const EResNotFound& E) {
        // A missing description is an error of construction, so the exception reaches the caller
        // instead of being reported in a box, and no main form is set.
        EXPECT_EQ(E.Message(), "Resource TNoDescriptionForm not found");
    }
    EXPECT_EQ(F, nullptr);
    EXPECT_EQ(Application->MainForm(), nullptr);
    EXPECT_EQ(LiveInstanceCount(), Live) << "the half-built form is freed";
}

// The class arrives as a run-time value, so the compiler cannot match it with the type of the
// reference. CreateForm has to do that itself, and it leaves the reference null when the class
// does not fit.
TEST_F(FormsTest, CreateFormChecksTheClass) {
    TForm* F = nullptr;
    try {
        Application->CreateForm(ClassOf<TClassA1>(), F);
        ADD_FAILURE() << "no exception";
    } catch (const EInvalidCast& E) {
        EXPECT_EQ(E.Message(), "Invalid class typecast: TClassA1 is not TForm");
    }
    EXPECT_EQ(F, nullptr);
}

// Follows the program's own form from its description through type information to the native
// window, including the objects its three extra properties hold.
TEST_F(FormsTest, TheProgramsFormFromItsDescription) {
    Application->CreateForm(ClassOf<TForm1>(), Form1);
    ASSERT_NE(Form1, nullptr);
    struct Row {
        const char* Property;
        const char* Expected;
    };
    // An event reads as class and method, so the row for OnCreate also shows that the method named
    // in the description was found in TForm1.
    const Row Rows[] = {
        {"Name", "\"Form1\""},      {"Caption", "\"Form1\""},    {"ClientWidth", "243"}, {"ClientHeight", "109"},
        {"Color", "clBtnFace"},     {"OldCreateOrder", "False"}, {"PixelsPerInch", "96"}, {"TextHeight", "13"},
        {"OnCreate", "TForm1.FormCreate"},
    };
    for (const Row& R : Rows) EXPECT_EQ(formtest::ValueText(GetPropValue(Form1, R.Property)), R.Expected) << R.Property;
    EXPECT_EQ(formtest::ValueText(GetPropValue(Form1->Font(), "Name")), "\"Tahoma\"");
    EXPECT_EQ(formtest::ValueText(GetPropValue(Form1->Font(), "Size")), "8");
    for (const char* P : {"Property1", "Property2", "Property3"}) {
        TObject* Made = GetPropValue(Form1, P).AsObject();
        ASSERT_NE(Made, nullptr) << P;
        // Index 8 of "Property1" is its digit, so Property1 is expected to hold a TClassA1,
        // Property2 a TClassA2 and Property3 a TClassA3.
        EXPECT_EQ(Made->ClassName(), std::string("TClassA") + P[8]) << P;
    }
    // Set before Show, so that the window is already described with its taskbar button when it is
    // made.
    Application->SetMainFormOnTaskBar(true);
    Form1->Show();
    TNullWindow* W = Null->LastWindow();
    ASSERT_NE(W, nullptr);
    EXPECT_EQ(W->Desc().Caption, "Form1");
    EXPECT_EQ(W->Desc().Background, 0xF0F0F0u);
    EXPECT_FALSE(W->Desc().UsePosition) << "poDefaultPosOnly: the window system places it";
    EXPECT_EQ(W->Desc().Border, TNativeBorder::Sizeable);
    EXPECT_TRUE(W->Desc().TaskbarButton);
    // The casts give the three pointers one common type, which the braced list needs. The objects
    // are freed here; the form stays with Application until TearDown.
    for (TObject* Made : {static_cast<TObject*>(Form1->Property1()), static_cast<TObject*>(Form1->Property2()),
                          static_cast<TObject*>(Form1->Property3())})
        Free(Made);
}

// Creating a form touches no window system. Setting Visible is enough to make the window, even
// when it is written through type information as here.
TEST_F(FormsTest, WindowIsMadeOnlyWhenShown) {
    TForm* F = NewForm();
    EXPECT_EQ(Null->WindowsCreated(), 0u);
    EXPECT_EQ(F->NativeWindow(), nullptr);
    SetPropValue(F, "Visible", TValue::From(true));
    EXPECT_EQ(Null->WindowsCreated(), 1u);
    ASSERT_NE(Null->LastWindow(), nullptr);
    EXPECT_TRUE(Null->LastWindow()->Visible());
}

// Each change is made while the window is up and then looked up in the window's description, so a
// setter that only stores its value in the form fails here.
TEST_F(FormsTest, SettingsReachTheWindow) {
    struct Row {
        const char* Name;
        std::function<void(TForm*)> Change;
        std::function<bool(const TNativeWindowDesc&)> Check;
    };
    // A designed position takes two steps: Left counts for the window only when Position is
    // poDesigned, because with the default poDefaultPosOnly the window system chooses the place.
    const Row Rows[] = {
        {"caption", [](TForm* F) { SetPropValue(F, "Caption", TValue::From(std::string("Renamed"))); },
         [](const TNativeWindowDesc& D) { return D.Caption == "Renamed"; }},
        {"colour", [](TForm* F) { F->SetColor(clWindow); },
         [](const TNativeWindowDesc& D) { return D.Background == 0xFFFFFF; }},
        {"client size", [](TForm* F) { F->SetClientWidth(400); },
         [](const TNativeWindowDesc& D) { return D.ClientWidth == 400; }},
        {"border style", [](TForm* F) { F->SetBorderStyle(bsDialog); },
         [](const TNativeWindowDesc& D) { return D.Border == TNativeBorder::Dialog; }},
        {"border icons", [](TForm* F) { F->SetBorderIcons(TBorderIcons{biSystemMenu}); },
         [](const TNativeWindowDesc& D) { return D.SystemMenu && !D.MinimizeBox && !D.MaximizeBox; }},
        {"window state", [](TForm* F) { F->SetWindowState(wsMaximized); },
         [](const TNativeWindowDesc& D) { return D.State == TNativeState::Maximized; }},
        {"enabled", [](TForm* F) { F->SetEnabled(false); }, [](const TNativeWindowDesc& D) { return !D.Enabled; }},
        {"cursor", [](TForm* F) { F->SetCursor(crHandPoint); },
         [](const TNativeWindowDesc& D) { return D.Cursor == TNativeCursor::HandPoint; }},
        {"designed position", [](TForm* F) { F->SetPosition(poDesigned); F->SetLeft(33); },
         [](const TNativeWindowDesc& D) { return D.UsePosition && D.Left == 33; }},
    };
    for (const Row& R : Rows) {
        // A new form for each row, so that no earlier change can satisfy a later check.
        TForm* F = NewForm();
        F->Show();
        R.Change(F);
        EXPECT_TRUE(R.Check(Null->LastWindow()->Desc())) << R.Name;
        Free(F);
    }
}

// --- Events from the window ---------------------------------------------------------------------------------

// Records the events it receives; its methods are bound to a form's events.
class TRecorder : public TObject {
public:
    // The events in the order they arrived, as text. Tests compare the whole list, so an extra
    // event fails just as a lost one does.
    std::vector<std::string> Seen;
    // One handler for all plain notifications; N is an index into Names and has to stay within 0
    // to 12. BindAll uses the numbers 0 to 9 and some tests bind 12 (Destroy) themselves, so
    // reordering the names would silently change what they log.
    template <int N>
    void Notify(TObject*) {
        static constexpr const char* Names[] = {"Show", "Hide", "Activate", "Deactivate", "Click", "DblClick",
                                                "Resize", "Paint", "Move", "StateChange", "Enter", "Exit",
                                                "Destroy"};
        Seen.push_back(Names[N]);
    }
    // The button is logged as its ordinal: 0 for the left one and 1 for the right one in the
    // expected lists.
    void MouseDown(TObject*, TMouseButton B, TShiftState, Integer X, Integer Y) {
        Seen.push_back("MouseDown " + std::to_string(B) + " " + std::to_string(X) + "," + std::to_string(Y));
    }
    void MouseUp(TObject*, TMouseButton B, TShiftState, Integer X, Integer Y) {
        Seen.push_back("MouseUp " + std::to_string(B) + " " + std::to_string(X) + "," + std::to_string(Y));
    }
    void MouseMove(TObject*, TShiftState S, Integer X, Integer Y) {
        Seen.push_back("MouseMove " + TValue::From(S).ToString() + " " + std::to_string(X) + "," + std::to_string(Y));
    }
    // Leaves the last argument as it came. The form therefore goes on to raise OnMouseWheelDown,
    // which the wheel row expects as the second entry.
    void Wheel(TObject*, TShiftState, Integer Delta, Integer, Integer, bool&) {
        Seen.push_back("MouseWheel " + std::to_string(Delta));
    }
    void WheelDown(TObject*, TShiftState, Integer, Integer, bool&) { Seen.push_back("MouseWheelDown"); }
    void KeyDown(TObject*, std::uint16_t& Key, TShiftState S) {
        Seen.push_back("KeyDown " + std::to_string(Key) + " " + TValue::From(S).ToString());
    }
    void KeyUp(TObject*, std::uint16_t& Key, TShiftState) { Seen.push_back("KeyUp " + std::to_string(Key)); }
    void KeyPress(TObject*, std::string& Key) { Seen.push_back("KeyPress " + Key); }
    // Logs the question before answering it, so a refused close can still be seen in the list.
    void CloseQuery(TObject*, bool& CanClose) {
        Seen.push_back("CloseQuery");
        CanClose = AllowClose;
    }
    // Logs the action the form proposes, then replaces it with the test's answer. That is why
    // lists show "Close caHide" even where the handler answers caFree or caNone.
    void Close(TObject*, TCloseAction& Action) {
        Seen.push_back("Close " + TValue::From(Action).ToString());
        Action = CloseAction;
    }
    // The text has no full stop at its end; the reports add one, as the expected outputs show.
    void Fail(TObject*) { throw EConvertError("Click handler failed"); }
    // Fails with a new message each time: repeats are told by where they come from, not by text.
    void FailAgain(TObject*) { throw EConvertError("Failure " + std::to_string(++Failures)); }
    // Also read by the tests, which build the expected message from it: after the third call the
    // text is "Failure 3".
    int Failures = 0;
    bool AllowClose = true;
    // The same action that the form proposes by itself, so a test that leaves it alone sees the
    // usual behaviour.
    TCloseAction CloseAction = caHide;
};

// Records what a paint draws.
class TRecordingCanvas : public INativeCanvas {
public:
    std::vector<std::string> Calls;
    // The colour is written as six hexadecimal digits in native order, so the default button face
    // shows as F0F0F0.
    void FillRect(int L, int T, int R, int B, std::uint32_t Color) override {
        Calls.push_back("FillRect " + std::to_string(L) + " " + std::to_string(T) + " " + std::to_string(R) + " " +
                        std::to_string(B) + " " + bytes::Hex(Color, 6, ""));
    }
    // Drops the position and keeps the font's name and pixel height, which are what the resolution
    // test looks at.
    void DrawString(int, int, std::string_view Text, const TNativeFont& Font) override {
        Calls.push_back("TextOut " + std::string(Text) + " " + Font.Name + " " + std::to_string(Font.PixelHeight));
    }
    // Measuring always gives 0 here, so an expected drawing must not depend on the extent of a
    // text.
    int TextWidth(std::string_view, const TNativeFont&) override { return 0; }
    int TextHeight(std::string_view, const TNativeFont&) override { return 0; }
};

// Binds a recorder to the form's events. They keep a plain pointer, so R has to live as long as
// the form may raise one of them. OnDestroy is left out; tests that want it bind it themselves. A
// test that needs another handler assigns it after this call, or it would be overwritten.
void BindAll(TForm* F, TRecorder* R) {
    F->OnShow = TNotifyEvent::Bind<&TRecorder::Notify<0>>(R);
    F->OnHide = TNotifyEvent::Bind<&TRecorder::Notify<1>>(R);
    F->OnActivate = TNotifyEvent::Bind<&TRecorder::Notify<2>>(R);
    F->OnDeactivate = TNotifyEvent::Bind<&TRecorder::Notify<3>>(R);
    F->OnClick = TNotifyEvent::Bind<&TRecorder::Notify<4>>(R);
    F->OnDblClick = TNotifyEvent::Bind<&TRecorder::Notify<5>>(R);
    F->OnResize = TNotifyEvent::Bind<&TRecorder::Notify<6>>(R);
    F->OnPaint = TNotifyEvent::Bind<&TRecorder::Notify<7>>(R);
    F->OnMove = TNotifyEvent::Bind<&TRecorder::Notify<8>>(R);
    F->OnWindowStateChange = TNotifyEvent::Bind<&TRecorder::Notify<9>>(R);
    F->OnMouseDown = TMouseEvent::Bind<&TRecorder::MouseDown>(R);
    F->OnMouseUp = TMouseEvent::Bind<&TRecorder::MouseUp>(R);
    F->OnMouseMove = TMouseMoveEvent::Bind<&TRecorder::MouseMove>(R);
    F->OnMouseWheel = TMouseWheelEvent::Bind<&TRecorder::Wheel>(R);
    F->OnMouseWheelDown = TMouseWheelUpDownEvent::Bind<&TRecorder::WheelDown>(R);
    F->OnKeyDown = TKeyEvent::Bind<&TRecorder::KeyDown>(R);
    F->OnKeyUp = TKeyEvent::Bind<&TRecorder::KeyUp>(R);
    F->OnKeyPress = TKeyPressEvent::Bind<&TRecorder::KeyPress>(R);
    F->OnCloseQuery = TCloseQueryEvent::Bind<&TRecorder::CloseQuery>(R);
    F->OnClose = TCloseEvent::Bind<&TRecorder::Close>(R);
}

TEST_F(FormsTest, NativeEventsRaiseTheFormsEvents) {
    using E = INativeWindowEvents;
    struct Row {
        const char* Name;
        // A plain function pointer is enough because the lambdas capture nothing; each gets the
        // window's event interface as its argument.
        void (*Inject)(E&);
        std::vector<std::string> Expected;
    };
    // A click is not a native event of its own: the form derives it from a left press and a
    // release within the client area. A release at x = 5000 is far outside the default width of
    // 320, so only the two button events remain. A negative wheel delta means down, and 'A' is
    // logged as its code 65.
    const Row Rows[] = {
        {"click: press and release on the client", [](E& W) {
             W.NativeMouseDown(TNativeMouseButton::Left, {}, 10, 12);
             W.NativeMouseUp(TNativeMouseButton::Left, {}, 10, 12);
         }, {"MouseDown 0 10,12", "MouseUp 0 10,12", "Click"}},
        {"no click when released outside", [](E& W) {
             W.NativeMouseDown(TNativeMouseButton::Left, {}, 10, 12);
             W.NativeMouseUp(TNativeMouseButton::Left, {}, 5000, 12);
         }, {"MouseDown 0 10,12", "MouseUp 0 5000,12"}},
        {"no click from the right button", [](E& W) {
             W.NativeMouseDown(TNativeMouseButton::Right, {}, 1, 2);
             W.NativeMouseUp(TNativeMouseButton::Right, {}, 1, 2);
         }, {"MouseDown 1 1,2", "MouseUp 1 1,2"}},
        {"double click", [](E& W) { W.NativeDoubleClick({}, 3, 4); }, {"DblClick"}},
        {"mouse move with shift", [](E& W) {
             TNativeShift S;
             S.Shift = true;
             W.NativeMouseMove(S, 7, 8);
         }, {"MouseMove [ssShift] 7,8"}},
        {"wheel down", [](E& W) { W.NativeMouseWheel({}, -120, 1, 1); }, {"MouseWheel -120", "MouseWheelDown"}},
        {"keys", [](E& W) {
             TNativeShift S;
             S.Ctrl = true;
             W.NativeKeyDown('A', S);
             W.NativeKeyPress("a");
             W.NativeKeyUp('A', {});
         }, {"KeyDown 65 [ssCtrl]", "KeyPress a", "KeyUp 65"}},
        {"activation", [](E& W) {
             W.NativeActivated(true);
             W.NativeActivated(false);
         }, {"Activate", "Deactivate"}},
        {"resize", [](E& W) { W.NativeResized(300, 200); }, {"Resize"}},
        {"move", [](E& W) { W.NativeMoved(50, 60); }, {"Move"}},
        {"minimised by the window manager", [](E& W) { W.NativeStateChanged(TNativeState::Minimized); },
         {"StateChange"}},
        {"hidden", [](E& W) { W.NativeHidden(); }, {"Hide"}},
    };
    for (const Row& R : Rows) {
        TForm* F = NewForm();
        F->Show();
        // The events are bound only after this, so the Show event from mapping the window is not
        // in any list.
        Null->ProcessMessages(false);  // the window maps
        TRecorder Rec;
        BindAll(F, &Rec);
        R.Inject(Null->LastWindow()->Events());
        EXPECT_EQ(Rec.Seen, R.Expected) << R.Name;
        Free(F);
    }
}

// The reverse order of NativeEventsRaiseTheFormsEvents: the recorder is bound before Show, to see
// when OnShow comes. Show only asks for the window; the event follows when the null back end's
// queue is processed.
TEST_F(FormsTest, ShowComesFromTheWindowMapping) {
    TForm* F = NewForm();
    TRecorder Rec;
    BindAll(F, &Rec);
    F->Show();
    EXPECT_TRUE(Rec.Seen.empty()) << "not before the window system says so";
    Null->ProcessMessages(false);
    EXPECT_EQ(Rec.Seen, std::vector<std::string>{"Show"});
}

TEST_F(FormsTest, PaintFillsWithTheColourThenRaisesOnPaint) {
    TForm* F = NewForm();
    F->Show();
    TRecorder Rec;
    BindAll(F, &Rec);
    TRecordingCanvas Canvas;
    // The paint is handed in directly with its area, and the form must fill just that area. F0F0F0
    // is the default button face.
    Null->LastWindow()->Events().NativePaint(Canvas, 0, 0, 243, 109);
    EXPECT_EQ(Canvas.Calls, std::vector<std::string>{"FillRect 0 0 243 109 F0F0F0"});
    EXPECT_EQ(Rec.Seen, std::vector<std::string>{"Paint"});
    // The form's canvas has something to draw on only during the native call, so drawing later has
    // to raise instead of being lost silently.
    EXPECT_FALSE(F->Canvas()->Painting());
    try {
        F->Canvas()->TextOut(0, 0, "late");
        ADD_FAILURE() << "no exception";
    } catch (const EInvalidOperation& E) {
        EXPECT_EQ(E.Message(), "Canvas does not allow drawing outside a paint");
    }
}

// Text drawn on the canvas grows with the form: the form's font as scaled, and a size in points
// set during the paint at the form's resolution.
TEST_F(FormsTest, CanvasTextHasTheFormsResolution) {
    struct TPainter : TObject {
        void Paint(TObject* Sender) {
            TCanvas* C = static_cast<TForm*>(Sender)->Canvas();
            C->TextOut(0, 0, "form's");
            // The handler changes the canvas font only after the first text, so the first line
            // shows the form's font as the paint found it and the second a size set in points.
            C->Font()->SetSize(8);
            C->TextOut(0, 0, "8pt");
        }
    };
    struct Row {
        int ScreenPPI;
        std::vector<std::string> Drawn;
    };
    // The form's font is 11 pixels at 96 and scales from there: 16.5 gives 17 and 22 stays 22.
    // Eight points are worked out afresh as 8 * resolution / 72: 10.67 gives 11, 16 stays 16 and
    // 21.33 gives 21. The two may therefore differ by a pixel. The single list also shows that the
    // background is filled before OnPaint draws.
    const Row Rows[] = {
        {96, {"FillRect 0 0 243 109 F0F0F0", "TextOut form's Tahoma 11", "TextOut 8pt Tahoma 11"}},
        {144, {"FillRect 0 0 243 109 F0F0F0", "TextOut form's Tahoma 17", "TextOut 8pt Tahoma 16"}},
        {192, {"FillRect 0 0 243 109 F0F0F0", "TextOut form's Tahoma 22", "TextOut 8pt Tahoma 21"}},
    };
    for (const Row& R : Rows) {
        Null->SetPixelsPerInch(R.ScreenPPI);
        TForm* F = nullptr;
        Application->CreateForm(ClassOf<formtest::TScaledForm>(), F);
        TPainter Painter;
        F->OnPaint = TNotifyEvent::Bind<&TPainter::Paint>(&Painter);
        F->Show();
        TRecordingCanvas Canvas;
        Null->LastWindow()->Events().NativePaint(Canvas, 0, 0, 243, 109);
        EXPECT_EQ(Canvas.Calls, R.Drawn) << R.ScreenPPI << " dpi";
        Free(F);
    }
}

// The window is created and shown without an icon so that the first frame is not held up by
// decoding and sending it; the icon follows the first paint once the message loop has sent
// out what it drew, also when OnPaint raises (then before the box that reports it).
TEST_F(FormsTest, IconArrivesAfterTheFirstPaint) {
    struct Row {
        const char* Name;
        bool PaintFails;
    };
    const Row Rows[] = {
        {"OnPaint returns", false},
        {"OnPaint raises", true},
    };
    // Two different pixels, one of them half transparent, so that a mix-up of order or alpha would
    // show in the comparison at the end.
    TArgbImage Image{2, 1, {0xFF112233u, 0x80445566u}};
    for (const Row& R : Rows) {
        TForm* F = NewForm();
        F->Icon()->SetImages({Image});
        F->Show();
        // Maps the window through the back end alone. The calls logged so far must not contain the
        // icon yet.
        Null->ProcessMessages(false);
        TNullWindow* W = Null->LastWindow();
        EXPECT_TRUE(W->Desc().Icons.empty()) << R.Name << ": created with an icon";
        EXPECT_TRUE(W->IconImages().empty()) << R.Name;
        // Searching backwards from position 0 can match only at the start, so this asks whether
        // the call begins with "SetIcons".
        for (const std::string& Call : W->Calls())
            EXPECT_NE(Call.rfind("SetIcons", 0), 0u) << R.Name << ": icon sent before the first paint: " << Call;

        TRecorder Rec;
        if (R.PaintFails) F->OnPaint = TNotifyEvent::Bind<&TRecorder::Fail>(&Rec);
        TRecordingCanvas Canvas;
        // A raising handler is reported by the application, not passed to the window system.
        W->Events().NativePaint(Canvas, 0, 0, 243, 109);
        ASSERT_FALSE(W->Calls().empty()) << R.Name;
        // Straight after the paint the icon is there only if the handler raised, because then it
        // goes out before the box. Otherwise it still waits for the message loop.
        EXPECT_EQ(W->Calls().back() == "SetIcons 1", R.PaintFails) << R.Name << ": " << W->Calls().back();
        // Runs the application's own processing and not just the back end's queue; the waiting
        // icon is sent from here.
        Application->ProcessMessages();
        EXPECT_EQ(W->Calls().back(), "SetIcons 1") << R.Name;
        ASSERT_EQ(W->IconImages().size(), 1u) << R.Name;
        EXPECT_EQ(W->IconImages()[0].Pixels, Image.Pixels) << R.Name;

        // Only the first paint sends it.
        std::size_t CallsAfterFirst = W->Calls().size();
        // Takes away the failing handler, so that the second paint is an ordinary one in both
        // rows.
        F->OnPaint = {};
        W->Events().NativePaint(Canvas, 0, 0, 243, 109);
        EXPECT_EQ(W->Calls().size(), CallsAfterFirst) << R.Name << ": " << W->Calls().back();
        Free(F);
    }
}

// A window system that finds the icon by the program's identity is given none: not at
// creation (even minimised), not after the first paint, not when the icon changes.
TEST_F(FormsTest, NoIconForAWindowSystemThatTakesNone) {
    // Set before any form exists, because the choice already matters for the description a window
    // is created with.
    Null->SetTakesWindowIcons(false);
    TArgbImage Image{2, 1, {0xFF112233u, 0x80445566u}};
    for (TWindowState State : {wsNormal, wsMinimized}) {
        TForm* F = NewForm();
        F->Icon()->SetImages({Image});
        F->SetWindowState(State);
        F->Show();
        Null->ProcessMessages(false);
        TNullWindow* W = Null->LastWindow();
        TRecordingCanvas Canvas;
        W->Events().NativePaint(Canvas, 0, 0, 243, 109);
        // Changes the icon after the first paint, the moment at which a window system that takes
        // icons could be sent one directly.
        F->Icon()->SetImages({Image, Image});
        EXPECT_TRUE(W->Desc().Icons.empty()) << static_cast<int>(State);
        for (const std::string& Call : W->Calls())
            EXPECT_NE(Call.rfind("SetIcons", 0), 0u) << static_cast<int>(State) << ": " << Call;
        Free(F);
    }
    Null->SetTakesWindowIcons(true);
}

// Here the size comes from the window and the form has to take it over, the opposite direction to
// SettingsReachTheWindow.
TEST_F(FormsTest, ResizeRecordsTheWindowSystemsSize) {
    TForm* F = NewForm();
    F->Show();
    Null->LastWindow()->Events().NativeResized(300, 200);
    EXPECT_EQ(F->ClientWidth(), 300);
    EXPECT_EQ(F->ClientHeight(), 200);
}

// --- Closing and the message loop -----------------------------------------------------------------------------

// Posts the close request the window manager would send to the newest window.
void PostCloseRequest(TNullBackend* Null) {
    // The newest window is looked up when the message is handled, not when it is posted. Tests can
    // therefore post the request before Run, while the main form has no window yet.
    Null->Post([Null] { Null->LastWindow()->Events().NativeCloseRequested(); });
}

TEST_F(FormsTest, ClosingTheMainFormEndsTheLoop) {
    TForm* F = NewForm();
    TRecorder Rec;
    BindAll(F, &Rec);
    PostCloseRequest(Null);
    // Run shows the main form itself, which is why the test never calls Show.
    Application->Run();
    EXPECT_TRUE(Application->Terminated());
    // Show comes last because the request was posted before Run made the window, so it stands
    // ahead of the mapping in the queue. The mapping is still delivered after the close has ended
    // the application.
    EXPECT_EQ(Rec.Seen, (std::vector<std::string>{"CloseQuery", "Close caHide", "Show"}));
}

// Each row sends one native close request to the main form or to a second form and looks at three
// results: whether the application ends, whether the form stays visible and which state it is in.
TEST_F(FormsTest, CloseDecisions) {
    struct Row {
        const char* Name;
        bool MainForm;
        bool AllowClose;
        TCloseAction Action;
        bool Enabled;
        bool Terminated;
        bool StillVisible;
    };
    const Row Rows[] = {
        {"main form closes: the application ends", true, true, caHide, true, true, true},
        {"OnCloseQuery refuses", true, false, caHide, true, false, true},
        {"OnClose answers caNone", true, true, caNone, true, false, true},
        {"a second form hides", false, true, caHide, true, false, false},
        {"a second form minimises", false, true, caMinimize, true, false, true},
        {"a disabled main form takes no close request", true, true, caHide, false, false, true},
        {"a disabled second form takes no close request", false, true, caHide, false, false, true},
    };
    for (const Row& R : Rows) {
        // Removes the forms of the previous row, so that the first form made below becomes the
        // main form again.
        Application->DestroyForms();
        TForm* Main = NewForm();
        TForm* Second = NewForm();
        TForm* F = R.MainForm ? Main : Second;
        TRecorder Rec;
        BindAll(F, &Rec);
        Rec.AllowClose = R.AllowClose;
        Rec.CloseAction = R.Action;
        F->SetEnabled(R.Enabled);
        bool TerminatedByClose = false;
        // Run shows only the main form, so the second one is shown by a message, queued ahead of
        // the close request that needs its window.
        Null->Post([Second] { Second->Show(); });
        Null->Post([F, &TerminatedByClose] {
            static_cast<TNullWindow*>(F->NativeWindow())->Events().NativeCloseRequested();
            // Read before the Terminate on the next line, which would otherwise hide whether the
            // close request ended the application.
            TerminatedByClose = Application->Terminated();
            Application->Terminate();  // end this test's loop either way
        });
        Application->Run();
        EXPECT_EQ(TerminatedByClose, R.Terminated) << R.Name;
        // Closing the main form ends the application without hiding the form, so it still counts
        // as visible; a second form is hidden.
        EXPECT_EQ(F->Visible(), R.StillVisible) << R.Name;
        EXPECT_EQ(F->WindowState(), R.Action == caMinimize && !R.MainForm ? wsMinimized : wsNormal) << R.Name;
        // A disabled form is not even asked: the request stops before OnCloseQuery.
        EXPECT_EQ(std::count(Rec.Seen.begin(), Rec.Seen.end(), "CloseQuery"), R.Enabled ? 1 : 0) << R.Name;
    }
}

// Freeing a form directly, without closing it, must raise OnDestroy and take the form out of each
// place that knows it: the back end's windows, the application's main form and the screen's list.
TEST_F(FormsTest, FreedFormRaisesOnDestroyAndLosesItsWindow) {
    TForm* F = NewForm();
    TRecorder Rec;
    F->OnDestroy = TNotifyEvent::Bind<&TRecorder::Notify<12>>(&Rec);
    F->Show();
    ASSERT_EQ(Null->Windows().size(), 1u);
    Free(F);
    EXPECT_EQ(Rec.Seen, std::vector<std::string>{"Destroy"});
    EXPECT_TRUE(Null->Windows().empty());
    EXPECT_EQ(Application->MainForm(), nullptr);
    EXPECT_EQ(Screen->FormCount(), 0);
}

TEST_F(FormsTest, SecondFormClosedWithCaFreeIsFreedAfterTheMessage) {
    // Takes the role of main form, so that closing the second form does not end the application.
    NewForm();
    TForm* Second = NewForm();
    TRecorder Rec;
    BindAll(Second, &Rec);
    Second->OnDestroy = TNotifyEvent::Bind<&TRecorder::Notify<12>>(&Rec);
    Rec.CloseAction = caFree;
    // Three messages in a fixed order: show the form, close it, then look. The third runs after
    // caFree was answered but within the same round, so both forms must still be there.
    Null->Post([Second] { Second->Show(); });
    Null->Post([Second] { static_cast<TNullWindow*>(Second->NativeWindow())->Events().NativeCloseRequested(); });
    Null->Post([] {
        EXPECT_EQ(Screen->FormCount(), 2) << "not while messages are being handled";
        Application->Terminate();
    });
    Application->Run();
    EXPECT_EQ(Screen->FormCount(), 1) << "freed once the messages were handled";
    // The release waits until the queue is empty: the Show event from mapping, queued after the
    // three messages, still reaches the form before Destroy.
    EXPECT_EQ(Rec.Seen, (std::vector<std::string>{"CloseQuery", "Close caHide", "Show", "Destroy"}));
}

// The click fails in the first message and the close request follows in the second. The
// application ends through that request only if the loop goes on after the exception.
TEST_F(FormsTest, HandlerFailureIsReportedAndTheLoopGoesOn) {
    TForm* F = NewForm();
    TRecorder Rec;
    F->OnClick = TNotifyEvent::Bind<&TRecorder::Fail>(&Rec);
    Null->Post([this] {
        INativeWindowEvents& W = Null->LastWindow()->Events();
        W.NativeMouseDown(TNativeMouseButton::Left, {}, 1, 1);
        W.NativeMouseUp(TNativeMouseButton::Left, {}, 1, 1);
    });
    PostCloseRequest(Null);
    testing::internal::CaptureStderr();
    Application->Run();
    std::string Err = testing::internal::GetCapturedStderr();
    EXPECT_TRUE(Application->Terminated()) << "the close after the failure was handled";
    // Names the program, the exception class and the message; the box shows the message alone.
    EXPECT_EQ(Err, "test_forms: EConvertError: Click handler failed.\n");
    ASSERT_EQ(Null->MessageBoxes().size(), 1u);
    EXPECT_EQ(Null->MessageBoxes()[0].Text, "Click handler failed.");
}

// A failing handler in the same event of the same form as the latest box's failure goes to
// stderr only; any other failure gets its box and becomes the latest. Without the rule a paint
// that always fails opens boxes without end: each box's closing exposes the form again.
TEST_F(FormsTest, RepeatedFailureOfTheLatestBoxGoesToStderrOnly) {
    TForm* A = NewForm();
    TForm* B = NewForm();
    TRecorder Rec;
    // Both forms share one recorder, so the failure numbers run on across them and no message text
    // is ever used twice.
    for (TForm* F : {A, B}) {
        F->OnPaint = TNotifyEvent::Bind<&TRecorder::FailAgain>(&Rec);
        F->OnClick = TNotifyEvent::Bind<&TRecorder::FailAgain>(&Rec);
        F->Show();
    }
    // Delivers the paint directly to the form's window, so each step is finished, box included,
    // when the call returns.
    auto Paint = [](TForm* F) {
        TRecordingCanvas Canvas;
        static_cast<TNullWindow*>(F->NativeWindow())->Events().NativePaint(Canvas, 0, 0, 10, 10);
    };
    auto Click = [](TForm* F) {
        INativeWindowEvents& W = static_cast<TNullWindow*>(F->NativeWindow())->Events();
        W.NativeMouseDown(TNativeMouseButton::Left, {}, 1, 1);
        W.NativeMouseUp(TNativeMouseButton::Left, {}, 1, 1);
    };
    struct Step {
        const char* Name;
        std::function<void()> Deliver;
        bool Box;
    };
    // What counts is the pair of form and event of the latest box. The number of boxes after each
    // step is 1, 1, 1, 2, 2, 3, 4, 4: A's paint gets a new box in the sixth step because B's paint
    // has become the latest in between.
    const Step Steps[] = {
        {"A's paint fails", [&] { Paint(A); }, true},
        {"again: the box's closing exposed A", [&] { Paint(A); }, false},
        {"and again, with another message", [&] { Paint(A); }, false},
        {"B's paint: another form", [&] { Paint(B); }, true},
        {"B's paint again", [&] { Paint(B); }, false},
        {"A's paint: no longer the latest", [&] { Paint(A); }, true},
        {"A's click: another event", [&] { Click(A); }, true},
        {"A's click again", [&] { Click(A); }, false},
    };
    std::size_t Boxes = 0;
    for (const Step& S : Steps) {
        testing::internal::CaptureStderr();
        S.Deliver();
        std::string Err = testing::internal::GetCapturedStderr();
        // stderr gets each failure, whether or not a box opens.
        EXPECT_EQ(Err, "test_forms: EConvertError: Failure " + std::to_string(Rec.Failures) + ".\n") << S.Name;
        Boxes += S.Box ? 1 : 0;
        // Compares the total since the start of the test, because the back end keeps its boxes. It
        // is an assertion, as the check below reads the last of them.
        ASSERT_EQ(Null->MessageBoxes().size(), Boxes) << S.Name;
        if (S.Box) {
            EXPECT_EQ(Null->MessageBoxes().back().Text, "Failure " + std::to_string(Rec.Failures) + ".") << S.Name;
        }
    }
}

// Boxes do not stack: what fails while one is up (the form it covers repaints, loses the
// focus ...) goes to stderr only.
TEST_F(FormsTest, FailureWhileABoxIsUpGoesToStderrOnly) {
    TForm* A = NewForm();
    TForm* B = NewForm();
    TRecorder Rec;
    A->OnPaint = TNotifyEvent::Bind<&TRecorder::FailAgain>(&Rec);
    B->OnDeactivate = TNotifyEvent::Bind<&TRecorder::FailAgain>(&Rec);
    A->Show();
    B->Show();
    INativeWindowEvents& BEvents = static_cast<TNullWindow*>(B->NativeWindow())->Events();
    // B is made active first, so that losing the activation later is a real change.
    BEvents.NativeActivated(true);
    // The null back end calls this while a box is open. Here it makes a second handler fail in the
    // middle of reporting the first failure.
    Null->WhileMessageBoxUp = [&] { BEvents.NativeActivated(false); };
    TRecordingCanvas Canvas;
    testing::internal::CaptureStderr();
    static_cast<TNullWindow*>(A->NativeWindow())->Events().NativePaint(Canvas, 0, 0, 10, 10);
    std::string Err = testing::internal::GetCapturedStderr();
    // The first failure is written before its box opens, since the second one, raised while the
    // box is up, comes after it.
    EXPECT_EQ(Err, "test_forms: EConvertError: Failure 1.\ntest_forms: EConvertError: Failure 2.\n");
    ASSERT_EQ(Null->MessageBoxes().size(), 1u);
    EXPECT_EQ(Null->MessageBoxes()[0].Text, "Failure 1.");
    // The state must be cleared when the box closes, or later failures would be kept from getting
    // a box.
    EXPECT_FALSE(Application->ShowingMessageBox());
}

// A close request that comes while a box is up is not dropped: it is acted on as soon as the
// box closes, so the user can end a program whose every paint fails.
TEST_F(FormsTest, CloseRequestWhileABoxIsUpIsActedOnWhenItCloses) {
    struct Row {
        const char* Name;
        bool MainForm;
    };
    const Row Rows[] = {{"the main form: the application ends", true}, {"a second form: it hides", false}};
    for (const Row& R : Rows) {
        Application->DestroyForms();
        // Both rows use the same back end, which keeps its earlier boxes, so only the increase is
        // compared.
        const std::size_t BoxesBefore = Null->MessageBoxes().size();
        TForm* Main = NewForm();
        TForm* Second = NewForm();
        TForm* F = R.MainForm ? Main : Second;
        TRecorder Rec;
        BindAll(F, &Rec);
        // Assigned after BindAll, which has bound its own handler to OnPaint.
        F->OnPaint = TNotifyEvent::Bind<&TRecorder::Fail>(&Rec);
        std::vector<std::string> SeenWhileUp;
        bool VisibleWhileUp = false;
        // Sends the close request while the box is open and takes a snapshot. At that moment the
        // form must still be visible, the application running and OnCloseQuery not yet raised.
        Null->WhileMessageBoxUp = [&] {
            static_cast<TNullWindow*>(F->NativeWindow())->Events().NativeCloseRequested();
            SeenWhileUp = Rec.Seen;
            VisibleWhileUp = F->Visible() && !Application->Terminated();
        };
        Null->Post([Second] { Second->Show(); });
        bool TerminatedAfterBox = false;
        Null->Post([F, &TerminatedAfterBox] {
            TRecordingCanvas Canvas;
            static_cast<TNullWindow*>(F->NativeWindow())->Events().NativePaint(Canvas, 0, 0, 10, 10);
            // Read as soon as the paint returns: the postponed close is carried out when the box
            // closes, within the same native call, and not in a later message.
            TerminatedAfterBox = Application->Terminated();
            Application->Terminate();  // ends this test's loop either way
        });
        testing::internal::CaptureStderr();
        Application->Run();
        // Ends the capture and drops the text; the wording is checked by other tests.
        testing::internal::GetCapturedStderr();
        // The function refers to local variables of this row, so it is taken away before they go
        // out of scope.
        Null->WhileMessageBoxUp = nullptr;
        EXPECT_EQ(Null->MessageBoxes().size(), BoxesBefore + 1) << R.Name;
        EXPECT_TRUE(VisibleWhileUp) << R.Name << ": acted on while the box was up";
        EXPECT_EQ(std::count(SeenWhileUp.begin(), SeenWhileUp.end(), "CloseQuery"), 0) << R.Name;
        EXPECT_EQ(std::count(Rec.Seen.begin(), Rec.Seen.end(), "Close caHide"), 1) << R.Name;
        EXPECT_EQ(TerminatedAfterBox, R.MainForm) << R.Name;
        EXPECT_EQ(F->Visible(), R.MainForm) << R.Name << ": the main form stays; the program ends";
    }
}

TEST_F(FormsTest, TheApplicationsClassIsTheProgramsNameCapitalised) {
    // Only the first character changes, and only if it is an ASCII letter: "x11_probe" gives
    // "X11_probe", an empty name stays empty, and a name that starts with a multi-byte UTF-8
    // character comes back byte for byte.
    struct Row {
        const char* Program;
        const char* Class;
    } Rows[] = {{"form1", "Form1"}, {"Form1", "Form1"}, {"x11_probe", "X11_probe"}, {"", ""}, {"\xC3\xA9t\xC3\xA9", "\xC3\xA9t\xC3\xA9"}};
    for (const Row& R : Rows) EXPECT_EQ(ApplicationClassName(R.Program), R.Class) << R.Program;
}

// The button belongs either to the main form's window or to the application, never to both: the
// two expected columns are opposites in each row.
TEST_F(FormsTest, TaskbarButtonFollowsMainFormOnTaskBar) {
    struct Row {
        bool MainFormOnTaskBar;
        bool FormButton, ApplicationButton;
    };
    const Row Rows[] = {{true, true, false}, {false, false, true}};
    for (const Row& R : Rows) {
        Application->DestroyForms();
        // Set before Run makes the window, because the description takes the setting over.
        Application->SetMainFormOnTaskBar(R.MainFormOnTaskBar);
        NewForm();
        PostCloseRequest(Null);
        Application->Run();
        EXPECT_EQ(Null->LastWindow()->Desc().TaskbarButton, R.FormButton) << R.MainFormOnTaskBar;
        EXPECT_EQ(Null->ApplicationTaskbarButton(), R.ApplicationButton) << R.MainFormOnTaskBar;
        EXPECT_EQ(Null->ApplicationTitle(), "test_forms");
    }
}

// At exit the back end hears that the process is ending before the forms' windows go.
TEST_F(FormsTest, TheExitSequenceTellsTheBackEndBeforeFreeingTheForms) {
    struct TEndingSeen : TObject {
        std::vector<bool> Seen;
        // Asks the back end at the moment the form is destroyed. A check after Shutdown could not
        // tell which of the two came first.
        void Destroyed(TObject*) { Seen.push_back(NullBackend()->Ending()); }
    } Seen;
    // The list creates both forms before the body runs for the first one.
    for (TForm* F : {NewForm(), NewForm()}) {
        F->Show();
        F->OnDestroy = TNotifyEvent::Bind<&TEndingSeen::Destroyed>(&Seen);
    }
    Application->Shutdown();
    // Two entries show that both forms were destroyed during Shutdown, and both had to find the
    // back end already told.
    EXPECT_EQ(Seen.Seen, (std::vector<bool>{true, true}));
    EXPECT_EQ(Application->ComponentCount(), 0);
    EXPECT_TRUE(Null->Windows().empty());

    Application->DestroyForms();
    // From here on there is no back end. A plain form does not ask for one, so neither its
    // creation nor Shutdown may bring one into being.
    ReplaceBackend(nullptr);
    NewForm();
    Application->Shutdown();
    EXPECT_FALSE(BackendCreated()) << "a program that never made its back end does not make it at exit";
}

// The main form is shown and its messages are handled, then the loop would wait for ever. The null
// back end raises instead, so a test that forgets to post a close request fails rather than hangs.
// The exception has to leave Run and not be reported like a handler's failure.
TEST_F(FormsTest, WaitingOnTheNullBackendWithNothingPostedRaises) {
    NewForm();
    try {
        Application->Run();
        ADD_FAILURE() << "no exception";
    } catch (const EWindowSystemError& E) {
        EXPECT_EQ(E.Message(), "The null back end has no events to wait for");
    }
}

// --- Unhandled exceptions ------------------------------------------------------------------------------------

[[noreturn]] void ThrowResNotFound() { throw EResNotFound("Resource TForm1 not found"); }
// Nobody handles the exception: it reaches the terminate handler, as one leaving main does.
void Unhandled() noexcept { ThrowResNotFound(); }

// The exception leaves a noexcept function, so the language calls std::terminate without going
// through any handler of the test framework.
TEST(RunTimeErrorTest, UnhandledExceptionEndsWithRuntimeError217) {
    // Runs the block in a child process, because it ends the process it runs in. Both the exit
    // code and the text on stderr must match; the text is a regular expression, hence the escaped
    // full stop.
    EXPECT_EXIT(
        {
            RunInitializationHooks();
            Unhandled();
        },
        testing::ExitedWithCode(217),
        "Exception EResNotFound in module test_forms: Resource TForm1 not found\\.\nRuntime error 217");
}

}  // namespace

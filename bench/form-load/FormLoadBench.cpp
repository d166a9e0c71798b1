// Speed of form streaming on the program's own description (resources/Unit1.form): the
// same fifteen settings applied to a stand-in TForm1 with a font sub-object and an
// OnCreate event bound by name. Prints microseconds per operation.
#include <benchmark/benchmark.h>

#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>

#include <keel/components/BinaryForm.h>
#include <keel/components/FormReader.h>
#include <keel/components/FormText.h>

namespace formbench {

using keel::Integer;
using keel::TObject;

// An enumeration with a fixed underlying type and no enumerators can hold every 32-bit value, yet
// is a type of its own, so an overload can tell it from a plain integer.
enum TColor : std::int32_t {};
// The numbers here are the ones the fields end up holding: clBtnFace is -16777201, the value
// LoadAndApply expects in FColor.
inline constexpr keel::TIdentMapEntry ColorNames[] = {{-16777201, "clBtnFace"}, {-16777208, "clWindowText"}};
inline constexpr keel::TTypeInfo TColor_TypeInfo{.Kind = keel::TTypeKind::Integer, .Name = "TColor",
                                                 .MinValue = INT32_MIN, .MaxValue = INT32_MAX, .IdentMap = ColorNames};
// The pointer only carries the type for overload resolution and is not read, so a null one will
// do.
constexpr const keel::TTypeInfo* KeelTypeInfo(TColor*) { return &TColor_TypeInfo; }

enum TFontCharset : std::uint8_t {};
inline constexpr keel::TIdentMapEntry CharsetNames[] = {{0, "ANSI_CHARSET"}, {1, "DEFAULT_CHARSET"}};
// The bounds are those of the std::uint8_t under TFontCharset; widening the enumeration means
// changing both.
inline constexpr keel::TTypeInfo TFontCharset_TypeInfo{.Kind = keel::TTypeKind::Integer, .Name = "TFontCharset",
                                                       .MinValue = 0, .MaxValue = 255, .IdentMap = CharsetNames};
constexpr const keel::TTypeInfo* KeelTypeInfo(TFontCharset*) { return &TFontCharset_TypeInfo; }

KEEL_ENUM(TFontStyle, fsBold, fsItalic, fsUnderline, fsStrikeOut)
KEEL_SET(TFontStyles, TFontStyle)
KEEL_EVENT_TYPE(TNotifyEvent, void(TObject*), "Sender")

class TFont : public keel::TPersistent {
    KEEL_CLASS(TFont, keel::TPersistent)
public:
    TFont() = default;
    // Starts as 0 (ANSI_CHARSET above), so the 1 that LoadAndApply looks for shows that the
    // setting was written.
    TFontCharset FCharset{};
    TColor FColor{};
    Integer FHeight = 0;
    std::string FName;
    TFontStyles FStyle;
};

// The form's state is plain public fields, which the property table below reads and writes
// directly and LoadAndApply inspects afterwards.
class TForm1 : public keel::TComponent {
    KEEL_CLASS(TForm1, keel::TComponent)
public:
    // The font has to exist before a description is applied: the Font property has no write
    // accessor, so font settings go into this object.
    explicit TForm1(keel::TComponent* AOwner) : TComponent(AOwner) { FFont = TFont::Create(); }
    // The form made the font and frees it here; the property hands out the pointer without a way
    // to replace it.
    ~TForm1() override { keel::Free(FFont); }
    // Counts calls rather than setting a flag, so that a handler run twice differs from one run
    // once.
    void FormCreate(TObject*) { ++FCreated; }

    Integer FLeft = 0, FTop = 0, FClientHeight = 0, FClientWidth = 0, FPixelsPerInch = 0, FTextHeight = 0;
    std::string FCaption;
    TColor FColor{};
    TFont* FFont = nullptr;
    bool FOldCreateOrder = true;
    TNotifyEvent FOnCreate;
    int FCreated = 0;
};

struct TFont::TypeDescription {
    static constexpr keel::TPropInfo Properties[] = {
        KEEL_PROPERTY(Charset, Published, KEEL_READ_FIELD(FCharset), KEEL_WRITE_FIELD(FCharset)),
        KEEL_PROPERTY(Color, Published, KEEL_READ_FIELD(FColor), KEEL_WRITE_FIELD(FColor)),
        KEEL_PROPERTY(Height, Published, KEEL_READ_FIELD(FHeight), KEEL_WRITE_FIELD(FHeight)),
        KEEL_PROPERTY(Name, Published, KEEL_READ_FIELD(FName), KEEL_WRITE_FIELD(FName)),
        KEEL_PROPERTY(Style, Published, KEEL_READ_FIELD(FStyle), KEEL_WRITE_FIELD(FStyle)),
    };
};
KEEL_DESCRIBE(TFont, "FormBench");

struct TForm1::TypeDescription {
    // OnCreate is bound by name, so the handler has to be listed here under the name the
    // description uses.
    static constexpr keel::TMethodInfo Methods[] = {
        KEEL_METHOD(FormCreate, Published, Static, "Sender"),
    };
    // Ten of these eleven can be written, OnCreate among them; with TFont's five that makes the
    // fifteen settings. No setter methods are involved, so little but the streaming itself is
    // timed.
    static constexpr keel::TPropInfo Properties[] = {
        KEEL_PROPERTY(Left, Published, KEEL_READ_FIELD(FLeft), KEEL_WRITE_FIELD(FLeft)),
        KEEL_PROPERTY(Top, Published, KEEL_READ_FIELD(FTop), KEEL_WRITE_FIELD(FTop)),
        KEEL_PROPERTY(Caption, Published, KEEL_READ_FIELD(FCaption), KEEL_WRITE_FIELD(FCaption)),
        KEEL_PROPERTY(ClientHeight, Published, KEEL_READ_FIELD(FClientHeight), KEEL_WRITE_FIELD(FClientHeight)),
        KEEL_PROPERTY(ClientWidth, Published, KEEL_READ_FIELD(FClientWidth), KEEL_WRITE_FIELD(FClientWidth)),
        KEEL_PROPERTY(Color, Published, KEEL_READ_FIELD(FColor), KEEL_WRITE_FIELD(FColor)),
        KEEL_PROPERTY(Font, Published, KEEL_READ_FIELD(FFont)),
        KEEL_PROPERTY(OldCreateOrder, Published, KEEL_READ_FIELD(FOldCreateOrder), KEEL_WRITE_FIELD(FOldCreateOrder)),
        KEEL_PROPERTY(OnCreate, Published, KEEL_READ_FIELD(FOnCreate), KEEL_WRITE_FIELD(FOnCreate)),
        KEEL_PROPERTY(PixelsPerInch, Published, KEEL_READ_FIELD(FPixelsPerInch), KEEL_WRITE_FIELD(FPixelsPerInch)),
        KEEL_PROPERTY(TextHeight, Published, KEEL_READ_FIELD(FTextHeight), KEEL_WRITE_FIELD(FTextHeight)),
    };
};
KEEL_DESCRIBE(TForm1, "FormBench");

const std::string& Unit1Text() {
    // Filled on the first call and kept, so later calls do no file access. If the lambda throws,
    // the variable stays uninitialised and the next call tries again.
    static const std::string Text = [] {
        std::ifstream File(KEEL_UNIT1_FORM, std::ios::binary);
        if (!File) throw std::runtime_error("cannot read " KEEL_UNIT1_FORM);
        return std::string(std::istreambuf_iterator<char>(File), {});
    }();
    return Text;
}

const std::vector<std::byte>& Unit1Binary() {
    // Compiled once from the cached text; callers share this one vector by reference.
    static const std::vector<std::byte> Binary = keel::CompileTextForm(Unit1Text(), "Unit1.form");
    return Binary;
}

void CompileText(benchmark::State& State) {
    for (auto _ : State) benchmark::DoNotOptimize(keel::CompileTextForm(Unit1Text(), "Unit1.form"));
}
BENCHMARK(CompileText)->Unit(benchmark::kMicrosecond);

void DecompileBinary(benchmark::State& State) {
    for (auto _ : State) benchmark::DoNotOptimize(keel::DecompileForm(Unit1Binary()));
}
BENCHMARK(DecompileBinary)->Unit(benchmark::kMicrosecond);

// Reads the description with no form to apply it to, for comparison with LoadAndApply, which also
// sets the properties.
void ReadBinaryOnly(benchmark::State& State) {
    for (auto _ : State) benchmark::DoNotOptimize(keel::ReadBinaryForm(Unit1Binary()));
}
BENCHMARK(ReadBinaryOnly)->Unit(benchmark::kMicrosecond);

// The baseline the load is measured against: making and freeing the form alone.
void CreateFormOnly(benchmark::State& State) {
    for (auto _ : State) {
        // Created without an owner, so each pass has to free the form itself.
        TForm1* Form = TForm1::Create(nullptr);
        benchmark::DoNotOptimize(Form);
        keel::Free(Form);
    }
}
BENCHMARK(CreateFormOnly)->Unit(benchmark::kMicrosecond);

// A fresh form per iteration: read the binary, apply all fifteen settings, bind OnCreate.
void LoadAndApply(benchmark::State& State) {
    for (auto _ : State) {
        TForm1* Form = TForm1::Create(nullptr);
        keel::ApplyForm(Form, Unit1Binary());
        benchmark::DoNotOptimize(Form->FTextHeight);
        keel::Free(Form);
    }
    // A separate form, loaded once after the timed loop, so the check adds nothing to the figure.
    TForm1* Check = TForm1::Create(nullptr);
    keel::ApplyForm(Check, Unit1Binary());
    // Calls the event by hand. FCreated must then be exactly 1, which also requires that ApplyForm
    // did not fire it: that would give 2.
    Check->FOnCreate(Check);
    // Each value tested differs from what a new form holds (FHeight 0, FName empty, FClientWidth
    // 0), so a setting that was passed over makes this false. It is worked out before the form is
    // freed.
    bool Right = Check->FFont->FHeight == -11 && Check->FFont->FName == "Tahoma" && Check->FCreated == 1 &&
                 Check->FColor == static_cast<TColor>(-16777201) && Check->FFont->FCharset == 1 &&
                 Check->FClientWidth == 243;
    keel::Free(Check);
    // Marks the benchmark as failed, so a fast but wrong load is not reported as a valid time.
    if (!Right) State.SkipWithError("the description was not applied as written");
}
BENCHMARK(LoadAndApply)->Unit(benchmark::kMicrosecond);

}  // namespace formbench

BENCHMARK_MAIN();

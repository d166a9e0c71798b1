// Classes the streaming tests apply descriptions to: a form-like root with a font
// sub-object, events and published handlers, child controls, and an integer type with
// named values. They stand in for the real forms, which live in a higher layer.
#pragma once

#include <string>
#include <vector>

#include <keel/components/Component.h>

namespace formtest {

using keel::Integer;
using keel::TComponent;
using keel::TObject;

KEEL_ENUM(TTestAlign, taNone, taLeft, taRight, taClient)
KEEL_ENUM(TTestStyleItem, tsBold, tsItalic, tsUnderline, tsStrikeOut)
KEEL_SET(TTestStyles, TTestStyleItem)

// An integer type whose values may be written by name, like a colour.
enum TTestColor : std::int32_t {};
inline constexpr keel::TIdentMapEntry TestColorNames[] = {
    {0x000000, "tcBlack"}, {0xFFFFFF, "tcWhite"}, {-16777201, "tcBtnFace"}, {-16777208, "tcWindowText"}};
inline constexpr keel::TTypeInfo TTestColor_TypeInfo{.Kind = keel::TTypeKind::Integer, .Name = "TTestColor",
                                                     .MinValue = INT32_MIN, .MaxValue = INT32_MAX,
                                                     .IdentMap = TestColorNames};
constexpr const keel::TTypeInfo* KeelTypeInfo(TTestColor*) { return &TTestColor_TypeInfo; }

KEEL_EVENT_TYPE(TTestNotifyEvent, void(TObject*), "Sender")
KEEL_EVENT_TYPE(TTestKeyEvent, void(TObject*, Integer), "Sender", "Key")

// What the tests observe: handler calls and Loaded calls, in order.
std::vector<std::string>& Log();

class TTestFont : public keel::TPersistent {
    KEEL_CLASS(TTestFont, keel::TPersistent)
public:
    TTestFont() = default;
    Integer FHeight = 0;
    std::string FName;
    TTestColor FColor{};
    TTestStyles FStyle;
    std::uint8_t FCharset = 0;
};

class TTestControl : public TComponent {
    KEEL_CLASS(TTestControl, TComponent)
public:
    explicit TTestControl(TComponent* AOwner);
    ~TTestControl() override;

    void Loaded() override;
    void SetParentComponent(TComponent* Parent) override { FParent = Parent; }
    void SetWidth(Integer Value);
    Integer Count() const { return 7; }

    Integer FLeft = 0;
    Integer FWidth = 0;
    std::string FCaption;
    bool FVisible = false;
    TTestAlign FAlign = taNone;
    TTestColor FColor{};
    std::uint8_t FSmall = 0;
    std::int64_t FBig = 0;
    TTestStyles FStyles;
    TTestFont* FFont = nullptr;
    TTestFont* FNoFont = nullptr;
    TTestControl* FBuddy = nullptr;
    keel::TClass FItemClass = nullptr;
    Integer FSecret = 0;
    TTestNotifyEvent FOnClick;
    TTestKeyEvent FOnKey;
    TComponent* FParent = nullptr;
    bool FLoadingInLoaded = true;
};

class TTestForm : public TTestControl {
    KEEL_CLASS(TTestForm, TTestControl)
public:
    using TTestControl::TTestControl;
    void FormCreate(TObject* Sender);
    void ButtonClick(TObject* Sender);
    void KeyPress(TObject* Sender, Integer Key);
    void Hidden(TObject* Sender);
};

// Inherits TTestForm's handlers and shadows one of them.
class TTestForm2 : public TTestForm {
    KEEL_CLASS(TTestForm2, TTestForm)
public:
    using TTestForm::TTestForm;
    void FormCreate(TObject* Sender);
};

// A component class that cannot be created from its class reference.
class TTestAbstract : public TComponent {
    KEEL_CLASS(TTestAbstract, TComponent)
public:
    using TComponent::TComponent;
    virtual void Pure() = 0;
};

// Applies text compiled on the spot; the tests' shorthand.
void ApplyText(TComponent* Root, std::string_view Text);

}  // namespace formtest

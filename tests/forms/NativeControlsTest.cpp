// The standard controls on a window that has controls of its own (INativeWindow::CreateControl):
// each control gets its counterpart, made with the control's state and kept in step with it,
// what the user does to a counterpart comes back as a change of the control, and the form no
// longer paints the controls that have one.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include <keel/backend/NullBackend.h>
#include <keel/forms/Forms.h>
#include <keel/forms/StdCtrls.h>

using namespace keel;

namespace {

// A counterpart that records what it is told: "SetText Hello", "SetChecked 1", "SetFocus".
class TFakeControl : public INativeControl {
public:
    // Desc is copied, so later setters change only this object's copy. Events and Live are kept by
    // reference and must outlive the counterpart. Registering in Live is what lets a test find a
    // counterpart that the form itself owns.
    TFakeControl(const TNativeControlDesc& Desc, INativeControlEvents& Events, std::vector<TFakeControl*>& Live)
        : Desc(Desc), Events(Events), FLive(Live) {
        FLive.push_back(this);
    }
    // Taking itself out of the list makes Live.size() the number of counterparts that still exist,
    // which the test of freed controls relies on.
    ~TFakeControl() override { std::erase(FLive, this); }
    void SetBounds(int L, int T, int W, int H) override {
        Desc.Left = L, Desc.Top = T, Desc.Width = W, Desc.Height = H;
        Calls.push_back("SetBounds");
    }
    void SetText(std::string_view Text) override {
        Desc.Text = Text;
        Calls.push_back("SetText " + Desc.Text);
    }
    std::string Text() const override { return Desc.Text; }
    // std::to_string promotes the bool to int, so the entry reads "SetEnabled 1" or "SetEnabled
    // 0", never "true" or "false". The other bool setters log the same way.
    void SetEnabled(bool V) override { Desc.Enabled = V, Calls.push_back("SetEnabled " + std::to_string(V)); }
    void SetVisible(bool V) override { Desc.Visible = V, Calls.push_back("SetVisible " + std::to_string(V)); }
    void SetChecked(bool V) override { Desc.Checked = V, Calls.push_back("SetChecked " + std::to_string(V)); }
    void SetDefault(bool V) override { Desc.Default = V, Calls.push_back("SetDefault " + std::to_string(V)); }
    void SetFocus() override {
        // No method here sets the flag back to false, so a test that checks for a second focus
        // change has to reset it by hand first.
        Focus = true;
        Calls.push_back("SetFocus");
    }
    bool Focused() const override { return Focus; }
    void SetFont(const TNativeFont& F) override { Desc.Font = F, Calls.push_back("SetFont"); }
    void SetReadOnly(bool V) override { Desc.ReadOnly = V, Calls.push_back("SetReadOnly " + std::to_string(V)); }
    void SetPasswordChar(std::string_view C) override { Desc.PasswordChar = C, Calls.push_back("SetPasswordChar"); }
    void SetMaxLength(int V) override { Desc.MaxLength = V, Calls.push_back("SetMaxLength " + std::to_string(V)); }
    void SetAlignment(TNativeAlignment A, bool Wrap) override {
        Desc.Alignment = A, Desc.WordWrap = Wrap, Calls.push_back("SetAlignment");
    }
    // Not logged in Calls, so a change of order can't upset the exact call lists the tests
    // compare. The cast holds because THostingWindow makes only TFakeControl objects; a null
    // Previous stays null and means first in the order.
    void PlaceAfter(INativeControl* Previous) override { After = static_cast<TFakeControl*>(Previous); }
    std::uint64_t Handle() const override { return 0; }

    // Begins as the state the counterpart was made with and follows each setter afterwards. A test
    // that writes to it directly changes the state without leaving an entry in Calls.
    TNativeControlDesc Desc;
    INativeControlEvents& Events;
    std::vector<std::string> Calls;
    TFakeControl* After = nullptr;
    bool Focus = false;

private:
    std::vector<TFakeControl*>& FLive;
};

class THostingWindow : public TNullWindow {
public:
    THostingWindow(TNullBackend& Owner, const TNativeWindowDesc& Desc, INativeWindowEvents& Events,
                   std::vector<TFakeControl*>& Live)
        : TNullWindow(Owner, Desc, Events), FLive(Live) {}
    std::unique_ptr<INativeControl> CreateControl(const TNativeControlDesc& Desc, INativeControlEvents& Events) override {
        return std::make_unique<TFakeControl>(Desc, Events, FLive);
    }

private:
    std::vector<TFakeControl*>& FLive;
};

class THostingBackend : public TNullBackend {
public:
    std::unique_ptr<INativeWindow> OpenWindow(const TNativeWindowDesc& Desc, INativeWindowEvents& Events) override {
        auto W = std::make_unique<THostingWindow>(*this, Desc, Events, Live);
        // The raw pointer has to be taken before ownership goes to the caller. It refers to the
        // window opened last and doesn't keep it alive.
        Window = W.get();
        return W;
    }
    std::vector<TFakeControl*> Live;  // the counterparts there are, in the order they were made
    THostingWindow* Window = nullptr;
};

// Logs what the controls' handlers see.
class TLog : public TObject {
public:
    std::vector<std::string> Seen;
    void DoubleClicked(TObject*) { Seen.push_back("DoubleClick"); }
    TEdit* Edit = nullptr;
    TCheckBox* Box = nullptr;
    // Reads the text from the control rather than from the event, so the entry also proves that
    // the control already held the new text when its handler ran.
    void Changed(TObject*) { Seen.push_back("Change " + Edit->Text()); }
    void Checked(TObject*) { Seen.push_back(std::string("Checked ") + (Box->Checked() ? "yes" : "no")); }
    void Clicked(TObject*) { Seen.push_back("Click OK"); }
    void Entered(TObject*) { Seen.push_back("Focus OK"); }
};

class NativeControlsTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Forms left from before must go while the old backend still exists: a counterpart's
        // destructor erases itself from that backend's Live list.
        Application->DestroyForms();
        auto B = std::make_unique<THostingBackend>();
        Backend_ = B.get();
        ReplaceBackend(std::move(B));
        Application->CreateForm(ClassOf<TForm>(), Form);
        // Edit is made before Label, yet the label is expected first in the keyboard order, so
        // that order can't simply be the order of creation.
        Edit = Make<TEdit>(88, 12, 120, 21);
        Edit->SetTabOrder(0);
        Label = Make<TLabel>(12, 16, 70, 13);
        Label->SetCaption("&Name:");
        Label->SetFocusControl(Edit);
        Box = Make<TCheckBox>(88, 44, 120, 17);
        Box->SetCaption("&Polite");
        Box->SetChecked(true);
        Ok = Make<TButton>(152, 84, 75, 25);
        Ok->SetCaption("OK");
        Ok->SetDefault(true);
        Log.Edit = Edit;
        Log.Box = Box;
        Edit->OnChange = TNotifyEvent::Bind<&TLog::Changed>(&Log);
        Box->OnClick = TNotifyEvent::Bind<&TLog::Checked>(&Log);
        Ok->OnClick = TNotifyEvent::Bind<&TLog::Clicked>(&Log);
        Ok->OnEnter = TNotifyEvent::Bind<&TLog::Entered>(&Log);
        Form->Show();
        Backend_->ProcessMessages(false);
        // Showing the form may already have run handlers, for example through the initial focus.
        // Clearing last means a test sees only what it causes itself.
        Log.Seen.clear();
    }
    void TearDown() override { Application->DestroyForms(); }

    template <class T>
    T* Make(int L, int T_, int W, int H) {
        auto* C = new T(Form);
        C->SetParent(Form);
        C->SetBounds(L, T_, W, H);
        return C;
    }
    TFakeControl& Of(TNativeControlKind Kind) {
        // Returns the first match in order of creation, so the result is unambiguous only while
        // the form has one control of that kind. Throwing ends the test instead of dereferencing
        // end().
        auto It = std::find_if(Backend_->Live.begin(), Backend_->Live.end(),
                               [Kind](const TFakeControl* C) { return C->Desc.Kind == Kind; });
        if (It == Backend_->Live.end()) throw std::runtime_error("no counterpart of that kind");
        return **It;
    }

    THostingBackend* Backend_ = nullptr;
    TForm* Form = nullptr;
    TEdit* Edit = nullptr;
    TLabel* Label = nullptr;
    TCheckBox* Box = nullptr;
    TButton* Ok = nullptr;
    TLog Log;
};

TEST_F(NativeControlsTest, EachControlHasACounterpartMadeWithItsStateAndIsNotPainted) {
    ASSERT_EQ(Backend_->Live.size(), 4u);
    TFakeControl& L = Of(TNativeControlKind::Label);
    TFakeControl& E = Of(TNativeControlKind::Edit);
    TFakeControl& C = Of(TNativeControlKind::CheckBox);
    TFakeControl& B = Of(TNativeControlKind::Button);
    EXPECT_EQ(L.Desc.Text, "&Name:");
    EXPECT_EQ(C.Desc.Text, "&Polite");
    EXPECT_TRUE(C.Desc.Checked);
    EXPECT_TRUE(B.Desc.Default);
    EXPECT_EQ(B.Desc.Left, 152);
    EXPECT_EQ(B.Desc.Top, 84);
    EXPECT_EQ(B.Desc.Width, 75);
    EXPECT_EQ(B.Desc.Height, 25);
    // Keyboard order: a label right before the control it names, then tab order.
    EXPECT_EQ(L.After, nullptr);
    EXPECT_EQ(E.After, &L);
    EXPECT_EQ(C.After, &E);
    EXPECT_EQ(B.After, &C);
    TNullCanvas Canvas = Backend_->Window->Paint();
    // rfind with position 0 can match only at the start, so it works as a prefix test: "Text OK"
    // gives 0 and fails, any call without that prefix gives npos.
    for (const std::string& Call : Canvas.Calls) EXPECT_EQ(Call.rfind("Text ", 0), std::string::npos) << Call;
}

TEST_F(NativeControlsTest, ChangesOfTheControlsReachTheirCounterpartsOnce) {
    TFakeControl& E = Of(TNativeControlKind::Edit);
    TFakeControl& C = Of(TNativeControlKind::CheckBox);
    TFakeControl& B = Of(TNativeControlKind::Button);
    // Drops the calls made while the form was being set up, so the lists below hold just the
    // changes that follow.
    E.Calls.clear(), C.Calls.clear(), B.Calls.clear();
    Edit->SetText("Jo");
    Edit->SetReadOnly(true);
    Edit->SetPasswordChar("*");
    Box->SetChecked(false);
    Ok->SetCaption("Done");
    Ok->SetEnabled(false);
    Ok->SetLeft(160);
    // Comparing the whole list checks order and number too: a setter that reached the counterpart
    // twice would add an entry and fail.
    EXPECT_EQ(E.Calls, (std::vector<std::string>{"SetText Jo", "SetReadOnly 1", "SetPasswordChar"}));
    EXPECT_EQ(E.Desc.PasswordChar, "*");
    EXPECT_EQ(C.Calls, (std::vector<std::string>{"SetChecked 0"}));
    // Moving only the left edge arrives as one SetBounds with the full rectangle.
    EXPECT_EQ(B.Calls, (std::vector<std::string>{"SetText Done", "SetEnabled 0", "SetBounds"}));
    EXPECT_EQ(B.Desc.Left, 160);
    Ok->SetVisible(false);
    EXPECT_FALSE(B.Desc.Visible);
}

TEST_F(NativeControlsTest, WhatTheUserDoesToACounterpartChangesItsControl) {
    TFakeControl& E = Of(TNativeControlKind::Edit);
    TFakeControl& C = Of(TNativeControlKind::CheckBox);
    TFakeControl& B = Of(TNativeControlKind::Button);
    E.Calls.clear(), C.Calls.clear();
    // A real counterpart already shows the new text when it reports it. Writing Desc directly
    // imitates that without logging a SetText.
    E.Desc.Text = "Jé";
    E.Events.NativeTextChanged("Jé");
    C.Desc.Checked = false;
    C.Events.NativeCheckedChanged(false);
    // The change of state and the click are reported separately, but the log expects a single
    // "Checked no", so OnClick must run once for the pair.
    C.Events.NativeClicked();
    Edit->OnDblClick = TNotifyEvent::Bind<&TLog::DoubleClicked>(&Log);
    E.Events.NativeDoubleClicked();
    // Focus is reported before the click, as with a real mouse press, hence "Focus OK" before
    // "Click OK" and Ok as the active control.
    B.Events.NativeFocusChanged(true);
    B.Events.NativeClicked();
    EXPECT_EQ(Log.Seen, (std::vector<std::string>{"Change Jé", "Checked no", "DoubleClick", "Focus OK", "Click OK"}));
    EXPECT_EQ(Edit->Text(), "Jé");
    EXPECT_FALSE(Box->Checked());
    EXPECT_EQ(Form->ActiveControl(), Ok);
    // Nothing went back to the counterparts the changes came from.
    EXPECT_TRUE(E.Calls.empty()) << E.Calls.front();
    EXPECT_TRUE(C.Calls.empty()) << C.Calls.front();
}

TEST_F(NativeControlsTest, FocusSetInTheFormMovesToTheCounterpartAndALabelClickFocusesItsControl) {
    TFakeControl& E = Of(TNativeControlKind::Edit);
    TFakeControl& B = Of(TNativeControlKind::Button);
    Ok->SetFocus();
    EXPECT_TRUE(B.Focus);
    // Both flags are cleared so that E.Focus can become true only through the label click below,
    // which reaches Edit by the link made with SetFocusControl in SetUp.
    E.Focus = B.Focus = false;
    Of(TNativeControlKind::Label).Events.NativeClicked();
    EXPECT_EQ(Form->ActiveControl(), Edit);
    EXPECT_TRUE(E.Focus);
}

TEST_F(NativeControlsTest, AFreedControlTakesItsCounterpartWith) {
    // Ok is the only button, so the count falls from 4 to 3 and the lookup by kind below can find
    // only Late.
    delete Ok;
    Ok = nullptr;
    EXPECT_EQ(Backend_->Live.size(), 3u);
    auto* Late = Make<TButton>(10, 90, 75, 25);
    Late->SetCaption("Late");
    EXPECT_EQ(Of(TNativeControlKind::Button).Desc.Text, "Late");
    // Losing its parent costs the control its counterpart, back from 4 to 3, though the control
    // itself lives on until it is deleted.
    Late->SetParent(nullptr);
    EXPECT_EQ(Backend_->Live.size(), 3u);
    delete Late;
}

}  // namespace

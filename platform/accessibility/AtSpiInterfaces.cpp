/*
 * Answers the D-Bus method calls that assistive technology makes on the program's accessible
 * objects. Answer turns the message's path into a node, collects the interfaces that node
 * implements, and has Dispatch find the method's row in their tables. Dispatch checks the argument
 * signature and runs the row's lambda, which reads its arguments from C.In and writes its results
 * to C.Out, in the order of the signatures. The same tables serve the property calls and the
 * introspection text. Focus changes, actions and edits are not done inside the call: they go to
 * Context.Run with the object's id, and look the object up again when they run.
 */
#include <keel/accessibility/AtSpiInterfaces.h>

#include <algorithm>

#include <keel/accessible/AccessibleText.h>
#include <keel/objects/System.h>

#ifndef KEEL_TOOLKIT_VERSION
// The fallback for a build that defines no version of its own; the Application interface's Version
// property reports it.
#define KEEL_TOOLKIT_VERSION "1.0"
#endif

namespace keel::atspi {

namespace {

using dbus::Bus;

// These names are string literals, so they live as long as the program: Dispatch keeps the bare
// pointer from C.Error after the TCall that held it is gone.
constexpr const char* InvalidArgs = "org.freedesktop.DBus.Error.InvalidArgs";
constexpr const char* UnknownMethod = "org.freedesktop.DBus.Error.UnknownMethod";
constexpr const char* UnknownObject = "org.freedesktop.DBus.Error.UnknownObject";
constexpr const char* UnknownInterface = "org.freedesktop.DBus.Error.UnknownInterface";
constexpr const char* UnknownProperty = "org.freedesktop.DBus.Error.UnknownProperty";
constexpr const char* PropertyReadOnly = "org.freedesktop.DBus.Error.PropertyReadOnly";

// The tests that decide which interfaces a node has. Those that look at N.Object ask IsApplication
// first, so that && stops before the pointer is followed for the application's own node.
// IsEditable builds on HasText, so a node with EditableText also has Text, and the edit code can
// rely on there being a text.
bool Everyone(const TNode&) { return true; }
bool IsApplication(const TNode& N) { return N.IsApplication(); }
bool IsComponent(const TNode& N) { return !N.IsApplication(); }
bool HasActions(const TNode& N) { return !N.IsApplication() && !N.Object->Actions().empty(); }
bool HasText(const TNode& N) { return !N.IsApplication() && N.Object->HasText(); }
bool IsEditable(const TNode& N) { return HasText(N) && N.Object->Editor(); }
bool Nobody(const TNode&) { return false; }

// The object's id, to find it again when deferred work runs (it may be gone by then).
std::uint32_t IdOf(const TCall& C) { return C.Node.Object->Id(); }

// --- org.a11y.atspi.Accessible -----------------------------------------------------------------

void WriteStrings(TCall& C, const std::vector<std::pair<std::string, std::string>>& Pairs) {
    // Writers nest as the containers do. Entry is made inside the loop and ends with each turn,
    // before the next entry is opened, and Dict ends with the function; libdbus wants a container
    // closed before its parent is written to again.
    TWriter Dict(C.Out, DBUS_TYPE_ARRAY, "{ss}");
    for (const auto& [Name, Value] : Pairs) {
        TWriter Entry(Dict, DBUS_TYPE_DICT_ENTRY, nullptr);
        Entry.String(Name);
        Entry.String(Value);
    }
}

// A row is the name, the signature of the arguments, the signature of the results, and the lambda.
// Dispatch compares the arguments' signature exactly before it calls, so a lambda reads without
// checking types. The results' signature is used here only for the introspection text: nothing
// compares it with what the lambda writes, so the two must be changed together.
const TMethod AccessibleMethods[] = {
    {"GetChildAtIndex", "i", "(so)",
     [](TCall& C) {
         std::int32_t Index = C.In.Int();
         std::vector<TNode> Children = ChildrenOf(C.Node);
         // An index below zero or past the last child gets the null reference as a normal reply,
         // not a D-Bus error.
         if (Index >= 0 && static_cast<std::size_t>(Index) < Children.size())
             C.Ref(Children[static_cast<std::size_t>(Index)]);
         else
             C.NullRef();
     }},
    {"GetChildren", "", "a(so)",
     [](TCall& C) {
         TWriter List(C.Out, DBUS_TYPE_ARRAY, "(so)");
         for (const TNode& Child : ChildrenOf(C.Node)) List.Ref(C.Context.Unique, PathOf(Child));
     }},
    {"GetIndexInParent", "", "i", [](TCall& C) { C.Out.Int(IndexInParent(C.Node)); }},
    {"GetRelationSet", "", "a(ua(so))",
     [](TCall& C) {
         // Three levels are open at once: the list, one struct per relation, and the array of its
         // targets. Refs is declared after Relation and so is destroyed first, which closes the
         // array before the struct around it.
         TWriter List(C.Out, DBUS_TYPE_ARRAY, "(ua(so))");
         for (const auto& [Type, Targets] : RelationsOf(C.Node)) {
             TWriter Relation(List, DBUS_TYPE_STRUCT, nullptr);
             Relation.Uint(Type);
             TWriter Refs(Relation, DBUS_TYPE_ARRAY, "(so)");
             for (const TNode& T : Targets) Refs.Ref(C.Context.Unique, PathOf(T));
         }
     }},
    {"GetRole", "", "u", [](TCall& C) { C.Out.Uint(RoleOf(C.Node)); }},
    {"GetRoleName", "", "s", [](TCall& C) { C.Out.String(RoleName(RoleOf(C.Node))); }},
    {"GetLocalizedRoleName", "", "s", [](TCall& C) { C.Out.String(RoleName(RoleOf(C.Node))); }},
    {"GetState", "", "au",
     [](TCall& C) {
         // The state goes out as an array of 32-bit words, in the order StateSet gives them.
         TWriter List(C.Out, DBUS_TYPE_ARRAY, "u");
         for (std::uint32_t Word : StateSet(C.Node)) List.Uint(Word);
     }},
    {"GetAttributes", "", "a{ss}", [](TCall& C) { WriteStrings(C, AttributesOf(C.Node)); }},
    {"GetApplication", "", "(so)", [](TCall& C) { C.Ref(TNode{}); }},
    {"GetInterfaces", "", "as",
     [](TCall& C) {
         TWriter List(C.Out, DBUS_TYPE_ARRAY, "s");
         // The AT-SPI ones: clients map these names to what they may ask, and warn of others.
         for (const TInterface* I : InterfacesOf(C.Node))
             if (I->Name.starts_with("org.a11y.atspi.")) List.String(I->Name);
     }},
};

// A row is the name, the type's signature, the getter, and a setter if the property can be
// written. Without a setter, Properties.Set answers that the property is read-only and the
// introspection text says "read".
const TProperty AccessibleProperties[] = {
    {"Name", "s", [](TCall& C) { C.Out.String(NameOf(C.Node)); }},
    {"Description", "s", [](TCall& C) { C.Out.String(""); }},
    {"Parent", "(so)",
     [](TCall& C) {
         // A node without a parent here hangs under the desktop, which belongs to another
         // connection: the reference then carries DesktopName in place of this program's own bus
         // name.
         if (std::optional<TNode> Parent = ParentOf(C.Node))
             C.Ref(*Parent);
         else
             C.Out.Ref(C.Context.DesktopName, C.Context.DesktopPath);
     }},
    {"ChildCount", "i", [](TCall& C) { C.Out.Int(static_cast<std::int32_t>(ChildrenOf(C.Node).size())); }},
    {"Locale", "s", [](TCall& C) { C.Out.String("C"); }},
    {"AccessibleId", "s", [](TCall& C) { C.Out.String(""); }},
};

// --- org.a11y.atspi.Application ----------------------------------------------------------------

const TMethod ApplicationMethods[] = {
    {"GetLocale", "u", "s", [](TCall& C) { C.Out.String("C"); }},
};

// Id is the one property in these tables with a setter. What is set goes into the context, so a
// later read of Id returns the same number.
const TProperty ApplicationProperties[] = {
    {"ToolkitName", "s", [](TCall& C) { C.Out.String("keel"); }},
    {"Version", "s", [](TCall& C) { C.Out.String(KEEL_TOOLKIT_VERSION); }},
    {"AtspiVersion", "s", [](TCall& C) { C.Out.String("2.1"); }},
    // The registry numbers the application.
    {"Id", "i", [](TCall& C) { C.Out.Int(C.Context.ApplicationId); },
     [](TCall& C) { C.Context.ApplicationId = C.In.Int(); }},
};

// --- org.a11y.atspi.Component ------------------------------------------------------------------

const TMethod ComponentMethods[] = {
    {"Contains", "iiu", "b",
     [](TCall& C) {
         // The declarators of one declaration are evaluated from left to right, so X takes the
         // first argument and Y the second. The reader only moves forward, which leaves the
         // coordinate type as the next value for ExtentsOf.
         std::int32_t X = C.In.Int(), Y = C.In.Int();
         C.Out.Bool(ExtentsOf(C.Node, C.In.Uint()).Contains(X, Y));
     }},
    {"GetAccessibleAtPoint", "iiu", "(so)",
     [](TCall& C) {
         // X and Y are read into variables first because C++ does not fix the order in which a
         // call's arguments are evaluated; three reads inside the call to AccessibleAtPoint could
         // swap the values.
         std::int32_t X = C.In.Int(), Y = C.In.Int();
         if (std::optional<TNode> Hit = AccessibleAtPoint(C.Node, X, Y, C.In.Uint()))
             C.Ref(*Hit);
         else
             C.NullRef();
     }},
    {"GetExtents", "u", "(iiii)",
     [](TCall& C) {
         TAccessibleRect R = ExtentsOf(C.Node, C.In.Uint());
         // The result is a single struct, "(iiii)", so a writer for the struct is opened. Text's
         // extents are four separate values instead and go through WriteBox.
         TWriter S(C.Out, DBUS_TYPE_STRUCT, nullptr);
         S.Int(R.Left);
         S.Int(R.Top);
         S.Int(R.Width);
         S.Int(R.Height);
     }},
    {"GetPosition", "u", "(ii)",
     [](TCall& C) {
         TAccessibleRect R = ExtentsOf(C.Node, C.In.Uint());
         TWriter S(C.Out, DBUS_TYPE_STRUCT, nullptr);
         S.Int(R.Left);
         S.Int(R.Top);
     }},
    {"GetSize", "", "(ii)",
     [](TCall& C) {
         // This call carries no coordinate type, and only the width and height are used, so window
         // coordinates serve.
         TAccessibleRect R = ExtentsOf(C.Node, CoordWindow);
         TWriter S(C.Out, DBUS_TYPE_STRUCT, nullptr);
         S.Int(R.Width);
         S.Int(R.Height);
     }},
    {"GetLayer", "", "u", [](TCall& C) { C.Out.Uint(LayerOf(C.Node)); }},
    {"GetMDIZOrder", "", "n", [](TCall& C) { C.Out.Int16(-1); }},
    {"GrabFocus", "", "b",
     [](TCall& C) {
         // The reply says only that the object has a focuser, since the focus moves later.
         bool Can = static_cast<bool>(C.Node.Object->Focuser());
         if (Can)
             C.Context.Run([Id = IdOf(C)] {
                 // Both the object and its focuser are checked again, as either may have gone
                 // between the answer and this run.
                 if (TAccessible* A = TAccessible::Find(Id); A && A->Focuser()) A->Focuser()();
             });
         C.Out.Bool(Can);
     }},
    {"GetAlpha", "", "d", [](TCall& C) { C.Out.Double(1.0); }},
};

// --- org.a11y.atspi.Action (a button's click, a check box's toggle) ----------------------------

// Action Index of the call's object; nil past the last.
const TAccessibleAction* ActionAt(const TCall& C, std::int32_t Index) {
    // The pointer leads into the object's own list of actions, so it is for use within the call;
    // DoAction keeps the index, not the pointer, for its later run. A negative index is refused
    // before the cast to an unsigned type.
    const std::vector<TAccessibleAction>& Actions = C.Node.Object->Actions();
    return Index >= 0 && static_cast<std::size_t>(Index) < Actions.size() ? &Actions[static_cast<std::size_t>(Index)]
                                                                           : nullptr;
}

// Field chooses which string of the action is sent, so one function serves four rows of the table.
// An index without an action gives an empty string, not an error. GetName and GetLocalizedName
// both send Name.
void ActionString(TCall& C, std::string TAccessibleAction::*Field) {
    const TAccessibleAction* A = ActionAt(C, C.In.Int());
    C.Out.String(A ? A->*Field : "");
}

const TMethod ActionMethods[] = {
    {"GetDescription", "i", "s", [](TCall& C) { ActionString(C, &TAccessibleAction::Description); }},
    {"GetName", "i", "s", [](TCall& C) { ActionString(C, &TAccessibleAction::Name); }},
    {"GetLocalizedName", "i", "s", [](TCall& C) { ActionString(C, &TAccessibleAction::Name); }},
    {"GetKeyBinding", "i", "s", [](TCall& C) { ActionString(C, &TAccessibleAction::KeyBinding); }},
    {"GetActions", "", "a(sss)",
     [](TCall& C) {
         TWriter List(C.Out, DBUS_TYPE_ARRAY, "(sss)");
         for (const TAccessibleAction& A : C.Node.Object->Actions()) {
             TWriter Action(List, DBUS_TYPE_STRUCT, nullptr);
             Action.String(A.Name);
             Action.String(A.Description);
             Action.String(A.KeyBinding);
         }
     }},
    // Done once the call is answered, as a click would be (a box's OK ends its loop then).
    {"DoAction", "i", "b",
     [](TCall& C) {
         // The index is read once and kept, since both the check now and the deferred run need it.
         // The reply tells whether the action exists, not how it went.
         std::int32_t Index = C.In.Int();
         bool Known = ActionAt(C, Index) != nullptr;
         if (Known)
             C.Context.Run([Id = IdOf(C), Index] {
                 // If the object has gone by now, Find returns nothing and the action is dropped
                 // silently.
                 if (const TAccessible* A = TAccessible::Find(Id)) A->DoAction(static_cast<std::size_t>(Index));
             });
         C.Out.Bool(Known);
     }},
};

const TProperty ActionProperties[] = {
    {"NActions", "i", [](TCall& C) { C.Out.Int(static_cast<std::int32_t>(C.Node.Object->Actions().size())); }},
};

// --- org.a11y.atspi.Text (a label's, an entry's: the text, its caret and selection) -----------

TAccessibleText TextOf(const TCall& C) { return TAccessibleText(C.Node.Object->Text()); }

// A piece of the text and where it is: (sii).
void WriteRange(TCall& C, const TAccessibleText& T, TTextRange R) {
    // The three values are appended one after the other with no struct around them, matching the
    // "sii" of the rows that end here.
    C.Out.String(T.Slice(R));
    C.Out.Int(R.Start);
    C.Out.Int(R.End);
}

// Where the characters are, as an even layout: the lines one under the other in the object's
// rectangle, every character as wide as the rectangle's width over the longest line.
TAccessibleRect CharacterBox(const TCall& C, const TAccessibleText& T, std::int32_t Offset, std::uint32_t Coords) {
    // The larger of 1 and the count keeps an empty text from dividing by zero. Division drops the
    // remainder, so the boxes may end short of the rectangle's right and bottom edges. For a
    // rectangle at 10, 20 of 100 by 40 with two lines, the longest of 20 characters, a cell is 5
    // by 20; a character with Column 3 and LineOf 1 is then at 10 + 3 * 5 = 25 and 20 + 1 * 20 =
    // 40.
    TAccessibleRect Label = ExtentsOf(C.Node, Coords);
    int LineHeight = Label.Height / std::max(1, T.LineCount());
    int Width = Label.Width / std::max(1, T.LongestLine());
    return {Label.Left + T.Column(Offset) * Width, Label.Top + T.LineOf(Offset) * LineHeight, Width, LineHeight};
}

// Four separate results, "iiii", not the struct that Component's GetExtents returns.
void WriteBox(TCall& C, TAccessibleRect R) {
    C.Out.Int(R.Left);
    C.Out.Int(R.Top);
    C.Out.Int(R.Width);
    C.Out.Int(R.Height);
}

// The unnamed writer opens the array and closes it again at the end of the statement, which leaves
// an empty dictionary. Callers that go on to write offsets need it closed by then.
void NoAttributes(TCall& C) { TWriter(C.Out, DBUS_TYPE_ARRAY, "{ss}"); }

// A selection whose start equals its end is only a caret and does not count.
bool HasSelection(const TCall& C) { return C.Node.Object->SelectionStart() < C.Node.Object->SelectionEnd(); }

const TMethod TextMethods[] = {
    {"GetText", "ii", "s",
     [](TCall& C) {
         std::int32_t Start = C.In.Int(), End = C.In.Int();
         C.Out.String(TextOf(C).Slice(Start, End));
     }},
    {"GetTextAtOffset", "iu", "sii",
     [](TCall& C) {
         TAccessibleText T = TextOf(C);
         // Read before the call below, since the order of evaluation among a call's arguments is
         // not fixed: the offset comes first in the message, the unit second. The other calls that
         // take an offset and a unit do the same.
         std::int32_t Offset = C.In.Int();
         WriteRange(C, T, T.AtOffset(Offset, C.In.Uint()));
     }},
    {"GetTextBeforeOffset", "iu", "sii",
     [](TCall& C) {
         TAccessibleText T = TextOf(C);
         std::int32_t Offset = C.In.Int();
         WriteRange(C, T, T.BeforeOffset(Offset, C.In.Uint()));
     }},
    {"GetTextAfterOffset", "iu", "sii",
     [](TCall& C) {
         TAccessibleText T = TextOf(C);
         std::int32_t Offset = C.In.Int();
         WriteRange(C, T, T.AfterOffset(Offset, C.In.Uint()));
     }},
    {"GetStringAtOffset", "iu", "sii",
     [](TCall& C) {
         TAccessibleText T = TextOf(C);
         std::int32_t Offset = C.In.Int();
         WriteRange(C, T, T.UnitAt(Offset, C.In.Uint()));
     }},
    {"GetCharacterAtOffset", "i", "i",
     [](TCall& C) { C.Out.Int(static_cast<std::int32_t>(TextOf(C).At(C.In.Int()))); }},
    {"GetCaretOffset", "", "i", [](TCall& C) { C.Out.Int(C.Node.Object->Caret()); }},
    {"SetCaretOffset", "i", "b", [](TCall& C) { C.Out.Bool(false); }},
    {"GetNSelections", "", "i", [](TCall& C) { C.Out.Int(HasSelection(C) ? 1 : 0); }},
    {"GetSelection", "i", "ii",
     [](TCall& C) {
         // There is at most one selection, number 0. A request for another number, or for 0 when
         // nothing is selected, gets 0 and 0.
         bool First = C.In.Int() == 0 && HasSelection(C);
         C.Out.Int(First ? C.Node.Object->SelectionStart() : 0);
         C.Out.Int(First ? C.Node.Object->SelectionEnd() : 0);
     }},
    {"GetAttributes", "i", "a{ss}ii",
     [](TCall& C) {
         // The whole text counts as one run without attributes, from 0 to Count, whatever offset
         // was asked for, so the argument is left unread.
         TAccessibleText T = TextOf(C);
         NoAttributes(C);
         C.Out.Int(0);
         C.Out.Int(T.Count());
     }},
    {"GetAttributeRun", "ib", "a{ss}ii",
     [](TCall& C) {
         TAccessibleText T = TextOf(C);
         NoAttributes(C);
         C.Out.Int(0);
         C.Out.Int(T.Count());
     }},
    {"GetAttributeValue", "is", "s", [](TCall& C) { C.Out.String(""); }},
    {"GetDefaultAttributes", "", "a{ss}", NoAttributes},
    {"GetDefaultAttributeSet", "", "a{ss}", NoAttributes},
    {"GetCharacterExtents", "iu", "iiii",
     [](TCall& C) {
         TAccessibleText T = TextOf(C);
         std::int32_t Offset = C.In.Int();
         WriteBox(C, CharacterBox(C, T, Offset, C.In.Uint()));
     }},
    {"GetRangeExtents", "iiu", "iiii",
     [](TCall& C) {
         TAccessibleText T = TextOf(C);
         // Start is forced into the text first, because it is then the lower bound for End. With
         // 10 characters, a Start of 4 and an End of 2 become 4 to 4, and an End of -1 becomes 10.
         std::int32_t Start = std::clamp(C.In.Int(), 0, T.Count()), End = C.In.Int();
         End = std::clamp(End < 0 ? T.Count() : End, Start, T.Count());
         std::uint32_t Coords = C.In.Uint();
         // The union begins with the box at Start, so an empty range still gives a box one
         // character wide. Right and Bottom are kept as edges while the union grows and turned
         // back into a width and height at the end.
         TAccessibleRect Box = CharacterBox(C, T, Start, Coords);
         int Right = Box.Left + Box.Width, Bottom = Box.Top + Box.Height;
         for (std::int32_t I = Start; I < End; ++I) {
             TAccessibleRect R = CharacterBox(C, T, I, Coords);
             Box.Left = std::min(Box.Left, R.Left);
             Box.Top = std::min(Box.Top, R.Top);
             Right = std::max(Right, R.Left + R.Width);
             Bottom = std::max(Bottom, R.Top + R.Height);
         }
         WriteBox(C, {Box.Left, Box.Top, Right - Box.Left, Bottom - Box.Top});
     }},
    {"GetOffsetAtPoint", "iiu", "i",
     [](TCall& C) {
         TAccessibleText T = TextOf(C);
         std::int32_t X = C.In.Int(), Y = C.In.Int();
         std::uint32_t Coords = C.In.Uint();
         // -1 stands for not found and also keeps the loop going: the first character whose box
         // holds the point ends the search. A point outside all the boxes, such as one to the
         // right of a short line, leaves -1 as the answer.
         std::int32_t Found = -1;
         for (std::int32_t I = 0; I < T.Count() && Found < 0; ++I)
             if (CharacterBox(C, T, I, Coords).Contains(X, Y)) Found = I;
         C.Out.Int(Found);
     }},
};

const TProperty TextProperties[] = {
    {"CharacterCount", "i", [](TCall& C) { C.Out.Int(TextOf(C).Count()); }},
    {"CaretOffset", "i", [](TCall& C) { C.Out.Int(C.Node.Object->Caret()); }},
};

// --- org.a11y.atspi.EditableText (an entry that takes typing) ---------------------------------

// Characters Start to End (-1: the end) replaced with Text, as typing would, once answered.
bool Edit(TCall& C, std::int32_t Start, std::int32_t End, std::string Text) {
    // The range is clamped as in GetRangeExtents, so the editor gets Start no greater than End for
    // the text as it is now. In a text of 5 characters, 3 to -1 becomes 3 to 5, and 3 to 1 becomes
    // 3 to 3, which removes nothing.
    std::int32_t Count = TextOf(C).Count();
    Start = std::clamp(Start, 0, Count);
    End = std::clamp(End < 0 ? Count : End, Start, Count);
    // Text is moved into the closure, which owns it until the run; the caller's string is gone by
    // then.
    C.Context.Run([Id = IdOf(C), Start, End, Text = std::move(Text)] {
        if (const TAccessible* A = TAccessible::Find(Id); A && A->Editor()) A->Editor()(Start, End, Text);
    });
    return true;
}

const TMethod EditableTextMethods[] = {
    {"SetTextContents", "s", "b", [](TCall& C) { C.Out.Bool(Edit(C, 0, -1, C.In.String())); }},
    {"InsertText", "isi", "b",
     [](TCall& C) {
         std::int32_t Position = C.In.Int();
         std::string Text = C.In.String();
         std::int32_t Length = C.In.Int();
         // Length is in bytes; a cut inside a character leaves the character out.
         if (Length >= 0 && static_cast<std::size_t>(Length) < Text.size()) {
             // Length is below the size here, so Text[Cut] exists. In UTF-8 the bytes after a
             // character's first have the top bits 10, which the mask tests. "aéb" is the bytes 61
             // C3 A9 62: a Length of 2 points at A9, steps back to C3 and keeps only "a". A
             // negative Length, or one not below the size, keeps the whole text.
             std::size_t Cut = static_cast<std::size_t>(Length);
             while (Cut > 0 && (static_cast<unsigned char>(Text[Cut]) & 0xC0) == 0x80) --Cut;
             Text.resize(Cut);
         }
         C.Out.Bool(Edit(C, Position, Position, std::move(Text)));
     }},
    {"DeleteText", "ii", "b",
     [](TCall& C) {
         std::int32_t Start = C.In.Int(), End = C.In.Int();
         C.Out.Bool(Edit(C, Start, End, ""));
     }},
};

// --- org.freedesktop.DBus.Properties and Introspectable ----------------------------------------

const TInterface* ImplementedInterface(TCall& C, const std::string& Name) {
    // A null return means the error is already recorded in C, so the caller only has to stop. An
    // interface that exists but does not apply to this node is refused just like an unknown name.
    const TInterface* I = FindInterface(Name);
    if (!I || !I->Implemented(C.Node)) {
        C.Fail(UnknownInterface, "No interface " + Name + " on " + PathOf(C.Node));
        return nullptr;
    }
    return I;
}

// As with the interface, null means that C already holds the error.
const TProperty* ImplementedProperty(TCall& C, const TInterface& I, const std::string& Name) {
    const TProperty* P = FindProperty(I, Name);
    if (!P) C.Fail(UnknownProperty, "No property " + std::string(I.Name) + "." + Name);
    return P;
}

// A property's getter writes to the Out of the call it is given. Inner is the same call with the
// variant in place of Out, so a getter needs to know nothing of variants: ChildCount writes its
// plain integer and the client receives a variant of type "i". The string copy is there for the
// terminating zero that the C interface needs and a string view does not promise.
void WriteProperty(TCall& C, TWriter& Out, const TProperty& P) {
    std::string Signature(P.Signature);
    TWriter Variant(Out, DBUS_TYPE_VARIANT, Signature.c_str());
    TCall Inner{C.Context, C.Node, C.In, Variant};
    P.Get(Inner);
}

const TMethod PropertiesMethods[] = {
    {"Get", "ss", "v",
     [](TCall& C) {
         std::string Interface = C.In.String(), Name = C.In.String();
         const TInterface* I = ImplementedInterface(C, Interface);
         const TProperty* P = I ? ImplementedProperty(C, *I, Name) : nullptr;
         if (P) WriteProperty(C, C.Out, *P);
     }},
    {"GetAll", "s", "a{sv}",
     [](TCall& C) {
         // An interface the object does not have has no properties.
         const TInterface* I = FindInterface(C.In.String());
         // The dictionary is opened before the check, so an early return still closes it and sends
         // an empty one; returning ahead of this line would leave the reply without its "a{sv}".
         TWriter Dict(C.Out, DBUS_TYPE_ARRAY, "{sv}");
         if (!I || !I->Implemented(C.Node)) return;
         for (const TProperty& P : I->Properties) {
             TWriter Entry(Dict, DBUS_TYPE_DICT_ENTRY, nullptr);
             Entry.String(P.Name);
             WriteProperty(C, Entry, P);
         }
     }},
    {"Set", "ssv", "",
     [](TCall& C) {
         std::string Interface = C.In.String(), Name = C.In.String();
         const TInterface* I = ImplementedInterface(C, Interface);
         const TProperty* P = I ? ImplementedProperty(C, *I, Name) : nullptr;
         if (!P) return;
         if (!P->Set) return C.Fail(PropertyReadOnly, Interface + "." + Name + " is read-only");
         // Dispatch has checked only that the third argument is a variant, not what is in it, so
         // the type inside must be compared before the setter reads it. For Id, declared "i", a
         // variant holding an unsigned integer is answered with InvalidArgs.
         TReader Value(C.In);
         // Writable properties are of basic types: one type code.
         if (P->Signature.size() != 1 || Value.Type() != P->Signature[0])
             return C.Fail(InvalidArgs, Interface + "." + Name + " is of type " + std::string(P->Signature));
         // The mirror of WriteProperty: here the reader is replaced, so the setter finds the
         // variant's content as its first value.
         TCall Inner{C.Context, C.Node, Value, C.Out};
         P->Set(Inner);
     }},
};

const TMethod IntrospectableMethods[] = {
    {"Introspect", "", "s", [](TCall& C) { C.Out.String(Introspect(C.Node)); }},
};

// --- org.a11y.atspi.Cache: nothing is cached ahead --------------------------------------------

// A client asks for what it reads, and always hears the truth.
const TMethod CacheMethods[] = {
    {"GetItems", "", "a((so)(so)(so)iiassusau)",
     [](TCall& C) { TWriter(C.Out, DBUS_TYPE_ARRAY, "((so)(so)(so)iiassusau)"); }},
};
// Kept out of AllInterfaces and tested with Nobody, so no object lists it. Answer hands it to
// Dispatch directly for the cache's path.
const TInterface CacheInterface{"org.a11y.atspi.Cache", Nobody, CacheMethods, {}};

// The order counts for calls that name no interface, as Dispatch takes the first match. Accessible
// and Text both have GetAttributes; such a call reaches Accessible's, which takes no arguments.
const TInterface AllInterfaces[] = {
    {"org.a11y.atspi.Accessible", Everyone, AccessibleMethods, AccessibleProperties},
    {"org.a11y.atspi.Application", IsApplication, ApplicationMethods, ApplicationProperties},
    {"org.a11y.atspi.Component", IsComponent, ComponentMethods, {}},
    {"org.a11y.atspi.Action", HasActions, ActionMethods, ActionProperties},
    {"org.a11y.atspi.Text", HasText, TextMethods, TextProperties},
    {"org.a11y.atspi.EditableText", IsEditable, EditableTextMethods, {}},
    {"org.freedesktop.DBus.Properties", Everyone, PropertiesMethods, {}},
    {"org.freedesktop.DBus.Introspectable", Everyone, IntrospectableMethods, {}},
};

// Text for an XML attribute.
std::string Escaped(std::string_view Text) {
    // Each character is looked at once, so the ampersand of an entity just written is not escaped
    // again. The single quote can stay as it is because Introspect puts its attributes in double
    // quotes.
    std::string Out;
    for (char Ch : Text) {
        switch (Ch) {
            case '&': Out += "&amp;"; break;
            case '<': Out += "&lt;"; break;
            case '>': Out += "&gt;"; break;
            case '"': Out += "&quot;"; break;
            default: Out += Ch;
        }
    }
    return Out;
}

// The reply for a call to Interfaces (the one named, or every one with the member when the call
// names none) on N.
TMessage Dispatch(TContext& Context, const TNode& N, std::span<const TInterface* const> Candidates,
                        DBusMessage* Call) {
    const char* InterfaceName = Bus()->dbus_message_get_interface(Call);
    const char* Member = Bus()->dbus_message_get_member(Call);
    const char* Signature = Bus()->dbus_message_get_signature(Call);
    std::string_view Args = Signature ? Signature : "";
    const TMethod* Method = nullptr;
    // Candidates are not tested with Implemented here; the caller must pass only what the node
    // has. Without an interface name every candidate is tried in turn.
    for (const TInterface* I : Candidates) {
        if (InterfaceName && I->Name != InterfaceName) continue;
        if ((Method = FindMethod(*I, Member))) break;
    }
    if (!Method) {
        std::string Text = "No method " + std::string(InterfaceName ? InterfaceName : "") + "." + Member + " on " +
                           Bus()->dbus_message_get_path(Call);
        return TMessage(Bus()->dbus_message_new_error(Call, UnknownMethod, Text.c_str()));
    }
    // This check is what lets the lambdas read their arguments blindly. A wrong signature gets an
    // error that names both the expected and the received one.
    if (Args != Method->In) {
        std::string Text = std::string(Method->Name) + " takes \"" + std::string(Method->In) + "\", not \"" +
                           std::string(Args) + "\"";
        return TMessage(Bus()->dbus_message_new_error(Call, InvalidArgs, Text.c_str()));
    }
    TMessage Reply(Bus()->dbus_message_new_method_return(Call));
    // libdbus returns null when memory runs out; the empty message is passed on as it is.
    if (!Reply) return Reply;
    TReader In(Call);
    const char* Error = nullptr;
    std::string ErrorText;
    {
        // The block ends the writer before the reply is returned or dropped. The error is copied
        // out of C first, since C ends here too.
        TWriter Out(Reply.get());
        TCall C{Context, N, In, Out};
        Method->Answer(C);
        Error = C.Error;
        ErrorText = std::move(C.ErrorText);
    }
    // A lambda may fail after it has written part of its results. The half-filled reply is then
    // dropped and an error message takes its place.
    if (Error) return TMessage(Bus()->dbus_message_new_error(Call, Error, ErrorText.c_str()));
    return Reply;
}

}  // namespace

std::span<const TInterface> Interfaces() { return AllInterfaces; }

// The result points into a static table, so it stays valid for the whole run; null means there is
// no such name.
const TInterface* FindInterface(std::string_view Name) {
    for (const TInterface& I : AllInterfaces)
        if (I.Name == Name) return &I;
    return nullptr;
}

const TMethod* FindMethod(const TInterface& Interface, std::string_view Name) {
    for (const TMethod& M : Interface.Methods)
        if (M.Name == Name) return &M;
    return nullptr;
}

const TProperty* FindProperty(const TInterface& Interface, std::string_view Name) {
    for (const TProperty& P : Interface.Properties)
        if (P.Name == Name) return &P;
    return nullptr;
}

// Keeps the table's order, on which Dispatch relies for calls without an interface name.
std::vector<const TInterface*> InterfacesOf(const TNode& N) {
    std::vector<const TInterface*> Out;
    for (const TInterface& I : AllInterfaces)
        if (I.Implemented(N)) Out.push_back(&I);
    return Out;
}

// Splits a D-Bus signature into its single types. A type ends at a character outside all brackets
// that is not "a", since an array is complete only with its element. "a{ss}ii" gives "a{ss}", "i"
// and "i": the "a" ends nothing, the letters in the braces are at depth 1, and the closing brace
// brings the depth back to 0. The views point into Signature, which must outlive them.
std::vector<std::string_view> CompleteTypes(std::string_view Signature) {
    std::vector<std::string_view> Types;
    std::size_t Start = 0, Depth = 0;
    for (std::size_t I = 0; I < Signature.size(); ++I) {
        char C = Signature[I];
        if (C == '(' || C == '{') ++Depth;
        // The depth is unsigned, so a stray closing bracket must not take it below zero.
        if ((C == ')' || C == '}') && Depth > 0) --Depth;
        if (Depth == 0 && C != 'a') {
            Types.push_back(Signature.substr(Start, I + 1 - Start));
            Start = I + 1;
        }
    }
    return Types;
}

// Builds the text from the same tables that Dispatch uses, and only from the interfaces this node
// has, so the text differs between a label and a button.
std::string Introspect(const TNode& N) {
    std::string X =
        "<!DOCTYPE node PUBLIC \"-//freedesktop//DTD D-BUS Object Introspection 1.0//EN\"\n"
        " \"http://www.freedesktop.org/standards/dbus/1.0/introspect.dtd\">\n"
        "<node name=\"" + Escaped(PathOf(N)) + "\">\n";
    for (const TInterface* I : InterfacesOf(N)) {
        X += "  <interface name=\"" + std::string(I->Name) + "\">\n";
        for (const TMethod& M : I->Methods) {
            X += "    <method name=\"" + std::string(M.Name) + "\">\n";
            for (std::string_view T : CompleteTypes(M.In)) X += "      <arg direction=\"in\" type=\"" + Escaped(T) + "\"/>\n";
            for (std::string_view T : CompleteTypes(M.Out)) X += "      <arg direction=\"out\" type=\"" + Escaped(T) + "\"/>\n";
            X += "    </method>\n";
        }
        for (const TProperty& P : I->Properties)
            X += "    <property name=\"" + std::string(P.Name) + "\" type=\"" + Escaped(P.Signature) + "\" access=\"" +
                 (P.Set ? "readwrite" : "read") + "\"/>\n";
        X += "  </interface>\n";
    }
    return X + "</node>\n";
}

TAnswer Answer(TContext& Context, DBusMessage* Call) {
    TAnswer A;
    const char* Path = Bus()->dbus_message_get_path(Call);
    const char* Member = Bus()->dbus_message_get_member(Call);
    // A is still in its initial state here, which tells the caller that the message was not taken;
    // the same holds below for a path outside ObjectPrefix.
    if (!Path || !Member) return A;
    std::string_view P = Path;
    if (P == CachePath) {
        A.Ours = true;
        const TInterface* Cache[] = {&CacheInterface};
        // The cache belongs to no object, so the application's node stands in as the call's node.
        A.Reply = Dispatch(Context, TNode{}, Cache, Call);
        return A;
    }
    if (!P.starts_with(ObjectPrefix)) return A;
    A.Ours = true;
    std::optional<TNode> N = NodeOf(P);
    // The path has the right form but leads to no live object. The call is still claimed as Ours,
    // so that the client gets this error as its answer.
    if (!N) {
        A.Reply.Reset(Bus()->dbus_message_new_error(Call, UnknownObject, "The object is gone"));
        return A;
    }
    std::vector<const TInterface*> Candidates = InterfacesOf(*N);
    A.Reply = Dispatch(Context, *N, Candidates, Call);
    return A;
}

}  // namespace keel::atspi

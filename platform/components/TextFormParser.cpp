/*
 * Parses a text form description into a TFormObject tree and writes such a tree back out as text.
 * The parser is a recursive descent with one token of lookahead: objects read their settings, a
 * setting reads its value, and lists and collections lead back to values and settings. The first
 * error throws, so a caller gets a whole tree or none. The writer walks the same structure and
 * appends to one string, handing the nesting level down for the indentation.
 */
#include <keel/components/TextForm.h>

#include <keel/components/TextFormLexer.h>
#include <keel/objects/Exceptions.h>
#include <keel/resources/Bytes.h>
#include <keel/typeinfo/TypeInfo.h>

namespace keel {

namespace {

// FToken is the token being looked at. A reading method finds it on the first token of its
// construct and leaves it on the first token after, so the methods can follow one another without
// skipping or rereading anything.
class TParser {
public:
    // Reading the first token here establishes that rule; an error in the first token is therefore
    // thrown from the constructor.
    TParser(std::string_view Text, std::string_view SourceName) : FLexer(Text, SourceName) { Next(); }

    TFormObject Form() {
        TFormObject Root = Object(0);
        // Object stops after its own "end", so without this check a second root object or stray
        // text would be dropped silently.
        if (FToken.Kind != TFormTokenKind::EndOfText) Fail("Expected the end of the text after the root object");
        return Root;
    }

private:
    void Next() { FToken = FLexer.Next(); }
    // Reports at the current token, so a check has to come before the Next that would move past
    // the offending one.
    [[noreturn]] void Fail(const std::string& Message) { FLexer.Fail(FToken.Line, FToken.Column, Message); }
    [[noreturn]] void Expected(const std::string& What) {
        Fail("Expected " + What + " but found " + DescribeToken(FToken));
    }
    bool IsWord(std::string_view Word) const {
        return FToken.Kind == TFormTokenKind::Ident && SameText(FToken.Text, Word);
    }
    void Expect(TFormTokenKind Kind, const char* What) {
        if (FToken.Kind != Kind) Expected(What);
        Next();
    }
    void ExpectWord(std::string_view Word) {
        if (!IsWord(Word)) Expected("'" + std::string(Word) + "'");
        Next();
    }
    std::string Ident(const char* What) {
        if (FToken.Kind != TFormTokenKind::Ident || IsFormReservedWord(FToken.Text)) Expected(What);
        // The text can be moved out because Next replaces the whole token straight away.
        std::string Name = std::move(FToken.Text);
        Next();
        return Name;
    }
    // Raises the caller's own copy of the depth, which Object and Value take by value: nesting
    // adds up on the way down, while siblings start from the same figure. The root object counts
    // as 1, its child object as 2, and a list in one of the root's settings also as 2. The limit
    // bounds the recursion.
    void Enter(int& Depth) {
        if (++Depth > MaxFormNesting) Fail("Nesting deeper than " + std::to_string(MaxFormNesting) + " levels");
    }

    TFormObject Object(int Depth) {
        Enter(Depth);
        ExpectWord("object");
        TFormObject Obj;
        std::string First = Ident("an object name or a class name");
        // Only the token after the first identifier tells what it was: in "object Button1:
        // TButton" it is the name, in "object TButton" the class, and Name stays empty.
        if (FToken.Kind == TFormTokenKind::Colon) {
            Next();
            Obj.Name = std::move(First);
            Obj.ClassName = Ident("a class name");
        } else {
            Obj.ClassName = std::move(First);
        }
        Obj.Settings = Settings(Depth);
        while (IsWord("object")) Obj.Children.push_back(Object(Depth));
        // A setting after a child would fail at ExpectWord anyway, but with a message that only
        // asks for "end".
        if (FToken.Kind == TFormTokenKind::Ident && !IsFormReservedWord(FToken.Text))
            Fail("Property settings must come before the child objects");
        ExpectWord("end");
        return Obj;
    }

    // Stops at a reserved word or any other kind of token without judging it; the caller checks
    // that what follows is what it expects. That lets the same loop serve an object's body and a
    // collection item, and an empty list is valid.
    std::vector<TFormSetting> Settings(int Depth) {
        std::vector<TFormSetting> List;
        while (FToken.Kind == TFormTokenKind::Ident && !IsFormReservedWord(FToken.Text)) {
            // Kept because FToken has moved on by the time the path is complete; the length error
            // should point at the path's start.
            int Line = FToken.Line, Column = FToken.Column;
            TFormSetting S;
            S.Path = Ident("a property name");
            while (FToken.Kind == TFormTokenKind::Dot) {
                Next();
                S.Path += '.';
                S.Path += Ident("a property name after '.'");
            }
            // The length is in bytes and includes the dots: "Font.Color" counts 10.
            if (S.Path.size() > 255) FLexer.Fail(Line, Column, "Property path is longer than 255 characters");
            Expect(TFormTokenKind::Equals, "'='");
            S.Value = Value(Depth);
            List.push_back(std::move(S));
        }
        return List;
    }

    TFormValue Value(int Depth) {
        TFormValue V;
        switch (FToken.Kind) {
            case TFormTokenKind::Integer:
                V.Kind = TFormValueKind::Integer;
                V.Number = FToken.Number;
                Next();
                return V;
            case TFormTokenKind::String:
                V.Kind = TFormValueKind::String;
                V.Text = std::move(FToken.Text);
                Next();
                return V;
            case TFormTokenKind::Binary:
                V.Kind = TFormValueKind::Binary;
                V.Text = std::move(FToken.Text);
                Next();
                return V;
            case TFormTokenKind::Ident:
                // The three constants are tested before the reserved words, so they are accepted
                // as values even if IsFormReservedWord counts them among those.
                if (IsWord("True")) V.Kind = TFormValueKind::True;
                else if (IsWord("False")) V.Kind = TFormValueKind::False;
                else if (IsWord("nil")) V.Kind = TFormValueKind::Nil;
                else if (IsFormReservedWord(FToken.Text)) Expected("a value");
                else {
                    V.Kind = TFormValueKind::Ident;
                    V.Text = std::move(FToken.Text);
                }
                Next();
                return V;
            case TFormTokenKind::LBracket:
                V.Kind = TFormValueKind::Set;
                Next();
                // "[]" is the empty set, but a comma must be followed by another element: "[a, ]"
                // fails in Ident.
                if (FToken.Kind != TFormTokenKind::RBracket) {
                    V.Elements.push_back(Ident("a set element"));
                    while (FToken.Kind == TFormTokenKind::Comma) {
                        Next();
                        V.Elements.push_back(Ident("a set element"));
                    }
                }
                Expect(TFormTokenKind::RBracket, "',' or ']'");
                return V;
            case TFormTokenKind::LParen:
                V.Kind = TFormValueKind::List;
                // Entered while "(" is still the current token, so nesting that is too deep is
                // reported at the bracket that went too far. In a setting of the root object,
                // "((1))" reaches depth 2 and then 3.
                Enter(Depth);
                Next();
                if (FToken.Kind != TFormTokenKind::RParen) {
                    V.Items.push_back(Value(Depth));
                    while (FToken.Kind == TFormTokenKind::Comma) {
                        Next();
                        V.Items.push_back(Value(Depth));
                    }
                }
                Expect(TFormTokenKind::RParen, "',' or ')'");
                return V;
            case TFormTokenKind::Less:
                V.Kind = TFormValueKind::Collection;
                Enter(Depth);
                Next();
                // Items follow one another without commas. Their settings are read at the
                // collection's depth, as an item adds no level of its own.
                while (IsWord("item")) {
                    Next();
                    V.Collection.push_back(TFormItem{Settings(Depth)});
                    ExpectWord("end");
                }
                Expect(TFormTokenKind::Greater, "'item' or '>'");
                return V;
            default: Expected("a value");
        }
    }

    TTextFormLexer FLexer;
    TFormToken FToken;
};

// --- Canonical writer ----------------------------------------------------------------------------

class TTextWriter {
public:
    std::string Out;

    void Indent(int Level) { Out.append(static_cast<std::size_t>(Level) * 2, ' '); }

    void Object(const TFormObject& Obj, int Level) {
        Indent(Level);
        Out += "object ";
        if (!Obj.Name.empty()) Out += Obj.Name + ": ";
        Out += Obj.ClassName + "\n";
        Settings(Obj.Settings, Level + 1);
        for (const TFormObject& Child : Obj.Children) Object(Child, Level + 1);
        Indent(Level);
        Out += "end\n";
    }

    void Settings(const std::vector<TFormSetting>& List, int Level) {
        for (const TFormSetting& S : List) {
            Indent(Level);
            Out += S.Path + " = ";
            Value(S.Value, Level);
            Out += '\n';
        }
    }

    // Leaves the line open, as Settings ends it. Level is that of the setting the value belongs
    // to; list items get it unchanged, so a collection or long binary inside a list still indents
    // from the setting's line.
    void Value(const TFormValue& V, int Level) {
        switch (V.Kind) {
            case TFormValueKind::Nil: Out += "nil"; return;
            case TFormValueKind::False: Out += "False"; return;
            case TFormValueKind::True: Out += "True"; return;
            case TFormValueKind::Integer: Out += std::to_string(V.Number); return;
            case TFormValueKind::Ident: Out += V.Text; return;
            case TFormValueKind::String: String(V.Text); return;
            case TFormValueKind::Set:
                Out += '[';
                for (std::size_t I = 0; I < V.Elements.size(); ++I) Out += (I > 0 ? ", " : "") + V.Elements[I];
                Out += ']';
                return;
            case TFormValueKind::List:
                Out += '(';
                for (std::size_t I = 0; I < V.Items.size(); ++I) {
                    if (I > 0) Out += ", ";
                    Value(V.Items[I], Level);
                }
                Out += ')';
                return;
            case TFormValueKind::Binary: Binary(V.Text, Level); return;
            case TFormValueKind::Collection:
                Out += '<';
                if (V.Collection.empty()) {
                    Out += '>';
                    return;
                }
                Out += '\n';
                // For a setting at level 1, indented by 2 spaces, "item" and its "end" get 4
                // spaces, the item's settings 6, and the closing ">" 2 again.
                for (const TFormItem& Item : V.Collection) {
                    Indent(Level + 1);
                    Out += "item\n";
                    Settings(Item.Settings, Level + 2);
                    Indent(Level + 1);
                    Out += "end\n";
                }
                Indent(Level);
                Out += '>';
                return;
        }
    }

    void String(std::string_view Text) {
        Out += '"';
        for (char C : Text) {
            // Where char is signed, the bytes of a multi-byte UTF-8 character are negative and
            // would pass the test for control characters below; as unsigned values they are copied
            // through unchanged.
            auto B = static_cast<unsigned char>(C);
            switch (C) {
                // In these cases "continue" goes on with the next character of the loop, past the
                // general handling after the switch.
                case '"': Out += "\\\""; continue;
                case '\\': Out += "\\\\"; continue;
                case '\n': Out += "\\n"; continue;
                case '\t': Out += "\\t"; continue;
                case '\r': Out += "\\r"; continue;
                default: break;
            }
            if (B < 0x20 || B == 0x7F) {
                Out += bytes::Hex(B, 1, "\\u{") + '}';
            } else {
                Out += C;
            }
        }
        Out += '"';
    }

    // Up to 32 bytes stay on the setting's line; longer data goes on lines of their own.
    void Binary(std::string_view Bytes, int Level) {
        static constexpr std::size_t PerLine = 32;
        bool Wrap = Bytes.size() > PerLine;
        Out += '{';
        for (std::size_t I = 0; I < Bytes.size(); ++I) {
            // With 40 bytes at level 1 the breaks fall before bytes 0 and 32, giving lines of 32
            // and 8 bytes indented by 4 spaces, then the brace on its own line after 2. A break
            // takes the place of the separating space, so no line ends in one.
            if (Wrap && I % PerLine == 0) {
                Out += '\n';
                Indent(Level + 1);
            } else if (I > 0) {
                Out += ' ';
            }
            Out += bytes::Hex(static_cast<unsigned char>(Bytes[I]), 2, "");
        }
        if (Wrap) {
            Out += '\n';
            Indent(Level);
        }
        Out += '}';
    }
};

}  // namespace

TFormObject ParseTextForm(std::string_view Text, std::string_view SourceName) {
    return TParser(Text, SourceName).Form();
}

std::string WriteTextForm(const TFormObject& Root) {
    TTextWriter W;
    W.Object(Root, 0);
    // Out is a member, not a local variable, so a plain return would copy the whole text.
    return std::move(W.Out);
}

}  // namespace keel

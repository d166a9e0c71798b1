// describe-types: lists the type information of the program's classes (unit Unit1), as a
// readable table or, with --json, as one JSON document. Built from the same Unit1 code as
// the program, so what it prints is what the program carries.
#include <cstdint>
#include <cstdio>
#include <iostream>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "ToolSupport.h"
#include "Unit1.h"
#include <keel/components/Component.h>

using namespace keel;

namespace {

// Turns the arguments into a list of class descriptions, renders the whole list as one string and
// writes that string to standard output. Json and Table walk each description in the same order:
// fields, methods, properties, published methods, virtual slots. Both take property values from an
// object made by SampleOf, which they free once the class is done. JsonValue, Accessor and Params
// return finished JSON fragments, with strings escaped by Quote, so Json only has to join them.
constexpr std::string_view KUnit = "Unit1";

const char* KHelp =
    "Usage: describe-types [--json] [CLASS...]\n"
    "       describe-types --help\n"
    "\n"
    "Lists the run-time type information of the program's classes (unit Unit1), or\n"
    "of the classes named (plain or qualified names, without regard to case; any\n"
    "class the program describes):\n"
    "for each class its name, unit, qualified name and parent; its fields (every\n"
    "visibility) with type and visibility; its public and published methods with\n"
    "kind, visibility, dispatch, stored parameters (Self first), declared parameters\n"
    "and result; its public and published properties with type, visibility, read and\n"
    "write accessors, index, stored and default; its published-method listing; the\n"
    "length of its table of virtual operations; its attributes; and how many\n"
    "published properties it has counting its ancestors. Each class describes only\n"
    "what it declares itself; inherited members belong to its ancestors.\n"
    "\n"
    "For every class that can be constructed without a display, one object is made\n"
    "with Create and each property's value is read through its description.\n"
    "\n"
    "  --json   print one JSON document: {\"classes\": [ {...}, ... ]}\n"
    "  --help   print this text\n"
    "\n"
    "Exit status: 0 printed, 1 unknown class, failure or output error, 2 wrong\n"
    "arguments.\n";

std::string Quote(std::string_view S) {
    std::string R = "\"";
    // The unsigned type matters: as a signed char, a byte such as 0xC3 would be negative, pass the
    // test against 0x20 and be escaped instead of copied.
    for (unsigned char C : S) {
        switch (C) {
            case '"': R += "\\\""; break;
            case '\\': R += "\\\\"; break;
            case '\n': R += "\\n"; break;
            case '\t': R += "\\t"; break;
            default:
                if (C < 0x20) {
                    char Buf[8];
                    std::snprintf(Buf, sizeof Buf, "\\u%04x", C);
                    R += Buf;
                } else {
                    R += static_cast<char>(C);
                }
        }
    }
    return R + "\"";
}

std::string_view KindName(TMethodKind K) {
    switch (K) {
        case TMethodKind::Constructor: return "constructor";
        case TMethodKind::Procedure: return "procedure";
        case TMethodKind::Function: return "function";
    }
    // Reached only for a value outside the enumerators above. With no default case, compilers that
    // check switches can point out a new enumerator.
    return "?";
}

std::string_view DispatchName(TDispatch D) { return D == TDispatch::Virtual ? "virtual" : "static"; }

// A value as JSON: numbers, booleans, identifiers as strings, sets as arrays of names.
std::string JsonValue(const TValue& V) {
    const TTypeInfo* T = V.Type();
    // A value without a type has no kind to switch on, so this test has to come before T is
    // dereferenced.
    if (T == nullptr) return "null";
    switch (T->Kind) {
        case TTypeKind::Integer: return std::to_string(V.AsOrdinal());
        case TTypeKind::Boolean: return V.AsOrdinal() != 0 ? "true" : "false";
        case TTypeKind::Enumeration: return Quote(V.ToString());
        case TTypeKind::String: return Quote(V.AsString());
        case TTypeKind::Set: {
            std::string R = "[";
            const auto Bits = static_cast<std::uint64_t>(V.AsOrdinal());
            for (unsigned I = 0; I < 64; ++I) {
                if ((Bits & (std::uint64_t{1} << I)) == 0) continue;
                std::string_view Ident;
                // R starts as a lone bracket, so a length above 1 means an element has been
                // written and a comma is due.
                if (R.size() > 1) R += ", ";
                // An element without an identifier is printed as its number, so no set bit is lost
                // from the array.
                if (T->ElementType != nullptr && T->ElementType->OrdinalToIdent(I, Ident)) R += Quote(Ident);
                else R += std::to_string(I);
            }
            return R + "]";
        }
        case TTypeKind::Class: {
            // An object is shown by its class name alone. Its own properties are not followed, so
            // objects that refer to each other cannot make the output endless.
            TObject* Obj = V.AsObject();
            return Obj == nullptr ? "null" : "{\"class\": " + Quote(Obj->ClassName()) + "}";
        }
        case TTypeKind::ClassRef: {
            TClass C = V.AsClass();
            return C == nullptr ? "null" : Quote(C->Name);
        }
        case TTypeKind::Method: {
            const TMethod& M = V.AsMethod();
            return M.Assigned() ? Quote(V.ToString()) : "null";
        }
    }
    // Kinds without a case above end here; null keeps the document well formed.
    return "null";
}

// Pairs the stored default with the property's type, so that the renderers can print it with the
// same code as a value that was read. Table tests HasDefault before calling; Json does not and
// relies on the empty TValue returned here.
TValue DefaultOf(const TPropInfo& P) {
    if (!P.HasDefault) return {};
    return TValue(P.Type, P.Default);
}

// Gives null for no accessor, otherwise an object whose only key tells how the property is
// reached, such as {"field": "FCount"} or {"method": "GetCount"}. A kind other than None and Field
// counts as a method.
std::string Accessor(const TAccessorInfo& A) {
    if (A.Kind == TAccessKind::None) return "null";
    return std::string("{\"") + (A.Kind == TAccessKind::Field ? "field" : "method") + "\": " + Quote(A.Name) + "}";
}

std::string Params(std::span<const TParamInfo> Ps) {
    std::string R = "[";
    for (const TParamInfo& P : Ps) {
        if (R.size() > 1) R += ", ";
        R += "{\"name\": " + Quote(P.Name) + ", \"type\": " + Quote(P.Type->Name) + "}";
    }
    return R + "]";
}

// One object per class that can be made without a display: components need an owner
// and, for forms, a window system; they are left out.
TObject* SampleOf(TClass C) {
    // CanCreate is asked before Create is called. The caller owns the object and must pass it to
    // Free; nullptr means that the class is described without property values.
    if (!C->CanCreate() || C->InheritsFrom(ClassOf<TComponent>())) return nullptr;
    return C->Create();
}

// Lists are written even when empty, so each class object has the same keys. The one key that
// comes and goes is "value" inside a property.
std::string Json(std::span<const TClass> Classes) {
    std::ostringstream Out;
    Out << "{\"classes\": [";
    bool FirstClass = true;
    for (TClass C : Classes) {
        TObject* Sample = SampleOf(C);
        // The comma goes in front of each class but the first, because JSON allows none after the
        // last.
        Out << (FirstClass ? "\n" : ",\n") << "  {\"name\": " << Quote(C->Name) << ", \"unit\": " << Quote(C->Unit)
            << ", \"qualifiedName\": " << Quote(C->QualifiedName())
            << ", \"parent\": " << (C->Parent ? Quote(C->Parent->Name) : "null");
        FirstClass = false;

        Out << ",\n   \"fields\": [";
        // Sep is empty before the first entry of a list and a comma from then on. It must be reset
        // for each list, or the next one would start with a comma.
        const char* Sep = "";
        for (const TFieldInfo& F : OwnFields(C)) {
            Out << Sep << "\n    {\"name\": " << Quote(F.Name) << ", \"type\": " << Quote(F.Type->Name)
                << ", \"visibility\": " << Quote(VisibilityName(F.Visibility)) << "}";
            Sep = ",";
        }
        Out << "]";

        Out << ",\n   \"methods\": [";
        Sep = "";
        for (const TMethodInfo& M : OwnMethods(C)) {
            Out << Sep << "\n    {\"name\": " << Quote(M.Name) << ", \"kind\": " << Quote(KindName(M.Kind))
                << ", \"visibility\": " << Quote(VisibilityName(M.Visibility))
                << ", \"dispatch\": " << Quote(DispatchName(M.Dispatch))
                << ", \"storedParameters\": " << Params(M.StoredParams) << ", \"parameters\": " << Params(M.Parameters())
                << ", \"result\": " << (M.Result ? Quote(M.Result->Name) : "null") << "}";
            Sep = ",";
        }
        Out << "]";

        Out << ",\n   \"properties\": [";
        Sep = "";
        for (const TPropInfo& P : OwnProperties(C)) {
            Out << Sep << "\n    {\"name\": " << Quote(P.Name) << ", \"type\": " << Quote(P.Type->Name)
                << ", \"visibility\": " << Quote(VisibilityName(P.Visibility)) << ", \"read\": " << Accessor(P.Read)
                << ", \"write\": " << Accessor(P.Write)
                << ", \"index\": " << (P.HasIndex ? std::to_string(P.Index) : "null")
                << ", \"stored\": " << (P.Stored ? "true" : "false") << ", \"default\": " << JsonValue(DefaultOf(P));
            // The key is left out, not set to null, when there is no sample or the property cannot
            // be read. A null here therefore comes from a value that was read.
            if (Sample != nullptr && P.IsReadable()) Out << ", \"value\": " << JsonValue(GetPropValue(Sample, P));
            Out << "}";
            Sep = ",";
        }
        Out << "]";

        Out << ",\n   \"publishedMethods\": [";
        Sep = "";
        for (const TMethodInfo* M : PublishedMethods(C)) {
            Out << Sep << "{\"name\": " << Quote(M->Name) << ", \"handler\": " << Quote(M->HandlerName()) << "}";
            Sep = ", ";
        }
        Out << "]";
        Out << ",\n   \"virtualSlots\": " << VirtualSlotCount(C);
        Out << ", \"attributes\": [";
        Sep = "";
        for (const TAttributeInfo& A : Attributes(C)) {
            Out << Sep << "{\"name\": " << Quote(A.Name) << ", \"arguments\": " << Quote(A.Arguments) << "}";
            Sep = ", ";
        }
        Out << "], \"publishedPropertiesWithAncestors\": " << PublishedPropertyCount(C) << "}";
        // The sample is needed up to the last property read. Each class gets its own, so values
        // never carry over from one class to the next.
        Free(Sample);
    }
    Out << "\n]}\n";
    return Out.str();
}

// The readable counterpart of Json. It shows the stored parameters but not the declared ones, and
// no attributes. Missing results, indexes, accessors and defaults are left out of the line instead
// of being printed as null.
std::string Table(std::span<const TClass> Classes) {
    std::ostringstream Out;
    for (TClass C : Classes) {
        TObject* Sample = SampleOf(C);
        Out << "class " << C->QualifiedName() << " (parent " << (C->Parent ? C->Parent->Name : "none") << ")\n";
        for (const TFieldInfo& F : OwnFields(C))
            Out << "  field     " << VisibilityName(F.Visibility) << " " << F.Name << ": " << F.Type->Name << "\n";
        for (const TMethodInfo& M : OwnMethods(C)) {
            Out << "  method    " << VisibilityName(M.Visibility) << " " << DispatchName(M.Dispatch) << " "
                << KindName(M.Kind) << " " << M.Name << "(";
            const char* Sep = "";
            for (const TParamInfo& P : M.StoredParams) {
                Out << Sep << P.Name << ": " << P.Type->Name;
                Sep = "; ";
            }
            Out << ")";
            if (M.Result) Out << ": " << M.Result->Name;
            Out << "\n";
        }
        for (const TPropInfo& P : OwnProperties(C)) {
            Out << "  property  " << VisibilityName(P.Visibility) << " " << P.Name << ": " << P.Type->Name;
            if (P.HasIndex) Out << " index " << P.Index;
            if (P.Read.Kind != TAccessKind::None) Out << " read " << P.Read.Name;
            if (P.Write.Kind != TAccessKind::None) Out << " write " << P.Write.Name;
            // Mentioned only when false, so a property line without this note is a stored
            // property.
            if (!P.Stored) Out << " stored False";
            if (P.HasDefault) Out << " default " << DefaultOf(P).ToString();
            if (Sample != nullptr && P.IsReadable()) Out << "  = " << GetPropValue(Sample, P).ToString();
            Out << "\n";
        }
        for (const TMethodInfo* M : PublishedMethods(C))
            Out << "  published method listing: " << M->Name << " -> " << M->HandlerName() << "\n";
        Out << "  virtual slots: " << VirtualSlotCount(C);
        // The names follow the total on the same line, as in "virtual slots: 12 +Paint +Resize".
        for (std::string_view Slot : OwnVirtualSlots(C)) Out << " +" << Slot;
        Out << "\n  published properties with ancestors: " << PublishedPropertyCount(C) << "\n\n";
        Free(Sample);
    }
    return Out.str();
}

}  // namespace

int main(int argc, char** argv) {
    // Comes before anything that can fail, because PrintError starts its messages with this name.
    keel::tools::SetProgramName(argc > 0 ? argv[0] : nullptr);
    bool AsJson = false, OptionsDone = false;
    // The views point into argv, which stays valid until main returns.
    std::vector<std::string_view> Names;
    for (int I = 1; I < argc; ++I) {
        std::string_view Arg = argv[I];
        // A lone "-" is too short to be an option and is taken as a class name, as is everything
        // after "--": in "--json -- --help" the last argument is looked up as a class.
        const bool Option = !OptionsDone && Arg.size() > 1 && Arg.front() == '-';
        if (Option && Arg == "--") {
            OptionsDone = true;
        } else if (Option && Arg == "--json") {
            AsJson = true;
        } else if (Option && (Arg == "--help" || Arg == "-h")) {
            std::cout << KHelp;
            // Help wins over whatever follows it, but an unknown option in front of it has already
            // ended the run with 2.
            return keel::tools::FinishStandardOutput(0);
        } else if (Option) {
            keel::tools::PrintError("unknown option '" + std::string(Arg) + "'");
            std::cerr << KHelp;
            return 2;
        } else {
            Names.push_back(Arg);
        }
    }
    std::vector<TClass> Classes;
    // DescribedClasses may also hold classes of other units, so the default list is filtered; the
    // lookup by name below is not.
    if (Names.empty()) {
        for (TClass C : DescribedClasses())
            if (C->Unit == KUnit) Classes.push_back(C);
    }
    for (std::string_view Name : Names) {
        // Names are resolved in the order given and before any output, so one unknown name ends
        // the run with nothing listed. A class named twice is described twice.
        TClass C = FindClass(Name);
        if (C == nullptr) {
            std::string Known;
            for (TClass K : DescribedClasses())
                if (K->Unit == KUnit) Known += (Known.empty() ? "" : ", ") + std::string(K->Name);
            keel::tools::PrintError("no class named '" + std::string(Name) + "' is described in this program (" +
                                    std::string(KUnit) + " has " + Known + ")");
            return 1;
        }
        Classes.push_back(C);
    }
    try {
        // The text is rendered in full before WriteStandardOutput is entered, so an exception from
        // a constructor or a property read reaches the handler with no partial listing written.
        keel::tools::WriteStandardOutput(AsJson ? Json(Classes) : Table(Classes));
    } catch (const std::exception& E) {
        keel::tools::PrintError(E.what());
        return 1;
    }
    // WriteStandardOutput only remembers a failure, so the exit status has to come from here: 0
    // becomes 1 when output was lost.
    return keel::tools::FinishStandardOutput(0);
}

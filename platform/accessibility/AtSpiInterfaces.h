// The AT-SPI interfaces of the program's objects (AtSpiObjects.h), one table each: its methods
// (name, argument and reply signatures, the function that answers) and its properties (name,
// signature, the function that reads and, for the one the registry sets, writes it).
// Properties.Get, GetAll and Set, Introspect and the list of an object's interfaces are derived
// from the tables, and every call's arguments are checked against its method's signature
// before anything reads them: a wrong one is answered with InvalidArgs, a method an object does
// not have with UnknownMethod. Nothing here owns a connection: the bridge (AtSpiBridge.h)
// passes each call in and sends what comes back.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <keel/accessibility/AtSpiObjects.h>
#include <keel/accessibility/DBusMarshal.h>

namespace keel::atspi {

inline constexpr const char* RegistryName = "org.a11y.atspi.Registry";

// What answers need to know of the connection.
struct TContext {
    std::string Unique;                       // our name on the accessibility bus
    std::string DesktopName = RegistryName;   // the application's parent, once embedded
    std::string DesktopPath = RootPath;
    std::int32_t ApplicationId = 0;           // the registry's number for us (Application.Id)
    // Runs what a call asks done (an action, a focus or an edit: the program's own handlers,
    // which may run a nested loop) once the call is answered; nil: at once.
    std::function<void(std::function<void()>)> Later;
    void Run(std::function<void()> Work) {
        if (Later)
            Later(std::move(Work));
        else
            Work();
    }
};

// One call being answered: its object, its arguments (already checked against the method's
// signature) and the reply being written. A handler that fails names an error instead.
struct TCall {
    TCall(TContext& Context, TNode Node, TReader& In, TWriter& Out)
        : Context(Context), Node(Node), In(In), Out(Out) {}

    TContext& Context;
    TNode Node;
    TReader& In;
    TWriter& Out;
    const char* Error = nullptr;
    std::string ErrorText;

    void Fail(const char* Name, std::string Text) {
        Error = Name;
        ErrorText = std::move(Text);
    }
    // A reference to one of our objects, or the null object.
    void Ref(const TNode& N) const { Out.Ref(Context.Unique, PathOf(N)); }
    void NullRef() const { Out.Ref("", NullPath); }
};

using THandler = void (*)(TCall& Call);

struct TMethod {
    std::string_view Name, In, Out;
    THandler Answer;
};

struct TProperty {
    std::string_view Name, Signature;
    THandler Get;               // writes the bare value (the variant is opened around it)
    THandler Set = nullptr;     // reads the value from In; nil: read-only
};

struct TInterface {
    std::string_view Name;
    bool (*Implemented)(const TNode& N);
    std::span<const TMethod> Methods;
    std::span<const TProperty> Properties;
};

// Every interface of the accessible objects, in the order GetInterfaces lists them.
std::span<const TInterface> Interfaces();
const TInterface* FindInterface(std::string_view Name);
const TMethod* FindMethod(const TInterface& Interface, std::string_view Name);
const TProperty* FindProperty(const TInterface& Interface, std::string_view Name);
std::vector<const TInterface*> InterfacesOf(const TNode& N);

// A signature split into its complete types ("i(so)a{sv}" -> "i", "(so)", "a{sv}").
std::vector<std::string_view> CompleteTypes(std::string_view Signature);

// The introspection document of an object: every interface it has, from the tables.
std::string Introspect(const TNode& N);

// What the bridge does with a method call.
struct TAnswer {
    bool Ours = false;       // the call was for one of our paths
    TMessage Reply;    // the method return or error to send; nil while Ours: out of memory
};
// The answer to a method call (Call must be one). What a handler asks done goes through
// Context.Later (DoAction clicks a button, GrabFocus moves the focus).
TAnswer Answer(TContext& Context, DBusMessage* Call);

}  // namespace keel::atspi

/*
 * Turns a form tree into live components under a given root. A TLoader lives for one load: Load
 * checks the class, names and sets up the root, then Child creates each described object depth
 * first, names it, gives it its parent and applies its settings. The root owns every created
 * component however deep it is nested, so one FindComponent on the root resolves a reference from
 * anywhere. References to components not yet created wait in FFixups; once they are set, the
 * loading marks come off, fields are bound and Loaded runs from the innermost objects out to the
 * root.
 */
#include <keel/components/FormLoader.h>

#include <string>
#include <vector>

#include <keel/objects/Exceptions.h>

namespace keel {

namespace {

// Both the check in BindField and the binding in BindComponentFields go through here, so they
// agree on which fields count.
const TFieldInfo* ComponentField(TClass Class, std::string_view Name) noexcept {
    const TFieldInfo* F = FindField(Class, Name);
    if (F == nullptr || F->Visibility != TVisibility::Published || F->Type->Kind != TTypeKind::Class) return nullptr;
    return F;
}

class TLoader {
public:
    explicit TLoader(TComponent* Root) : FRoot(Root) {}

    ~TLoader() {
        for (TComponent* C : FRead) C->SetLoading(false);
    }

    void Load(const TFormObject& Form) {
        // Messages name the form as described, else by the root's current name, else by the class.
        std::string Where = Form.Name.empty() ? std::string(FRoot->Name()) : Form.Name;
        if (Where.empty()) Where = Form.ClassName;
        if (!SameText(Form.ClassName, FRoot->ClassName()))
            Fail(Where, "The description is of class " + Form.ClassName + ", not " +
                            std::string(FRoot->ClassName()));
        FRoot->SetLoading(true);
        FRead.push_back(FRoot);
        // Named before anything else is read, because Setting and Convert recognise a reference to
        // the root by this name.
        if (!Form.Name.empty()) Guard(Where, [&] { FRoot->SetName(Form.Name); });
        Settings(FRoot, Where, Form.Settings);
        for (const TFormObject& Child : Form.Children) this->Child(FRoot, Child);
        // Runs while the components still carry the loading mark, so setters called here see the
        // same state as those called during the walk.
        ResolveFixups();
        // Every component is complete before any Loaded runs; then each runs after the
        // objects nested in it, so the root's Loaded sees all of its children loaded.
        for (TComponent* C : FRead) C->SetLoading(false);
        // A root still being constructed has fields its constructors have not reached yet:
        // it binds them once they have (TCustomForm does).
        if (ConstructingClass(FRoot) == nullptr) BindComponentFields(FRoot);
        for (TComponent* C : FOrder) C->Loaded();
        FRoot->Loaded();
    }

private:
    [[noreturn]] static void Fail(const std::string& Where, const std::string& Message) {
        throw EReadError("Error reading " + Where + ": " + Message);
    }

    // Runs Step, turning any platform exception into an EReadError that says where.
    template <class F>
    static void Guard(const std::string& Where, F&& Step) {
        try {
            Step();
        } catch (const EReadError&) {
            // Already carries its place from Fail; wrapping it again would give "Error reading
            // Form1.Colr: Error reading Form1.Colr: ...".
            throw;
        } catch (const Exception& E) {
            Fail(Where, E.Message());
        }
    }

    void Child(TComponent* Parent, const TFormObject& Obj) {
        std::string Where = Obj.Name.empty() ? "(" + Obj.ClassName + ")" : Obj.Name;
        TClass Class = FindClass(Obj.ClassName);
        if (Class == nullptr) Fail(Where, "Class " + Obj.ClassName + " not found");
        if (!Class->InheritsFrom(ClassOf<TComponent>()))
            Fail(Where, "Class " + std::string(Class->Name) + " is not a component");
        if (!Class->CanCreate()) Fail(Where, "Class " + std::string(Class->Name) + " cannot be created");
        TComponent* Component = nullptr;
        // The inheritance test above is what makes this cast valid. The owner is the root, not
        // Parent; nesting is told through SetParentComponent alone.
        Guard(Where, [&] { Component = static_cast<TComponent*>(Class->Create(FRoot)); });
        Component->SetLoading(true);
        FRead.push_back(Component);
        // The name comes before the settings and nested objects so that they can refer to this
        // component at once. A duplicate or malformed name makes SetName throw, which Guard
        // reports under Where.
        if (!Obj.Name.empty()) Guard(Where, [&] {
                Component->SetName(Obj.Name);
                BindField(Where, Component);
            });
        Guard(Where, [&] { Component->SetParentComponent(Parent); });
        Settings(Component, Where, Obj.Settings);
        for (const TFormObject& Nested : Obj.Children) this->Child(Component, Nested);
        // Added after its nested objects. With Panel1 holding Label1, followed by Button1, FOrder
        // becomes Label1, Panel1, Button1.
        FOrder.push_back(Component);
    }

    // A published field of the root named like the component must be able to hold it (it is
    // set by BindComponentFields).
    void BindField(const std::string& Where, TComponent* Component) {
        const TFieldInfo* F = ComponentField(FRoot->ClassType(), Component->Name());
        // A field without a ClassType takes any component. A mismatch has to fail here, since
        // BindComponentFields passes over such a field silently and the root's code would not find
        // the component in it.
        if (F != nullptr && F->Type->ClassType != nullptr && !Component->InheritsFrom(F->Type->ClassType))
            Fail(Where, "Field " + std::string(F->Name) + " of " + std::string(FRoot->ClassName()) + " is a " +
                            std::string(F->Type->ClassType->Name) + ", not a " + std::string(Component->ClassName()));
    }

    void Settings(TComponent* Target, const std::string& ObjectName, const std::vector<TFormSetting>& List) {
        for (const TFormSetting& S : List) {
            std::string Where = ObjectName + "." + S.Path;
            Guard(Where, [&] { Setting(Target, Where, S); });
        }
    }

    static const TPropInfo& Published(TObject* Obj, std::string_view Name, const std::string& Where) {
        const TPropInfo* P = FindProperty(Obj->ClassType(), Name);
        if (P == nullptr) Fail(Where, "Property " + std::string(Name) + " does not exist");
        if (P->Visibility != TVisibility::Published) Fail(Where, "Property " + std::string(P->Name) + " is not published");
        return *P;
    }

    void Setting(TObject* Obj, const std::string& Where, const TFormSetting& S) {
        // For "Font.Height" the loop finds the dot at 4, checks and reads Font, makes Obj the font
        // object and leaves "Height", which has no dot and is the property to set. Objects on the
        // way need only be readable; the last property must be writable.
        std::string_view Path = S.Path;
        // Every segment but the last names a published object-valued property to walk into.
        for (std::size_t Dot = Path.find('.'); Dot != std::string_view::npos; Dot = Path.find('.')) {
            const TPropInfo& P = Published(Obj, Path.substr(0, Dot), Where);
            if (P.Type->Kind != TTypeKind::Class) Fail(Where, "Property " + std::string(P.Name) + " is not an object");
            if (!P.IsReadable()) Fail(Where, "Property " + std::string(P.Name) + " is write-only");
            Obj = GetPropValue(Obj, P).AsObject();
            if (Obj == nullptr) Fail(Where, "Property " + std::string(P.Name) + " is nil");
            Path.remove_prefix(Dot + 1);
        }
        const TPropInfo& P = Published(Obj, Path, Where);
        if (!P.IsWritable()) Fail(Where, "Property " + std::string(P.Name) + " is read-only");
        // A reference to a component described further down is set once the whole
        // description has been read (a label naming the edit box after it).
        if (P.Type->Kind == TTypeKind::Class && S.Value.Kind == TFormValueKind::Ident && !SameText(FRoot->Name(), S.Value.Text) &&
            FRoot->FindComponent(S.Value.Text) == nullptr) {
            // Obj is the object reached at the end of the path, so the path is not walked again
            // later. A name that never turns up is reported by Convert in ResolveFixups.
            FFixups.push_back({Obj, &P, S.Value, Where});
            return;
        }
        SetPropValue(Obj, P, Convert(P, S.Value, Where));
    }

    void ResolveFixups() {
        // Every child exists by now, so Convert can look the name up on the root and check its
        // class; failures carry the place saved with the fixup.
        for (const TFixup& F : FFixups)
            Guard(F.Where, [&] { SetPropValue(F.Object, *F.Property, Convert(*F.Property, F.Value, F.Where)); });
    }

    [[noreturn]] static void Invalid(const std::string& Where) { Fail(Where, "Invalid property value"); }

    static std::int64_t Ordinal(const TTypeInfo* Type, const std::string& Ident, const std::string& Where) {
        std::int64_t Value = 0;
        if (!Type->IdentToOrdinal(Ident, Value))
            Fail(Where, "Identifier " + Ident + " is not a value of " + std::string(Type->Name));
        return Value;
    }

    // Checks a described value against the property's type and wraps it in a TValue of that type;
    // each mismatch leaves through Fail. No property kind accepts List, Binary or Collection
    // values, so these end as "Invalid property value".
    TValue Convert(const TPropInfo& Prop, const TFormValue& V, const std::string& Where) const {
        const TTypeInfo* Type = Prop.Type;
        switch (Type->Kind) {
            case TTypeKind::Integer: {
                std::int64_t N;
                if (V.Kind == TFormValueKind::Integer) N = V.Number;
                else if (V.Kind == TFormValueKind::Ident) N = Ordinal(Type, V.Text, Where);
                else Invalid(Where);
                // Applies to named values too. For a type of range 0..255, the value 300 is
                // refused with both limits in the message.
                if (N < Type->MinValue || N > Type->MaxValue)
                    Fail(Where, "Value " + std::to_string(N) + " is out of the range of " + std::string(Type->Name) +
                                    " (" + std::to_string(Type->MinValue) + ".." + std::to_string(Type->MaxValue) + ")");
                return TValue(Type, N);
            }
            case TTypeKind::Boolean:
                if (V.Kind == TFormValueKind::True) return TValue(Type, std::int64_t{1});
                if (V.Kind == TFormValueKind::False) return TValue(Type, std::int64_t{0});
                Invalid(Where);
            case TTypeKind::Enumeration:
                if (V.Kind != TFormValueKind::Ident) Invalid(Where);
                return TValue(Type, Ordinal(Type, V.Text, Where));
            case TTypeKind::Set: {
                if (V.Kind != TFormValueKind::Set || Type->ElementType == nullptr) Invalid(Where);
                std::uint64_t Bits = 0;
                for (const std::string& E : V.Elements) {
                    std::int64_t Element = Ordinal(Type->ElementType, E, Where);
                    // The set is a 64-bit mask with one bit per ordinal, and a shift by 64 or more
                    // is undefined. Elements with ordinals 1 and 3 give 2 | 8 = 10; a repeated
                    // element changes nothing.
                    if (Element < 0 || Element > 63) Invalid(Where);
                    Bits |= std::uint64_t{1} << Element;
                }
                return TValue(Type, static_cast<std::int64_t>(Bits));
            }
            case TTypeKind::String:
                if (V.Kind != TFormValueKind::String) Invalid(Where);
                return TValue(Type, V.Text);
            case TTypeKind::Class: {
                if (V.Kind == TFormValueKind::Nil) return TValue(Type, static_cast<TObject*>(nullptr));
                if (V.Kind != TFormValueKind::Ident) Invalid(Where);
                // A reference to a component of this description, or to the root.
                TComponent* Ref = SameText(FRoot->Name(), V.Text) ? FRoot : FRoot->FindComponent(V.Text);
                // The root is compared by name separately because FindComponent searches only what
                // the root owns, not the root itself.
                if (Ref == nullptr) Fail(Where, "Component " + V.Text + " not found");
                if (Type->ClassType != nullptr && !Ref->InheritsFrom(Type->ClassType))
                    Fail(Where, "Component " + V.Text + " is not a " + std::string(Type->ClassType->Name));
                return TValue(Type, static_cast<TObject*>(Ref));
            }
            case TTypeKind::ClassRef: {
                if (V.Kind == TFormValueKind::Nil) return TValue(Type, static_cast<TClass>(nullptr));
                if (V.Kind != TFormValueKind::Ident) Invalid(Where);
                TClass C = FindClass(V.Text);
                if (C == nullptr) Fail(Where, "Class " + V.Text + " not found");
                if (Type->ClassType != nullptr && !C->InheritsFrom(Type->ClassType))
                    Fail(Where, "Class " + V.Text + " is not a " + std::string(Type->ClassType->Name));
                return TValue(Type, C);
            }
            case TTypeKind::Method: {
                if (V.Kind == TFormValueKind::Nil) return TValue(Type, TMethod{});
                if (V.Kind != TFormValueKind::Ident) Invalid(Where);
                // Handlers are methods of the root (the form), whatever object the event is on.
                const TMethodInfo* M = FindPublishedMethod(FRoot->ClassType(), V.Text);
                if (M == nullptr) Fail(Where, "Method " + V.Text + " not found");
                if (M->Signature != Type->Signature)
                    Fail(Where, "Method " + M->HandlerName() + " does not match the event type " +
                                    std::string(Type->Name));
                return TValue(Type, M->Bind(FRoot, *M));
            }
        }
        Invalid(Where);
    }

    // Object and Property are borrowed, so Object must live until ResolveFixups has run; Value and
    // Where are copies.
    struct TFixup {
        TObject* Object;
        const TPropInfo* Property;
        TFormValue Value;
        std::string Where;
    };
    TComponent* FRoot;
    std::vector<TFixup> FFixups;      // references to components not read yet, in order
    std::vector<TComponent*> FRead;   // every component this load marked as loading
    std::vector<TComponent*> FOrder;  // children, each after the objects nested in it
};

}  // namespace

void BindComponentFields(TComponent* Root) {
    for (int I = 0; I < Root->ComponentCount(); ++I) {
        TComponent* C = Root->Components(I);
        if (C->Name().empty()) continue;
        const TFieldInfo* F = ComponentField(Root->ClassType(), C->Name());
        // Skipped without an error: BindField has already refused mismatches for described
        // components, and others the root owns may merely share a name with a field.
        if (F == nullptr || (F->Type->ClassType != nullptr && !C->InheritsFrom(F->Type->ClassType))) continue;
        // The field only refers to the component, which Root owns; RemoveComponent clears it when
        // the component leaves.
        SetFieldValue(Root, *F, TValue(F->Type, static_cast<TObject*>(C)));
    }
}

void ApplyFormTree(TComponent* Root, const TFormObject& Form) {
    if (Root == nullptr) throw EReadError("Error reading form: no root component");
    TLoader(Root).Load(Form);
}

}  // namespace keel

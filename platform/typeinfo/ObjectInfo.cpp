// The description of the root class: its constructor and the table of virtual operations
// every class starts from (the C++ virtual functions of TObject, in declaration order).
#include <keel/typeinfo/TypeInfo.h>

namespace keel {

struct TObject::TypeDescription {
    using Self = TObject;
    static constexpr TMethodInfo Methods[] = {
        KEEL_CONSTRUCTOR(Create, Public, Static, void()),
    };
    static constexpr std::string_view VirtualSlots[] = {
        "Destroy",
        KEEL_VIRTUAL(ClassType),
        KEEL_VIRTUAL(AfterConstruction),
        KEEL_VIRTUAL(BeforeDestruction),
        KEEL_VIRTUAL(ToString),
    };
};

KEEL_LIST_ENTRY(classes) constinit const TClass KeelClassEntry_TObject = &TObject::ClassInfo;

constinit const TClassInfo TObject::ClassInfo = [] {
    TClassInfo Info{};
    Info.Name = TObject::StaticClassName;
    Info.Unit = "Keel.Objects";
    Info.Size = sizeof(TObject);
    Info.ConstructAt = &detail::ConstructAt<TObject>;
    Info.TypeData = &rtti::TypeDataOf<TObject::TypeDescription>;
    return Info;
}();

}  // namespace keel

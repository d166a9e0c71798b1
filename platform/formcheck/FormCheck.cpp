// The form check of a program (keel_add_form_test): a second build of the program whose
// main() is replaced by this one (the link wraps main, so the program's own never runs).
// It loads every form description embedded in the program once, on the null back end:
// the class it names is found among the described classes and made as the application
// makes a form, so that a property, handler or component the description names and the
// class lacks fails here, in the program's test suite, rather than when a user opens it.
// Prints one line per form; the first failure ends it with status 1.
#include <algorithm>
#include <cstdio>
#include <exception>
#include <iterator>
#include <memory>
#include <string>

#include <keel/backend/NullBackend.h>
#include <keel/components/BinaryForm.h>
#include <keel/forms/Forms.h>
#include <keel/resources/Resources.h>
#include <keel/typeinfo/TypeInfo.h>

namespace {

bool IsFormDescription(const keel::TResourceEntry& Entry) {
    // A Windows executable lists forms as RCDATA; both begin with the binary form signature.
    if (!keel::SameResourceName(Entry.Type, keel::KResourceForm) &&
        !keel::SameResourceName(Entry.Type, keel::KResourceRcData))
        return false;
    return Entry.Data.size() >= sizeof keel::FormSignature &&
           std::equal(std::begin(keel::FormSignature), std::end(keel::FormSignature), Entry.Data.begin());
}

int CheckForms() {
    keel::SetBackendFactory([] { return std::unique_ptr<keel::INativeBackend>(new keel::TNullBackend); });
    keel::Application->Initialize();
    int Checked = 0;
    for (const keel::TResourceEntry& Entry : keel::Resources()) {
        if (!IsFormDescription(Entry)) continue;
        const std::string Name(Entry.Name);
        try {
            const keel::TFormObject Tree = keel::ReadBinaryForm(Entry.Data);
            const keel::TClass Class = keel::FindClass(Tree.ClassName);
            if (!Class) {
                std::fprintf(stderr, "form %s: class %s is not a described class of the program\n", Name.c_str(),
                             Tree.ClassName.c_str());
                return 1;
            }
            if (!Class->InheritsFrom(keel::ClassOf<keel::TCustomForm>())) {
                std::fprintf(stderr, "form %s: class %s is not a form\n", Name.c_str(), Tree.ClassName.c_str());
                return 1;
            }
            keel::TCustomForm* Form = nullptr;
            keel::Application->CreateForm(Class, Form);
        } catch (const std::exception& E) {
            std::fprintf(stderr, "form %s: %s\n", Name.c_str(), E.what());
            return 1;
        }
        std::printf("form %s: loaded\n", Name.c_str());
        ++Checked;
    }
    keel::Application->DestroyForms();
    if (Checked == 0) {
        std::fprintf(stderr, "the program embeds no form description\n");
        return 1;
    }
    std::printf("%d form%s loaded\n", Checked, Checked == 1 ? "" : "s");
    return 0;
}

}  // namespace

// The program's main() is linked in but never called (the link passes --wrap=main).
extern "C" int __wrap_main(int, char**) {
    try {
        return CheckForms();
    } catch (const std::exception& E) {
        std::fprintf(stderr, "%s\n", E.what());
        return 1;
    }
}

#include "backend/Backend.h"

#include "backend/NullBackend.h"

namespace keel {

namespace {

struct TBackendState {
    std::unique_ptr<INativeBackend> Current;
    TBackendFactory Factory;
};

// Made on first use and never destroyed: windows may still be alive while the program's
// static objects are torn down, and they must find their back end then.
TBackendState& State() {
    static TBackendState* S = new TBackendState;
    return *S;
}

}  // namespace

INativeBackend& Backend() {
    TBackendState& S = State();
    if (!S.Current) {
        if (S.Factory) S.Current = S.Factory();  // may raise EWindowSystemError; then nothing is kept
        else S.Current = std::make_unique<TNullBackend>();
    }
    return *S.Current;
}

std::string ApplicationClassName(std::string_view ProgramName) {
    std::string Class(ProgramName);
    // ASCII only: a leading byte of a multi-byte character stays as it is.
    if (!Class.empty() && Class[0] >= 'a' && Class[0] <= 'z') Class[0] = static_cast<char>(Class[0] - 'a' + 'A');
    return Class;
}

bool BackendCreated() noexcept { return State().Current != nullptr; }

void SetBackendFactory(TBackendFactory Factory) { State().Factory = std::move(Factory); }

std::unique_ptr<INativeBackend> ReplaceBackend(std::unique_ptr<INativeBackend> NewBackend) {
    std::unique_ptr<INativeBackend> Old = std::move(State().Current);
    State().Current = std::move(NewBackend);
    return Old;
}

TNullBackend* NullBackend() noexcept {
    TBackendState& S = State();
    return dynamic_cast<TNullBackend*>(S.Current.get());
}

}  // namespace keel

// Compose sequences through xkbcommon (see Compose.h).
#include <keel/linux/Compose.h>

#include <dlfcn.h>
#include <xkbcommon/xkbcommon-compose.h>
#include <xkbcommon/xkbcommon.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <utility>

#include <keel/objects/SharedLibrary.h>

namespace keel {

struct TComposeApi {
    decltype(&::xkb_context_new) ContextNew = nullptr;
    decltype(&::xkb_context_unref) ContextUnref = nullptr;
    decltype(&::xkb_context_set_log_level) ContextSetLogLevel = nullptr;
    decltype(&::xkb_compose_table_new_from_locale) TableNewFromLocale = nullptr;
    decltype(&::xkb_compose_table_unref) TableUnref = nullptr;
    decltype(&::xkb_compose_state_new) StateNew = nullptr;
    decltype(&::xkb_compose_state_unref) StateUnref = nullptr;
    decltype(&::xkb_compose_state_feed) StateFeed = nullptr;
    decltype(&::xkb_compose_state_reset) StateReset = nullptr;
    decltype(&::xkb_compose_state_get_status) StateGetStatus = nullptr;
    decltype(&::xkb_compose_state_get_utf8) StateGetUtf8 = nullptr;
};

namespace {

const TComposeApi* LoadComposeApi(const char* Library) {
    TSharedLibrary Handle(Library, RTLD_NOW | RTLD_LOCAL);
    if (!Handle.Loaded()) return nullptr;
    auto Api = std::make_unique<TComposeApi>();
    bool Ok = Handle.Resolve("xkb_context_new", Api->ContextNew) &&
              Handle.Resolve("xkb_context_unref", Api->ContextUnref) &&
              Handle.Resolve("xkb_context_set_log_level", Api->ContextSetLogLevel) &&
              Handle.Resolve("xkb_compose_table_new_from_locale", Api->TableNewFromLocale) &&
              Handle.Resolve("xkb_compose_table_unref", Api->TableUnref) &&
              Handle.Resolve("xkb_compose_state_new", Api->StateNew) &&
              Handle.Resolve("xkb_compose_state_unref", Api->StateUnref) &&
              Handle.Resolve("xkb_compose_state_feed", Api->StateFeed) &&
              Handle.Resolve("xkb_compose_state_reset", Api->StateReset) &&
              Handle.Resolve("xkb_compose_state_get_status", Api->StateGetStatus) &&
              Handle.Resolve("xkb_compose_state_get_utf8", Api->StateGetUtf8);
    // A library without compose (older than any Debian ships) is kept loaded: unloading what
    // another part of the process may use gains nothing.
    return Ok ? Api.release() : nullptr;
}

// The process's xkbcommon, loaded once; another library (tests) each time it is asked for.
const TComposeApi* ComposeApi(const char* Library) {
    static constexpr const char* Default = "libxkbcommon.so.0";
    if (std::strcmp(Library, Default) != 0) return LoadComposeApi(Library);
    static const TComposeApi* const Api = LoadComposeApi(Default);
    return Api;
}

}  // namespace

std::string ComposeLocale(const char* LcAll, const char* LcCtype, const char* Lang) {
    for (const char* Value : {LcAll, LcCtype, Lang})
        if (Value && *Value) return Value;
    return "C";
}

std::string ComposeLocale() {
    return ComposeLocale(std::getenv("LC_ALL"), std::getenv("LC_CTYPE"), std::getenv("LANG"));
}

TComposer::TComposer(std::string Locale, const char* Library) : FLocale(std::move(Locale)), FLibrary(Library) {}

TComposer::~TComposer() {
    if (!FApi) return;
    if (FState) FApi->StateUnref(FState);
    if (FTable) FApi->TableUnref(FTable);
    if (FContext) FApi->ContextUnref(FContext);
}

bool TComposer::Ensure() noexcept {
    if (FTried) return FState != nullptr;
    FTried = true;
    try {
        if (FLocale.empty()) FLocale = ComposeLocale();
        FApi = ComposeApi(FLibrary);
    } catch (...) {
        return false;  // out of memory: no compose
    }
    if (!FApi) return false;
    // Only compose tables are read: no keymap include paths, no keymap names from the
    // environment.
    FContext = FApi->ContextNew(static_cast<xkb_context_flags>(XKB_CONTEXT_NO_DEFAULT_INCLUDES |
                                                               XKB_CONTEXT_NO_ENVIRONMENT_NAMES));
    if (!FContext) return false;
    // A locale without a table is the usual case where no Compose files are installed: keys then
    // type what they type, and xkbcommon is not left to say so on standard error.
    FApi->ContextSetLogLevel(FContext, XKB_LOG_LEVEL_CRITICAL);
    FTable = FApi->TableNewFromLocale(FContext, FLocale.c_str(), XKB_COMPOSE_COMPILE_NO_FLAGS);
    if (FTable) FState = FApi->StateNew(FTable, XKB_COMPOSE_STATE_NO_FLAGS);
    return FState != nullptr;
}

void TComposer::Reset() noexcept {
    if (FState) FApi->StateReset(FState);
}

bool TComposer::Composing() const noexcept {
    return FState && FApi->StateGetStatus(FState) == XKB_COMPOSE_COMPOSING;
}

TComposer::TPress TComposer::Press(std::uint32_t Keysym, std::string_view Text, bool Command) {
    if (Command) {
        Reset();
        return {false, std::string(Text)};
    }
    if (!Ensure() || FApi->StateFeed(FState, Keysym) == XKB_COMPOSE_FEED_IGNORED) return {false, std::string(Text)};
    switch (FApi->StateGetStatus(FState)) {
        case XKB_COMPOSE_COMPOSING: return {true, {}};
        case XKB_COMPOSE_CANCELLED: FApi->StateReset(FState); return {true, {}};
        case XKB_COMPOSE_COMPOSED: {
            std::string Result;
            int Length = FApi->StateGetUtf8(FState, nullptr, 0);
            if (Length > 0) {
                Result.resize(static_cast<std::size_t>(Length) + 1);
                FApi->StateGetUtf8(FState, Result.data(), Result.size());
                Result.resize(static_cast<std::size_t>(Length));
            }
            FApi->StateReset(FState);
            return {false, std::move(Result)};
        }
        default: return {false, std::string(Text)};  // not part of any sequence
    }
}

}  // namespace keel

// Dead keys and compose sequences for both Linux back ends: xkbcommon's compose tables (the
// Compose files of the user's locale, or $XCOMPOSEFILE, ~/.XCompose), fed one key symbol per
// key press. xkbcommon is loaded on the first key press that needs it, never linked; without it,
// or without a table for the locale, keys type what they type.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

struct xkb_context;
struct xkb_compose_table;
struct xkb_compose_state;

namespace keel {

struct TComposeApi;  // xkbcommon's compose entry points (Compose.cpp)

// The locale compose tables are chosen by: the first of LC_ALL, LC_CTYPE and LANG that is set
// and not empty, else "C" (the values as given; null: unset).
std::string ComposeLocale(const char* LcAll, const char* LcCtype, const char* Lang);
// The same from the environment.
std::string ComposeLocale();

// The compose state of one keyboard.
class TComposer {
public:
    // Locale: as ComposeLocale() gives it when empty. Library: the xkbcommon to load (tests
    // name one that does not exist).
    explicit TComposer(std::string Locale = {}, const char* Library = "libxkbcommon.so.0");
    ~TComposer();
    TComposer(const TComposer&) = delete;
    TComposer& operator=(const TComposer&) = delete;

    // What a key press means once compose has seen it.
    struct TPress {
        // The key starts or continues a sequence, or cancels one (the cancelled sequence's keys
        // are dropped with it): the form gets neither its KeyDown nor any text.
        bool Consumed = false;
        std::string Text;  // what the key types: its own text, or the result of the sequence it ends
    };
    // A key press the form is about to get, with the key symbol it gives and the Text it types
    // (UTF-8, empty for none). A key outside any sequence types Text; the key that completes a
    // sequence types the sequence's result. Command keys (Ctrl or Alt held) are commands, not
    // typing: they end a sequence under way and type what they type.
    TPress Press(std::uint32_t Keysym, std::string_view Text, bool Command);
    // Drops a sequence under way (the keyboard focus left).
    void Reset() noexcept;
    // Whether a key press is part of a sequence under way now.
    bool Composing() const noexcept;
    // Whether a table was found (after the first key press: it is looked for then).
    bool HasTable() const noexcept { return FState != nullptr; }

private:
    bool Ensure() noexcept;
    std::string FLocale;
    const char* FLibrary;
    bool FTried = false;
    const TComposeApi* FApi = nullptr;
    xkb_context* FContext = nullptr;
    xkb_compose_table* FTable = nullptr;
    xkb_compose_state* FState = nullptr;
};

}  // namespace keel

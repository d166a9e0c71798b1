// The in-memory form tree: what a form description says, before it touches any component.
// Both the binary reader and the text parser produce it; the writers and the loader consume
// it. Holds data only: no parsing, no type information, no component creation.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace keel {

enum class TFormValueKind : std::uint8_t { Nil, False, True, Integer, String, Ident, Set, List, Binary, Collection };

struct TFormSetting;

// One item of a collection: its own settings, in order.
struct TFormItem {
    std::vector<TFormSetting> Settings;
    friend bool operator==(const TFormItem&, const TFormItem&) = default;
};

// A tagged value. Only the members of its kind are meaningful.
struct TFormValue {
    TFormValueKind Kind = TFormValueKind::Nil;
    std::int64_t Number = 0;             // Integer
    std::string Text;                    // String (UTF-8), Ident, Binary (raw bytes)
    std::vector<std::string> Elements;   // Set: element identifiers, in stored order
    std::vector<TFormValue> Items;       // List
    std::vector<TFormItem> Collection;   // Collection
    friend bool operator==(const TFormValue&, const TFormValue&) = default;
};

// `Font.Height = -11`: a dotted property path and its value.
struct TFormSetting {
    std::string Path;
    TFormValue Value;
    friend bool operator==(const TFormSetting&, const TFormSetting&) = default;
};

// One object record: its class, its name (may be empty), settings, then child objects.
struct TFormObject {
    std::string ClassName;
    std::string Name;
    std::vector<TFormSetting> Settings;
    std::vector<TFormObject> Children;
    friend bool operator==(const TFormObject&, const TFormObject&) = default;
};

// Objects, lists and collections nest at most this deep; deeper input is rejected so that
// neither the readers nor the loader can be driven into unbounded recursion.
inline constexpr int MaxFormNesting = 32;

// Words of the text syntax; none may be used as a name, identifier or path segment, so a
// tree always has exactly one text form.
bool IsFormReservedWord(std::string_view Word) noexcept;
// A valid identifier that is not a reserved word.
bool IsFormIdent(std::string_view Word) noexcept;
// Identifiers separated by single dots.
bool IsFormPath(std::string_view Path) noexcept;
// Well-formed UTF-8 without surrogates or overlong forms.
bool IsValidUtf8(std::string_view Text) noexcept;
// The byte offset of the first character that is not well-formed UTF-8; npos when none.
std::size_t FirstInvalidUtf8(std::string_view Text) noexcept;

}  // namespace keel

// Message bodies written and read through libdbus (DBusApi.h): the writer and reader the AT-SPI
// objects answer with, and the handle of a libdbus message that unreferences what it owns. Strings are
// made valid UTF-8 on the way out (libdbus refuses invalid ones).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include <keel/accessibility/DBusApi.h>

namespace keel::atspi {

// Valid UTF-8 for a D-Bus string: invalid sequences become U+FFFD; a NUL ends the text.
std::string ValidUtf8(std::string_view Text);

class TWriter {
public:
    explicit TWriter(DBusMessage* Message) { dbus::Bus()->dbus_message_iter_init_append(Message, &FIter); }
    TWriter(TWriter& Parent, int Type, const char* Signature) : FParent(&Parent) {
        dbus::Bus()->dbus_message_iter_open_container(&Parent.FIter, Type, Signature, &FIter);
    }
    ~TWriter() {
        if (FParent) dbus::Bus()->dbus_message_iter_close_container(&FParent->FIter, &FIter);
    }
    TWriter(const TWriter&) = delete;
    TWriter& operator=(const TWriter&) = delete;

    void String(std::string_view Text) {
        std::string Valid = ValidUtf8(Text);
        const char* P = Valid.c_str();
        dbus::Bus()->dbus_message_iter_append_basic(&FIter, DBUS_TYPE_STRING, &P);
    }
    void Path(const std::string& Path) {
        const char* P = Path.c_str();
        dbus::Bus()->dbus_message_iter_append_basic(&FIter, DBUS_TYPE_OBJECT_PATH, &P);
    }
    void Int(std::int32_t Value) { dbus::Bus()->dbus_message_iter_append_basic(&FIter, DBUS_TYPE_INT32, &Value); }
    void Uint(std::uint32_t Value) { dbus::Bus()->dbus_message_iter_append_basic(&FIter, DBUS_TYPE_UINT32, &Value); }
    void Int16(std::int16_t Value) { dbus::Bus()->dbus_message_iter_append_basic(&FIter, DBUS_TYPE_INT16, &Value); }
    void Bool(bool Value) {
        dbus_bool_t B = Value ? 1 : 0;
        dbus::Bus()->dbus_message_iter_append_basic(&FIter, DBUS_TYPE_BOOLEAN, &B);
    }
    void Double(double Value) { dbus::Bus()->dbus_message_iter_append_basic(&FIter, DBUS_TYPE_DOUBLE, &Value); }
    // An object reference: (bus name, path).
    void Ref(std::string_view Name, const std::string& ObjectPath) {
        TWriter S(*this, DBUS_TYPE_STRUCT, nullptr);
        S.String(Name);
        S.Path(ObjectPath);
    }

private:
    TWriter* FParent = nullptr;
    DBusMessageIter FIter{};
};

// The arguments of a message, read in order; a wrong type reads as nothing (a call's
// signature is checked before its arguments are read).
class TReader {
public:
    explicit TReader(DBusMessage* Message) { FValid = dbus::Bus()->dbus_message_iter_init(Message, &FIter); }
    explicit TReader(TReader& Parent) {
        FValid = Parent.FValid && Parent.Type() != DBUS_TYPE_INVALID;
        if (FValid) dbus::Bus()->dbus_message_iter_recurse(&Parent.FIter, &FIter);
        Parent.Next();
    }
    int Type() { return FValid ? dbus::Bus()->dbus_message_iter_get_arg_type(&FIter) : DBUS_TYPE_INVALID; }
    void Next() {
        if (FValid) FValid = dbus::Bus()->dbus_message_iter_next(&FIter);
    }
    std::string String() {
        const char* P = nullptr;
        if (Type() == DBUS_TYPE_STRING || Type() == DBUS_TYPE_OBJECT_PATH) dbus::Bus()->dbus_message_iter_get_basic(&FIter, &P);
        Next();
        return P ? P : "";
    }
    std::int32_t Int() { return Basic<std::int32_t, DBUS_TYPE_INT32>(); }
    std::uint32_t Uint() { return Basic<std::uint32_t, DBUS_TYPE_UINT32>(); }
    bool Bool() { return Basic<dbus_bool_t, DBUS_TYPE_BOOLEAN>() != 0; }

private:
    template <typename T, int Kind>
    T Basic() {
        T V{};
        if (Type() == Kind) dbus::Bus()->dbus_message_iter_get_basic(&FIter, &V);
        Next();
        return V;
    }

    DBusMessageIter FIter{};
    bool FValid = false;
};

// A message owned here, unreferenced when it goes.
class TMessage {
public:
    TMessage() = default;
    explicit TMessage(DBusMessage* M) : FMessage(M) {}
    ~TMessage() { Reset(); }
    TMessage(TMessage&& Other) noexcept : FMessage(Other.FMessage) { Other.FMessage = nullptr; }
    TMessage& operator=(TMessage&& Other) noexcept {
        if (this != &Other) {
            Reset();
            FMessage = Other.FMessage;
            Other.FMessage = nullptr;
        }
        return *this;
    }
    DBusMessage* get() const { return FMessage; }
    explicit operator bool() const { return FMessage != nullptr; }
    void Reset(DBusMessage* M = nullptr) {
        if (FMessage) dbus::Bus()->dbus_message_unref(FMessage);
        FMessage = M;
    }

private:
    DBusMessage* FMessage = nullptr;
};

}  // namespace keel::atspi

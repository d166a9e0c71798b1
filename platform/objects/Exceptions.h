// Exception and the descendants the platform raises. Each is a class of its own,
// so callers tell failures apart by class (C++ catch, or ClassType()).
// Exceptions are the one kind of TObject that is copied: C++ throws by value.
#pragma once

#include <exception>
#include <initializer_list>
#include <string>
#include <string_view>

#include <keel/objects/Object.h>

namespace keel {

// The root of the platform's exceptions: a TObject with a message. Raise a descendant
// (below, or a program's own made with KEEL_EXCEPTION) so that callers can tell failures apart.
class Exception : public TObject, public std::exception {
    KEEL_CLASS(Exception, TObject)
public:
    explicit Exception(std::string Message) : TObject(TCopyable{}), FMessage(std::move(Message)) {}
    Exception(const Exception& Other) : TObject(TCopyable{}), std::exception(Other), FMessage(Other.FMessage) {}
    Exception& operator=(const Exception&) = delete;

    const std::string& Message() const noexcept { return FMessage; }
    const char* what() const noexcept override { return FMessage.c_str(); }
    std::string ToString() const override { return FMessage; }

private:
    std::string FMessage;
};

#define KEEL_EXCEPTION(Name_, Parent_)                \
    class Name_ : public Parent_ {                    \
        KEEL_CLASS(Name_, Parent_)                    \
    public:                                           \
        using Parent_::Parent_;                       \
    };

KEEL_EXCEPTION(EOutOfMemory, Exception)        // allocation failed
KEEL_EXCEPTION(EInvalidCast, Exception)        // an object is not of the class asked for
KEEL_EXCEPTION(EInvalidArgument, Exception)    // wrong number or kind of arguments to an invoked method
KEEL_EXCEPTION(EPropertyError, Exception)      // property missing, read-only, or of another type
KEEL_EXCEPTION(EConvertError, Exception)       // a value cannot be converted to the type asked for
KEEL_EXCEPTION(EResNotFound, Exception)        // a resource is not in the executable
KEEL_EXCEPTION(EResourceError, Exception)      // a resource is malformed
KEEL_EXCEPTION(EStreamError, Exception)        // reading or writing a stream failed
KEEL_EXCEPTION(EReadError, EStreamError)       // a form description is malformed
KEEL_EXCEPTION(EParserError, Exception)        // a text form description is malformed
KEEL_EXCEPTION(EClassNotFound, Exception)      // a class name is not registered
KEEL_EXCEPTION(EComponentError, Exception)     // component naming or ownership rule broken
KEEL_EXCEPTION(EInvalidOperation, Exception)   // an operation not allowed in the object's state
KEEL_EXCEPTION(EWindowSystemError, Exception)  // the window system failed or went away

#undef KEEL_EXCEPTION

// Formats "%s" and "%d" placeholders in order; anything else is copied as is.
std::string Format(std::string_view Pattern, std::initializer_list<std::string_view> Args);

}  // namespace keel

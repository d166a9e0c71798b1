/*
 * Supplies the class references of the platform's exceptions and the text helpers behind their
 * messages. The descriptions are constants that point to their parents by address, so class tests
 * work without any start-up code. ThrowInvalidCast is the failure path of the checked cast As and
 * builds its message with Format.
 */
#include <keel/objects/Exceptions.h>

namespace keel {

namespace {
constexpr std::string_view KUnit = "Keel.Objects";
}

// None of these classes has a default constructor, so MakeClassInfo leaves ConstructAt null and
// creating one through its class reference raises EInvalidOperation.
constinit const TClassInfo Exception::ClassInfo = MakeClassInfo<Exception>(KUnit);
constinit const TClassInfo EOutOfMemory::ClassInfo = MakeClassInfo<EOutOfMemory>(KUnit);
constinit const TClassInfo EInvalidCast::ClassInfo = MakeClassInfo<EInvalidCast>(KUnit);
constinit const TClassInfo EInvalidArgument::ClassInfo = MakeClassInfo<EInvalidArgument>(KUnit);
constinit const TClassInfo EPropertyError::ClassInfo = MakeClassInfo<EPropertyError>(KUnit);
constinit const TClassInfo EConvertError::ClassInfo = MakeClassInfo<EConvertError>(KUnit);
constinit const TClassInfo EResNotFound::ClassInfo = MakeClassInfo<EResNotFound>(KUnit);
constinit const TClassInfo EResourceError::ClassInfo = MakeClassInfo<EResourceError>(KUnit);
constinit const TClassInfo EStreamError::ClassInfo = MakeClassInfo<EStreamError>(KUnit);
constinit const TClassInfo EReadError::ClassInfo = MakeClassInfo<EReadError>(KUnit);
constinit const TClassInfo EParserError::ClassInfo = MakeClassInfo<EParserError>(KUnit);
constinit const TClassInfo EClassNotFound::ClassInfo = MakeClassInfo<EClassNotFound>(KUnit);
constinit const TClassInfo EComponentError::ClassInfo = MakeClassInfo<EComponentError>(KUnit);
constinit const TClassInfo EInvalidOperation::ClassInfo = MakeClassInfo<EInvalidOperation>(KUnit);
constinit const TClassInfo EWindowSystemError::ClassInfo = MakeClassInfo<EWindowSystemError>(KUnit);

std::string Format(std::string_view Pattern, std::initializer_list<std::string_view> Args) {
    std::string Result;
    auto Next = Args.begin();
    for (std::size_t I = 0; I < Pattern.size(); ++I) {
        // Both placeholders insert the next argument's text unchanged. Once the arguments run out,
        // a placeholder stays as written: "%s is %d" with {"A"} gives "A is %d". Surplus arguments
        // are ignored.
        if (Pattern[I] == '%' && I + 1 < Pattern.size() && (Pattern[I + 1] == 's' || Pattern[I + 1] == 'd') &&
            Next != Args.end()) {
            Result.append(*Next++);
            // Steps over the letter; inserted text is not scanned for placeholders.
            ++I;
        } else {
            Result.push_back(Pattern[I]);
        }
    }
    return Result;
}

void ThrowInvalidCast(std::string_view ObjectClass, std::string_view TargetClass) {
    throw EInvalidCast(Format("Invalid class typecast: %s is not %s", {ObjectClass, TargetClass}));
}

}  // namespace keel

// Linker-gathered lists: constant entries that translation units place in a named list and
// that the linker lays out side by side, so that the program can walk them without any
// code running before main to register them (described classes, initialisation hooks).
// This is the one place that knows how each object format does it:
//
//  ELF      Each list is an output section named keel_<list>; the linker defines
//           __start_keel_<list> and __stop_keel_<list> around a section whose name is a C
//           identifier. They are weak, so a program without entries sees an empty list.
//  PE/COFF  A section name with '$' is grouped: the linker puts `.rdata$X` into `.rdata`,
//           the pieces sorted by the text after '$'. Each list has three pieces,
//           `.rdata$keel_<list>_a` (an empty marker entry), `_m` (the entries) and `_z`
//           (another marker), so the entries lie between the two markers. Each object
//           file's piece starts on a 16-byte boundary, so zero-filled gaps may lie between
//           pieces: the list is read once, on first use, into an array without them (list
//           entries are never zero).
//           Nothing refers to the entries, so --gc-sections would drop them: the linker
//           script objects/Sections.ld (added to every Windows link of the platform) keeps
//           the pieces, in an output section .keel of their own.
//
// Either way entries keep link order, and definition order within one object file as long
// as the compiler emits them in that order (-fno-toplevel-reorder, platform/CMakeLists.txt).
// On ELF nothing here costs anything at run time: a list is two addresses.
#pragma once

#include <span>

#if defined(_WIN32)

#include <vector>

#define KEEL_LIST_SECTION_(List_, Piece_) ".rdata$keel_" #List_ "_" #Piece_

// Declares an entry of list List_ (put before a constinit const definition).
#define KEEL_LIST_ENTRY(List_) [[gnu::used, gnu::section(KEEL_LIST_SECTION_(List_, m))]]

// Defines `std::span<const Type_> Function_() noexcept` over the entries of list List_;
// used once per list, in the file that owns the list.
#define KEEL_LIST_DEFINE(Type_, List_, Function_)                                                    \
    [[gnu::used, gnu::section(KEEL_LIST_SECTION_(List_, a))]] constinit const Type_ KeelListBegin_##List_{}; \
    [[gnu::used, gnu::section(KEEL_LIST_SECTION_(List_, z))]] constinit const Type_ KeelListEnd_##List_{};  \
    std::span<const Type_> Function_() noexcept {                                                   \
        static const std::vector<Type_> Entries = [] {                                              \
            const Type_* Begin = &KeelListBegin_##List_;                                            \
            const Type_* End = &KeelListEnd_##List_;                                                \
            /* The markers are separate objects to the compiler: hide where the addresses */       \
            /* come from, so that it cannot reason about the distance between them. */            \
            asm("" : "+r"(Begin), "+r"(End));                                                       \
            std::vector<Type_> Result;                                                              \
            for (const Type_* Entry = Begin + 1; Entry < End; ++Entry)                              \
                if (*Entry != Type_{}) Result.push_back(*Entry);                                    \
            return Result;                                                                          \
        }();                                                                                        \
        return Entries;                                                                             \
    }
#else

#define KEEL_LIST_ENTRY(List_) [[gnu::used, gnu::section("keel_" #List_)]]

#define KEEL_LIST_DEFINE(Type_, List_, Function_)                                                    \
    extern "C" const Type_ __start_keel_##List_[] __attribute__((weak));                          \
    extern "C" const Type_ __stop_keel_##List_[] __attribute__((weak));                           \
    std::span<const Type_> Function_() noexcept {                                                   \
        if (__start_keel_##List_ == nullptr) return {};                                             \
        return {__start_keel_##List_, __stop_keel_##List_};                                         \
    }

#endif

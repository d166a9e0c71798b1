// Libraries opened at run time: what is resolved is the library's own symbol, a library that
// cannot be opened resolves nothing (not the process's symbols), and failures carry the
// loader's message. Linux only, as the loading is.
#ifndef _WIN32
#include <keel/objects/SharedLibrary.h>

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

namespace keel {
namespace {

TEST(SharedLibrary, ResolvesTheLibrarysOwnEntryPoints) {
    TSharedLibrary Libc("libc.so.6", RTLD_NOW | RTLD_LOCAL);
    ASSERT_TRUE(Libc.Loaded());
    decltype(&::getpid) GetPid = nullptr;
    ASSERT_TRUE(Libc.Resolve("getpid", GetPid));
    EXPECT_EQ(GetPid(), ::getpid());
    EXPECT_FALSE(Libc.Resolve("keel_no_such_function", GetPid));
    EXPECT_EQ(GetPid, nullptr);
    EXPECT_NE(LoaderError("none").find("keel_no_such_function"), std::string::npos);
}

TEST(SharedLibrary, AMissingLibraryResolvesNothingAndSaysWhy) {
    TSharedLibrary Missing("libkeel-no-such-library.so.0", RTLD_NOW | RTLD_LOCAL);
    EXPECT_FALSE(Missing.Loaded());
    std::string Why = LoaderError("none");
    EXPECT_NE(Why.find("libkeel-no-such-library.so.0"), std::string::npos) << Why;
    // A null handle must not fall back to the symbols already in the process.
    decltype(&::getpid) GetPid = nullptr;
    EXPECT_FALSE(Missing.Resolve("getpid", GetPid));
    EXPECT_EQ(LoaderError("none"), "none");  // the loader's message is read once
}

}  // namespace
}  // namespace keel
#endif

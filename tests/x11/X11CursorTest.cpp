// Cursors from the desktop's theme on X11, on a private Xvfb: a shape the theme has becomes an
// ARGB cursor made with RENDER (read back through XFIXES GetCursorImage: its size and a pixel);
// without the theme the core cursor font's glyph stands in.
#include <keel/x11/X11Backend.h>

#include <unistd.h>
#include <xcb/xcb.h>
#include <xcb/xcbext.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "support/SkipPolicy.h"
#include "support/TestDisplay.h"

namespace keel::test {
namespace {

// An Xcursor file of one Side x Side image of colour Argb, nominal size 24, hot spot 1,2.
void WriteXcursor(const std::filesystem::path& Path, std::uint32_t Side, std::uint32_t Argb) {
    // The first seven words are the file header and a table of contents with one entry: 7 * 4 = 28
    // bytes, hence the 28 that ends the entry as the image's offset. The nine words after them are
    // the image's own header, 36 bytes as its first word says. The image type and the nominal size
    // 24 stand in both places and must agree.
    std::vector<std::uint32_t> Words = {0x72756358, 16, 0x10000, 1, 0xFFFD0002, 24, 28,
                                        36,         0xFFFD0002, 24, 1, Side, Side, 1, 2, 0};
    // For Side 8 this adds 64 pixels to the 16 header words: 80 words, or 320 bytes on disk.
    Words.insert(Words.end(), static_cast<std::size_t>(Side) * Side, Argb);
    // The temporary stream closes at the end of the statement, so the file is complete when the
    // function returns.
    std::ofstream(Path, std::ios::binary).write(reinterpret_cast<const char*>(Words.data()),
                                                static_cast<std::streamsize>(Words.size() * 4));
}

// The hot spot is counted in pixels from the image's top left corner. First stays 0 for an image
// without pixels.
struct TCursorImage {
    int Width = 0, Height = 0, HotX = 0, HotY = 0;
    std::uint32_t First = 0;  // the top left pixel
};

// XFIXES' GetCursorImage on a connection of the test's own, with the pointer over Window.
std::optional<TCursorImage> CursorOver(const std::string& DisplayName, std::uint32_t Window) {
    // xcb_connect returns an object even when it fails, and that too must be disconnected, so the
    // owner is set up before the error check.
    std::unique_ptr<xcb_connection_t, void (*)(xcb_connection_t*)> C(xcb_connect(DisplayName.c_str(), nullptr),
                                                                     xcb_disconnect);
    if (xcb_connection_has_error(C.get())) return std::nullopt;
    // XFIXES reports the cursor being displayed, so the pointer must be inside Window first. The
    // server handles one connection's requests in order, so the warp takes effect before the image
    // is asked for.
    xcb_warp_pointer(C.get(), XCB_NONE, Window, 0, 0, 0, 0, 10, 10);
    std::unique_ptr<xcb_query_extension_reply_t, void (*)(void*)> Ext(
        xcb_query_extension_reply(C.get(), xcb_query_extension(C.get(), 6, "XFIXES"), nullptr), std::free);
    if (!Ext || !Ext->present) return std::nullopt;
    // Sends a request already packed into words and waits for its reply; the result is null if the
    // server answers with an error.
    auto Request = [&](std::vector<std::uint32_t> Words) {
        // xcb_send_request uses the two entries before the one it is given for itself, so the data
        // goes in the third and Parts + 2 is passed.
        iovec Parts[3];
        Parts[2] = {Words.data(), Words.size() * 4};
        // With no extension object, xcb writes the opcode given here into the first byte and
        // leaves the minor opcode packed in the second.
        xcb_protocol_request_t Protocol{1, nullptr, Ext->major_opcode, 0};
        std::unique_ptr<std::uint8_t, void (*)(void*)> Reply(
            static_cast<std::uint8_t*>(xcb_wait_for_reply(C.get(), xcb_send_request(C.get(), 0, Parts + 2, &Protocol),
                                                          nullptr)),
            std::free);
        return Reply;
    };
    // QueryVersion (4.0) first, as the extension asks; then GetCursorImage.
    auto Version = Request({Ext->major_opcode | 0u << 8 | 3u << 16, 4, 0});
    // The header word holds the major opcode in its low byte, the minor opcode 4 in the next and
    // the length, 1 word, in the upper half.
    auto Image = Request({Ext->major_opcode | 4u << 8 | 1u << 16});
    if (!Version || !Image) return std::nullopt;
    auto U16 = [&](int At) {
        std::uint16_t V;
        std::memcpy(&V, Image.get() + At, 2);
        return V;
    };
    // These are byte offsets into the raw reply: width, height, then the hot spot's x and y, two
    // bytes each.
    TCursorImage Out{U16(12), U16(14), U16(16), U16(18), 0};
    // The pixels follow the 32-byte reply header; an empty image has none to read.
    if (Out.Width > 0 && Out.Height > 0) std::memcpy(&Out.First, Image.get() + 32, 4);
    return Out;
}

// Records only that a paint came, which ShownCursor takes as the sign that the window is up.
struct TEvents final : INativeWindowEvents {
    bool Painted = false;
    void NativeShown() noexcept override {}
    void NativeHidden() noexcept override {}
    void NativeActivated(bool) noexcept override {}
    void NativeMoved(int, int) noexcept override {}
    void NativeResized(int, int) noexcept override {}
    void NativeStateChanged(TNativeState) noexcept override {}
    void NativePaint(INativeCanvas&, int, int, int, int) noexcept override { Painted = true; }
    void NativeCloseRequested() noexcept override {}
    void NativeMouseDown(TNativeMouseButton, TNativeShift, int, int) noexcept override {}
    void NativeMouseUp(TNativeMouseButton, TNativeShift, int, int) noexcept override {}
    void NativeMouseMove(TNativeShift, int, int) noexcept override {}
    void NativeMouseWheel(TNativeShift, int, int, int) noexcept override {}
    void NativeDoubleClick(TNativeShift, int, int) noexcept override {}
    void NativeKeyDown(std::uint16_t, TNativeShift) noexcept override {}
    void NativeKeyUp(std::uint16_t, TNativeShift) noexcept override {}
    void NativeKeyPress(std::string_view) noexcept override {}
};

// The cursor XFIXES reports over a window of a new back end's with Cursor, the theme
// "keel-test" named by XCURSOR_THEME and found under Themes (XCURSOR_PATH) at XCURSOR_SIZE Size.
std::optional<TCursorImage> ShownCursor(const TTestDisplay& Server, const std::string& Themes, const char* Size,
                                        TNativeCursor Cursor) {
    ::setenv("XCURSOR_PATH", Themes.c_str(), 1);
    ::setenv("XCURSOR_THEME", "keel-test", 1);
    ::setenv("XCURSOR_SIZE", Size, 1);
    // Made anew for each call, after the environment is set, so that the theme settings are in
    // place before it starts.
    auto Backend = CreateX11Backend(Server.Name());
    TNativeWindowDesc Desc;
    Desc.Caption = "cursor";
    Desc.ClientWidth = 100;
    Desc.ClientHeight = 80;
    Desc.Cursor = Cursor;
    // Declared before Window so that it is destroyed after it: the window reports to this object.
    TEvents Events;
    auto Window = Backend->OpenWindow(Desc, Events);
    Window->Show();
    auto End = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!Events.Painted && std::chrono::steady_clock::now() < End) Backend->ProcessMessages(false);
    if (!Events.Painted) return std::nullopt;
    // Window and Backend are still alive while this runs, so the cursor is read before the window
    // goes away. X window ids fit in 32 bits.
    return CursorOver(Server.Name(), static_cast<std::uint32_t>(Window->Handle()));
}

TEST(X11Cursor, ThemeShapesAreArgbCursorsAndTheCursorFontStandsIn) {
    TTestDisplay Server;
    if (!Server.Started()) KEEL_SKIP(Server.SkipReason());
    // The process id keeps test processes running at the same time out of each other's directory.
    std::filesystem::path Themes = std::filesystem::temp_directory_path() /
                                   ("keel-x11-cursor-" + std::to_string(::getpid()));
    std::filesystem::create_directories(Themes / "keel-test" / "cursors");
    // Removed however the test ends.
    std::unique_ptr<const std::filesystem::path, void (*)(const std::filesystem::path*)> Remove(
        &Themes, [](const std::filesystem::path* P) {
            // The overload with an error code does not throw on a failed removal; an exception
            // leaving this deleter during destruction would end the process.
            std::error_code Ignored;
            std::filesystem::remove_all(*P, Ignored);
        });
    // The only shape in the theme, so the hand is found there and the I-beam is not. Its side of 8
    // differs from the nominal size 24, so a match shows that the image's own size was used.
    WriteXcursor(Themes / "keel-test" / "cursors" / "hand2", 8, 0xFF102030);
    struct TRow {
        const char* Case;
        TNativeCursor Cursor;
        bool Themed;
    } Rows[] = {
        {"the theme's hand", TNativeCursor::HandPoint, true},
        {"a shape the theme lacks: the cursor font's", TNativeCursor::IBeam, false},
    };
    for (const TRow& R : Rows) {
        SCOPED_TRACE(R.Case);
        std::optional<TCursorImage> Image = ShownCursor(Server, Themes.string(), "24", R.Cursor);
        ASSERT_TRUE(Image);
        if (R.Themed) {
            EXPECT_EQ(Image->Width, 8);
            EXPECT_EQ(Image->Height, 8);
            EXPECT_EQ(Image->HotX, 1);
            EXPECT_EQ(Image->HotY, 2);
            EXPECT_EQ(Image->First, 0xFF102030u);
        } else {
            // The font glyph's size and colours are not fixed here, so the test checks only that
            // the theme's image was not used.
            EXPECT_NE(Image->First, 0xFF102030u);
            EXPECT_FALSE(Image->Width == 8 && Image->Height == 8);
        }
    }
}

}  // namespace
}  // namespace keel::test

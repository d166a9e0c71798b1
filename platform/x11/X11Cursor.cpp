// Cursors: the desktop's cursor theme (XSETTINGS Gtk/CursorThemeName and Gtk/CursorThemeSize,
// else XCURSOR_THEME and XCURSOR_SIZE) at the screen's scale, made into ARGB cursors with the
// RENDER extension; the core cursor font's glyphs where there is no theme, no such shape in it
// or no RENDER. RENDER's requests are written here, as SYNC's are: the extension and its
// picture formats are asked for with the first shape, and waited for with the routine limit.
#include <keel/x11/X11Internal.h>

#include <sys/uio.h>

#include <cstring>
#include <string>
#include <vector>

#include <keel/linux/CursorTheme.h>

namespace keel::x11 {

namespace {

// RENDER's minor opcodes and the requests written here.
constexpr std::uint8_t RenderQueryVersion = 0, RenderQueryPictFormats = 1, RenderCreatePicture = 4,
                       RenderFreePicture = 7, RenderCreateCursor = 27;

struct TRenderQueryVersion {
    std::uint8_t Major, Minor;
    std::uint16_t Length;
    std::uint32_t ClientMajor, ClientMinor;
};
struct TRenderQueryPictFormats {
    std::uint8_t Major, Minor;
    std::uint16_t Length;
};
struct TRenderCreatePicture {
    std::uint8_t Major, Minor;
    std::uint16_t Length;
    std::uint32_t Picture, Drawable, Format, ValueMask;
};
struct TRenderFreePicture {
    std::uint8_t Major, Minor;
    std::uint16_t Length;
    std::uint32_t Picture;
};
struct TRenderCreateCursor {
    std::uint8_t Major, Minor;
    std::uint16_t Length;
    std::uint32_t Cursor, Source;
    std::uint16_t X, Y;
};

// The reply to QueryPictFormats: its header, then NumFormats PICTFORMINFO entries of 28 bytes.
constexpr std::size_t PictFormatsHeader = 32, PictFormatSize = 28;

// The cursor image's largest size sent in one request (the core limit without BIG-REQUESTS).
constexpr std::size_t MaxImageBytes = 256 * 1024 - 64;

template <class TRequest>
unsigned Send(xcb_connection_t* C, std::uint8_t Major, TRequest& Request, bool Void) {
    std::vector<iovec> Parts(3);
    Parts[2] = {&Request, sizeof Request};
    xcb_protocol_request_t Protocol{};
    Protocol.count = 1;
    Protocol.opcode = Major;
    Protocol.isvoid = Void ? 1 : 0;
    return xcb_send_request(C, 0, Parts.data() + 2, &Protocol);
}

std::uint16_t U16(const std::uint8_t* P) {
    std::uint16_t V;
    std::memcpy(&V, P, 2);
    return V;
}
std::uint32_t U32(const std::uint8_t* P) {
    std::uint32_t V;
    std::memcpy(&V, P, 4);
    return V;
}

}  // namespace

xcb_cursor_t TX11Backend::CursorFor(TNativeCursor Shape) {
    if (Shape == TNativeCursor::Default) return XCB_NONE;  // inherit the root window's
    if (auto It = FCursors.find(Shape); It != FCursors.end()) return It->second;
    if (xcb_cursor_t Themed = ThemedCursor(Shape)) {
        FCursors.emplace(Shape, Themed);
        return Themed;
    }
    // Glyphs of the standard cursor font (each followed by its mask).
    std::uint16_t Glyph = 68;  // left_ptr
    switch (Shape) {
        case TNativeCursor::Default:
        case TNativeCursor::Arrow: Glyph = 68; break;
        case TNativeCursor::IBeam: Glyph = 152; break;     // xterm
        case TNativeCursor::Wait: Glyph = 150; break;      // watch
        case TNativeCursor::Cross: Glyph = 34; break;      // crosshair
        case TNativeCursor::HandPoint: Glyph = 60; break;  // hand2
        case TNativeCursor::SizeAll: Glyph = 52; break;    // fleur
        case TNativeCursor::No: Glyph = 0; break;          // X_cursor
    }
    if (!FCursorFont) {
        FCursorFont = xcb_generate_id(FConnection);
        xcb_open_font(FConnection, FCursorFont, 6, "cursor");
    }
    xcb_cursor_t C = xcb_generate_id(FConnection);
    xcb_create_glyph_cursor(FConnection, C, FCursorFont, FCursorFont, Glyph, static_cast<std::uint16_t>(Glyph + 1), 0,
                            0, 0, 0xFFFF, 0xFFFF, 0xFFFF);
    FCursors.emplace(Shape, C);
    return C;
}

void TX11Backend::CursorThemeChanged() {
    // A window keeps a freed cursor until it is given another, which is next.
    for (auto& [Shape, C] : FCursors) xcb_free_cursor(FConnection, C);
    FCursors.clear();
    for (xcb_window_t Handle : std::vector<xcb_window_t>(FOrder))
        if (TX11Window* W = Find(Handle); W && W->Cursor() != TNativeCursor::Default) W->SetCursor(W->Cursor());
}

xcb_cursor_t TX11Backend::ThemedCursor(TNativeCursor Shape) {
    const TDesktopSettings& D = Desktop();
    const char* Theme = D.CursorTheme ? D.CursorTheme->c_str() : std::getenv("XCURSOR_THEME");
    std::string SizeText = D.CursorSize ? std::to_string(*D.CursorSize) : std::string();
    TCursorSize Size = CursorSize(D.CursorSize ? SizeText.c_str() : std::getenv("XCURSOR_SIZE"), FDpi / 96.0);
    if (FCursorPath.empty()) FCursorPath = CursorSearchPath(std::getenv("XCURSOR_PATH"), std::getenv("HOME"));
    std::optional<TCursorImage> Image = LoadCursorImage(Theme ? Theme : "", CursorNames(Shape), Size.Size, FCursorPath);
    if (!Image || Image->Pixels.size() * 4 > MaxImageBytes) return XCB_NONE;

    if (!FRenderAsked) {
        // RENDER and its ARGB format, once: the cursor font serves when the server answers late.
        FRenderAsked = true;
        auto End = std::chrono::steady_clock::now() + std::chrono::milliseconds(1000);
        TReply<xcb_query_extension_reply_t> Extension(
            static_cast<xcb_query_extension_reply_t*>(AwaitReply(xcb_query_extension(FConnection, 6, "RENDER").sequence, End)));
        if (!Extension || !Extension->present) return XCB_NONE;
        std::uint8_t Major = Extension->major_opcode;
        TRenderQueryVersion Version{Major, RenderQueryVersion, 3, 0, 11};
        xcb_discard_reply(FConnection, Send(FConnection, Major, Version, false));
        TRenderQueryPictFormats Query{Major, RenderQueryPictFormats, 1};
        TReply<void> Formats(AwaitReply(Send(FConnection, Major, Query, false), End));
        if (!Formats) return XCB_NONE;
        const auto* Bytes = static_cast<const std::uint8_t*>(Formats.get());
        std::size_t Length = PictFormatsHeader + 4 * static_cast<std::size_t>(U32(Bytes + 4));
        std::uint32_t Count = U32(Bytes + 8);
        for (std::uint32_t I = 0; I < Count && PictFormatsHeader + (I + 1) * PictFormatSize <= Length; ++I) {
            const std::uint8_t* F = Bytes + PictFormatsHeader + I * PictFormatSize;
            // Direct, depth 32, 8 bits a channel at alpha 24, red 16, green 8, blue 0.
            if (F[4] == 1 && F[5] == 32 && U16(F + 8) == 16 && U16(F + 10) == 0xFF && U16(F + 12) == 8 &&
                U16(F + 14) == 0xFF && U16(F + 16) == 0 && U16(F + 18) == 0xFF && U16(F + 20) == 24 &&
                U16(F + 22) == 0xFF) {
                FArgbFormat = U32(F);
                break;
            }
        }
        if (FArgbFormat) FRenderOpcode = Major;
    }
    if (!FRenderOpcode) return XCB_NONE;

    // The image in a 32-bit pixmap, a picture of it, and the cursor made from that picture.
    auto W = static_cast<std::uint16_t>(Image->Width), H = static_cast<std::uint16_t>(Image->Height);
    std::vector<std::uint32_t> Pixels = std::move(Image->Pixels);
    if (FSwapBytes)
        for (std::uint32_t& P : Pixels) P = __builtin_bswap32(P);
    xcb_pixmap_t Pixmap = xcb_generate_id(FConnection);
    xcb_create_pixmap(FConnection, 32, Pixmap, Root(), W, H);
    xcb_gcontext_t Gc = xcb_generate_id(FConnection);
    xcb_create_gc(FConnection, Gc, Pixmap, 0, nullptr);
    xcb_put_image(FConnection, XCB_IMAGE_FORMAT_Z_PIXMAP, Pixmap, Gc, W, H, 0, 0, 0, 32,
                  static_cast<std::uint32_t>(Pixels.size() * 4), reinterpret_cast<const std::uint8_t*>(Pixels.data()));
    xcb_free_gc(FConnection, Gc);
    std::uint32_t Picture = xcb_generate_id(FConnection);
    TRenderCreatePicture Create{FRenderOpcode, RenderCreatePicture, 5, Picture, Pixmap, FArgbFormat, 0};
    Send(FConnection, FRenderOpcode, Create, true);
    xcb_cursor_t Cursor = xcb_generate_id(FConnection);
    TRenderCreateCursor Make{FRenderOpcode, RenderCreateCursor, 4, Cursor, Picture,
                             static_cast<std::uint16_t>(Image->HotX), static_cast<std::uint16_t>(Image->HotY)};
    Send(FConnection, FRenderOpcode, Make, true);
    TRenderFreePicture Free{FRenderOpcode, RenderFreePicture, 2, Picture};
    Send(FConnection, FRenderOpcode, Free, true);
    xcb_free_pixmap(FConnection, Pixmap);
    return Cursor;
}

}  // namespace keel::x11

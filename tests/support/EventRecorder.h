// Test support: records what a back end reports to a window, one line per event ("Shown",
// "Resized 243x109", "Down 0 SD 10,20", "KeyPress a" ...), for the back ends' own suites.
// Paints are counted rather than logged (they come whenever the system likes); each paint
// draws and measures a line of text, so that the canvas is exercised.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <keel/backend/Backend.h>

namespace keel::test {

class TEventRecorder final : public INativeWindowEvents {
public:
    std::vector<std::string> Log;
    int Paints = 0;
    bool TextMeasured = false;  // a paint's canvas measured its text wider than nothing
    int Width = 0, Height = 0;  // the latest client size reported

    bool Has(std::string_view Line) const { return std::find(Log.begin(), Log.end(), Line) != Log.end(); }
    std::string Joined() const {
        std::string Text;
        for (const std::string& Line : Log) Text += Line + "; ";
        return Text;
    }
    // Modifiers and the double-click flag: "S", "C", "A", "D" in that order.
    static std::string ShiftText(TNativeShift S) {
        return std::string(S.Shift ? "S" : "") + (S.Ctrl ? "C" : "") + (S.Alt ? "A" : "") + (S.Double ? "D" : "");
    }
    static std::string Point(int X, int Y) { return std::to_string(X) + "," + std::to_string(Y); }

    void NativeShown() noexcept override { Log.push_back("Shown"); }
    void NativeHidden() noexcept override { Log.push_back("Hidden"); }
    void NativeActivated(bool Active) noexcept override { Log.push_back(Active ? "Activated" : "Deactivated"); }
    void NativeMoved(int X, int Y) noexcept override { Log.push_back("Moved " + Point(X, Y)); }
    void NativeResized(int W, int H) noexcept override {
        Width = W;
        Height = H;
        Log.push_back("Resized " + std::to_string(W) + "x" + std::to_string(H));
    }
    void NativeStateChanged(TNativeState State) noexcept override {
        Log.push_back(State == TNativeState::Maximized   ? "State Maximized"
                      : State == TNativeState::Minimized ? "State Minimized"
                                                         : "State Normal");
    }
    void NativePaint(INativeCanvas& Canvas, int, int, int, int) noexcept override {
        ++Paints;
        TNativeFont Font;
        Font.Name = "Tahoma";
        Font.PixelHeight = 11;
        Canvas.DrawString(4, 4, "Paint", Font);
        TextMeasured = Canvas.TextWidth("Paint", Font) > 0;
    }
    void NativeCloseRequested() noexcept override { Log.push_back("CloseRequested"); }
    void NativeMouseDown(TNativeMouseButton B, TNativeShift S, int X, int Y) noexcept override {
        Log.push_back("Down " + std::to_string(static_cast<int>(B)) + " " + ShiftText(S) + " " + Point(X, Y));
    }
    void NativeMouseUp(TNativeMouseButton B, TNativeShift, int X, int Y) noexcept override {
        Log.push_back("Up " + std::to_string(static_cast<int>(B)) + " " + Point(X, Y));
    }
    void NativeMouseMove(TNativeShift, int, int) noexcept override {}
    void NativeMouseWheel(TNativeShift, int Delta, int, int) noexcept override {
        Log.push_back("Wheel " + std::to_string(Delta));
    }
    void NativeDoubleClick(TNativeShift, int X, int Y) noexcept override { Log.push_back("DoubleClick " + Point(X, Y)); }
    void NativeKeyDown(std::uint16_t Key, TNativeShift S) noexcept override {
        Log.push_back("KeyDown " + std::to_string(Key) + ShiftText(S));
    }
    void NativeKeyUp(std::uint16_t Key, TNativeShift) noexcept override { Log.push_back("KeyUp " + std::to_string(Key)); }
    void NativeKeyPress(std::string_view Text) noexcept override { Log.push_back("KeyPress " + std::string(Text)); }
    void NativeDpiChanged(int PixelsPerInch) noexcept override { Log.push_back("Dpi " + std::to_string(PixelsPerInch)); }
    void NativeSystemColorsChanged() noexcept override { Log.push_back("SystemColorsChanged"); }
};

}  // namespace keel::test

// Rounding of scaled sizes and positions without the maths library: the program links no
// libm (a shared library fewer to load at start-up), and these are all it would be used for.
#pragma once

namespace keel {

// Nearest integer, halves away from zero (as lround).
constexpr int RoundToInt(double Value) noexcept {
    return static_cast<int>(Value < 0 ? Value - 0.5 : Value + 0.5);
}
constexpr int FloorToInt(double Value) noexcept {
    int Truncated = static_cast<int>(Value);
    return Value < Truncated ? Truncated - 1 : Truncated;
}
constexpr int CeilToInt(double Value) noexcept {
    int Truncated = static_cast<int>(Value);
    return Value > Truncated ? Truncated + 1 : Truncated;
}

static_assert(RoundToInt(2.5) == 3 && RoundToInt(-2.5) == -3 && RoundToInt(1.49) == 1);
static_assert(FloorToInt(-0.5) == -1 && FloorToInt(1.5) == 1 && CeilToInt(1.25) == 2 && CeilToInt(-1.5) == -1);

}  // namespace keel

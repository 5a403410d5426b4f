#pragma once

#include <QString>

#include <array>
#include <cstdint>
#include <optional>

namespace atalaya {

// An x87 80-bit extended float held as its ten bytes, lowest address first: 64 bits of
// significand with an explicit integer bit, then 15 bits of biased exponent and the
// sign. Conversions are done in our own code, whatever layout long double has here.
class Extended80 {
public:
    static constexpr int kBytes = 10;
    using Bytes = std::array<std::uint8_t, kBytes>;

    Extended80() : bytes_{} {}  // 0.0
    explicit Extended80(const Bytes& bytes) : bytes_(bytes) {}

    static Extended80 fromDouble(double value);
    static Extended80 fromLongDouble(long double value);  // rounds to nearest, even

    double toDouble() const;
    long double toLongDouble() const;

    const Bytes& bytes() const { return bytes_; }

    // 20 upper-case hexadecimal digits, two per byte, lowest address first.
    QString toHex() const;
    // Exactly 20 hexadecimal digits (either case); anything else gives nothing.
    static std::optional<Extended80> fromHex(const QString& text);

    friend bool operator==(const Extended80& a, const Extended80& b) { return a.bytes_ == b.bytes_; }

private:
    Bytes bytes_;
};

}  // namespace atalaya

/*
 * Converts numbers to and from text with '.' as the decimal point, using charconv rather than
 * locale-aware calls. Floats are formatted to 15 significant digits in fixed or exponent form.
 * Integers are parsed as signed decimal or as a hexadecimal 32-bit pattern.
 */
#include "NumberFormat.h"

#include <charconv>
#include <cmath>
#include <string>

namespace {

QString Trimmed(QStringView text) {
    return text.trimmed().toString();
}

} // namespace

QString FormatGeneral(double value) {
    if (std::isnan(value))
        return QStringLiteral("NAN");
    if (std::isinf(value))
        return value > 0 ? QStringLiteral("INF") : QStringLiteral("-INF");
    if (value == 0.0)
        return QStringLiteral("0");

    // 15 significant digits: one before the point, 14 after, then the exponent.
    char buffer[64];
    // Scientific form with 14 digits after the point yields 15 rounded significant digits, for
    // example 1234.5 becomes "1.23450000000000e+03".
    auto result =
        std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific, 14);
    std::string scientific(buffer, result.ptr);
    const bool negative = scientific[0] == '-';
    if (negative)
        scientific.erase(0, 1);
    const auto ePos = scientific.find('e');
    // The digits without the point and without trailing zeros: "12345" with exponent 3.
    std::string digits = scientific.substr(0, 1) + scientific.substr(2, ePos - 2);
    const int exponent = std::stoi(scientific.substr(ePos + 1));
    while (digits.size() > 1 && digits.back() == '0')
        digits.pop_back();

    std::string text;
    // Exponent 3 puts the point after four digits ("1234.5"). For 100 the digits "1" are padded to
    // "100", and for 0.001 (exponent -3) two zeros follow "0.".
    if (exponent >= -4 && exponent < 15) {
        if (exponent < 0) {
            text = "0." + std::string(size_t(-exponent - 1), '0') + digits;
        } else if (size_t(exponent) + 1 >= digits.size()) {
            text = digits + std::string(size_t(exponent) + 1 - digits.size(), '0');
        } else {
            text =
                digits.substr(0, size_t(exponent) + 1) + "." + digits.substr(size_t(exponent) + 1);
        }
    } else {
        // One digit before the point and the exponent with no plus or leading zeros: 0.00005 gives
        // "5E-5", 1E15 gives "1E15".
        text = digits.substr(0, 1);
        if (digits.size() > 1)
            text.append(1, '.').append(digits.substr(1));
        text.append(1, 'E').append(std::to_string(exponent));
    }
    if (negative)
        text.insert(text.begin(), '-');
    return QString::fromLatin1(text);
}

std::optional<double> ParseFloat(QStringView text, QChar decimalSeparator) {
    const QString trimmed = Trimmed(text);
    if (trimmed.isEmpty())
        return std::nullopt;
    std::string ascii;
    ascii.reserve(size_t(trimmed.size()));
    for (QChar ch : trimmed) {
        // Only the given separator becomes the point, so with ',' a '.' makes the text no number.
        // Any other letter refuses it, including those of "inf" and "nan".
        if (ch == decimalSeparator) {
            ascii.push_back('.');
        } else if (ch.isDigit() && ch.unicode() < 0x80) {
            ascii.push_back(char(ch.unicode()));
        } else if (ch == u'+' || ch == u'-' || ch == u'e' || ch == u'E') {
            ascii.push_back(char(ch.unicode()));
        } else {
            return std::nullopt;
        }
    }
    const char* begin = ascii.data();
    const char* end = begin + ascii.size();
    // from_chars takes no "+"; one sign only, so "+-1" is no number.
    if (*begin == '+' && begin + 1 != end && begin[1] != '-')
        ++begin;
    double value = 0;
    auto [ptr, ec] = std::from_chars(begin, end, value, std::chars_format::general);
    // A value beyond double's range reports an error. ptr must reach the end so that no trailing
    // characters are ignored.
    if (ec != std::errc() || ptr != end || std::isinf(value) || std::isnan(value))
        return std::nullopt;
    return value;
}

bool HasDecimalComma(QStringView text) {
    // Both parses matter: "1,2,3" becomes "1.2.3" with ',' and still fails, so it is not taken for
    // a decimal comma.
    return text.contains(u',') && !ParseFloat(text) && ParseFloat(text, u',');
}

QString DecimalPointAdvice(QStringView text) {
    return QStringLiteral("Use a decimal point: ") + Trimmed(text).replace(u',', u'.');
}

std::optional<int32_t> ParseInteger(QStringView text) {
    const std::string ascii = Trimmed(text).toStdString();
    if (ascii.empty())
        return std::nullopt;
    size_t pos = 0;
    bool negative = false;
    if (ascii[pos] == '+' || ascii[pos] == '-') {
        negative = ascii[pos] == '-';
        ++pos;
    }
    int base = 10;
    // The prefix follows the sign, so "-0x1" and "+$FF" are accepted.
    if (ascii.compare(pos, 2, "0x") == 0 || ascii.compare(pos, 2, "0X") == 0) {
        base = 16;
        pos += 2;
    } else if (ascii.compare(pos, 1, "$") == 0) {
        base = 16;
        pos += 1;
    }
    if (pos >= ascii.size())
        return std::nullopt;
    const char* begin = ascii.data() + pos;
    const char* end = ascii.data() + ascii.size();
    uint64_t magnitude = 0;
    // Parsed as unsigned, so a second sign is no digit and fails. Digits past 64 bits also report
    // an error.
    auto [ptr, ec] = std::from_chars(begin, end, magnitude, base);
    if (ec != std::errc() || ptr != end)
        return std::nullopt;
    if (base == 16) {
        if (magnitude > 0xFFFFFFFFull)
            return std::nullopt;
        auto bits = static_cast<uint32_t>(magnitude);
        int32_t value = static_cast<int32_t>(bits);
        // Negation wraps on the 32-bit pattern: "-0x1" gives 0xFFFFFFFF, that is -1.
        return negative ? int32_t(0u - bits) : value;
    }
    if (negative) {
        // The negative limit is one larger than the positive one: "-2147483648" fits, "2147483648"
        // does not.
        if (magnitude > 2147483648ull)
            return std::nullopt;
        return static_cast<int32_t>(-static_cast<int64_t>(magnitude));
    }
    if (magnitude > 2147483647ull)
        return std::nullopt;
    return static_cast<int32_t>(magnitude);
}

int64_t RoundHalfEven(double value) {
    // nearbyint follows the current rounding mode; under the default round-to-nearest mode, 2.5
    // gives 2 and 3.5 gives 4.
    return static_cast<int64_t>(std::nearbyint(value));
}

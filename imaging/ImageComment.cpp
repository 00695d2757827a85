/*
 * Turns calibration numbers into decimal digit strings and rounds them in decimal, so the text
 * written does not depend on binary rounding. It builds the two comment sections that describe a
 * microscope system, and it reads such a system back from comment lines. ToDecimal feeds the Round
 * functions, and FixedText or ExponentText turn their results into text; FormatCommentCalibration
 * chooses between the two. Writing passes every free-text field through CommentLineText so each
 * value stays on its own line. Reading finds each value with a case-blind key match through
 * GetCommentValue, and returns nothing at all when any required field is missing or out of range.
 */
#include "ImageComment.h"

#include "imaging/ImageFiles.h"
#include "platform/DateFormat.h"
#include "platform/NumberFormat.h"
#include "settings/SettingsUtilities.h"

#include <algorithm>
#include <charconv>
#include <cmath>

// ---- Decimal rounding ---------------------------------------------------------------------

DecimalNumber ToDecimal(double value) {
    DecimalNumber number;
    // Zero, infinities and NaN give the default number, which FixedText and ExponentText print as
    // 0.
    if (!std::isfinite(value) || value == 0.0)
        return number;
    char buffer[64];
    // Scientific format with no precision gives the shortest text that reads back as the same
    // double. For example, 0.125 becomes "1.25e-01"; removing the point and the trailing zeros
    // leaves digits "125" with exponent -1, meaning 1.25 × 10^-1.
    const auto result =
        std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific);
    std::string text(buffer, result.ptr);
    if (text[0] == '-') {
        number.negative = true;
        text.erase(0, 1);
    }
    const auto ePos = text.find('e');
    std::string mantissa = text.substr(0, ePos);
    mantissa.erase(std::remove(mantissa.begin(), mantissa.end(), '.'), mantissa.end());
    while (!mantissa.empty() && mantissa.back() == '0')
        mantissa.pop_back();
    number.digits = mantissa;
    int exponent = 0;
    // from_chars accepts a leading '-' but not '+', so a plus sign on the exponent is skipped
    // first.
    const char* first = text.data() + ePos + 1;
    if (*first == '+')
        ++first;
    std::from_chars(first, text.data() + text.size(), exponent);
    number.exponent = exponent;
    return number;
}

namespace {

// Keeps the first `keep` digits, rounding on the rest.
DecimalNumber RoundKeeping(const DecimalNumber& number, int keep, HalfRounding mode) {
    if (number.digits.empty() || keep >= int(number.digits.size()))
        return number;
    if (keep < 0)
        return {};
    // Only the first dropped digit, and whether anything non-zero follows it, decide the
    // direction. Above 5 rounds up. Exactly 5 followed only by zeros is a tie: AwayFromZero rounds
    // it up, and otherwise it goes to whichever side makes the last kept digit even. With keep 0
    // there is no kept digit, so a tie rounds down to zero unless the mode is away from zero.
    const char next = number.digits[size_t(keep)];
    const bool restNonZero =
        number.digits.find_first_not_of('0', size_t(keep) + 1) != std::string::npos;
    bool up = next > '5';
    if (next == '5') {
        const bool previousOdd = keep > 0 && (number.digits[size_t(keep) - 1] - '0') % 2 == 1;
        up = restNonZero || mode == HalfRounding::AwayFromZero || previousOdd;
    }
    DecimalNumber rounded = number;
    rounded.digits = number.digits.substr(0, size_t(keep));
    if (up) {
        // The carry runs left through nines, and a carry past the first digit adds a leading 1 and
        // raises the exponent. For example, digits "996" with exponent 0, kept to 2, become "100"
        // with exponent 1; stripping below leaves "1", that is 10.
        int i = keep - 1;
        while (i >= 0 && rounded.digits[size_t(i)] == '9') {
            rounded.digits[size_t(i)] = '0';
            --i;
        }
        if (i < 0) {
            rounded.digits.insert(rounded.digits.begin(), '1');
            ++rounded.exponent;
        } else {
            ++rounded.digits[size_t(i)];
        }
    }
    while (!rounded.digits.empty() && rounded.digits.back() == '0')
        rounded.digits.pop_back();
    // When every digit rounds away, the result is the default number, as for zero.
    if (rounded.digits.empty())
        return {};
    return rounded;
}

} // namespace

DecimalNumber RoundSignificant(const DecimalNumber& number, int significant, HalfRounding mode) {
    return RoundKeeping(number, std::max(significant, 1), mode);
}

// Position exponent + 1 + decimals is the first digit after the decimals wanted. For example,
// 123.456 (digits "123456", exponent 2) to one decimal keeps 4 digits; the dropped 5 is followed
// by a 6, so it rounds up to 123.5. A negative keep means the value is below a tenth of the last
// decimal place, so it rounds to zero.
DecimalNumber RoundDecimals(const DecimalNumber& number, int decimals, HalfRounding mode) {
    return RoundKeeping(number, number.exponent + 1 + decimals, mode);
}

DecimalNumber RoundSignificantAndDecimals(const DecimalNumber& number, int significant,
                                          int decimals, HalfRounding mode) {
    // Whichever limit keeps fewer digits wins.
    return RoundKeeping(number, std::min(std::max(significant, 1), number.exponent + 1 + decimals),
                        mode);
}

QString FixedText(const DecimalNumber& number, int decimals) {
    const DecimalNumber n = RoundDecimals(number, decimals);
    std::string integerPart;
    std::string fraction;
    if (n.digits.empty()) {
        integerPart = "0";
    } else if (n.exponent >= 0) {
        const size_t count = size_t(n.exponent) + 1;
        integerPart = n.digits.substr(0, std::min(count, n.digits.size()));
        integerPart.append(count - integerPart.size(), '0');
        if (n.digits.size() > count)
            fraction = n.digits.substr(count);
    } else {
        integerPart = "0";
        fraction = std::string(size_t(-n.exponent - 1), '0') + n.digits;
    }
    if (decimals > 0) {
        fraction.resize(size_t(decimals), '0');
    } else {
        fraction.clear();
    }
    // The minus sign is left off when rounding left no digits, so a tiny negative value prints as
    // 0.000000, not -0.000000.
    std::string text = (n.negative && !n.digits.empty() ? "-" : "") + integerPart;
    if (!fraction.empty())
        text.append(1, '.').append(fraction);
    return QString::fromLatin1(text);
}

QString ExponentText(const DecimalNumber& number) {
    if (number.digits.empty())
        return QStringLiteral("0");
    std::string text = number.negative ? "-" : "";
    text += number.digits.substr(0, 1);
    if (number.digits.size() > 1)
        text.append(1, '.').append(number.digits.substr(1));
    // Digits "1235" with exponent 4 give "1.235E4".
    text.append(1, 'E').append(std::to_string(number.exponent));
    return QString::fromLatin1(text);
}

QString FormatCommentCalibration(double micrometresPerPixel) {
    const DecimalNumber number = ToDecimal(micrometresPerPixel);
    // At 10000 or more the value takes 4 significant digits in E form: 12345.6 gives "1.235E4".
    // Below that, the 6-decimal limit can be the tighter one. 0.3456789 keeps 4 digits and gives
    // "0.345700", but 0.00012345 keeps only 3 (-4 + 1 + 6) and gives "0.000123".
    if (std::fabs(micrometresPerPixel) >= 10000)
        return ExponentText(RoundSignificant(number, 4));
    return FixedText(RoundSignificantAndDecimals(number, 4, 6), 6);
}

// ---- Writing ------------------------------------------------------------------------------

QString CommentLineText(const QString& text) {
    QString line = text;
    // A CRLF pair is replaced first so it becomes one space, not two. Each remaining break (CR,
    // LF, line or paragraph separator, NEL, vertical tab, form feed) then becomes a space, keeping
    // the value on one comment line.
    line.replace(QStringLiteral("\r\n"), QStringLiteral(" "));
    for (QChar& c : line) {
        if (c == u'\r' || c == u'\n' || c == QChar(0x2028) || c == QChar(0x2029) ||
            c == QChar(0x85) || c == u'\v' || c == u'\f')
            c = u' ';
    }
    return line;
}

namespace {

int BoundedObjective(const TMCsystem& system, int objective) {
    // An objective beyond the stored count is clamped into 0 to count - 1, using the count after
    // it is itself clamped to the table size. With no objectives the index is 0.
    const int count = std::clamp(system.NrOfObjectives, 0, MaxObjectives);
    if (count == 0)
        return 0;
    return std::clamp(objective, 0, count - 1);
}

double Magnification(const TMCsystem& system, int objective) {
    return system.Objectives[size_t(BoundedObjective(system, objective))].Obj;
}

} // namespace

QStringList SystemCommentSection(const TMCsystem& system, int objective, double micrometresPerPixel,
                                 const QDate& sampleDate, const QString& locationLine1,
                                 const QString& locationLine2) {
    // An invalid sample date is written as the fixed date 1899-12-30, so the SampleDate line
    // always holds a date.
    const QDate date = sampleDate.isValid() ? sampleDate : QDate(1899, 12, 30);
    return {
        QStringLiteral("[QUVARSystemComment]"),
        CommentLineText(locationLine1),
        CommentLineText(locationLine2),
        QStringLiteral("SampleDate = ") + FormatDate(date),
        CommentLineText(system.Name) + QStringLiteral(";  Obj: ") +
            FormatGeneral(Magnification(system, objective)) + QStringLiteral(" X;  um/pixel: ") +
            FormatCommentCalibration(micrometresPerPixel),
    };
}

QStringList MCSystemCommentSection(const TMCsystem& system, int objective,
                                   double micrometresPerPixel) {
    // The count and ImageObj written are the clamped values. Each objective's obj, objstr and cal
    // lines are therefore numbered 0 to count - 1.
    const int count = std::clamp(system.NrOfObjectives, 0, MaxObjectives);
    QStringList lines{
        QStringLiteral("[QUVARMCSystemComment]"),
        QStringLiteral("Revision = 3006"),
        QStringLiteral("Magnification = ") + FormatGeneral(Magnification(system, objective)) +
            QStringLiteral(" X"),
        QStringLiteral("Calibration = ") + FormatCommentCalibration(micrometresPerPixel),
        QStringLiteral("MCsystem = ") + CommentLineText(system.Name),
        QStringLiteral("CaptureWidth = ") + QString::number(system.CaptureWidth),
        QStringLiteral("NrOfObjectives = ") + QString::number(count),
        QStringLiteral("ImageObj = ") + QString::number(BoundedObjective(system, objective)),
    };
    for (int i = 0; i < count; ++i) {
        const ObjCal& entry = system.Objectives[size_t(i)];
        const QString n = QString::number(i);
        lines << QStringLiteral("obj") + n + QStringLiteral(" = ") + FormatGeneral(entry.Obj)
              << QStringLiteral("objstr") + n + QStringLiteral(" = ") +
                     CommentLineText(entry.ObjStr)
              << QStringLiteral("cal") + n + QStringLiteral(" = ") + FormatGeneral(entry.Cal);
    }
    return lines;
}

QStringList AssembleComment(const QStringList& systemLines, const QStringList& mcSystemLines) {
    return {CommentText(systemLines), CommentText(mcSystemLines)};
}

// ---- Reading ------------------------------------------------------------------------------

namespace {

QString AsciiLower(const QString& text) {
    QString lower = text;
    // Only A to Z are lowered, so key matching does not depend on locale or on case folding of
    // other letters.
    for (QChar& c : lower) {
        if (c >= u'A' && c <= u'Z')
            c = QChar(c.unicode() + (u'a' - u'A'));
    }
    return lower;
}

QString TrimControl(const QString& text) {
    qsizetype first = 0;
    qsizetype last = text.size();
    // Everything at or below U+0020 counts as blank, which covers spaces, tabs and any stray CR.
    while (first < last && text[first].unicode() <= u' ')
        ++first;
    while (last > first && text[last - 1].unicode() <= u' ')
        --last;
    return text.mid(first, last - first);
}

std::optional<int> CommentInteger(const QString& key, const QStringList& lines) {
    const QString value = GetCommentValue(key, lines);
    if (value.isEmpty())
        return std::nullopt;
    const auto number = ParseInteger(value);
    if (!number)
        return std::nullopt;
    return int(*number);
}

std::optional<double> CommentNumber(const QString& value) {
    if (value.isEmpty())
        return std::nullopt;
    // StrToFloatAnySeparator may throw on text it cannot read. That, like an infinite or NaN
    // result, reports no number rather than ending the read.
    try {
        const double number = StrToFloatAnySeparator(value);
        if (!std::isfinite(number))
            return std::nullopt;
        return number;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

} // namespace

QString GetCommentValue(const QString& key, const QStringList& lines) {
    const QString pattern = AsciiLower(key) + QStringLiteral(" = ");
    // Position L counted from 1 is index L - 1: the value is read as if the key led the line.
    const qsizetype start = pattern.size() - 1;
    QString result;
    // Each line that contains the pattern anywhere, ignoring case, overwrites the result, so the
    // last such line wins. For key ImageObj, the pattern "imageobj = " has 11 characters;
    // "ImageObj = 2" read from index 10 gives " 2", trimmed to "2". Only the first 255 characters
    // of a line are read.
    for (const QString& line : lines) {
        if (AsciiLower(line).contains(pattern))
            result = TrimControl(line.left(255).mid(start));
    }
    return result;
}

std::optional<QDate> CommentLineDate(const QString& line) {
    if (line.size() < 10)
        return std::nullopt;
    // The date comes from the last ten characters, so any text before it, such as the "SampleDate
    // = " key, is ignored.
    return ParseDate(QStringView(line).right(10));
}

int CountedObjectives(const QStringList& lines) {
    // Counts consecutive keys cal1, cal2 and so on, stopping at the first with an empty value.
    int count = 0;
    // One past the limit is enough to know the count is refused.
    while (count <= MaxObjectives &&
           !GetCommentValue(QStringLiteral("cal") + QString::number(count + 1), lines).isEmpty())
        ++count;
    return count;
}

std::optional<CommentSystem> ReadCommentSystem(const QStringList& lines) {
    CommentSystem read;
    TMCsystem& system = read.System;

    // When the MCsystem value is empty the microscope key is used instead; the name may still end
    // up empty.
    system.Name = GetCommentValue(QStringLiteral("MCsystem"), lines);
    if (system.Name.isEmpty())
        system.Name = GetCommentValue(QStringLiteral("microscope"), lines);

    const auto captureWidth = CommentInteger(QStringLiteral("CaptureWidth"), lines);
    // Every check below returns nothing on failure, so a comment with any required value missing
    // or out of range yields no system rather than a partly filled one.
    if (!captureWidth || *captureWidth < 0)
        return std::nullopt;
    system.CaptureWidth = *captureWidth;

    // Counted or given, the count is checked once: the table holds MaxObjectives.
    std::optional<int> count;
    if (GetCommentValue(QStringLiteral("NrOfObjectives"), lines).isEmpty())
        count = CountedObjectives(lines);
    else
        count = CommentInteger(QStringLiteral("NrOfObjectives"), lines);
    // An NrOfObjectives that is present but unreadable fails here as well.
    if (!count || *count < 0 || *count > MaxObjectives)
        return std::nullopt;
    system.NrOfObjectives = *count;

    const auto imageObjective = CommentInteger(QStringLiteral("ImageObj"), lines);
    // ImageObj must index one of the objectives, so a comment with no objectives is always
    // refused.
    if (!imageObjective || *imageObjective < 0 || *imageObjective >= system.NrOfObjectives)
        return std::nullopt;
    read.ImageObjective = *imageObjective;

    // The calibration key is tried before um/pixel, and the value found must be a finite number.
    QString calibration = GetCommentValue(QStringLiteral("calibration"), lines);
    if (calibration.isEmpty())
        calibration = GetCommentValue(QStringLiteral("um/pixel"), lines);
    const auto imageCalibration = CommentNumber(calibration);
    if (!imageCalibration)
        return std::nullopt;
    read.ImageCalibration = *imageCalibration;

    for (int i = 0; i < system.NrOfObjectives; ++i) {
        const QString n = QString::number(i);
        ObjCal& entry = system.Objectives[size_t(i)];
        const auto magnification = CommentNumber(GetCommentValue(QStringLiteral("obj") + n, lines));
        if (!magnification)
            return std::nullopt;
        entry.Obj = *magnification;
        entry.ObjStr = GetCommentValue(QStringLiteral("objstr") + n, lines);
        // A missing objstr is built from the magnification followed by " X".
        if (entry.ObjStr.isEmpty())
            entry.ObjStr = FormatGeneral(entry.Obj) + QStringLiteral(" X");
        const auto cal = CommentNumber(GetCommentValue(QStringLiteral("cal") + n, lines));
        if (!cal)
            return std::nullopt;
        entry.Cal = *cal;
    }
    // The image objective becomes both the current and the default objective.
    system.CurrentObjective = read.ImageObjective;
    system.DefaultObjective = read.ImageObjective;
    return read;
}

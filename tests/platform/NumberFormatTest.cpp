/*
 * Checks the text conversions of NumberFormat and DateFormat with table-driven cases. These cover
 * general formatting to fifteen significant digits, strict parsing of floats and integers that
 * must use the whole text, and detecting a decimal comma. They also cover rounding halves to even
 * and year-month-day dates. Unparsable input gives an empty optional.
 */
#include "platform/NumberFormat.h"

#include "platform/DateFormat.h"

#include <clocale>
#include <gtest/gtest.h>

TEST(FormatGeneral, FifteenDigitsFixedOrExponent) {
    struct Case {
        double value;
        const char* text;
    };
    // Values below 0.0001, or from 1E15 up, take exponent form with an uppercase E and no plus
    // sign or padding; 123.456789012345678 rounds at fifteen significant digits to
    // 123.456789012346, and 0.1 + 0.2 prints as 0.3 for the same reason.
    const Case cases[] = {
        {5e-5, "5E-5"},
        {0.0001, "0.0001"},
        {123.456789012345678, "123.456789012346"},
        {1e15, "1E15"},
        {999999999999999.0, "999999999999999"},
        {0, "0"},
        {-0.25, "-0.25"},
        {1.5e-7, "1.5E-7"},
        {2000, "2000"},
        {0.1 + 0.2, "0.3"},
        {-1.25e20, "-1.25E20"},
        {0.086210, "0.08621"},
        {40, "40"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FormatGeneral(c.value), c.text) << c.value;
}

TEST(ParseFloat, PointOnlyAndWholeText) {
    EXPECT_EQ(ParseFloat(u"2.5"), 2.5);
    EXPECT_EQ(ParseFloat(u" -1E-3 "), -0.001);
    EXPECT_EQ(ParseFloat(u"+4"), 4.0);
    EXPECT_EQ(ParseFloat(u".5"), 0.5);
    // The second argument sets the decimal separator; without it a comma fails, as the first bad
    // case shows.
    EXPECT_EQ(ParseFloat(u"2,5", u','), 2.5);
    for (const char16_t* bad :
         {u"2,5", u"", u"abc", u"1.2.3", u"inf", u"nan", u"1e999", u"2.5x", u"+-1", u"++1", u"+"})
        EXPECT_FALSE(ParseFloat(bad).has_value()) << QString::fromUtf16(bad).toStdString();
}

TEST(ParseFloat, LocaleOfTheEnvironmentChangesNothing) {
    const char* old = std::setlocale(LC_ALL, nullptr);
    const std::string saved = old ? old : "C";
    // Switches the C locale to one with a decimal comma to show that parsing and formatting ignore
    // it; the saved locale name is restored afterwards.
    if (!std::setlocale(LC_ALL, "de_DE.UTF-8") && !std::setlocale(LC_ALL, "fr_FR.UTF-8"))
        GTEST_SKIP() << "no locale with a decimal comma is installed";
    EXPECT_EQ(ParseFloat(u"0.25"), 0.25);
    EXPECT_EQ(FormatGeneral(0.25), "0.25");
    std::setlocale(LC_ALL, saved.c_str());
}

TEST(ParseFloat, ADecimalCommaIsToldApart) {
    const std::pair<const char*, bool> cases[] = {
        {"125,5", true},  {" 12,5 ", true}, {"-0,25", true}, {"125.5", false},
        {"1,2,3", false}, {"abc,d", false}, {"", false},     {",", false},
    };
    for (auto [text, comma] : cases)
        EXPECT_EQ(HasDecimalComma(QString::fromLatin1(text)), comma) << text;
    // The advice trims the text and swaps the comma for a point.
    EXPECT_EQ(DecimalPointAdvice(u" 125,5 "), "Use a decimal point: 125.5");
}

TEST(ParseInteger, DecimalAndHexadecimal) {
    EXPECT_EQ(ParseInteger(u"0x1F"), 31);
    EXPECT_EQ(ParseInteger(u"$ff"), 255);
    // Hex is read as 32 bits and wraps, so 0xFFFFFFFF gives -1; decimal 2147483648 and hex
    // 0x100000000 are out of range and fail.
    EXPECT_EQ(ParseInteger(u"0xFFFFFFFF"), -1);
    EXPECT_EQ(ParseInteger(u" -2147483648"), INT32_MIN);
    for (const char16_t* bad : {u"2147483648", u"0x", u"1.0", u"12ab", u"", u"0x100000000"})
        EXPECT_FALSE(ParseInteger(bad).has_value()) << QString::fromUtf16(bad).toStdString();
}

TEST(RoundHalfEven, HalvesGoToEven) {
    // Exact halves go to the even neighbour: 0.5 to 0, 1.5 and 2.5 both to 2, -2.5 to -2; 2.6
    // rounds to nearest, giving 3.
    EXPECT_EQ(RoundHalfEven(0.5), 0);
    EXPECT_EQ(RoundHalfEven(1.5), 2);
    EXPECT_EQ(RoundHalfEven(2.5), 2);
    EXPECT_EQ(RoundHalfEven(-2.5), -2);
    EXPECT_EQ(RoundHalfEven(2.6), 3);
}

TEST(DateFormat, YearMonthDayWithDashes) {
    EXPECT_EQ(FormatDate(QDate(2024, 5, 17)), "2024-05-17");
    EXPECT_EQ(ParseDate(u"2024-05-17"), QDate(2024, 5, 17));
    // Single-digit month and day and surrounding spaces are accepted; the bad cases are February
    // 30, a missing day, slashes, a non-numeric year and a three-digit month.
    EXPECT_EQ(ParseDate(u" 2024-5-7 "), QDate(2024, 5, 7));
    for (const char16_t* bad : {u"2024-02-30", u"17-05", u"2024/05/17", u"x-1-1", u"2024-123-1"})
        EXPECT_FALSE(ParseDate(bad).has_value()) << QString::fromUtf16(bad).toStdString();
}

/*
 * Turns a grid of cell texts into a spreadsheet file. It is either a single-sheet BIFF .xls stream
 * built byte by byte here, or an .xlsx workbook written through libxlsxwriter's function table.
 * Both writers pass each cell through CellNumber: text that reads as a plain decimal number
 * becomes a numeric cell, and anything else becomes a text cell. The .xls stream is built in
 * memory and then handed to WriteFileSafely. The .xlsx workbook is written to a SafeFileReplace's
 * temporary path and committed only after the library closes it without error. The remaining
 * functions choose the format and extension from a version number, the chosen name and the
 * dialog's filter.
 */
#include "SpreadsheetExport.h"

#include "XlsxWriterLibrary.h"
#include "platform/Errors.h"
#include "platform/NumberFormat.h"
#include "platform/SafeFile.h"
#include "platform/TextCodec.h"

#include <QFile>
#include <QFileInfo>
#include <cerrno>

#include <bit>
#include <cstdint>
#include <cstring>
#include <memory>

namespace {

bool IsAsciiDigit(QChar ch) {
    return ch >= u'0' && ch <= u'9';
}

// The text after an optional leading "-".
QStringView Unsigned(const QString& text) {
    QStringView view(text);
    return view.startsWith(u'-') ? view.sliced(1) : view;
}

// Low byte first, and the value is cut to its low 16 bits.
void AppendWord(QByteArray& stream, int value) {
    const auto word = uint16_t(value);
    stream.append(char(word & 0xFF));
    stream.append(char(word >> 8));
}

// Writes the double's bit pattern low byte first, whatever the host's byte order.
void AppendDouble(QByteArray& stream, double value) {
    const auto bits = std::bit_cast<uint64_t>(value);
    for (int i = 0; i < 8; ++i)
        stream.append(char((bits >> (8 * i)) & 0xFF));
}

// Windows-1252 by character: a character beyond the 16-bit range is one "?" too.
QByteArray LabelBytes(const QString& text) {
    QString chars;
    chars.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        // A high surrogate with no low surrogate after it is copied unchanged and left to the
        // encoder.
        if (text[i].isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
            chars += u'?';
            ++i;
        } else {
            chars += text[i];
        }
    }
    return EncodeWindows1252(chars);
}

// Office Open XML cells hold at most this many characters.
constexpr qsizetype XlsxMaxTextLength = 32767;

QByteArray XlsxText(const QString& text) {
    if (text.size() <= XlsxMaxTextLength)
        return text.toUtf8();
    // Counted in characters; a pair of surrogates is one.
    qsizetype units = 0;
    // Steps over whole characters so a pair is never split: a text that starts with a pair ends at
    // unit 32768, which still holds 32767 characters.
    for (qsizetype chars = 0; chars < XlsxMaxTextLength && units < text.size(); ++chars)
        units += text[units].isHighSurrogate() && units + 1 < text.size() ? 2 : 1;
    return text.left(units).toUtf8();
}

struct WorkbookCloser {
    // Closing also writes the file, so a throw before the explicit close below still closes the
    // workbook.
    void operator()(lxw_workbook* workbook) const { XlsxWriter()->workbook_close(workbook); }
};

} // namespace

bool IsIntegerText(const QString& text) {
    const QStringView digits = Unsigned(text);
    // Empty text and a lone "-" are not integers; "-007" is.
    return !digits.isEmpty() && std::all_of(digits.begin(), digits.end(), IsAsciiDigit);
}

bool IsDecimalText(const QString& text) {
    const QStringView body = Unsigned(text);
    if (body.isEmpty())
        return false;
    int separators = 0;
    for (QChar ch : body) {
        if (ch == u',' || ch == u'.')
            ++separators;
        else if (!IsAsciiDigit(ch))
            return false;
    }
    // "1.5", "-,5" and "." pass, while "1.2.3" and "1e5" do not; CellNumber decides the rest.
    return separators <= 1;
}

std::optional<double> CellNumber(const QString& text) {
    if (!IsIntegerText(text) && !IsDecimalText(text))
        return std::nullopt;
    // A lone separator, or a "," (not our decimal sign), is no number: written as the
    // text the user sees rather than as a number it might not mean.
    return ParseFloat(text, u'.');
}

QString ExcelCellName(int row, int column) {
    QString letters;
    // Columns count from 1: column 28 gives 'B' and then n = 1 gives 'A', so row 5 is "AB5".
    // Column 0 gives no letters.
    for (int n = column; n > 0; n = (n - 1) / 26)
        letters.prepend(QChar(u'A' + (n - 1) % 26));
    return letters + QString::number(row);
}

void WriteBiffNumber(QByteArray& stream, int column, int row, double value) {
    // A record is a 16-bit type followed by a 16-bit body length. This body holds row, column, a
    // zero word and the 8-byte value, so 2+2+2+8 = 14 bytes.
    AppendWord(stream, 0x0203);
    AppendWord(stream, 14);
    AppendWord(stream, row);
    AppendWord(stream, column);
    AppendWord(stream, 0);
    AppendDouble(stream, value);
}

void WriteBiffLabel(QByteArray& stream, int column, int row, const QString& value) {
    constexpr qsizetype MaxLabelBytes = 255;
    // The cut comes after encoding, so the limit counts bytes, which is one per character here.
    const QByteArray bytes = LabelBytes(value).left(MaxLabelBytes);
    AppendWord(stream, 0x0204);
    // The body length is the row, column, zero word and text-length word (8 bytes) plus the text.
    AppendWord(stream, int(bytes.size()) + 8);
    AppendWord(stream, row);
    AppendWord(stream, column);
    AppendWord(stream, 0);
    AppendWord(stream, int(bytes.size()));
    stream.append(bytes);
}

QByteArray BiffWorksheet(const StringGrid& grid) {
    // Checked before anything is built, so an over-long grid writes nothing.
    if (grid.RowCount() > BiffMaxRows)
        throw QuvarError(QStringLiteral("An .xls file holds at most %1 rows; this list has %2. "
                                        "Save it as an .xlsx file.")
                             .arg(BiffMaxRows)
                             .arg(grid.RowCount()));
    QByteArray stream;
    // 22 bytes cover the fixed records at the start and end (12 + 6 + 4), plus about 20 per cell;
    // a number record takes 18.
    stream.reserve(22 + qsizetype(grid.RowCount()) * grid.ColCount() * 20);
    static const char bof[] = {0x09, 0x08, 0x08, 0x00, 0x00, 0x00,
                               0x10, 0x00, 0x00, 0x00, 0x00, 0x00};
    stream.append(bof, sizeof bof);
    // CODEPAGE 1252 (every BIFF version has it, before the cells): the labels are
    // Windows-1252 bytes, and a reader that does not guess fails on "µ" without it.
    static const char codepage[] = {0x42, 0x00, 0x02, 0x00, char(0xE4), 0x04};
    stream.append(codepage, sizeof codepage);
    // Cells go out column by column; the .xlsx writer goes row by row.
    for (int column = 0; column < grid.ColCount(); ++column)
        for (int row = 0; row < grid.RowCount(); ++row) {
            const QString& text = grid.Cells(column, row);
            if (const auto number = CellNumber(text))
                WriteBiffNumber(stream, column, row, *number);
            else
                WriteBiffLabel(stream, column, row, text);
        }
    static const char eof[] = {0x0A, 0x00, 0x00, 0x00};
    stream.append(eof, sizeof eof);
    return stream;
}

void SaveGridAsBiffFile(const StringGrid& grid, const QString& path) {
    // The whole stream exists before the file is touched.
    WriteFileSafely(path, BiffWorksheet(grid));
}

void SaveGridAsXlsxFile(const StringGrid& grid, const QString& sheetName, const QString& path) {
    const XlsxWriterCalls* xlsx = XlsxWriter();
    if (!xlsx)
        throw QuvarError(UnableToWriteMessage(path) +
                         QStringLiteral(": the library that writes .xlsx files (libxlsxwriter) "
                                        "is not installed. Save it as an .xls file."));
    // The workbook is written to the temporary path, and the file at path changes only at commit.
    SafeFileReplace replace(path);
    const QByteArray temp = QFile::encodeName(replace.tempPath());
    // Cleared so that a failed open reports the system's reason, not a leftover one.
    errno = 0;
    std::unique_ptr<lxw_workbook, WorkbookCloser> workbook(xlsx->workbook_new(temp.constData()));
    if (!workbook)
        throw QuvarError(UnableToWriteMessage(path, errno));
    lxw_worksheet* sheet =
        xlsx->workbook_add_worksheet(workbook.get(), sheetName.toUtf8().constData());
    if (!sheet)
        throw QuvarError(UnableToWriteMessage(path));
    for (int row = 0; row < grid.RowCount(); ++row)
        for (int column = 0; column < grid.ColCount(); ++column) {
            const QString& text = grid.Cells(column, row);
            lxw_error error = LXW_NO_ERROR;
            if (const auto number = CellNumber(text))
                error = xlsx->worksheet_write_number(sheet, lxw_row_t(row), lxw_col_t(column),
                                                     *number, nullptr);
            else if (!text.isEmpty())
                error = xlsx->worksheet_write_string(sheet, lxw_row_t(row), lxw_col_t(column),
                                                     XlsxText(text).constData(), nullptr);
            if (error != LXW_NO_ERROR)
                throw QuvarError(UnableToWriteMessage(path) + QStringLiteral(": ") +
                                 QString::fromUtf8(xlsx->lxw_strerror(error)));
        }
    // The library's own text of a failed zip write names neither the file nor the cause
    // ("Zip generic error ZIP_ERRNO"): the system's reason says why.
    errno = 0;
    // Released first so the deleter does not close the workbook a second time. errno is read at
    // once, before another call can change it.
    const lxw_error closed = xlsx->workbook_close(workbook.release());
    const int error = errno;
    if (closed != LXW_NO_ERROR)
        throw QuvarError(error != 0 ? UnableToWriteMessage(path, error)
                                    : UnableToWriteMessage(path) + QStringLiteral(": ") +
                                          QString::fromUtf8(xlsx->lxw_strerror(closed)));
    // Only a workbook that closed without error replaces the file.
    replace.commit();
}

int ExcelVersion() {
    // Fixed at 12, which ProposedSpreadsheetExtension maps to ".xlsx".
    return 12;
}

QString ProposedSpreadsheetExtension(int version) {
    return version > 11 ? QStringLiteral(".xlsx") : QStringLiteral(".xls");
}

QString ReplaceExtension(const QString& name, const QString& extension) {
    const qsizetype slash = name.lastIndexOf(u'/');
    // Only a dot after the last '/' starts an extension: "dir.v2/data" becomes "dir.v2/data.xlsx".
    const qsizetype dot = name.lastIndexOf(u'.');
    return (dot > slash ? name.left(dot) : name) + extension;
}

SpreadsheetSaveTarget SpreadsheetSaveTargetFor(int version, const QString& chosen,
                                               SpreadsheetFormat chosenFilter) {
    const QString xls = QStringLiteral(".xls");
    const QString xlsx = QStringLiteral(".xlsx");
    // Version 0 allows only .xls, whatever the name or filter.
    if (version == 0)
        return {SpreadsheetFormat::Biff, ReplaceExtension(chosen, xls)};
    const QString suffix = QFileInfo(chosen).suffix().toLower();
    // A typed .xls or .xlsx suffix, in any letter case, overrides the filter. Any other suffix is
    // replaced: "report.csv" with the .xlsx filter becomes "report.xlsx".
    SpreadsheetFormat format = chosenFilter;
    if (suffix == u"xls")
        format = SpreadsheetFormat::Biff;
    else if (suffix == u"xlsx")
        format = SpreadsheetFormat::Xlsx;
    return {format, ReplaceExtension(chosen, format == SpreadsheetFormat::Biff ? xls : xlsx)};
}

/*
 * Keeps an ini file as its lines. The constructor splits the loaded text into a preamble and named
 * sections. Each line keeps its text as read and, when it sets a value, its key. Reads look for
 * the first case-insensitive match of section and then key. Writes rewrite that line in place or
 * append one, and Save joins everything back with CRLF through WriteFileSafely.
 */
#include "IniFile.h"

#include "Errors.h"
#include "NumberFormat.h"
#include "RegularFile.h"
#include "SafeFile.h"
#include "TextCodec.h"

#include <QFile>
#include <QFileInfo>

namespace {

bool SameName(const QString& a, const QString& b) {
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

} // namespace

IniFile::IniFile(const QString& path, Start start) : path_(path) {
    if (start == Start::Empty)
        return;
    const QFileInfo info(path);
    if (!info.exists())
        return;
    // A pipe or device would block or never end, and no settings file is that large.
    unreadable_ = true;
    if (!info.isFile() || info.size() > MaxFileBytes)
        return;
    QFile file;
    if (!OpenRegularFile(file, path))
        return;
    // Asking for one byte more than allowed catches a file that grew past the limit after it was
    // measured.
    const QByteArray bytes = file.read(MaxFileBytes + 1);
    if (file.error() != QFileDevice::NoError || bytes.size() > MaxFileBytes)
        return;
    unreadable_ = false;
    const QString text = DecodeText(bytes);
    Section* current = nullptr;
    // A lone carriage return ends a line too, as it does for the text codec: kept inside
    // a value it could never be written back, and every later save would be refused.
    QString unified = text;
    // CRLF is replaced first so that it counts as one line end, not two: "a\r\nb" gives two lines.
    unified.replace(QStringLiteral("\r\n"), QStringLiteral("\n")).replace(u'\r', u'\n');
    for (const QString& raw : unified.split(u'\n')) {
        const QString trimmed = raw.trimmed();
        if (trimmed.startsWith(u'[')) {
            const int close = trimmed.indexOf(u']');
            // The name runs from after '[' to the first ']', or to the end of the line when there
            // is none: "[ View ] x" gives "View".
            const QString name = trimmed.mid(1, close < 0 ? -1 : close - 1).trimmed();
            sections_.push_back(Section{name, {}});
            current = &sections_.back();
            continue;
        }
        Line line;
        // Only a line with '=' after its first character that is not a ';' comment gets a key,
        // taken as the trimmed text before the first '='; "  =x" still ends with an empty key.
        const int eq = raw.indexOf(u'=');
        if (eq > 0 && !trimmed.startsWith(u';'))
            line.key = raw.left(eq).trimmed();
        line.text = raw;
        (current ? current->lines : preamble_).push_back(line);
    }
    // The split leaves one empty line for the final line end; drop trailing blanks so
    // that a save does not grow the file.
    auto dropTrailingBlanks = [](std::vector<Line>& lines) {
        // A line with a key or a comment stops the loop, so only lines that are blank after
        // trimming are dropped.
        while (!lines.empty() && lines.back().key.isEmpty() &&
               lines.back().text.trimmed().isEmpty())
            lines.pop_back();
    };
    dropTrailingBlanks(preamble_);
    for (auto& section : sections_)
        dropTrailingBlanks(section.lines);
}

const IniFile::Section* IniFile::FindSection(const QString& name) const {
    // The first section of a name wins, and SectionFor picks it too, so keys under a later section
    // of the same name are never read or written.
    for (const auto& section : sections_)
        if (SameName(section.name, name))
            return &section;
    return nullptr;
}

IniFile::Section& IniFile::SectionFor(const QString& name) {
    for (auto& section : sections_)
        if (SameName(section.name, name))
            return section;
    sections_.push_back(Section{name, {}});
    return sections_.back();
}

std::optional<QString> IniFile::Value(const QString& section, const QString& key) const {
    const Section* found = FindSection(section);
    if (!found)
        return std::nullopt;
    for (const auto& line : found->lines) {
        if (!line.key.isEmpty() && SameName(line.key, key)) {
            const int eq = line.text.indexOf(u'=');
            // The value is everything after the first '=', trimmed and cut to MaxValueLength, so
            // "a=b=c" reads as "b=c".
            return line.text.mid(eq + 1).trimmed().left(MaxValueLength);
        }
    }
    return std::nullopt;
}

QString IniFile::ReadString(const QString& section, const QString& key, const QString& def) const {
    return Value(section, key).value_or(def.left(MaxValueLength));
}

int IniFile::ReadInteger(const QString& section, const QString& key, int def) const {
    const auto text = Value(section, key);
    if (!text)
        return def;
    return ParseInteger(*text).value_or(def);
}

bool IniFile::ReadBool(const QString& section, const QString& key, bool def) const {
    // A word such as "true" does not parse as an integer, so it gives def.
    return ReadInteger(section, key, def ? 1 : 0) != 0;
}

double IniFile::ReadFloat(const QString& section, const QString& key, double def) const {
    const auto text = Value(section, key);
    if (!text)
        return def;
    return ParseFloat(*text).value_or(def);
}

void IniFile::WriteString(const QString& section, const QString& key, const QString& value) {
    // An '=' in the key would move the key's end when read back, and a blank key could never be
    // found again.
    if (value.contains(u'\n') || value.contains(u'\r') || key.contains(u'=') ||
        key.trimmed().isEmpty())
        throw QuvarError(UnableToWriteMessage(path_));
    Section& target = SectionFor(section);
    const QString text = key + u'=' + value;
    // An existing line keeps its place and takes the new spelling of the key; a new key goes to
    // the end of the section.
    for (auto& line : target.lines) {
        if (!line.key.isEmpty() && SameName(line.key, key)) {
            line.text = text;
            return;
        }
    }
    target.lines.push_back(Line{key, text});
}

void IniFile::WriteInteger(const QString& section, const QString& key, int value) {
    WriteString(section, key, QString::number(value));
}

void IniFile::WriteBool(const QString& section, const QString& key, bool value) {
    WriteString(section, key, value ? QStringLiteral("1") : QStringLiteral("0"));
}

void IniFile::WriteFloat(const QString& section, const QString& key, double value) {
    WriteString(section, key, FormatGeneral(value));
}

QStringList IniFile::Sections() const {
    QStringList names;
    for (const auto& section : sections_)
        names << section.name;
    return names;
}

void IniFile::Save() const {
    // Start::Empty leaves this false, so only a file that existed but failed to load is refused.
    if (unreadable_)
        throw QuvarError(UnableToWriteMessage(path_));
    QString text;
    for (const auto& line : preamble_)
        text += line.text + QStringLiteral("\r\n");
    for (const auto& section : sections_) {
        text += u'[' + section.name + QStringLiteral("]\r\n");
        for (const auto& line : section.lines)
            text += line.text + QStringLiteral("\r\n");
    }
    WriteFileSafely(path_, EncodeText(text));
}

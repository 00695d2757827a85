#pragma once
// The outside programs that read our files as users do (exiftool, rdjpgcom, tiffinfo,
// ffprobe, ffmpeg, Python's readers), run on a file and read back.

#include <QByteArray>
#include <QProcess>
#include <QStandardPaths>
#include <QString>
#include <QStringList>

#include <map>
#include <optional>

namespace quvartest {

// The tool's standard output as it printed it, or nothing when the tool is not installed;
// empty when it did not finish within 30 s.
inline std::optional<QByteArray> RunTool(const QString& tool, const QStringList& arguments) {
    const QString path = QStandardPaths::findExecutable(tool);
    if (path.isEmpty())
        return std::nullopt;
    QProcess process;
    process.start(path, arguments);
    if (!process.waitForFinished(30000))
        return QByteArray();
    return process.readAllStandardOutput();
}

// A Python 3 that imports `module`, or an empty string. The system's own comes first: the
// packages scripts/install-deps installs are its, and a pyenv, conda or virtual environment
// first on PATH would lack them.
inline QString PythonWith(const QString& module) {
    static std::map<QString, QString> found;
    const auto known = found.find(module);
    if (known != found.end())
        return known->second;
    QString python;
    for (const QString& candidate :
         {QStringLiteral("/usr/bin/python3"), QStandardPaths::findExecutable("python3")}) {
        if (candidate.isEmpty())
            continue;
        QProcess probe;
        probe.start(candidate, {QStringLiteral("-c"), QStringLiteral("import ") + module});
        if (probe.waitForFinished(30000) && probe.exitStatus() == QProcess::NormalExit &&
            probe.exitCode() == 0) {
            python = candidate;
            break;
        }
    }
    found[module] = python;
    return python;
}

} // namespace quvartest

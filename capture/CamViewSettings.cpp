/*
 * Loads and saves the preview window's settings in "CamView.ini" and in one device file per
 * camera, both through IniFile. Loading reads every key with its default and then pulls
 * out-of-range values back to usable ones. Saving starts each file empty and writes every key, so
 * any key not written here is gone after a save. The two files share ReadVideoKeys and
 * WriteVideoKeys, so the capture size and fitting keep the same keys in both. DeviceFilePath names
 * the per-camera file for both the write and the read.
 */
#include "CamViewSettings.h"

#include "platform/FileMove.h"
#include "platform/IniFile.h"
#include "settings/SettingsUtilities.h"
#include "video/RecordingSettings.h"

#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>

#include <exception>

namespace {

const QString Device = QStringLiteral("Device");
const QString Video = QStringLiteral("Video");
const QString Avi = QStringLiteral("AVI");
const QString Directories = QStringLiteral("Directories");
const QString Files = QStringLiteral("Files");
const QString Sound = QStringLiteral("Sound");
const QString Misc = QStringLiteral("Misc");
const QString Hardware = QStringLiteral("Hardware");
const QString HardWare = QStringLiteral("HardWare"); // the same section: names ignore case
const QString Server = QStringLiteral("TCPIPServer");
const QString Warnings = QStringLiteral("Warnings");

// The file cannot hold a line break in a value (it would end the value there, so the write
// is refused); a pasted one must not stop every later save, so it is kept as a blank.
QString OneLine(const QString& text) {
    // "\r\n" is replaced before the lone characters, so a Windows break becomes one blank, not
    // two: "a\r\nb" gives "a b".
    QString line = text;
    line.replace(QStringLiteral("\r\n"), QStringLiteral(" "))
        .replace(u'\r', u' ')
        .replace(u'\n', u' ');
    return line;
}

// A hand-edited size below 1 would give an empty capture format.
void KeepSizeUsable(TCamViewFields& fields) {
    // Either side below 1 resets both, so Width=0 with Height=720 reads as 640 x 480, not 640 x
    // 720.
    if (fields.VideoWidth < 1 || fields.VideoHeight < 1) {
        fields.VideoWidth = 640;
        fields.VideoHeight = 480;
    }
}

// Both files are read with these keys, so whichever file is read last decides the size and the
// fitting.
void ReadVideoKeys(const IniFile& ini, TCamViewFields& fields) {
    fields.VideoWidth = ini.ReadInteger(Video, QStringLiteral("Width"), 640);
    fields.VideoHeight = ini.ReadInteger(Video, QStringLiteral("Height"), 480);
    fields.FitToPreviewWindow = ini.ReadBool(Video, QStringLiteral("FitToPreviewWindow"), false);
    KeepSizeUsable(fields);
}

void WriteVideoKeys(IniFile& ini, const TCamViewFields& fields) {
    ini.WriteInteger(Video, QStringLiteral("Width"), fields.VideoWidth);
    ini.WriteInteger(Video, QStringLiteral("Height"), fields.VideoHeight);
    ini.WriteBool(Video, QStringLiteral("FitToPreviewWindow"), fields.FitToPreviewWindow);
}

} // namespace

// Opens the file for this one key only, without filling a TCamViewFields.
bool CommandServerRunsAtStart(const QString& programFolder) {
    return IniFile(programFolder + QLatin1String(CamViewIniName))
        .ReadBool(Server, QStringLiteral("ServerRunning"), false);
}

void LoadCamViewSettings(TCamViewFields& f, const QString& programFolder) {
    const IniFile ini(programFolder + QLatin1String(CamViewIniName));
    // Set whatever the file holds; SaveCamViewSettings likewise always writes it as false.
    f.UseDeviceDefaultSettings = false;
    f.CurrentDevice = ini.ReadString(Device, QStringLiteral("Video"), QString());
    f.UseDeviceName = ini.ReadBool(Device, QStringLiteral("UseDeviceName"), false);
    ReadVideoKeys(ini, f);
    // The [AVI] keys fill the inherited TRecordingSettings part of the fields.
    f.UseNormalVideo = ini.ReadBool(Avi, QStringLiteral("UseNormalVideo"), true);
    f.CompressorInUse = ini.ReadInteger(Avi, QStringLiteral("CompressorInUse"), 0);
    f.VideoSize = ini.ReadInteger(Avi, QStringLiteral("VideoSize"), 0);
    f.NVFPS = ini.ReadInteger(Avi, QStringLiteral("NVFPS"), 2);
    f.TLFPS = ini.ReadInteger(Avi, QStringLiteral("TLFPS"), 2);
    f.NVTimeLimit = ini.ReadInteger(Avi, QStringLiteral("NVTimeLimit"), 10);
    f.TLTimeLimit = ini.ReadInteger(Avi, QStringLiteral("TLTimeLimit"), 10);
    f.TimeUnits = ini.ReadInteger(Avi, QStringLiteral("TimeUnits"), 0);
    f.TLInterval = ini.ReadInteger(Avi, QStringLiteral("TLInterval"), 2);
    f.AVIDir = ini.ReadString(Avi, QStringLiteral("AVIDir"), QString());
    f.AVINr = ini.ReadInteger(Avi, QStringLiteral("AVINr"), 0);
    f.ImageExtention = ini.ReadInteger(Files, QStringLiteral("ImageExtention"), 1);
    if (f.ImageExtention < 0 || f.ImageExtention > 3)
        f.ImageExtention = 1; // a snapshot must have a type the writer knows
    f.CaptureFileType = ini.ReadInteger(Files, QStringLiteral("CaptureFileType"), 0);
    f.CaptureNr = ini.ReadInteger(Files, QStringLiteral("CaptureNr"), 0);
    // A counter outside 0 to 99999 restarts at 0; for example, 100000 reads as 0.
    if (f.CaptureNr < 0 || f.CaptureNr > 99999)
        f.CaptureNr = 0;
    f.Prefix = ini.ReadString(Files, QStringLiteral("Prefix"), QStringLiteral("Snapshot"));
    f.NameBoxIndex = ini.ReadInteger(Files, QStringLiteral("NameBoxIndex"), 0);
    // Read after [Video] FitToPreviewWindow, so this key decides.
    f.FitToPreviewWindow = ini.ReadBool(Files, QStringLiteral("CaptureMaxSize"), false);
    f.SnapshotWarning = ini.ReadBool(Files, QStringLiteral("SnapshotWarning"), false);
    f.SoundEnabled = ini.ReadBool(Sound, QStringLiteral("SoundEnabled"), false);
    f.ShowPanelRight = ini.ReadBool(Misc, QStringLiteral("ShowPanelRight"), false);
    f.UseHardwareTrigger = ini.ReadBool(Hardware, QStringLiteral("UseHardwareTrigger"), false);
    f.PortNumber = ini.ReadInteger(HardWare, QStringLiteral("PortNumber"), 0);
    f.PortLine = ini.ReadInteger(HardWare, QStringLiteral("PortLine"), 0);
    f.PortHigh = ini.ReadInteger(HardWare, QStringLiteral("PortHigh"), 0);
    f.PortActive = ini.ReadBool(Hardware, QStringLiteral("PortActive"), false);
    f.ServerRunning = ini.ReadBool(Server, QStringLiteral("ServerRunning"), false);
    f.TCPIPPort = ini.ReadInteger(Server, QStringLiteral("TCPIPPort"), 2500);
    f.TCPIPCommand =
        ini.ReadString(Server, QStringLiteral("TCPIPCommand"), QStringLiteral("QUVAR_SNAP"));
    f.WarningOnResize = ini.ReadBool(Warnings, QStringLiteral("WarningOnResize"), true);

    // A folder that no longer exists is cleared first, so a stale path and a missing key both end
    // at DefaultAviFolder().
    if (!f.AVIDir.isEmpty() && !QFileInfo(f.AVIDir).isDir())
        f.AVIDir.clear();
    if (f.AVIDir.isEmpty())
        f.AVIDir = DefaultAviFolder();
}

void SaveCamViewSettings(const TCamViewFields& f, const QString& programFolder) {
    // Begun empty: only the keys written below survive the save.
    IniFile ini(programFolder + QLatin1String(CamViewIniName), IniFile::Start::Empty);
    ini.WriteBool(Device, QStringLiteral("UseDeviceDefaultSettings"), false);
    ini.WriteString(Device, QStringLiteral("Video"), OneLine(f.CurrentDevice));
    ini.WriteBool(Device, QStringLiteral("UseDeviceName"), f.UseDeviceName);
    // The device file's failure is reported after "CamView.ini" has been written: the
    // counters and recording settings must not be lost with one camera's size.
    std::exception_ptr deviceFileFailure;
    // The device file is written before the main file is saved; its exception is held here so the
    // main file is still written.
    try {
        WriteDeviceFile(f, programFolder);
    } catch (...) {
        deviceFileFailure = std::current_exception();
    }
    // The same size and fitting also go to the device file, through WriteDeviceFile above.
    WriteVideoKeys(ini, f);
    ini.WriteBool(Avi, QStringLiteral("UseNormalVideo"), f.UseNormalVideo);
    ini.WriteInteger(Avi, QStringLiteral("CompressorInUse"), f.CompressorInUse);
    ini.WriteInteger(Avi, QStringLiteral("VideoSize"), f.VideoSize);
    ini.WriteInteger(Avi, QStringLiteral("NVFPS"), f.NVFPS);
    ini.WriteInteger(Avi, QStringLiteral("TLFPS"), f.TLFPS);
    ini.WriteInteger(Avi, QStringLiteral("NVTimeLimit"), f.NVTimeLimit);
    ini.WriteInteger(Avi, QStringLiteral("TLTimeLimit"), f.TLTimeLimit);
    ini.WriteInteger(Avi, QStringLiteral("TimeUnits"), f.TimeUnits);
    ini.WriteInteger(Avi, QStringLiteral("TLInterval"), f.TLInterval);
    ini.WriteString(Avi, QStringLiteral("AVIDir"), OneLine(f.AVIDir));
    ini.WriteInteger(Avi, QStringLiteral("AVINr"), f.AVINr);
    // [Directories] FromCameraDir is read by nobody any more: not written.
    ini.WriteInteger(Files, QStringLiteral("ImageExtention"), f.ImageExtention);
    ini.WriteInteger(Files, QStringLiteral("CaptureFileType"), f.CaptureFileType);
    ini.WriteInteger(Files, QStringLiteral("CaptureNr"), f.CaptureNr);
    ini.WriteString(Files, QStringLiteral("Prefix"), OneLine(f.Prefix));
    ini.WriteInteger(Files, QStringLiteral("NameBoxIndex"), f.NameBoxIndex);
    // Written under [Files] as well as [Video], because LoadCamViewSettings lets this key decide.
    ini.WriteBool(Files, QStringLiteral("CaptureMaxSize"), f.FitToPreviewWindow);
    ini.WriteBool(Files, QStringLiteral("SnapshotWarning"), f.SnapshotWarning);
    ini.WriteBool(Sound, QStringLiteral("SoundEnabled"), f.SoundEnabled);
    ini.WriteBool(Misc, QStringLiteral("ShowPanelRight"), f.ShowPanelRight);
    ini.WriteBool(Hardware, QStringLiteral("UseHardwareTrigger"), f.UseHardwareTrigger);
    ini.WriteInteger(HardWare, QStringLiteral("PortNumber"), f.PortNumber);
    ini.WriteInteger(HardWare, QStringLiteral("PortLine"), f.PortLine);
    ini.WriteInteger(HardWare, QStringLiteral("PortHigh"), f.PortHigh);
    ini.WriteBool(Hardware, QStringLiteral("PortActive"), f.PortActive);
    ini.WriteBool(Server, QStringLiteral("ServerRunning"), f.ServerRunning);
    ini.WriteInteger(Server, QStringLiteral("TCPIPPort"), f.TCPIPPort);
    ini.WriteString(Server, QStringLiteral("TCPIPCommand"), OneLine(f.TCPIPCommand));
    ini.WriteBool(Warnings, QStringLiteral("WarningOnResize"), f.WarningOnResize);
    ini.Save();
    // A device file failure is rethrown only once the main file has been saved.
    if (deviceFileFailure)
        std::rethrow_exception(deviceFileFailure);
}

QString DeviceFilePath(const QString& programFolder, const QString& deviceName) {
    QString name = deviceName;
    SanitizeFileName(name);
    const QString extension = QStringLiteral(".dat");
    // The limit is in encoded bytes for the folder's file system, with "." standing for an empty
    // folder. programFolder is joined without a separator, so it is expected to end with one.
    const int limit = FileNameLimit(programFolder.isEmpty() ? QStringLiteral(".") : programFolder);
    if (QFile::encodeName(name + extension).size() <= limit)
        return programFolder + name + extension;
    // Too long for a file name: cut, with a digest of the whole name so that cameras whose
    // names differ only beyond the cut keep files of their own.
    const QString tag =
        u'~' +
        QString::fromLatin1(QCryptographicHash::hash(deviceName.toUtf8(), QCryptographicHash::Sha1)
                                .toHex()
                                .left(16)) +
        extension;
    // The tag is "~", 16 hex digits and ".dat", 21 bytes in all; with a limit of 255, the name is
    // cut to at most 234 encoded bytes.
    const qsizetype room = limit - QFile::encodeName(tag).size();
    // The name is shortened one UTF-16 unit at a time until it fits, or two at a time when the
    // last unit is a low surrogate, so a surrogate pair is never split.
    while (!name.isEmpty() && QFile::encodeName(name).size() > room)
        name.chop(name.size() >= 2 && name.back().isLowSurrogate() ? 2 : 1);
    return programFolder + name + tag;
}

void WriteDeviceFile(const TCamViewFields& f, const QString& programFolder) {
    // With no camera there is no device file to write.
    if (f.CurrentDevice.isEmpty())
        return;
    IniFile ini(DeviceFilePath(programFolder, f.CurrentDevice), IniFile::Start::Empty);
    ini.WriteString(Device, QStringLiteral("Video"), OneLine(f.CurrentDevice));
    WriteVideoKeys(ini, f);
    // A rate of 0 means none was chosen, so the key is left out, and a later read gives 0.
    if (f.VideoFrameRate > 0)
        ini.WriteFloat(Video, QStringLiteral("FrameRate"), f.VideoFrameRate);
    ini.Save();
}

void ReadDeviceFile(TCamViewFields& f, const QString& programFolder, const QString& deviceName) {
    if (deviceName.isEmpty())
        return;
    const IniFile ini(DeviceFilePath(programFolder, deviceName));
    ReadVideoKeys(ini, f);
    // A rate the capture control would not keep is no rate: the camera's is used.
    const double rate = ini.ReadFloat(Video, QStringLiteral("FrameRate"), 0);
    // A missing key or an out-of-range rate sets 0: 60 and 0.5 both read as 0, and 30 reads as 30.
    f.VideoFrameRate = rate >= 1 && rate <= 50 ? rate : 0;
}

/*
 * Tests the preview window's TCP command server against a fake camera, a fake serial port and
 * scripted message boxes, all in temporary folders. A settings file written before the window is
 * created decides whether the server listens and on which port. Local clients send text: when the
 * camera previews and the text contains the configured command, one snapshot is taken and its path
 * goes back to the client connected longest; otherwise a fixed reply goes back to the sender.
 * StartCamera must run before any test that expects a path, and Connect waits for the server to
 * count the new client so that arrival order is known. RemotePage adds the options dialog and
 * checks what its OK button applies: the port, the command, the server switch and the serial
 * trigger line.
 */
#include "CaptureTestSupport.h"
#include "RemoteClient.h"

#include "capture/CamViewSettings.h"
#include "capture/RemoteCommands.h"
#include "capture/Snapshots.h"
#include "capture/VideoCapture.h"
#include "capture/ui/CamViewMain.h"
#include "capture/ui/OptionsDialog.h"
#include "measure/ui/ApplicationWindows.h"
#include "platform/TextCodec.h"
#include "support/FakeSerialPort.h"
#include "support/ScopedProgramFolder.h"
#include "support/ScriptedPrompts.h"

#include <QAbstractButton>
#include <QAction>
#include <QButtonGroup>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace {

// Writes a "CamView.ini" whose server runs (or not) on port.
void WriteServerSettings(const QString& programFolder, bool running, int port) {
    // Only the server switch and the port are set here; the folder is handed on with a trailing
    // slash.
    TCamViewFields fields;
    fields.ServerRunning = running;
    fields.TCPIPPort = port;
    SaveCamViewSettings(fields, programFolder + "/");
}

// The preview window over a fake camera, its server started at creation from the settings
// file, clients on a real local socket.
class RemoteWindow : public ::testing::Test {
protected:
    void SetUp() override {
        // The settings must be on disk before the window exists, because the server is started
        // from them when the window is created.
        port = FreeTcpPort();
        WriteServerSettings(program.path(), true, port);
        window = std::make_unique<TCamViewMain>();
        // Snapshots go to the temporary photos folder, which is where PathOf looks for them.
        window->SnapshotFolder = photos.path();
        // On failure the status panel text is printed, since that is where a listen error is
        // shown.
        ASSERT_TRUE(window->ServerSocket->IsListening())
            << window->StatusPanel1->text().toStdString();
    }
    // The window is destroyed before the fakes and temporary folders it uses are torn down.
    void TearDown() override { window.reset(); }
    void StartCamera() {
        window->FormShow();
        // The first entry of the device menu is the fake camera; the menu also holds a disconnect
        // entry.
        QAction* item = window->SelectVideoDevice->actions().value(0);
        ASSERT_NE(item, nullptr);
        window->SelectDeviceClick(item);
        ASSERT_TRUE(window->VideoCapture().Previewing());
        // Waiting for a first frame ensures that a snapshot has something to grab.
        ASSERT_TRUE(
            quvartest::WaitFor([&] { return !window->VideoCapture().LatestFrame().isNull(); }));
    }
    // Connects and waits until the server has taken the client in, so the order holds.
    std::unique_ptr<RemoteClient> Connect() {
        // The count is taken before connecting, so only a rise above it proves that this client
        // was accepted.
        const int before = window->ServerSocket->ConnectionCount();
        auto client = std::make_unique<RemoteClient>(window->TCPIPPort);
        EXPECT_TRUE(
            quvartest::WaitFor([&] { return window->ServerSocket->ConnectionCount() > before; }));
        return client;
    }
    // The file the window is expected to write for a given capture number, as a .jpg in the photos
    // folder.
    QString PathOf(int number) const { return photos.path() + "/" + FiveDigits(number) + ".jpg"; }
    // The server's reply is the path in the EncodeText form, with no line ending after it.
    QByteArray PathBytes(int number) const { return EncodeText(PathOf(number)); }

    ScriptedPrompts prompts;
    FakeSerialPort serial;
    FakeCameraScope cameras{"Cam"};
    QTemporaryDir program;
    // Declared after program, so the folder exists when it is made the program folder and is
    // restored before that folder is removed.
    ScopedProgramFolder programFolder{program.path()};
    QTemporaryDir photos;
    int port = 0;
    std::unique_ptr<TCamViewMain> window;
};

// Replies carry no terminator, so the tests append each expected reply to one buffer and compare
// the accumulated bytes.
const QByteArray NotRecognized = "Command not recognized";
const QByteArray NotPreviewing = "Camera is not previewing";

} // namespace

TEST_F(RemoteWindow, EachTextWithTheCommandTakesOneSnapshotAndGetsItsBarePath) {
    StartCamera();
    auto client = Connect();
    QByteArray expected;
    int number = 0;
    // The command matches anywhere in the text and only in its exact case: "xxQUVAR_SNAPyy"
    // counts, while the lower-case text sent below does not.
    for (const QByteArray text : {"QUVAR_SNAP", "QUVAR_SNAP\r\n", "xxQUVAR_SNAPyy"}) {
        client->Send(text);
        expected += PathBytes(number);
        EXPECT_EQ(client->ReceiveAtLeast(expected.size()), expected) << text.toStdString();
        // CaptureNr is one ahead of the number of the file just written: after file 0 it is 1.
        EXPECT_EQ(window->CaptureNr, number + 1) << text.toStdString();
        QImage written(PathOf(number));
        // The fake camera's frames are 640 by 480.
        EXPECT_EQ(written.size(), QSize(640, 480)) << text.toStdString();
        ++number;
    }
    client->Send("quvar_snap");
    expected += NotRecognized;
    EXPECT_EQ(client->ReceiveAtLeast(expected.size()), expected);
    EXPECT_EQ(window->CaptureNr, 3);
    // Tag is expected back at 0 once every command has been answered, as it is after the failed
    // snapshots further down.
    EXPECT_EQ(window->ServerSocket->Tag, 0);
}

// No StartCamera here: every text, matching or not, gets the not-previewing reply, so the preview
// check comes before the command match.
TEST_F(RemoteWindow, WithoutAPreviewEveryTextGetsCameraIsNotPreviewing) {
    auto client = Connect();
    QByteArray expected;
    for (const QByteArray text : {"QUVAR_SNAP", "hello", "quvar_snap", "QUVAR_SNAP\n"}) {
        client->Send(text);
        expected += NotPreviewing;
        EXPECT_EQ(client->ReceiveAtLeast(expected.size()), expected) << text.toStdString();
    }
    EXPECT_EQ(window->CaptureNr, 0);
    EXPECT_TRUE(QDir(photos.path()).isEmpty());
}

// The preview window is made when first used, but a server set to run must answer from the
// program's start.
TEST(RemoteAtStart, AServerSetToRunAnswersBeforeThePreviewWindowIsOpened) {
    ScriptedPrompts prompts;
    FakeCameraScope cameras{"Cam"};
    QTemporaryDir program;
    ScopedProgramFolder programFolder{program.path()};
    const int port = FreeTcpPort();
    // Both settings are tried on the same port; the windows are destroyed at the end of each pass,
    // which frees the port for the next one.
    for (const bool running : {false, true}) {
        SCOPED_TRACE(running);
        WriteServerSettings(program.path(), running, port);
        CreateApplicationWindows({});
        RemoteClient client(port);
        // Only the running setting leaves a port to connect to.
        EXPECT_EQ(client.Connected(), running);
        if (running) {
            client.Send("QUVAR_SNAP");
            EXPECT_EQ(client.ReceiveAtLeast(NotPreviewing.size()), NotPreviewing);
        }
        // A running server makes the preview window exist at start; with the server off it is
        // still not made.
        EXPECT_EQ(CamViewMain.IfMade() != nullptr, running);
        DestroyApplicationWindows();
    }
}

TEST_F(RemoteWindow, ThePathGoesToTheClientConnectedLongest) {
    StartCamera();
    auto a = Connect();
    auto b = Connect();
    b->Send("QUVAR_SNAP");
    // B sent the command, but A has been connected longer, so A gets the path.
    EXPECT_EQ(a->ReceiveAtLeast(PathBytes(0).size()), PathBytes(0));
    // Pumping events for 200 ms gives any stray reply to B time to arrive before checking that
    // none did.
    PumpFor(200);
    EXPECT_TRUE(b->Received().isEmpty());
    // A goes: B is now the client connected longest.
    a.reset();
    // After A leaves, the count must fall to 1 before B becomes the longest-connected client and
    // gets its own path.
    EXPECT_TRUE(quvartest::WaitFor([&] { return window->ServerSocket->ConnectionCount() == 1; }));
    b->Send("QUVAR_SNAP");
    EXPECT_EQ(b->ReceiveAtLeast(PathBytes(1).size()), PathBytes(1));
}

TEST_F(RemoteWindow, AnEmptyCommandNeverMatches) {
    StartCamera();
    // The empty string is contained in every text, yet an empty command must match nothing: the
    // reply is "not recognized" and no snapshot is taken.
    window->TCPIPCommand.clear();
    window->RestartServer();
    auto client = Connect();
    client->Send("QUVAR_SNAP");
    EXPECT_EQ(client->ReceiveAtLeast(NotRecognized.size()), NotRecognized);
    EXPECT_EQ(window->CaptureNr, 0);
}

TEST_F(RemoteWindow, JunkAndSilentClientsLeaveTheServerAnsweringOthers) {
    StartCamera();
    auto asker = Connect();
    auto silent = Connect();
    auto junk = Connect();
    const qsizetype junkSize = 10 * 1024 * 1024;
    // 10 MiB of junk, far more than one read of at most TCommandServer::MaxReadBytes.
    junk->Send(QByteArray(junkSize, 'x'));
    asker->Send("QUVAR_SNAP");
    auto other = Connect();
    other->Send("hello");
    // The wait allows up to 20 s for the asker and the other client to be answered and for all the
    // junk to leave the client.
    const bool answered = quvartest::WaitFor(
        [&] {
            return asker->Received().size() >= PathBytes(0).size() &&
                   other->Received().size() >= NotRecognized.size() &&
                   junk->Socket().bytesToWrite() == 0;
        },
        20000);
    ASSERT_TRUE(answered);
    PumpFor(200); // the last replies to the junk
    EXPECT_EQ(asker->Received(), PathBytes(0));
    EXPECT_EQ(other->Received(), NotRecognized);
    // A client that sends nothing is never replied to.
    EXPECT_TRUE(silent->Received().isEmpty());
    // Each read of at most the bound was judged by itself: one reply per read.
    const QByteArray replies = junk->Received();
    // Each junk read gets one "not recognized". For 10 MiB to be covered, reads times the bound
    // must reach the junk size; fewer replies would mean some read took more than the bound.
    const qsizetype reads = replies.size() / NotRecognized.size();
    EXPECT_EQ(replies, NotRecognized.repeated(reads));
    EXPECT_GE(reads * TCommandServer::MaxReadBytes, junkSize);
}

TEST_F(RemoteWindow, AClientThatFloodsDuringItsOwnSnapshotIsStillReadInBoundedReads) {
    StartCamera();
    auto flood = Connect();
    const qsizetype junkSize = 10 * 1024 * 1024;
    int grabs = 0;
    auto original = window->VideoCapture().OnBitmapGrabbed;
    // Only the first grab blocks, until the flood's bytes are all sent, so the junk reaches the
    // server while the snapshot is still pending.
    window->VideoCapture().OnBitmapGrabbed = [&](const TCapturedBitmap& bitmap) {
        if (grabs++ == 0) // while the snapshot waits, the rest of the flood comes in
            quvartest::WaitFor([&] { return flood->Socket().bytesToWrite() == 0; }, 10000);
        original(bitmap);
    };
    // The command and the junk come in one send, so the first read holds both the command and the
    // start of the junk.
    flood->Send("QUVAR_SNAP" + QByteArray(junkSize, 'x'));
    ASSERT_TRUE(quvartest::WaitFor([&] { return flood->Socket().bytesToWrite() == 0; }, 20000));
    PumpFor(200);
    // One grab: junk that arrives after the command never starts a second snapshot.
    EXPECT_EQ(grabs, 1);
    // The path once, and one reply for each read of the junk, each of at most the bound.
    QByteArray replies = flood->Received();
    const qsizetype at = replies.indexOf(PathBytes(0));
    ASSERT_GE(at, 0);
    replies.remove(at, PathBytes(0).size());
    const qsizetype reads = replies.size() / NotRecognized.size();
    EXPECT_EQ(replies, NotRecognized.repeated(reads));
    // reads + 1, because the read that carried the command is answered with the path rather than
    // "not recognized", yet it also took up to the bound of junk.
    EXPECT_GE((reads + 1) * TCommandServer::MaxReadBytes, junkSize);
}

TEST_F(RemoteWindow, AClientThatEndsItsInputGetsThePathAndThenTheEnd) {
    StartCamera();
    // As "printf QUVAR_SNAP | nc -q 2 localhost 2500": the command, then the end of input.
    RawClient client(window->TCPIPPort);
    ASSERT_TRUE(client.Connected());
    // The client half-closes after the command; the server must still send the path, then close
    // its side, leaving no connections.
    client.SendAndEnd("QUVAR_SNAP");
    EXPECT_EQ(client.ReceiveToEnd(), PathBytes(0));
    EXPECT_TRUE(client.Ended());
    EXPECT_EQ(window->ServerSocket->ConnectionCount(), 0);
    // Without a command it gets its reply and the end at once.
    RawClient other(window->TCPIPPort);
    other.SendAndEnd("hello");
    // With no command, the reply and the close come at once.
    EXPECT_EQ(other.ReceiveToEnd(), NotRecognized);
    EXPECT_TRUE(other.Ended());
}

TEST_F(RemoteWindow, ACommandDuringTheSnapshotIsAnsweredAfterIt) {
    StartCamera();
    auto a = Connect();
    auto b = Connect();
    int grabs = 0;
    auto original = window->VideoCapture().OnBitmapGrabbed;
    window->VideoCapture().OnBitmapGrabbed = [&](const TCapturedBitmap& bitmap) {
        // While the first snapshot waits for a frame, B's command arrives and must be queued;
        // Waiting() reaching 1 shows it was held rather than dropped.
        if (grabs++ == 0) { // the first snapshot waits for this frame
            b->Send("QUVAR_SNAP");
            EXPECT_TRUE(quvartest::WaitFor([&] { return window->ServerSocket->Waiting() == 1; }));
        }
        original(bitmap);
    };
    a->Send("QUVAR_SNAP");
    const QByteArray both = PathBytes(0) + PathBytes(1);
    // Both paths go to A, the client connected longest, and B receives nothing.
    EXPECT_EQ(a->ReceiveAtLeast(both.size()), both);
    EXPECT_EQ(grabs, 2);
    EXPECT_EQ(window->CaptureNr, 2);
    EXPECT_TRUE(QFile::exists(PathOf(1)));
    EXPECT_TRUE(b->Received().isEmpty());
}

TEST_F(RemoteWindow, DeclinedOverwriteStillAnswersAndAFailedSnapshotNeverAnswersLater) {
    StartCamera();
    auto client = Connect();
    {
        QFile old(PathOf(0));
        ASSERT_TRUE(old.open(QIODevice::WriteOnly));
        // A 3-byte file stands where the first snapshot will be written.
        old.write("old");
    }
    // The scripted answer declines the overwrite: the path is still sent and CaptureNr still
    // advances, but the old 3 bytes stay.
    prompts.answers.push_back(Answer::No);
    client->Send("QUVAR_SNAP");
    QByteArray expected = PathBytes(0);
    EXPECT_EQ(client->ReceiveAtLeast(expected.size()), expected);
    EXPECT_EQ(QFileInfo(PathOf(0)).size(), 3);
    EXPECT_EQ(window->CaptureNr, 1);

    // A snapshot that raises (its folder is gone) and one that is refused (no folder):
    // no reply, and a snapshot taken later from the keyboard answers nobody.
    for (const QString& folder : {photos.path() + "/gone/away", QString()}) {
        const qsizetype shown = qsizetype(prompts.shown.size());
        window->SnapshotFolder = folder;
        client->Send("QUVAR_SNAP");
        // A new message box shows that the failure has been handled; the client gets no reply for
        // it.
        EXPECT_TRUE(quvartest::WaitFor([&] { return qsizetype(prompts.shown.size()) > shown; }));
        EXPECT_EQ(window->ServerSocket->Tag, 0);
        window->SnapshotFolder = photos.path();
        // The F1 snapshot must answer nobody, so the failed remote request is not left pending.
        QTest::keyRelease(window.get(), Qt::Key_F1);
        PumpFor(100);
        EXPECT_EQ(client->Received(), expected) << folder.toStdString();
    }
    // The failed write names the file and the system's reason.
    EXPECT_EQ(prompts.Texts()
                  .filter(QRegularExpression("^Failed to write '.*/gone/away/.*': No such file or "
                                             "directory$"))
                  .size(),
              1)
        << prompts.Texts().join("|").toStdString();
    // An empty folder gives its own message rather than a write failure.
    EXPECT_EQ(prompts.Texts().filter("No photo folder").size(), 1);
    EXPECT_TRUE(QFile::exists(PathOf(1))); // the key's snapshot
    client->Send("QUVAR_SNAP");
    // A later remote command is answered again, with the path for the current CaptureNr, so the
    // server keeps working after the failures.
    expected += PathBytes(window->CaptureNr);
    EXPECT_EQ(client->ReceiveAtLeast(expected.size()), expected);
}

// A client repeats the command while the snapshot folder is gone (as a full disk fails):
// one error box, not one for each command.
TEST_F(RemoteWindow, ABurstOfCommandsThatFailShowsOneBox) {
    StartCamera();
    RawClient client(window->TCPIPPort);
    ASSERT_TRUE(quvartest::WaitFor([&] { return window->ServerSocket->ConnectionCount() == 1; }));
    window->SnapshotFolder = photos.path() + "/gone/away";
    // Each box stays open for 400 ms while events are pumped, so commands keep arriving during it.
    prompts.WhileShown = [](const ShownPrompt&) { QTest::qWait(400); }; // the user reads it
    // Another program: it goes on sending while the box is open.
    std::thread sender([&client] {
        for (int i = 0; i < 20; ++i) {
            client.Send("QUVAR_SNAP");
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    });
    PumpFor(1500);
    sender.join();
    PumpFor(500);
    // Only one write-failure box for the whole burst, and afterwards nothing is queued and no
    // snapshot is running.
    EXPECT_EQ(prompts.Texts().filter("Failed to write").size(), 1)
        << prompts.Texts().join("|").toStdString();
    EXPECT_EQ(window->ServerSocket->Waiting(), 0);
    EXPECT_FALSE(window->ServerSocket->SnapshotRunning());
}

TEST_F(RemoteWindow, ClosingTheWindowClosesTheSerialPort) {
    // OpenComPort goes to the fake serial port; closing the window must close it exactly once.
    ASSERT_TRUE(OpenComPort(1));
    window->close();
    EXPECT_FALSE(serial.IsOpen());
    EXPECT_EQ(serial.closes, 1);
}

TEST(RemoteWindowCreation, APortThatCannotListenLeavesTheWindowWholeAndSaysSo) {
    ScriptedPrompts prompts;
    FakeCameraScope cameras{"Cam"};
    QTemporaryDir program;
    ScopedProgramFolder programFolder(program.path());
    QTcpServer taken;
    // Port 0 lets the system pick a free port, which `taken` then holds, so the window cannot
    // listen on it.
    ASSERT_TRUE(taken.listen(QHostAddress::AnyIPv4, 0));
    WriteServerSettings(program.path(), true, taken.serverPort());
    {
        TCamViewMain window;
        EXPECT_FALSE(window.ServerSocket->IsListening());
        EXPECT_TRUE(window.StatusPanel1->text().contains(
            QStringLiteral("cannot listen on port %1").arg(taken.serverPort())))
            << window.StatusPanel1->text().toStdString();
        // At creation the listen failure appears only in the status panel, never in a message box,
        // and the device menu still fills.
        EXPECT_TRUE(prompts.shown.empty());
        window.FormShow();
        EXPECT_EQ(window.SelectVideoDevice->actions().size(), 2); // Cam, Disconnect Camera
    }
    // Off in the settings: nobody listens.
    WriteServerSettings(program.path(), false, FreeTcpPort());
    {
        TCamViewMain window;
        EXPECT_FALSE(window.ServerSocket->IsListening());
    }
}

namespace {

// The "Remote" page of the settings dialog over the window.
class RemotePage : public RemoteWindow {
protected:
    void SetUp() override {
        RemoteWindow::SetUp();
        // The dialog is shown over the window so that it loads the window's current values.
        dialog = std::make_unique<TOptionsDlg>(window.get());
        dialog->FormShow();
    }
    void TearDown() override {
        dialog.reset();
        RemoteWindow::TearDown();
    }
    // Sets the trigger controls: the COM box text, the line button by its id, and the RTS and DTR
    // boxes.
    void Trigger(const QString& com, int line, bool rts, bool dtr) {
        dialog->UseTrigger->setChecked(true);
        dialog->COMEdit->setText(com);
        dialog->COMGroup->button(line)->setChecked(true);
        dialog->RTSbox->setChecked(rts);
        dialog->DTRbox->setChecked(dtr);
    }
    std::unique_ptr<TOptionsDlg> dialog;
};

} // namespace

TEST_F(RemotePage, AddressLabelShowsAddressAndHostOrTheError) {
    // The server runs (from the settings file): the box is set and the label filled.
    EXPECT_TRUE(dialog->RunServer->isChecked());
    QString host, address, error;
    // The expected label depends on whether the local address can be found on this machine:
    // "address;  host" with two spaces, or one box showing the error.
    if (GetLocalHostAddress(host, address, error)) {
        EXPECT_EQ(dialog->TCPIPAddress->text(), address + ";  " + host);
        EXPECT_TRUE(prompts.shown.empty());
    } else {
        ASSERT_EQ(prompts.shown.size(), 1u); // once, though the box changed state
        EXPECT_EQ(prompts.shown[0].text, error);
    }
    dialog->RunServer->setChecked(false);
    // With the server off, the label shows the placeholder.
    EXPECT_EQ(dialog->TCPIPAddress->text(), "---; ---");
}

TEST_F(RemotePage, OkRestartsTheServerAndAPortBoxWithoutATcpPortKeepsTheOldPort) {
    auto client = Connect();
    // Each text is either not a number or outside 1 to 65535; OK is still accepted, the old port
    // stays, the box is reset to it, and the server listens again.
    for (const char* bad : {"abc", "", "0", "65536", "-5"}) {
        dialog->TCPIPport->setText(bad);
        dialog->OKBtnClick();
        EXPECT_EQ(dialog->result(), QDialog::Accepted) << bad;
        EXPECT_EQ(window->TCPIPPort, port) << bad;
        EXPECT_EQ(dialog->TCPIPport->text(), QString::number(port)) << bad;
        EXPECT_TRUE(window->ServerSocket->IsListening()) << bad;
    }
    // Every restart dropped the clients.
    EXPECT_TRUE(quvartest::WaitFor([&] { return !client->Connected(); }));

    const int other = FreeTcpPort();
    dialog->TCPIPport->setText(QString::number(other));
    dialog->TCPIPCommand->setText("SNAP2");
    dialog->OKBtnClick();
    EXPECT_EQ(window->ServerSocket->Port(), other);
    EXPECT_EQ(window->TCPIPCommand, "SNAP2");
    StartCamera();
    auto second = Connect();
    second->Send("QUVAR_SNAP");
    // With the command now SNAP2, "QUVAR_SNAP" is not recognized even though the camera is
    // previewing.
    EXPECT_EQ(second->ReceiveAtLeast(NotRecognized.size()), NotRecognized);

    dialog->RunServer->setChecked(false);
    dialog->OKBtnClick();
    EXPECT_FALSE(window->ServerRunning);
    EXPECT_FALSE(window->ServerSocket->IsListening());
    // Turning the server off stops it listening and drops its clients.
    EXPECT_TRUE(quvartest::WaitFor([&] { return !second->Connected(); }));
}

TEST_F(RemotePage, AServerThatCannotListenAfterOkKeepsTheDialogOpen) {
    QTcpServer taken;
    ASSERT_TRUE(taken.listen(QHostAddress::AnyIPv4, 0));
    dialog->TCPIPport->setText(QString::number(taken.serverPort()));
    dialog->OKBtnClick();
    // A port already held elsewhere makes OK fail: the dialog is not accepted and an error box
    // names the port.
    EXPECT_NE(dialog->result(), QDialog::Accepted);
    ASSERT_FALSE(prompts.shown.empty());
    EXPECT_TRUE(prompts.shown.back().text.contains(
        QStringLiteral("cannot listen on port %1").arg(taken.serverPort())))
        << prompts.shown.back().text.toStdString();
    EXPECT_EQ(prompts.shown.back().icon, MessageIcon::Error);
}

TEST_F(RemotePage, TheLevelAtOkIsTheIdleLevelAndRtsDtrAreBits) {
    struct Case {
        int line;
        unsigned levels;
        bool rts, dtr;
        bool portActive;
        int portHigh;
    };
    const Case cases[] = {
        {0, ModemCTS, false, false, false, 0},
        {0, ModemDSR | ModemDCD | ModemRing, true, false, true, 1}, // other lines count not
        {1, ModemDSR, false, true, false, 2},
        {1, 0, true, true, true, 3},
        {2, ModemDCD, false, false, false, 0},
        {3, 0, false, false, true, 0},
        {3, ModemRing, true, true, false, 3},
    };
    for (const Case& c : cases) {
        dialog->FormShow();
        // Showing the dialog closes the port on every pass.
        EXPECT_FALSE(serial.IsOpen()); // the dialog's opening closes the port
        Trigger("1", c.line, c.rts, c.dtr);
        // The fake port reports these levels at the moment OK reads them.
        serial.levels = c.levels; // the level when OK is pressed
        dialog->OKBtnClick();
        EXPECT_EQ(dialog->result(), QDialog::Accepted);
        EXPECT_EQ(serial.current, 1) << c.line << " " << c.levels;
        EXPECT_EQ(window->PortActive, c.portActive) << c.line << " " << c.levels;
        EXPECT_EQ(window->PortHigh, c.portHigh) << c.line << " " << c.levels;
        EXPECT_EQ(window->PortLine, c.line);
        EXPECT_EQ(window->PortNumber, 1);
    }
    EXPECT_TRUE(prompts.Texts().filter("Cannot open").isEmpty());

    // Trigger off: the port closes and the stored settings stay.
    dialog->UseTrigger->setChecked(false);
    dialog->OKBtnClick();
    EXPECT_FALSE(serial.IsOpen());
    EXPECT_FALSE(window->UseHardwareTrigger);
    // With the trigger off the port closes, but the line settings stay: PortHigh keeps the last
    // case's 3.
    EXPECT_EQ(window->PortHigh, 3);
}

TEST_F(RemotePage, APortThatDoesNotOpenIsReportedAndTheOtherSettingsStillApply) {
    Trigger("7", 0, true, false);
    dialog->TCPIPCommand->setText("SNAP7");
    dialog->PrefixEdit->setText("Bench");
    dialog->OKBtnClick();
    EXPECT_EQ(dialog->result(), QDialog::Accepted);
    EXPECT_EQ(prompts.Texts().filter("Cannot open port"), QStringList{"Cannot open port COM7"});
    // COM7 was tried once and stayed closed; the error box appears once, and the other settings
    // are still applied.
    EXPECT_EQ(serial.opened, std::vector<int>{7});
    EXPECT_FALSE(serial.IsOpen());
    EXPECT_EQ(window->PortNumber, 7);
    // With no levels read, the chosen line counts as low, so PortActive is true; PortHigh is 1
    // from RTS alone.
    EXPECT_TRUE(window->PortActive); // no level: the line reads low
    EXPECT_EQ(window->PortHigh, 1);
    EXPECT_EQ(window->TCPIPCommand, "SNAP7");
    EXPECT_EQ(window->Prefix, "Bench");
    EXPECT_TRUE(window->ServerSocket->IsListening());

    // A port box without a number is the conversion error; the dialog stays open.
    dialog->setResult(0);
    Trigger("abc", 0, false, false);
    dialog->OKBtnClick();
    EXPECT_NE(dialog->result(), QDialog::Accepted);
    // A COM box without a number gives the conversion message and keeps the dialog open.
    EXPECT_EQ(prompts.shown.back().text, "'abc' is not a valid integer value");
}

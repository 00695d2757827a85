// The main of every test binary: Qt on the offscreen platform, a private home folder so
// that no test touches the user's own pictures folder, one QApplication, and no key left
// held from one test to the next.

#include <QApplication>
#include <QDir>
#include <QTemporaryDir>
#include <QTest>
#include <QWindow>
#include <cstdlib>
#include <gtest/gtest.h>

namespace {

// Offscreen, the keyboard modifiers Qt reports are those of the last input event: a
// Ctrl-click in one test would leave Ctrl held for the next. Each test ends with an event
// that holds no key, so every test starts with none held, in any order.
class ReleaseHeldKeys : public ::testing::EmptyTestEventListener {
    void OnTestEnd(const ::testing::TestInfo&) override {
        if (QGuiApplication::queryKeyboardModifiers() == Qt::NoModifier)
            return;
        // Qt drops a move to where the pointer already is, so one of two moves always counts.
        QWindow window;
        QTest::mouseMove(&window, QPoint(1, 1));
        QTest::mouseMove(&window, QPoint(0, 0));
    }
};

} // namespace

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QTemporaryDir home;
    qputenv("HOME", QFile::encodeName(home.path()));
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(home.path() + "/.config"));
    qputenv("XDG_DATA_HOME", QFile::encodeName(home.path() + "/.local/share"));
    qunsetenv("QUVAR_PROGRAM_FOLDER");
    QApplication app(argc, argv);
    ::testing::UnitTest::GetInstance()->listeners().Append(new ReleaseHeldKeys);
    return RUN_ALL_TESTS();
}

// The program's start as main() runs it, then, after the user's pause before picking a file,
// one open of the file in FIRST_OPEN_FILE until it is shown: the first open of a fresh
// process. Its time in nanoseconds goes as text down the pipe in STARTUP_SHOWN_FD, and the
// program then quits.

#include "measure/ui/FotoView.h"
#include "measure/ui/MainWindow.h"
#include "measure/ui/ProgramStart.h"

#include <QApplication>
#include <QEvent>
#include <QTimer>

#include <chrono>
#include <string>
#include <unistd.h>

namespace {

// How long the window stands shown before the file is opened: less than anyone takes to
// choose a file in the dialog.
constexpr int PauseMs = 1000;

class OpenAfterPause : public QObject {
public:
    explicit OpenAfterPause(QWidget* window) : QObject(window) { window->installEventFilter(this); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::UpdateRequest) {
            watched->removeEventFilter(this);
            QTimer::singleShot(PauseMs, qApp, [] { OpenAndReport(); });
        }
        return false;
    }

private:
    static void OpenAndReport() {
        const QString path = qEnvironmentVariable("FIRST_OPEN_FILE");
        int paints = 0;
        PaintCounterFilter counter(paints);
        Main->Foto->installEventFilter(&counter);
        const auto begin = std::chrono::steady_clock::now();
        Main->OpenPassedFile(path);
        QApplication::processEvents();
        const auto end = std::chrono::steady_clock::now();
        Main->Foto->removeEventFilter(&counter);
        bool ok = false;
        const int fd = qEnvironmentVariableIntValue("STARTUP_SHOWN_FD", &ok);
        if (ok && paints > 0 && !Main->WorkImage.isNull()) {
            const std::string ns = std::to_string(
                std::chrono::duration_cast<std::chrono::nanoseconds>(end - begin).count());
            [[maybe_unused]] const ssize_t written = write(fd, ns.data(), ns.size());
        }
        if (ok)
            close(fd);
        QCoreApplication::quit();
    }

    class PaintCounterFilter : public QObject {
    public:
        explicit PaintCounterFilter(int& paints) : paints_(paints) {}

    protected:
        bool eventFilter(QObject*, QEvent* event) override {
            if (event->type() == QEvent::Paint)
                ++paints_;
            return false;
        }

    private:
        int& paints_;
    };
};

} // namespace

int main(int argc, char** argv) {
    return RunQuvarProgram(argc, argv, [] { new OpenAfterPause(Main); });
}

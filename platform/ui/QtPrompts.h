#pragma once
// Prompts shown as Qt dialogs, owned by the window that asked: they stand above every window
// of the program, the measurement list included.

#include "platform/Prompts.h"

#include <QPointer>

class QDialog;
class QWidget;

// The window a question or modal dialog shown now belongs to: the modal dialog open (a
// question asked from inside it), else the window an AskingWindow names, else the active one.
QWidget* DialogOwner();

// While it lives, questions and dialogs belong to window: a window that asks several
// questions in turn (a file dialog, then whether to overwrite) stays their owner although
// the window system may activate another one in between.
class AskingWindow {
public:
    explicit AskingWindow(QWidget* window);
    ~AskingWindow();
    AskingWindow(const AskingWindow&) = delete;
    AskingWindow& operator=(const AskingWindow&) = delete;

private:
    QPointer<QWidget> previous_;
};

// A dialog made once and shown modally from several windows belongs, while it lives, to the
// one that shows it: its parent is that window (its flags kept), and afterwards the one it
// had before.
class ModalOwner {
public:
    ModalOwner(QDialog* dialog, QWidget* owner);
    ~ModalOwner();
    ModalOwner(const ModalOwner&) = delete;
    ModalOwner& operator=(const ModalOwner&) = delete;

private:
    QPointer<QDialog> dialog_;
    QPointer<QWidget> previous_;
    bool changed_ = false;
};

// Our texts break lines with line feed then carriage return; a Qt label or tip shows the
// carriage return as a stray space, so it is shown with the line feed alone.
QString ForDisplay(QString text);

class QtPrompts final : public Prompts {
public:
    void Message(const QString& caption, const QString& text, MessageIcon icon) override;
    Answer Ask(const QString& caption, const QString& text, AskButtons buttons) override;
    std::optional<QString> Input(const QString& caption, const QString& prompt,
                                 const QString& value) override;
    std::optional<FileDialogResult> OpenFile(const FileDialogRequest& request) override;
    std::optional<FileDialogResult> SaveFile(const FileDialogRequest& request) override;
    QString ChooseFolder(const QString& title, const QString& start, bool allowNewFolder) override;
    bool WarnWithDontShowAgain(const QString& text) override;
};

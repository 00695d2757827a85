#pragma once
// The about box: title, author, version, the program's web page behind a link and a second
// page behind a picture button.

#include "platform/ui/WindowOnFirstUse.h"

#include <QDialog>

class QLabel;
class QToolButton;

class TAboutDlg : public QDialog {
public:
    explicit TAboutDlg(QWidget* parent = nullptr);

    QLabel* VersionLabel;
    QLabel* CreationLabel;
    QLabel* WebLabel;
    QToolButton* PictureButton;

private:
    void FormCreate();
    void WebLabelClick();
    void PictureButtonClick();
};

inline TWindowOnFirstUse<TAboutDlg> AboutDlg;

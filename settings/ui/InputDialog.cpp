/*
 * Asks one modal question for a line of text and a wrap length in characters. The constructor
 * builds the widgets and the layout once. InputTextAndWrap sets the caption and prompt, loads both
 * fields from the caller's strings and runs the dialog. It copies both fields back only when OK
 * closed the dialog.
 */
#include "InputDialog.h"
#include "platform/ui/QtPrompts.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QVBoxLayout>

TInputDialog::TInputDialog(QWidget* parent) : QDialog(parent) {
    // No caption: the caller sets one for each question.
    setObjectName(QStringLiteral("InputDialog"));
    // Without this hint the title bar can carry a context help button, which this dialog does not
    // use.
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);

    InfoLabel = new QLabel(this);
    InputText = new QLineEdit(this);
    InputText->setMinimumWidth(380);
    WordWrap = new QLineEdit(this);
    // Digits only, also for pasted text; nine digits keep the length a 32-bit number.
    WordWrap->setValidator(
        new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]{0,9}")), this));
    WordWrap->setFixedWidth(60);
    Label2 = new QLabel(
        QStringLiteral("Wrap text after this amount of characters. 0 means no wrap."), this);
    OKbtn = new QPushButton(QStringLiteral("OK"), this);
    // As the default button, OK is pressed by Return in either line edit.
    OKbtn->setDefault(true);
    Cancelbtn = new QPushButton(QStringLiteral("Cancel"), this);
    connect(OKbtn, &QPushButton::clicked, this, &QDialog::accept);
    connect(Cancelbtn, &QPushButton::clicked, this, &QDialog::reject);

    auto* wrapRow = new QHBoxLayout;
    wrapRow->addWidget(WordWrap);
    wrapRow->addWidget(Label2);
    wrapRow->addStretch();
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(OKbtn);
    buttons->addWidget(Cancelbtn);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(InfoLabel);
    layout->addWidget(InputText);
    layout->addLayout(wrapRow);
    layout->addSpacing(6);
    layout->addLayout(buttons);
    // The window takes its layout's size hint and cannot be resized, so it grows or shrinks with
    // the prompt text.
    layout->setSizeConstraint(QLayout::SetFixedSize);
}

bool TInputDialog::InputTextAndWrap(const QString& caption, const QString& prompt, QString& text,
                                    QString& wrap) {
    setWindowTitle(caption);
    InfoLabel->setText(prompt);
    InputText->setText(text);
    WordWrap->setText(wrap);
    InputText->setFocus();
    const ModalOwner owned(this, DialogOwner());
    // On Cancel, or when the window is closed, text and wrap keep the caller's values.
    if (exec() != QDialog::Accepted)
        return false;
    text = InputText->text();
    wrap = WordWrap->text();
    return true;
}

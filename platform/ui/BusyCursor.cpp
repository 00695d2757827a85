#include "BusyCursor.h"

#include <QApplication>
#include <QCursor>

BusyCursor::BusyCursor() {
    QApplication::setOverrideCursor(QCursor(Qt::WaitCursor));
    // Paints, window-system events and the camera's frames; what the user types or clicks
    // waits until the work is done.
    QApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

BusyCursor::~BusyCursor() {
    QApplication::restoreOverrideCursor();
}

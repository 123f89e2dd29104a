/*
 * Holds the logged-in user's id and the application title in two file-local variables that last
 * for the whole run.
 */
#include "desktop/mainwindow/shell/desktop_session.h"

#include <QApplication>

#include "datastore/common/program_names.h"

namespace {
int currentUserId = 0;
QString applicationTitle;
}  // namespace

int CurrentUserId() {
    return currentUserId;
}

void SetCurrentUserId(int userId) {
    currentUserId = userId;
}

QString ApplicationTitle() {
    return applicationTitle.isEmpty() ? ProductDisplayName : applicationTitle;
}

void SetApplicationTitle(const QString& title) {
    applicationTitle = title;
    // Passes ApplicationTitle() instead of the argument, so an empty title shows the product name.
    QApplication::setApplicationDisplayName(ApplicationTitle());
}

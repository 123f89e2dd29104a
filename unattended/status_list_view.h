#pragma once

class QListWidget;
class QString;
class QWidget;
class TStatusDisplay;

// Makes a window's list show a status display: its present lines, then every insert on
// top and every cut, delivered on the list's thread.
void FollowStatusDisplay(TStatusDisplay& model, QListWidget* view);

// Lays out an unattended program's window: the caption, 680 x 442 pixels, Arial, and a
// status list named "StatusDisplay" filling it and following the model. Returns the list.
QListWidget* SetUpStatusWindow(QWidget& window, const QString& caption, TStatusDisplay& model);

#pragma once

class QListWidget;
class TStatusDisplay;

// Makes a window's list show a status display: its present lines, then every insert on
// top and every cut, delivered on the list's thread.
void FollowStatusDisplay(TStatusDisplay& model, QListWidget* view);

#pragma once

#include <QString>

class QWidget;

// Shows a written work file (a report or an asset) in a page's browser, and hides it.
void ShowWorkFile(QWidget* browser, const QString& fileName);
void HideWorkFile(QWidget* browser);

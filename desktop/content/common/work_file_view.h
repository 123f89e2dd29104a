#pragma once

#include <QString>

#include "desktop/pages/view/page_view.h"

class QWidget;

// The view of a page's browser holder, made on first use.
TPageView& WorkFileView(QWidget* browser);
// Shows a written work file (a report or an asset) in a page's browser, and hides it.
void ShowWorkFile(QWidget* browser, const QString& fileName, TPageSource source = TPageSource::Program);
void HideWorkFile(QWidget* browser);

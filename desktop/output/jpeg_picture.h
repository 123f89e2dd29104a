#pragma once

#include <QString>

class QWidget;

// Rewrites a bitmap file as a JPEG file of the same name at quality 100. False, with
// the file left as it was, when it cannot be read or written.
bool ConvertBitmapToJpeg(const QString& fileName);

// The widget as drawn, saved as a bitmap under the name and rewritten as JPEG.
bool SaveWidgetAsJpeg(QWidget* widget, const QString& fileName);

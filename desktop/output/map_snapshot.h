#pragma once

#include <QString>

class TVardelMainForm;

// The location caption of the snapshot and of the E-mail command: the title, and the
// location's path in brackets when it has ancestors.
QString LocationCaption(const TVardelMainForm& form);

// Writes the visible map panel as a JPEG file (quality 90) with the location caption
// at the top centre and the time below it; both labels are gone again afterwards.
// True only when the file was written.
bool SaveMapSnapshot(TVardelMainForm& form, const QString& fileName);

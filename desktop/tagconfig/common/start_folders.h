#pragma once

#include <QString>

// The start folders of the configuration dialogs' file dialogs, kept in the desktop
// program's INI file, section SETTINGS (scriptimportpath, scriptexportpath,
// assetimportpath, assetexportpath).
QString StartFolder(const QString& key);
// Remembers the folder of a chosen file; an empty name (a cancelled dialog) changes
// nothing.
void RememberStartFolder(const QString& key, const QString& chosenFile);

#pragma once

#include <QString>
#include <QStringList>
#include <utility>
#include <vector>

// The ready-made calculation scripts the tag dialog offers, by their position in the
// script type list: the script and the inputs it needs (name, description).
struct TScriptTemplate {
    QString script;
    std::vector<std::pair<QString, QString>> inputs;
};

// The captions of the script type list; the last one loads a script archive.
QStringList ScriptTemplateCaptions();
inline constexpr int kScriptFromArchive = 5;
// The template at `position` (0 to 4); empty for any other.
TScriptTemplate ScriptTemplateAt(int position);

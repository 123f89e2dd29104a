#pragma once

#include <QByteArray>
#include <QString>

// Writes a produced report as one member of a zip package. With a package template
// (the report's PACKAGETEMPLATE, a zip file), the template's bytes are written to
// `zipFileName` first and the member is added to that copy (a template member of the
// same name is replaced; the others stay byte for byte as they were); without one a
// new zip file holds just the member. The member is deflated.
// False when the template is no zip file or the file cannot be written, with the
// reason in `error`; the zip file is then left incomplete and is the caller's to remove.
bool WritePackageMember(const QString& zipFileName, const QString& memberName, const QByteArray& content,
                        const QByteArray& packageTemplate, QString* error = nullptr);

#pragma once

#include <QList>
#include <QString>

class QTreeWidget;
class QWidget;
class TReportParameter;
class TVardelDatabase;

// Binds a definition's parameters that name tags or a location to tags and a location
// of this database, after an archive import or a new report from a template.
// Tag parameters: the name holds "TAG" and the type is not floating point. Numbered tag
// parameters (numbered mode only): names "TAGCODE" followed by a number above 0.
// Location parameters: LOCATIONID, LOCATIONCODE, LOCID or LOCCODE.
class TParameterLinker {
public:
    QWidget* owner = nullptr;
    TVardelDatabase* connection = nullptr;
    QTreeWidget* locationTree = nullptr;
    QList<TReportParameter*>* parameters = nullptr;
    int locationId = 0;  // the location of the chart or report being edited
    // The chart editor: pickers fixed and no location picker for a non-administrator.
    bool chartEditor = false;
    bool notAdministrator = false;

    void LinkParametersToTags(bool numbered) const;
};

// True when the name and type make a tag parameter; for numbered tag parameters,
// IsNumberedTagParameter too.
bool IsTagParameter(const TReportParameter& parameter);
bool IsNumberedTagParameter(const TReportParameter& parameter);
bool IsLocationParameter(const TReportParameter& parameter);

// LOCCODE of the location, empty when there is none or the look-up fails (the failure is
// shown to the user).
QString LinkedLocationCode(QWidget* owner, TVardelDatabase* connection, int locationId);

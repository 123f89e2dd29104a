#pragma once

#include <QList>
#include <QString>

#include "reportengine/stylesheet/xml_budget.h"

class TXslDocument;

// A chart picture that a report stylesheet shows: an "img" element whose src holds
// "chart.jpg?" followed by "name=value" pairs separated by "&" ("chart.jpg?chartid=4",
// also behind a path: "img/chart.jpg?chartid=4").
struct TChartPicture {
    int Position = 0;  // among all "img" elements of the stylesheet, from 1
    QString Source;    // the src as the stylesheet writes it
    int ChartId = 0;   // the pair "chartid"; 0 when missing or not a number
    // The element's width and height; 0 and false when missing or not a number.
    int Width = 0;
    int Height = 0;
    bool HasWidth = false;
    bool HasHeight = false;
};

// The chart pictures of a loaded stylesheet in document order.
QList<TChartPicture> ChartPicturesOf(const TXslDocument& stylesheet);

// Whether a report may draw these pictures: no more of them than the limits'
// ChartPictures and none wider or taller than their ChartPictureSide. False with the
// reason, naming the setting, when not.
bool ChartPicturesWithinBounds(const QList<TChartPicture>& pictures, QString& error,
                               const TXmlBudgetLimits& limits = XmlBudgetLimits());

#pragma once

#include <QList>

#include "reportengine/charts/chart_template.h"

// Keeps of a long series only what a picture of it can show. The x range is cut into
// narrow columns (kColumnsPerPixel to a pixel of the picture's width); of each run of
// consecutive points in one column the first, the lowest, the highest and the last are
// kept, in the order read. Drawn as lines, steps, bars or areas the kept points cover the
// same pixels as all of them, since within a column only its extremes and the points
// that join it to its neighbours show. A series of up to kKeptWholePoints per column of
// the picture is kept whole. What is kept stays bounded whatever the number of points
// read: should unsorted or far-spread x values make it grow past that, the columns are
// doubled in width (the kept points of two neighbours are what their union keeps).
class TColumnReducer {
public:
    static constexpr int kColumnsPerPixel = 2;
    static constexpr int kKeptWholePoints = 4;

    // For a picture `pixelWidth` pixels wide whose x axis is expected to show [from, to)
    // (an empty or inverted range: the range of the first points read is taken).
    TColumnReducer(int pixelWidth, double from, double to);

    void Add(const TChartPoint& point);
    // The kept points in the order read; the reducer starts afresh.
    QList<TChartPoint> Take();

private:
    struct TKept {
        long long order = 0;
        TChartPoint point;
    };
    struct TRun {
        double column = 0;
        TKept first, last, lowest, highest;
    };

    void StartColumns();
    double ColumnOf(double x) const;
    void Reduce(const TKept& kept);
    void CloseRun();
    void Widen();

    int columns_;
    double from_;
    double to_;
    long long read_ = 0;
    bool reducing_ = false;
    double origin_ = 0;
    double width_ = 0;
    bool runOpen_ = false;
    TRun run_;
    QList<TKept> kept_;
};

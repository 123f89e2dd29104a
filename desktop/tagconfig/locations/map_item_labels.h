#pragma once

#include <QSize>
#include <QString>

class QLabel;
class QWidget;

// The label that stands for one item on the location map editor: " name " in Arial
// 10 bold with a single border, coloured by kind; assets, charts and reports take the
// size of their frame (text centred), tags 142 x 42, sub-locations fit their text.
QLabel* NewMapItemLabel(QWidget* parent, int kind, const QString& name, QSize frameSize);

#pragma once

#include "analysis/AnalysisTables.h"

#include <QWidget>

#include <vector>

// The chart of the analysis window: the largest tables by data pages as horizontal bars,
// each split into the pages of its records and those of its back versions, with the
// figures at the bars' ends, a scale below and a legend above.
namespace actions {

class AnalysisChart : public QWidget {
    Q_OBJECT
public:
    explicit AnalysisChart(std::vector<analysis::ChartBar> bars, QWidget* parent = nullptr);

    const std::vector<analysis::ChartBar>& bars() const { return m_bars; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

    // Paints the chart into a rectangle of any painter (the widget, an image).
    void paintChart(QPainter& painter, const QRect& area) const;

    static const QColor RecordsColor;
    static const QColor VersionsColor;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    int rowHeight() const;
    int labelWidth() const;

    std::vector<analysis::ChartBar> m_bars;
};

// A round step of the scale (1, 2 or 5 times a power of ten) that splits `largest` into
// at most `ticks` parts.
long long chartScaleStep(long long largest, int ticks);

} // namespace actions

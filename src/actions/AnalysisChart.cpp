/*
 * Draws page counts as horizontal bars through one routine, paintChart, which serves both the
 * widget's own paint event and callers with another painter. The layout runs downwards from the
 * font's height: title, legend, bars, then the scale, and the size hints reserve room for the same
 * parts. chartScaleStep chooses the distance of the grid lines, and a single function inside
 * paintChart turns pages into x positions, so that bars, grid and figures agree. The bars are
 * handed over at construction and drawn in the order given.
 */
#include "actions/AnalysisChart.h"

#include <QFontMetrics>
#include <QLocale>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace actions {

const QColor AnalysisChart::RecordsColor(0x4a, 0x7a, 0xb5);
const QColor AnalysisChart::VersionsColor(0xd9, 0x82, 0x2b);

namespace {

QString number(long long n) { return QLocale().toString(n); }

} // namespace

// Rounds the raw step up to the next 1, 2, 5 or 10 times a power of ten. For 1,234 pages and 5
// ticks the raw step is 246.8 and the power 100, so 500 is the first that suffices, giving lines
// at 0, 500, 1,000 and 1,500.
long long chartScaleStep(long long largest, int ticks)
{
    // Zero has no logarithm and zero ticks cannot divide, so both fall back to a step of one page.
    if (largest <= 0 || ticks <= 0)
        return 1;
    const double raw = double(largest) / ticks;
    // The power may be below 1: for 1 page in 10 ticks the chosen step is 0.1, which rounds to 0.
    // The lower bound of 1 in the return prevents that, as a step of 0 would keep the scale loops
    // from ending.
    double power = std::pow(10.0, std::floor(std::log10(raw)));
    for (const double factor : {1.0, 2.0, 5.0, 10.0})
        if (factor * power >= raw)
            return std::max(1LL, static_cast<long long>(std::llround(factor * power)));
    // Reached only if floating-point rounding leaves ten times the power just below the raw step.
    return std::max(1LL, static_cast<long long>(std::llround(10 * power)));
}

AnalysisChart::AnalysisChart(std::vector<analysis::ChartBar> bars, QWidget* parent)
    : QWidget(parent), m_bars(std::move(bars))
{
    // The widget fills its own background. paintChart does not, so a caller drawing into an image
    // has to fill that first.
    setBackgroundRole(QPalette::Base);
    setAutoFillBackground(true);
}

// Bars are drawn 6 pixels lower than the row, which leaves a gap between neighbours.
int AnalysisChart::rowHeight() const { return fontMetrics().height() + 8; }

int AnalysisChart::labelWidth() const
{
    // The longest name, but no more than a third of the chart: longer names are elided.
    int widest = fontMetrics().horizontalAdvance(QStringLiteral("TABLE"));
    for (const analysis::ChartBar& b : m_bars)
        widest = std::max(widest, fontMetrics().horizontalAdvance(QString::fromStdString(b.table)));
    // In a widget 900 pixels wide, a name of 450 is held to 300, plus 12 for the gap to the bars.
    // The limit follows the widget's width, even when the chart is painted into another rectangle.
    return std::min(widest, std::max(120, width() / 3)) + 12;
}

QSize AnalysisChart::sizeHint() const
{
    const QFontMetrics fm = fontMetrics();
    // An empty chart still reserves one row. The five text heights in the result stand for title,
    // legend, scale figures, caption and the two margins together.
    const int rows = int(std::max<size_t>(m_bars.size(), 1));
    return {std::max(640, fm.horizontalAdvance(QLatin1Char('x')) * 100), fm.height() * 5 + rows * rowHeight() + 24};
}

// Only the width may shrink below the hint. The height stays the same because paintChart never
// compresses its rows to fit.
QSize AnalysisChart::minimumSizeHint() const
{
    const QFontMetrics fm = fontMetrics();
    const int rows = int(std::max<size_t>(m_bars.size(), 1));
    return {fm.horizontalAdvance(QLatin1Char('x')) * 50, fm.height() * 5 + rows * rowHeight() + 24};
}

void AnalysisChart::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    paintChart(painter, rect());
}

void AnalysisChart::paintChart(QPainter& p, const QRect& area) const
{
    // The caller's painter gets its font, pen and hints back; both ways out of this method must
    // call restore.
    p.save();
    p.setRenderHint(QPainter::Antialiasing, false);
    p.setFont(font());
    const QFontMetrics fm(font());
    const int margin = fm.height() / 2 + 4;
    const QRect inner = area.adjusted(margin, margin, -margin, -margin);
    const QColor text = palette().color(QPalette::Text);
    const QColor grid = palette().color(QPalette::Mid);

    // The title and the legend.
    int y = inner.top();
    QFont bold = font();
    bold.setBold(true);
    p.setFont(bold);
    p.setPen(text);
    const QString title = m_bars.empty() ? QStringLiteral("No tables in the report")
                                         : QStringLiteral("The %1 largest tables by data pages").arg(m_bars.size());
    p.drawText(QRect(inner.left(), y, inner.width(), fm.height()), Qt::AlignLeft | Qt::AlignVCenter, title);
    p.setFont(font());
    y += fm.height() + 4;
    int x = inner.left();
    for (const auto& [color, name] : {std::pair{RecordsColor, QStringLiteral("records")},
                                      std::pair{VersionsColor, QStringLiteral("back versions")}}) {
        const int box = fm.ascent() - 2;
        p.fillRect(QRect(x, y + (fm.height() - box) / 2, box, box), color);
        x += box + 6;
        p.setPen(text);
        p.drawText(QRect(x, y, fm.horizontalAdvance(name) + 2, fm.height()), Qt::AlignLeft | Qt::AlignVCenter, name);
        x += fm.horizontalAdvance(name) + 2 * fm.height();
    }
    y += fm.height() + 8;
    if (m_bars.empty()) {
        p.restore();
        return;
    }

    // Starting at 1 keeps the scale's end above zero, which xOf divides by, even if no table has
    // data pages.
    long long largest = 1;
    for (const analysis::ChartBar& b : m_bars)
        largest = std::max<long long>(largest, b.dataPages);
    const int labels = labelWidth();
    // Room to the right of the longest bar for its figure.
    const int valueWidth = fm.horizontalAdvance(number(largest)) + 12;
    const int barLeft = inner.left() + labels;
    const int barSpace = std::max(40, inner.right() - valueWidth - barLeft);
    // The number of ticks follows from how many figures fit side by side: 500 pixels with figures
    // 56 wide give 500 / 80 = 6.
    const long long step = chartScaleStep(largest, std::max(2, barSpace / (fm.horizontalAdvance(number(largest)) + 24)));
    // Rounded up to a whole step so that the last line lies at or beyond the longest bar: 1,234
    // with steps of 500 ends at 1,500.
    const long long scaleEnd = (largest + step - 1) / step * step;
    auto xOf = [&](double pages) { return barLeft + int(std::lround(double(barSpace) * pages / double(scaleEnd))); };

    const int row = rowHeight();
    const int barsTop = y;
    const int barsBottom = barsTop + row * int(m_bars.size());

    // The scale: a line at each step, its figure below.
    p.setPen(grid);
    for (long long v = 0; v <= scaleEnd; v += step)
        p.drawLine(xOf(double(v)), barsTop, xOf(double(v)), barsBottom + 3);
    p.setPen(text);
    for (long long v = 0; v <= scaleEnd; v += step) {
        const QString label = number(v);
        const int w = fm.horizontalAdvance(label);
        // Figures are centred under their lines, but the last one moves left where it would leave
        // the chart.
        const int cx = std::clamp(xOf(double(v)) - w / 2, barLeft - w / 2, inner.right() - w);
        p.drawText(QRect(cx, barsBottom + 5, w + 2, fm.height()), Qt::AlignLeft | Qt::AlignVCenter, label);
    }
    p.drawText(QRect(barLeft, barsBottom + 5 + fm.height(), barSpace, fm.height()), Qt::AlignHCenter | Qt::AlignVCenter,
               QStringLiteral("data pages"));

    for (size_t i = 0; i < m_bars.size(); ++i) {
        const analysis::ChartBar& b = m_bars[i];
        const int top = barsTop + row * int(i);
        const QString name = fm.elidedText(QString::fromStdString(b.table), Qt::ElideRight, labels - 12);
        p.setPen(text);
        p.drawText(QRect(inner.left(), top, labels - 8, row), Qt::AlignRight | Qt::AlignVCenter, name);
        const int end = xOf(double(b.dataPages));
        // The records' part ends where the back versions begin: 1,000 pages with 250 of versions
        // split at 750. Both edges go through xOf, so rounding leaves no gap between the colours.
        const int split = xOf(double(b.dataPages) - b.versionPages());
        const QRect bar(barLeft, top + 3, std::max(end - barLeft, b.dataPages > 0 ? 1 : 0), row - 6);
        p.fillRect(QRect(bar.left(), bar.top(), split - barLeft, bar.height()), RecordsColor);
        if (end > split)
            p.fillRect(QRect(split, bar.top(), end - split, bar.height()), VersionsColor);
        const QString value = number(b.dataPages);
        p.drawText(QRect(end + 6, top, fm.horizontalAdvance(value) + 4, row), Qt::AlignLeft | Qt::AlignVCenter, value);
    }
    // Drawn last, so the axis stays visible over the left ends of the bars.
    p.setPen(text);
    p.drawLine(barLeft, barsTop, barLeft, barsBottom);
    p.restore();
}

} // namespace actions

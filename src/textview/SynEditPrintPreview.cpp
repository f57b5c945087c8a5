/*
 * Shows one page of a print engine, scaled and placed in a scrollable viewport. The page's size in
 * pixels is not stored: Scale() works it out from the engine's paper size, the zoom mode and the
 * viewport, and the scroll ranges, PageRect() and painting all start from it. So a change to the
 * engine, its layout, the zoom or the viewport size has to be followed by updateScrollBars(). Page
 * numbers count from 1, and page moves pass through GoToPage(), which clamps them and announces
 * the result with PreviewPage.
 */
#include "textview/SynEditPrintPreview.h"

#include "platform/CurrentPrinter.h"
#include "textview/SynEditPrint.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPrinter>
#include <QScrollBar>
#include <QStyle>
#include <QWheelEvent>

#include <algorithm>

namespace {
// Counted on both sides: fitting takes 24 pixels off the viewport, and the scroll ranges add the
// same 24 to the page.
constexpr int PageMargin = 12;   // pixels of grey around the page
}

TSynEditPrintPreview::TSynEditPrintPreview(QWidget* parent) : QAbstractScrollArea(parent)
{
    setFocusPolicy(Qt::StrongFocus);
    // paintEvent() fills the whole viewport itself.
    viewport()->setAutoFillBackground(false);
    // The printer is asked at each call, not here, so a change of printer or paper takes effect at
    // the next UpdatePreview().
    m_paperSource = [] { return platform::currentPrinter().pageLayout().fullRect(QPageLayout::Millimeter).size(); };
}

void TSynEditPrintPreview::SetSynEditPrint(TSynEditPrint* print)
{
    // Only the pointer is kept, so the engine must stay alive while it is set here; null leaves an
    // empty grey area. The pages are not laid out here.
    m_print = print;
    m_page = 1;
    updateScrollBars();
    viewport()->update();
}

int TSynEditPrintPreview::PageCount() const
{
    return m_print ? m_print->PageCount() : 0;
}

void TSynEditPrintPreview::SetScaleMode(TSynPreviewScale mode)
{
    m_scaleMode = mode;
    updateScrollBars();
    viewport()->update();
}

void TSynEditPrintPreview::SetScalePercent(int percent)
{
    m_scalePercent = std::clamp(percent, 1, 10000);
    m_scaleMode = pscUserScaled;
    updateScrollBars();
    viewport()->update();
}

void TSynEditPrintPreview::GoToPage(int page)
{
    // Without an engine PageCount() is 0; the inner max keeps the upper bound at 1, since
    // std::clamp needs bounds in order. Page 9 of 5 becomes 5.
    m_page = std::clamp(page, 1, std::max(1, PageCount()));
    verticalScrollBar()->setValue(0);
    pageChanged();
}

void TSynEditPrintPreview::FirstPage() { GoToPage(1); }
void TSynEditPrintPreview::PreviousPage() { GoToPage(m_page - 1); }
void TSynEditPrintPreview::NextPage() { GoToPage(m_page + 1); }
void TSynEditPrintPreview::LastPage() { GoToPage(PageCount()); }

void TSynEditPrintPreview::pageChanged()
{
    viewport()->update();
    emit PreviewPage(m_page);
}

void TSynEditPrintPreview::UpdatePreview()
{
    // The layout comes first because it can change both the page count and the paper size, which
    // the clamp and the scroll bars below depend on.
    if (m_print)
        m_print->UpdatePages(m_paperSource());
    if (m_scaleMode != pscUserScaled)
        m_scalePercent = 100;
    m_page = std::clamp(m_page, 1, std::max(1, PageCount()));
    updateScrollBars();
    pageChanged();
}

double TSynEditPrintPreview::Scale() const
{
    if (!m_print)
        return 1.0;
    const QSizeF paper(textview::mmToLayout(m_print->PaperSizeMM().width()), textview::mmToLayout(m_print->PaperSizeMM().height()));
    // No paper size yet: a neutral scale avoids a division by zero below.
    if (paper.isEmpty())
        return 1.0;
    const QSize area = viewport()->size();
    switch (m_scaleMode) {
    case pscWholePage:
        // The tighter direction decides: a viewport of 824 x 624 and a paper of 800 x 1200 units
        // give min(1.0, 0.5) = 0.5. The floor keeps the scale positive when the viewport is
        // smaller than its margins.
        return std::max(0.001, std::min((area.width() - 2.0 * PageMargin) / paper.width(),
                                        (area.height() - 2.0 * PageMargin) / paper.height()));
    case pscPageWidth: {
        // Taking the bar's width off while it is hidden gives the same scale before and after it
        // appears; otherwise showing it would change the zoom.
        double width = area.width() - 2.0 * PageMargin;
        // Leave room for the vertical scroll bar that the page's length needs.
        if (!verticalScrollBar()->isVisible())
            width -= style()->pixelMetric(QStyle::PM_ScrollBarExtent);
        return std::max(0.001, width / paper.width());
    }
    case pscUserScaled: break;
    }
    // At 50 percent on a 96 dpi screen this is 48 / LayoutDpi pixels per unit.
    return m_scalePercent / 100.0 * logicalDpiX() / textview::LayoutDpi;
}

QSizeF TSynEditPrintPreview::pagePixels() const
{
    if (!m_print)
        return QSizeF();
    const double s = Scale();
    return QSizeF(textview::mmToLayout(m_print->PaperSizeMM().width()) * s,
                  textview::mmToLayout(m_print->PaperSizeMM().height()) * s);
}

void TSynEditPrintPreview::updateScrollBars()
{
    const QSizeF page = pagePixels();
    const QSize area = viewport()->size();
    const int contentW = static_cast<int>(page.width()) + 2 * PageMargin;
    const int contentH = static_cast<int>(page.height()) + 2 * PageMargin;
    // A page that fits gets the range 0 to 0, which also tells wheelEvent() that it may turn
    // pages.
    horizontalScrollBar()->setRange(0, std::max(0, contentW - area.width()));
    horizontalScrollBar()->setPageStep(area.width());
    horizontalScrollBar()->setSingleStep(20);
    verticalScrollBar()->setRange(0, std::max(0, contentH - area.height()));
    verticalScrollBar()->setPageStep(area.height());
    verticalScrollBar()->setSingleStep(20);
}

QRectF TSynEditPrintPreview::PageRect() const
{
    const QSizeF page = pagePixels();
    const QSize area = viewport()->size();
    double x = (area.width() - page.width()) / 2.0;
    // A page with room for its margins is centred, otherwise it follows the scroll bar. With a
    // viewport 610 wide and a page of 600, centring would leave 5 pixels, so x is 12 minus the
    // scroll value, which runs from 0 to 14.
    if (x < PageMargin)
        x = PageMargin - horizontalScrollBar()->value();
    double y = (area.height() - page.height()) / 2.0;
    if (y < PageMargin)
        y = PageMargin - verticalScrollBar()->value();
    return QRectF(QPointF(x, y), page);
}

void TSynEditPrintPreview::paintEvent(QPaintEvent*)
{
    QPainter painter(viewport());
    painter.fillRect(viewport()->rect(), QColor(0x80, 0x80, 0x80));
    if (!m_print || m_print->PaperSizeMM().isEmpty())
        return;
    const QRectF page = PageRect();
    painter.fillRect(page.translated(4, 4), QColor(0x40, 0x40, 0x40));   // shadow
    // PaintPage() expects layout units from the paper's corner. The restore drops clip, offset and
    // scale again, so that the frame is drawn in viewport pixels.
    painter.save();
    painter.setClipRect(page);
    painter.translate(page.topLeft());
    const double s = Scale();
    painter.scale(s, s);
    m_print->PaintPage(painter, m_page);
    painter.restore();
    painter.setPen(QColor(0x20, 0x20, 0x20));
    painter.setBrush(Qt::NoBrush);
    painter.drawRect(page.adjusted(-0.5, -0.5, 0.5, 0.5));
}

void TSynEditPrintPreview::resizeEvent(QResizeEvent* event)
{
    QAbstractScrollArea::resizeEvent(event);
    // Both fitting scales depend on the viewport's size.
    updateScrollBars();
}

void TSynEditPrintPreview::scrollContentsBy(int, int)
{
    viewport()->update();
}

void TSynEditPrintPreview::mousePressEvent(QMouseEvent* event)
{
    emit MouseDown(event->button(), event->position().toPoint());
}

void TSynEditPrintPreview::wheelEvent(QWheelEvent* event)
{
    // A page taller than the viewport scrolls and the wheel does not turn it. Otherwise each event
    // turns one page, however large its delta; a purely sideways one turns none.
    if (verticalScrollBar()->maximum() > 0) {
        QAbstractScrollArea::wheelEvent(event);
        return;
    }
    const int delta = event->angleDelta().y();
    if (delta < 0)
        NextPage();
    else if (delta > 0)
        PreviousPage();
    event->accept();
}

void TSynEditPrintPreview::keyPressEvent(QKeyEvent* event)
{
    switch (event->key()) {
    case Qt::Key_PageDown: NextPage(); break;
    case Qt::Key_PageUp: PreviousPage(); break;
    case Qt::Key_Home:
        if (event->modifiers() & Qt::ControlModifier)
            FirstPage();
        else
            QAbstractScrollArea::keyPressEvent(event);
        break;
    case Qt::Key_End:
        if (event->modifiers() & Qt::ControlModifier)
            LastPage();
        else
            QAbstractScrollArea::keyPressEvent(event);
        break;
    default: QAbstractScrollArea::keyPressEvent(event);
    }
}

#pragma once

#include <QAbstractScrollArea>
#include <QSizeF>

#include <functional>

class TSynEditPrint;

enum TSynPreviewScale { pscWholePage, pscPageWidth, pscUserScaled };

// Shows the pages of a print engine one at a time: the whole page, the page's width, or at a
// percentage of its printed size.
class TSynEditPrintPreview : public QAbstractScrollArea {
    Q_OBJECT
public:
    explicit TSynEditPrintPreview(QWidget* parent = nullptr);

    TSynEditPrint* SynEditPrint() const { return m_print; }
    void SetSynEditPrint(TSynEditPrint* print);

    TSynPreviewScale ScaleMode() const { return m_scaleMode; }
    void SetScaleMode(TSynPreviewScale mode);
    int ScalePercent() const { return m_scalePercent; }
    // Shows the page at this percentage (and switches to pscUserScaled).
    void SetScalePercent(int percent);

    int PageNumber() const { return m_page; }
    int PageCount() const;
    void FirstPage();
    void PreviousPage();
    void NextPage();
    void LastPage();
    void GoToPage(int page);

    // Lays the pages out again (for the paper of the current printer) and redraws, keeping the
    // zoom mode; in the two fitting modes the percentage goes back to 100.
    void UpdatePreview();

    // Where the paper size comes from (default: the current printer's paper).
    void SetPaperSource(std::function<QSizeF()> source) { m_paperSource = std::move(source); }

    // The page's rectangle in the control's viewport.
    QRectF PageRect() const;
    // Viewport pixels per printed layout unit.
    double Scale() const;

signals:
    // The control moved to a page or was updated.
    void PreviewPage(int page);
    void MouseDown(Qt::MouseButton button, const QPoint& position);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;

private:
    QSizeF pagePixels() const;
    void updateScrollBars();
    void pageChanged();

    TSynEditPrint* m_print = nullptr;
    TSynPreviewScale m_scaleMode = pscWholePage;
    int m_scalePercent = 100;
    int m_page = 1;
    std::function<QSizeF()> m_paperSource;
};

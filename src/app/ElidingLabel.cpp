/*
 * Cuts the kept full text afresh on each resize, so widening the label brings characters back.
 */
#include "app/ElidingLabel.h"

#include <QResizeEvent>

ElidingLabel::ElidingLabel(QWidget* parent) : QLabel(parent)
{
    // Ignored lets a layout make the label narrower than its text.
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    setTextFormat(Qt::PlainText);
}

void ElidingLabel::setFullText(const QString& text)
{
    m_text = text;
    setToolTip(text);
    elide();
}

void ElidingLabel::resizeEvent(QResizeEvent* event)
{
    QLabel::resizeEvent(event);
    elide();
}

void ElidingLabel::elide()
{
    setText(fontMetrics().elidedText(m_text, Qt::ElideRight, contentsRect().width()));
}

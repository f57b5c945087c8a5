#pragma once

#include <QLabel>

// A one-line label that never widens its window: a text longer than the room it has is
// cut with "..." at the end, and the whole text shows as its tool tip.
class ElidingLabel : public QLabel {
    Q_OBJECT
public:
    explicit ElidingLabel(QWidget* parent = nullptr);
    void setFullText(const QString& text);
    QString fullText() const { return m_text; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void elide();
    QString m_text;
};

#pragma once

#include <QWidget>

class QLineEdit;
class QToolButton;

// Up/down buttons bound to a read-only number box: they change the number between a
// minimum and a maximum in steps, also while the box itself is disabled. Like the
// platform's up/down control they also answer the Up and Down keys while the box or
// the buttons have the focus, and the mouse wheel over either.
class TUpDown : public QWidget {
    Q_OBJECT
public:
    TUpDown(QLineEdit* associate, int minimum, int maximum, int position, QWidget* parent = nullptr);
    int position() const { return m_position; }
    void setPosition(int value);
    void stepUp() { setPosition(m_position + 1); }
    void stepDown() { setPosition(m_position - 1); }
    QToolButton* upButton() const { return m_up; }
    QToolButton* downButton() const { return m_down; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;

private:
    bool stepByKey(int key);
    void stepByWheel(QWheelEvent* event);

    QLineEdit* m_associate;
    QToolButton* m_up;
    QToolButton* m_down;
    int m_min, m_max, m_position;
    int m_wheelRest = 0;   // wheel turn not yet a whole step (fine-grained wheels)
};

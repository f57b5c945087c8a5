#include "app/UpDown.h"

#include <QKeyEvent>
#include <QLineEdit>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <algorithm>

TUpDown::TUpDown(QLineEdit* associate, int minimum, int maximum, int position, QWidget* parent)
    : QWidget(parent), m_associate(associate), m_min(minimum), m_max(maximum), m_position(position)
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    m_up = new QToolButton(this);
    m_down = new QToolButton(this);
    m_up->setArrowType(Qt::UpArrow);
    m_down->setArrowType(Qt::DownArrow);
    // The control takes the focus by Tab or a click on a button; the buttons pass it on.
    setFocusPolicy(Qt::StrongFocus);
    for (QToolButton* b : {m_up, m_down}) {
        b->setAutoRepeat(true);
        b->setFocusPolicy(Qt::ClickFocus);
        b->setFocusProxy(this);
        b->setFixedWidth(14);
        layout->addWidget(b);
    }
    // As tall as the number box, one half per button.
    int h = associate->sizeHint().height();
    setFixedHeight(h);
    m_up->setFixedHeight(h / 2);
    m_down->setFixedHeight(h - h / 2);
    m_up->setIconSize(QSize(7, 5));
    m_down->setIconSize(QSize(7, 5));
    connect(m_up, &QToolButton::clicked, this, [this] { stepUp(); });
    connect(m_down, &QToolButton::clicked, this, [this] { stepDown(); });
    for (QWidget* w : {static_cast<QWidget*>(associate), static_cast<QWidget*>(m_up), static_cast<QWidget*>(m_down)})
        w->installEventFilter(this);
    setPosition(position);
}

void TUpDown::setPosition(int value)
{
    m_position = std::clamp(value, m_min, m_max);
    m_associate->setText(QString::number(m_position));
}

bool TUpDown::stepByKey(int key)
{
    if (key == Qt::Key_Up)
        stepUp();
    else if (key == Qt::Key_Down)
        stepDown();
    else
        return false;
    return true;
}

void TUpDown::stepByWheel(QWheelEvent* event)
{
    // One step per notch (120 units); finer wheels add up to a notch first.
    m_wheelRest += event->angleDelta().y();
    const int steps = m_wheelRest / 120;
    m_wheelRest -= steps * 120;
    setPosition(m_position + steps);
    event->accept();
}

bool TUpDown::eventFilter(QObject* watched, QEvent* event)
{
    // The box and the buttons: the box has keys of its own, the buttons pass the focus on.
    if (event->type() == QEvent::Wheel) {
        stepByWheel(static_cast<QWheelEvent*>(event));
        return true;
    }
    if (watched == m_associate && event->type() == QEvent::KeyPress
        && stepByKey(static_cast<QKeyEvent*>(event)->key()))
        return true;
    return QWidget::eventFilter(watched, event);
}

void TUpDown::keyPressEvent(QKeyEvent* event)
{
    if (!stepByKey(event->key()))
        QWidget::keyPressEvent(event);
}

void TUpDown::wheelEvent(QWheelEvent* event)
{
    stepByWheel(event);
}

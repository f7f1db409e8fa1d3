/*
 * Fills the whole widget with a left-to-right gradient from m_left to m_right, rebuilt from the
 * current width at every paint.
 */
#include "forms/GradientPanel.h"

#include <QLinearGradient>
#include <QPainter>

TgradientPanel::TgradientPanel(const QColor& left, const QColor& right, QWidget* parent)
    : QWidget(parent), m_left(left), m_right(right)
{
}

void TgradientPanel::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    QLinearGradient gradient(0, 0, width(), 0);
    gradient.setColorAt(0, m_left);
    gradient.setColorAt(1, m_right);
    painter.fillRect(rect(), gradient);
}

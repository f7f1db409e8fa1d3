#pragma once
// A panel painted with a horizontal colour gradient, left colour to right colour.

#include <QColor>
#include <QWidget>

class TgradientPanel : public QWidget {
public:
    TgradientPanel(const QColor& left, const QColor& right, QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QColor m_left;
    QColor m_right;
};

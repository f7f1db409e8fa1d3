#pragma once
// What the program's dialogs share: Escape closes none of them (they close by their buttons or
// their close box), and their background is one of the program's colours.

#include <QDialog>

class KavenorDialog : public QDialog {
    Q_OBJECT
public:
    explicit KavenorDialog(QWidget* parent = nullptr, Qt::WindowFlags flags = {});
    void setBackground(const QColor& colour);

protected:
    void keyPressEvent(QKeyEvent* event) override;
};

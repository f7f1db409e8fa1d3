#pragma once
// What the program's dialogs share: Escape closes none of them (they close by their buttons or
// their close box) unless a dialog says it does, and their background is one of the program's
// colours.

#include <QDialog>

class KavenorDialog : public QDialog {
    Q_OBJECT
public:
    explicit KavenorDialog(QWidget* parent = nullptr, Qt::WindowFlags flags = {});
    void setBackground(const QColor& colour);
    // The windows the program adds to its dialogs (reports, records) close on Escape, as Qt's
    // dialogs do, once Escape has ended any edit open in them.
    void setClosesOnEscape(bool closes) { m_closesOnEscape = closes; }

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    bool m_closesOnEscape = false;
};

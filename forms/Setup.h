#pragma once
// The Setup dialog: restoring tables from backup files, changing the user and supervisor
// passwords, and the printer scale of the printed schedule.

#include <QDialog>
#include <QLocale>
#include <QString>

#include <optional>

class PgConnection;
class PgQuery;
class QLabel;
class QLineEdit;
class QPushButton;

// The scale as the box shows it: the shortest decimal text in locale's format, without group
// separators (1 for 1.0, 1000 for a thousand).
QString PrinterScaleText(double scale, const QLocale& locale);
// The scale the text gives under locale: a finite number in its format without group
// separators; nothing for any other text.
std::optional<double> PrinterScaleFromText(const QString& text, const QLocale& locale);

class TfmSetup : public QDialog {
    Q_OBJECT
public:
    TfmSetup(PgConnection& connection, PgQuery& utility, QWidget* parent = nullptr,
             const QLocale& locale = QLocale::system());

    QPushButton* xpButton1; // "Restore Data"
    QLabel* Label1;
    QLineEdit* ebPrinterScale;
    QPushButton* xpButton2; // "Set User Password"
    QPushButton* xpButton3; // "Set Supervisor Password"

    void FormCreate();
    // False when the dialog must stay open: the text is no number, or no printer scale.
    bool FormClose();
    void xpButton1Click();
    void xpButton2Click();
    void xpButton3Click();

signals:
    // A restore changed at least one table.
    void tablesRestored();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    PgConnection& m_connection;
    PgQuery& m_utility;
    QLocale m_locale;
    bool m_closing = false;
    bool m_writeFailureShown = false;
};

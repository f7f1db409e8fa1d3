/*
 * Builds the fixed-size Setup dialog and keeps its printer scale box in step with
 * PrinterScaleFactor: the box is filled from the factor at creation and read back only when the
 * dialog closes. A close goes through closeEvent, which asks FormClose. FormClose stores the typed
 * text in the configuration store, then parses and checks it; a false result keeps the dialog
 * open. The three buttons hand off to the restore and password routines, and a restore that
 * reports success is passed on as tablesRestored.
 */
#include "forms/Setup.h"

#include "data/ConfigStore.h"
#include "data/Operator.h"
#include "data/Restore.h"
#include "forms/Command.h"
#include "forms/ErrorMess.h"
#include "forms/Fonts.h"
#include "forms/Password.h"

#include <QCloseEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <cmath>

namespace {

const QColor MoneyGreen(192, 220, 192);

// Auto-default is off, so Enter in the scale box does not click whichever button last had the
// focus.
QPushButton* MakeButton(QWidget* parent, const QString& caption, const QRect& geometry)
{
    auto* button = new QPushButton(caption, parent);
    button->setFont(PixelFont(QStringLiteral("Tahoma"), 11));
    button->setGeometry(geometry);
    button->setAutoDefault(false);
    button->setFocusPolicy(Qt::StrongFocus);
    return button;
}

// OmitGroupSeparator keeps separators out of the text that is written; RejectGroupSeparator makes
// reading refuse text that has them, so in an English locale "1,000" is no number at all.
QLocale WithoutGroupSeparators(QLocale locale)
{
    locale.setNumberOptions(QLocale::OmitGroupSeparator | QLocale::RejectGroupSeparator);
    return locale;
}

} // namespace

QString PrinterScaleText(double scale, const QLocale& locale)
{
    // Fixed notation with the fewest digits that read back as the same double: 1.5 shows as "1.5"
    // and 0.1 as "0.1", never in exponent form.
    return WithoutGroupSeparators(locale).toString(scale, 'f', QLocale::FloatingPointShortest);
}

std::optional<double> PrinterScaleFromText(const QString& text, const QLocale& locale)
{
    bool ok = false;
    const double value = WithoutGroupSeparators(locale).toDouble(text, &ok);
    // A text can be read as a number and still give infinity or NaN; such a text counts as no
    // scale.
    if (!ok || !std::isfinite(value))
        return std::nullopt;
    return value;
}

TfmSetup::TfmSetup(PgConnection& connection, PgQuery& utility, QWidget* parent, const QLocale& locale)
    : QDialog(parent,
              Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint),
      m_connection(connection), m_utility(utility), m_locale(locale)
{
    setObjectName(QStringLiteral("fmSetup"));
    setWindowTitle(QStringLiteral("Setup"));
    setFixedSize(330, 150);
    // The window colour has an effect only because autoFillBackground is set below.
    QPalette pal = palette();
    pal.setColor(QPalette::Window, MoneyGreen);
    setPalette(pal);
    setAutoFillBackground(true);

    xpButton1 = MakeButton(this, QStringLiteral("Restore Data"), {16, 16, 170, 32});
    xpButton2 = MakeButton(this, QStringLiteral("Set User Password"), {16, 58, 170, 32});
    xpButton3 = MakeButton(this, QStringLiteral("Set Supervisor Password"), {16, 100, 170, 32});
    Label1 = new QLabel(QStringLiteral("Printer Scale"), this);
    Label1->setGeometry(204, 16, 110, 18);
    ebPrinterScale = new QLineEdit(this);
    ebPrinterScale->setGeometry(204, 36, 110, 22);
    Label1->setBuddy(ebPrinterScale);

    // The Tab key goes Restore, User Password, the scale box, then Supervisor Password.
    setTabOrder(xpButton1, xpButton2);
    setTabOrder(xpButton2, ebPrinterScale);
    setTabOrder(ebPrinterScale, xpButton3);

    connect(xpButton1, &QPushButton::clicked, this, &TfmSetup::xpButton1Click);
    connect(xpButton2, &QPushButton::clicked, this, &TfmSetup::xpButton2Click);
    connect(xpButton3, &QPushButton::clicked, this, &TfmSetup::xpButton3Click);
    // Called last, because it writes into ebPrinterScale.
    FormCreate();
}

void TfmSetup::FormCreate()
{
    ebPrinterScale->setText(PrinterScaleText(PrinterScaleFactor, m_locale));
}

bool TfmSetup::FormClose()
{
    const QString text = ebPrinterScale->text();
    // The text is stored as typed, before it is read as a number. A store that cannot be
    // written must not hold the dialog open for ever: it is said once, and a valid scale still
    // takes effect for this run.
    try {
        WriteConfigValue(QStringLiteral("PrinterScale"), text);
    } catch (const ConfigError& error) {
        // The flag is never cleared, so the failure is shown at most once for each dialog object.
        // Later closes try the write again without saying anything.
        if (!m_writeFailureShown) {
            m_writeFailureShown = true;
            Operator::current().showFailure(QString::fromUtf8(error.what()));
        }
    }
    const std::optional<double> scale = PrinterScaleFromText(text, m_locale);
    if (!scale) {
        ShowMessageDialog(QStringLiteral("'%1' is not a valid floating point value").arg(text));
        return false;
    }
    if (!IsPrinterScale(*scale)) {
        ShowMessageDialog(QStringLiteral("'%1' is not a printer scale between 0.1 and 10").arg(text));
        return false;
    }
    // The factor changes only when the text passes both checks. On a refusal it keeps its earlier
    // value.
    PrinterScaleFactor = *scale;
    return true;
}

void TfmSetup::xpButton1Click()
{
    // The server may be gone: the restore ends with the error, and the dialog stays.
    Reported([this] {
        // Reported wraps the lambda, and the trailing () runs it at once. tablesRestored is
        // emitted only when RestoreTables returns true.
        if (RestoreTables(m_connection, m_utility, m_locale))
            emit tablesRestored();
    })();
}

void TfmSetup::xpButton2Click()
{
    ChangePassword(this, ProgramMode::User);
}

void TfmSetup::xpButton3Click()
{
    ChangePassword(this, ProgramMode::Supervisor);
}

void TfmSetup::keyPressEvent(QKeyEvent* event)
{
    // There is no cancel button: Escape does nothing.
    if (event->key() == Qt::Key_Escape) {
        // Escape is swallowed here. QDialog's own handling would reject the dialog without a close
        // event, so the scale check would be skipped.
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

void TfmSetup::closeEvent(QCloseEvent* event)
{
    // The guard is set while done() runs below. If that call leads back here with a close event,
    // the event is accepted without running FormClose a second time.
    if (m_closing) {
        event->accept();
        return;
    }
    if (!FormClose()) {
        event->ignore();
        return;
    }
    m_closing = true;
    event->accept();
    // Ends a running exec() with Rejected.
    done(QDialog::Rejected);
    m_closing = false;
}

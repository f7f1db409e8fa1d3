// The program on an office screen, drawn for real under a virtual X server with a window manager
// and read back from the screen: the main window fits screens of every common shape; stored text
// holding a character that could reverse or hide other text is drawn with that character shown as
// its code in the lists, the grids, the change history and on paper, while what is stored, saved and
// edited stays as it was typed; messages in words of the program's own are shown whole and titled
// by their window; the windows the program adds close on Escape; a failed connection says why.

#include "app/Main.h"
#include "data/ChangeHistory.h"
#include "data/ConfigStore.h"
#include "data/QueryModel.h"
#include "data/TrainingRequirementsTable.h"
#include "forms/AttendanceTrend.h"
#include "forms/ChangeHistory.h"
#include "forms/DataGrid.h"
#include "forms/MemberRecord.h"
#include "forms/MembersDatabase.h"
#include "forms/SQLDatabaseSettings.h"
#include "forms/TrainingRequirements.h"
#include "reports/ReportEngine.h"
#include "tests/support/MainWindowFixture.h"
#include "tests/support/MessageAnswerer.h"
#include "tests/support/ModalHelper.h"
#include "tests/support/PrintTargets.h"
#include "tests/support/RealDisplay.h"
#include "tests/support/TestHelpers.h"
#include "tests/support/TestServer.h"

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QScreen>
#include <QSslCertificate>
#include <QSslKey>
#include <QSslSocket>
#include <QTableWidget>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <optional>
#include <thread>

namespace {

QString Code(char32_t c)
{
    return QStringLiteral("\u27E8U+%1\u27E9").arg(uint(c), 4, 16, QLatin1Char('0')).toUpper();
}

// Every character that can reverse or hide the text around it and that a PostgreSQL text can hold:
// the bidirectional overrides, embeddings, isolates and marks, C0 controls with tab, line feed and
// carriage return, DEL and C1 controls.
const char32_t Disguising[] = {0x202E, 0x202D, 0x202A, 0x202B, 0x202C, 0x2066, 0x2067,
                               0x2068, 0x2069, 0x200E, 0x200F, 0x061C, 0x0009, 0x000A,
                               0x000D, 0x0001, 0x001B, 0x007F, 0x0085, 0x009F};

// One member per disguising character: "R", the character, "x"; the given names tell them apart.
struct HostileMember {
    char32_t c;
    QString name;
    QString given;
    QString shown; // the entry as the lists must draw it
};

std::vector<HostileMember> HostileMembers()
{
    std::vector<HostileMember> members;
    int n = 0;
    for (const char32_t c : Disguising) {
        const QString given = QStringLiteral("A%1").arg(n++);
        members.push_back({c, QStringLiteral("R") + QChar(c) + QStringLiteral("x"), given,
                           QStringLiteral("R") + Code(c) + QStringLiteral("x, ") + given});
    }
    return members;
}

const QString Cohen = QStringLiteral("\u05DB\u05D4\u05DF");
const QString David = QStringLiteral("\u05D3\u05D5\u05D3");
const QString HostileGroup = QStringLiteral("Ropes\u202E, Knots");
const QString ShownGroup = QStringLiteral("Ropes\u27E8U+202E\u27E9, Knots");

// The characters of a line that could disguise it, as codes; none for a line drawn as it must be.
// The isolates that set a right-to-left name apart are the program's own.
QString Disguises(const QString& line)
{
    QString found;
    for (const QChar c : line) {
        if (c.unicode() == 0x2068 || c.unicode() == 0x2069)
            continue;
        for (const char32_t d : Disguising) {
            if (c.unicode() == d)
                found += Code(d);
        }
    }
    return found;
}

bool Undisguised(const QString& line)
{
    return Disguises(line).isEmpty();
}

// A page read back from a PDF file, whose lines pdftotext ends with line feeds.
// pdftotext ends its lines with line feeds and marks the right-to-left words it read with an
// embedding (U+202B ... U+202C) of its own.
QString PageDisguises(QString page)
{
    page.remove(QRegularExpression(QStringLiteral("\u202B[\u0590-\u05FF ]+\u202C")));
    return Disguises(page.remove(QLatin1Char('\n')));
}

bool AnyLineContains(const QStringList& lines, const QString& text)
{
    return std::any_of(lines.begin(), lines.end(), [&](const QString& line) { return line.contains(text); });
}

// Where a run of text of exactly text (without the isolates around it) was drawn; none when it was
// not drawn as a run of its own.
std::optional<QPointF> RunAt(const std::vector<RecordedText>& texts, const QString& text)
{
    for (const RecordedText& t : texts) {
        QString run = t.text;
        run.remove(QChar(0x2068)).remove(QChar(0x2069));
        if (run.trimmed() == text)
            return t.baseline;
    }
    return std::nullopt;
}

void Wait(int ms = 300)
{
    QTest::qWait(ms);
    Settle();
}

class OfficeScreenTest : public MainWindowFixture {
protected:
    void SetUp() override
    {
        openDatabase(QStringLiteral("kavenor_office"));
        ASSERT_TRUE(EnsureTrainingRequirementsTable(admin));
        ASSERT_TRUE(EnsureChangeHistory(admin));
    }
    void TearDown() override
    {
        ResetReportEngine();
        MainWindowFixture::TearDown();
    }
    void row(const QString& name, const QString& given, const QString& group, const QString& venue = {},
             const QString& role = {})
    {
        insert("Attendance", {"Date", "Name", "Given Name", "Group", "Venue", "Role", "Competent"},
               {DayText, name, given, group, venue, role, "Y"});
    }
    // The main window as the program shows it: at the top left, fitted to the screen, active.
    TfmMain& showWindow()
    {
        openWindow();
        TfmMain& w = *window;
        w.move(0, 0);
        w.FitToScreen();
        w.show();
        EXPECT_TRUE(QTest::qWaitForWindowActive(&w));
        Wait(500);
        return w;
    }
};

// ---- the main window on screens of every common shape ----

class MainWindowOnScreen : public OfficeScreenTest, public ::testing::WithParamInterface<QSize> {};

TEST_P(MainWindowOnScreen, TheWholeWindowIsOnTheScreen)
{
    const QSize size = GetParam();
    const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
    if (!OnRealDisplay(QStringLiteral("%1.%2").arg(test->test_suite_name(), test->name()), size))
        return;
    for (int panel = 1; panel <= 6; ++panel) {
        const QString given = QStringLiteral("Panel %1").arg(panel);
        member("Brown", given, QString::number(panel));
        row("Brown", given, QStringLiteral("Group %1").arg(panel));
    }
    TfmMain& w = showWindow();
    OpenDay(w, Day);
    Wait();
    const QRect screen = w.screen()->geometry();
    ASSERT_EQ(screen.size(), size);
    const QRect frame = w.frameGeometry();
    SCOPED_TRACE(QStringLiteral("window %1,%2 %3x%4")
                     .arg(frame.x())
                     .arg(frame.y())
                     .arg(frame.width())
                     .arg(frame.height())
                     .toStdString());
    EXPECT_TRUE(screen.contains(frame));
    // A screen of the window's shape or wider: the window takes the screen's height, as ever. A
    // narrower one (5:4): its width.
    const bool narrower =
        size.width() * w.frameGeometry().height() < size.height() * w.frameGeometry().width();
    if (size == QSize(1280, 1024)) {
        EXPECT_EQ(frame.width(), screen.width());
        EXPECT_LT(frame.height(), screen.height());
    } else {
        EXPECT_FALSE(narrower);
        EXPECT_EQ(frame.height(), screen.height());
    }
    // Panel 6 and its button are whole on the screen, and the screen shows what the window draws.
    for (QWidget* control : std::initializer_list<QWidget*>{w.xpButton7, w.lb6, w.cbVenue6, w.lb4}) {
        const QRect onScreen(control->mapToGlobal(QPoint(0, 0)), control->size());
        EXPECT_TRUE(screen.contains(onScreen)) << control->objectName().toStdString();
    }
    EXPECT_TRUE(ShownOnScreen(&w));
    EXPECT_EQ(Texts(w.lb6), QStringList{"Brown, Panel 6"});
    EXPECT_TRUE(op.messages.isEmpty()) << op.messages.join('|').toStdString();
}

INSTANTIATE_TEST_SUITE_P(
    OfficeScreens, MainWindowOnScreen,
    ::testing::Values(QSize(1280, 1024), QSize(1024, 768), QSize(1366, 768), QSize(1920, 1080)),
    [](const ::testing::TestParamInfo<QSize>& info) {
        return QStringLiteral("Screen%1x%2").arg(info.param.width()).arg(info.param.height()).toStdString();
    });

// ---- stored text that could disguise other text ----

TEST_F(OfficeScreenTest, StoredTextIsDrawnSoThatItCannotDisguiseOtherText)
{
    if (!OnRealDisplay(QStringLiteral("OfficeScreenTest.StoredTextIsDrawnSoThatItCannotDisguiseOtherText")))
        return;
    const std::vector<HostileMember> hostile = HostileMembers();
    for (const HostileMember& m : hostile)
        member(m.name, m.given, {});
    member(Cohen, David, "77");
    member("Smith", "Zoe", "78");
    // Two members already in a group whose name holds an override, one marked Trainer.
    row(hostile[0].name, hostile[0].given, HostileGroup, QStringLiteral("Hall\u202E B"), "T");
    row(Cohen, David, HostileGroup, QStringLiteral("Hall\u202E B"));
    insert("Combo Boxes", {"Type", "Data"}, {"Group", HostileGroup});

    TfmMain& w = showWindow();
    OpenDay(w, Day);
    Wait();

    // The lists: every entry with its character shown, nothing left that could disguise a line.
    const QStringList notPresent = RenderedLines(w.lbNotPresent);
    for (size_t k = 1; k < hostile.size(); ++k)
        EXPECT_TRUE(AnyLineContains(notPresent, hostile[k].shown)) << hostile[k].shown.toStdString();
    for (const QString& line : notPresent)
        EXPECT_TRUE(Undisguised(line)) << line.toStdString();
    const QStringList group = RenderedLines(w.lb1);
    EXPECT_TRUE(AnyLineContains(group, hostile[0].shown + QStringLiteral(" (T)")))
        << group.join('|').toStdString();
    for (const QString& line : group)
        EXPECT_TRUE(Undisguised(line)) << line.toStdString();
    // A Hebrew name stays as it is, and name and given name keep their directions to themselves:
    // the name is drawn as a run of its own, left of the given name, as every other entry reads.
    const std::vector<RecordedText> runs = RenderedTexts(w.lb1);
    const auto name = RunAt(runs, Cohen);
    const auto given = RunAt(runs, David);
    ASSERT_TRUE(name && given) << RenderedLines(w.lb1).join('|').toStdString();
    EXPECT_LT(name->x(), given->x());
    // The group's box edits the stored name; its list of names draws it shown.
    EXPECT_EQ(w.cbGroup1->currentText(), HostileGroup);
    w.cbGroup1->showPopup();
    Wait();
    EXPECT_TRUE(AnyLineContains(RenderedLines(w.cbGroup1->view()), ShownGroup));
    w.cbGroup1->hidePopup();
    // What the screen shows is what the window draws.
    EXPECT_TRUE(ShownOnScreen(&w));

    // A save keeps the stored bytes: the member with the line feed joins the group and the day is saved.
    MemberItem* lineFeed = nullptr;
    for (int r = 0; r < w.lbNotPresent->count(); ++r) {
        if (w.lbNotPresent->entry(r)->name() == hostile[13].name)
            lineFeed = w.lbNotPresent->entry(r);
    }
    ASSERT_NE(lineFeed, nullptr);
    lineFeed->setSelected(true);
    w.xpButton2Click(w.xpButton2);
    w.xpButton1Click();
    EXPECT_EQ(
        Rows(admin,
             R"(SELECT "Name", "Group", "Venue", "Role" FROM "Attendance" WHERE "Group" <> 'Not Present' )"
             R"(ORDER BY "Given Name")"),
        (QStringList{hostile[0].name + "|" + HostileGroup + "|Hall\u202E B|T",
                     hostile[13].name + "|" + HostileGroup + "|Hall\u202E B|",
                     Cohen + "|" + HostileGroup + "|Hall\u202E B|"}));

    // The members grid draws the names shown and edits them as stored.
    TfmMembersDatabase grid(w.tbNames, w.tbAttendance, &w);
    grid.show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&grid));
    Wait();
    QueryModel* model = grid.dsnames;
    const int nameColumn = model->columnOf("Name");
    const QStringList drawn = RenderedLines(grid.dbgNames->viewport());
    int checked = 0;
    for (int r = 0; r < model->rowCount(); ++r) {
        const QModelIndex cell = model->index(r, nameColumn);
        const QString stored = cell.data(Qt::EditRole).toString();
        for (const HostileMember& m : hostile) {
            if (m.name != stored)
                continue;
            EXPECT_EQ(cell.data(Qt::DisplayRole).toString(),
                      QStringLiteral("R") + Code(m.c) + QStringLiteral("x"));
            if (grid.dbgNames->viewport()->rect().contains(grid.dbgNames->visualRect(cell))) {
                EXPECT_TRUE(AnyLineContains(drawn, QStringLiteral("R") + Code(m.c) + QStringLiteral("x")));
                ++checked;
            }
        }
    }
    EXPECT_GE(checked, 5);
    for (const QString& line : drawn)
        EXPECT_TRUE(Undisguised(line)) << line.toStdString();
    // The cell's editor holds the stored name; leaving it unchanged writes nothing back.
    int overrideRow = -1;
    for (int r = 0; r < model->rowCount(); ++r) {
        if (model->index(r, nameColumn).data(Qt::EditRole).toString() == hostile[0].name)
            overrideRow = r;
    }
    ASSERT_GE(overrideRow, 0);
    const QModelIndex overrideCell = model->index(overrideRow, nameColumn);
    grid.dbgNames->setCurrentIndex(overrideCell);
    grid.dbgNames->setFocus();
    grid.dbgNames->edit(overrideCell);
    Wait();
    auto* editor = grid.dbgNames->findChild<QLineEdit*>();
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(editor->text(), hostile[0].name);
    ASSERT_TRUE(Drive({"key", "Return"}));
    Wait();
    // Typed into the editor, a name with another control is stored byte for byte.
    grid.dbgNames->edit(overrideCell);
    Wait();
    editor = grid.dbgNames->findChild<QLineEdit*>();
    ASSERT_NE(editor, nullptr);
    editor->setText(QStringLiteral("Q\u202Dq"));
    ASSERT_TRUE(Drive({"key", "Return"}));
    Wait();
    EXPECT_EQ(
        Rows(admin, R"(SELECT count(*) FROM "Names" WHERE "Name" = 'Q)" + QStringLiteral("\u202D") + "q'"),
        QStringList{"1"});
    EXPECT_EQ(Rows(admin, R"(SELECT count(*) FROM "Names" WHERE "Name" = )" + SqlLiteral(hostile[0].name)),
              QStringList{"0"});
    grid.close();

    // The change history: the save's entry in the list and in the entry's words.
    TfmChangeHistory history(w.PgConnection1, &w);
    history.show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&history));
    history.btViewClick();
    Wait();
    // The newest entry, the grid's change, in the list and in the entry's words; the save's and the
    // members' entries in the list below it.
    const QString edited = QStringLiteral("member Q") + Code(0x202D) +
                           QStringLiteral("q, A0 added; member R") + Code(0x202E) +
                           QStringLiteral("x, A0 removed");
    const QString savedShown = QStringLiteral("R") + Code(0x000A) + QStringLiteral("x,");
    const QStringList listed = RenderedLines(history.sgHistory->viewport());
    for (const QString& shown :
         {edited, QStringLiteral("training day 14/06/2025: R\u27E8U+"),
          QStringLiteral("group name ") + ShownGroup, QStringLiteral("venue Hall\u27E8U+202E\u27E9 B added"),
          QStringLiteral("member R") + Code(0x009F)})
        EXPECT_TRUE(AnyLineContains(listed, shown))
            << shown.toStdString() << " in " << listed.join('|').toStdString();
    for (const QString& line : listed)
        EXPECT_TRUE(Undisguised(line)) << line.toStdString();
    const QStringList words = RenderedLines(history.meEntry->viewport());
    EXPECT_TRUE(AnyLineContains(words, edited)) << words.join('|').toStdString();
    EXPECT_TRUE(ShownOnScreen(&history));

    // On paper: the history and the day's schedule, read back from the PDF files.
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString historyFile = folder.filePath("history.pdf");
    op.printerAnswers.push_back(std::make_shared<PdfPrintTarget>(historyFile));
    history.btPrintClick();
    const QString historyPage = PdfText(historyFile);
    EXPECT_TRUE(historyPage.contains(savedShown)) << historyPage.toStdString();
    EXPECT_TRUE(historyPage.contains(QStringLiteral("Ropes\u27E8U+202E\u27E9,")))
        << historyPage.toStdString();
    EXPECT_EQ(PageDisguises(historyPage), QString()) << historyPage.toStdString();
    history.close();

    OpenDay(w, Day);
    const QString scheduleFile = folder.filePath("schedule.pdf");
    op.printerAnswers.push_back(std::make_shared<PdfPrintTarget>(scheduleFile));
    w.Print1Click();
    const QString schedule = PdfText(scheduleFile);
    EXPECT_TRUE(schedule.contains(ShownGroup)) << schedule.toStdString();
    EXPECT_TRUE(schedule.contains(hostile[0].shown + QStringLiteral(" (T)"))) << schedule.toStdString();
    EXPECT_TRUE(schedule.contains(savedShown + QStringLiteral(" A13"))) << schedule.toStdString();
    EXPECT_TRUE(schedule.contains(QStringLiteral("Venue:Hall\u27E8U+202E\u27E9 B")))
        << schedule.toStdString();
    EXPECT_EQ(PageDisguises(schedule), QString()) << schedule.toStdString();
    EXPECT_TRUE(op.failures.isEmpty()) << op.failures.join('|').toStdString();
}

// ---- messages ----

// A server that answers libpq's request for TLS and then shows its certificate; it speaks no more
// of PostgreSQL's protocol than that. It runs on a thread of its own, as libpq waits for it on this one.
class TlsOnlyServer {
public:
    TlsOnlyServer(QString certificate, QString key)
        : m_certificate(std::move(certificate)), m_key(std::move(key)), m_thread([this] { run(); })
    {
        while (m_port == 0)
            std::this_thread::yield();
    }
    ~TlsOnlyServer()
    {
        m_stop = true;
        m_thread.join();
    }
    TlsOnlyServer(const TlsOnlyServer&) = delete;
    TlsOnlyServer& operator=(const TlsOnlyServer&) = delete;
    int port() const { return m_port; }

private:
    class Listener : public QTcpServer {
    public:
        qintptr pending = -1;

    protected:
        void incomingConnection(qintptr descriptor) override { pending = descriptor; }
    };

    void run()
    {
        Listener listener;
        if (!listener.listen(QHostAddress::LocalHost)) {
            m_port = -1;
            return;
        }
        QFile certificateFile(m_certificate);
        QFile keyFile(m_key);
        certificateFile.open(QIODevice::ReadOnly);
        keyFile.open(QIODevice::ReadOnly);
        const QSslCertificate certificate(&certificateFile, QSsl::Pem);
        const QSslKey key(&keyFile, QSsl::Ec, QSsl::Pem);
        m_port = listener.serverPort();
        while (!m_stop) {
            if (!listener.waitForNewConnection(100) || listener.pending < 0)
                continue;
            QSslSocket socket;
            socket.setSocketDescriptor(listener.pending);
            listener.pending = -1;
            // libpq asks for TLS (code 80877103) and may ask for GSS encryption first (80877104).
            for (int request = 0; request < 2; ++request) {
                while (socket.bytesAvailable() < 8 && socket.waitForReadyRead(2000)) {
                }
                const QByteArray packet = socket.read(8);
                if (packet.size() < 8)
                    break;
                const bool gss = static_cast<unsigned char>(packet[7]) == 0x30;
                socket.write(gss ? "N" : "S");
                socket.flush();
                if (gss)
                    continue;
                socket.setLocalCertificate(certificate);
                socket.setPrivateKey(key);
                socket.startServerEncryption();
                socket.waitForEncrypted(5000);
                break;
            }
            socket.abort();
        }
    }

    QString m_certificate;
    QString m_key;
    std::atomic<bool> m_stop{false};
    std::atomic<int> m_port{0};
    std::thread m_thread;
};

// A self-signed certificate for the name cn, with its key, in folder; false when openssl failed.
bool MakeCertificate(const QString& folder, const QString& stem, const QString& cn)
{
    QProcess openssl;
    openssl.start("openssl", {"req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1",
                              "-nodes", "-days", "2", "-subj", "/CN=" + cn, "-keyout",
                              folder + "/" + stem + ".key", "-out", folder + "/" + stem + ".crt"});
    return openssl.waitForFinished(30000) && openssl.exitCode() == 0;
}

struct ShownBox {
    QString title;
    QString text;
    QString details;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    bool onScreen = false;
    bool whole = false;   // the box lies on the screen
    bool wrapped = false; // its text is wrapped to the box rather than cut
    QString where;        // the box's frame and the screen, for a failure's message
};

// Notes the next message box and presses its OK button; the settings dialog a failed connection
// shows after it is closed.
void NoteNextBox(ShownBox& shown, bool thenSettings = false)
{
    WhenModalShows([&shown, thenSettings](QWidget* w) {
        auto* box = qobject_cast<QMessageBox*>(w);
        if (!box) {
            ADD_FAILURE() << "not a message box: " << w->metaObject()->className();
            w->close();
            return;
        }
        shown.title = box->windowTitle();
        shown.text = box->text();
        shown.details = box->informativeText();
        shown.icon = box->icon();
        // The window manager places and the server draws the box in their own time, later on a
        // busy machine; a box cut off or drawn wrongly stays so however long the test looks.
        QElapsedTimer looking;
        looking.start();
        do {
            Wait(250);
            shown.whole = box->screen()->geometry().contains(box->frameGeometry());
            shown.onScreen = shown.whole && ShownOnScreen(box);
        } while (!(shown.whole && shown.onScreen) && looking.elapsed() < 8000);
        const QRect frame = box->frameGeometry();
        const QRect screen = box->screen()->geometry();
        shown.where = QStringLiteral("box %1,%2 %3x%4 on screen %5x%6, drawn alike: %7")
                          .arg(frame.x())
                          .arg(frame.y())
                          .arg(frame.width())
                          .arg(frame.height())
                          .arg(screen.width())
                          .arg(screen.height())
                          .arg(ShownOnScreen(box) ? "yes" : "no");
        auto* label = box->findChild<QLabel*>(QStringLiteral("qt_msgbox_label"));
        shown.wrapped = label && label->wordWrap() && label->height() > 2 * label->fontMetrics().height();
        if (thenSettings) {
            WhenModalShows([](QWidget* settings) {
                EXPECT_NE(qobject_cast<TfmSQLDatabaseSettings*>(settings), nullptr);
                settings->close();
            });
        }
        box->button(QMessageBox::Ok)->click();
    });
}

TEST_F(OfficeScreenTest, MessagesAreShownWholeTitledByTheirWindowAndSayWhyAConnectionFailed)
{
    if (!OnRealDisplay(QStringLiteral(
            "OfficeScreenTest.MessagesAreShownWholeTitledByTheirWindowAndSayWhyAConnectionFailed")))
        return;
    // The program's own dialogs and boxes, not the test's script, for this test.
    const ProgramDialogs programDialogs;

    // The start's word that a table's history triggers were switched off: long, and whole.
    admin.execute(R"(ALTER TABLE "Names" DISABLE TRIGGER USER)");
    ShownBox triggers;
    NoteNextBox(triggers);
    EXPECT_TRUE(EnsureChangeHistory(admin));
    EXPECT_EQ(triggers.title, "Kavenor");
    EXPECT_EQ(triggers.icon, QMessageBox::Warning);
    EXPECT_TRUE(triggers.text.contains("had been removed or switched off")) << triggers.text.toStdString();
    EXPECT_TRUE(triggers.text.endsWith("They have been switched on again.")) << triggers.text.toStdString();
    EXPECT_TRUE(triggers.whole && triggers.onScreen && triggers.wrapped);
    member("Brown", "Al", "1001");

    // Check History's answer that every entry is intact is no error.
    openWindow();
    TfmChangeHistory history(window->PgConnection1);
    history.show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&history));
    ShownBox intact;
    NoteNextBox(intact);
    const QPoint check = history.btCheckHistory->mapToGlobal(history.btCheckHistory->rect().center());
    ASSERT_TRUE(Drive(QStringList{"mousemove"} + Point(check) + QStringList{"click", "1"}));
    Wait(800);
    EXPECT_EQ(intact.title, "Change History");
    EXPECT_EQ(intact.icon, QMessageBox::Information);
    EXPECT_TRUE(intact.text.startsWith("Every entry of the change history is intact"))
        << intact.text.toStdString();
    EXPECT_TRUE(intact.whole && intact.onScreen);
    history.close();
    window.reset();

    // A connection that fails says why beneath the fixed message, and never shows a password.
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    ASSERT_TRUE(MakeCertificate(folder.path(), "server", "otherhost"));
    ASSERT_TRUE(MakeCertificate(folder.path(), "stranger", "Somebody Else"));
    TlsOnlyServer tls(folder.filePath("server.crt"), folder.filePath("server.key"));
    ASSERT_GT(tls.port(), 0);
    QTcpServer probe;
    ASSERT_TRUE(probe.listen(QHostAddress::LocalHost));
    const quint16 closedPort = probe.serverPort();
    probe.close();
    const TestServer& server = TestServer::get();
    ExecOnServer("DROP ROLE IF EXISTS kv_office");
    ExecOnServer("CREATE ROLE kv_office LOGIN PASSWORD 'office pass 4711'");
    const struct {
        const char* what;
        int port;
        QString user, password, database, sslMode, rootCert;
        QStringList reasons; // what the text below the message holds
        bool otherAttempts;  // whether a later attempt failed for another reason
    } cases[] = {
        {"a certificate signed by nobody the client trusts",
         tls.port(),
         "postgres",
         "secret pass 1",
         "postgres",
         "verify-ca",
         folder.filePath("stranger.crt"),
         {"certificate verify failed"},
         false},
        {"a certificate for another host",
         tls.port(),
         "postgres",
         "secret pass 2",
         "postgres",
         "verify-full",
         folder.filePath("server.crt"),
         {"server certificate for \"otherhost\" does not match host name"},
         false},
        {"no server at the port",
         closedPort,
         "postgres",
         "secret pass 3",
         "postgres",
         "",
         "",
         {"Connection refused"},
         false},
        {"a database that does not exist, then passwords that are wrong",
         server.port,
         "kv_office",
         "office pass 4711",
         "no_such_database",
         "",
         "",
         {"database \"no_such_database\" does not exist",
          "\nAttempts 2, 3, 4 and 5 (database \"Kavenor\" and \"postgres\"): ",
          "password authentication failed for user \"kv_office\""},
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        UseConfigurationForTestServer(folder.path());
        WriteConfigValue("SQLConnection", "127.0.0.1");
        WriteConfigValue("SQLPort", QString::number(c.port));
        WriteConfigValue("SQLUserName", c.user);
        WriteConfigValue("SQLPassword", c.password);
        WriteConfigValue("SQLDatabaseName", c.database);
        WriteConfigValue("SQLSSLMode", c.sslMode);
        WriteConfigValue("SQLSSLRootCert", c.rootCert);
        ShownBox failed;
        NoteNextBox(failed, true);
        TfmMain main;
        EXPECT_FALSE(main.FormCreate());
        EXPECT_EQ(failed.title, "Error");
        EXPECT_EQ(failed.text, ConnectionErrorMessage());
        // The first attempt's reason comes first; the others only where they differ from it.
        EXPECT_TRUE(failed.details.startsWith("connection to server at \"127.0.0.1\""))
            << failed.details.toStdString();
        for (const QString& reason : c.reasons)
            EXPECT_TRUE(failed.details.contains(reason)) << failed.details.toStdString();
        EXPECT_EQ(failed.details.contains("Attempt"), c.otherAttempts) << failed.details.toStdString();
        for (const QString& password : {c.password, FallbackPassword1(), FallbackPassword2()})
            EXPECT_FALSE(failed.details.contains(password)) << failed.details.toStdString();
        EXPECT_TRUE(failed.whole && failed.onScreen) << failed.where.toStdString();
    }
    ExecOnServer("DROP ROLE IF EXISTS kv_office");
    ResetConfigurationStore();
}

// ---- Escape, and the member record's details ----

TEST_F(OfficeScreenTest, TheAddedWindowsCloseOnEscapeAndTheDialogsOfBeforeDoNot)
{
    if (!OnRealDisplay(
            QStringLiteral("OfficeScreenTest.TheAddedWindowsCloseOnEscapeAndTheDialogsOfBeforeDoNot")))
        return;
    member("Brown", "Al", "1001", "Red", QString(), QString());
    openWindow();
    PgConnection& connection = window->PgConnection1;

    // Shows window, active on the screen, and then runs act on it.
    const auto shown = [](QDialog& window, const std::function<void()>& act = {}) {
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
        Wait();
        if (act)
            act();
    };
    const auto escape = [] {
        ASSERT_TRUE(Drive({"key", "Escape"}));
        Wait();
    };

    // The member record of a member whose Status is empty names no roles.
    TfmMemberRecord record(connection);
    shown(record, [&record] {
        record.openMember(0);
        Wait();
        EXPECT_EQ(record.lbDetails->text(),
                  "Brown, Al    Member No: 1001    Training Group: Red    On Leave: No");
        EXPECT_FALSE(AnyLineContains(RenderedLines(record.lbDetails), "Roles:"));
        EXPECT_TRUE(ShownOnScreen(&record));
    });
    TfmAttendanceTrend trend(connection);
    TfmChangeHistory history(connection);
    for (QDialog* window : std::initializer_list<QDialog*>{&record, &trend, &history}) {
        if (window != &record)
            shown(*window);
        escape();
        EXPECT_FALSE(window->isVisible()) << window->windowTitle().toStdString();
    }
    // Escape first ends the open edit: the new row's cell, then the new row nothing was typed into;
    // then it closes the window.
    TfmTrainingRequirements requirements(connection);
    shown(requirements, [&requirements] { requirements.btAddClick(); });
    DataGrid* grid = requirements.dbgRequirements;
    const auto editing = [grid] {
        QWidget* focus = QApplication::focusWidget();
        return focus && focus != grid && grid->isAncestorOf(focus);
    };
    ASSERT_TRUE(editing());
    ASSERT_TRUE(requirements.dsRequirements->hasPendingRow());
    escape();
    EXPECT_TRUE(requirements.isVisible());
    EXPECT_FALSE(editing());
    escape();
    EXPECT_TRUE(requirements.isVisible());
    EXPECT_FALSE(requirements.dsRequirements->hasPendingRow());
    escape();
    EXPECT_FALSE(requirements.isVisible());
    EXPECT_EQ(CountRows(admin, "Training Requirements"), 0);

    // The members grid keeps ignoring Escape, as its dialog always did.
    TfmMembersDatabase members(window->tbNames, window->tbAttendance);
    shown(members);
    escape();
    EXPECT_TRUE(members.isVisible());
    members.close();
    EXPECT_TRUE(op.messages.isEmpty()) << op.messages.join('|').toStdString();
}

} // namespace

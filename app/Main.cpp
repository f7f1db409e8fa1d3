/*
 * Runs the main attendance window. Each date has six panels, and each panel has a group-name box,
 * a venue box and a list of members. A seventh list holds members who are in no panel. At start,
 * FormCreate reads settings, asks the user password and connects. The first activation then loads
 * the name boxes and the day. From there the operator can move members between lists by drag or
 * Add buttons, mark roles through a popup, rename group or venue names, and save the day.
 * CurrentMode, ClickedPanel and the entered box are state shared by the handlers. Every reload
 * rebuilds the not-present list from what the group lists hold.
 */
#include "app/Main.h"

#include "app/Program.h"
#include "app/Splash.h"
#include "attendance/DayLoad.h"
#include "attendance/MemberText.h"
#include "attendance/PanelPlacement.h"
#include "data/Backup.h"
#include "data/Bootstrap.h"
#include "data/ConfigStore.h"
#include "data/DrawnText.h"
#include "data/Operator.h"
#include "data/Udf.h"
#include "data/Vendor.h"
#include "devices/LabelCommands.h"
#include "forms/Command.h"
#include "forms/DrawnTextDelegate.h"
#include "forms/Fonts.h"
#include "forms/MembersDatabase.h"
#include "forms/Qualifications.h"
#include "forms/SQLDatabaseSettings.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QFocusEvent>
#include <QFrame>
#include <QGuiApplication>
#include <QInputDialog>
#include <QItemSelection>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QSet>
#include <QSignalBlocker>
#include <QTimer>

#include <algorithm>

// Program-wide mode. LoadDay and the saved day both take it, and the supervisor buttons switch it,
// recolouring the window.
ProgramMode CurrentMode = ProgramMode::User;

namespace {

// The window as it was drawn: its client area, the left column and the six panels.
constexpr int DesignClientWidth = 822;
// Client height only; the constructor adds the menu bar's height.
constexpr int DesignClientHeight = 605;
constexpr int PanelLeft = 242;
constexpr int PanelWidth = 190;
constexpr int PanelHeight = 295;
// Panels stand three to a row, so two rows give the six panels.
constexpr std::array<int, 2> PanelTops{6, 304};

// The message dialog's own texts.
void Say(const QString& text)
{
    Operator::current().showMessage(text);
}

// A command refused in words of its own.
void Refuse(const QString& text)
{
    Operator::current().showFailure(text);
}

// Gives 0 for a null object or one without a "Tag" property, since an invalid QVariant converts to
// 0.
int TagOf(const QObject* object)
{
    return object ? object->property("Tag").toInt() : 0;
}

// The texts of panels 1 to 6 of a row of boxes.
QStringList BoxTexts(const std::array<QComboBox*, PanelCount + 1>& boxes)
{
    QStringList texts;
    for (int panel = 1; panel <= PanelCount; ++panel)
        texts << boxes[panel]->currentText();
    return texts;
}

QComboBox* MakeNameBox(QWidget* parent, const QString& name, int tag, const QRect& geometry)
{
    auto* box = new QComboBox(parent);
    box->setObjectName(name);
    box->setEditable(true);
    // Entries change only when the lists are loaded; Enter must not add the typed text.
    box->setInsertPolicy(QComboBox::NoInsert);
    box->setProperty("Tag", tag);
    box->setGeometry(geometry);
    DrawComboEntries(box);
    return box;
}

QPushButton* MakeButton(QWidget* parent, const QString& name, const QString& caption, const QRect& geometry)
{
    auto* button = new QPushButton(caption, parent);
    button->setObjectName(name);
    button->setGeometry(geometry);
    return button;
}

QLabel* MakeCount(QWidget* parent, const QString& name, const QString& caption, int top)
{
    auto* label = new QLabel(caption, parent);
    label->setObjectName(name);
    label->setFont(PixelFont(QStringLiteral("Tahoma"), 13));
    label->setGeometry(8, top, 226, 18);
    return label;
}

// A new entry of list for the member of entry (text and names as they are).
MemberItem* EntryFor(const MemberList* list, const QString& text, const QString& name,
                     const QString& givenName)
{
    auto* item = new MemberItem(text, name, givenName);
    // Only group lists show check boxes; entries of the not-present list get none.
    if (list->kind() == MemberList::Kind::Group)
        item->setCheckState(Qt::Unchecked);
    return item;
}

std::vector<MemberItem*> EntriesFor(const MemberList* list, const std::vector<ListEntry>& entries)
{
    std::vector<MemberItem*> items;
    items.reserve(entries.size());
    for (const ListEntry& e : entries) {
        MemberItem* item = EntryFor(list, e.text, e.name, e.givenName);
        // Ticked entries are set checked after EntryFor has set them unchecked.
        if (e.ticked)
            item->setCheckState(Qt::Checked);
        items.push_back(item);
    }
    return items;
}

} // namespace

// Build order matters: connectHandlers needs every widget from buildControls. In BuildMainMenu,
// Exit1 must exist before the Setup entry is inserted in front of it.
TfmMain::TfmMain(QWidget* parent)
    : QMainWindow(parent), tbNames(PgConnection1), tbAttendance(PgConnection1), tbComboBoxes(PgConnection1),
      tbQualifications(PgConnection1), sqlUtility(PgConnection1)
{
    setObjectName(QStringLiteral("fmMain"));
    setWindowTitle(QStringLiteral("Kavenor © ") + VendorWebAddress());
    setFont(PixelFont(QStringLiteral("Tahoma"), 11));
    buildControls();
    BuildMainMenu();
    connectHandlers();
    setWindowColour(MoneyGreen);
    // The window is sized so that its client area below the menu bar matches the drawn 822 by 605.
    resize(DesignClientWidth, DesignClientHeight + menuBar()->sizeHint().height());
}

TfmMain::~TfmMain() = default;

// Returns false when the user password or the database setup fails, and the caller then does not
// continue. The lists themselves are loaded later, on the first activation.
bool TfmMain::FormCreate()
{
    move(0, 0);
    CurrentMode = ProgramMode::User;
    FitToScreen();
    ProbeConfigurationStore();
    ReadStartupConfiguration();
    if (!StartupPasswordGiven())
        return false;
    if (!SetupDatabases())
        return false;
    OpenMembersQuery(tbNames);
    ReleaseSplashScreen();
    // Set only after a successful setup.
    LabelHeight = 100;
    return true;
}

bool TfmMain::SetupDatabases()
{
    int attempt = 0;
    // Fail here has already been reported to the operator by ConnectDatabase.
    if (ConnectDatabase(PgConnection1, ProgramDatabaseName, &attempt) == ConnectOutcome::Fail)
        return false;
    // The attempt number lets the preparation know which rung of the ladder opened the database.
    try {
        PrepareProgramDatabase(PgConnection1, attempt);
    } catch (const PgError& e) {
        Operator::current().showFailure(e.message());
        return false;
    } catch (const ConfigError& e) {
        // The database is ready; only its name could not be noted for the next start.
        Operator::current().showFailure(QString::fromUtf8(e.what()));
    }
    return true;
}

void TfmMain::FitToScreen()
{
    FitFormToScreen(this);
    // FormActivate refits only when this first fit has run.
    m_fittedToScreen = true;
}

void TfmMain::AttachDatabase(const QString& server, int port, const QString& user, const QString& password,
                             const QString& database)
{
    PgConnection1.setServer(server);
    PgConnection1.setPort(port);
    PgConnection1.setUserName(user);
    PgConnection1.setPassword(password);
    PgConnection1.setDatabase(database);
    // Replaces every connection setting of PgConnection1 before opening it.
    PgConnection1.open();
}

void TfmMain::buildControls()
{
    auto* client = new QWidget(this);
    client->setObjectName(QStringLiteral("paClient"));
    setCentralWidget(client);

    dtpDate = new QDateEdit(client);
    dtpDate->setObjectName(QStringLiteral("dtpDate"));
    dtpDate->setCalendarPopup(true);
    dtpDate->setFont(PixelFont(QStringLiteral("Arial"), 16));
    dtpDate->setGeometry(8, 8, 150, 28);
    dtpDate->setDate(QDate::currentDate());

    xpButton1 =
        MakeButton(client, QStringLiteral("xpButton1"), QStringLiteral("Save"), QRect(164, 7, 70, 30));
    xpButton8 = MakeButton(client, QStringLiteral("xpButton8"), QStringLiteral("Supervisor Mode"),
                           QRect(8, 42, 112, 28));
    xpButton9 =
        MakeButton(client, QStringLiteral("xpButton9"), QStringLiteral("User Mode"), QRect(122, 42, 112, 28));

    ckNonScheduledTraining = new QCheckBox(QStringLiteral("Non Scheduled"), client);
    ckNonScheduledTraining->setObjectName(QStringLiteral("ckNonScheduledTraining"));
    ckNonScheduledTraining->setGeometry(8, 75, 226, 20);

    cbTrainingGroup = MakeNameBox(client, QStringLiteral("cbTrainingGroup"), 0, QRect(8, 99, 226, 28));
    cbTrainingGroup->setFont(PixelFont(QStringLiteral("Tahoma"), 16));

    laAttendance = MakeCount(client, QStringLiteral("laAttendance"), QStringLiteral("Attendance:"), 132);
    laAbsent = MakeCount(client, QStringLiteral("laAbsent"), QStringLiteral("Absent:"), 150);
    laOnLeave = MakeCount(client, QStringLiteral("laOnLeave"), QStringLiteral("On Leave:"), 168);

    lbNotPresent = new MemberList(MemberList::Kind::NotPresent, client);
    lbNotPresent->setObjectName(QStringLiteral("lbNotPresent"));
    lbNotPresent->setGeometry(8, 190, 226, 407);

    ListboxPopup = new QMenu(this);
    ListboxPopup->setObjectName(QStringLiteral("ListboxPopup"));
    Delete1 = ListboxPopup->addAction(QStringLiteral("Delete"));
    MarkasTrainer1 = ListboxPopup->addAction(QStringLiteral("Trainer"));
    Assessor1 = ListboxPopup->addAction(QStringLiteral("Assessor"));
    SkillsExpert1 = ListboxPopup->addAction(QStringLiteral("Skills Expert"));
    Unmark1 = ListboxPopup->addAction(QStringLiteral("Unmark"));
    puGroupName = new QMenu(this);
    puGroupName->setObjectName(QStringLiteral("puGroupName"));
    Rename1 = puGroupName->addAction(QStringLiteral("Rename"));

    // Panel n takes column (n-1)%3 and row (n-1)/3. Example: panel 5 gives column 1, row 1, so its
    // area is at left 242+190=432, top 304, 188 wide and 295 high. The 2 pixels taken from the
    // width leave a gap between panels.
    for (int panel = 1; panel <= PanelCount; ++panel) {
        const int column = (panel - 1) % 3;
        const int row = (panel - 1) / 3;
        buildPanel(client, panel,
                   QRect(PanelLeft + column * PanelWidth, PanelTops[row], PanelWidth - 2, PanelHeight));
    }
    // Named members alias the panel arrays; both refer to the same widgets.
    lb1 = GroupLists[1], lb2 = GroupLists[2], lb3 = GroupLists[3];
    lb4 = GroupLists[4], lb5 = GroupLists[5], lb6 = GroupLists[6];
    cbGroup1 = GroupBoxes[1], cbGroup2 = GroupBoxes[2], cbGroup3 = GroupBoxes[3];
    cbGroup4 = GroupBoxes[4], cbGroup5 = GroupBoxes[5], cbGroup6 = GroupBoxes[6];
    cbVenue1 = VenueBoxes[1], cbVenue2 = VenueBoxes[2], cbVenue3 = VenueBoxes[3];
    cbVenue4 = VenueBoxes[4], cbVenue5 = VenueBoxes[5], cbVenue6 = VenueBoxes[6];

    // The first group-name box is first in the tab order: it is entered when the window
    // first takes the focus.
    QWidget* previous = cbGroup1;
    const auto chain = [&previous](QWidget* next) {
        QWidget::setTabOrder(previous, next);
        previous = next;
    };
    // The resulting order runs group box, venue box, list for panels 1 to 6, then the date, the
    // three buttons, the check box, the training-group box and the not-present list.
    for (int panel = 1; panel <= PanelCount; ++panel) {
        if (panel > 1)
            chain(GroupBoxes[panel]);
        chain(VenueBoxes[panel]);
        chain(GroupLists[panel]);
    }
    for (QWidget* w : std::initializer_list<QWidget*>{dtpDate, xpButton1, xpButton8, xpButton9,
                                                      ckNonScheduledTraining, cbTrainingGroup, lbNotPresent})
        chain(w);
}

void TfmMain::buildPanel(QWidget* parent, int panel, const QRect& area)
{
    auto* frame = new QFrame(parent);
    frame->setObjectName(QStringLiteral("paGroup%1").arg(panel));
    frame->setFrameShape(QFrame::StyledPanel);
    frame->setGeometry(area);
    // Leaves 4 pixels of margin on each side inside the frame.
    const int inner = area.width() - 8;

    // Panel n's Add button is named xpButton(n+1), so panels 1 to 6 use xpButton2 to xpButton7;
    // xpButton1 is Save. Its Tag is the panel that xpButton2Click reads.
    QPushButton* add = MakeButton(frame, QStringLiteral("xpButton%1").arg(panel + 1),
                                  QStringLiteral("Add to Group"), QRect(4, 4, inner, 28));
    add->setProperty("Tag", panel);
    GroupBoxes[panel] =
        MakeNameBox(frame, QStringLiteral("cbGroup%1").arg(panel), panel, QRect(4, 36, inner, 24));
    // Every venue box carries 1, as drawn; its own panel and kind are kept beside it.
    VenueBoxes[panel] =
        MakeNameBox(frame, QStringLiteral("cbVenue%1").arg(panel), 1, QRect(4, 64, inner, 24));
    // Because the venue box's Tag is always 1, EnteredBoxPanel is 1 for any venue box.
    // Rename1Click therefore uses BoxKind, not the panel, to tell venues apart.
    VenueBoxes[panel]->setProperty("Panel", panel);
    VenueBoxes[panel]->setProperty("BoxKind", QStringLiteral("Venue"));
    GroupBoxes[panel]->setProperty("BoxKind", QStringLiteral("Group"));

    auto* list = new MemberList(MemberList::Kind::Group, frame);
    list->setObjectName(QStringLiteral("lb%1").arg(panel));
    list->setProperty("Tag", panel);
    // List height is the panel height less the 92 pixels above it and a 4-pixel margin: 295-96 =
    // 199.
    list->setGeometry(4, 92, inner, area.height() - 96);
    GroupLists[panel] = list;

    // Maps panel 1 to 6 onto the member that holds its Add button.
    QPushButton** const addButtons[] = {&xpButton2, &xpButton3, &xpButton4,
                                        &xpButton5, &xpButton6, &xpButton7};
    *addButtons[panel - 1] = add;
}

void TfmMain::BuildMainMenu()
{
    // Save1 gets no handler here; saving runs from xpButton1.
    Save1 = menuBar()->addAction(QStringLiteral("Save"));
    Save1->setObjectName(QStringLiteral("Save1"));
    Save1->setToolTip(QStringLiteral("Save"));
    Save1->setStatusTip(QStringLiteral("Save"));
    MembersDatabase1 = menuBar()->addAction(QStringLiteral("Databases"));
    MembersDatabase1->setObjectName(QStringLiteral("MembersDatabase1"));
    connect(MembersDatabase1, &QAction::triggered, this, Reported([this] { MembersDatabase1Click(); }));
    Qualifications1 = menuBar()->addAction(QStringLiteral("Qualification Tracking"));
    Qualifications1->setObjectName(QStringLiteral("Qualifications1"));
    connect(Qualifications1, &QAction::triggered, this, Reported([this] { Qualifications1Click(); }));
    Exit1 = menuBar()->addAction(QStringLiteral("Exit"));
    Exit1->setObjectName(QStringLiteral("Exit1"));
    connect(Exit1, &QAction::triggered, this, Reported([this] { Exit1Click(); }));
    // BuildSetupMenu inserts before Exit1, so it must come after Exit1 is added.
    BuildReportMenu();
    BuildSetupMenu();
}

void TfmMain::connectHandlers()
{
    connect(dtpDate, &QDateEdit::dateChanged, this, Reported([this] { dtpDateChange(); }));
    connect(xpButton1, &QPushButton::clicked, this, Reported([this] { xpButton1Click(); }));
    connect(xpButton8, &QPushButton::clicked, this, Reported([this] { xpButton8Click(); }));
    connect(xpButton9, &QPushButton::clicked, this, Reported([this] { xpButton9Click(); }));
    connect(cbTrainingGroup, &QComboBox::editTextChanged, this,
            Reported([this] { cbTrainingGroupChange(); }));

    // One drop handler and one drop rule serve all seven lists; the handler gets the target and
    // source lists.
    const auto drop =
        Reported([this](MemberList* target, MemberList* source) { lb1DragDrop(target, source); });
    const auto dropRule = [this](MemberList* target, QObject* source) {
        return lb1DragOver(target, source);
    };
    connect(lbNotPresent, &MemberList::memberDropped, this, drop);
    lbNotPresent->setDropRule(dropRule);
    for (int panel = 1; panel <= PanelCount; ++panel) {
        MemberList* list = GroupLists[panel];
        connect(list, &MemberList::memberDropped, this, drop);
        list->setDropRule(dropRule);
        // Records which panel was last clicked; the Delete and role actions act on that list.
        connect(list, &MemberList::listClicked, this, &TfmMain::lb1Click);
        connect(list, &QWidget::customContextMenuRequested, this,
                [this, list](const QPoint& pos) { ListboxPopup->popup(list->viewport()->mapToGlobal(pos)); });
        for (QComboBox* box : {GroupBoxes[panel], VenueBoxes[panel]}) {
            // Both the combo box and its line edit are watched, because focus and right clicks can
            // land on either.
            for (QWidget* w : std::initializer_list<QWidget*>{box, box->lineEdit()}) {
                w->installEventFilter(this);
                w->setContextMenuPolicy(Qt::CustomContextMenu);
                connect(w, &QWidget::customContextMenuRequested, this,
                        [this, w](const QPoint& pos) { puGroupName->popup(w->mapToGlobal(pos)); });
            }
        }
    }
    for (QPushButton* add : {xpButton2, xpButton3, xpButton4, xpButton5, xpButton6, xpButton7})
        connect(add, &QPushButton::clicked, this, Reported([this, add] { xpButton2Click(add); }));

    // These actions are connected without Reported; their handlers wrap themselves in Quietly
    // instead.
    connect(Delete1, &QAction::triggered, this, &TfmMain::Delete1Click);
    connect(MarkasTrainer1, &QAction::triggered, this, &TfmMain::MarkasTrainer1Click);
    connect(Assessor1, &QAction::triggered, this, &TfmMain::Assessor1Click);
    connect(SkillsExpert1, &QAction::triggered, this, &TfmMain::SkillsExpert1Click);
    connect(Unmark1, &QAction::triggered, this, &TfmMain::Unmark1Click);
    connect(Rename1, &QAction::triggered, this, Reported([this] { Rename1Click(); }));
}

void TfmMain::setWindowColour(const QColor& colour)
{
    QPalette p = palette();
    p.setColor(QPalette::Window, colour);
    setPalette(p);
    setAutoFillBackground(true);
    // The central widget must fill its own background too, or the colour would not show behind the
    // controls.
    centralWidget()->setAutoFillBackground(true);
}

bool TfmMain::event(QEvent* event)
{
    // The base class runs first, so the window is active before FormActivate loads the screen.
    const bool handled = QMainWindow::event(event);
    if (event->type() == QEvent::WindowActivate)
        Reported([this] { FormActivate(); })();
    return handled;
}

bool TfmMain::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::FocusIn) {
        // The box itself or its text field: either way the box is entered.
        auto* box = qobject_cast<QComboBox*>(watched);
        if (!box)
            box = qobject_cast<QComboBox*>(watched->parent());
        if (box && IsEntry(box, static_cast<QFocusEvent*>(event)->reason()))
            cbGroup2Enter(box);
    }
    // Never consumes the event; the base class still sees every event.
    return QMainWindow::eventFilter(watched, event);
}

bool TfmMain::IsEntry(const QComboBox* box, Qt::FocusReason reason) const
{
    // The focus coming back to the box last entered, when a popup menu, one of the program's
    // dialogs or another application lets it go, is no entry: the text typed since must not
    // become the name a rename starts from.
    const bool returning = reason == Qt::PopupFocusReason || reason == Qt::ActiveWindowFocusReason;
    // Only returns to the same box are ignored; focus moving to another box by any reason counts
    // as an entry.
    return !(returning && box == m_enteredBox);
}

void TfmMain::FormActivate()
{
    // Only the first activation: the window is activated again whenever one of the
    // program's dialogs closes onto it, and the unsaved allocation must survive that.
    if (m_screenStarted)
        return;
    m_screenStarted = true;

    // The window was fitted to the screen before it was shown, when the frame the window manager
    // gives it (a title bar, borders) was not known yet; with it the window may stand past the
    // screen's edge, and is fitted again, frame and all.
    const QScreen* shownOn = screen();
    const QRect frame = frameGeometry();
    // Checked only when the frame differs from the client geometry, so the window manager has
    // added a frame, and the frame no longer fits on the screen.
    if (m_fittedToScreen && shownOn && frame != geometry() && !shownOn->geometry().contains(frame))
        FitFormToScreen(this);

    if (SplashScreen)
        SplashScreen->close();
    {
        // Blocks dateChanged so dtpDateChange does not run: it would untick non-scheduled and load
        // the day before the name boxes are filled.
        const QSignalBlocker quiet(dtpDate);
        dtpDate->setDate(QDate::currentDate());
    }
    // The boxes are filled before the day, because LoadComboBoxes clears the group texts that
    // LoadAttendance then sets. The not-present list and the counts come after, since both read
    // the filled group lists.
    LoadComboBoxes();
    LoadAttendance();
    ShowNotpresent();
    ShowAttendanceNumbers();
    ReleaseSplashScreen();
    cbGroup1->setFocus();
    // Start-up measurements end the program once its first screen stands.
    if (qEnvironmentVariableIsSet("KAVENOR_EXIT_WHEN_READY"))
        QTimer::singleShot(0, qApp, &QCoreApplication::quit);
}

void TfmMain::MembersDatabase1Click()
{
    {
        // The inner scope ends the dialog and its table use before the lists are rebuilt.
        TfmMembersDatabase window(tbNames, tbAttendance, this);
        window.exec();
    }
    // The grid may have added, renamed or removed members.
    MembersChanged();
}

void TfmMain::Qualifications1Click()
{
    TfmQualifications window(tbQualifications, tbNames, tbComboBoxes, this);
    window.exec();
}

void TfmMain::lb1Click(QObject* sender)
{
    // A sender without a Tag gives 0, which clickedList treats as no list.
    ClickedPanel = TagOf(sender);
}

void TfmMain::cbGroup2Enter(QObject* sender)
{
    auto* box = qobject_cast<QComboBox*>(sender);
    if (!box)
        return;
    // The pointer, the text and the panel are taken together at entry, and Rename1Click uses all
    // three later. For a venue box the panel is always 1.
    m_enteredBox = box;
    EnteredBoxText = box->currentText();
    EnteredBoxPanel = TagOf(box);
}

QString TfmMain::DayKey() const
{
    return DayKeyOf(dtpDate->date());
}

void TfmMain::setBoxEntries(QComboBox* box, const QStringList& entries, const QString& text)
{
    // Blocking signals keeps editTextChanged from firing, which for the training-group box would
    // redo the selection.
    const QSignalBlocker quiet(box);
    box->clear();
    box->addItems(entries);
    // Index -1 leaves no entry chosen, so the edit text shows text even when it matches no entry.
    box->setCurrentIndex(-1);
    box->setEditText(text);
}

void TfmMain::fillTrainingGroups(const QString& text)
{
    // The box's text is set without running its change handler, so the selection stays.
    setBoxEntries(cbTrainingGroup, ReadTrainingGroupEntries(tbNames), text);
}

void TfmMain::LoadComboBoxes()
{
    for (int panel = 1; panel <= PanelCount; ++panel)
        setBoxEntries(GroupBoxes[panel], {}, QString());
    // After this, every group box is empty of text, while venue boxes keep the text they showed
    // before the reload.
    const QStringList groups = ReadGroupNameEntries(tbComboBoxes);
    for (int panel = 1; panel <= PanelCount; ++panel)
        setBoxEntries(GroupBoxes[panel], groups, QString());
    const QStringList venues = ReadVenueEntries(tbComboBoxes);
    for (int panel = 1; panel <= PanelCount; ++panel)
        setBoxEntries(VenueBoxes[panel], venues, VenueBoxes[panel]->currentText());
    setBoxEntries(cbTrainingGroup, {}, QString());
    fillTrainingGroups(AllTrainingGroups);
    // Runs after every list has been read from tbNames.
    ReopenMembersAfterLists(tbNames);
}

void TfmMain::Rename1Click()
{
    // Taken before LoadComboBoxes, which empties every group box's text; they are put back after
    // the reload.
    const QStringList kept = BoxTexts(GroupBoxes);
    const QString oldName = EnteredBoxText;
    QComboBox* entered = m_enteredBox;
    const bool venue = entered && entered->property("BoxKind").toString() == QLatin1String("Venue");
    const NamedListKind kind = venue ? NamedListKind::Venue : NamedListKind::Group;

    bool accepted = false;
    // The old name is drawn for the title and also given as the starting text.
    QString newName = QInputDialog::getText(this, QStringLiteral("Rename Group: ") + DrawnText(oldName),
                                            QString(), QLineEdit::Normal, oldName, &accepted);
    // Cancel counts as no change: nothing is renamed, but the boxes are still reloaded.
    if (!accepted)
        newName = oldName;
    if (newName != oldName) {
        // An empty string means the rename is allowed.
        const QString refusal = RenameRefusal(kind, oldName, newName);
        if (!refusal.isEmpty()) {
            Refuse(refusal);
            return;
        }
        // A failure is reported by RunCommand and leaves the boxes as they were, without the
        // reload.
        if (!RunCommand(OnFailure::Report, QString(),
                        [&] { RenameNamedEntry(PgConnection1, kind, oldName, newName); }))
            return;
    }
    EnteredBoxText = newName;
    LoadComboBoxes();
    for (int panel = 1; panel <= PanelCount; ++panel)
        GroupBoxes[panel]->setEditText(kept[panel - 1]);
    // Venue boxes kept their texts through the reload, so every box that showed the old venue now
    // shows the new one. entered is not null here, because venue needs it.
    if (venue) {
        for (int panel = 1; panel <= PanelCount; ++panel) {
            if (VenueBoxes[panel]->currentText() == oldName)
                VenueBoxes[panel]->setEditText(newName);
        }
        entered->setEditText(newName);
    } else if (EnteredBoxPanel >= 1 && EnteredBoxPanel <= PanelCount) {
        GroupBoxes[EnteredBoxPanel]->setEditText(newName);
    }
}

void TfmMain::dtpDateChange()
{
    // Unticked first, because LoadAttendance only ever ticks it, for a non-scheduled day.
    ckNonScheduledTraining->setChecked(false);
    LoadAttendance();
    ShowNotpresent();
    ShowAttendanceNumbers();
}

void TfmMain::LoadAttendance()
{
    for (int panel = 1; panel <= PanelCount; ++panel) {
        GroupLists[panel]->clear();
        // Group texts are cleared, but venue texts are not: a panel without a stored venue keeps
        // the venue it showed before.
        GroupBoxes[panel]->setEditText(QString());
    }
    const LoadedDay day = LoadDay(ReadDayRows(tbAttendance, DayKey()), CurrentMode);
    if (day.nonScheduled)
        ckNonScheduledTraining->setChecked(true);
    const DayPlacement& placement = day.placement;
    for (int p = 0; p < PanelCount; ++p) {
        if (placement.panelUsed[p])
            GroupBoxes[p + 1]->setEditText(placement.panelNames[p]);
        if (placement.panelVenues[p])
            VenueBoxes[p + 1]->setEditText(*placement.panelVenues[p]);
        GroupLists[p + 1]->addEntries(EntriesFor(GroupLists[p + 1], day.entries[static_cast<size_t>(p)]));
    }
    // Kept for ShowAttendanceNumbers and for the save refusal; they change only when a day is
    // loaded.
    m_mergedGroups = placement.mergedGroups;
    m_loadedAbsentRows = placement.absentRows;
    m_loadedOnLeaveRows = placement.onLeaveRows;
    if (m_mergedGroups)
        Operator::current().showNotice(windowTitle(), MergedDayMessage, NoticeKind::Warning);
}

void TfmMain::ShowNotpresent()
{
    lbNotPresent->clear();
    // Members found in any group list are left out, matched by surname and given name.
    const std::vector<MemberName> members = ReadMemberNames(tbNames);
    std::vector<MemberName> placed;
    for (int panel = 1; panel <= PanelCount; ++panel) {
        const MemberList* list = GroupLists[panel];
        for (int row = 0; row < list->count(); ++row) {
            if (const MemberItem* e = list->entry(row))
                placed.push_back({e->name(), e->givenName()});
        }
    }
    lbNotPresent->addEntries(EntriesFor(lbNotPresent, NotPresentEntries(members, placed)));
}

void TfmMain::ShowAttendanceNumbers()
{
    // Counts come from what the screen shows now, plus the absent and on-leave rows from the last
    // load.
    std::array<QString, PanelCount> names;
    std::array<int, PanelCount> entries{};
    for (int p = 0; p < PanelCount; ++p) {
        names[p] = GroupBoxes[p + 1]->currentText();
        entries[p] = GroupLists[p + 1]->count();
    }
    const AttendanceNumbers numbers =
        CountAttendance(names, entries, m_loadedAbsentRows, m_loadedOnLeaveRows);
    laAttendance->setText(AttendanceCaption(numbers.attendance));
    laAbsent->setText(AbsentCaption(numbers.absent));
    laOnLeave->setText(OnLeaveCaption(numbers.onLeave));
}

void TfmMain::cbTrainingGroupChange()
{
    std::vector<MemberName> entries;
    entries.reserve(static_cast<size_t>(lbNotPresent->count()));
    for (int row = 0; row < lbNotPresent->count(); ++row) {
        const MemberItem* e = lbNotPresent->entry(row);
        // Entries that are not members get an empty name, so the indexes of chosen still match the
        // rows.
        entries.push_back(e ? MemberName{e->name(), e->givenName()} : MemberName{});
    }
    // One read of every member per change, not one look-up per entry of the list.
    const std::vector<bool> chosen =
        TrainingGroupSelection(entries, ReadMemberDirectory(PgConnection1), cbTrainingGroup->currentText());
    // Runs of chosen entries become ranges: one selection change instead of one per entry.
    QItemSelection selection;
    const QAbstractItemModel* model = lbNotPresent->model();
    // Example: chosen F,T,T,F,T gives the ranges of rows 1 to 2 and row 4. ClearAndSelect then
    // drops any earlier selection.
    for (int row = 0; row < static_cast<int>(chosen.size());) {
        if (!chosen[static_cast<size_t>(row)]) {
            ++row;
            continue;
        }
        const int first = row;
        while (row < static_cast<int>(chosen.size()) && chosen[static_cast<size_t>(row)])
            ++row;
        selection.select(model->index(first, 0), model->index(row - 1, 0));
    }
    lbNotPresent->selectionModel()->select(selection, QItemSelectionModel::ClearAndSelect);
}

void TfmMain::MembersChanged()
{
    // The typed training-group text is kept, and the entries are read again.
    fillTrainingGroups(cbTrainingGroup->currentText());
    ShowNotpresent();
}

bool TfmMain::lb1DragOver(MemberList* target, QObject* source) const
{
    const auto* list = qobject_cast<const MemberList*>(source);
    if (!target || !list)
        return false;
    // Slot 0 of GroupLists is skipped. Only the not-present list and the six group lists may be a
    // drag source, while any list may be a target.
    return list == lbNotPresent ||
           std::find(GroupLists.begin() + 1, GroupLists.end(), list) != GroupLists.end();
}

void TfmMain::lb1DragDrop(MemberList* target, MemberList* source)
{
    if (!target || !source || target == source)
        return;
    const QList<MemberItem*> moving = source->selectedEntries();
    QSet<QString> texts;
    // Entries are matched by their whole displayed text, role marks included.
    for (int row = 0; row < target->count(); ++row)
        texts.insert(target->item(row)->text());
    std::vector<MemberItem*> added;
    for (const MemberItem* e : moving) {
        // An entry the target already shows is not added, but it is still removed from the source
        // below.
        if (texts.contains(e->text()))
            continue;
        texts.insert(e->text());
        added.push_back(EntryFor(target, e->text(), e->name(), e->givenName()));
    }
    target->addEntries(added);
    // Moving between group lists removes entries from the source; the not-present list is then
    // rebuilt from all group lists.
    source->removeEntries(moving);
    ShowNotpresent();
}

void TfmMain::xpButton2Click(QObject* sender)
{
    const int panel = TagOf(sender);
    if (panel < 1 || panel > PanelCount)
        return;
    MemberList* target = GroupLists[panel];
    std::vector<MemberItem*> added;
    // Every selected entry is added; the rebuild that follows takes them out of the not-present
    // list.
    for (const MemberItem* e : lbNotPresent->selectedEntries())
        added.push_back(EntryFor(target, e->text(), e->name(), e->givenName()));
    target->addEntries(added);
    ShowNotpresent();
}

MemberList* TfmMain::clickedList() const
{
    // Null when no valid panel has been clicked, and every popup action then does nothing.
    return ClickedPanel >= 1 && ClickedPanel <= PanelCount ? GroupLists[ClickedPanel] : nullptr;
}

void TfmMain::Delete1Click()
{
    Quietly([this] {
        MemberList* list = clickedList();
        if (!list)
            return;
        list->removeEntries(list->selectedEntries());
        // Removed members go back into the not-present list through the rebuild.
        ShowNotpresent();
    })();
}

void TfmMain::giveRole(Role role)
{
    Quietly([this, role] {
        // Only the first selected entry of the last clicked list is marked.
        MemberItem* e = clickedList() ? clickedList()->selectedEntries().value(0) : nullptr;
        if (!e)
            return;
        // A `Names` without `Status` fails here: nobody can be marked, and nothing is said.
        const RoleOutcome outcome = GiveRole(MemberStatus(tbNames, e->name(), e->givenName()), e->text(),
                                             e->name(), e->givenName(), role);
        // A refusal leaves the entry's text as it was.
        if (!outcome.refusal.isEmpty())
            Say(outcome.refusal);
        else
            e->setEntryText(outcome.entryText);
    })();
}

void TfmMain::MarkasTrainer1Click()
{
    giveRole(Role::Trainer);
}

void TfmMain::Assessor1Click()
{
    giveRole(Role::Assessor);
}

void TfmMain::SkillsExpert1Click()
{
    giveRole(Role::SkillsExpert);
}

void TfmMain::Unmark1Click()
{
    Quietly([this] {
        MemberItem* e = clickedList() ? clickedList()->selectedEntries().value(0) : nullptr;
        if (e)
            e->setEntryText(WithoutRoleMark(e->text(), e->name(), e->givenName()));
    })();
}

DayToSave TfmMain::collectDay() const
{
    DayToSave day;
    day.dayKey = DayKey();
    day.nonScheduled = ckNonScheduledTraining->isChecked();
    day.mode = CurrentMode;
    for (int panel = 1; panel <= PanelCount; ++panel) {
        // Panel n fills slot n-1. Roles are read back from the letters marked in each entry's
        // text, and a checked box saves as ticked.
        PanelToSave& out = day.panels[static_cast<size_t>(panel - 1)];
        out.group = GroupBoxes[panel]->currentText();
        out.venue = VenueBoxes[panel]->currentText();
        const MemberList* list = GroupLists[panel];
        for (int row = 0; row < list->count(); ++row) {
            const MemberItem* e = list->entry(row);
            if (!e)
                continue;
            out.entries.push_back({e->name(), e->givenName(),
                                   RoleLettersOf(e->text(), e->name(), e->givenName()),
                                   e->checkState() == Qt::Checked});
        }
    }
    for (int row = 0; row < lbNotPresent->count(); ++row) {
        if (const MemberItem* e = lbNotPresent->entry(row))
            day.notPresent.push_back({e->name(), e->givenName()});
    }
    return day;
}

void TfmMain::xpButton1Click()
{
    const DayToSave day = collectDay();
    // The refusal depends on whether the loaded day had merged groups; an empty string allows the
    // save.
    const QString refusal = DaySaveRefusal(day, m_mergedGroups);
    if (!refusal.isEmpty()) {
        // "Group Name(s) not selected" is the message dialog's; the other refusal is the program's own.
        if (refusal == MergedDayMessage)
            Refuse(refusal);
        else
            Say(refusal);
        return;
    }
    // On a failure the day stays as it was stored, and the screen keeps what the operator placed.
    const bool saved = RunCommand(OnFailure::Report, DayNotSavedText(), [&] {
        const BusyPointer busy;
        SaveDay(PgConnection1, day, SaveStepHookForTesting);
    });
    if (saved)
        dtpDateChange();
}

void TfmMain::xpButton8Click()
{
    // The password is asked only when the mode is not already supervisor.
    if (CurrentMode != ProgramMode::Supervisor && !SupervisorPasswordGiven())
        return;
    CurrentMode = ProgramMode::Supervisor;
    setWindowColour(SkyBlue);
    // Reloaded because LoadDay takes the mode, so the lists may differ between modes.
    LoadAttendance();
    ShowNotpresent();
}

void TfmMain::xpButton9Click()
{
    // Already in user mode: no reload, so unsaved placements stay.
    if (CurrentMode == ProgramMode::User)
        return;
    CurrentMode = ProgramMode::User;
    setWindowColour(MoneyGreen);
    LoadAttendance();
    ShowNotpresent();
}

void TfmMain::Exit1Click()
{
    // A backup that cannot note its file name throws before any table and leaves the program open.
    if (Operator::current().ask(QStringLiteral("Backup Data?"), QStringLiteral("YN")))
        BackupTables(PgConnection1, sqlUtility, QLatin1Char('\t'));
    close();
}

// Unlike LoadComboBoxes, this keeps every box's current text while its entries are replaced by the
// restored tables' entries.
void TfmMain::TablesRestored()
{
    const QStringList groups = ReadGroupNameEntries(tbComboBoxes);
    const QStringList venues = ReadVenueEntries(tbComboBoxes);
    for (int panel = 1; panel <= PanelCount; ++panel) {
        setBoxEntries(GroupBoxes[panel], groups, GroupBoxes[panel]->currentText());
        setBoxEntries(VenueBoxes[panel], venues, VenueBoxes[panel]->currentText());
    }
    MembersChanged();
}

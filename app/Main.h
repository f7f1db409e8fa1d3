#pragma once
// The main window: owner of the program's database connection and shared query objects,
// and the screen on which a training day is put together.

#include "app/Connect.h"
#include "app/MemberList.h"
#include "app/ScreenFit.h"
#include "attendance/DayStore.h"
#include "attendance/Modes.h"
#include "attendance/NamedLists.h"
#include "attendance/Roles.h"
#include "data/PgConnection.h"
#include "data/PgQuery.h"
#include "forms/ProgramColours.h"

#include <QColor>
#include <QMainWindow>
#include <QString>

#include <array>

class QAction;
class QCheckBox;
class QComboBox;
class QDateEdit;
class QLabel;
class QMenu;
class QPushButton;

// The main window's creation sets user mode; only the two mode buttons change it.
extern ProgramMode CurrentMode;

class TfmMain : public QMainWindow {
    Q_OBJECT
public:
    explicit TfmMain(QWidget* parent = nullptr);
    ~TfmMain() override;

    // The window's creation: configuration, database, members query. False when the
    // program cannot go on (no connection); the caller then ends the program.
    bool FormCreate();
    // FitFormToScreen, at the window's creation; once the window is shown with its frame, it is
    // fitted again when the frame stands past the screen's edge.
    void FitToScreen();
    bool SetupDatabases();
    // Opens PgConnection1 on the given database in place of the creation's ladder of
    // attempts (test and benchmark databases). Throws PgError.
    void AttachDatabase(const QString& server, int port, const QString& user, const QString& password,
                        const QString& database);

    PgConnection PgConnection1;
    PgQuery tbNames;
    PgQuery tbAttendance;
    PgQuery tbComboBoxes;
    PgQuery tbQualifications;
    PgQuery sqlUtility;

    // Controls outside the group panels.
    QDateEdit* dtpDate;
    QPushButton* xpButton1; // "Save"
    QPushButton* xpButton8; // "Supervisor Mode"
    QPushButton* xpButton9; // "User Mode"
    QCheckBox* ckNonScheduledTraining;
    QComboBox* cbTrainingGroup;
    QLabel* laAttendance;
    QLabel* laAbsent;
    QLabel* laOnLeave;
    MemberList* lbNotPresent;

    // The six group panels.
    MemberList *lb1, *lb2, *lb3, *lb4, *lb5, *lb6;
    QComboBox *cbGroup1, *cbGroup2, *cbGroup3, *cbGroup4, *cbGroup5, *cbGroup6;
    QComboBox *cbVenue1, *cbVenue2, *cbVenue3, *cbVenue4, *cbVenue5, *cbVenue6;
    QPushButton *xpButton2, *xpButton3, *xpButton4, *xpButton5, *xpButton6, *xpButton7;

    // Menus.
    QMenu* ListboxPopup;
    QAction* Delete1;
    QAction* MarkasTrainer1;
    QAction* Assessor1;
    QAction* SkillsExpert1;
    QAction* Unmark1;
    QMenu* puGroupName;
    QAction* Rename1;
    QAction* Save1; // main menu "Save": carries no command
    QAction* MembersDatabase1;
    QAction* Qualifications1;
    QAction* Exit1;
    QMenu* Report1;
    QAction* PrintSchedule1;
    QAction* AttendanceReport1;
    QAction* PrintPreviewSchedule1;
    QAction* TrainingRequirements1;
    QAction* MemberRecord1;
    QAction* AttendanceTrend1;
    QAction* ChangeHistory1;
    QAction* Restore1; // "Setup"

    // By panel number, 1 to 6 (index 0 unused).
    std::array<MemberList*, PanelCount + 1> GroupLists{};
    std::array<QComboBox*, PanelCount + 1> GroupBoxes{};
    std::array<QComboBox*, PanelCount + 1> VenueBoxes{};
    int ClickedPanel = 0;
    int EnteredBoxPanel = 0;
    QString EnteredBoxText;

    // Runs between the statements of a save (tests end the connection there).
    SaveStepHook SaveStepHookForTesting;

    // The main menu: "Save" and "Exit"; the entries of the other windows go in before "Exit".
    void BuildMainMenu();

    // Start of the screen, on the first activation only.
    void FormActivate();
    void lb1Click(QObject* sender);
    void cbGroup2Enter(QObject* sender);

    // Named lists.
    void LoadComboBoxes();
    void Rename1Click();

    // Loading a day.
    void dtpDateChange();
    void LoadAttendance();
    void ShowNotpresent();
    void ShowAttendanceNumbers();
    void cbTrainingGroupChange();
    // After a window that can change `Names` closes: the not-present list and the training
    // groups are read again; the panels and what is not saved stay as they are.
    void MembersChanged();

    // Allocating.
    bool lb1DragOver(MemberList* target, QObject* source) const;
    void lb1DragDrop(MemberList* target, MemberList* source);
    void xpButton2Click(QObject* sender);
    void Delete1Click();

    // Roles.
    void MarkasTrainer1Click();
    void Assessor1Click();
    void SkillsExpert1Click();
    void Unmark1Click();

    // Saving and modes.
    void xpButton1Click();
    void xpButton8Click();
    void xpButton9Click();
    void MembersDatabase1Click();
    void Qualifications1Click();
    void Exit1Click();
    // After a restore that changed a table: the named lists, the training groups and the
    // not-present list are read again; the panels and their texts stay as they are.
    void TablesRestored();

    // The "Report" menu.
    void BuildReportMenu();
    void Print1Click();
    void AttendanceReport1Click();
    void PrintPreviewSchedule1Click();
    void TrainingRequirements1Click();
    void MemberRecord1Click();
    void AttendanceTrend1Click();
    void ChangeHistory1Click();

    // The "Setup" menu command, and the password checks in front of the program and of
    // supervisor mode (nothing is asked while no password is set).
    void BuildSetupMenu();
    void Restore1Click();
    bool StartupPasswordGiven();
    bool SupervisorPasswordGiven();

    // The date picker's day as "yyyymmdd".
    QString DayKey() const;
    // True while the day on the screen holds more than six group names.
    bool DayHasMergedGroups() const { return m_mergedGroups; }

protected:
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    bool IsEntry(const QComboBox* box, Qt::FocusReason reason) const;

private:
    void buildControls();
    void buildPanel(QWidget* parent, int panel, const QRect& area);
    void connectHandlers();
    void setWindowColour(const QColor& colour);
    void giveRole(Role role);
    void setBoxEntries(QComboBox* box, const QStringList& entries, const QString& text);
    // The group list last clicked; nullptr while none has been clicked.
    MemberList* clickedList() const;
    DayToSave collectDay() const;
    void fillTrainingGroups(const QString& text);

    bool m_screenStarted = false;
    bool m_fittedToScreen = false;
    bool m_mergedGroups = false;
    int m_loadedAbsentRows = 0;
    int m_loadedOnLeaveRows = 0;
    QComboBox* m_enteredBox = nullptr;
};

// The SQL database settings dialog: reading and saving the fifteen connection values, the
// server override, the local subnet list, the sibling tool's rule and the masked passwords.

#include "data/Bootstrap.h"
#include "data/ConfigStore.h"
#include "forms/ErrorMess.h"
#include "forms/Fonts.h"
#include "forms/LocalAddresses.h"
#include "forms/SQLDatabaseSettings.h"
#include "platform/KeyFile.h"
#include "tests/support/FreshConfiguration.h"
#include "tests/support/MessageAnswerer.h"
#include "tests/support/ModalHelper.h"
#include "tests/support/TestHelpers.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QGroupBox>
#include <QHostAddress>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

namespace {

// Tests TfmSQLDatabaseSettings and the free functions it relies on: value names per connection
// set, the IP address caption, the server list, the sibling tool rule and local addresses.
// AllValueNames flattens the three sets' five names each into fifteen, in set order, which is also
// the order the tests expect Save to write them. The fixture needs the file-backed store. It
// clears the program arguments and the executable name before and after each test, so the server
// override and the sibling rule act only where a test sets them. FieldTexts reads a set's fields
// in ConnectionValueNames order, so index i of both refers to one value.
QStringList AllValueNames()
{
    QStringList names;
    for (int set = 1; set <= 3; ++set) {
        for (const QString& name : ConnectionValueNames(set))
            names << name;
    }
    return names;
}

class SettingsDialogTest : public FreshConfigurationTest {
protected:
    void SetUp() override
    {
        FreshConfigurationTest::SetUp();
        // The save tests read the key file itself, so the store must be on disk rather than in
        // memory.
        ASSERT_FALSE(ConfigurationInMemory());
        SetProgramArguments({});
        SetExecutableNameForTesting({});
    }

    void TearDown() override
    {
        SetProgramArguments({});
        SetExecutableNameForTesting({});
        FreshConfigurationTest::TearDown();
    }

    // The fields of set 1, 2 or 3: database name, user name, password, server, port.
    static std::array<QString, 5> FieldTexts(const TfmSQLDatabaseSettings& d, int set)
    {
        // The default branch serves set 3 and also any set number other than 1 and 2.
        switch (set) {
        case 1:
            return {d.cbDatabasename->currentText(), d.ebUsername->text(), d.cbPassword->currentText(),
                    d.cbConnection->currentText(), d.ebPort->text()};
        case 2:
            return {d.cbDatabasename2->currentText(), d.ebUsername2->text(), d.cbPassword2->currentText(),
                    d.cbConnection2->currentText(), d.ebPort2->text()};
        default:
            return {d.cbDatabaseName3->currentText(), d.ebUserName3->text(), d.cbPassword3->currentText(),
                    d.cbConnection3->currentText(), d.ebPort3->text()};
        }
    }
};

} // namespace

TEST(SettingsDialogRules, ValueNamesOfTheThreeSets)
{
    EXPECT_EQ(ConnectionValueNames(1), (std::array<QString, 5>{"SQLDatabaseName", "SQLUserName",
                                                               "SQLPassword", "SQLConnection", "SQLPort"}));
    EXPECT_EQ(ConnectionValueNames(2),
              (std::array<QString, 5>{"SQLDatabaseName2", "SQLUserName2", "SQLPassword2", "SQLConnection2",
                                      "SQLPort2"}));
    EXPECT_EQ(ConnectionValueNames(3),
              (std::array<QString, 5>{"SQLDatabaseName3", "SQLUserName3", "SQLPassword3", "SQLConnection3",
                                      "SQLPort3"}));
}

TEST(SettingsDialogRules, CaptionNamesUpToThreeAddresses)
{
    struct Case {
        QStringList addresses;
        QString caption;
    };
    // Each address is appended after a space, so the prefix's own trailing space makes two spaces
    // before the first address. A fourth address is dropped, and an empty list leaves the prefix
    // unchanged.
    const Case cases[] = {
        {{}, "IP Address: "},
        {{"192.168.5.7"}, "IP Address:  192.168.5.7"},
        {{"192.168.5.7", "10.0.0.5"}, "IP Address:  192.168.5.7 10.0.0.5"},
        {{"192.168.5.7", "10.0.0.5", "172.16.1.2", "172.16.9.9"},
         "IP Address:  192.168.5.7 10.0.0.5 172.16.1.2"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.addresses.join(' ').toStdString());
        EXPECT_EQ(IpAddressCaption("IP Address: ", c.addresses), c.caption);
    }
}

TEST(SettingsDialogRules, ServerListOffersEveryAddressOfTheFirstTwoSubnets)
{
    // With no addresses, only localhost is offered.
    EXPECT_EQ(ServerChoices({}), QStringList{"localhost"});

    const QStringList one = ServerChoices({"192.168.5.7"});
    // One address gives localhost plus hosts 0 to 255 on its first three octets: 1 + 256 = 257
    // entries.
    ASSERT_EQ(one.size(), 257);
    EXPECT_EQ(one[0], "localhost");
    for (int host = 0; host <= 255; ++host)
        EXPECT_EQ(one[host + 1], "192.168.5." + QString::number(host));

    const QStringList three = ServerChoices({"192.168.5.7", "10.0.0.5", "172.16.1.2"});
    // Only the first two addresses count: 1 + 2 × 256 = 513. Index 256 is the last host of the
    // first subnet, index 257 the first of the second, and the third subnet is absent.
    ASSERT_EQ(three.size(), 513);
    EXPECT_EQ(three[256], "192.168.5.255");
    EXPECT_EQ(three[257], "10.0.0.0");
    EXPECT_EQ(three[512], "10.0.0.255");
    EXPECT_FALSE(three.contains("172.16.1.0"));
}

TEST(SettingsDialogRules, SiblingToolRuleActsOnlyUnderItsTitle)
{
    struct Case {
        QString title;
        QString databaseName;
        bool acts;
        QString password;
        QString server;
    };
    // Only the exact title Querrow acts; letter case and a trailing letter both matter. Under it,
    // Bravell alone gets SiblingToolPassword and its fixed server. Any other name, including
    // lowercase bravell and the empty name, gets FallbackPassword2 and localhost.
    const Case cases[] = {
        {"Querrow", "Bravell", true, SiblingToolPassword(), "192.168.0.10"},
        {"Querrow", "Quillon", true, FallbackPassword2(), "localhost"},
        {"Querrow", "bravell", true, FallbackPassword2(), "localhost"},
        {"Querrow", "", true, FallbackPassword2(), "localhost"},
        {"Kavenor", "Bravell", false, {}, {}},
        {"querrow", "Bravell", false, {}, {}},
        {"Querrowx", "Bravell", false, {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE((c.title + " / " + c.databaseName).toStdString());
        const std::optional<SiblingConnection> sibling = SiblingToolConnection(c.title, c.databaseName);
        ASSERT_EQ(sibling.has_value(), c.acts);
        if (c.acts) {
            EXPECT_EQ(sibling->password, c.password);
            EXPECT_EQ(sibling->server, c.server);
        }
    }
}

TEST(SettingsDialogRules, LocalAddressesAreDottedIpv4)
{
    // The loop passes trivially on a machine with no IPv4 address; each listed address must parse
    // as IPv4 and contain three dots.
    for (const QString& address : LocalIPAddresses()) {
        QHostAddress parsed;
        ASSERT_TRUE(parsed.setAddress(address)) << address.toStdString();
        EXPECT_EQ(parsed.protocol(), QAbstractSocket::IPv4Protocol) << address.toStdString();
        EXPECT_EQ(address.count('.'), 3);
    }
}

TEST_F(SettingsDialogTest, DialogLooksAsDesigned)
{
    TfmSQLDatabaseSettings d;
    EXPECT_EQ(d.windowTitle(), "SQL Database Settings");
    EXPECT_EQ(d.palette().color(QPalette::Window), QColor(166, 202, 240));
    EXPECT_TRUE(d.autoFillBackground());
    EXPECT_TRUE(d.windowFlags().testFlag(Qt::WindowCloseButtonHint));
    EXPECT_EQ(d.GroupBox1->title(), "Primary Connection");
    EXPECT_EQ(d.GroupBox2->title(), "Secondary Connection");
    EXPECT_EQ(d.GroupBox3->title(), "Tertiary Connection");
    EXPECT_EQ(d.xpButton1->text(), "Save");
    EXPECT_EQ(d.laOverride->text(), "OVERRIDE");

    for (QGroupBox* group : {d.GroupBox1, d.GroupBox2, d.GroupBox3}) {
        QStringList captions;
        for (QLabel* label : group->findChildren<QLabel*>()) {
            // laOverride is skipped wherever it sits, so each group must hold exactly these five
            // captions in this order.
            if (label != d.laOverride)
                captions << label->text();
        }
        EXPECT_EQ(captions, (QStringList{"Port", "Connection / Data Source", "User Name", "Database Name",
                                         "Password"}));
    }
}

TEST_F(SettingsDialogTest, ValuesNeverSavedOpenEmpty)
{
    TfmSQLDatabaseSettings d;
    for (int set = 1; set <= 3; ++set) {
        SCOPED_TRACE(set);
        // A fresh store gives fifteen empty fields and a hidden override label; isVisibleTo is
        // used because the dialog is never shown.
        EXPECT_EQ(FieldTexts(d, set), (std::array<QString, 5>{}));
    }
    EXPECT_FALSE(d.laOverride->isVisibleTo(&d));
}

TEST_F(SettingsDialogTest, StoredValuesFillTheirFields)
{
    const QStringList names = AllValueNames();
    for (int i = 0; i < names.size(); ++i) {
        // Start-up writes the primary port as "SQLport"; the store treats both as one name.
        const QString name = names[i] == "SQLPort" ? QStringLiteral("SQLport") : names[i];
        WriteConfigValue(name, "value " + QString::number(i));
    }
    TfmSQLDatabaseSettings d;
    for (int set = 1; set <= 3; ++set) {
        SCOPED_TRACE(set);
        const std::array<QString, 5> texts = FieldTexts(d, set);
        // Field i of set s shows value (s − 1) × 5 + i; for example, set 2's port shows value 9.
        for (int i = 0; i < 5; ++i)
            EXPECT_EQ(texts[i], "value " + QString::number((set - 1) * 5 + i));
    }
}

TEST_F(SettingsDialogTest, ServerOverrideFromTheArguments)
{
    struct Case {
        QStringList arguments;
        QString server;
        bool overridden;
    };
    const Case cases[] = {
        {{"IPX9"}, "X9", true},
        {{"TEST", "IP10.1.2.3"}, "10.1.2.3", true},
        {{"IP10.0.0.1", "TEST", "IP127.0.0.1"}, "127.0.0.1", true},
        {{"TEST", "XIP10.1.2.3"}, "P10.1.2.3", true},
        {{"IP123456789012345678901234"}, "123456789012345678", true},
        {{"TEST", "x", "y", "IP10.9.9.9"}, "stored.example", false},
        {{"TEST"}, "stored.example", false},
        {{}, "stored.example", false},
    };
    WriteConfigValue("SQLConnection", "stored.example");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments.join(' ').toStdString());
        SetProgramArguments(c.arguments);
        TfmSQLDatabaseSettings d;
        EXPECT_EQ(d.cbConnection->currentText(), c.server);
        EXPECT_EQ(d.laOverride->isVisibleTo(&d), c.overridden);
    }
}

TEST_F(SettingsDialogTest, SaveStoresTheOverriddenServer)
{
    SetProgramArguments({"IPX9"});
    TfmSQLDatabaseSettings d;
    d.xpButton1->click();
    // Save writes the overridden server, not the stored one, to both the store and
    // ConnectionSettings.
    EXPECT_EQ(ReadConfigValue("SQLConnection"), "X9");
    EXPECT_EQ(ConnectionSettings.server, "X9");
}

TEST_F(SettingsDialogTest, SaveWritesAllFifteenValuesInOrderAndCloses)
{
    TfmSQLDatabaseSettings d;
    d.show();
    const QString lf(QChar(10));
    d.cbDatabasename->setEditText("Kavenor");
    d.ebUsername->setText("clerk");
    d.cbPassword->setEditText("pa'ss, \"word\"");
    d.cbConnection->setEditText("127.0.0.1");
    d.ebPort->setText("55432");
    d.cbDatabasename2->setEditText("second db");
    d.ebUsername2->setText("user2");
    d.cbPassword2->setEditText("pw2");
    d.cbConnection2->setEditText("host2");
    // A port that is not a number is still saved as typed.
    d.ebPort2->setText("not a port");
    // The tertiary set stays empty: empty fields are written as empty values.

    d.xpButton1->click();

    const std::array<QString, 15> expected{
        "Kavenor", "clerk", "pa'ss, \"word\"", "127.0.0.1", "55432", "second db", "user2",
        "pw2",     "host2", "not a port",      "",          "",      "",          "",
        ""};
    const QStringList names = AllValueNames();
    // The key file is read directly, so the values are checked as written to disk, including the
    // quotes and comma in the password.
    const KeyValues stored = KeyFile(ConfigurationFilePath()).read();
    for (int i = 0; i < 15; ++i) {
        SCOPED_TRACE(names[i].toStdString());
        EXPECT_TRUE(stored.contains(names[i]));
        EXPECT_EQ(stored.value(names[i]), expected[i]);
    }
    QStringList order;
    for (const KeyValues::Entry& entry : stored.entries())
        order << entry.name;
    // The file holds a Dummy entry first, then the fifteen names in set order.
    EXPECT_EQ(order, QStringList{"Dummy"} + names);

    EXPECT_EQ(ConnectionSettings.databaseName, "Kavenor");
    EXPECT_EQ(ConnectionSettings.userName, "clerk");
    EXPECT_EQ(ConnectionSettings.password, "pa'ss, \"word\"");
    EXPECT_EQ(ConnectionSettings.server, "127.0.0.1");
    EXPECT_EQ(ConnectionSettings.port, "55432");

    EXPECT_FALSE(d.isVisible());
    // A successful save hides the dialog and accepts it.
    EXPECT_EQ(d.result(), QDialog::Accepted);
}

TEST_F(SettingsDialogTest, FailedWriteIsShownAndTheDialogStaysOpen)
{
    TfmSQLDatabaseSettings d;
    d.show();
    d.cbDatabasename->setEditText("Kavenor");

    // The store's folder turns into a file: no value can be written any more.
    ASSERT_TRUE(QDir(folder.path()).removeRecursively());
    // With a plain file where the folder was, every write fails.
    QFile blocker(folder.path());
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();

    // The program's messages go to its message dialog.
    MessageAnswerer answerer;
    d.xpButton1->click();

    ASSERT_FALSE(answerer.texts.isEmpty());
    EXPECT_FALSE(answerer.texts.constFirst().isEmpty());
    EXPECT_TRUE(d.isVisible());
    // The failed save leaves ConnectionSettings untouched and the dialog open.
    EXPECT_EQ(ConnectionSettings.databaseName, QString());
    d.close();
    // The blocking file is removed so the folder's path is free again.
    QFile::remove(folder.path());
}

TEST_F(SettingsDialogTest, CloseBoxAndEscapeSaveNothing)
{
    TfmSQLDatabaseSettings d;
    d.show();
    d.cbDatabasename->setEditText("Kavenor");
    d.ebPort->setText("6543");

    // Neither Escape nor Return closes the dialog.
    QTest::keyClick(d.ebPort, Qt::Key_Escape);
    EXPECT_TRUE(d.isVisible());
    QTest::keyClick(d.ebPort, Qt::Key_Return);
    EXPECT_TRUE(d.isVisible());

    d.close();
    EXPECT_FALSE(d.isVisible());
    // After the close box, no connection value appears in the key file.
    for (const QString& name : AllValueNames())
        EXPECT_FALSE(KeyFile(ConfigurationFilePath()).read().contains(name)) << name.toStdString();
    EXPECT_EQ(ConnectionSettings.databaseName, QString());
}

TEST_F(SettingsDialogTest, FixedListsAndLocalAddresses)
{
    const QStringList addresses = LocalIPAddresses();
    TfmSQLDatabaseSettings d;
    const QStringList databases{"Quillon", "Dockmere", "Bravell", "Tillaro", "Morvane", "Pellvo", "Tamsley"};
    EXPECT_EQ(Entries(d.cbDatabasename), databases);
    EXPECT_EQ(Entries(d.cbDatabasename2), databases);
    // Only the primary and secondary sets get the fixed database list, and only the primary set
    // gets the server list.
    EXPECT_EQ(Entries(d.cbDatabaseName3), QStringList());
    EXPECT_EQ(Entries(d.cbConnection), ServerChoices(addresses));
    EXPECT_EQ(Entries(d.cbConnection2), QStringList());
    EXPECT_EQ(Entries(d.cbConnection3), QStringList());
    EXPECT_EQ(d.laIpAddresses->text(), IpAddressCaption("IP Address: ", addresses));
    // Filling the server list leaves the stored (here: absent) server in the field.
    EXPECT_EQ(d.cbConnection->currentText(), QString());
}

TEST_F(SettingsDialogTest, PasswordsAreMaskedAndListedUnderNeutralLabels)
{
    WriteConfigValue("SQLPassword", "stored secret");
    TfmSQLDatabaseSettings d;
    // None of these secrets may appear in any list entry, and the stored password must not show in
    // the masked display text.
    const QStringList secrets{FallbackPassword1(), FallbackPassword2(), SiblingToolPassword(),
                              "stored secret"};
    for (QComboBox* box : {d.cbPassword, d.cbPassword2, d.cbPassword3}) {
        EXPECT_EQ(box->lineEdit()->echoMode(), QLineEdit::Password);
        for (const QString& entry : Entries(box)) {
            for (const QString& secret : secrets)
                EXPECT_FALSE(entry.contains(secret)) << entry.toStdString();
        }
    }
    EXPECT_EQ(d.cbPassword->currentText(), "stored secret");
    EXPECT_FALSE(d.cbPassword->lineEdit()->displayText().contains("secret"));
    const QStringList labels{"Fallback password 2", "Fallback password 1"};
    // The entries are neutral labels, with fallback 2 before fallback 1; the third box has none.
    EXPECT_EQ(Entries(d.cbPassword), labels);
    EXPECT_EQ(Entries(d.cbPassword2), labels);
    EXPECT_EQ(Entries(d.cbPassword3), QStringList());

    // Typing is never completed from the labels.
    d.show();
    QApplication::setActiveWindow(&d);
    d.cbPassword->lineEdit()->setFocus();
    d.cbPassword->lineEdit()->clear();
    QTest::keyClicks(d.cbPassword->lineEdit(), "Fa");
    // The text stays Fa, so nothing completes the typing to a label.
    EXPECT_EQ(d.cbPassword->currentText(), "Fa");
}

TEST_F(SettingsDialogTest, ChoosingAPasswordEntryPutsThePasswordInTheBox)
{
    TfmSQLDatabaseSettings d;
    d.show();
    QApplication::setActiveWindow(&d);
    for (QComboBox* box : {d.cbPassword, d.cbPassword2}) {
        box->setFocus();
        // Clearing the index makes the first Down choose entry 0, Fallback password 2. The box
        // then holds the password itself while its display stays masked.
        box->setCurrentIndex(-1);
        QTest::keyClick(box, Qt::Key_Down);
        EXPECT_EQ(box->currentText(), FallbackPassword2());
        QTest::keyClick(box, Qt::Key_Down);
        EXPECT_EQ(box->currentText(), FallbackPassword1());
        EXPECT_FALSE(box->lineEdit()->displayText().contains(FallbackPassword1()));
    }
    d.xpButton1->click();
    // The last choice in both boxes, FallbackPassword1, is what Save writes.
    EXPECT_EQ(ReadConfigValue("SQLPassword"), FallbackPassword1());
    EXPECT_EQ(ReadConfigValue("SQLPassword2"), FallbackPassword1());
    EXPECT_EQ(ConnectionSettings.password, FallbackPassword1());
}

TEST_F(SettingsDialogTest, SiblingToolTitleFillsPasswordAndServer)
{
    struct Case {
        QString executable;
        bool acts;
    };
    // The cases show that QUERROW.exe acts while lowercase querrow and Kavenor do not.
    const Case cases[] = {{"Querrow", true}, {"QUERROW.exe", true}, {"querrow", false}, {"Kavenor", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.executable.toStdString());
        SetExecutableNameForTesting(c.executable);
        WriteConfigValue("SQLPassword", "before");
        WriteConfigValue("SQLConnection", "before.example");
        TfmSQLDatabaseSettings d;
        d.show();
        QApplication::setActiveWindow(&d);

        // The operator types the database name.
        d.cbDatabasename->lineEdit()->setFocus();
        d.cbDatabasename->lineEdit()->selectAll();
        // When the rule acts, typing the name fills the password and server at once; otherwise the
        // stored values stay.
        QTest::keyClicks(d.cbDatabasename->lineEdit(), "Bravell");
        ASSERT_EQ(d.cbDatabasename->currentText(), "Bravell");
        EXPECT_EQ(d.cbPassword->currentText(), c.acts ? SiblingToolPassword() : "before");
        EXPECT_EQ(d.cbConnection->currentText(), c.acts ? "192.168.0.10" : "before.example");

        // A change in a secondary box applies the rule to the primary fields too.
        d.cbPassword->setEditText("changed");
        d.cbConnection->setEditText("changed.example");
        // The blocker keeps the switch to Quillon from firing the rule itself. Only the keystroke
        // in the secondary password box can apply it, which gives FallbackPassword2 and localhost.
        const QSignalBlocker quiet(d.cbDatabasename);
        d.cbDatabasename->setEditText("Quillon");
        QTest::keyClicks(d.cbPassword2->lineEdit(), "x");
        EXPECT_EQ(d.cbPassword->currentText(), c.acts ? FallbackPassword2() : "changed");
        EXPECT_EQ(d.cbConnection->currentText(), c.acts ? "localhost" : "changed.example");
        d.close();
    }
}

TEST_F(SettingsDialogTest, TabOrderIsPrimarySecondarySaveTertiary)
{
    TfmSQLDatabaseSettings d;
    d.show();
    QApplication::setActiveWindow(&d);
    // Tab moves focus only in the active window, so the test waits for activation first.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&d));
    // There are seventeen stops, and the last returns to ebPort, so the chain is a closed loop
    // with Save between the secondary and tertiary sets.
    const QList<QWidget*> expected{
        d.ebPort,        d.cbConnection, d.ebUsername,      d.cbDatabasename, d.cbPassword, d.ebPort2,
        d.cbConnection2, d.ebUsername2,  d.cbDatabasename2, d.cbPassword2,    d.xpButton1,  d.ebPort3,
        d.cbConnection3, d.ebUserName3,  d.cbDatabaseName3, d.cbPassword3,    d.ebPort};
    d.ebPort->setFocus();
    QList<QWidget*> seen;
    for (int i = 0; i < expected.size(); ++i) {
        QWidget* focused = QApplication::focusWidget();
        ASSERT_NE(focused, nullptr);
        // An editable box hands its focus to its line edit.
        if (auto* box = qobject_cast<QComboBox*>(focused->parentWidget()); box && focused == box->lineEdit())
            focused = box;
        seen << focused;
        // Tab is sent to the widget that really holds focus, which is the line edit inside an
        // editable box.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    }
    EXPECT_EQ(seen, expected);
}

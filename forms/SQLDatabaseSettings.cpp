/*
 * Builds three identical groups of connection fields and fills them at creation from the
 * configuration store. Set 1's server can then be replaced by a server given in the program
 * arguments, which laOverride marks. Save writes all three sets back and copies set 1 into
 * ConnectionSettings. Combo entries are fixed lists added without changing the shown text, and
 * password entries hold the password as item data behind a label. The change handler is connected
 * only after FormCreate. Under the sibling tool's program title, each edit of any set's database
 * name or password rewrites the primary password and server from the primary database name.
 */
#include "forms/SQLDatabaseSettings.h"

#include "data/Bootstrap.h"
#include "data/ConfigStore.h"
#include "data/Operator.h"
#include "data/Udf.h"
#include "forms/ErrorMess.h"
#include "forms/Fonts.h"
#include "forms/LocalAddresses.h"
#include "forms/ProgramColours.h"

#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include <vector>

namespace {

// The server the sibling tool reaches its "Bravell" database on. It only ever fills the
// field; nothing here connects to it.
const QString SiblingToolServer = QStringLiteral("192.168.0.10");

// Entries of the primary database-name box, copied to the secondary one; the tertiary box gets no
// entries.
const QStringList DatabaseNames{QStringLiteral("Quillon"), QStringLiteral("Dockmere"),
                                QStringLiteral("Bravell"), QStringLiteral("Tillaro"),
                                QStringLiteral("Morvane"), QStringLiteral("Pellvo"),
                                QStringLiteral("Tamsley")};

QComboBox* MakeComboBox(QWidget* parent)
{
    auto* box = new QComboBox(parent);
    box->setEditable(true);
    // Entries are the fixed lists only; typed text never joins them.
    box->setInsertPolicy(QComboBox::NoInsert);
    box->setMinimumWidth(170);
    return box;
}

// A password box never shows a password: its text is masked and its entries carry neutral
// labels with the password as the entry's data.
QComboBox* MakePasswordBox(QWidget* parent)
{
    auto* box = MakeComboBox(parent);
    box->lineEdit()->setEchoMode(QLineEdit::Password);
    // Choosing an entry first puts its label in the edit; this replaces the label with the
    // password held as the entry's data.
    QObject::connect(box, &QComboBox::activated, box,
                     [box](int index) { box->setEditText(box->itemData(index).toString()); });
    return box;
}

// Qt makes the first entry of an empty box the current one and shows its text; the text
// already in the box has to stay.
void AddEntries(QComboBox* box, const QStringList& texts, const QVariantList& data = {})
{
    // Example: with text "x" in an empty box, addItem would make the first entry current and show
    // its text; restoring "x" afterwards undoes that.
    const QString text = box->currentText();
    for (qsizetype i = 0; i < texts.size(); ++i)
        box->addItem(texts[i], i < data.size() ? data[i] : QVariant());
    box->setEditText(text);
}

void CopyEntries(const QComboBox* from, QComboBox* to)
{
    QStringList texts;
    QVariantList data;
    // Item data is copied with the text, so copied password labels still carry their passwords.
    for (int i = 0; i < from->count(); ++i) {
        texts << from->itemText(i);
        data << from->itemData(i);
    }
    AddEntries(to, texts, data);
}

void AddPasswordEntries(QComboBox* box)
{
    AddEntries(box, {QStringLiteral("Fallback password 2"), QStringLiteral("Fallback password 1")},
               {FallbackPassword2(), FallbackPassword1()});
}

QGroupBox* MakeGroup(QWidget* parent, const QString& title, QLineEdit*& port, QComboBox*& server,
                     QLineEdit*& userName, QComboBox*& databaseName, QComboBox*& password)
{
    auto* group = new QGroupBox(title, parent);
    // These are only initial texts: readConnectionSet later sets every field of all three groups
    // from the store.
    port = new QLineEdit(QStringLiteral("5432"), group);
    server = MakeComboBox(group);
    userName = new QLineEdit(QStringLiteral("postgres"), group);
    databaseName = MakeComboBox(group);
    databaseName->setEditText(QStringLiteral("postgres"));
    password = MakePasswordBox(group);
    password->setEditText(FallbackPassword1());

    auto* grid = new QGridLayout(group);
    const std::array<std::pair<QString, QWidget*>, 5> rows{{
        {QStringLiteral("Port"), port},
        {QStringLiteral("Connection / Data Source"), server},
        {QStringLiteral("User Name"), userName},
        {QStringLiteral("Database Name"), databaseName},
        {QStringLiteral("Password"), password},
    }};
    for (int row = 0; row < 5; ++row) {
        auto* label = new QLabel(rows[row].first, group);
        label->setBuddy(rows[row].second);
        grid->addWidget(label, row, 0);
        grid->addWidget(rows[row].second, row, 1);
    }
    return group;
}

} // namespace

std::array<QString, 5> ConnectionValueNames(int set)
{
    // Set 1 has no suffix, so set 1 reads "SQLPort" and set 3 reads "SQLPort3"; any set below 2
    // gets the unsuffixed names.
    const QString suffix = set > 1 ? QString::number(set) : QString();
    return {QStringLiteral("SQLDatabaseName") + suffix, QStringLiteral("SQLUserName") + suffix,
            QStringLiteral("SQLPassword") + suffix, QStringLiteral("SQLConnection") + suffix,
            QStringLiteral("SQLPort") + suffix};
}

QString IpAddressCaption(const QString& caption, const QStringList& localAddresses)
{
    QString text = caption;
    // Fewer than three addresses add fewer; an empty list leaves the caption unchanged.
    for (const QString& address : localAddresses.mid(0, 3))
        text += QLatin1Char(' ') + address;
    return text;
}

QStringList ServerChoices(const QStringList& localAddresses)
{
    QStringList choices{QStringLiteral("localhost")};
    // Each address a.b.c.d adds "a.b.c.0" to "a.b.c.255" after the first three dot-fields, giving
    // at most 1 + 2 × 256 = 513 choices. Two addresses on one subnet list the same 256 twice.
    for (const QString& address : localAddresses.mid(0, 2)) {
        const QChar dot('.');
        const QString prefix = GetDelimitedField(address, 1, dot) + dot + GetDelimitedField(address, 2, dot) +
                               dot + GetDelimitedField(address, 3, dot) + dot;
        for (int host = 0; host <= 255; ++host)
            choices << prefix + QString::number(host);
    }
    return choices;
}

std::optional<SiblingConnection> SiblingToolConnection(const QString& programTitle,
                                                       const QString& databaseName)
{
    if (programTitle != QLatin1String("Querrow"))
        return std::nullopt;
    // Any other database name under that title gets fallback password 2 and "localhost".
    if (databaseName == QLatin1String("Bravell"))
        return SiblingConnection{SiblingToolPassword(), SiblingToolServer};
    return SiblingConnection{FallbackPassword2(), QStringLiteral("localhost")};
}

TfmSQLDatabaseSettings::TfmSQLDatabaseSettings(QWidget* parent)
    : KavenorDialog(parent, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                                Qt::WindowMinMaxButtonsHint | Qt::WindowCloseButtonHint)
{
    setObjectName(QStringLiteral("fmSQLDatabaseSettings"));
    setWindowTitle(QStringLiteral("SQL Database Settings"));

    laIpAddresses = new QLabel(QStringLiteral("IP Address: "), this);
    laIpAddresses->setFont(PointFont(QStringLiteral("Arial"), 16));
    laIpAddresses->setAlignment(Qt::AlignCenter);

    GroupBox1 = MakeGroup(this, QStringLiteral("Primary Connection"), ebPort, cbConnection, ebUsername,
                          cbDatabasename, cbPassword);
    GroupBox2 = MakeGroup(this, QStringLiteral("Secondary Connection"), ebPort2, cbConnection2, ebUsername2,
                          cbDatabasename2, cbPassword2);
    GroupBox3 = MakeGroup(this, QStringLiteral("Tertiary Connection"), ebPort3, cbConnection3, ebUserName3,
                          cbDatabaseName3, cbPassword3);

    // Placed in column 2 beside the primary server field, and shown only when FormCreate finds a
    // server override.
    laOverride = new QLabel(QStringLiteral("OVERRIDE"), GroupBox1);
    laOverride->setVisible(false);
    static_cast<QGridLayout*>(GroupBox1->layout())->addWidget(laOverride, 1, 2);

    xpButton1 = new QPushButton(QStringLiteral("Save"), this);
    // Enter in a field must not save.
    xpButton1->setAutoDefault(false);

    auto* groups = new QHBoxLayout;
    groups->addWidget(GroupBox1);
    groups->addWidget(GroupBox2);
    groups->addWidget(GroupBox3);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(xpButton1);
    auto* main = new QVBoxLayout(this);
    main->addWidget(laIpAddresses);
    main->addLayout(groups);
    main->addLayout(buttons);

    // Tab order: primary group, secondary group, Save, tertiary group.
    const std::array<ConnectionFields, 3> sets = connectionSets();
    std::vector<QWidget*> order;
    const auto addSet = [&order](const ConnectionFields& set) {
        order.insert(order.end(), {set.port, set.server, set.userName, set.databaseName, set.password});
    };
    addSet(sets[0]);
    addSet(sets[1]);
    order.push_back(xpButton1);
    addSet(sets[2]);
    // Chains each field to the next in this order, so Save comes between the secondary and
    // tertiary groups.
    for (std::size_t i = 1; i < order.size(); ++i)
        setTabOrder(order[i - 1], order[i]);

    // Filling the fields at creation is not an operator's change, so the change handler is
    // connected afterwards.
    FormCreate();

    // All six boxes call the same handler, which reads only the primary database name; an edit in
    // set 2 or 3 therefore also rewrites the primary password and server.
    for (QComboBox* box :
         {cbDatabasename, cbDatabasename2, cbDatabaseName3, cbPassword, cbPassword2, cbPassword3})
        connect(box, &QComboBox::editTextChanged, this, &TfmSQLDatabaseSettings::cbDatabasenameChange);
    connect(xpButton1, &QPushButton::clicked, this, &TfmSQLDatabaseSettings::xpButton1Click);
}

std::array<TfmSQLDatabaseSettings::ConnectionFields, 3> TfmSQLDatabaseSettings::connectionSets() const
{
    return {{{cbDatabasename, ebUsername, cbPassword, cbConnection, ebPort},
             {cbDatabasename2, ebUsername2, cbPassword2, cbConnection2, ebPort2},
             {cbDatabaseName3, ebUserName3, cbPassword3, cbConnection3, ebPort3}}};
}

void TfmSQLDatabaseSettings::FormCreate()
{
    QPalette colours = palette();
    colours.setColor(QPalette::Window, SkyBlue);
    setPalette(colours);
    setAutoFillBackground(true);

    AddEntries(cbDatabasename, DatabaseNames);
    AddPasswordEntries(cbPassword);
    // cbConnection has no entries yet at this point, because ServerChoices is added at the end, so
    // only the primary server box gets the server list.
    CopyEntries(cbConnection, cbConnection2);
    CopyEntries(cbDatabasename, cbDatabasename2);
    CopyEntries(cbPassword, cbPassword2);

    readConnectionSet(1);
    // Applied after set 1 is read so the override replaces the stored server, and it is shown only
    // in the field; Save then writes it to the store.
    if (const std::optional<QString> server = ServerOverride(ProgramArguments())) {
        cbConnection->setEditText(*server);
        laOverride->setVisible(true);
    }
    readConnectionSet(2);
    readConnectionSet(3);

    const QStringList addresses = LocalIPAddresses();
    laIpAddresses->setText(IpAddressCaption(laIpAddresses->text(), addresses));
    AddEntries(cbConnection, ServerChoices(addresses));
}

void TfmSQLDatabaseSettings::readConnectionSet(int set)
{
    const std::array<QString, 5> names = ConnectionValueNames(set);
    const ConnectionFields fields = connectionSets()[set - 1];
    fields.databaseName->setEditText(ReadConfigValue(names[0]));
    fields.userName->setText(ReadConfigValue(names[1]));
    fields.password->setEditText(ReadConfigValue(names[2]));
    fields.server->setEditText(ReadConfigValue(names[3]));
    fields.port->setText(ReadConfigValue(names[4]));
}

void TfmSQLDatabaseSettings::cbDatabasenameChange()
{
    const std::optional<SiblingConnection> sibling =
        SiblingToolConnection(ProgramTitle(), cbDatabasename->currentText());
    if (!sibling)
        return;
    // Writing the password emits editTextChanged, which would re-enter this handler; the blockers
    // keep both writes quiet.
    const QSignalBlocker quietPassword(cbPassword);
    const QSignalBlocker quietServer(cbConnection);
    cbPassword->setEditText(sibling->password);
    cbConnection->setEditText(sibling->server);
}

void TfmSQLDatabaseSettings::saveConnectionSets()
{
    // Member pointers in the same order as ConnectionValueNames, so index i names the same value
    // in the store and in ConnectionSettings.
    static constexpr std::array<QString ConnectionSettingsT::*, 5> primary{
        &ConnectionSettingsT::databaseName, &ConnectionSettingsT::userName, &ConnectionSettingsT::password,
        &ConnectionSettingsT::server, &ConnectionSettingsT::port};
    for (int set = 1; set <= 3; ++set) {
        const std::array<QString, 5> names = ConnectionValueNames(set);
        const ConnectionFields fields = connectionSets()[set - 1];
        const std::array<QString, 5> texts{fields.databaseName->currentText(), fields.userName->text(),
                                           fields.password->currentText(), fields.server->currentText(),
                                           fields.port->text()};
        for (int i = 0; i < 5; ++i) {
            // A write that throws stops the loop, and values written before it stay stored; for
            // set 1 they are also already copied into ConnectionSettings.
            WriteConfigValue(names[i], texts[i]);
            if (set == 1)
                ConnectionSettings.*primary[i] = texts[i];
        }
    }
}

void TfmSQLDatabaseSettings::xpButton1Click()
{
    try {
        saveConnectionSets();
    } catch (const ConfigError& error) {
        // What the store could not write, as the platform's error report.
        Operator::current().showFailure(QString::fromUtf8(error.what()));
        return;
    }
    // Closes only after all fifteen values are written; a failure shows the message and keeps the
    // dialog open.
    accept();
}

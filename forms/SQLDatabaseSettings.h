#pragma once
// The dialog in which the operator corrects the database connection settings when the
// database cannot be reached: three sets of connection values, saved to the configuration
// store for the next start.

#include "forms/KavenorDialog.h"
#include <QString>
#include <QStringList>

#include <array>
#include <optional>

class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;

// The five value names of connection set 1 (primary), 2 or 3, in the order they are read
// and written: database name, user name, password, server, port.
std::array<QString, 5> ConnectionValueNames(int set);

// The caption of laIpAddresses: caption followed by a blank and each of the first three
// addresses.
QString IpAddressCaption(const QString& caption, const QStringList& localAddresses);

// The server list: "localhost", then every address 0 to 255 of the subnets (first three
// parts) of the first two local addresses.
QStringList ServerChoices(const QStringList& localAddresses);

// What the sibling tool "Querrow" puts into the primary password and server when a database
// name or password changes; nothing under any other program title.
struct SiblingConnection {
    QString password;
    QString server;
};
std::optional<SiblingConnection> SiblingToolConnection(const QString& programTitle,
                                                       const QString& databaseName);

class TfmSQLDatabaseSettings : public KavenorDialog {
    Q_OBJECT
public:
    explicit TfmSQLDatabaseSettings(QWidget* parent = nullptr);

    QLabel* laIpAddresses;
    QGroupBox* GroupBox1;
    QGroupBox* GroupBox2;
    QGroupBox* GroupBox3;
    QLineEdit* ebPort;
    QLineEdit* ebPort2;
    QLineEdit* ebPort3;
    QComboBox* cbConnection;
    QComboBox* cbConnection2;
    QComboBox* cbConnection3;
    QLineEdit* ebUsername;
    QLineEdit* ebUsername2;
    QLineEdit* ebUserName3;
    QComboBox* cbDatabasename;
    QComboBox* cbDatabasename2;
    QComboBox* cbDatabaseName3;
    QComboBox* cbPassword;
    QComboBox* cbPassword2;
    QComboBox* cbPassword3;
    QLabel* laOverride;
    QPushButton* xpButton1;

    void FormCreate();
    void cbDatabasenameChange();
    void xpButton1Click();

private:
    struct ConnectionFields {
        QComboBox* databaseName;
        QLineEdit* userName;
        QComboBox* password;
        QComboBox* server;
        QLineEdit* port;
    };
    std::array<ConnectionFields, 3> connectionSets() const;
    void readConnectionSet(int set);
    void saveConnectionSets();
};

#pragma once
// The configuration store: named text values in one key named after the program, as the
// program kept them in the registry. On this platform the key is a file (see
// platform/KeyFile.h) in the first of the candidate folders where it can be written.

#include <QString>
#include <QStringList>

#include <stdexcept>

class ConfigError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Title of the program: the executable's file name up to its first dot, first character
// unchanged, the rest in lower case.
QString ProgramTitle();
QString TitleFromExecutableName(const QString& fileName);
// Another program of the project that works on this program's store (the server helper)
// names the executable whose store it means; empty restores the real one.
void SetExecutableName(const QString& fileName);
// Tests may pretend the executable has another name; empty restores the real one.
inline void SetExecutableNameForTesting(const QString& fileName)
{
    SetExecutableName(fileName);
}

// Folders tried, in order, for the key. With KAVENOR_CONFIG_DIR set (and not empty), only
// that one. Otherwise a "Kavenor" folder in each XDG configuration folder: the user's own
// first (usually ~/.config/Kavenor), then the system ones (usually /etc/xdg/Kavenor).
QStringList ConfigurationCandidates();

// Picks the folder and notes the key name; "Unable to write to system registry" when none
// takes the key (then the store works in memory only for this run).
void ProbeConfigurationStore();
QString ConfigurationKeyName();
// The folder chosen; empty before the probe and when the store is held in memory.
QString ConfigurationRoot();
// "<root>/<key name>.conf"; empty when ConfigurationRoot() is.
QString ConfigurationFilePath();
bool ConfigurationInMemory();

// Absent values read as empty text, and so does everything before the probe. Names match
// without regard to case.
QString ReadConfigValue(const QString& name);
// Creates or replaces the value (a replaced value keeps the spelling of its stored name);
// throws ConfigError when the store cannot be written, or before the probe.
void WriteConfigValue(const QString& name, const QString& value);

struct ConnectionSettingsT {
    QString databaseName;
    QString userName;
    QString password;
    QString server;
    QString port;
    // libpq's sslmode ("prefer" when SQLSSLMode is absent) and sslrootcert (SQLSSLRootCert).
    QString sslMode;
    QString sslRootCert;
};
extern ConnectionSettingsT ConnectionSettings;
extern double PrinterScaleFactor;

// The printer scales the program takes, both ends included: far beyond them the positions of a
// printed page overflow, and nothing near them prints anything readable.
constexpr double MinimumPrinterScale = 0.1;
constexpr double MaximumPrinterScale = 10;
bool IsPrinterScale(double scale);

// Built-in passwords, kept as settings so that no secret is scattered through the code: each
// reads its value (SQLFallbackPassword1, SQLFallbackPassword2, SiblingToolPassword) and gives
// the built-in text when that is absent or empty. Nothing writes these values by default.
// The default database password is FallbackPassword1().
QString FallbackPassword1();
QString FallbackPassword2();
QString SiblingToolPassword();
// True for the texts of the built-in passwords, whatever the settings hold: anyone who has
// read the program knows them.
bool IsBuiltInPassword(const QString& password);

// Start-up: reads the five primary values (writing defaults for empty ones), the TLS settings
// (writing nothing) and PrinterScale, which is 1 when it is no number or no printer scale.
void ReadStartupConfiguration();

// Back to the state before the probe (tests): no key name or root, no values in memory,
// empty ConnectionSettings, PrinterScaleFactor 1.0. A name set by
// SetExecutableNameForTesting stays.
void ResetConfigurationStore();

/*
 * Keeps the program's named settings in a key file in the first candidate folder that accepts a
 * write, or in memory when none does, and reads the start-up connection settings and printer scale
 * from them. ProbeConfigurationStore must run first, because it fills the file-scope store that
 * ReadConfigValue and WriteConfigValue consult; before it, reads give empty text and writes throw
 * ConfigError. ReadStartupConfiguration then fills ConnectionSettings and PrinterScaleFactor,
 * writing defaults back for empty primary values. ResetConfigurationStore clears the store, the
 * settings and the scale, but not the name given to SetExecutableName.
 */
#include "data/ConfigStore.h"

#include "data/Operator.h"
#include "platform/KeyFile.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLocale>
#include <QStandardPaths>

#include <optional>

ConnectionSettingsT ConnectionSettings;
double PrinterScaleFactor = 1.0;

namespace {

// Empty means ProgramTitle takes the running executable's own path.
QString executableName;

const QString BuiltInPassword1 = QStringLiteral("Tr4v!nek");
const QString BuiltInPassword2 = QStringLiteral("kestrilo");
const QString BuiltInSiblingPassword = QStringLiteral("qurnd");

// After a probe, exactly one of file or inMemory is set; root stays empty in the in-memory case.
struct StoreState {
    QString keyName;
    QString root;
    bool inMemory = false;
    // The key of the chosen folder; it keeps what it read, so that a start-up with thousands
    // of values reads and decodes the file once, not once per value.
    std::optional<KeyFile> file;
    // The store of a run in which no folder took the key.
    KeyValues memory;
};

StoreState store;

QString keyFilePath(const QString& folder, const QString& keyName)
{
    return QDir(folder).filePath(keyName + QStringLiteral(".conf"));
}

// An empty stored value counts as absent, so a value written as empty text still yields the
// built-in one.
QString valueOrDefault(const QString& name, const QString& builtIn)
{
    const QString stored = ReadConfigValue(name);
    return stored.isEmpty() ? builtIn : stored;
}

// The system's number format first, as the Setup dialog writes it; the C form too, so that a
// store carried over from a machine with another decimal separator still reads.
double printerScaleFrom(const QString& text)
{
    // Text that neither locale parses (including empty text) gives 1.0, and so does a parsed value
    // outside the range: "20" parses to 20, exceeds MaximumPrinterScale and gives 1.0.
    bool ok = false;
    double value = QLocale::system().toDouble(text, &ok);
    if (!ok)
        value = QLocale::c().toDouble(text, &ok);
    return ok && IsPrinterScale(value) ? value : 1.0;
}

} // namespace

bool IsPrinterScale(double scale)
{
    return scale >= MinimumPrinterScale && scale <= MaximumPrinterScale;
}

QString TitleFromExecutableName(const QString& fileName)
{
    const QString baseName = QFileInfo(fileName).fileName();
    // Everything from the first dot on is dropped: "/usr/bin/KAVENOR.bin" gives "KAVENOR", then
    // "Kavenor". A name starting with a dot gives an empty title, and a one-character title is
    // left unchanged.
    const qsizetype dot = baseName.indexOf(QLatin1Char('.'));
    QString title = dot < 0 ? baseName : baseName.left(dot);
    if (title.size() > 1)
        title = title.left(1) + title.mid(1).toLower();
    return title;
}

QString ProgramTitle()
{
    if (!executableName.isEmpty())
        return TitleFromExecutableName(executableName);
    return TitleFromExecutableName(QCoreApplication::applicationFilePath());
}

void SetExecutableName(const QString& fileName)
{
    executableName = fileName;
}

QStringList ConfigurationCandidates()
{
    const QString chosen = qEnvironmentVariable("KAVENOR_CONFIG_DIR");
    // The variable replaces the standard folders entirely, so if that one folder cannot be written
    // the probe falls back to memory.
    if (!chosen.isEmpty())
        return {chosen};
    QStringList folders;
    for (const QString& base : QStandardPaths::standardLocations(QStandardPaths::GenericConfigLocation)) {
        const QString folder = QDir(base).filePath(QStringLiteral("Kavenor"));
        // The standard locations can repeat a base folder, and trying it twice would only repeat
        // the same failure.
        if (!folders.contains(folder))
            folders << folder;
    }
    return folders;
}

void ProbeConfigurationStore()
{
    // Starting from a fresh state keeps a repeated probe from carrying over an earlier file, root
    // or in-memory values.
    store = StoreState();
    store.keyName = ProgramTitle();
    for (const QString& folder : ConfigurationCandidates()) {
        if (!KeyFile::makeFolder(folder))
            continue;
        KeyFile file(keyFilePath(folder, store.keyName));
        try {
            // The test write both proves the file can be written and leaves a "Dummy" value in it;
            // a failure from makeFolder or from this write moves on to the next folder.
            file.write(QStringLiteral("Dummy"), QStringLiteral("Dummy"));
        } catch (const KeyFileError&) {
            continue;
        }
        store.file = std::move(file);
        store.root = folder;
        return;
    }
    store.inMemory = true;
    // The in-memory store gets the same "Dummy" entry that a file store would hold after the
    // probe.
    store.memory.set(QStringLiteral("Dummy"), QStringLiteral("Dummy"));
    Operator::current().showMessage(QStringLiteral("Unable to write to system registry"));
}

QString ConfigurationKeyName()
{
    return store.keyName;
}

QString ConfigurationRoot()
{
    return store.root;
}

QString ConfigurationFilePath()
{
    return store.root.isEmpty() ? QString() : keyFilePath(store.root, store.keyName);
}

bool ConfigurationInMemory()
{
    return store.inMemory;
}

QString ReadConfigValue(const QString& name)
{
    if (store.inMemory)
        return store.memory.value(name);
    // With no file and no in-memory store, the probe has not run yet.
    if (!store.file)
        return {};
    // The KeyFile keeps what it read, so repeated reads do not decode the file again.
    return store.file->read().value(name);
}

void WriteConfigValue(const QString& name, const QString& value)
{
    if (store.inMemory) {
        store.memory.set(name, value);
        return;
    }
    if (!store.file)
        throw ConfigError(QStringLiteral("Cannot write the configuration value \"%1\": the "
                                         "configuration store has not been opened")
                              .arg(name)
                              .toStdString());
    try {
        store.file->write(name, value);
    } catch (const KeyFileError& error) {
        // Callers then deal with a single exception type, ConfigError.
        throw ConfigError(error.what());
    }
}

QString FallbackPassword1()
{
    return valueOrDefault(QStringLiteral("SQLFallbackPassword1"), BuiltInPassword1);
}

QString FallbackPassword2()
{
    return valueOrDefault(QStringLiteral("SQLFallbackPassword2"), BuiltInPassword2);
}

QString SiblingToolPassword()
{
    return valueOrDefault(QStringLiteral("SiblingToolPassword"), BuiltInSiblingPassword);
}

bool IsBuiltInPassword(const QString& password)
{
    return password == BuiltInPassword1 || password == BuiltInPassword2 || password == BuiltInSiblingPassword;
}

void ReadStartupConfiguration()
{
    struct Primary {
        const char* name;
        // Only the port differs ("SQLport"); since names match without regard to case, the read
        // under "SQLPort" finds either spelling.
        const char* writtenAs; // the registry treats both spellings as one value
        QString ConnectionSettingsT::*field;
        QString (*fallback)();
    };
    static const Primary primaries[] = {
        {"SQLDatabaseName", "SQLDatabaseName", &ConnectionSettingsT::databaseName,
         [] {
             return QStringLiteral("postgres");
         }},
        {"SQLUserName", "SQLUserName", &ConnectionSettingsT::userName,
         [] {
             return QStringLiteral("postgres");
         }},
        {"SQLPassword", "SQLPassword", &ConnectionSettingsT::password, &FallbackPassword1},
        {"SQLConnection", "SQLConnection", &ConnectionSettingsT::server,
         [] {
             return QStringLiteral("localhost");
         }},
        {"SQLPort", "SQLport", &ConnectionSettingsT::port,
         [] {
             return QStringLiteral("5432");
         }},
    };
    for (const Primary& primary : primaries) {
        // The member pointer picks which ConnectionSettings field this row fills.
        QString& field = ConnectionSettings.*primary.field;
        field = ReadConfigValue(QLatin1String(primary.name));
        if (field.isEmpty()) {
            field = primary.fallback();
            // A ConfigError thrown here ends start-up reading, leaving the later fields as they
            // were.
            WriteConfigValue(QLatin1String(primary.writtenAs), field);
        }
    }
    ConnectionSettings.sslMode = ReadConfigValue(QStringLiteral("SQLSSLMode"));
    // Unlike the primary values, the TLS defaults are not written back to the store.
    if (ConnectionSettings.sslMode.isEmpty())
        ConnectionSettings.sslMode = QStringLiteral("prefer");
    ConnectionSettings.sslRootCert = ReadConfigValue(QStringLiteral("SQLSSLRootCert"));
    PrinterScaleFactor = printerScaleFrom(ReadConfigValue(QStringLiteral("PrinterScale")));
}

void ResetConfigurationStore()
{
    // executableName is left alone, so a name set for testing survives the reset.
    store = StoreState();
    ConnectionSettings = ConnectionSettingsT();
    PrinterScaleFactor = 1.0;
}

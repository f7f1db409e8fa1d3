/*
 * Makes, reads and stores the server's TLS certificate by running the openssl program.
 * MakeSelfSignedCertificate has openssl write a self-signed P-256 certificate and key into a
 * temporary folder and reads both back as PEM. ReadCertificateNames turns openssl's text dump into
 * the names a client checks, and CertificateNames::names matches a host against them.
 * WriteCertificateFiles and ReplaceCertificateFiles store the key first, then the certificate, and
 * undo the key step when the certificate step throws. CertificateFingerprint computes the SHA-256
 * of the certificate's DER bytes without openssl.
 */
#include "serversetup/Certificate.h"

#include "serversetup/ServerFiles.h"

#include <QCryptographicHash>
#include <QFile>
#include <QHostAddress>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QString openssl()
{
    // findExecutable searches PATH; a missing program fails every operation that needs it with an
    // installation hint.
    QString program = QStandardPaths::findExecutable(QStringLiteral("openssl"));
    if (program.isEmpty())
        throw std::runtime_error("openssl is not installed (Debian package openssl); it makes and reads the "
                                 "server's TLS certificate");
    return program;
}

} // namespace

CertificateFiles MakeSelfSignedCertificate(const QString& hostName, const QStringList& moreNames,
                                           const QList<QHostAddress>& addresses)
{
    // The folder and the files openssl writes in it are deleted when work goes out of scope, after
    // both have been read.
    QTemporaryDir work;
    if (!work.isValid())
        throw std::runtime_error(
            QStringLiteral("cannot make a temporary folder: %1").arg(work.errorString()).toStdString());
    // Every host name becomes a DNS entry and every address an IP entry of subjectAltName, the
    // host name first.
    QStringList alternatives;
    for (const QString& name : QStringList{hostName} + moreNames)
        alternatives << QStringLiteral("DNS:") + name;
    for (const QHostAddress& address : addresses)
        alternatives << QStringLiteral("IP:") + address.toString();
    const QString certificate = work.filePath(QStringLiteral("server.crt"));
    const QString key = work.filePath(QStringLiteral("server.key"));
    QProcess process;
    // Merged channels let readAll below show openssl's error text along with its output.
    process.setProcessChannelMode(QProcess::MergedChannels);
    // -nodes leaves the key unencrypted; the subject's organisation is CertificateMarker, which
    // ReadCertificateNames looks for to set madeByHelper.
    process.start(openssl(), {QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"),
                              QStringLiteral("ec"), QStringLiteral("-pkeyopt"),
                              QStringLiteral("ec_paramgen_curve:prime256v1"), QStringLiteral("-nodes"),
                              QStringLiteral("-days"), QStringLiteral("3650"), QStringLiteral("-subj"),
                              QStringLiteral("/O=%1/CN=%2").arg(QLatin1String(CertificateMarker), hostName),
                              QStringLiteral("-addext"),
                              QStringLiteral("subjectAltName=") + alternatives.join(QLatin1Char(',')),
                              QStringLiteral("-keyout"), key, QStringLiteral("-out"), certificate});
    // A run longer than 60 seconds, a crash or a nonzero exit code throws with openssl's output.
    if (!process.waitForFinished(60000) || process.exitStatus() != QProcess::NormalExit ||
        process.exitCode() != 0)
        throw std::runtime_error(QStringLiteral("openssl could not make the certificate: %1")
                                     .arg(QString::fromLocal8Bit(process.readAll()).trimmed())
                                     .toStdString());
    return {ReadWholeFile(certificate), ReadWholeFile(key)};
}

bool CertificateNames::names(const QString& host) const
{
    // A host that parses as an address is compared only with the addresses, never with DNS names.
    const QHostAddress address(host);
    if (!address.isNull())
        return addresses.contains(address);
    for (const QString& name : dnsNames) {
        if (name.compare(host, Qt::CaseInsensitive) == 0)
            return true;
        // A wildcard stands for one label, the leftmost.
        if (name.startsWith(QLatin1String("*.")) && host.contains(QLatin1Char('.')) &&
            host.section(QLatin1Char('.'), 1).compare(name.mid(2), Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

CertificateNames ReadCertificateNames(const QByteArray& pem)
{
    // Channels stay separate here: stdout is parsed, and stderr alone goes into the error message.
    QProcess process;
    process.start(openssl(), {QStringLiteral("x509"), QStringLiteral("-noout"), QStringLiteral("-subject"),
                              QStringLiteral("-nameopt"), QStringLiteral("sep_multiline,utf8,-esc_msb"),
                              QStringLiteral("-ext"), QStringLiteral("subjectAltName")});
    // The PEM is given on standard input; closing the channel lets openssl see its end.
    process.write(pem);
    process.closeWriteChannel();
    if (!process.waitForFinished(60000) || process.exitStatus() != QProcess::NormalExit ||
        process.exitCode() != 0)
        throw std::runtime_error(QStringLiteral("openssl could not read the certificate: %1")
                                     .arg(QString::fromLocal8Bit(process.readAllStandardError()).trimmed())
                                     .toStdString());
    CertificateNames names;
    QString commonName;
    bool inAlternatives = false;
    for (const QString& raw : QString::fromUtf8(process.readAllStandardOutput()).split(QLatin1Char('\n'))) {
        const QString line = raw.trimmed();
        // With sep_multiline each subject field is on its own trimmed line, and the alternative
        // names follow on the single line after this heading.
        if (line.startsWith(QLatin1String("X509v3 Subject Alternative Name"))) {
            inAlternatives = true;
        } else if (inAlternatives) {
            for (const QString& entry : line.split(QStringLiteral(", "))) {
                if (entry.startsWith(QLatin1String("DNS:")))
                    names.dnsNames << entry.mid(4);
                else if (entry.startsWith(QLatin1String("IP Address:")))
                    names.addresses << QHostAddress(entry.mid(11));
            }
            // Only the one line after the heading is read as alternative names.
            inAlternatives = false;
        } else if (line == QLatin1String("O=") + QLatin1String(CertificateMarker)) {
            names.madeByHelper = true;
        } else if (line.startsWith(QLatin1String("CN="))) {
            commonName = line.mid(3);
        }
    }
    // A client looks at the common name only when the certificate names neither a DNS name nor
    // an address.
    if (names.dnsNames.isEmpty() && names.addresses.isEmpty() && !commonName.isEmpty())
        names.dnsNames << commonName;
    return names;
}

void WriteCertificateFiles(const CertificateFiles& files, const QString& certificatePath,
                           const QString& keyPath)
{
    // The key gets owner read and write only; the certificate below is also readable by group and
    // others.
    WriteNewFile(keyPath, files.key, S_IRUSR | S_IWUSR);
    // If the certificate cannot be written, the new key is removed so no key is left without its
    // certificate, and the error is rethrown.
    try {
        WriteNewFile(certificatePath, files.certificate, S_IRUSR | S_IWUSR | S_IRGRP | S_IROTH);
    } catch (...) {
        ::unlink(QFile::encodeName(keyPath).constData());
        throw;
    }
}

void ReplaceCertificateFiles(const CertificateFiles& files, const CertificateFiles& old,
                             const QString& certificatePath, const QString& keyPath)
{
    ReplaceFile(keyPath, files.key, S_IRUSR | S_IWUSR);
    try {
        // The certificate keeps the mode ModeOf gives for its current file, called with 0644.
        ReplaceFile(certificatePath, files.certificate, ModeOf(certificatePath, 0644));
    } catch (...) {
        // The old key is put back so key and certificate still match; a failure of that restore is
        // swallowed so the original exception is rethrown.
        try {
            ReplaceFile(keyPath, old.key, S_IRUSR | S_IWUSR);
        } catch (const std::runtime_error&) {
            // The first failure is the one to report.
        }
        throw;
    }
}

QString CertificateFingerprint(const QByteArray& pem)
{
    static const QByteArray begin = "-----BEGIN CERTIFICATE-----";
    static const QByteArray end = "-----END CERTIFICATE-----";
    const qsizetype from = pem.indexOf(begin);
    // Only the first certificate block counts; a missing begin or end marker gives an empty
    // string.
    const qsizetype to = from < 0 ? -1 : pem.indexOf(end, from);
    if (to < 0)
        return {};
    // The text between the markers is base64 DER; line breaks inside it are skipped by the
    // decoder.
    const QByteArray der = QByteArray::fromBase64(pem.mid(from + begin.size(), to - from - begin.size()));
    if (der.isEmpty())
        return {};
    // 32 hash bytes give 64 upper-case hex digits, joined two by two as "AB:CD:...".
    const QByteArray hex = QCryptographicHash::hash(der, QCryptographicHash::Sha256).toHex().toUpper();
    QStringList pairs;
    for (qsizetype i = 0; i < hex.size(); i += 2)
        pairs << QString::fromLatin1(hex.mid(i, 2));
    return pairs.join(QLatin1Char(':'));
}

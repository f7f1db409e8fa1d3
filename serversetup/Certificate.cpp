#include "serversetup/Certificate.h"

#include <QCryptographicHash>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QByteArray readFile(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw std::runtime_error(
            QStringLiteral("cannot read %1: %2").arg(path, file.errorString()).toStdString());
    return file.readAll();
}

void writeNewFile(const QString& path, const QByteArray& bytes, mode_t mode)
{
    const QByteArray native = QFile::encodeName(path);
    const int fd = ::open(native.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
    bool ok = fd >= 0 && ::fchmod(fd, mode) == 0;
    for (qsizetype written = 0; ok && written < bytes.size();) {
        const ssize_t n = ::write(fd, bytes.constData() + written, bytes.size() - written);
        if (n < 0 && errno == EINTR)
            continue;
        ok = n > 0;
        written += ok ? n : 0;
    }
    ok = ok && ::fsync(fd) == 0;
    const int error = errno;
    if (fd >= 0 && ::close(fd) != 0)
        ok = false;
    if (!ok) {
        if (fd >= 0)
            ::unlink(native.constData());
        throw std::runtime_error(QStringLiteral("cannot write %1: %2")
                                     .arg(path, QString::fromLocal8Bit(strerror(error)))
                                     .toStdString());
    }
}

} // namespace

CertificateFiles MakeSelfSignedCertificate(const QString& hostName, const QStringList& moreNames,
                                           const QList<QHostAddress>& addresses)
{
    const QString openssl = QStandardPaths::findExecutable(QStringLiteral("openssl"));
    if (openssl.isEmpty())
        throw std::runtime_error("openssl is not installed (Debian package openssl); it makes the server's "
                                 "TLS certificate");
    QTemporaryDir work;
    if (!work.isValid())
        throw std::runtime_error(
            QStringLiteral("cannot make a temporary folder: %1").arg(work.errorString()).toStdString());
    QStringList alternatives;
    for (const QString& name : QStringList{hostName} + moreNames)
        alternatives << QStringLiteral("DNS:") + name;
    for (const QHostAddress& address : addresses)
        alternatives << QStringLiteral("IP:") + address.toString();
    const QString certificate = work.filePath(QStringLiteral("server.crt"));
    const QString key = work.filePath(QStringLiteral("server.key"));
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(openssl, {QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"),
                            QStringLiteral("ec"), QStringLiteral("-pkeyopt"),
                            QStringLiteral("ec_paramgen_curve:prime256v1"), QStringLiteral("-nodes"),
                            QStringLiteral("-days"), QStringLiteral("3650"), QStringLiteral("-subj"),
                            QStringLiteral("/CN=") + hostName, QStringLiteral("-addext"),
                            QStringLiteral("subjectAltName=") + alternatives.join(QLatin1Char(',')),
                            QStringLiteral("-keyout"), key, QStringLiteral("-out"), certificate});
    if (!process.waitForFinished(60000) || process.exitStatus() != QProcess::NormalExit ||
        process.exitCode() != 0)
        throw std::runtime_error(QStringLiteral("openssl could not make the certificate: %1")
                                     .arg(QString::fromLocal8Bit(process.readAll()).trimmed())
                                     .toStdString());
    return {readFile(certificate), readFile(key)};
}

void WriteCertificateFiles(const CertificateFiles& files, const QString& certificatePath,
                           const QString& keyPath)
{
    writeNewFile(keyPath, files.key, S_IRUSR | S_IWUSR);
    try {
        writeNewFile(certificatePath, files.certificate, S_IRUSR | S_IWUSR | S_IRGRP | S_IROTH);
    } catch (...) {
        ::unlink(QFile::encodeName(keyPath).constData());
        throw;
    }
}

QString CertificateFingerprint(const QByteArray& pem)
{
    static const QByteArray begin = "-----BEGIN CERTIFICATE-----";
    static const QByteArray end = "-----END CERTIFICATE-----";
    const qsizetype from = pem.indexOf(begin);
    const qsizetype to = from < 0 ? -1 : pem.indexOf(end, from);
    if (to < 0)
        return {};
    const QByteArray der = QByteArray::fromBase64(pem.mid(from + begin.size(), to - from - begin.size()));
    if (der.isEmpty())
        return {};
    const QByteArray hex = QCryptographicHash::hash(der, QCryptographicHash::Sha256).toHex().toUpper();
    QStringList pairs;
    for (qsizetype i = 0; i < hex.size(); i += 2)
        pairs << QString::fromLatin1(hex.mid(i, 2));
    return pairs.join(QLatin1Char(':'));
}

#pragma once
// The server's TLS certificate: a self-signed one made with openssl when the server has none,
// and the SHA-256 fingerprint an operator compares on the other computers.

#include <QByteArray>
#include <QHostAddress>
#include <QList>
#include <QString>
#include <QStringList>

struct CertificateFiles {
    QByteArray certificate; // PEM
    QByteArray key;         // PEM, unencrypted: the server reads it at start without a passphrase
};

// A self-signed certificate for ten years, named after hostName (the common name and the first
// DNS name), that also holds the further DNS names and addresses, so that a client that
// checks the server's name (sslmode verify-full) accepts any of them. Throws
// std::runtime_error when openssl is missing or fails.
CertificateFiles MakeSelfSignedCertificate(const QString& hostName, const QStringList& moreNames,
                                           const QList<QHostAddress>& addresses);

// Writes the certificate and its key as new files (the key readable by its owner only), under
// the identity of whoever calls it; never replaces or follows an existing file. Throws
// std::runtime_error.
void WriteCertificateFiles(const CertificateFiles& files, const QString& certificatePath,
                           const QString& keyPath);

// "AB:CD:..." over the first certificate in pem; empty when pem holds none.
QString CertificateFingerprint(const QByteArray& pem);

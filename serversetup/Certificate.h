#pragma once
// The server's TLS certificate: a self-signed one made with openssl, marked as made by
// kavenor-server-setup so that a later run knows it may make it again for more addresses;
// what a certificate names; and the SHA-256 fingerprint an operator compares on the other
// computers.

#include <QByteArray>
#include <QHostAddress>
#include <QList>
#include <QString>
#include <QStringList>

struct CertificateFiles {
    QByteArray certificate; // PEM
    QByteArray key;         // PEM, unencrypted: the server reads it at start without a passphrase
};

// The organisation named in the subject of every certificate the helper makes.
inline constexpr char CertificateMarker[] = "kavenor-server-setup";

// A self-signed certificate for ten years, named after hostName (the common name and the first
// DNS name), that also holds the further DNS names and addresses, so that a client that
// checks the server's name (sslmode verify-full) accepts any of them. Its subject carries
// CertificateMarker. Throws std::runtime_error when openssl is missing or fails.
CertificateFiles MakeSelfSignedCertificate(const QString& hostName, const QStringList& moreNames,
                                           const QList<QHostAddress>& addresses);

// What a certificate says of itself, as a client that checks the server's name reads it.
struct CertificateNames {
    bool madeByHelper = false; // its subject carries CertificateMarker
    QStringList dnsNames;      // the DNS names of subjectAltName; the common name when it has none
    QList<QHostAddress> addresses;
    // True when a client that dials host (a name or an address) accepts the certificate's name.
    bool names(const QString& host) const;
};

// Reads the first certificate in pem with openssl. Throws std::runtime_error.
CertificateNames ReadCertificateNames(const QByteArray& pem);

// Writes the certificate and its key as new files (the key readable by its owner only), under
// the identity of whoever calls it; never replaces or follows an existing file. Throws
// std::runtime_error.
void WriteCertificateFiles(const CertificateFiles& files, const QString& certificatePath,
                           const QString& keyPath);

// Puts files in place of the certificate and key at those paths, the key first: a failure of
// the second leaves the first put back. Throws std::runtime_error.
void ReplaceCertificateFiles(const CertificateFiles& files, const CertificateFiles& old,
                             const QString& certificatePath, const QString& keyPath);

// "AB:CD:..." over the first certificate in pem; empty when pem holds none.
QString CertificateFingerprint(const QByteArray& pem);

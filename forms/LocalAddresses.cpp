#include "forms/LocalAddresses.h"

#include <QHostAddress>
#include <QHostInfo>

QStringList LocalIPAddresses()
{
    // The lookup of the host's own name keeps the system's order, which the dialog relies
    // on for "first" and "second" address; the interface list would not.
    const QHostInfo info = QHostInfo::fromName(QHostInfo::localHostName());
    QStringList addresses;
    if (info.error() != QHostInfo::NoError)
        return addresses;
    for (const QHostAddress& address : info.addresses()) {
        if (address.protocol() == QAbstractSocket::IPv4Protocol)
            addresses << address.toString();
    }
    return addresses;
}

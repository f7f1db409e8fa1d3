#pragma once
// The machine's own IPv4 addresses, as the settings dialog shows them and builds its list of
// servers on the local subnets from them.

#include <QStringList>

// Dotted decimal IPv4 addresses of this host, in the order the host-name lookup gives them;
// empty when the lookup fails.
QStringList LocalIPAddresses();

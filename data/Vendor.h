#pragma once
// The vendor's name and contact lines shown on the splash screen, in captions, in messages and
// on printed pages. Neutral placeholders under the reserved example domain until a vendor is
// named.

#include <QString>

inline QString VendorCompanyName()
{
    return QStringLiteral("Zelvar Systems");
}
inline QString VendorWebAddress()
{
    return QStringLiteral("www.example.com");
}
inline QString VendorSupportEmail()
{
    return QStringLiteral("support@example.com");
}
inline QString VendorPhoneLine()
{
    return QStringLiteral("Phone: +61 (0)0 0000 0000");
}
inline QString VendorEmailLine()
{
    return QStringLiteral("Email: ") + VendorSupportEmail();
}
inline QString VendorCompanyLine()
{
    return QStringLiteral("ACN 000 000 000");
}

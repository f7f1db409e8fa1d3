/*
 * Converts between the stored eight-digit dates, their shown text and QDate.
 */
#include "data/DateText.h"

QString StoredDateToText(const QString& stored, bool separators, bool shortYear)
{
    const QString day = stored.mid(6, 2);
    const QString month = stored.mid(4, 2);
    // For "20240315" this gives day "15", month "03" and year "2024", or "24" with the short year.
    const QString year = shortYear ? stored.mid(2, 2) : stored.left(4);
    if (separators)
        return day + QLatin1Char('/') + month + QLatin1Char('/') + year;
    return day + month + year;
}

QDate StoredDateToDate(const QString& stored)
{
    // Length and digits are checked first, so fromString is left to reject only an impossible day
    // such as "20230230".
    if (stored.size() != 8)
        return {};
    for (const QChar c : stored) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return {};
    }
    return QDate::fromString(stored, QStringLiteral("yyyyMMdd"));
}

QString DateToStoredText(const QDate& date)
{
    return date.toString(QStringLiteral("yyyyMMdd"));
}

#pragma once
// The tables and columns the program uses, by the names the database knows them by (they hold
// blanks and capitals, so SQL writes them between double quotes).

#include <QString>

namespace Table {
inline const QString Names = QStringLiteral("Names");
inline const QString Attendance = QStringLiteral("Attendance");
inline const QString Qualifications = QStringLiteral("Qualifications");
inline const QString ComboBoxes = QStringLiteral("Combo Boxes");
inline const QString TrainingRequirements = QStringLiteral("Training Requirements");
} // namespace Table

namespace Column {
// Names, and with the same meaning in Attendance and Qualifications.
inline const QString Name = QStringLiteral("Name");
inline const QString GivenName = QStringLiteral("Given Name");
inline const QString MemberNo = QStringLiteral("Member No");
inline const QString TrainingGroup = QStringLiteral("Training Group");
inline const QString OnLeave = QStringLiteral("On Leave");
inline const QString Status = QStringLiteral("Status");
// Attendance.
inline const QString Date = QStringLiteral("Date");
inline const QString Group = QStringLiteral("Group");
inline const QString Competent = QStringLiteral("Competent");
inline const QString Role = QStringLiteral("Role");
inline const QString NonScheduled = QStringLiteral("Non Scheduled");
inline const QString Venue = QStringLiteral("Venue");
// Qualifications.
inline const QString Qualification = QStringLiteral("Qualification");
inline const QString Assessor = QStringLiteral("Assessor");
inline const QString DateAssessed = QStringLiteral("Date Assessed");
inline const QString Notes = QStringLiteral("Notes");
inline const QString Attended = QStringLiteral("Attended");
inline const QString CertificateReceived = QStringLiteral("Certificate Received");
inline const QString ConfirmedInRms = QStringLiteral("Confirmed in RMS");
// Combo Boxes.
inline const QString Type = QStringLiteral("Type");
inline const QString Data = QStringLiteral("Data");
// Training Requirements, with Group and Training Group as above.
inline const QString Times = QStringLiteral("Times");
inline const QString Months = QStringLiteral("Months");
} // namespace Column

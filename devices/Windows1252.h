#pragma once
// Text to bytes and back in the Western Windows code page, the 8-bit text the serial devices
// speak. The five codes it leaves undefined stand for the character of the same number.

#include <QByteArray>
#include <QString>

// A character the code page lacks becomes "?", one per character (not per UTF-16 unit).
QByteArray ToWindows1252(QStringView text);
QString FromWindows1252(QByteArrayView bytes);

#pragma once
// Text to and from the single-byte code page the serial devices speak (Windows-1252): the bytes
// a printer command is sent as, and the text a scale's bytes are read as.

#include <QByteArray>
#include <QString>

// One byte per character; a character the code page lacks becomes "?".
QByteArray AnsiBytes(const QString& text);
// One character per byte; the five bytes the code page leaves undefined stand for the
// character of the same code.
QString AnsiText(const QByteArray& bytes);

#include "data/DrawnText.h"

#include <QChar>
#include <QStringList>

namespace {

constexpr char16_t FirstStrongIsolate = 0x2068;
constexpr char16_t PopDirectionalIsolate = 0x2069;

// Characters whose direction reorders the text beside them in a line of other letters.
bool TurnsDirection(char32_t c)
{
    switch (QChar::direction(c)) {
    case QChar::DirR:
    case QChar::DirAL:
    case QChar::DirAN:
        return true;
    default:
        return false;
    }
}

// Calls f with each code point of text and the index it starts at.
template <typename F> void ForEachCodePoint(const QString& text, F f)
{
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c.isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
            f(QChar::surrogateToUcs4(c, text[i + 1]), i, qsizetype(2));
            ++i;
        } else {
            f(char32_t(c.unicode()), i, qsizetype(1));
        }
    }
}

} // namespace

bool IsDisguisingCharacter(char32_t c)
{
    // C0 controls (tab and line feed among them), DEL and the C1 controls.
    if (c < 0x20 || (c >= 0x7F && c <= 0x9F))
        return true;
    // The bidirectional marks, embeddings, overrides and isolates.
    if (c == 0x061C || c == 0x200E || c == 0x200F || (c >= 0x202A && c <= 0x202E) ||
        (c >= 0x2066 && c <= 0x2069))
        return true;
    // A line or paragraph separator breaks the line: what follows it falls out of a one-line cell.
    return c == 0x2028 || c == 0x2029;
}

QString VisibleText(const QString& stored)
{
    bool any = false;
    ForEachCodePoint(stored,
                     [&](char32_t c, qsizetype, qsizetype) { any = any || IsDisguisingCharacter(c); });
    if (!any)
        return stored;
    QString shown;
    shown.reserve(stored.size() + 16);
    ForEachCodePoint(stored, [&](char32_t c, qsizetype at, qsizetype size) {
        if (IsDisguisingCharacter(c))
            shown += QStringLiteral("\u27E8U+%1\u27E9").arg(uint(c), 4, 16, QLatin1Char('0')).toUpper();
        else
            shown += QStringView(stored).mid(at, size);
    });
    return shown;
}

QString DrawnText(const QString& stored)
{
    const QString shown = VisibleText(stored);
    bool turns = false;
    ForEachCodePoint(shown, [&](char32_t c, qsizetype, qsizetype) { turns = turns || TurnsDirection(c); });
    if (!turns)
        return shown;
    return QChar(FirstStrongIsolate) + shown + QChar(PopDirectionalIsolate);
}

QString InForm(const QString& stored, TextForm form)
{
    return form == TextForm::Drawn ? DrawnText(stored) : stored;
}

QString DrawnLines(const QString& stored)
{
    QStringList lines = stored.split(QLatin1Char('\n'));
    for (QString& line : lines)
        line = DrawnText(line);
    return lines.join(QLatin1Char('\n'));
}

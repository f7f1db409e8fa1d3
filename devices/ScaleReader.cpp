/*
 * Turns the characters a weighing scale sends into a weight text. The scale settings, the working
 * buffer and the latest result are file-level globals shared with the rest of the program, while
 * ScaleReader holds only two callbacks: one for diagnostic lines and one for the weight. Each Tick
 * appends what the port read to ScaleBuffer and waits until enough has arrived. FindWeight then
 * picks a path by model, locates a frame by its start and end characters, checks it and cuts out
 * the weight field. Tick places a decimal point for some models and keeps only number characters,
 * and Finish reports the weight and empties the buffer.
 */
#include "devices/ScaleReader.h"

#include "data/Udf.h"

#include <algorithm>

// Tick and the Find steps read the settings below and write only ScaleBuffer, ScaleStable and
// LatestWeightText.
bool ScalePaused = false;
QChar ScalePollChar1;
QChar ScalePollChar2;
QString ScaleType;
int ScaleStringLength = 0;
QString ScaleStartChar;
QString ScaleStartChar2;
QString ScaleEndChar;
QString ScaleCheckChar;
int ScaleCheckPos = 0;
QString ScaleStableChar;
int ScaleStablePos = 0;
int ScaleWeightStart = 0;
int ScaleWeightLength = 0;
int ScaleDecimals = 0;
// Characters gathered across ticks until a frame is found. Finish, an overflow past 1000
// characters and a missing end character on the generic path each empty it. Every other failed
// check keeps it, so the next tick appends to it.
QString ScaleBuffer;
// Set only by the generic path. The two tab- and field-based models leave it as it was.
bool ScaleStable = false;
// Survives failed ticks, so a read failure reports the previous weight again.
QString LatestWeightText;

// Gives each global the value of its definition above.
void ResetScaleState()
{
    ScalePaused = false;
    ScalePollChar1 = QChar();
    ScalePollChar2 = QChar();
    ScaleType.clear();
    ScaleStringLength = 0;
    ScaleStartChar.clear();
    ScaleStartChar2.clear();
    ScaleEndChar.clear();
    ScaleCheckChar.clear();
    ScaleCheckPos = 0;
    ScaleStableChar.clear();
    ScaleStablePos = 0;
    ScaleWeightStart = 0;
    ScaleWeightLength = 0;
    ScaleDecimals = 0;
    ScaleBuffer.clear();
    ScaleStable = false;
    LatestWeightText.clear();
}

QStringList SupportedScaleModels()
{
    QStringList models{QStringLiteral("ACOM PC-100R"),
                       QStringLiteral("AND 4322"),
                       QStringLiteral("AND 4327"),
                       QStringLiteral("AND 4407"),
                       QStringLiteral("AND FG"),
                       QStringLiteral("AND FS"),
                       QStringLiteral("AND FV"),
                       QStringLiteral("AND FV-150"),
                       QStringLiteral("AND HV"),
                       QStringLiteral("AVERY 8564"),
                       QStringLiteral("CAS PD-1"),
                       QStringLiteral("DIGI DI-162"),
                       QStringLiteral("DIGI DS480C"),
                       QStringLiteral("DIGI DS770"),
                       QStringLiteral("FELLOWES"),
                       QStringLiteral("GEDGE GS1650 (32C)"),
                       QStringLiteral("GEDGE GS1650 (39C)"),
                       QStringLiteral("GEDGE GS1650 C1"),
                       QStringLiteral("GEDGE GS1650 C2"),
                       QStringLiteral("ISHIDA IWX"),
                       QStringLiteral("MAREL"),
                       QStringLiteral("MICRO T7E"),
                       QStringLiteral("NUWEIGH"),
                       QStringLiteral("OHAUS"),
                       QStringLiteral("RANGER 2100"),
                       QStringLiteral("RANGER 5200"),
                       QStringLiteral("RANGER 6700"),
                       QStringLiteral("RICE LAKE"),
                       QStringLiteral("RINSTROM"),
                       QStringLiteral("TOLEDO 8140"),
                       QStringLiteral("TOLEDO 8510"),
                       QStringLiteral("TOLEDO 8520"),
                       QStringLiteral("TOLEDO IND331"),
                       QStringLiteral("TOLEDO LYNX"),
                       QStringLiteral("TOLEDO SW"),
                       QStringLiteral("TOLEDO WILDCAT"),
                       QStringLiteral("VISHAY")};
    // Sorted without regard to case, so callers get the list in display order whatever order it is
    // written in.
    models.sort(Qt::CaseInsensitive);
    return models;
}

QStringList ScaleLanguages()
{
    return {QStringLiteral("ENGLISH"), QStringLiteral("SPANISH")};
}

bool IsNumberChar(QChar c)
{
    return (c >= QLatin1Char('0') && c <= QLatin1Char('9')) || c == QLatin1Char('.') ||
           c == QLatin1Char('-') || c == QLatin1Char('+');
}

QString KeepNumberChars(const QString& text)
{
    QString kept;
    for (const QChar c : text) {
        if (IsNumberChar(c))
            kept += c;
    }
    return kept;
}

// Example: "12\r" becomes "12[#13]", and a space becomes "[#32]", because 32 is below 33.
QString ShowControlChars(const QString& text)
{
    QString shown;
    for (const QChar c : text) {
        if (c.unicode() < 33 || c.unicode() > 126)
            shown += QStringLiteral("[#") + QString::number(c.unicode()) + QLatin1Char(']');
        else
            shown += c;
    }
    return shown;
}

namespace {

// Positions count from 1. A copy starting before the first character starts at the first,
// one starting after the last is empty, and a count past the end stops at the end.
QString CopyText(const QString& s, qint64 start, qint64 count)
{
    // Start 0 is treated as 1. For "ABCDE", start 4 with count 5 is cut to 5 - 4 + 1 = 2
    // characters, giving "DE".
    start = std::max<qint64>(start, 1);
    if (start > s.size() || count <= 0)
        return {};
    count = std::min<qint64>(count, s.size() - start + 1);
    return s.mid(start - 1, count);
}

// Whether the character at pos is the one the setting holds; a position outside the text
// holds no character.
bool CharMatches(const QString& s, qint64 pos, const QString& setting)
{
    // A setting that is empty or longer than one character never matches, so an unset start, check
    // or stable character disables that match.
    return setting.size() == 1 && pos >= 1 && pos <= s.size() && s.at(pos - 1) == setting.at(0);
}

// The last position at or before from that holds the setting's character; 0 when none does.
qint64 FindBackwards(const QString& s, qint64 from, const QString& setting)
{
    for (qint64 pos = std::min<qint64>(from, s.size()); pos >= 1; --pos) {
        if (CharMatches(s, pos, setting))
            return pos;
    }
    return 0;
}

// The point goes where decimals characters follow it, or first when the text is shorter.
QString InsertDecimalPoint(const QString& text, qint64 decimals)
{
    // For "01234" with 2 decimals, pos = 5 - 2 + 1 = 4, so the point lands after "012", giving
    // "012.34". For "5" with 3 decimals, pos clamps to 1 and gives ".5". With 0 decimals, the
    // point goes after the last character.
    const qint64 pos = std::clamp<qint64>(text.size() - decimals + 1, 1, text.size() + 1);
    QString pointed = text;
    pointed.insert(pos - 1, QLatin1Char('.'));
    return pointed;
}

} // namespace

ScaleReader::ScaleReader(LineSink writeLine, LineSink showWeight)
    : m_writeLine(std::move(writeLine)), m_showWeight(std::move(showWeight))
{
}

// ScalePaused is checked by the caller before each poll; nothing here changes it.
bool ScaleReader::TickRuns()
{
    return !ScalePaused;
}

// A null poll character is skipped, so the list holds zero, one or two single-character texts in
// order.
QStringList ScaleReader::PollTexts()
{
    QStringList texts;
    for (const QChar c : {ScalePollChar1, ScalePollChar2}) {
        if (!c.isNull())
            texts << QString(c);
    }
    return texts;
}

void ScaleReader::Tick(const ScalePortOutcome& outcome)
{
    // An empty queue leaves the buffer and the shown weight untouched.
    if (outcome.kind == ScalePortOutcome::NoData)
        return;
    if (outcome.kind == ScalePortOutcome::ReadFailure) {
        // A failed read still runs Finish, which shows the last good weight again and drops the
        // partial buffer.
        m_writeLine(QStringLiteral("ERROR in Scale Routine"));
        Finish();
        return;
    }

    ScaleBuffer += outcome.text;
    m_writeLine(QStringLiteral("Data Read: ") + outcome.text);
    m_writeLine(QStringLiteral("Cumulative Data Read: ") + ScaleBuffer);

    // The wait comes before the overflow check. With ScaleStringLength 12, an 8-character buffer
    // waits; with 0, the buffer waits for at least 6 characters.
    if (ScaleBuffer.size() < ScaleStringLength || (ScaleStringLength == 0 && ScaleBuffer.size() < 6))
        return;
    // A buffer past 1000 characters is dropped without a message or a shown weight; gathering
    // starts over on the next tick.
    if (ScaleBuffer.size() > 1000) {
        ScaleBuffer.clear();
        return;
    }

    QString weight;
    if (!FindWeight(weight))
        return;

    // A type whose first six characters match this prefix always gets a point, even with 0
    // decimals; the one other model named here gets a point only when ScaleDecimals is positive.
    const bool toledo = ScaleType.left(6) == QLatin1String("TOLEDO");
    if (toledo || (ScaleType == QLatin1String("DIGI DS770") && ScaleDecimals > 0))
        weight = InsertDecimalPoint(weight, ScaleDecimals);

    // Example: "  12.34 lb" keeps "12.34". A result such as ".5" becomes "0.5".
    LatestWeightText = KeepNumberChars(weight);
    if (LatestWeightText.startsWith(QLatin1Char('.')))
        LatestWeightText.prepend(QLatin1Char('0'));
    Finish();
}

// Two models send a longer, field-based record, so they use a separate path; every other type uses
// the fixed-length or start-to-end frame.
bool ScaleReader::FindWeight(QString& weight)
{
    if (ScaleType == QLatin1String("OHAUS") || ScaleType == QLatin1String("MAREL"))
        return FindOhausOrMarelWeight(weight);
    return FindGenericWeight(weight);
}

// Searches backwards so the latest complete record wins. The end character is found first, then
// the nearest start character at or before it. Unlike the generic path, a missing end character
// keeps the buffer.
bool ScaleReader::FindOhausOrMarelWeight(QString& weight)
{
    const qint64 end = FindBackwards(ScaleBuffer, ScaleBuffer.size(), ScaleEndChar);
    if (end == 0) {
        m_writeLine(QStringLiteral("ERROR - Cant find End Char:") + ScaleBuffer);
        return false;
    }
    const qint64 start = FindBackwards(ScaleBuffer, end, ScaleStartChar);
    if (start == 0) {
        m_writeLine(QStringLiteral("Cant find Start Char: ") + ScaleBuffer);
        return false;
    }
    // These models keep only the weight string itself for the next tick.
    ScaleBuffer = CopyText(ScaleBuffer, start, 100);
    m_writeLine(QStringLiteral("Valid Raw Weight String: ") + ScaleBuffer);
    // A lower-case 'k' must appear anywhere in the kept text, or the record is rejected. The
    // buffer then holds only the record, so the next tick appends to it.
    if (!ScaleBuffer.contains(QLatin1Char('k'))) {
        m_writeLine(QStringLiteral("Verify Character not in String: ") + ScaleBuffer);
        return false;
    }
    // One model takes a fixed slice by ScaleWeightStart and ScaleWeightLength; the other takes the
    // field that GetDelimitedField picks with number 3 and a tab delimiter.
    if (ScaleType == QLatin1String("OHAUS"))
        ScaleBuffer = CopyText(ScaleBuffer, ScaleWeightStart, ScaleWeightLength);
    else
        ScaleBuffer = GetDelimitedField(ScaleBuffer, 3, QLatin1Char('\t'));
    m_writeLine(QStringLiteral("Weight String: ") + ScaleBuffer);
    weight = ScaleBuffer;
    return true;
}

// With ScaleStringLength L, the frame is the L characters ending at the last end character. With L
// = 0, the frame is everything after the last start character before that end character.
bool ScaleReader::FindGenericWeight(QString& weight)
{
    const qint64 end = FindBackwards(ScaleBuffer, ScaleBuffer.size(), ScaleEndChar);
    if (end == 0) {
        m_writeLine(QStringLiteral("ERROR - Cant find End Char:") + ShowControlChars(ScaleBuffer));
        ScaleBuffer.clear();
        return false;
    }
    const qint64 length = ScaleStringLength;
    // With L = 8, an end character at position 7 gives 7 - 8 < 0 and waits for more input, while
    // one at position 8 gives a frame starting at position 1.
    if (end - length < 0) {
        m_writeLine(QStringLiteral("ERROR - String not long enough to find start character: ") + ScaleBuffer);
        return false;
    }
    // Example: with end = 10 and L = 8, first = 3, so the start character, or the alternate start
    // character, must sit at position 3.
    const qint64 first = end - length + 1;
    if (length != 0 && !CharMatches(ScaleBuffer, first, ScaleStartChar) &&
        !CharMatches(ScaleBuffer, first, ScaleStartChar2)) {
        m_writeLine(QStringLiteral("ERROR - Start Character not found in expected position: ") + ScaleBuffer);
        return false;
    }

    QString text;
    if (length == 0) {
        // The text before the end character. A missing start character in it fails without a log
        // line and keeps the buffer.
        const QString before = CopyText(ScaleBuffer, 1, end - 1);
        const qint64 start = FindBackwards(before, before.size(), ScaleStartChar);
        if (start == 0)
            return false;
        // At most 10 characters after the start character; the start character itself is left out.
        text = CopyText(before, start + 1, 10);
    } else {
        text = CopyText(ScaleBuffer, first, length);
    }

    // Positions are counted within the frame, which includes the start character when L is not 0.
    // An empty check setting skips the test.
    if (!ScaleCheckChar.isEmpty() && !CharMatches(text, ScaleCheckPos, ScaleCheckChar)) {
        m_writeLine(QStringLiteral("ERROR - Incorrect Check Char: ") + text);
        return false;
    }
    // An unstable reading is logged but still returned, so Tick reports it as the weight; only
    // ScaleStable records the difference.
    if (!ScaleStableChar.isEmpty() && !CharMatches(text, ScaleStablePos, ScaleStableChar)) {
        m_writeLine(QStringLiteral("ERROR - Unstable: ") + text);
        ScaleStable = false;
    } else {
        ScaleStable = true;
    }

    m_writeLine(QStringLiteral("Valid String: ") + text);
    // A start-to-end frame (L = 0) is used whole as the weight.
    if (length != 0)
        text = CopyText(text, ScaleWeightStart, ScaleWeightLength);
    m_writeLine(QStringLiteral("Valid Weight: ") + text);
    weight = text;
    return true;
}

// Called both after a new weight and after a read failure.
void ScaleReader::Finish()
{
    m_writeLine(QStringLiteral("Latest Weight: ") + LatestWeightText);
    m_showWeight(LatestWeightText);
    ScaleBuffer.clear();
}

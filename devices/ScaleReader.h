#pragma once
// The weighing-scale reader: the scale settings, the characters received so far and the
// latest weight, and the steps of one poll of the scale, which find a complete weight string
// in what the scale sent, check it and cut the weight out of it.

#include <QString>
#include <QStringList>

#include <functional>

// Scale settings and state for the whole program. Texts compared with one received character
// match only when they hold exactly that character; positions count from 1.
extern bool ScalePaused;
extern QChar ScalePollChar1;
extern QChar ScalePollChar2;
extern QString ScaleType;
extern int ScaleStringLength;
extern QString ScaleStartChar;
extern QString ScaleStartChar2;
extern QString ScaleEndChar;
extern QString ScaleCheckChar;
extern int ScaleCheckPos;
extern QString ScaleStableChar;
extern int ScaleStablePos;
extern int ScaleWeightStart;
extern int ScaleWeightLength;
extern int ScaleDecimals;
extern QString ScaleBuffer;
extern bool ScaleStable;
extern QString LatestWeightText;
// Back to the values at program start (tests).
void ResetScaleState();

// The scale models the reader knows, sorted, and the languages it can be set up in.
QStringList SupportedScaleModels();
QStringList ScaleLanguages();

// "0" to "9", ".", "-" and "+".
bool IsNumberChar(QChar c);
// The text without the characters that are not number characters.
QString KeepNumberChars(const QString& text);
// The text with every character below 33 or above 126 written as "[#" code "]".
QString ShowControlChars(const QString& text);

// What the port gave at one tick, once the poll characters are sent.
struct ScalePortOutcome {
    enum Kind {
        NoData,      // the input queue was empty
        TextRead,    // these characters were read
        ReadFailure, // reading them failed
    };
    Kind kind = NoData;
    QString text;
};

// One poll of the scale after another. The port steps (sending the poll characters, asking
// for the queued count, reading) belong to the caller; each tick hands their outcome here.
// Every diagnostics line and every newly read weight goes to the callbacks.
class ScaleReader {
public:
    using LineSink = std::function<void(const QString&)>;
    ScaleReader(LineSink writeLine, LineSink showWeight);

    // Whether this tick polls at all.
    static bool TickRuns();
    // The poll characters to send before anything is read, one text each.
    static QStringList PollTexts();

    void Tick(const ScalePortOutcome& outcome);

private:
    // Steps from the cumulative buffer to the weight text; false where the tick stops.
    bool FindWeight(QString& weight);
    bool FindOhausOrMarelWeight(QString& weight);
    bool FindGenericWeight(QString& weight);
    void Finish();

    LineSink m_writeLine;
    LineSink m_showWeight;
};

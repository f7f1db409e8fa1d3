#pragma once
// Stored text as the program draws it in lists, grids, labels, messages, the change history and
// printed pages. A character that can reverse or hide the text around it (a bidirectional
// control such as U+202E, a control character, a line or paragraph separator) is drawn as its
// code, "⟨U+202E⟩", and a text that holds right-to-left letters keeps its direction to itself.
// Only drawing uses these texts: what is stored, compared, sorted, parsed and saved, what an
// editor edits and what a CSV file holds stay the stored text.

#include <QString>

// True for a character that is drawn as its code.
bool IsDisguisingCharacter(char32_t codePoint);

// The text with each disguising character written as "⟨U+XXXX⟩" (four or more hex digits).
QString VisibleText(const QString& stored);

// One field as it is drawn: VisibleText, and set apart as an isolate of its own direction (U+2068
// ... U+2069) when it holds a right-to-left letter or an Arabic digit, so that it neither takes
// nor gives direction to the text beside it. A field of other letters comes back as VisibleText
// gives it. Applied once, to stored text: its own marks would be shown as codes a second time.
QString DrawnText(const QString& stored);

// A message of several lines: each line as DrawnText gives it, the line feeds kept.
QString DrawnLines(const QString& stored);

// Words made of several stored values (a CSV cell, a line of a printed page) take them as stored;
// words that are drawn as they are take each value as DrawnText gives it, so that each keeps its
// direction to itself.
enum class TextForm { Stored, Drawn };
QString InForm(const QString& stored, TextForm form);

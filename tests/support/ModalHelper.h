#pragma once
// Answers the next modal window that opens: the action runs on it once it is the active
// modal widget (for example: press its "OK" button).

#include <QString>
#include <QWidget>

#include <functional>

void WhenModalShows(std::function<void(QWidget*)> action, int timeoutMs = 10000);
// Clicks the visible button of the modal window whose text is caption.
void ClickButton(QWidget* window, const QString& caption);

#pragma once
// The print preview a command opens, as the operator sees it: its title and how many pages it
// shows. The preview is closed again, so the command returns.

#include "tests/support/ModalHelper.h"

#include <QPrintPreviewWidget>
#include <QString>
#include <QWidget>

struct PreviewSeen {
    int pages = -1; // -1: no preview opened
    QString title;
};

template <typename Command> PreviewSeen PreviewOpenedBy(Command command)
{
    PreviewSeen seen;
    WhenModalShows([&](QWidget* w) {
        if (auto* preview = w->findChild<QPrintPreviewWidget*>()) {
            preview->updatePreview();
            seen.pages = preview->pageCount();
        }
        seen.title = w->windowTitle();
        w->close();
    });
    command();
    return seen;
}

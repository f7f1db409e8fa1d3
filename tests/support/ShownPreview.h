#pragma once
// What a window's print preview shows, as the preview window that a command opens.

#include "ModalHelper.h"

#include <QPrintPreviewWidget>
#include <QString>

#include <functional>

struct ShownPreview {
    QString title;
    int pages = -1; // -1 when the window holds no preview
};

// Runs open, reads the title and the number of pages of the preview window it opens, and closes it.
inline ShownPreview PreviewOpenedBy(const std::function<void()>& open)
{
    ShownPreview shown;
    WhenModalShows([&shown](QWidget* w) {
        if (auto* preview = w->findChild<QPrintPreviewWidget*>()) {
            preview->updatePreview();
            shown.pages = preview->pageCount();
        }
        shown.title = w->windowTitle();
        w->close();
    });
    open();
    return shown;
}

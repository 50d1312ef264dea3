#include <QMetaObject>

#include "app/ui_poster.h"

// The one queued call that carries the poster's work to the UI thread, in a file of its own:
// Qt allocates the call on the posting thread and hands it over under its own lock, which
// ThreadSanitizer cannot see (Qt is not built with it), so tests/tsan.supp leaves out races
// in this file alone, and the queue's own locking in ui_poster.cpp stays checked.
void UiPoster::wake() {
    QMetaObject::invokeMethod(
        this, [this] { drain(); }, Qt::QueuedConnection);
}

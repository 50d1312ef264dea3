#include "support/window_fixture.h"
#include "support/window_parts.h"

#include "app/output_log.h"

QString WindowTest::pane_text() const {
    return parts(window).output_text()->toPlainText();
}

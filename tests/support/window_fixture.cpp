#include "support/window_fixture.h"

#include "app/output_log.h"

QString WindowTest::pane_text() const {
    return window->output_text->toPlainText();
}

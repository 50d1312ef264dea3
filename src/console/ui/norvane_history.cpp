#include <QComboBox>

#include "app/norvane.h"
#include "common/diagnostic_log.h"
#include "console/target_history.h"
#include "core/constants.h"

std::vector<std::string> Norvane::load_history() {
    return load_history_file(std::string(HISTORY_FILE));
}

void Norvane::update_history(const std::string& target) {
    if (!add_to_history(target_history, target)) return;
    // The reason reaches the user in the log line; the diagnostic log stays out of it.
    if (const Status saved = save_history_file(std::string(HISTORY_FILE), target_history); !saved) {
        update_log("History save error: " + saved.error());
        return;
    }
    post([this, entries = target_history] {
        // Refilling the list must not change what the user typed.
        const QString typed = target_entry->currentText();
        target_entry->clear();
        for (const auto& t : entries) target_entry->addItem(QString::fromStdString(t));
        target_entry->setCurrentIndex(-1);
        target_entry->setEditText(typed);
    });
}

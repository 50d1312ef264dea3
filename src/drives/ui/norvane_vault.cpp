#include <QFont>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QPushButton>

#include <algorithm>
#include <chrono>
#include <filesystem>

#include "app/norvane.h"
#include "app/slot_guard.h"
#include "app/theme.h"
#include "common/diagnostic_log.h"
#include "common/text.h"
#include "core/constants.h"
#include "core/credential_store.h"

namespace {

const std::string SERVICE(APP_NAME);
const std::string VAULT_PATH(CONFIG_FILE);

std::string text_of(const QLineEdit* entry) {
    return entry ? entry->text().toStdString() : std::string();
}

}  // namespace

std::vector<Norvane::ProfileRef> Norvane::load_config() {
    VaultLoad load = load_vault_file(VAULT_PATH);
    keep_vault_before_saving_ = load.keep_before_saving;
    std::vector<ProfileRef> profiles;
    profiles.reserve(load.profiles.size());
    for (DriveProfile& profile : load.profiles)
        profiles.push_back(std::make_shared<const DriveProfile>(std::move(profile)));
    return profiles;
}

void Norvane::save_config() {
    const auto fail = [this](const std::string& reason) {
        diag_log().error("save_config failed", reason);
        update_log("Save config error.");
    };
    // A vault file that could not be read at start-up is the technician's only copy of those
    // profiles: it is kept under another name before this save replaces it.
    std::error_code missing;
    if (keep_vault_before_saving_ && std::filesystem::exists(utf8_path(VAULT_PATH), missing)) {
        auto copy = keep_bad_vault_copy(VAULT_PATH, std::chrono::system_clock::now());
        if (!copy)
            return fail("could not keep a copy of the unreadable " + VAULT_PATH +
                        " before replacing it: " + copy.error());
        update_log(VAULT_PATH + " could not be read at start-up; it was kept as " + *copy +
                   " before this save replaced it.");
    }
    keep_vault_before_saving_ = false;
    std::vector<DriveProfile> profiles;
    profiles.reserve(saved_drives.size());
    for (const ProfileRef& profile : saved_drives) profiles.push_back(*profile);
    if (Status saved = save_vault_file(VAULT_PATH, profiles); !saved) fail(saved.error());
}

void Norvane::add_profile_and_next() {
    DriveProfile profile{ent_letter ? ent_letter->text().toUpper().toStdString() : std::string(),
                         text_of(ent_path), text_of(ent_user), text_of(ent_pass)};
    if (profile.letter->empty() || profile.path->empty()) {
        dialogs().warn("Input", "Please provide at least a drive letter and path.");
        return;
    }
    if (!profile.pass.empty()) {
        // A store that fails leaves its own record; the profile is saved all the same.
        try {
            store_credential(SERVICE, credential_key(profile), profile.pass);
        } catch (...) {
            diag_log().error("credential store failed");
        }
        profile.pass.clear();
    }
    auto added = std::make_shared<const DriveProfile>(std::move(profile));
    saved_drives.push_back(added);
    save_config();
    start_mapping(added, false, "Mapping error for " + added->letter.value_or("?"));
    refresh_profile_ui();
}

void Norvane::delete_profile(const ProfileRef& profile) {
    if (!profile) return;
    // A password that is not there, or a store that refuses, changes nothing here: the
    // store's own record tells of a refusal.
    delete_credential(SERVICE, credential_key(*profile));
    try {
        std::erase(saved_drives, profile);
        save_config();
        refresh_profile_ui();
    } catch (...) {
        diag_log().error("delete_profile failed");
        update_log("Delete profile error: " + current_exception_message());
    }
}

void Norvane::refresh_profile_ui() {
    if (!profile_rows_) return;
    // The clicked "Del" button is among the rows: they go once its click has been handled.
    for (QWidget* row :
         profile_rows_->findChildren<QWidget*>("profile_row", Qt::FindDirectChildrenOnly)) {
        row->hide();
        row->setParent(nullptr);
        row->deleteLater();
    }
    auto* rows = static_cast<QVBoxLayout*>(profile_rows_->layout());
    for (const ProfileRef& profile : saved_drives) {
        auto* row = new QFrame;
        row->setObjectName("profile_row");
        auto* line = new QHBoxLayout(row);
        line->setContentsMargins(0, 2, 0, 2);
        line->setSpacing(0);

        const QString letter = QString::fromStdString(profile->letter.value_or("?"));
        auto* letter_label = make_label(letter + ":", 12, true);
        letter_label->setObjectName("profile_letter");
        letter_label->setFixedWidth(40);
        line->addSpacing(10);
        line->addWidget(letter_label);
        line->addSpacing(10);

        auto* path_label = new QLabel(QString::fromStdString(profile->path.value_or("")));
        path_label->setObjectName("profile_path");
        line->addWidget(path_label, 1);

        auto* del = make_button("Del", palette::DELETE_ENTRY, 60);
        del->setObjectName("profile_delete");
        auto* connect = make_button("Connect", palette::ACCENT, 80);
        connect->setObjectName("profile_connect");
        line->addSpacing(5);
        line->addWidget(del);
        line->addSpacing(10);
        line->addWidget(connect);
        line->addSpacing(5);

        on_click(connect, this, "Connect", [this, profile] {
            start_mapping(profile, false, "Mapping error for " + profile->letter.value_or("?"));
        });
        on_click(del, this, "Del", [this, profile] { delete_profile(profile); });
        rows->insertWidget(rows->count() - 1, row);  // above the closing stretch
    }
}

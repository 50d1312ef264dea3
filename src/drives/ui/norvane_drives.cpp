#include <QFont>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

#include "app/norvane.h"
#include "app/slot_guard.h"
#include "app/theme.h"
#include "common/diagnostic_log.h"
#include "core/capabilities.h"
#include "core/constants.h"
#include "core/credential_store.h"
#include "drives/drive_mapper.h"

namespace {

constexpr int DRIVE_REFRESH_MS = 10'000;

QLineEdit* entry(const char* name, const QString& placeholder, int width) {
    auto* edit = new QLineEdit;
    edit->setObjectName(name);
    edit->setPlaceholderText(placeholder);
    edit->setFixedWidth(width);
    return edit;
}

// A panel with a title over a scrolling column; `lines` receives the column, whose layout ends
// in a stretch so that entries gather at the top.
QFrame* scrolling_panel(const char* name, const QString& title, QWidget** lines) {
    auto* panel = new QFrame;
    panel->setObjectName(name);
    auto* column = new QVBoxLayout(panel);
    column->setContentsMargins(0, 0, 0, 0);
    column->addWidget(make_label(title, 12, true));
    auto* scroll = new QScrollArea;
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    *lines = new QWidget;
    auto* list = new QVBoxLayout(*lines);
    list->setContentsMargins(0, 0, 0, 0);
    list->setSpacing(0);
    list->addStretch(1);
    scroll->setWidget(*lines);
    column->addWidget(scroll, 1);
    return panel;
}

std::string letter_of(const DriveProfile& profile) {
    return profile.letter.value_or("?");
}

}  // namespace

void Norvane::setup_drive_manager() {
    auto* grid = new QGridLayout(tab_content(drive_tab));
    grid->setContentsMargins(10, 10, 10, 10);
    grid->setSpacing(20);
    grid->setColumnStretch(0, 1);
    grid->setColumnStretch(1, 1);
    grid->setRowStretch(1, 1);

    add_frame = new QFrame;
    add_frame->setObjectName("add_frame");
    auto* add = new QVBoxLayout(add_frame);
    add->setContentsMargins(0, 0, 0, 0);
    add->addSpacing(5);
    auto* title = make_label("Quick Add Network Share", 14, true);
    add->addWidget(title);
    add->addSpacing(5);
    auto* entries = new QHBoxLayout;
    entries->setSpacing(5);
    ent_letter = entry("ent_letter", "Z", 50);
    ent_path = entry("ent_path", "\\\\Server\\Path", 260);
    ent_user = entry("ent_user", "User", 120);
    ent_pass = entry("ent_pass", "Pass", 120);
    ent_pass->setEchoMode(QLineEdit::Password);
    for (QLineEdit* e : {ent_letter, ent_path, ent_user, ent_pass}) entries->addWidget(e);
    entries->addStretch(1);
    add->addLayout(entries);
    add->addSpacing(10);
    // "&&" shows one ampersand; a single one would mark a keyboard mnemonic instead.
    auto* save_map = make_button("Save && Map Connection");
    save_map->setObjectName("save_map_button");
    add->addWidget(save_map, 0, Qt::AlignLeft);
    add->addSpacing(10);
    add->addStretch(1);
    on_click(save_map, this, "add_profile_and_next", [this] { add_profile_and_next(); });
    grid->addWidget(add_frame, 0, 0);

    status_frame = scrolling_panel("status_frame", "Live Network Connections", &status_lines_);
    status_frame->setFixedHeight(150);
    grid->addWidget(status_frame, 0, 1);

    list_frame = scrolling_panel("list_frame", "Vault: Saved Profiles", &profile_rows_);
    grid->addWidget(list_frame, 1, 0, 1, 2);

    drive_footer = new QFrame;
    drive_footer->setObjectName("drive_footer");
    drive_footer->setFixedHeight(60);
    auto* footer = new QHBoxLayout(drive_footer);
    footer->setContentsMargins(20, 0, 20, 0);
    footer->setSpacing(20);
    auto* map_all = make_button("Auto-Map All");
    auto* clear = make_button("Global Clear", palette::DESTRUCTIVE);
    auto* startup = make_button("Startup Configuration", palette::NEUTRAL);
    map_all->setObjectName("auto_map_all_button");
    clear->setObjectName("global_clear_button");
    startup->setObjectName("startup_button");
    footer->addWidget(map_all);
    footer->addWidget(clear);
    footer->addStretch(1);
    footer->addWidget(startup);
    on_click(map_all, this, "auto_map_all", [this] { auto_map_all(); });
    on_click(clear, this, "disconnect_all_global", [this] { disconnect_all_global(); });
    on_click(startup, this, "show_startup_menu", [this] { show_startup_menu(); });
    grid->addWidget(drive_footer, 2, 0, 1, 2);

    refresh_profile_ui();
    start_drive_auto_refresh();
}

bool Norvane::start_mapping(const ProfileRef& profile, bool silent,
                            const std::string& error_prefix) {
    // The vault as it is now: the worker reads its own copy, never the window's list.
    return start_worker(
        [this, profile, silent, vault = saved_profiles()] { map_single(*profile, silent, vault); },
        nullptr, error_prefix, "mapping worker start failed");
}

void Norvane::map_single(const DriveProfile& profile, bool silent,
                         const std::vector<DriveProfile>& vault) {
    const std::string letter = letter_of(profile);
    const Capabilities& caps = capabilities();
    if (!caps.has_share_mapping) {
        update_log("Cannot map " + letter + ": " + caps.share_mapping_missing + ".");
        return;
    }
    const Status mapped = map_profile(
        profile, [](const std::string& key) { return get_credential(std::string(APP_NAME), key); },
        vault);
    if (mapped) {
        DriveProfile mapped = profile;
        mapped.pass.clear();
        post([this, profile = std::move(mapped)] {
            const std::string path = profile.path.value_or("");
            if (!names_share(shares_made_, path)) shares_made_.push_back(path);
            // The latest mapping of a share labels it in the live list.
            std::erase_if(mapped_profiles_, [&](const DriveProfile& p) {
                return p.letter == profile.letter || same_share(p.path.value_or(""), path);
            });
            mapped_profiles_.insert(mapped_profiles_.begin(), profile);
        });
        if (!silent)
            post([this, letter] {
                dialogs().notify(Dialogs::Level::Information, "Success",
                                 QString::fromStdString("Drive " + letter + " Connected."));
            });
    } else {
        diag_log().error("map_single failed",
                         letter + ": " + profile.path.value_or("") + ": " + mapped.error());
        if (silent) {
            update_log("Mapping error for " + letter + ": " + mapped.error());
        } else {
            post([this, message = mapped.error()] {
                dialogs().notify(Dialogs::Level::Critical, "Mapping Error",
                                 QString::fromStdString(message));
            });
        }
    }
    refresh_system_status();
}

std::vector<DriveProfile> Norvane::saved_profiles() const {
    std::vector<DriveProfile> profiles;
    profiles.reserve(saved_drives.size());
    for (const ProfileRef& profile : saved_drives) profiles.push_back(*profile);
    return profiles;
}

void Norvane::refresh_system_status() {
    post([this] {
        if (!status_lines_) return;
        for (QLabel* line :
             status_lines_->findChildren<QLabel*>("live_line", Qt::FindDirectChildrenOnly))
            delete line;
        auto* lines = static_cast<QVBoxLayout*>(status_lines_->layout());
        const auto add_line = [&](const std::string& text, const char* colour) {
            auto* line = new QLabel(QString::fromStdString(text));
            line->setObjectName("live_line");
            line->setStyleSheet(QString("color: %1; padding-left: 10px;").arg(colour));
            line->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
            line->setWordWrap(true);
            lines->insertWidget(lines->count() - 1, line);
        };
        const Capabilities& caps = capabilities();
        if (!caps.has_share_mapping) {
            add_line("Drive mapping features are unavailable: " + caps.share_mapping_missing + ".",
                     palette::NOTICE);
            return;
        }
        // A failure to list the connections leaves the list empty, as a refresh with none
        // would; the record keeps its reason (once, not every 10 s).
        // Shares are labelled by the profiles that mapped them, then by the saved ones.
        std::vector<DriveProfile> labels = mapped_profiles_;
        for (DriveProfile& saved : saved_profiles()) labels.push_back(std::move(saved));
        auto connections = live_connections(labels);
        if (!connections) {
            if (connections.error() != live_list_failure_)
                diag_log().error("refresh_system_status failed", connections.error());
            live_list_failure_ = connections.error();
            return;
        }
        live_list_failure_.clear();
        for (const LiveConnection& connection : *connections)
            add_line(live_connection_line(connection), palette::CONNECTED);
    });
}

void Norvane::start_drive_auto_refresh() {
    if (!running) return;
    refresh_system_status();
    QTimer::singleShot(DRIVE_REFRESH_MS, this, guarded_slot("start_drive_auto_refresh", [this] {
                           start_drive_auto_refresh();
                       }));
}

void Norvane::auto_map_all() {
    for (const ProfileRef& profile : saved_drives)
        start_mapping(profile, true, "Auto-map error for " + letter_of(*profile));
}

void Norvane::disconnect_all_global() {
    // Where the system lists what a clear takes down, shares this tab did not connect are only
    // taken down when the user says so.
    bool with_others = false;
    auto others = others_to_clear(shares_made_);
    if (others && !others->empty()) {
        std::string question = "These shares were not connected by Norvane:\n";
        for (const LiveConnection& other : *others) {
            question += '\n';
            question += live_connection_line(other);
        }
        question += "\n\nDisconnect them too?";
        with_others = dialogs().ask_yes_no("Global Clear", QString::fromStdString(question));
    }
    for (const std::string& failure : clear_connections(shares_made_, with_others))
        update_log("Disconnect error: " + failure);
    // What is still connected stays remembered (a share that would not go).
    if (auto left = live_connections({}); left)
        std::erase_if(shares_made_, [&](const std::string& made) {
            return std::none_of(left->begin(), left->end(), [&](const LiveConnection& c) {
                return same_share(c.remote, made);
            });
        });
    refresh_system_status();
}

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalBlocker>

#include "app/norvane.h"
#include "app/slot_guard.h"
#include "app/theme.h"
#include "common/text.h"
#include "scheduler/scheduler_manager.h"

namespace {
const QString LOOP_NOTE = " (a scheduled scan is running...)";
const QString RUN_NOW_NOTE = " (Run Now: scanning...)";
}  // namespace

// "Scheduled Scans": interval, export, "Email on complete", the three scheduler buttons and Run
// Now (each 120 px wide), and the scheduler's status line.
QWidget* Norvane::build_scheduler_block() {
    auto* block = new QWidget;
    auto* sched = new QGridLayout(block);
    sched->setContentsMargins(0, 0, 0, 0);
    sched->addWidget(make_label("Scheduled Scans", 12, true), 0, 0, 1, 3);
    sched_enable_chk = new QCheckBox("Enable scheduled scans");
    sched->addWidget(sched_enable_chk, 1, 0, 1, 3);
    sched->addWidget(new QLabel("Interval (minutes):"), 2, 0);
    sched_interval = new QLineEdit("60");
    sched_interval->setFixedWidth(80);
    sched->addWidget(sched_interval, 2, 1, Qt::AlignLeft);
    sched->addWidget(new QLabel("Export:"), 3, 0);
    sched_export = new QComboBox;
    sched_export->setEditable(true);
    sched_export->addItems({"csv", "pdf", "both"});
    sched_export->setFixedWidth(120);
    sched->addWidget(sched_export, 3, 1, Qt::AlignLeft);
    sched_email_chk = new QCheckBox("Email on complete");
    auto* only_changes = new QCheckBox("only when something changed");
    only_changes->setObjectName("sched_only_changes_chk");
    only_changes->setToolTip(
        "Mail a run only when a host appeared, vanished or changed since the run before; every "
        "mail says what changed");
    auto* email_row = new QHBoxLayout;
    email_row->addWidget(sched_email_chk);
    email_row->addWidget(only_changes);
    email_row->addStretch(1);
    sched->addLayout(email_row, 4, 0, 1, 3);
    auto* smtp_btn = make_button("Configure SMTP", palette::NEUTRAL, 120);
    auto* sched_start_btn = make_button("Start Scheduler", palette::POSITIVE, 120);
    auto* sched_stop_btn = make_button("Stop Scheduler", palette::DESTRUCTIVE, 120);
    auto* run_now_btn = make_button("Run Now", palette::ACCENT, 120);
    smtp_btn->setObjectName("configure_smtp_button");
    sched_start_btn->setObjectName("start_scheduler_button");
    sched_stop_btn->setObjectName("stop_scheduler_button");
    run_now_btn->setObjectName("run_now_button");
    auto* sched_buttons = new QHBoxLayout;  // one per column
    sched_buttons->setSpacing(2);
    for (QPushButton* b : {smtp_btn, sched_start_btn, sched_stop_btn}) sched_buttons->addWidget(b);
    sched_buttons->addStretch(1);
    sched->addLayout(sched_buttons, 5, 0, 1, 3);
    sched->addWidget(run_now_btn, 6, 0, 1, 3, Qt::AlignHCenter);
    sched_status_label = new QLabel("Scheduler: stopped");
    sched_status_label->setWordWrap(true);
    sched_status_label->setStyleSheet(QString("color: %1;").arg(palette::SECONDARY_TEXT));
    sched->addWidget(sched_status_label, 7, 0, 1, 3);

    on_click(smtp_btn, this, "configure_smtp_dialog", [this] { configure_smtp_dialog(); });
    on_click(sched_start_btn, this, "start_scheduler_ui", [this] { start_scheduler_ui(); });
    on_click(sched_stop_btn, this, "stop_scheduler_ui", [this] { stop_scheduler_ui(); });
    on_click(run_now_btn, this, "run_scheduled_now", [this] { run_scheduled_now(); });
    // The box follows the scheduler: ticking it starts the scheduled scans, clearing it stops
    // them, and the buttons set it.
    connect(sched_enable_chk, &QCheckBox::toggled, this,
            guarded_slot("sched_enable_chk", [this](bool on) {
                sched_enable_var = on;
                if (on) {
                    start_scheduler_ui();
                } else {
                    stop_scheduler_ui();
                }
            }));
    connect(only_changes, &QCheckBox::toggled, this,
            guarded_slot("sched_only_changes_chk",
                         [this](bool on) { scheduler->set_mail_only_changes(on); }));
    // Run Now workers read "Email on complete" with the panel's settings.
    connect(sched_email_chk, &QCheckBox::toggled, this,
            guarded_slot("sched_email_chk", [this](bool on) {
                sched_email_var = on;
                discovery_settings.update([on](auto& v) { v.email_on_complete = on; });
            }));
    return block;
}

void Norvane::start_scheduler_ui() {
    const std::optional<int> interval = whole_number(sched_interval->text().toStdString());
    if (!interval) {
        dialogs().warn("Scheduler", "Invalid interval.");
        show_scheduler_state(scheduler->enabled());
        return;
    }
    const SchedulerManager::Config current = scheduler->config();
    scheduler->configure(*interval, sched_export->currentText().toStdString(), sched_email_var,
                         current.email_from, current.email_to);
    scheduler->start();
    if (!scheduler->enabled()) {  // no loop thread: the scheduler said why
        show_scheduler_state(false);
        return;
    }
    sched_status_label->setText(QString("Scheduler: running every %1 min").arg(*interval));
    update_log("Scheduler started.");
    show_scheduler_state(true);
}

void Norvane::stop_scheduler_ui() {
    scheduler->stop();
    sched_status_label->setText("Scheduler: stopped");
    update_log("Scheduler stopped.");
    show_scheduler_state(false);
}

void Norvane::run_scheduled_now() {
    // The scheduler's line says a Run Now is under way until the last one ends.
    if (!start_worker(
            [this] {
                scheduler->run_now();
                post([this] {
                    --runs_now_;
                    show_scheduler_notes();
                });
            },
            nullptr, "Run Now error", "run_scheduled_now failed"))
        return;
    ++runs_now_;
    show_scheduler_notes();
}

void Norvane::show_scheduler_notes() {
    if (!sched_status_label) return;
    QString text = sched_status_label->text();
    for (const QString& note : {LOOP_NOTE, RUN_NOW_NOTE})
        if (const auto at = text.indexOf(note); at >= 0) text.truncate(at);
    if (scheduled_scan_running_) text += LOOP_NOTE;
    if (runs_now_ > 0) text += RUN_NOW_NOTE;
    sched_status_label->setText(text);
}

void Norvane::show_scheduler_state(bool running_now) {
    show_scheduler_notes();
    const QSignalBlocker quiet(sched_enable_chk);
    sched_enable_chk->setChecked(running_now);
    sched_enable_var = running_now;
}

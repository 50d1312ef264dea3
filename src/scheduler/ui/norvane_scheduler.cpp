#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QSignalBlocker>

#include "app/norvane.h"
#include "common/text.h"
#include "scheduler/scheduler_manager.h"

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
    start_worker([this] { scheduler->run_now(); }, nullptr, "Run Now error",
                 "run_scheduled_now failed");
}

void Norvane::show_scheduler_state(bool running_now) {
    const QSignalBlocker quiet(sched_enable_chk);
    sched_enable_chk->setChecked(running_now);
    sched_enable_var = running_now;
}

// The Scheduled Scans block and the "SMTP Configuration" dialog in the real window, offscreen,
// scanning loopback with the real ping; the SMTP password goes to a real gnome-keyring.
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <gmock/gmock.h>

#include "common/text.h"
#include "core/capabilities.h"
#include "core/credential_store.h"
#include "scheduler/scheduler_manager.h"
#include "support/window_fixture.h"
#include "support/window_parts.h"

namespace {

// Fixture that drives the panel through its widgets, found by object name. Tests read results from
// the pane text, from the message boxes recorded in script->shown, and from the scheduler itself.
class SchedulerPanel : public WindowTest {
  protected:
    void SetUp() override {
        Capabilities caps;
        caps.has_fallback_store = true;
        // Set ahead of the base SetUp, so the chosen credential store is already in force while
        // the window is being set up.
        set_capabilities(caps);
        WindowTest::SetUp();
        std::filesystem::create_directory(work_dir.path() / "reports");
        // One loopback address without port probing keeps each run short.
        parts(window).discovery_target()->setText("127.0.0.1");
        parts(window).probe_ports_chk()->setChecked(false);
    }
    void TearDown() override {
        // The scheduler is stopped while the window still exists, and the capabilities are reset
        // last. The check covers a SetUp that ended before there was a window.
        if (window) parts(window).scheduler()->stop();
        WindowTest::TearDown();
        set_capabilities({});
    }
    QPushButton* button(const char* name) const { return window->findChild<QPushButton*>(name); }
    int lines_with(const QString& text) const { return static_cast<int>(pane_text().count(text)); }
    // Returns null when no such dialog exists, which the tests use to tell open from closed.
    QDialog* smtp_dialog() const { return window->findChild<QDialog*>("smtp_dialog"); }
    // Looks the dialog up on each call, so it also works after the dialog has been reopened. The
    // dialog must be open and the field must exist, as neither pointer is checked.
    void fill(const char* name, const QString& text) const {
        smtp_dialog()->findChild<QLineEdit*>(name)->setText(text);
    }
};

}  // namespace

TEST_F(SchedulerPanel, StartAndStopWriteTheirLinesInOrderAndTheBoxFollows) {
    // A fraction is refused: a box is shown, and both the scheduler and the check box stay off.
    parts(window).sched_interval()->setText("1.5");
    button("start_scheduler_button")->click();
    ASSERT_EQ(script->shown.size(), 1u);
    EXPECT_EQ(script->shown[0].title, "Scheduler");
    EXPECT_EQ(script->shown[0].text, "Invalid interval.");
    EXPECT_FALSE(parts(window).scheduler()->enabled());
    EXPECT_FALSE(parts(window).sched_enable_chk()->isChecked());

    // The blanks around the number are ignored and zero is accepted. With no wait between runs,
    // the texts awaited below turn up soon and more than once.
    parts(window).sched_interval()->setText(" 0 ");
    parts(window).sched_export()->setCurrentText("csv");
    button("start_scheduler_button")->click();
    EXPECT_EQ(parts(window).sched_status_label()->text(), "Scheduler: running every 0 min");
    EXPECT_TRUE(parts(window).sched_enable_chk()->isChecked());
    // The line says when a run of the schedule is under way.
    ASSERT_TRUE(wait_until([&] {
        return parts(window).sched_status_label()->text() ==
               "Scheduler: running every 0 min (a scheduled scan is running...)";
    }));
    ASSERT_TRUE(wait_for_text("Scheduled scan saved: ['reports/discovery_"));
    // Only the start of the pane is compared, since the runs keep adding lines. The first two
    // lines come from the manager and the third from the panel.
    EXPECT_TRUE(
        pane_text().startsWith("Scheduler configured: every 0 minutes, export=csv, "
                               "email=False\nScheduled scans started.\nScheduler "
                               "started.\n"))
        << pane_text().toStdString();

    parts(window).sched_enable_chk()->setChecked(false);  // clearing the box stops the scheduler
    EXPECT_FALSE(parts(window).scheduler()->enabled());
    // Compared by its beginning only, because a run that the stop broke off may still be ending
    // and add a note to the label. The bare text is awaited further down.
    EXPECT_TRUE(parts(window).sched_status_label()->text().startsWith("Scheduler: stopped"));
    EXPECT_TRUE(pane_text().endsWith("Scheduled scans stopped.\nScheduler stopped."))
        << pane_text().toStdString();
    EXPECT_TRUE(parts(window).scheduler()->wait_for_loop(std::chrono::seconds(10)));
    // A run the stop broke off has ended with the loop.
    ASSERT_TRUE(wait_until([&] {
        return parts(window).sched_status_label()->text() == "Scheduler: stopped";
    })) << parts(window).sched_status_label()->text().toStdString();
}

TEST_F(SchedulerPanel, RunNowWritesOnlyTheCsvAndMailsNothingWithTheBoxClear) {
    parts(window).sched_export()->setCurrentText("both");  // read at Start Scheduler only
    button("run_now_button")->click();
    // The scheduler's line says so while it runs, and goes back once it has ended.
    EXPECT_EQ(parts(window).sched_status_label()->text(),
              "Scheduler: stopped (Run Now: scanning...)");
    ASSERT_TRUE(wait_until([&] { return pane_text().contains("Run saved: "); }, 20000));
    ASSERT_TRUE(parts(window).workers().wait_idle(std::chrono::seconds(10)));
    ASSERT_TRUE(wait_until(
        [&] { return parts(window).sched_status_label()->text() == "Scheduler: stopped"; }, 5000))
        << parts(window).sched_status_label()->text().toStdString();
    // The pattern has to match the whole pane, so a PDF in the list, a second report or any line
    // about mail would fail the test.
    EXPECT_THAT(pane_text().toStdString(),
                testing::MatchesRegex("Running scheduled scan now...\nRun saved: "
                                      "\\['reports/discovery_[0-9]{8}_[0-9]{6}\\.csv'\\]"));
}

TEST_F(SchedulerPanel, TheSmtpDialogSavesInItsOrderAndRefusesWhatIsMissing) {
    button("configure_smtp_button")->click();
    // The dialog is modal, yet click() has returned while it is open, so the test can go on
    // filling its fields directly.
    QDialog* dialog = smtp_dialog();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->windowTitle(), "SMTP Configuration");
    // 420 x 220, grown where the fonts need more room; resizable.
    EXPECT_GE(dialog->width(), 420);
    EXPECT_GE(dialog->height(), 220);
    EXPECT_GT(dialog->maximumWidth(), dialog->width());
    EXPECT_TRUE(dialog->isModal());
    EXPECT_EQ(dialog->findChild<QLineEdit*>("smtp_port")->text(), "587");
    EXPECT_EQ(dialog->findChild<QLineEdit*>("smtp_password")->echoMode(), QLineEdit::Password);

    fill("smtp_host", QString::fromUtf8("\u00A0mail.example.org "));  // pasted from a mail
    const QString dir = TEST_ARTIFACT_DIR;
    ASSERT_TRUE(QDir().mkpath(dir));
    ASSERT_TRUE(dialog->grab().save(dir + "/smtp_dialog.png"));
    // An ideographic space at the end must go as well; the name is later logged and used in the
    // credential key as plain reporter.
    fill("smtp_user", QString::fromUtf8("reporter\u3000"));
    fill("smtp_from", "reports@example.org");
    // Commas with only blanks between them count as no address. U+200B is included because Unicode
    // does not class it as white space, so ordinary trimming may leave it.
    fill("smtp_to", QString::fromUtf8(" ,\u2003,\u200B"));
    fill("smtp_password", "first-pw");
    button("smtp_save")->click();
    ASSERT_EQ(script->shown.size(), 1u);
    EXPECT_EQ(script->shown[0].text, "Please fill host, port, username, from and to addresses.");
    // The check for missing fields comes before anything is applied: the host was filled in, but
    // the emailer still has none.
    EXPECT_EQ(parts(window).scheduler()->emailer.settings().smtp_host, "");

    // The blank entry between the commas is dropped, which leaves two addresses.
    fill("smtp_to", QString::fromUtf8("noc@example.org, ,ops@example.org\u00A0"));
    fill("smtp_port", "58x");  // stops after the host was taken, without a word
    button("smtp_save")->click();
    EXPECT_EQ(parts(window).scheduler()->emailer.settings().smtp_host, "mail.example.org");
    // The port that does not parse leaves the earlier 587 in place. Nothing is logged, no password
    // is stored and the dialog stays open.
    EXPECT_EQ(parts(window).scheduler()->emailer.settings().smtp_port, 587);
    EXPECT_EQ(pane_text(), "");
    EXPECT_EQ(get_credential("Norvane", "smtp:reporter"), std::nullopt);
    ASSERT_NE(smtp_dialog(), nullptr);

    // The line in the pane repeats the port as typed, leading zero included.
    fill("smtp_port", "0465");
    smtp_dialog()->findChild<QCheckBox*>("smtp_ssl")->setChecked(true);
    button("smtp_save")->click();
    EXPECT_EQ(pane_text(),
              "Emailer configured: mail.example.org:0465 (user=reporter)\nSMTP settings saved.");
    EXPECT_EQ(get_credential("Norvane", "smtp:reporter"), "first-pw");
    const auto config = parts(window).scheduler()->config();
    EXPECT_EQ(config.email_from, "reports@example.org");
    EXPECT_THAT(config.email_to, testing::ElementsAre("noc@example.org", "ops@example.org"));
    EXPECT_TRUE(parts(window).scheduler()->emailer.settings().use_ssl);
    // A closed dialog can still be found until its deletion has been processed, so events run
    // first. The pointer taken at the top must not be used from here on.
    pump_for(20);
    EXPECT_EQ(smtp_dialog(), nullptr);  // closed

    // It opens empty every time; an empty password replaces the stored one.
    button("configure_smtp_button")->click();
    EXPECT_EQ(smtp_dialog()->findChild<QLineEdit*>("smtp_host")->text(), "");
    fill("smtp_host", "mail.example.org");
    fill("smtp_user", "reporter");
    fill("smtp_from", "reports@example.org");
    fill("smtp_to", "noc@example.org");
    button("smtp_save")->click();
    // Passes for an empty entry as well as for none; what matters is that first-pw is gone.
    EXPECT_EQ(get_credential("Norvane", "smtp:reporter").value_or(""), "");
    // The keyring is a real one, and an entry left there would break the check above that expects
    // none for this user.
    delete_credential("Norvane", "smtp:reporter");
}

// A store that refuses the password: the other settings hold, the user is told why, and the
// dialog stays open to try again.
TEST_F(SchedulerPanel, APasswordTheStoreRefusesIsSaidWithTheReason) {
    // Keeps a copy of the process-wide calls, since the next statement replaces one of them in
    // place.
    const OsCredentialCalls saved = os_credential_calls();
    os_credential_calls().write = [](const std::string&, const std::string&, const std::string&) {
        throw std::runtime_error("Access is denied.");
    };
    // Replaces the fixture's choice of store, so that saving reaches the write call that throws.
    Capabilities caps;
    caps.has_os_credential_store = true;
    set_capabilities(caps);

    button("configure_smtp_button")->click();
    fill("smtp_host", "mail.example.org");
    fill("smtp_user", "reporter");
    fill("smtp_from", "reports@example.org");
    fill("smtp_to", "noc@example.org");
    fill("smtp_password", "new-pw");
    button("smtp_save")->click();
    // Restored before the checks, because a failing ASSERT leaves the test at once and would skip
    // a later restore.
    os_credential_calls() = saved;

    // The port was never filled in, so the 587 here is the dialog's own default. The reason is the
    // text of the exception, word for word.
    EXPECT_EQ(pane_text().toStdString(),
              "Emailer configured: mail.example.org:587 (user=reporter)\nSMTP settings saved, but "
              "the password could not be stored: Access is denied.");
    ASSERT_EQ(script->shown.size(), 1u);
    EXPECT_EQ(script->shown[0].title, "SMTP");
    EXPECT_EQ(script->shown[0].text.toStdString(),
              "The password could not be stored: Access is denied.\n\nThe other settings are "
              "saved. Until a password is stored, mail goes with the one stored before, if any.");
    EXPECT_EQ(parts(window).scheduler()->config().email_from, "reports@example.org");
    // Gives a pending close time to take effect; without it the dialog could be found merely
    // because its deletion had not run yet.
    pump_for(20);
    EXPECT_NE(smtp_dialog(), nullptr);
}

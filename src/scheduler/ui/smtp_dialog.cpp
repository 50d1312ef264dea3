#include <QCheckBox>
#include <QDialog>
#include <QFrame>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStringList>
#include <QVBoxLayout>

#include "app/norvane.h"
#include "app/slot_guard.h"
#include "app/theme.h"
#include "common/diagnostic_log.h"
#include "common/text.h"
#include "core/constants.h"
#include "core/credential_store.h"
#include "scheduler/scheduler_manager.h"

namespace {

QLineEdit* row(QGridLayout* grid, int at, const char* label, const char* name, int width,
               const QString& initial = {}) {
    grid->addWidget(new QLabel(label), at, 0);
    auto* edit = new QLineEdit(initial);
    edit->setObjectName(name);
    edit->setFixedWidth(width);
    grid->addWidget(edit, at, 1, Qt::AlignLeft);
    return edit;
}

}  // namespace

void Norvane::configure_smtp_dialog() {
    auto* dialog = new QDialog(this);
    dialog->setObjectName("smtp_dialog");
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowTitle("SMTP Configuration");
    dialog->setWindowModality(Qt::ApplicationModal);
    dialog->resize(420, 220);

    auto* outer = new QVBoxLayout(dialog);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* frame = new QFrame;
    outer->addWidget(frame);
    auto* grid = new QGridLayout(frame);
    grid->setContentsMargins(12, 12, 12, 12);
    QLineEdit* host = row(grid, 0, "SMTP Host:", "smtp_host", 260);
    QLineEdit* port = row(grid, 1, "Port:", "smtp_port", 120, "587");
    QLineEdit* user = row(grid, 2, "Username:", "smtp_user", 260);
    QLineEdit* from = row(grid, 3, "From address:", "smtp_from", 260);
    QLineEdit* to = row(grid, 4, "To addresses (comma):", "smtp_to", 260);
    auto* ssl = new QCheckBox("Use SSL");
    ssl->setObjectName("smtp_ssl");
    grid->addWidget(ssl, 5, 0, 1, 2);
    QLineEdit* password = row(grid, 6, "Password:", "smtp_password", 260);
    password->setEchoMode(QLineEdit::Password);
    auto* save = make_button("Save");
    save->setObjectName("smtp_save");
    grid->addWidget(save, 7, 0, 1, 2);

    on_click(save, dialog, "smtp_dialog_save", [=, this] {
        const std::string host_text = strip(host->text().toStdString());
        const std::string port_text = strip(port->text().toStdString());
        const std::string user_text = strip(user->text().toStdString());
        const std::string from_text = strip(from->text().toStdString());
        std::vector<std::string> recipients;
        for (const QString& piece : to->text().split(',')) {
            std::string address = strip(piece.toStdString());
            if (!address.empty()) recipients.push_back(std::move(address));
        }
        if (host_text.empty() || port_text.empty() || user_text.empty() || from_text.empty() ||
            recipients.empty()) {
            dialogs().warn("SMTP", "Please fill host, port, username, from and to addresses.");
            return;
        }
        // A port that is no whole number stops the save here; the host is already replaced.
        if (Status configured =
                scheduler->emailer.configure(host_text, port_text, user_text, ssl->isChecked());
            !configured) {
            diag_log().error("SMTP settings not saved", configured.error());
            return;
        }
        scheduler->set_mail_addresses(from_text, recipients);
        // Also an empty password: it replaces the stored one, so later mail goes without login.
        if (const Status stored = save_credential(std::string(APP_NAME), "smtp:" + user_text,
                                                  password->text().toStdString());
            !stored) {
            // The other settings hold; the dialog stays open to try the password again.
            std::string reason = stored.error();
            if (!reason.ends_with('.')) reason += '.';
            update_log("SMTP settings saved, but the password could not be stored: " + reason);
            dialogs().warn("SMTP", QString::fromStdString(
                                       "The password could not be stored: " + reason +
                                       "\n\nThe other settings are saved. Until a password is "
                                       "stored, mail goes with the one stored before, if any."));
            return;
        }
        update_log("SMTP settings saved.");
        dialog->close();
    });
    dialog->show();
}

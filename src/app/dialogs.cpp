#include "app/dialogs.h"

#include <QFileDialog>
#include <QInputDialog>
#include <QMessageBox>

bool QtDialogs::ask_yes_no(const QString& title, const QString& text) {
    return QMessageBox::question(parent_, title, text, QMessageBox::Yes | QMessageBox::No,
                                 QMessageBox::No) == QMessageBox::Yes;
}

void QtDialogs::inform(const QString& title, const QString& text) {
    QMessageBox::information(parent_, title, text);
}

void QtDialogs::warn(const QString& title, const QString& text) {
    QMessageBox::warning(parent_, title, text);
}

void QtDialogs::error(const QString& title, const QString& text) {
    QMessageBox::critical(parent_, title, text);
}

void QtDialogs::notify(Level level, const QString& title, const QString& text) {
    const QMessageBox::Icon icon = level == Level::Information ? QMessageBox::Information
                                   : level == Level::Warning   ? QMessageBox::Warning
                                                               : QMessageBox::Critical;
    auto* box = new QMessageBox(icon, title, text, QMessageBox::Ok, parent_);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->open();  // modal to the window, but returns at once
}

std::optional<QString> QtDialogs::save_file_name(const QString& title, const QString& filter,
                                                 const QString& default_suffix,
                                                 const QString& start_dir, QString* chosen_filter) {
    QFileDialog dialog(parent_, title, start_dir, filter);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setDefaultSuffix(default_suffix);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return std::nullopt;
    if (chosen_filter) *chosen_filter = dialog.selectedNameFilter();
    return dialog.selectedFiles().front();
}

std::optional<QString> QtDialogs::open_file_name(const QString& title, const QString& filter,
                                                 const QString& start_dir) {
    QFileDialog dialog(parent_, title, start_dir, filter);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setFileMode(QFileDialog::ExistingFile);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return std::nullopt;
    return dialog.selectedFiles().front();
}

std::optional<QString> QtDialogs::input_text(const QString& title, const QString& prompt,
                                             const QString& initial) {
    bool ok = false;
    const QString text =
        QInputDialog::getText(parent_, title, prompt, QLineEdit::Normal, initial, &ok);
    if (!ok) return std::nullopt;
    return text;
}

/*
 * Plays the user's part in dialogs without showing a box. Each call checks its thread, records the
 * box in the shared script and, when an answer is due, takes it from the front of a queue. A
 * question without a scripted answer throws, so the test learns of it instead of waiting.
 */
#include "support/scripted_dialogs.h"

#include <QCoreApplication>
#include <QThread>

#include <gtest/gtest.h>

#include <stdexcept>

namespace {

// A box belongs to the UI thread; one shown from a worker is a fault, whatever it says.
void expect_ui_thread(const QString& title) {
    // ADD_FAILURE marks the test as failed but does not stop it, so the box is still recorded and
    // answered.
    if (QThread::currentThread() != QCoreApplication::instance()->thread())
        ADD_FAILURE() << "box \"" << title.toStdString() << "\" shown from a worker thread";
}

}  // namespace

bool ScriptedDialogs::ask_yes_no(const QString& title, const QString& text) {
    expect_ui_thread(title);
    // Recorded before the queue is checked, so an unscripted question is in shown too when the
    // exception leaves.
    script_->shown.push_back({"yes_no", title, text});
    if (script_->yes_no.empty())
        throw std::logic_error("unscripted question: " + text.toStdString());
    const bool answer = script_->yes_no.front();
    script_->yes_no.pop_front();
    return answer;
}

void ScriptedDialogs::inform(const QString& title, const QString& text) {
    expect_ui_thread(title);
    script_->shown.push_back({"inform", title, text});
}

void ScriptedDialogs::warn(const QString& title, const QString& text) {
    expect_ui_thread(title);
    script_->shown.push_back({"warn", title, text});
}

void ScriptedDialogs::error(const QString& title, const QString& text) {
    expect_ui_thread(title);
    script_->shown.push_back({"error", title, text});
}

// Recorded under the kind of the waiting box of the same level.
void ScriptedDialogs::notify(Level level, const QString& title, const QString& text) {
    expect_ui_thread(title);
    const char* kind = level == Level::Information ? "inform"
                       : level == Level::Warning   ? "warn"
                                                   : "error";
    script_->shown.push_back({kind, title, text});
}

// Save, open and input boxes share the one texts queue, so a test must script their answers in the
// order the boxes come. An entry of std::nullopt is an answer too and is returned as it is.
std::optional<QString> ScriptedDialogs::next_text(const QString& kind, const QString& title,
                                                  const QString& text) {
    expect_ui_thread(title);
    script_->shown.push_back({kind, title, text});
    if (script_->texts.empty()) throw std::logic_error("unscripted dialog: " + title.toStdString());
    auto answer = script_->texts.front();
    script_->texts.pop_front();
    return answer;
}

std::optional<QString> ScriptedDialogs::save_file_name(const QString& title, const QString& filter,
                                                       const QString&, const QString&,
                                                       QString* chosen_filter) {
    auto answer = next_text("save_file", title, filter);
    // The filter "A (*.a);;B (*.b)" gives "A (*.a)" unless a scripted one replaces it. A caller
    // that passes no chosen_filter uses up no entry of filters.
    if (chosen_filter) {
        *chosen_filter = filter.split(";;").front();
        if (!script_->filters.empty()) {
            *chosen_filter = script_->filters.front();
            script_->filters.pop_front();
        }
    }
    return answer;
}

std::optional<QString> ScriptedDialogs::open_file_name(const QString& title, const QString& filter,
                                                       const QString&) {
    return next_text("open_file", title, filter);
}

std::optional<QString> ScriptedDialogs::input_text(const QString& title, const QString& prompt,
                                                   const QString&) {
    return next_text("input", title, prompt);
}

/*
 * Replaces the application's dialogs in tests: a test fills the queues of a Script, hands it over,
 * and later reads from shown which boxes came up. The test and the dialogs object share the
 * Script, so answers can be added while the window is in use.
 */
#pragma once

#include <QString>
#include <QStringList>

#include <deque>
#include <memory>
#include <optional>

#include "app/dialogs.h"

// Answers the window's questions from a script and records every box it was asked to show.
class ScriptedDialogs : public Dialogs {
  public:
    struct Record {
        // For file boxes text holds the filter, for input boxes the prompt.
        QString kind, title, text;
    };
    // Answers leave from the front of each queue, while shown only grows, in call order. There is
    // no lock.
    struct Script {
        std::deque<bool> yes_no;
        std::deque<std::optional<QString>> texts;  // file names and input answers
        std::deque<QString> filters;  // the filter a save-file box returns (else its first)
        std::vector<Record> shown;
    };

    // script must not be null, since the box methods use it unchecked.
    explicit ScriptedDialogs(std::shared_ptr<Script> script) : script_(std::move(script)) {}

    bool ask_yes_no(const QString& title, const QString& text) override;
    void inform(const QString& title, const QString& text) override;
    void warn(const QString& title, const QString& text) override;
    void error(const QString& title, const QString& text) override;
    void notify(Level level, const QString& title, const QString& text) override;
    std::optional<QString> save_file_name(const QString& title, const QString& filter,
                                          const QString& default_suffix, const QString& start_dir,
                                          QString* chosen_filter = nullptr) override;
    std::optional<QString> open_file_name(const QString& title, const QString& filter,
                                          const QString& start_dir) override;
    std::optional<QString> input_text(const QString& title, const QString& prompt,
                                      const QString& initial) override;

  private:
    std::optional<QString> next_text(const QString& kind, const QString& title,
                                     const QString& text);
    std::shared_ptr<Script> script_;
};

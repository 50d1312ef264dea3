#pragma once

#include <QString>

#include <optional>

class QWidget;

// Every question and message box the window shows goes through here, so tests can answer them.
class Dialogs {
  public:
    enum class Level { Information, Warning, Critical };

    virtual ~Dialogs() = default;
    virtual bool ask_yes_no(const QString& title, const QString& text) = 0;
    virtual void inform(const QString& title, const QString& text) = 0;
    virtual void warn(const QString& title, const QString& text) = 0;
    virtual void error(const QString& title, const QString& text) = 0;
    // A box the caller does not wait for: shown and left to the user. Results that workers post
    // to the UI thread use it, so other workers' lines keep coming while it is open.
    virtual void notify(Level level, const QString& title, const QString& text) = 0;
    // `filter` like "CSV files (*.csv)" (several joined by ";;"); returns the chosen path,
    // absent when cancelled, and the filter chosen into `chosen_filter` when given.
    virtual std::optional<QString> save_file_name(const QString& title, const QString& filter,
                                                  const QString& default_suffix,
                                                  const QString& start_dir,
                                                  QString* chosen_filter = nullptr) = 0;
    // An existing file to read; absent when cancelled.
    virtual std::optional<QString> open_file_name(const QString& title, const QString& filter,
                                                  const QString& start_dir) = 0;
    virtual std::optional<QString> input_text(const QString& title, const QString& prompt,
                                              const QString& initial) = 0;
};

// The real boxes, parented to the main window.
class QtDialogs : public Dialogs {
  public:
    explicit QtDialogs(QWidget* parent) : parent_(parent) {}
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
    QWidget* parent_;
};

#pragma once

#include <QObject>
#include <QString>

#include <deque>
#include <functional>
#include <mutex>
#include <string>

// Carries work from worker threads to the UI thread: output-log lines and tasks, in the order
// they were posted. Posting never waits. The UI thread drains the queue in slices of a few
// milliseconds, joining runs of consecutive lines into one append, so a flood of lines from a
// chatty command neither starves input and painting nor costs one event per line.
class UiPoster : public QObject {
  public:
    using LineSink = std::function<void(const QString& joined_lines)>;

    explicit UiPoster(LineSink sink, QObject* parent = nullptr);

    void post_line(std::string line);
    void post(std::function<void()> task);

    static constexpr int SLICE_MS = 8;
    static constexpr std::size_t CHUNK = 512;

  private:
    struct Item {
        std::function<void()> task;
        std::string line;
    };
    void enqueue(Item item);
    // Asks the UI thread to drain the queue (ui_poster_wake.cpp): from any thread.
    void wake();
    void drain();
    void flush_lines(QString& lines, bool& have_lines);

    LineSink sink_;
    std::mutex mutex_;
    std::deque<Item> queue_;
    bool drain_posted_ = false;
};

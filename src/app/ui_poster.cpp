#include "app/ui_poster.h"

#include <QElapsedTimer>
#include <QMetaObject>

#include "common/diagnostic_log.h"

UiPoster::UiPoster(LineSink sink, QObject* parent) : QObject(parent), sink_(std::move(sink)) {}

void UiPoster::post_line(std::string line) {
    enqueue(Item{{}, std::move(line)});
}

void UiPoster::post(std::function<void()> task) {
    enqueue(Item{std::move(task), {}});
}

void UiPoster::enqueue(Item item) {
    bool schedule = false;
    {
        std::lock_guard lock(mutex_);
        queue_.push_back(std::move(item));
        schedule = !drain_posted_;
        drain_posted_ = true;
    }
    if (schedule) wake();
}

void UiPoster::flush_lines(QString& lines, bool& have_lines) {
    if (!have_lines) return;
    try {
        sink_(lines);
    } catch (...) {
        diag_log().error("output log append failed");
    }
    lines.clear();
    have_lines = false;
}

void UiPoster::drain() {
    QElapsedTimer clock;
    clock.start();
    for (;;) {
        std::deque<Item> batch;
        {
            std::lock_guard lock(mutex_);
            if (queue_.empty()) {
                drain_posted_ = false;
                return;
            }
            if (clock.elapsed() >= SLICE_MS) {
                // Yield to input and painting; events posted meanwhile run first.
                wake();
                return;
            }
            const std::size_t n = std::min(queue_.size(), CHUNK);
            batch.insert(batch.end(), std::make_move_iterator(queue_.begin()),
                         std::make_move_iterator(queue_.begin() + static_cast<std::ptrdiff_t>(n)));
            queue_.erase(queue_.begin(), queue_.begin() + static_cast<std::ptrdiff_t>(n));
        }
        QString lines;
        bool have_lines = false;
        for (Item& item : batch) {
            if (item.task) {
                flush_lines(lines, have_lines);
                try {
                    item.task();
                } catch (...) {
                    // One failing task must not stop the ones posted after it.
                    diag_log().error("UI task failed");
                }
                continue;
            }
            if (have_lines) lines += QLatin1Char('\n');
            lines += QString::fromStdString(item.line);
            have_lines = true;
        }
        flush_lines(lines, have_lines);
    }
}

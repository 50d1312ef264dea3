#pragma once

#include <QWidget>

#include <deque>

class QCustomPlot;
class QCPGraph;

// The live throughput line: green on near-black, axes hidden, a fixed x range over the buffer.
class TrafficGraph : public QWidget {
  public:
    explicit TrafficGraph(int points, QWidget* parent = nullptr);

    // Replaces the line's values; x runs 0 .. points-1, the newest value at the right edge.
    void set_values(const std::deque<double>& values);
    void set_y_range(double lower, double upper);
    // Asks for a repaint that the toolkit may fold together with others.
    void request_redraw();
    // Saves the plot at its current size as a PNG at `dpi` dots per inch, taking the on-screen
    // plot to be drawn at 100 dots per inch.
    bool save_png(const QString& path, int dpi = 150);

    QCustomPlot* fig() const { return plot_; }
    QCPGraph* line() const { return line_; }
    double y_lower() const;
    double y_upper() const;

    static constexpr double SCREEN_DPI = 100.0;

  private:
    QCustomPlot* plot_;
    QCPGraph* line_;
    int points_;
};

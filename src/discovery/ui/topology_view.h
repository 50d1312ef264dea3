#pragma once

#include <QWidget>

#include <vector>

#include "discovery/host_record.h"

class QCustomPlot;
class QLabel;

// The radial picture of the last scan: "You" in the middle, every host on a ring around it.
class TopologyView : public QWidget {
  public:
    explicit TopologyView(QWidget* parent = nullptr);

    // Rebuilds the whole picture from the results and asks for one deferred repaint. Throws
    // when the plot cannot be built.
    void draw(const std::vector<HostRecord>& hosts);

    QCustomPlot* fig() const { return plot_; }

    // A line over the top left of the picture (what it shows while a scan runs); none when
    // empty.
    void set_note(const QString& text);
    QString note() const;

  private:
    QCustomPlot* plot_;
    QLabel* note_;
};

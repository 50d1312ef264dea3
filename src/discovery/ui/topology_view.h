#pragma once

#include <QWidget>

#include <vector>

#include "discovery/host_record.h"

class QCustomPlot;

// The radial picture of the last scan: "You" in the middle, every host on a ring around it.
class TopologyView : public QWidget {
  public:
    explicit TopologyView(QWidget* parent = nullptr);

    // Rebuilds the whole picture from the results and asks for one deferred repaint. Throws
    // when the plot cannot be built.
    void draw(const std::vector<HostRecord>& hosts);

    QCustomPlot* fig() const { return plot_; }

  private:
    QCustomPlot* plot_;
};

#include "monitor/ui/traffic_graph.h"

#include <qcustomplot.h>
#include <QVBoxLayout>

#include "core/palette.h"

TrafficGraph::TrafficGraph(int points, QWidget* parent) : QWidget(parent), points_(points) {
    setObjectName("traffic_graph");
    plot_ = new QCustomPlot(this);
    const QColor background(palette::PLOT_BACKGROUND);
    plot_->setBackground(background);
    plot_->axisRect()->setBackground(background);
    plot_->axisRect()->setAutoMargins(QCP::msNone);
    plot_->axisRect()->setMargins(QMargins(0, 0, 0, 0));
    for (QCPAxis* axis : plot_->axisRect()->axes()) axis->setVisible(false);
    plot_->xAxis->grid()->setVisible(false);
    plot_->yAxis->grid()->setVisible(false);
    plot_->xAxis->setRange(0, points - 1);
    line_ = plot_->addGraph();
    line_->setPen(QPen(QColor(palette::TERMINAL_TEXT), 2.0));
    line_->setAntialiased(true);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(plot_);
}

void TrafficGraph::set_values(const std::deque<double>& values) {
    QVector<double> x(static_cast<int>(values.size())), y(static_cast<int>(values.size()));
    for (int i = 0; i < static_cast<int>(values.size()); ++i) {
        x[i] = i;
        y[i] = values[static_cast<std::size_t>(i)];
    }
    line_->setData(x, y, true);
}

void TrafficGraph::set_y_range(double lower, double upper) {
    plot_->yAxis->setRange(lower, upper);
}

void TrafficGraph::request_redraw() {
    plot_->replot(QCustomPlot::rpQueuedReplot);
}

double TrafficGraph::y_lower() const {
    return plot_->yAxis->range().lower;
}
double TrafficGraph::y_upper() const {
    return plot_->yAxis->range().upper;
}

bool TrafficGraph::save_png(const QString& path, int dpi) {
    plot_->replot(QCustomPlot::rpImmediateRefresh);
    return plot_->savePng(path, 0, 0, dpi / SCREEN_DPI, -1, dpi, QCP::ruDotsPerInch);
}

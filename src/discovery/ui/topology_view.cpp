#include "discovery/ui/topology_view.h"

#include <qcustomplot.h>
#include <QLabel>
#include <QVBoxLayout>

#include <cmath>
#include <map>
#include <numbers>

#include "core/palette.h"
#include "discovery/topology_layout.h"

namespace {
const QColor BACKGROUND(palette::PLOT_BACKGROUND);

void hide_axes(QCustomPlot* plot) {
    plot->axisRect()->setBackground(BACKGROUND);
    plot->axisRect()->setAutoMargins(QCP::msNone);
    plot->axisRect()->setMargins(QMargins(0, 0, 0, 0));
    for (QCPAxis* axis : plot->axisRect()->axes()) {
        axis->setVisible(false);
        axis->grid()->setVisible(false);
    }
}
}  // namespace

TopologyView::TopologyView(QWidget* parent) : QWidget(parent) {
    setObjectName("topo_canvas");
    plot_ = new QCustomPlot(this);
    plot_->setBackground(BACKGROUND);
    hide_axes(plot_);
    // Markers below spokes below labels, so each label reads on top.
    plot_->addLayer("markers", plot_->layer("main"), QCustomPlot::limAbove);
    plot_->addLayer("spokes", plot_->layer("markers"), QCustomPlot::limAbove);
    plot_->addLayer("labels", plot_->layer("spokes"), QCustomPlot::limAbove);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(plot_);
    note_ = new QLabel(this);
    note_->setObjectName("topology_note");
    note_->setStyleSheet(
        QString("color: %1; background: transparent; padding: 6px;").arg(palette::SECONDARY_TEXT));
    note_->hide();
}

void TopologyView::set_note(const QString& text) {
    note_->setText(text);
    note_->adjustSize();
    note_->move(0, 0);
    note_->setVisible(!text.isEmpty());
    note_->raise();
}

QString TopologyView::note() const {
    return note_->isHidden() ? QString() : note_->text();
}

void TopologyView::draw(const std::vector<HostRecord>& hosts) {
    plot_->clearItems();
    plot_->clearPlottables();
    plot_->setBackground(BACKGROUND);
    hide_axes(plot_);

    auto* you = new QCPItemText(plot_);
    you->setLayer("labels");
    you->position->setCoords(TOPOLOGY_CENTRE, TOPOLOGY_CENTRE);
    you->setPositionAlignment(Qt::AlignHCenter | Qt::AlignVCenter);
    you->setText("You");
    QFont centre_font = font();
    centre_font.setPointSize(12);
    centre_font.setBold(true);
    you->setFont(centre_font);
    you->setColor(QColor(palette::TERMINAL_TEXT));

    const auto nodes = topology_layout(hosts);
    const auto [x_range, y_range] = topology_limits(nodes);
    plot_->xAxis->setRange(x_range.lower, x_range.upper);
    plot_->yAxis->setRange(y_range.lower, y_range.upper);

    // One scatter series per colour keeps a thousand hosts cheap to draw. A marker of 120
    // square points has a diameter of 2 * sqrt(120 / pi) points.
    const double diameter_px = 2.0 * std::sqrt(120.0 / std::numbers::pi) * logicalDpiY() / 72.0;
    std::map<std::string, QCPGraph*> markers;
    std::map<QCPGraph*, std::pair<QVector<double>, QVector<double>>> points;
    QFont label_font = font();
    label_font.setPointSize(8);
    const bool labelled = nodes.size() <= TOPOLOGY_LABELLED_HOSTS;
    if (!labelled) {
        auto* note = new QCPItemText(plot_);
        note->setLayer("labels");
        note->position->setType(QCPItemPosition::ptAxisRectRatio);
        note->position->setCoords(0.5, 0.02);
        note->setPositionAlignment(Qt::AlignHCenter | Qt::AlignTop);
        note->setText(QString("%1 hosts: names and links are drawn for up to %2 hosts; "
                              "double-click a host in the list for its details")
                          .arg(nodes.size())
                          .arg(TOPOLOGY_LABELLED_HOSTS));
        note->setFont(label_font);
        note->setColor(QColor(palette::SECONDARY_TEXT));
    }
    for (const auto& node : nodes) {
        QCPGraph*& series = markers[node.colour];
        if (!series) {
            series = plot_->addGraph();
            series->setLayer("markers");
            series->setLineStyle(QCPGraph::lsNone);
            series->setScatterStyle(
                QCPScatterStyle(QCPScatterStyle::ssCircle, QPen(QColor(palette::MARKER_EDGE), 1.0),
                                QBrush(QColor(QString::fromStdString(node.colour))), diameter_px));
        }
        // Gathered and handed over once: the series keeps its points sorted, and adding
        // thousands one by one would move them again for each.
        points[series].first.push_back(node.x);
        points[series].second.push_back(node.y);
        if (!labelled) continue;

        auto* spoke = new QCPItemLine(plot_);
        spoke->setLayer("spokes");
        spoke->start->setCoords(TOPOLOGY_CENTRE, TOPOLOGY_CENTRE);
        spoke->end->setCoords(node.x, node.y);
        spoke->setPen(QPen(QColor(palette::SPOKE), logicalDpiY() / 72.0));

        auto* label = new QCPItemText(plot_);
        label->setLayer("labels");
        label->position->setCoords(node.x, node.y);
        label->setPositionAlignment(Qt::AlignHCenter | Qt::AlignVCenter);
        label->setTextAlignment(Qt::AlignHCenter);
        label->setText(QString::fromStdString(node.label));
        label->setFont(label_font);
        label->setColor(Qt::white);
    }
    for (auto& [series, xy] : points) series->setData(xy.first, xy.second);
    plot_->replot(QCustomPlot::rpQueuedReplot);
}

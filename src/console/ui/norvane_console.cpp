#include <QCheckBox>
#include <QComboBox>
#include <QFont>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QSlider>
#include <QTabWidget>
#include <QVBoxLayout>

#include "app/norvane.h"
#include "app/output_log.h"
#include "app/slot_guard.h"
#include "app/theme.h"
#include "core/constants.h"

namespace {

QFont sized_font(int points, bool bold = false) {
    QFont f;
    f.setPointSize(points);
    f.setBold(bold);
    return f;
}

// Adds `widget` to a vertical layout with its own gaps around it.
void add_with_gaps(QVBoxLayout* layout, QWidget* widget, int left, int top, int right, int bottom) {
    auto* holder = new QWidget;
    auto* inner = new QVBoxLayout(holder);
    inner->setContentsMargins(left, top, right, bottom);
    inner->addWidget(widget);
    layout->addWidget(holder);
}

QSlider* make_slider(int min, int max, int value) {
    auto* slider = new QSlider(Qt::Horizontal);
    slider->setRange(min, max);
    slider->setSingleStep(1);
    slider->setPageStep(1);
    slider->setValue(value);
    return slider;
}

}  // namespace

QLabel* Norvane::add_menu_label(QWidget* parent, const QString& text) {
    auto* label = new QLabel(text, parent);
    label->setFont(sized_font(10, true));
    label->setStyleSheet(QString("color: %1;").arg(palette::SECTION_TEXT));
    return label;
}

QWidget* Norvane::subtab_page(const QString& name) {
    for (int i = 0; i < net_subtabs->count(); ++i)
        if (net_subtabs->tabText(i) == name) return net_subtabs->widget(i);
    return nullptr;
}

QPushButton* Norvane::create_tab_btn(const QString& subtab, const QString& label,
                                     const std::string& token) {
    QWidget* page = subtab_page(subtab);
    auto* button = make_button(label);
    button->setFixedHeight(28);
    button->setFont(sized_font(11));
    static_cast<QVBoxLayout*>(page->layout())->addWidget(button);
    on_click(button, this, "handle_click", [this, token] { handle_click(token); });
    return button;
}

QPushButton* Norvane::create_btn_ex(const QString& subtab, const QString& label,
                                    std::function<void()> operation) {
    QWidget* page = subtab_page(subtab);
    auto* button = make_button(label);
    button->setFixedHeight(26);
    button->setFont(sized_font(11));
    static_cast<QVBoxLayout*>(page->layout())->addWidget(button);
    on_click(button, this, "quick tool", [operation = std::move(operation)] { operation(); });
    return button;
}

void Norvane::setup_network_suite() {
    auto* grid = static_cast<QGridLayout*>(tab_content(net_tab)->layout());

    auto* left = new QWidget;
    auto* left_layout = new QVBoxLayout(left);
    left_layout->setContentsMargins(8, 8, 6, 8);
    left_layout->addWidget(build_command_sidebar());
    grid->addWidget(left, 0, 0, Qt::AlignLeft);

    // Right: the toolbar above the output log.
    auto* right = new QWidget;
    auto* right_layout = new QVBoxLayout(right);
    right_layout->setContentsMargins(6, 8, 8, 8);
    right_layout->setSpacing(0);
    right_layout->addWidget(build_toolbar());
    output_text = new OutputLog;
    auto* log_holder = new QWidget;
    auto* log_layout = new QVBoxLayout(log_holder);
    log_layout->setContentsMargins(6, 6, 6, 6);
    log_layout->addWidget(output_text);
    right_layout->addWidget(log_holder, 1);
    grid->addWidget(right, 0, 1);
}

QScrollArea* Norvane::build_command_sidebar() {
    auto* sidebar = new QScrollArea;
    sidebar->setObjectName("net_sidebar");
    sidebar->setFixedWidth(320);
    sidebar->setWidgetResizable(true);
    sidebar->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    sidebar->setStyleSheet(
        QString("QScrollArea { background: %1; border: none; }").arg(palette::PANEL));
    auto* body = new QWidget;
    body->setObjectName("net_sidebar_body");
    // Never wider than the sidebar, whatever a font reports for a caption: a width a font gets
    // wrong (Wine's GDI gives a colour emoji font without outlines advances in the millions of
    // pixels) would otherwise widen every row, and the graph would fill a buffer that wide.
    body->setMaximumWidth(sidebar->width());
    body->setStyleSheet(QString("#net_sidebar_body { background: %1; }").arg(palette::PANEL));
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    add_with_gaps(column, add_menu_label(nullptr, "SESSION CONTROLS"), 10, 10, 10, 2);
    column->addWidget(build_session_row());
    add_with_gaps(column, build_target_entry(), 12, 8, 12, 8);
    add_with_gaps(column, build_command_subtabs(), 10, 6, 10, 6);
    auto* gemini_btn = make_button(QString::fromUtf8("🤖 GEMINI BRIDGE"), palette::ASSISTANT);
    on_click(gemini_btn, this, "run_gemini_bridge", [this] { run_gemini_bridge(); });
    add_with_gaps(column, gemini_btn, 20, 6, 20, 6);
    add_with_gaps(column, build_graph_panel(), 12, 8, 12, 6);
    column->addWidget(build_monitor_sliders());
    column->addStretch(1);
    sidebar->setWidget(body);
    return sidebar;
}

QWidget* Norvane::build_session_row() {
    auto* session_row = new QWidget;
    auto* session = new QHBoxLayout(session_row);
    session->setContentsMargins(10, 6, 10, 6);
    session->setSpacing(2);
    auto* stop_btn = make_button("STOP CMD", palette::STOP_COMMAND, 90);
    auto* clear_btn = make_button("CLR LOG", palette::ACCENT, 90);
    session->addWidget(stop_btn);
    session->addWidget(clear_btn);
    session->addStretch(1);
    on_click(stop_btn, this, "stop_task", [this] { stop_task(); });
    on_click(clear_btn, this, "clear_output", [this] { clear_output(); });
    return session_row;
}

QComboBox* Norvane::build_target_entry() {
    target_entry = new QComboBox;
    target_entry->setObjectName("target_entry");
    target_entry->setEditable(true);
    target_entry->setInsertPolicy(QComboBox::NoInsert);
    // At least 28 px: a fallback font with a taller line (no Segoe UI or Tahoma) must not be
    // clipped.
    target_entry->setMinimumHeight(28);
    for (const auto& t : target_history) target_entry->addItem(QString::fromStdString(t));
    target_entry->setCurrentIndex(-1);
    target_entry->setEditText(QString::fromUtf8(DEFAULT_TARGET.data(), DEFAULT_TARGET.size()));
    target_entry->lineEdit()->setPlaceholderText("Target host or address");
    return target_entry;
}

QTabWidget* Norvane::build_command_subtabs() {
    net_subtabs = new QTabWidget;
    net_subtabs->setObjectName("net_subtabs");
    net_subtabs->setFixedSize(300, 220);
    for (const char* name : {"Local", "Remote", "Expert"}) {
        auto* page = new QWidget;
        auto* layout = new QVBoxLayout(page);
        layout->setContentsMargins(6, 4, 6, 4);
        layout->setSpacing(8);
        net_subtabs->addTab(page, name);
    }
    create_tab_btn("Local", "IP Config Full", "LOCAL:ipconfig /all");
    create_tab_btn("Local", "Route Print", "LOCAL:route print");
    create_tab_btn("Local", "PC Health Check", "SYS_STATS");
    create_tab_btn("Local", "Adapter Status", "LOCAL:netsh interface show interface");
    create_tab_btn("Remote", "Ping (20 times)", "ping -n 20");
    create_tab_btn("Remote", "PathPing (Deep)", "pathping");
    create_tab_btn("Remote", "Trace Route (-d)", "tracert -d");
    create_btn_ex("Remote", "Web Quick Check", [this] { web_quick_check(); });
    create_tab_btn("Expert", "Port Scanner", "PORT_SCAN");
    create_tab_btn("Expert", "SSL Audit", "SSL_AUDIT");
    create_tab_btn("Expert", "NetBIOS Names", "LOCAL:nbtstat -n");
    create_tab_btn("Expert", "Stack Repair", "FULL_REPAIR");
    for (int i = 0; i < net_subtabs->count(); ++i)
        static_cast<QVBoxLayout*>(net_subtabs->widget(i)->layout())->addStretch(1);
    net_subtabs->setCurrentIndex(0);
    return net_subtabs;
}

QWidget* Norvane::build_graph_panel() {
    graph_container = new QWidget;
    graph_container->setObjectName("graph_container");
    graph_container->setStyleSheet(
        QString("#graph_container { background: %1; border-radius: 6px; }")
            .arg(palette::GRAPH_FRAME));
    auto* graph_layout = new QVBoxLayout(graph_container);
    graph_layout->setContentsMargins(0, 6, 0, 6);
    graph_layout->setSpacing(4);
    graph_frame = new QWidget;
    graph_frame->setObjectName("graph_frame");
    graph_frame->setFixedHeight(140);
    graph_frame->setStyleSheet(
        QString("#graph_frame { background: %1; }").arg(palette::PLOT_BACKGROUND));
    new QVBoxLayout(graph_frame);
    graph_frame->layout()->setContentsMargins(0, 0, 0, 0);
    graph_layout->addWidget(graph_frame);
    setup_graph_engine();
    status_bar = new QLabel("Idle");
    status_bar->setObjectName("status_bar");
    status_bar->setStyleSheet(QString("background: %1; color: %2; padding: 0 6px;")
                                  .arg(palette::GRAPH_FRAME, palette::SECONDARY_TEXT));
    graph_layout->addWidget(status_bar);
    return graph_container;
}

QWidget* Norvane::build_monitor_sliders() {
    auto* sliders = new QWidget;
    auto* slider_layout = new QVBoxLayout(sliders);
    slider_layout->setContentsMargins(10, 2, 10, 8);
    slider_layout->setSpacing(4);
    auto* interval_label = new QLabel("Sample Interval (s)");
    interval_label->setFont(sized_font(10));
    slider_layout->addWidget(interval_label);
    // Steps of 0.1 s from 0.1 to 2.0, and of 0.01 from 0.01 to 0.9.
    samp_slider = make_slider(1, 20, static_cast<int>(sample_interval * 10 + 0.5));
    slider_layout->addWidget(samp_slider);
    auto* smoothing_label = new QLabel(QString::fromUtf8("Smoothing (EMA α)"));
    smoothing_label->setFont(sized_font(10));
    slider_layout->addSpacing(6);
    slider_layout->addWidget(smoothing_label);
    smooth_slider = make_slider(1, 90, static_cast<int>(smoothing_alpha * 100 + 0.5));
    slider_layout->addWidget(smooth_slider);
    connect(samp_slider, &QSlider::valueChanged, this,
            guarded_slot("on_sample_interval_change",
                         [this](int v) { on_sample_interval_change(v / 10.0); }));
    connect(smooth_slider, &QSlider::valueChanged, this,
            guarded_slot("on_smoothing_change", [this](int v) { on_smoothing_change(v / 100.0); }));
    return sliders;
}

QWidget* Norvane::build_toolbar() {
    auto* toolbar = new QWidget;
    toolbar->setObjectName("toolbar");
    auto* bar = new QHBoxLayout(toolbar);
    bar->setContentsMargins(6, 6, 6, 4);
    bar->setSpacing(0);
    auto* snapshot_btn = make_button("Export Graph Snapshot", palette::ACCENT, 160);
    auto* clear_graph_btn = make_button("Clear Graph", palette::ACCENT, 120);
    start_btn = make_button("Start Monitor", palette::POSITIVE);
    pause_btn = make_button("Pause", palette::PAUSE);
    record_chk = new QCheckBox("Record CSV");
    record_chk->setChecked(record_var);
    bar->addWidget(snapshot_btn);
    bar->addSpacing(4);
    bar->addWidget(clear_graph_btn);
    bar->addSpacing(4);
    bar->addWidget(start_btn);
    bar->addSpacing(6);
    bar->addWidget(pause_btn);
    bar->addSpacing(6);
    bar->addWidget(record_chk);
    bar->addStretch(1);
    auto* exit_btn = make_button("Exit", palette::DESTRUCTIVE, 100);
    auto* about_btn = make_button("About", palette::NEUTRAL, 100);
    bar->addWidget(exit_btn);
    bar->addSpacing(4);
    bar->addWidget(about_btn);

    on_click(exit_btn, this, "on_exit", [this] { on_exit(); });
    on_click(about_btn, this, "show_about", [this] { show_about(); });
    on_click(snapshot_btn, this, "export_snapshot_png", [this] { export_snapshot_png(); });
    on_click(clear_graph_btn, this, "clear_graph", [this] { clear_graph(); });
    on_click(start_btn, this, "toggle_monitoring", [this] { toggle_monitoring(); });
    pause_btn_action = [this] { pause_monitoring(); };
    on_click(pause_btn, this, "pause/resume", [this] { pause_btn_action(); });
    connect(record_chk, &QCheckBox::toggled, this,
            guarded_slot("on_record_toggle", [this](bool on) {
                record_var = on;
                on_record_toggle();
            }));
    return toolbar;
}

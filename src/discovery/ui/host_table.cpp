#include "discovery/ui/host_table.h"

#include <QContextMenuEvent>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QSortFilterProxyModel>
#include <QTableView>
#include <QTimer>
#include <QVBoxLayout>

#include <cstdio>

#include "common/ip_address.h"
#include "common/text.h"
#include "discovery/discovery_report.h"

namespace {

constexpr int BATCH_MS = 100;

QString text(const std::string& s) {
    return QString::fromStdString(display_text(s));
}

QString evidence_text(const HostRecord& h) {
    QStringList parts;
    for (const auto& e : h.evidence) parts << QString::fromStdString(e);
    return parts.join(", ");
}

QString cell(const HostRecord& h, int column) {
    switch (column) {
        case HostTableModel::ADDRESS:
            return text(h.ip);
        case HostTableModel::NAME:
            return best_name_text(h);
        case HostTableModel::MAC:
            return text(h.mac.value_or(""));
        case HostTableModel::VENDOR:
            return text(h.vendor.value_or(""));
        case HostTableModel::PORTS: {
            const std::string ports = host_ports_text(h);
            return QString::fromStdString(ports.empty() ? "-" : ports);
        }
        case HostTableModel::RTT:
            return h.rtt_ms ? QString::number(*h.rtt_ms, 'f', *h.rtt_ms < 10 ? 2 : 1) + " ms" : "";
        case HostTableModel::UP_BY:
            return evidence_text(h);
        case HostTableModel::SYS_NAME:
            return text(snmp_value(h, "sysName").value_or(""));
        case HostTableModel::SYS_DESCR:
            return text(snmp_value(h, "sysDescr").value_or(""));
        default:
            return {};
    }
}

QVariant sort_value(const HostRecord& h, int column) {
    switch (column) {
        case HostTableModel::RTT:  // the unknown after every measured one
            return h.rtt_ms ? *h.rtt_ms : 1e300;
        case HostTableModel::PORTS:  // by the first open port, then how many
            if (!h.probed) return 1e9;
            return h.ports.empty() ? 0.0
                                   : h.ports.front() * 100.0 + static_cast<double>(h.ports.size());
        default:
            return cell(h, column).toLower();
    }
}

}  // namespace

QString address_sort_key(const std::string& address) {
    char key[40];
    unsigned v4 = 0;
    Ipv6Bytes v6{};
    if (parse_ipv4(address, v4)) {
        std::snprintf(key, sizeof key, "4%08x", v4);
        return key;
    }
    if (parse_ipv6_address(address, v6)) {
        QString out = "6";
        for (auto byte : v6) out += QString("%1").arg(byte, 2, 16, QLatin1Char('0'));
        return out;
    }
    return "9" + QString::fromStdString(address);
}

QString host_names_text(const HostRecord& h) {
    QStringList names;
    for (const auto& [name, source] : host_names(h))
        names << text(name) + " (" + QString::fromStdString(name_source_label(source)) + ")";
    return names.join(", ");
}

QString best_name_text(const HostRecord& h) {
    const auto names = host_names(h);
    if (names.empty()) return {};
    return text(names.front().name) + " (" +
           QString::fromStdString(name_source_label(names.front().source)) + ")";
}

HostTableModel::HostTableModel(QObject* parent)
    : QAbstractTableModel(parent), batch_timer_(new QTimer(this)) {
    batch_timer_->setSingleShot(true);
    batch_timer_->setInterval(BATCH_MS);
    connect(batch_timer_, &QTimer::timeout, this, [this] { flush(); });
}

void HostTableModel::add(const HostRecord& host) {
    pending_.push_back(host);
    if (!batch_timer_->isActive()) batch_timer_->start();
}

void HostTableModel::flush() {
    batch_timer_->stop();
    if (pending_.empty()) return;
    const int first = static_cast<int>(hosts_.size());
    beginInsertRows({}, first, first + static_cast<int>(pending_.size()) - 1);
    for (auto& h : pending_) {
        address_keys_.push_back(address_sort_key(h.ip));
        hosts_.push_back(std::move(h));
    }
    pending_.clear();
    endInsertRows();
}

void HostTableModel::mark_changes(const std::vector<std::pair<std::string, QString>>& marks,
                                  std::vector<HostRecord> gone) {
    flush();
    beginResetModel();
    marks_.clear();
    for (const auto& [ip, mark] : marks) marks_[ip] = mark;
    for (auto& h : gone) {
        address_keys_.push_back(address_sort_key(h.ip));
        hosts_.push_back(std::move(h));
    }
    endResetModel();
}

QString HostTableModel::change_of(const std::string& ip) const {
    const auto found = marks_.find(ip);
    return found == marks_.end() ? QString() : found->second;
}

void HostTableModel::reset(std::vector<HostRecord> hosts) {
    batch_timer_->stop();
    pending_.clear();
    beginResetModel();
    marks_.clear();
    hosts_ = std::move(hosts);
    address_keys_.clear();
    address_keys_.reserve(hosts_.size());
    for (const auto& h : hosts_) address_keys_.push_back(address_sort_key(h.ip));
    endResetModel();
}

const HostRecord* HostTableModel::find(const std::string& ip) const {
    for (const auto& h : hosts_)
        if (h.ip == ip) return &h;
    for (const auto& h : pending_)
        if (h.ip == ip) return &h;
    return nullptr;
}

QString HostTableModel::row_text(int row) const {
    QStringList cells;
    for (int c = 0; c < COLUMNS; ++c) cells << cell(host(row), c);
    return cells.join('\t');
}

int HostTableModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(hosts_.size());
}

int HostTableModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : COLUMNS;
}

QVariant HostTableModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= rowCount()) return {};
    const HostRecord& h = host(index.row());
    if (role == Qt::DisplayRole) {
        if (index.column() == CHANGE) return change_of(h.ip);
        return cell(h, index.column());
    }
    if (role == FILTER_ROLE)
        return index.column() == NAME ? host_names_text(h) : data(index, Qt::DisplayRole);
    if (role == Qt::ToolTipRole && index.column() == NAME) {
        QStringList lines;
        for (const auto& [name, source] : host_names(h))
            lines << QString::fromStdString(name_source_label(source)) + ": " + text(name);
        if (h.netbios && !h.netbios->workgroup.empty())
            lines << "Workgroup: " + text(h.netbios->workgroup);
        return lines.size() > 1 ? lines.join("\n") : QVariant();
    }
    if (role == SORT_ROLE && index.column() == ADDRESS)
        return address_keys_[static_cast<std::size_t>(index.row())];
    if ((role == SORT_ROLE || role == Qt::ToolTipRole) && index.column() == CHANGE)
        return change_of(h.ip);
    if (role == SORT_ROLE) return sort_value(h, index.column());
    if (role == Qt::ToolTipRole && index.column() == PORTS && !h.probed)
        return "The scan was stopped before this host's ports were asked.";
    return {};
}

QVariant HostTableModel::headerData(int section, Qt::Orientation orientation, int role) const {
    static const char* const names[COLUMNS] = {"Address",    "Name",  "MAC",   "Vendor",
                                               "Open ports", "RTT",   "Up by", "sysName",
                                               "sysDescr",   "Change"};
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole || section < 0 ||
        section >= COLUMNS)
        return QAbstractTableModel::headerData(section, orientation, role);
    return names[section];
}

namespace {

// Enter and the menu key on the table's current row; a right-click on a row.
class TableKeys : public QObject {
  public:
    TableKeys(HostTable* table) : QObject(table), table_(table) {}

  protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() != QEvent::KeyPress && event->type() != QEvent::ContextMenu) return false;
        QTableView* view = table_->view();
        const HostRecord* host = table_->host_at(view->currentIndex().row());
        if (event->type() == QEvent::KeyPress) {
            const int key = static_cast<QKeyEvent*>(event)->key();
            if ((key == Qt::Key_Return || key == Qt::Key_Enter) && host && table_->on_activated) {
                table_->on_activated(*host);
                return true;
            }
        }
        if (event->type() == QEvent::ContextMenu) {
            auto* menu_event = static_cast<QContextMenuEvent*>(event);
            if (menu_event->reason() == QContextMenuEvent::Mouse) {
                const QModelIndex at =
                    view->indexAt(view->viewport()->mapFromGlobal(menu_event->globalPos()));
                host = table_->host_at(at.row());
                if (at.isValid()) view->setCurrentIndex(at);
            }
            if (host && table_->on_menu) {
                const QPoint where = menu_event->reason() == QContextMenuEvent::Mouse
                                         ? menu_event->globalPos()
                                         : view->viewport()->mapToGlobal(
                                               view->visualRect(view->currentIndex()).center());
                table_->on_menu(*host, where);
            }
            return true;
        }
        return false;
    }

  private:
    HostTable* table_;
};

}  // namespace

HostTable::HostTable(QWidget* parent)
    : QWidget(parent),
      model_(new HostTableModel(this)),
      proxy_(new QSortFilterProxyModel(this)),
      view_(new QTableView),
      filter_(new QLineEdit) {
    setObjectName("host_table");
    proxy_->setSourceModel(model_);
    proxy_->setSortRole(HostTableModel::SORT_ROLE);
    proxy_->setFilterKeyColumn(-1);  // every column
    proxy_->setFilterRole(HostTableModel::FILTER_ROLE);
    proxy_->setFilterCaseSensitivity(Qt::CaseInsensitive);
    proxy_->setDynamicSortFilter(true);

    filter_->setObjectName("host_filter");
    filter_->setPlaceholderText("Filter hosts (any column)");
    filter_->setClearButtonEnabled(true);
    connect(filter_, &QLineEdit::textChanged, proxy_,
            [this](const QString& text) { proxy_->setFilterFixedString(text); });

    view_->setObjectName("host_table_view");
    view_->setModel(proxy_);
    view_->setSortingEnabled(true);
    view_->sortByColumn(-1, Qt::AscendingOrder);  // the scan's order until a header is clicked
    view_->setSelectionBehavior(QAbstractItemView::SelectRows);
    view_->setSelectionMode(QAbstractItemView::ExtendedSelection);
    view_->setAlternatingRowColors(true);
    view_->setWordWrap(false);
    view_->verticalHeader()->hide();
    view_->verticalHeader()->setDefaultSectionSize(view_->fontMetrics().height() + 6);
    // Widths set once: rows arriving never move the columns.
    QHeaderView* header = view_->horizontalHeader();
    header->setSectionResizeMode(QHeaderView::Interactive);
    header->setStretchLastSection(true);
    const int em = view_->fontMetrics().horizontalAdvance('M');
    const int widths[HostTableModel::COLUMNS] = {9, 16, 12, 9, 8, 6, 7, 8, 9, 8};
    for (int c = 0; c < HostTableModel::COLUMNS; ++c) header->resizeSection(c, widths[c] * em);
    header->moveSection(HostTableModel::CHANGE, 1);  // right after the address, when shown
    show_changes(false);

    auto* keys = new TableKeys(this);
    view_->installEventFilter(keys);
    view_->viewport()->installEventFilter(keys);
    connect(view_, &QTableView::doubleClicked, this, [this](const QModelIndex& index) {
        if (const HostRecord* host = host_at(index.row()); host && on_activated)
            on_activated(*host);
    });

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 4, 0, 0);
    layout->setSpacing(4);
    layout->addWidget(filter_);
    layout->addWidget(view_, 1);
}

const HostRecord* HostTable::host_at(int view_row) const {
    if (view_row < 0 || view_row >= proxy_->rowCount()) return nullptr;
    const QModelIndex source = proxy_->mapToSource(proxy_->index(view_row, 0));
    return source.isValid() ? &model_->host(source.row()) : nullptr;
}

void HostTable::show_changes(bool on) {
    view_->setColumnHidden(HostTableModel::CHANGE, !on);
}

#pragma once

#include <QAbstractTableModel>
#include <QWidget>

#include <functional>
#include <string>
#include <unordered_map>
#include <vector>

#include "discovery/host_record.h"

class QLineEdit;
class QSortFilterProxyModel;
class QTableView;
class QTimer;

// The hosts of a scan as table rows; hosts that arrive are added in batches, so thousands of
// them never hold the event loop.
class HostTableModel : public QAbstractTableModel {
  public:
    enum Column {
        ADDRESS,
        NAME,
        MAC,
        VENDOR,
        PORTS,
        RTT,
        UP_BY,
        SYS_NAME,
        SYS_DESCR,
        CHANGE,
        COLUMNS
    };
    static constexpr int SORT_ROLE = Qt::UserRole;
    // What the filter box matches: each cell's text, every name of the host in the Name column.
    static constexpr int FILTER_ROLE = Qt::UserRole + 1;

    explicit HostTableModel(QObject* parent = nullptr);

    // Queued, shown with the next batch.
    void add(const HostRecord& host);
    // Every row replaced at once (the results of a finished scan).
    void reset(std::vector<HostRecord> hosts);
    void clear() { reset({}); }
    // Marks each row as a comparison with an earlier scan found it ("new", "gone", "changed:
    // ..."), and adds the hosts that are gone as rows of their own.
    void mark_changes(const std::vector<std::pair<std::string, QString>>& marks,
                      std::vector<HostRecord> gone);
    QString change_of(const std::string& ip) const;
    // Adds the queued hosts now.
    void flush();

    const HostRecord& host(int row) const { return hosts_[static_cast<std::size_t>(row)]; }
    const HostRecord* find(const std::string& ip) const;
    // A row as text, its cells apart by tabs (what "Copy row" copies).
    QString row_text(int row) const;

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

  private:
    std::vector<HostRecord> hosts_;
    std::vector<QString>
        address_keys_;  // each row's address_sort_key, made once: sorting asks often
    std::vector<HostRecord> pending_;
    std::unordered_map<std::string, QString> marks_;  // by address, from mark_changes
    QTimer* batch_timer_;
};

// The table with a filter box above it: sorted by any column (addresses by their value, IPv4
// and IPv6), filtered by text in any column.
class HostTable : public QWidget {
  public:
    explicit HostTable(QWidget* parent = nullptr);

    HostTableModel* model() const { return model_; }
    QSortFilterProxyModel* proxy() const { return proxy_; }
    QTableView* view() const { return view_; }
    QLineEdit* filter() const { return filter_; }

    // The Change column, beside the address, while a comparison's marks are shown; hidden
    // otherwise.
    void show_changes(bool on);

    // The host of a row as the view shows it (sorted and filtered); nullptr for none.
    const HostRecord* host_at(int view_row) const;

    // Enter or a double-click on a row.
    std::function<void(const HostRecord&)> on_activated;
    // A right-click or the menu key on a row, where the menu goes.
    std::function<void(const HostRecord&, const QPoint& global)> on_menu;

  private:
    HostTableModel* model_;
    QSortFilterProxyModel* proxy_;
    QTableView* view_;
    QLineEdit* filter_;
};

// The value an address sorts by: IPv4 before IPv6, each by its number; other text after both.
QString address_sort_key(const std::string& address);
// Every name the scan learnt for a host, best first, each with where it came from
// ("h10.lab (DNS), lab-h10.local (mDNS)").
QString host_names_text(const HostRecord& host);
// The best of them, with its source: what the Name column shows (the rest in its tooltip).
QString best_name_text(const HostRecord& host);

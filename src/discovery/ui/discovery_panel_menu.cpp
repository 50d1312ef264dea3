// What a technician does with a host of the list or the table, from its right-click menu (or
// the menu key): details, copies, the host's web pages, SSH and Remote Desktop by the system's
// own handlers, the console's ping, trace route and port scan, and Wake-on-LAN.
#include <QClipboard>
#include <QGuiApplication>
#include <QListWidget>
#include <QMenu>
#include <QUrl>

#include <algorithm>

#include "app/dialogs.h"
#include "common/platform.h"
#include "discovery/ui/discovery_panel.h"
#include "discovery/ui/host_table.h"
#include "discovery/wake_on_lan.h"

namespace {

bool has_port(const HostRecord& host, int port) {
    return std::find(host.ports.begin(), host.ports.end(), port) != host.ports.end();
}

// An address as a URL's host: IPv6 in brackets.
QString url_host(const std::string& ip) {
    const QString host = QString::fromStdString(ip);
    return host.contains(':') ? "[" + host + "]" : host;
}

}  // namespace

void DiscoveryPanel::show_list_menu(const QPoint& at) {
    QListWidgetItem* item = w_.list->itemAt(at);
    if (!item) return;
    w_.list->setCurrentItem(item);
    const HostRecord* host = record_for(address_at_line(w_.list->row(item)));
    if (host) show_host_menu(*host, w_.list->viewport()->mapToGlobal(at));
}

void DiscoveryPanel::show_host_menu(const HostRecord& host, const QPoint& global) {
    make_host_menu(host)->exec(global);
}

std::unique_ptr<QMenu> DiscoveryPanel::make_host_menu(const HostRecord& host_in) {
    const HostRecord host = host_in;  // the rows may change while the menu is open
    const std::string ip = host.ip;
    const QString shown = QString::fromStdString(ip);
    auto owned = std::make_unique<QMenu>(this);
    QMenu& menu = *owned;
    menu.setObjectName("host_menu");

    QAction* details = menu.addAction("Details", [this, ip] { show_details_of(ip); });
    details->setEnabled(finished_host(ip) != nullptr);
    menu.addSeparator();
    menu.addAction("Copy address", [shown] { QGuiApplication::clipboard()->setText(shown); });
    QAction* copy_mac = menu.addAction("Copy MAC", [mac = host.mac.value_or("")] {
        QGuiApplication::clipboard()->setText(QString::fromStdString(mac));
    });
    copy_mac->setEnabled(host.mac && !host.mac->empty());
    menu.addAction("Copy row", [this, ip] {
        HostTableModel* model = w_.table->model();
        model->flush();
        for (int row = 0; row < model->rowCount(); ++row)
            if (model->host(row).ip == ip)
                QGuiApplication::clipboard()->setText(model->row_text(row));
    });
    menu.addSeparator();

    // The web pages, the scheme of a port found first.
    std::vector<std::pair<QString, int>> web{{"http", 80}, {"https", 443}};
    std::stable_sort(web.begin(), web.end(), [&](const auto& a, const auto& b) {
        return has_port(host, a.second) && !has_port(host, b.second);
    });
    for (const auto& [scheme, port] : web) {
        const QUrl url(scheme + "://" + url_host(ip) + "/");
        menu.addAction("Open " + url.toString(), [this, url] {
            shell_.log(">>> open " + url.toString().toStdString());
            shell_.open_url(url);
        });
    }
    menu.addAction("SSH", [this, ip] {
        const QUrl url("ssh://" + url_host(ip));
        shell_.log(">>> open " + url.toString().toStdString());
        shell_.open_url(url);
    });
    menu.addAction("Remote Desktop", [this, ip] {
        // Windows' own client; elsewhere the desktop's handler of rdp:// links.
        if (platform::is_windows) {
            const std::vector<std::string> args{"/v:" + ip};
            shell_.log(">>> mstsc /v:" + ip);
            if (!shell_.start_program("mstsc", args))
                shell_.log("Remote Desktop error: mstsc could not be started.");
            return;
        }
        const QUrl url("rdp://" + url_host(ip));
        shell_.log(">>> open " + url.toString().toStdString());
        shell_.open_url(url);
    });
    menu.addSeparator();
    menu.addAction("Ping", [this, ip] { shell_.run_in_console("ping -n 20", ip); });
    menu.addAction("Trace Route", [this, ip] { shell_.run_in_console("tracert -d", ip); });
    menu.addAction("Port Scan...", [this, ip] { shell_.run_in_console("PORT_SCAN", ip); });
    menu.addSeparator();
    menu.addAction("Wake-on-LAN", [this, ip, mac = host.mac.value_or("")] {
        if (mac.empty()) {
            shell_.dialogs->warn("Wake-on-LAN",
                                 QString::fromStdString("No MAC address is known for " + ip +
                                                        ": a wake-up packet needs one."));
            return;
        }
        const auto sent = wake_on_lan(mac, ip);
        if (!sent) {
            shell_.log("Wake-on-LAN error: " + sent.error());
            shell_.dialogs->warn("Wake-on-LAN", QString::fromStdString(sent.error()));
            return;
        }
        shell_.log(">>> Wake-on-LAN " + mac + " for " + ip + " sent to " + *sent);
    });
    return owned;
}

#pragma once
// The Discovery tab on the real window, offscreen, with scripted dialogs and packet capture off
// (no raw frames leave a test).
#include <QListWidget>
#include <QPushButton>

#include "core/capabilities.h"
#include "discovery/host_record.h"
#include "support/window_fixture.h"
#include "support/window_parts.h"

class DiscoveryTab : public WindowTest {
  protected:
    void SetUp() override {
        Capabilities caps;
        caps.has_pdf = true;  // packet capture off: no raw frames leave a test
        set_capabilities(caps);
        WindowTest::SetUp();
    }
    void TearDown() override {
        WindowTest::TearDown();
        set_capabilities({});
    }
    QPushButton* button(const QString& text) {
        for (auto* b : parts(window).discovery_tab()->findChildren<QPushButton*>())
            if (b->text() == text) return b;
        ADD_FAILURE() << "no button " << text.toStdString();
        return nullptr;
    }
    QStringList list_lines() const {
        QStringList lines;
        for (int i = 0; i < parts(window).discovery_listbox()->count(); ++i)
            lines << parts(window).discovery_listbox()->item(i)->text();
        return lines;
    }
    void scan(const QString& range) {
        parts(window).discovery_target()->setText(range);
        button("Start Scan")->click();
    }
    static HostRecord record(const std::string& ip) {
        HostRecord h;
        h.ip = ip;
        return h;
    }
};

// The "Vantrel" tab in the real window, offscreen, mounting shares of a real Samba server on
// 127.0.0.1 through the session's GVfs, with passwords in a real gnome-keyring; all inside a
// network namespace and a D-Bus session of the test's own (with_samba.sh).
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTabWidget>
#include <QTimer>

#include <gmock/gmock.h>

#include <cstdlib>
#include <stdexcept>

#include "common/diagnostic_log.h"
#include "core/capabilities.h"
#include "core/credential_store.h"
#include "drives/gvfs_shares.h"
#include "startup/capability_probes.h"
#include "support/window_fixture.h"
#include "support/window_parts.h"

using namespace std::chrono_literals;
using testing::HasSubstr;
using testing::StartsWith;

namespace {

std::string env(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

int count_of(const QString& text, const QString& part) {
    return static_cast<int>(text.count(part));
}

const std::string SHARE = "\\\\127.0.0.1\\share";
const std::string OTHER = "\\\\127.0.0.1\\other";
const std::string OTHER_URI = "smb://127.0.0.1/other";
const std::string REFUSED = "the server refused the user name or the password";

class DriveTabOverSamba : public WindowTest {
  protected:
    void SetUp() override {
        if (env("NORVANE_TEST_SMB_FOLDER").empty()) GTEST_SKIP() << "needs with_samba.sh";
        const Status mapping = probe_share_mapping();
        ASSERT_TRUE(mapping) << mapping.error();
        Capabilities caps;
        caps.has_fallback_store = true;
        caps.has_share_mapping = true;
        caps.has_startup_registration = true;
        set_capabilities(caps);
        ASSERT_TRUE(diag_log().open(work_dir.path() / "norvane.log", 1'000'000, 3));
        if (!vault_text.empty()) write_file(work_dir.path() / "network_vault.json", vault_text);
        WindowTest::SetUp();
    }
    void TearDown() override {
        WindowTest::TearDown();
        if (auto mounted = gvfs_shares::mounted_shares())
            for (const auto& share : *mounted) (void)gvfs_shares::unmount(share.uri, 10s);
        diag_log().close();
        set_capabilities({});
    }

    std::vector<QFrame*> rows() const {
        std::vector<QFrame*> out;
        for (QFrame* row : parts(window).list_frame()->findChildren<QFrame*>("profile_row"))
            if (row->isVisibleTo(parts(window).list_frame())) out.push_back(row);
        return out;
    }
    std::vector<std::string> live_lines() const {
        std::vector<std::string> out;
        for (QLabel* line : parts(window).status_frame()->findChildren<QLabel*>("live_line"))
            out.push_back(line->text().toStdString());
        return out;
    }
    QPushButton* button(const char* name) const {
        auto* b = window->findChild<QPushButton*>(name);
        if (!b) throw std::runtime_error(std::string("no button ") + name);
        return b;
    }
    void add(const std::string& letter, const std::string& path, const std::string& user,
             const std::string& pass) {
        parts(window).ent_letter()->setText(QString::fromStdString(letter));
        parts(window).ent_path()->setText(QString::fromStdString(path));
        parts(window).ent_user()->setText(QString::fromStdString(user));
        parts(window).ent_pass()->setText(QString::fromStdString(pass));
        button("save_map_button")->click();
    }
    bool workers_done() { return parts(window).workers().wait_idle(90s); }
    // The live list as it is after a refresh asked for now (the 10 s cycle is too slow).
    std::vector<std::string> live_now() {
        window->refresh_system_status();
        pump_for(50);
        return live_lines();
    }
    std::string diag() const { return read_text(work_dir.path() / "norvane.log"); }

    const std::string folder = env("NORVANE_TEST_SMB_FOLDER");
    const std::string user = env("NORVANE_TEST_SMB_USER");
    const std::string password = env("NORVANE_TEST_SMB_PASSWORD");
    std::string vault_text;
};

}  // namespace

// Letters as Windows takes them: one of A-Z, and not one that labels another share mounted now.
// A profile of a folder inside a share is that share's, in the list and at Global Clear.
TEST_F(DriveTabOverSamba, LettersAreRefusedAsOnWindowsAndAFolderInsideAShareCountsAsTheShare) {
    std::filesystem::create_directory(std::filesystem::path(folder) / "dir");
    const struct {
        const char* letter;
        std::string path;
        std::string shown;
    } steps[] = {
        {"1", SHARE, "The specified device name is invalid. (error 1200)"},
        {"y", SHARE + "\\dir", "Drive Y Connected."},
        {"y", OTHER, "The local device name is already in use. (error 85)"},
        {"a", OTHER, "Drive A Connected."},
    };
    for (std::size_t i = 0; i < std::size(steps); ++i) {
        add(steps[i].letter, steps[i].path, user, password);
        ASSERT_TRUE(workers_done());
        ASSERT_TRUE(wait_until([&] { return script->shown.size() == i + 1; })) << i;
        EXPECT_EQ(script->shown[i].text.toStdString(), steps[i].shown);
    }
    // In the letters' order, as Windows lists its drives.
    EXPECT_THAT(live_now(), testing::ElementsAre(StartsWith("\u2022 A: -> " + OTHER),
                                                 StartsWith("\u2022 Y: -> " + SHARE)));
    button("global_clear_button")->click();
    EXPECT_EQ(script->shown.size(), std::size(steps));  // both Norvane's own: nothing to ask
    EXPECT_TRUE(live_now().empty());
}

TEST_F(DriveTabOverSamba, SaveAndMapMountsTheShareAndGlobalClearAsksBeforeOthers) {
    add("z", SHARE, user, password);
    ASSERT_TRUE(workers_done());
    ASSERT_TRUE(wait_until([&] { return !script->shown.empty(); }));
    EXPECT_EQ(script->shown[0].title, "Success");
    EXPECT_EQ(script->shown[0].text, "Drive Z Connected.");
    EXPECT_EQ(get_credential("Norvane", SHARE + "|" + user), password);

    // Listed under its profile's letter; a file written through the mount lands in the share.
    const auto listed = live_now();
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_THAT(listed[0], StartsWith("\u2022 Z: -> " + SHARE));
    window->show();
    parts(window).master_tabs()->setCurrentWidget(parts(window).drive_tab());
    pump_for(100);
    ASSERT_TRUE(QDir().mkpath(TEST_ARTIFACT_DIR));
    ASSERT_TRUE(window->grab().save(TEST_ARTIFACT_DIR "/drive_tab_mounted.png"));
    const auto at = listed[0].find(" (at ");
    ASSERT_NE(at, std::string::npos) << "no folder: GVfs's FUSE daemon (gvfs-fuse) is missing";
    const std::filesystem::path mounted = listed[0].substr(at + 5, listed[0].size() - at - 6);
    write_file(mounted / "from-norvane.txt", "mapped\n");
    EXPECT_EQ(read_file(std::filesystem::path(folder) / "from-norvane.txt"), "mapped\n");

    // A share mounted elsewhere in the session is only taken down when the user says so.
    ASSERT_TRUE(gvfs_shares::mount(OTHER_URI, user, password, 30s));
    ASSERT_EQ(live_now().size(), 2u);
    script->yes_no = {false, true};
    button("global_clear_button")->click();
    ASSERT_EQ(script->shown.size(), 2u);
    EXPECT_EQ(script->shown[1].title, "Global Clear");
    EXPECT_THAT(script->shown[1].text.toStdString(),
                testing::AllOf(HasSubstr("\u2022 \\\\127.0.0.1\\other"),
                               testing::Not(HasSubstr("\\share"))));
    EXPECT_THAT(live_now(), testing::ElementsAre(StartsWith("\u2022 \\\\127.0.0.1\\other")));

    button("global_clear_button")->click();
    EXPECT_EQ(script->shown.size(), 3u);
    EXPECT_TRUE(live_now().empty());
    EXPECT_FALSE(pane_text().contains("Disconnect error"));
}

namespace {

// Four profiles that no mount comes of: a wrong stored password, a user the server does not
// know, a share that does not exist, and a path that names no share. Each names another share:
// GVfs gives requests for one share made at the same time one answer.
class DriveTabOverSambaRefused : public DriveTabOverSamba {
  protected:
    DriveTabOverSambaRefused() {
        vault_text = R"([
    {"letter": "Y", "path": "\\\\127.0.0.1\\share", "user": "tech"},
    {"letter": "X", "path": "\\\\127.0.0.1\\other", "user": "nobody"},
    {"letter": "W", "path": "\\\\127.0.0.1\\nothing-here", "user": "tech"},
    {"letter": "V", "path": "\\\\127.0.0.1", "user": "tech"}
])";
    }
    void SetUp() override {
        DriveTabOverSamba::SetUp();
        ASSERT_TRUE(store_credential("Norvane", SHARE + "|tech", "not the password"));
        ASSERT_TRUE(store_credential("Norvane", OTHER + "|nobody", password));
    }
    void TearDown() override {
        (void)delete_credential("Norvane", SHARE + "|tech");
        (void)delete_credential("Norvane", OTHER + "|nobody");
        DriveTabOverSamba::TearDown();
    }
};

class DriveTabOverSambaRealBoxes : public DriveTabOverSambaRefused {
  protected:
    DriveTabOverSambaRealBoxes() { real_dialogs = true; }
};

}  // namespace

TEST_F(DriveTabOverSambaRefused, ConnectShowsTheRefusalInABoxAndAutoMapWritesALineEach) {
    rows().at(0)->findChild<QPushButton*>("profile_connect")->click();
    ASSERT_TRUE(workers_done());
    ASSERT_TRUE(wait_until([&] { return !script->shown.empty(); }));
    EXPECT_EQ(script->shown[0].kind, "error");
    EXPECT_EQ(script->shown[0].title, "Mapping Error");
    EXPECT_EQ(script->shown[0].text.toStdString(), REFUSED);

    button("auto_map_all_button")->click();
    ASSERT_TRUE(workers_done());
    ASSERT_TRUE(wait_until([&] { return count_of(pane_text(), "Mapping error for ") == 4; }));
    const std::string pane = pane_text().toStdString();
    EXPECT_THAT(pane, HasSubstr("Mapping error for Y: " + REFUSED));
    EXPECT_THAT(pane, HasSubstr("Mapping error for X: " + REFUSED));
    EXPECT_THAT(pane, HasSubstr("Mapping error for W: "));
    EXPECT_THAT(pane, HasSubstr("Mapping error for V: '\\\\127.0.0.1' names no share"));
    EXPECT_EQ(script->shown.size(), 1u);  // silent: no further box
    EXPECT_EQ(count_of(QString::fromStdString(diag()), "ERROR map_single failed"), 5);
    EXPECT_THAT(pane, testing::Not(HasSubstr("not the password")));
    EXPECT_TRUE(live_now().empty());
}

// A mapping's box waits for the user, not the window: other workers' lines keep arriving while
// it is open.
TEST_F(DriveTabOverSambaRealBoxes, LinesKeepComingWhileAMappingBoxIsOpen) {
    // Should a box hold the window after all, it is closed in the end so the test can fail.
    QTimer::singleShot(60000, window, [] {
        if (QWidget* modal = QApplication::activeModalWidget()) modal->close();
    });
    rows().at(0)->findChild<QPushButton*>("profile_connect")->click();
    ASSERT_TRUE(workers_done());
    QMessageBox* box = nullptr;
    ASSERT_TRUE(wait_until([&] {
        box = window->findChild<QMessageBox*>();
        return box && box->isVisible();
    }));
    EXPECT_EQ(box->windowTitle(), "Mapping Error");

    button("auto_map_all_button")->click();
    ASSERT_TRUE(workers_done());
    EXPECT_TRUE(wait_until([&] { return count_of(pane_text(), "Mapping error for ") == 4; }));
    ASSERT_TRUE(box->isVisible());
    box->accept();
}

// The "Vantrel" tab in the real window, offscreen, with its passwords in a real gnome-keyring
// (the test runs inside a private D-Bus session). Here the tab is told it cannot connect shares,
// as on a system without them; mounting real shares is drive_tab_samba_test.cpp's.
#include <QDir>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTabWidget>
#include <QTimer>

#include <gmock/gmock.h>

#include <filesystem>
#include <stdexcept>
#include <system_error>

#include "app/theme.h"
#include "common/diagnostic_log.h"
#include "core/capabilities.h"
#include "core/credential_store.h"
#include "support/file_attribute.h"
#include "support/window_fixture.h"
#include "support/window_parts.h"

using testing::ElementsAre;
using testing::HasSubstr;

namespace {

const std::string MISSING = "the Windows networking extension is missing on this system";
const std::string NO_WINDOWS_MAPPING = MISSING + ".";

int count_of(const QString& text, const QString& part) {
    return static_cast<int>(text.count(part));
}

class DriveTab : public WindowTest {
  protected:
    void SetUp() override {
        Capabilities caps;
        caps.has_fallback_store = true;
        caps.has_share_mapping = false;
        caps.share_mapping_missing = MISSING;
        caps.has_startup_registration = startup_registration;
        set_capabilities(caps);
        ASSERT_TRUE(diag_log().open(work_dir.path() / "norvane.log", 1'000'000, 3));
        if (vault_text) write_file(vault_path(), *vault_text);
        WindowTest::SetUp();
    }
    void TearDown() override {
        WindowTest::TearDown();
        diag_log().close();
        set_capabilities({});
    }

    std::filesystem::path vault_path() const { return work_dir.path() / "network_vault.json"; }
    std::string vault() const { return read_text(vault_path()); }
    std::string diag() const { return read_text(work_dir.path() / "norvane.log"); }

    std::vector<QFrame*> rows() const {
        std::vector<QFrame*> out;
        for (QFrame* row : parts(window).list_frame()->findChildren<QFrame*>("profile_row"))
            if (row->isVisibleTo(parts(window).list_frame())) out.push_back(row);
        return out;
    }
    QStringList row_texts() const {
        QStringList out;
        for (QFrame* row : rows())
            out << row->findChild<QLabel*>("profile_letter")->text() + " " +
                       row->findChild<QLabel*>("profile_path")->text();
        return out;
    }
    std::vector<QLabel*> live_lines() const {
        auto lines = parts(window).status_frame()->findChildren<QLabel*>("live_line");
        return {lines.begin(), lines.end()};
    }
    QPushButton* button(const char* name) const {
        auto* b = window->findChild<QPushButton*>(name);
        if (!b) throw std::runtime_error(std::string("no button ") + name);
        return b;
    }
    void add(const QString& letter, const QString& path, const QString& user, const QString& pass) {
        parts(window).ent_letter()->setText(letter);
        parts(window).ent_path()->setText(path);
        parts(window).ent_user()->setText(user);
        parts(window).ent_pass()->setText(pass);
        button("save_map_button")->click();
    }
    void click_in_row(int row, const char* name) {
        rows().at(static_cast<std::size_t>(row))->findChild<QPushButton*>(name)->click();
        pump_for(20);  // the old rows go once the click has been handled
    }
    bool workers_done() { return parts(window).workers().wait_idle(std::chrono::seconds(10)); }

    bool startup_registration = true;
    std::optional<std::string> vault_text;
};

const std::string THREE_PROFILES = R"([
    {"letter": "Z", "path": "\\\\fs01\\projects", "user": "zo\u00eb"},
    {"letter": "Y", "path": "\\\\nas\\backup", "user": ""},
    {"letter": null, "path": "\\\\printsrv\\drivers", "user": "svc"}
])";

class DriveTabWithVault : public DriveTab {
  protected:
    DriveTabWithVault() { vault_text = THREE_PROFILES; }
};

const std::string BOM_VAULT =
    "\xEF\xBB\xBF[{\"letter\": \"Z\", \"path\": \"\\\\\\\\a\\\\b\", \"user\": \"u\"}]";

class DriveTabUnreadableVault : public DriveTab {
  protected:
    DriveTabUnreadableVault() { vault_text = BOM_VAULT; }
};

class DriveTabAtLogon : public DriveTabWithVault {
  protected:
    DriveTabAtLogon() { map_drives_at_start = true; }
};

class DriveTabWithoutThreads : public DriveTabWithVault {
  protected:
    DriveTabWithoutThreads() {
        start_thread = [](std::function<void()>, std::size_t) {
            throw std::system_error(
                std::make_error_code(std::errc::resource_unavailable_try_again));
        };
    }
};

}  // namespace

TEST_F(DriveTabWithVault, TheTabStandsAsLaidOutAndSaysWhatThisSystemLacks) {
    EXPECT_EQ(parts(window).master_tabs()->indexOf(parts(window).drive_tab()), 1);
    EXPECT_THAT(row_texts(), ElementsAre("Z: \\\\fs01\\projects", "Y: \\\\nas\\backup",
                                         "?: \\\\printsrv\\drivers"));
    const struct {
        QLineEdit* entry;
        const char* placeholder;
        int width;
    } entries[] = {{parts(window).ent_letter(), "Z", 50},
                   {parts(window).ent_path(), "\\\\Server\\Path", 260},
                   {parts(window).ent_user(), "User", 120},
                   {parts(window).ent_pass(), "Pass", 120}};
    for (const auto& e : entries) {
        EXPECT_EQ(e.entry->placeholderText(), e.placeholder);
        EXPECT_EQ(e.entry->width(), e.width);
    }
    EXPECT_EQ(parts(window).ent_pass()->echoMode(), QLineEdit::Password);
    EXPECT_EQ(parts(window).status_frame()->height(), 150);
    EXPECT_EQ(parts(window).drive_footer()->height(), 60);
    QStringList titles;
    for (QLabel* label : parts(window).drive_tab()->findChildren<QLabel*>())
        titles << label->text();
    EXPECT_THAT(titles,
                testing::IsSupersetOf({"Quick Add Network Share", "Live Network Connections",
                                       "Vault: Saved Profiles"}));
    EXPECT_EQ(button("save_map_button")->text(), "Save && Map Connection");
    EXPECT_EQ(button_colour(button("global_clear_button")), palette::DESTRUCTIVE);
    EXPECT_EQ(button_colour(button("startup_button")), palette::NEUTRAL);
    EXPECT_EQ(button_colour(rows()[0]->findChild<QPushButton*>("profile_delete")),
              palette::DELETE_ENTRY);

    ASSERT_TRUE(wait_until([&] { return live_lines().size() == 1; }));
    EXPECT_EQ(live_lines()[0]->text(),
              "Drive mapping features are unavailable: the Windows networking extension is missing "
              "on this system.");
    EXPECT_THAT(live_lines()[0]->styleSheet().toStdString(), HasSubstr(palette::NOTICE));

    window->show();
    parts(window).master_tabs()->setCurrentWidget(parts(window).drive_tab());
    pump_for(100);
    const QString dir = TEST_ARTIFACT_DIR;
    ASSERT_TRUE(QDir().mkpath(dir));
    ASSERT_TRUE(window->grab().save(dir + "/drive_tab.png"));
}

TEST_F(DriveTab, AnAddWithoutLetterOrPathIsRefusedAndChangesNothing) {
    for (const auto& [letter, path] :
         {std::pair<QString, QString>{"", "\\\\fs\\share"}, {"Z", ""}, {"", ""}}) {
        add(letter, path, "bob", "pw-never-kept");
        ASSERT_FALSE(script->shown.empty());
        EXPECT_EQ(script->shown.back().title, "Input");
        EXPECT_EQ(script->shown.back().text, "Please provide at least a drive letter and path.");
    }
    EXPECT_EQ(script->shown.size(), 3u);
    EXPECT_TRUE(rows().empty());
    EXPECT_FALSE(std::filesystem::exists(vault_path()));
    EXPECT_EQ(get_credential("Norvane", "\\\\fs\\share|bob"), std::nullopt);
    EXPECT_EQ(parts(window).workers().live(), 0);
}

TEST_F(DriveTab, AnAddKeepsThePasswordOnlyInTheStoreAndMappingSaysItIsUnavailable) {
    const std::string password = "s3cret-Pa55-\u00e9";
    add("z", "\\\\fs01\\Zo\u00eb's share", "zo\u00eb", QString::fromStdString(password));
    EXPECT_EQ(parts(window).ent_pass()->text().toStdString(),
              password);                  // the entries keep their text
    add(" ", "\\\\nas\\public", "", "");  // a space is a letter; no password stores nothing
    ASSERT_TRUE(workers_done());

    EXPECT_THAT(row_texts(), ElementsAre("Z: \\\\fs01\\Zo\u00eb's share", " : \\\\nas\\public"));
    EXPECT_EQ(vault(),
              "[\n"
              "    {\n"
              "        \"letter\": \"Z\",\n"
              "        \"path\": \"\\\\\\\\fs01\\\\Zo\\u00eb's share\",\n"
              "        \"user\": \"zo\\u00eb\"\n"
              "    },\n"
              "    {\n"
              "        \"letter\": \" \",\n"
              "        \"path\": \"\\\\\\\\nas\\\\public\",\n"
              "        \"user\": \"\"\n"
              "    }\n"
              "]");
    EXPECT_EQ(get_credential("Norvane", "\\\\fs01\\Zo\u00eb's share|zo\u00eb"), password);
    EXPECT_EQ(get_credential("Norvane", "\\\\nas\\public|"), std::nullopt);
    ASSERT_TRUE(wait_until([&] { return count_of(pane_text(), "Cannot map ") == 2; }));
    EXPECT_EQ(count_of(pane_text(), QString::fromStdString("Cannot map Z: " + NO_WINDOWS_MAPPING)),
              1);
    EXPECT_EQ(count_of(pane_text(), QString::fromStdString("Cannot map  : " + NO_WINDOWS_MAPPING)),
              1);
    EXPECT_TRUE(script->shown.empty());  // no box: not from a worker, not at all

    // The password is in no file of the working folder and in neither log.
    for (const auto& file : std::filesystem::recursive_directory_iterator(work_dir.path()))
        if (file.is_regular_file()) {
            EXPECT_THAT(read_file(file.path()), testing::Not(HasSubstr("s3cret"))) << file.path();
        }
    EXPECT_FALSE(pane_text().contains("s3cret"));
    ASSERT_TRUE(delete_credential("Norvane", "\\\\fs01\\Zo\u00eb's share|zo\u00eb"));
}

TEST_F(DriveTab, TwoIdenticalProfilesShareOnePasswordThatEitherDeleteRemoves) {
    add("Q", "\\\\fs\\same", "bob", "shared-pw");
    add("Q", "\\\\fs\\same", "bob", "shared-pw");
    ASSERT_TRUE(workers_done());
    ASSERT_EQ(rows().size(), 2u);
    EXPECT_EQ(count_of(QString::fromStdString(vault()), "\"letter\": \"Q\""), 2);
    EXPECT_EQ(get_credential("Norvane", "\\\\fs\\same|bob"), "shared-pw");

    click_in_row(1, "profile_delete");
    EXPECT_EQ(rows().size(), 1u);
    EXPECT_EQ(count_of(QString::fromStdString(vault()), "\"letter\": \"Q\""), 1);
    EXPECT_EQ(get_credential("Norvane", "\\\\fs\\same|bob"), std::nullopt);

    click_in_row(0, "profile_delete");
    EXPECT_TRUE(rows().empty());
    EXPECT_EQ(vault(), "[]");
    EXPECT_TRUE(script->shown.empty());
}

TEST_F(DriveTabUnreadableVault, IsKeptAsideBeforeTheFirstSave) {
    EXPECT_TRUE(rows().empty());
    EXPECT_EQ(count_of(QString::fromStdString(diag()), "ERROR load_config failed"), 1);

    add("X", "\\\\fs\\new", "", "");
    add("W", "\\\\fs\\newer", "", "");
    ASSERT_TRUE(workers_done());
    std::vector<std::filesystem::path> kept;
    for (const auto& file : std::filesystem::directory_iterator(work_dir.path()))
        if (file.path().filename().string().starts_with("network_vault.json.bad-"))
            kept.push_back(file.path());
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_EQ(read_file(kept[0]), BOM_VAULT);
    EXPECT_EQ(count_of(pane_text(), " could not be read at start-up; it was kept as "), 1);
    EXPECT_TRUE(pane_text().contains(QString::fromStdString(kept[0].filename().string())));
    EXPECT_EQ(count_of(QString::fromStdString(vault()), "\"letter\""), 2);
}

// Nothing can be created in an immutable folder, even by root, while the files already there
// can still be written.
std::string set_immutable(const std::filesystem::path& folder, bool on) {
    return set_file_attribute(folder, FS_IMMUTABLE_FL, on);
}

TEST_F(DriveTabWithVault, AFailedSaveSaysSoAndLeavesTheOldFileAsItWas) {
    // No temporary file can be made beside the vault; the log, already there, still takes records.
    if (const auto reason = set_immutable(work_dir.path(), true); !reason.empty())
        GTEST_SKIP() << "cannot make the folder immutable here: " << reason;
    struct Unlock {
        std::filesystem::path folder;
        ~Unlock() { set_immutable(folder, false); }
    } unlock{work_dir.path()};
    add("V", "\\\\fs\\extra", "", "");
    ASSERT_TRUE(workers_done());
    ASSERT_TRUE(wait_for_text("Save config error."));
    EXPECT_EQ(read_file(vault_path()), THREE_PROFILES);
    EXPECT_EQ(rows().size(), 4u);  // the list keeps the change
    EXPECT_THAT(diag(), HasSubstr("ERROR save_config failed"));
    EXPECT_THAT(diag(), HasSubstr("cannot create '"));
}

// Global Clear goes to the system whether or not mapping is possible: with nothing mounted in
// this session it has nothing to ask and nothing to say.
TEST_F(DriveTabWithVault, GlobalClearWithNothingMountedShowsNothing) {
    button("global_clear_button")->click();
    EXPECT_TRUE(script->shown.empty());
    EXPECT_FALSE(pane_text().contains("Disconnect error"));
}

TEST_F(DriveTabAtLogon, MapsEveryProfileOnceTheWindowIsUp) {
    // Three workers, each line posted to the UI thread in its own time.
    ASSERT_TRUE(wait_until([&] { return count_of(pane_text(), "Cannot map ") == 3; }));
    ASSERT_TRUE(workers_done());
    for (const char* letter : {"Z", "Y", "?"})
        EXPECT_EQ(count_of(pane_text(), QString("Cannot map %1: ").arg(letter)), 1) << letter;
    EXPECT_TRUE(script->shown.empty());
}

namespace {

class DriveTabWithoutStartup : public DriveTab {
  protected:
    DriveTabWithoutStartup() { startup_registration = false; }
};

std::filesystem::path autostart_file() {
    return std::filesystem::path(std::getenv("XDG_CONFIG_HOME")) / "autostart" / "norvane.desktop";
}

// Runs desktop-file-validate on `file`; its complaints, empty when there are none.
std::string validator_complaints(const std::filesystem::path& file) {
    const std::string command = "desktop-file-validate '" + file.string() + "' 2>&1";
    std::string out;
    if (FILE* pipe = popen(command.c_str(), "r")) {
        char buffer[512];
        while (std::fgets(buffer, sizeof buffer, pipe)) out += buffer;
        if (pclose(pipe) != 0 && out.empty()) out = "desktop-file-validate failed";
    } else {
        out = "cannot run desktop-file-validate";
    }
    return out;
}

}  // namespace

TEST_F(DriveTabWithoutStartup, TheWarningComesInsteadOfTheQuestion) {
    button("startup_button")->click();
    ASSERT_EQ(script->shown.size(), 1u);
    EXPECT_EQ(script->shown[0].kind, "warn");
    EXPECT_EQ(script->shown[0].title, "Startup");
    EXPECT_EQ(script->shown[0].text,
              "Startup configuration needs access to the Windows registry, which is missing on "
              "this system.");
    EXPECT_FALSE(std::filesystem::exists(autostart_file()));
}

TEST_F(DriveTab, YesWritesTheAutostartEntryOnceAndNoRemovesIt) {
    ASSERT_NE(std::getenv("XDG_CONFIG_HOME"), nullptr) << "runs inside with_keyring.sh";
    // The working folder's name has what an Exec line must quote.
    const auto folder = work_dir.path() / "Net $Tools \\ 100%";
    std::filesystem::create_directories(folder);
    std::filesystem::current_path(folder);
    struct Back {
        std::filesystem::path to;
        ~Back() { std::filesystem::current_path(to); }
    } back{work_dir.path()};
    script->yes_no = {true, true, false, false};
    button("startup_button")->click();
    button("startup_button")->click();
    ASSERT_EQ(script->shown.size(), 2u);  // the questions only
    EXPECT_EQ(script->shown[0].title, "Startup");
    EXPECT_EQ(script->shown[0].text, "Enable automatic mapping when you log in?");
    ASSERT_TRUE(std::filesystem::exists(autostart_file()));
    EXPECT_EQ(validator_complaints(autostart_file()), "");
    const std::string entry = read_text(autostart_file());
    EXPECT_THAT(entry,
                HasSubstr("\nExec=\"" + std::filesystem::canonical("/proc/self/exe").string() +
                          "\" --autostart --folder \""));
    EXPECT_THAT(entry, HasSubstr("/Net \\\\$Tools \\\\\\\\ 100%%\"\n"));

    button("startup_button")->click();
    EXPECT_FALSE(std::filesystem::exists(autostart_file()));
    button("startup_button")->click();  // nothing there: nothing to say
    EXPECT_EQ(script->shown.size(), 4u);
    EXPECT_THAT(diag(), testing::Not(HasSubstr("unregister_startup failed")));
}

TEST_F(DriveTab, AnAutostartEntryThatCannotBeWrittenIsAnErrorAndAFailedRemovalOnlyARecord) {
    // The autostart folder's parent is a file: nothing can be made or removed under it.
    const std::string config = std::getenv("XDG_CONFIG_HOME");
    const auto blocker = work_dir.path() / "not-a-folder";
    write_file(blocker, "x");
    setenv("XDG_CONFIG_HOME", blocker.c_str(), 1);
    script->yes_no = {true, false};
    button("startup_button")->click();
    button("startup_button")->click();
    setenv("XDG_CONFIG_HOME", config.c_str(), 1);
    ASSERT_EQ(script->shown.size(), 3u);
    EXPECT_EQ(script->shown[1].kind, "error");
    EXPECT_EQ(script->shown[1].title, "Startup Error");
    EXPECT_THAT(script->shown[1].text.toStdString(),
                testing::AllOf(HasSubstr("cannot create '" + blocker.string() + "/autostart'"),
                               HasSubstr("Not a directory")));
    EXPECT_THAT(diag(), HasSubstr("ERROR unregister_startup failed"));
}

TEST_F(DriveTab, TheRefreshCycleEndsWhenTheProgramStopsRunning) {
    const auto line = [&] { return live_lines().size() == 1 ? live_lines()[0]->text() : ""; };
    ASSERT_TRUE(wait_until([&] { return line().endsWith("on this system."); }));
    Capabilities caps = capabilities();
    caps.share_mapping_missing = "a reason a refresh would show";
    set_capabilities(caps);
    parts(window).running() = false;
    window->start_drive_auto_refresh();
    pump_for(50);
    EXPECT_TRUE(line().endsWith("on this system."));
    parts(window).running() = true;
    window->start_drive_auto_refresh();
    EXPECT_TRUE(wait_until([&] { return line().endsWith("a reason a refresh would show."); }));
}

TEST_F(DriveTabWithoutThreads, AutoMapSaysWhichProfileGotNoWorker) {
    button("auto_map_all_button")->click();
    for (const char* letter : {"Z", "Y", "?"})
        EXPECT_EQ(count_of(pane_text(), QString("Auto-map error for %1: ").arg(letter)), 1)
            << letter;
}

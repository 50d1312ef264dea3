#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"
#include "drives/drive_vault.h"

// What the drive tab asks of the system, one call each, so the window stays a thin layer over
// them. Windows connects shares as network drives (WNet) and starts programs at logon from the
// current user's Run key; Linux mounts them through GVfs, as the desktop's file manager does,
// and starts programs at logon from an XDG autostart entry. One implementation file per system.

// Looks a stored password up by its key ("{path}|{user}"); nullopt when none is stored.
using PasswordLookup = std::function<std::optional<std::string>(const std::string& key)>;

// The password a mapping uses: the stored one when it is there and not empty, else the
// profile's own (empty once the profile has been added), else empty.
std::string mapping_password(const DriveProfile& profile, const PasswordLookup& lookup);

// Connects the profile's share with its user name and the password above. Windows: to
// "{letter}:", both texts passed as they are (empty ones as empty strings), flags 0; a refusal's
// message is Windows' own description of it with the error code. Linux: mounts
// smb://server/share through GVfs, answering its password request and never asking anyone; a
// refusal's message is GVfs's reason.
// Linux refuses first, with Windows' own words, a letter Windows would refuse: see
// letter_refusal (`vault`: the saved profiles, whose letters label the shares mounted now).
Status map_profile(const DriveProfile& profile, const PasswordLookup& lookup,
                   const std::vector<DriveProfile>& vault = {});

// Whether a profile's letter is one Windows can give: exactly one of A-Z.
bool valid_drive_letter(const std::optional<std::string>& letter);

// Windows' words for a drive letter it refuses.
inline constexpr std::string_view DEVICE_NAME_INVALID =
    "The specified device name is invalid. (error 1200)";
inline constexpr std::string_view DEVICE_NAME_IN_USE =
    "The local device name is already in use. (error 85)";

// Why `profile` cannot take its letter where shares are labelled by profile letters (Linux):
// a letter that is not one of A-Z (DEVICE_NAME_INVALID), or one that labels another share
// connected now, `connected` being the shares ("\\server\share") and `vault` the saved profiles
// (DEVICE_NAME_IN_USE). Success when it can; its own share connected already is no refusal.
Status letter_refusal(const DriveProfile& profile, const std::vector<std::string>& connected,
                      const std::vector<DriveProfile>& vault);

// One connected share.
struct LiveConnection {
    std::string root;    // Windows: "Z:\"; Linux: the letter of a saved profile for the share
                         // ("Z:"), empty when no profile names it
    std::string remote;  // "\\server\share", as the system gives it
    std::string folder;  // Linux: where programs find it; empty on Windows or without FUSE
};

// Every share connected now. Windows: each logical drive that is a network connection, in
// Windows' (alphabetical) order, local drives left out. Linux: every SMB share mounted in this
// session, labelled with the letter of the first of `profiles` that names it (a profile of a
// folder inside the share names the share), in the order of their letters as on Windows, the
// shares no profile names after them.
Result<std::vector<LiveConnection>> live_connections(const std::vector<DriveProfile>& profiles);

// The live list's line for a connection: "• Z:\ -> \\server\share" on Windows, "• Z: ->
// \\server\share (at /run/user/1000/gvfs/...)" on Linux, "• \\server\share (at ...)" for a
// share no profile names.
std::string live_connection_line(const LiveConnection& connection);

// Whether two share paths name the same share: their "\\server\share" parts (a path may go on
// into a folder of the share) compared without regard to case (as Windows and Samba name
// shares) or trailing backslashes.
bool same_share(std::string_view a, std::string_view b);
// Whether one of `paths` names `share`.
bool names_share(const std::vector<std::string>& paths, std::string_view share);

// What "Global Clear" takes down besides the shares this program connected (`made`, their
// paths): the others it would take down too, to be asked about first. Windows hands the clear
// to "net use * /delete /yes", which takes every connection without a list: none to ask about.
Result<std::vector<LiveConnection>> others_to_clear(const std::vector<std::string>& made);

// "Global Clear": Windows runs "net use * /delete /yes" and waits for it, every connection of
// the user going; Linux unmounts the SMB shares of `made` and, with `with_others`, every other
// SMB share of the session. One line per failure (empty when none); a failure of the whole
// ("net" could not be started, GVfs is not running) is the only line.
std::vector<std::string> clear_connections(const std::vector<std::string>& made, bool with_others);

// The current user's Run key and the argument a start through it carries, so that the start at
// logon maps the saved profiles.
inline constexpr std::string_view RUN_KEY = "Software\\Microsoft\\Windows\\CurrentVersion\\Run";
inline constexpr std::string_view AUTOSTART_ARGUMENT = "--autostart";

// The question "Startup Configuration" asks: "Enable automatic mapping when Windows starts?" on
// Windows, "... when you log in?" on Linux.
extern const std::string_view STARTUP_QUESTION;

// Names the folder a logon start works in: Windows starts Run entries in its own folder
// (normally %WINDIR%\System32), where no vault, log or reports folder of the user's is.
inline constexpr std::string_view FOLDER_ARGUMENT = "--folder";

// The Run value's data: the program's path in double quotes, the start-up argument, then
// --folder and `folder` (quoted as the command line needs it).
std::string startup_command(const std::string& program_path, const std::string& folder);

// The XDG autostart entry that starts `program_path` at logon the same way: a desktop entry
// whose Exec line quotes both paths as freedesktop.org's desktop entry format asks. Nullopt for a
// path that no Exec line can hold (a line break or another control character in it).
std::optional<std::string> autostart_entry(const std::string& app_name,
                                           const std::string& program_path,
                                           const std::string& folder);

// Has the system start `program_path` at logon with the start-up argument and `folder`:
// Windows sets the Run value `name` to startup_command(); Linux writes the autostart entry
// "{name in lower case}.desktop" in $XDG_CONFIG_HOME/autostart (else ~/.config/autostart).
// Earlier data is replaced.
Status register_startup(const std::string& name, const std::string& program_path,
                        const std::string& folder);
// The folder a start is to work in: the value after --folder among `args` (the arguments after
// the program's name); nullopt when none is named.
std::optional<std::string> startup_folder(const std::vector<std::string>& args);
// Undoes register_startup; a registration that is not there is no failure.
Status unregister_startup(const std::string& name);

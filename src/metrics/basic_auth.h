#pragma once

#include <map>
#include <mutex>
#include <set>
#include <string>
#include <string_view>

// The users a web-config's basic_auth_users lets in, each with a bcrypt hash of its password.
// A password is checked against its hash once; what passed is remembered (as a SHA-256 of user
// and password, never the password), so a scraper that asks every few seconds does not pay
// bcrypt's cost each time. A name that is not listed costs as much as one that is, so the time
// an answer takes tells nothing of which names exist.
class BasicAuthUsers {
  public:
    explicit BasicAuthUsers(std::map<std::string, std::string> users);

    bool empty() const { return users_.empty(); }
    std::size_t size() const { return users_.size(); }

    // Whether an Authorization field's value ("Basic " and base64 of "user:password") names a
    // listed user with the right password. Safe from any thread.
    bool admits(std::string_view authorization);

  private:
    std::map<std::string, std::string> users_;
    std::mutex mutex_;
    std::set<std::string> passed_;  // digests of user and password that were let in
};

// "user:password" from the value of an Authorization field of the Basic scheme; false for any
// other scheme or a value that is not base64 of a text with a colon.
bool decode_basic_credentials(std::string_view authorization, std::string& user,
                              std::string& password);

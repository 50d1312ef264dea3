// Web-config files as Prometheus' exporters write them, the bcrypt check of their passwords and
// the Basic credentials a scraper sends. Runs on Linux and under Wine.
#include <gmock/gmock.h>

#include "common/text.h"
#include "metrics/basic_auth.h"
#include "metrics/password_hash.h"
#include "metrics/web_config.h"
#include "support/temp_dir.h"

using testing::HasSubstr;

namespace {

// Password "U*U" at cost 5: a vector of the bcrypt reference implementation's own tests.
const std::string HASH = "$2a$05$CCCCCCCCCCCCCCCCCCCCC.E5YPO9kmyuRGyh0XouQYb4YMJKvyOeW";

}  // namespace

TEST(WebConfig, ReadsTlsAndUsersWithFileNamesBesideTheFile) {
    const std::string text =
        "# the exporters' format\n"
        "tls_server_config:\n"
        "  cert_file: tls/server.crt\n"
        "  key_file: /etc/norvane/server.key\n"
        "  client_auth_type: RequireAndVerifyClientCert\n"
        "  client_ca_file: ca.crt\n"
        "  min_version: TLS13\n"
        "http_server_config:\n"
        "  http2: false\n"
        "basic_auth_users:\n"
        "  prometheus: " +
        HASH + "\n  'second one': '" + HASH + "'\n";
    const auto config = parse_web_config(text, "conf");
    ASSERT_TRUE(config) << config.error();
    ASSERT_TRUE(config->tls);
    EXPECT_EQ(config->tls->cert_file, path_utf8(utf8_path("conf") / "tls/server.crt"));
    EXPECT_EQ(config->tls->key_file, "/etc/norvane/server.key");
    EXPECT_EQ(config->tls->client_ca_file, path_utf8(utf8_path("conf") / "ca.crt"));
    EXPECT_EQ(config->tls->client_auth, ClientAuth::RequireAndVerifyClientCert);
    EXPECT_EQ(config->tls->min_version, TlsVersion::Tls13);
    EXPECT_EQ(config->users.size(), 2u);
    EXPECT_EQ(config->users.at("second one"), HASH);

    // Nothing asked: plain HTTP, no login; the same for fields left empty.
    for (const char* empty : {"", "# nothing\n", "tls_server_config:\nbasic_auth_users:\n"}) {
        const auto none = parse_web_config(empty, "");
        ASSERT_TRUE(none) << empty << ": " << none.error();
        EXPECT_FALSE(none->tls);
        EXPECT_TRUE(none->users.empty());
    }
    // The default floor is TLS 1.2.
    const auto plain = parse_web_config("tls_server_config: {cert_file: a, key_file: b}", "");
    ASSERT_TRUE(plain) << plain.error();
    EXPECT_EQ(plain->tls->min_version, TlsVersion::Tls12);
    EXPECT_EQ(plain->tls->client_auth, ClientAuth::NoClientCert);
}

TEST(WebConfig, RefusesWhatItWouldNotServeAsWritten) {
    const std::string tls = "tls_server_config:\n  cert_file: a\n  key_file: b\n";
    const struct {
        std::string text;
        const char* says;
    } cases[] = {
        {"tls_server_config:\n  cert_file: a\n", "needs both cert_file and key_file (line 2)"},
        {tls + "  cipher_suites: [TLS_AES_128_GCM_SHA256]\n",
         "tls_server_config.cipher_suites is not supported here"},
        {tls + "  certfile: c\n", "unknown field tls_server_config.certfile (line 4)"},
        {tls + "  client_ca_file: ca\n", "client_auth_type does not check client certificates"},
        {tls + "  client_auth_type: VerifyClientCertIfGiven\n", "needs client_ca_file"},
        {tls + "  client_auth_type: Always\n", "client_auth_type 'Always' is none of"},
        {tls + "  min_version: TLS14\n", "min_version 'TLS14' is none of TLS10"},
        {tls + "  min_version: TLS13\n  max_version: TLS12\n", "max_version is below min_version"},
        {"basic_auth_users:\n  alice: secret\n", "the password of 'alice' is not a bcrypt hash"},
        {"basic_auth_users:\n  alice: "
         "$2x$05$CCCCCCCCCCCCCCCCCCCCC.E5YPO9kmyuRGyh0XouQYb4YMJKvyOeW\n",
         "not a bcrypt hash"},
        {"basic_auth_users:\n  'a:b': " + HASH + "\n", "neither empty nor hold ':'"},
        {"basic_auth_users:\n  alice: " + HASH + "\n  alice: " + HASH + "\n",
         "'alice' is given twice in basic_auth_users (line 3)"},
        {"basic_auth_users:\n  - alice\n", "basic_auth_users must be a list of fields"},
        {"http_server_config:\n  headers: {X-Frame-Options: deny}\n",
         "http_server_config.headers is not supported here"},
        {"tls_config:\n  cert_file: a\n", "unknown field tls_config (line 1)"},
        {"tls_server_config: [a\n", "(line 2)"},
        {"just text\n", "the web-config must be a list of fields"},
    };
    for (const auto& c : cases) {
        const auto config = parse_web_config(c.text, "");
        ASSERT_FALSE(config) << c.text;
        EXPECT_THAT(config.error(), HasSubstr(c.says)) << c.text;
    }
}

TEST(WebConfig, AFileThatCannotBeReadSaysWhyWithItsName) {
    TempDir dir;
    const auto missing = read_web_config(path_utf8(dir.path() / "web.yml"));
    ASSERT_FALSE(missing);
    EXPECT_THAT(missing.error(), HasSubstr("web.yml"));
    write_file(dir.path() / "web.yml", "basic_auth_users:\n  bob: nothing\n");
    const auto bad = read_web_config(path_utf8(dir.path() / "web.yml"));
    ASSERT_FALSE(bad);
    EXPECT_THAT(bad.error(), HasSubstr("web.yml': basic_auth_users: the password of 'bob'"));
}

TEST(PasswordHash, ChecksBcryptHashesOfEveryPrefixTheToolsMake) {
    const struct {
        const char* hash;
        const char* password;
    } made[] = {
        // The reference implementation's vectors ($2a$).
        {"$2a$05$CCCCCCCCCCCCCCCCCCCCC.E5YPO9kmyuRGyh0XouQYb4YMJKvyOeW", "U*U"},
        {"$2a$05$CCCCCCCCCCCCCCCCCCCCC.VGOzA784oUp/Z0DY336zx7pLYAy0lwK", "U*U*"},
        {"$2a$05$XXXXXXXXXXXXXXXXXXXXXOAcXxm9kjPGEMsLznoKqmqw7tc8WCx4a", "U*U*U"},
        // Only the first 72 bytes count.
        {"$2a$05$abcdefghijklmnopqrstuu5s2v8.iXieOjg/.AySBTTZIIVFJeBui",
         "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789chars after 72 "
         "are ignored"},
        // htpasswd -nbBC 5 "" 'correct horse' ($2y$), and $2b$ of a UTF-8 password and of "".
        {"$2y$05$HeGq3DVOJqxQXD3XemUMlOKSzoz8bC8xqNwhewshMZ9ble8l8bnK.", "correct horse"},
        {"$2b$05$abcdefghijklmnopqrstuuB0NbLiezDN5542nGUhB5y.cOd8eMSGe",
         "na\xc3\xafve \xd0\xbf\xd0\xb0\xd1\x80\xd0\xbe\xd0\xbb\xd1\x8c"},
        {"$2b$05$CCCCCCCCCCCCCCCCCCCCC.7uG0VCzI2bS7j6ymqJi9CdcdxiRTWNy", ""},
    };
    for (const auto& m : made) {
        EXPECT_TRUE(is_bcrypt_hash(m.hash)) << m.hash;
        EXPECT_TRUE(bcrypt_matches(m.password, m.hash)) << m.hash;
        std::string wrong = "x";
        wrong += m.password;
        EXPECT_FALSE(bcrypt_matches(wrong, m.hash)) << m.hash;
    }
    EXPECT_FALSE(bcrypt_matches(std::string("U*U\0x", 5), HASH));  // no NUL byte cuts it short
    EXPECT_FALSE(bcrypt_matches("U*U", "$1$salt$notbcrypt"));
    EXPECT_FALSE(bcrypt_matches("U*U", ""));
}

TEST(BasicAuth, LetsInListedUsersWithTheirPasswordAndNoOneElse) {
    std::string user, password;
    const struct {
        const char* field;
        bool read;
        const char* user;
        const char* password;
    } fields[] = {
        {"Basic cHJvbTpVKlU=", true, "prom", "U*U"},
        {"basic   cHJvbTpVKlU=  ", true, "prom", "U*U"},
        {"Basic cHJvbTphOmI=", true, "prom", "a:b"},  // the first colon splits
        {"Basic OnB3", true, "", "pw"},
        {"Basic cHJvbQ==", false, "", ""},       // no colon
        {"Bearer cHJvbTpVKlU=", false, "", ""},  // another scheme
        {"Basic cHJvbTpVKlU", false, "", ""},    // not base64 (length)
        {"Basic cHJv!TpVKlU=", false, "", ""},   // not base64 (a character)
        {"Basic", false, "", ""},
    };
    for (const auto& f : fields) {
        ASSERT_EQ(decode_basic_credentials(f.field, user, password), f.read) << f.field;
        if (!f.read) continue;
        EXPECT_EQ(user, f.user) << f.field;
        EXPECT_EQ(password, f.password) << f.field;
    }

    BasicAuthUsers users({{"prom", HASH}});
    EXPECT_TRUE(users.admits("Basic cHJvbTpVKlU="));   // prom:U*U
    EXPECT_TRUE(users.admits("Basic cHJvbTpVKlU="));   // again, remembered
    EXPECT_FALSE(users.admits("Basic cHJvbTpVKlUq"));  // prom:U*U*
    EXPECT_FALSE(users.admits("Basic UFJPTTpVKlU="));  // PROM:U*U: names are exact
    EXPECT_FALSE(users.admits("Basic b3RoZXI6VSpV"));  // other:U*U
    EXPECT_FALSE(users.admits(""));
}

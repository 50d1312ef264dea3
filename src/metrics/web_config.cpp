#include "metrics/web_config.h"

#include <yaml.h>

#include <filesystem>
#include <memory>
#include <set>

#include "common/input_file.h"
#include "common/text.h"

namespace {

struct ConfigError {
    std::string message;
};

// The document's nodes, read as a web-config's mappings and scalars.
class Document {
  public:
    explicit Document(yaml_document_t& document) : document_(document) {}

    yaml_node_t* node(int index) const { return yaml_document_get_node(&document_, index); }

    static int line_of(const yaml_node_t* node) {
        return static_cast<int>(node->start_mark.line) + 1;
    }

    static std::string where(const yaml_node_t* node) {
        return " (line " + std::to_string(line_of(node)) + ")";
    }

    std::string scalar(const yaml_node_t* node, const std::string& field) const {
        if (node->type != YAML_SCALAR_NODE)
            throw ConfigError{field + " must be a single value" + where(node)};
        return std::string(reinterpret_cast<const char*>(node->data.scalar.value),
                           node->data.scalar.length);
    }

    // A field written with nothing after its colon, which YAML reads as null.
    static bool is_null(const yaml_node_t* node) {
        if (node->type != YAML_SCALAR_NODE || node->data.scalar.style != YAML_PLAIN_SCALAR_STYLE)
            return false;
        const std::string_view v(reinterpret_cast<const char*>(node->data.scalar.value),
                                 node->data.scalar.length);
        return v.empty() || v == "~" || v == "null" || v == "Null" || v == "NULL";
    }

    // Calls `take(name, value)` for each field of a mapping (a null node has none); a field
    // named twice fails.
    template <class Take>
    void each_field(const yaml_node_t* mapping, const std::string& what, Take take) const {
        if (is_null(mapping)) return;
        if (mapping->type != YAML_MAPPING_NODE)
            throw ConfigError{what + " must be a list of fields (name: value)" + where(mapping)};
        std::set<std::string> seen;
        for (auto* pair = mapping->data.mapping.pairs.start; pair < mapping->data.mapping.pairs.top;
             ++pair) {
            const yaml_node_t* key = node(pair->key);
            const yaml_node_t* value = node(pair->value);
            const std::string name = scalar(key, what + " field name");
            if (!seen.insert(name).second)
                throw ConfigError{"'" + name + "' is given twice in " + what + where(key)};
            take(name, key, value);
        }
    }

  private:
    yaml_document_t& document_;
};

std::string in_folder(const std::string& folder, const std::string& file) {
    if (file.empty() || folder.empty()) return file;
    const std::filesystem::path path = utf8_path(file);
    if (path.is_absolute() || path.has_root_name()) return file;
    return path_utf8(utf8_path(folder) / path);
}

ClientAuth client_auth_named(const std::string& name, const std::string& where) {
    static const std::map<std::string, ClientAuth> names = {
        {"NoClientCert", ClientAuth::NoClientCert},
        {"RequestClientCert", ClientAuth::RequestClientCert},
        {"RequireAnyClientCert", ClientAuth::RequireAnyClientCert},
        {"VerifyClientCertIfGiven", ClientAuth::VerifyClientCertIfGiven},
        {"RequireAndVerifyClientCert", ClientAuth::RequireAndVerifyClientCert},
    };
    if (const auto at = names.find(name); at != names.end()) return at->second;
    throw ConfigError{"client_auth_type '" + name +
                      "' is none of NoClientCert, RequestClientCert, RequireAnyClientCert, "
                      "VerifyClientCertIfGiven, RequireAndVerifyClientCert" +
                      where};
}

TlsVersion version_named(const std::string& field, const std::string& name,
                         const std::string& where) {
    static const std::map<std::string, TlsVersion> names = {{"TLS10", TlsVersion::Tls10},
                                                            {"TLS11", TlsVersion::Tls11},
                                                            {"TLS12", TlsVersion::Tls12},
                                                            {"TLS13", TlsVersion::Tls13}};
    if (const auto at = names.find(name); at != names.end()) return at->second;
    throw ConfigError{field + " '" + name + "' is none of TLS10, TLS11, TLS12, TLS13" + where};
}

// Fields of the exporters' format that this endpoint does not take; a file that sets one fails
// rather than being served otherwise than it says.
const std::set<std::string> TLS_NOT_TAKEN = {"cert",
                                             "key",
                                             "client_ca",
                                             "cipher_suites",
                                             "curve_preferences",
                                             "prefer_server_cipher_suites",
                                             "client_allowed_sans"};

// One field of tls_server_config into `tls`.
void tls_field(const Document& doc, const std::string& name, const yaml_node_t* key,
               const yaml_node_t* value, const std::string& folder, TlsServerSettings& tls) {
    const std::string field = "tls_server_config." + name;
    if (TLS_NOT_TAKEN.count(name))
        throw ConfigError{field + " is not supported here (only cert_file, key_file, " +
                          "client_auth_type, client_ca_file, min_version and max_version are)" +
                          Document::where(key)};
    const std::string text = Document::is_null(value) ? "" : doc.scalar(value, field);
    const std::string where = Document::where(value);
    if (name == "cert_file") {
        tls.cert_file = in_folder(folder, text);
    } else if (name == "key_file") {
        tls.key_file = in_folder(folder, text);
    } else if (name == "client_ca_file") {
        tls.client_ca_file = in_folder(folder, text);
    } else if (name == "client_auth_type") {
        if (!text.empty()) tls.client_auth = client_auth_named(text, where);
    } else if (name == "min_version") {
        if (!text.empty()) tls.min_version = version_named(field, text, where);
    } else if (name == "max_version") {
        if (!text.empty()) tls.max_version = version_named(field, text, where);
    } else {
        throw ConfigError{"unknown field " + field + Document::where(key)};
    }
}

TlsServerSettings tls_settings(const Document& doc, const yaml_node_t* node,
                               const std::string& folder) {
    TlsServerSettings tls;
    doc.each_field(node, "tls_server_config",
                   [&](const std::string& name, const yaml_node_t* key, const yaml_node_t* value) {
                       tls_field(doc, name, key, value, folder, tls);
                   });
    const bool ca_given = !tls.client_ca_file.empty();
    if (tls.cert_file.empty() || tls.key_file.empty())
        throw ConfigError{"tls_server_config needs both cert_file and key_file" +
                          Document::where(node)};
    const bool verifies = tls.client_auth == ClientAuth::VerifyClientCertIfGiven ||
                          tls.client_auth == ClientAuth::RequireAndVerifyClientCert;
    if (verifies && !ca_given)
        throw ConfigError{
            "tls_server_config.client_auth_type checks client certificates, so it "
            "needs client_ca_file" +
            Document::where(node)};
    if (ca_given && !verifies)
        throw ConfigError{
            "tls_server_config.client_ca_file is set, but client_auth_type does "
            "not check client certificates against it (VerifyClientCertIfGiven or "
            "RequireAndVerifyClientCert do)" +
            Document::where(node)};
    if (tls.max_version && *tls.max_version < tls.min_version)
        throw ConfigError{"tls_server_config.max_version is below min_version" +
                          Document::where(node)};
    return tls;
}

std::map<std::string, std::string> users(const Document& doc, const yaml_node_t* node) {
    std::map<std::string, std::string> list;
    doc.each_field(
        node, "basic_auth_users",
        [&](const std::string& name, const yaml_node_t* key, const yaml_node_t* value) {
            if (name.empty() || name.find(':') != std::string::npos)
                throw ConfigError{
                    "basic_auth_users: a user name must be neither empty nor hold ':'" +
                    Document::where(key)};
            const std::string hash = Document::is_null(value) ? "" : doc.scalar(value, name);
            if (!is_bcrypt_hash(hash))
                throw ConfigError{"basic_auth_users: the password of '" + name +
                                  "' is not a bcrypt hash such as htpasswd -nBC 10 \"\" makes" +
                                  Document::where(value)};
            list.emplace(name, hash);
        });
    return list;
}

WebConfig config_of(const Document& doc, const yaml_node_t* root, const std::string& folder) {
    WebConfig config;
    doc.each_field(
        root, "the web-config",
        [&](const std::string& name, const yaml_node_t* key, const yaml_node_t* value) {
            if (name == "tls_server_config") {
                if (!Document::is_null(value)) config.tls = tls_settings(doc, value, folder);
            } else if (name == "basic_auth_users") {
                config.users = users(doc, value);
            } else if (name == "http_server_config") {
                // HTTP/2 is the exporters' choice to make; this endpoint answers HTTP/1.1 either
                // way.
                doc.each_field(
                    value, name,
                    [&](const std::string& field, const yaml_node_t* at, const yaml_node_t*) {
                        if (field != "http2")
                            throw ConfigError{
                                "http_server_config." + field +
                                " is not supported here (only http2 is, and ignored)" +
                                Document::where(at)};
                    });
            } else {
                throw ConfigError{"unknown field " + name + Document::where(key)};
            }
        });
    return config;
}

}  // namespace

bool is_bcrypt_hash(std::string_view hash) {
    if (hash.size() != 60 || hash.substr(0, 2) != "$2" || hash[3] != '$' || hash[6] != '$')
        return false;
    if (hash[2] != 'a' && hash[2] != 'b' && hash[2] != 'y') return false;
    if (hash[4] < '0' || hash[4] > '9' || hash[5] < '0' || hash[5] > '9') return false;
    const int cost = (hash[4] - '0') * 10 + (hash[5] - '0');
    if (cost < 4 || cost > 31) return false;
    for (const char c : hash.substr(7)) {
        const bool base64 = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
                            (c >= '0' && c <= '9') || c == '.' || c == '/';
        if (!base64) return false;
    }
    return true;
}

Result<WebConfig> parse_web_config(std::string_view text, const std::string& folder) {
    yaml_parser_t parser;
    if (!yaml_parser_initialize(&parser)) return Failure{"out of memory reading the web-config"};
    const std::unique_ptr<yaml_parser_t, void (*)(yaml_parser_t*)> parser_done(&parser,
                                                                               yaml_parser_delete);
    yaml_parser_set_input_string(&parser, reinterpret_cast<const unsigned char*>(text.data()),
                                 text.size());
    yaml_document_t document;
    if (!yaml_parser_load(&parser, &document)) {
        std::string problem = parser.problem ? parser.problem : "not YAML";
        return Failure{problem + " (line " + std::to_string(parser.problem_mark.line + 1) + ")"};
    }
    const std::unique_ptr<yaml_document_t, void (*)(yaml_document_t*)> document_done(
        &document, yaml_document_delete);
    const Document doc(document);
    const yaml_node_t* root = yaml_document_get_root_node(&document);
    if (!root) return WebConfig{};  // an empty file
    try {
        return config_of(doc, root, folder);
    } catch (const ConfigError& error) {
        return Failure{error.message};
    }
}

Result<WebConfig> read_web_config(const std::string& path) {
    auto text = read_whole_file(path);
    if (!text) return text.failure();
    const std::string folder = path_utf8(utf8_path(path).parent_path());
    auto config = parse_web_config(*text, folder);
    if (!config) return Failure{"'" + path + "': " + config.error()};
    return config;
}

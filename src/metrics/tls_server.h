#pragma once

#include <chrono>
#include <memory>
#include <mutex>
#include <string>

#include "common/result.h"
#include "metrics/byte_channel.h"
#include "metrics/web_config.h"

struct ssl_ctx_st;

// The server side of TLS as a web-config's tls_server_config sets it. The certificate, key and
// client CA files are read again when one of them changes, so a renewed certificate is served
// from the next connection on without a restart; a renewal that cannot be read leaves the last
// good one in use, with the reason in the diagnostic log.
class TlsServer {
  public:
    // Reads the files now: a certificate or key that cannot be read, or a key that is not the
    // certificate's, fails here with OpenSSL's reason.
    static Result<std::shared_ptr<TlsServer>> create(const TlsServerSettings& settings);
    ~TlsServer();
    TlsServer(const TlsServer&) = delete;
    TlsServer& operator=(const TlsServer&) = delete;

    // The TLS handshake on an accepted connection, done by `deadline`: the channel that reads
    // and writes through it, or why the handshake failed.
    Result<std::unique_ptr<ByteChannel>> accept(const TcpConnection& conn,
                                                std::chrono::steady_clock::time_point deadline);

    struct Loaded;

  private:
    TlsServer(TlsServerSettings settings, std::shared_ptr<Loaded> loaded);
    std::shared_ptr<Loaded> current();

    TlsServerSettings settings_;
    std::mutex mutex_;
    std::shared_ptr<Loaded> loaded_;
};

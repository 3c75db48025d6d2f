/*
 * Sets up the local UI server: a random access token, a loopback HTTP server on a port the system
 * picks, and a URL that joins the two; requests carrying the token are favoured.
 */
#include "lumivane/interface/server.h"

#include <array>
#include <cstddef>

#include "lumivane/base/os.h"
#include "lumivane/interface/http_routes.h"

namespace lumivane {

std::filesystem::path default_ui_dir() {
    return own_exe().parent_path() / "ui";
}

std::string new_token() {
    static constexpr char ALPHABET[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
    std::array<std::byte, 24> bytes;
    random_bytes(bytes);
    std::string out;
    // Each 3 bytes make 24 bits, written as four 6-bit characters from bit 18 down, so 24 bytes
    // give 32 characters with no padding.
    for (std::size_t i = 0; i < bytes.size(); i += 3) {
        const auto bits = std::to_integer<unsigned>(bytes[i]) << 16 |
                          std::to_integer<unsigned>(bytes[i + 1]) << 8 |
                          std::to_integer<unsigned>(bytes[i + 2]);
        for (int shift = 18; shift >= 0; shift -= 6)
            out += ALPHABET[bits >> shift & 63];
    }
    return out;
}

// The port is read from the built httpd, so httpd must be declared before port.
UIServer::UIServer(App& app, std::filesystem::path ui_dir)
    : app(app),
      token(new_token()),
      ui_dir(std::move(ui_dir)),
      httpd(
          "127.0.0.1", 0,
          [this](Exchange& exchange) {
              const H handler(*this, exchange);
              // Only GET and POST reach the handler, so anything not GET is POST.
              if (exchange.request.method == "GET")
                  handler.do_GET();
              else
                  handler.do_POST();
          },
          {},
          // The page's own requests go first when others crowd the server.
          [this](const Request& request) { return carries_token(request, token); }),
      port(httpd.port()) {}

std::string UIServer::url() const {
    return "http://127.0.0.1:" + std::to_string(port) + "/?t=" + token;
}

}  // namespace lumivane

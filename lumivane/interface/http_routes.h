// The handler of the local HTTP interface's requests, H, with its routes (H::do_GET and
// H::do_POST), and their pieces: the static files of the page kept inside their folder, the
// thumbnails' ids, the media types, and a command's body. Of the pieces only command_body raises.
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "lumivane/base/json_text.h"
#include "lumivane/interface/server.h"

namespace lumivane {

// The media type of a file by its extension, any case; "application/octet-stream" for others.
std::string_view media_type(const std::filesystem::path& file);

// The file that "/ui/" followed by `rest` names: an existing regular file lying inside `ui_dir`
// (at any depth, links followed, compared as the file system compares paths), resolved; none for
// anything else, `ui_dir` itself, folders and absolute paths included. The bytes of `rest` are
// ISO-8859-1 characters and are not percent-decoded. Its "." and ".." segments are folded in the
// order they come, before the system follows the links of what is left, in time that grows with
// the length of `rest` alone.
std::optional<std::filesystem::path> ui_file(const std::filesystem::path& ui_dir,
                                             std::string_view rest);

// Whether a thumbnail id is at least one character and only letters and digits in the Unicode
// sense, its bytes read as ISO-8859-1.
bool is_thumb_id(std::string_view id);

// The value of a command's body: JSON in UTF-8, UTF-16 or UTF-32, with or without a byte-order
// mark; none when it is not JSON. Raises for JSON nested deeper than MAX_JSON_DEPTH, a request
// that gets no answer.
std::optional<Json> command_body(std::string_view bytes);

// Whether `given` is the token `token`, compared in a time that does not depend on where they
// differ.
bool is_token(std::string_view given, std::string_view token);

// Whether a request carries the token, in X-Token or as the query value t: it comes from the app's
// own page.
bool carries_token(const Request& request, std::string_view token);

// The handler of one GET or POST request of a UIServer.
class H {
  public:
    H(const UIServer& srv, Exchange& exchange)
        : srv(srv), path(exchange.request.target), exchange_(exchange) {}

    const UIServer& srv;
    const std::string& path;  // the request target as sent, not decoded

    // The value of the request's first header of this name (any case); "" when it has none.
    std::string header(std::string_view name) const { return exchange_.request.header(name); }

    // Whether Host is exactly "127.0.0.1:<port>" or "localhost:<port>".
    bool _ok_host() const;

    // Whether X-Token is the token, compared in a time that does not depend on where they differ.
    bool _auth() const;

    // Writes the whole answer (see answer_text); no Content-Length, the close ends the body.
    void _send(int code, std::string_view body = {}, std::string_view ctype = "application/json",
               const HeaderLines& extra = {}) const;

    // Writes `obj` as one line of ASCII JSON text, ", " and ": " between its parts.
    void _json(const Json& obj, int code = 200) const;

    // The routes.
    void do_GET() const;
    void do_POST() const;

  private:
    Exchange& exchange_;
};

}  // namespace lumivane

#include "lumivane/interface/http_routes.h"

#include <algorithm>
#include <array>
#include <stdexcept>
#include <system_error>
#include <utility>
#include <vector>

#include "lumivane/base/ascii_case.h"
#include "lumivane/base/json_value.h"
#include "lumivane/base/os.h"
#include "lumivane/base/utf8.h"
#include "lumivane/interface/http_query.h"

namespace lumivane {
namespace {

namespace fs = std::filesystem;

std::string replace_all(std::string text, std::string_view from, std::string_view to) {
    for (std::size_t at = text.find(from); at != std::string::npos;
         at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

// The usual media types of the files a page is made of.
constexpr std::array<std::pair<std::string_view, std::string_view>, 19> MEDIA_TYPES = {{
    {".html", "text/html; charset=utf-8"},
    {".htm", "text/html; charset=utf-8"},
    {".css", "text/css; charset=utf-8"},
    {".js", "text/javascript; charset=utf-8"},
    {".mjs", "text/javascript; charset=utf-8"},
    {".json", "application/json"},
    {".map", "application/json"},
    {".txt", "text/plain; charset=utf-8"},
    {".svg", "image/svg+xml"},
    {".png", "image/png"},
    {".jpg", "image/jpeg"},
    {".jpeg", "image/jpeg"},
    {".gif", "image/gif"},
    {".webp", "image/webp"},
    {".ico", "image/vnd.microsoft.icon"},
    {".woff", "font/woff"},
    {".woff2", "font/woff2"},
    {".ttf", "font/ttf"},
    {".otf", "font/otf"},
}};

Json bad_json() {
    return {{"ok", false}, {"error", "bad json"}};
}

}  // namespace

std::string_view media_type(const fs::path& file) {
    const std::string extension = ascii_lower(utf8(file.extension()));
    for (const auto& [known, type] : MEDIA_TYPES) {
        if (extension == known)
            return type;
    }
    return "application/octet-stream";
}

std::optional<fs::path> ui_file(const fs::path& ui_dir, std::string_view rest) {
    // Windows reads a backslash as a separator too, and a colon as a drive or a file's stream.
    constexpr bool windows = fs::path::preferred_separator == '\\';
    const std::string_view separators = windows ? "/\\" : "/";
    // An absolute path would leave the folder before any check; on Windows it could also name
    // another machine's share or a device, which must not even be looked at.
    if ((!rest.empty() && separators.find(rest.front()) != std::string_view::npos) ||
        (windows && rest.find(':') != std::string_view::npos))
        return std::nullopt;

    // "." and ".." are folded here, one segment after the other, in time that grows with the
    // path's length: the library's normalisation of a long path can take time that grows with
    // its square. Links are followed afterwards, by the system, on what is left.
    std::vector<std::string_view> kept;
    std::size_t above = 0;  // ".." segments that lead out of the folder
    for (std::size_t at = 0; at <= rest.size();) {
        const std::size_t stop = std::min(rest.find_first_of(separators, at), rest.size());
        const std::string_view segment = rest.substr(at, stop - at);
        at = stop + 1;
        if (segment == "..") {
            if (kept.empty())
                ++above;
            else
                kept.pop_back();
        } else if (!segment.empty() && segment != ".") {
            kept.push_back(segment);
        }
    }
    if (kept.empty())
        return std::nullopt;  // the folder or one of its parents: no file

    const std::optional<fs::path> root = real_path(ui_dir);
    if (!root)
        return std::nullopt;
    // Out of the folder and back in, as "../ui/app.css" may be; past the root there is no more.
    fs::path base = *root;
    for (; above > 0 && base.has_relative_path(); --above)
        base = base.parent_path();
    std::string relative;
    for (const std::string_view segment : kept) {
        relative += utf8_from_latin1(segment);
        relative += '/';
    }
    relative.pop_back();
    const std::optional<fs::path> file = real_path(base / path_from_utf8(relative));
    std::error_code error;
    if (!file || !fs::is_regular_file(*file, error))
        return std::nullopt;
    // The file system tells whether a folder is the same (on Windows, names in any case are).
    for (fs::path folder = file->parent_path(); !folder.empty(); folder = folder.parent_path()) {
        if (fs::equivalent(folder, *root, error))
            return file;
        if (folder == folder.parent_path())
            break;
    }
    return std::nullopt;
}

bool is_thumb_id(std::string_view id) {
    const auto letter_or_digit = [](char byte) {
        const auto c = static_cast<unsigned char>(byte);
        if ((c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'))
            return true;
        // ª µ º and the accented letters; the superscripts ² ³ ¹ are digits.
        return c == 0xAA || c == 0xB5 || c == 0xBA || c == 0xB2 || c == 0xB3 || c == 0xB9 ||
               (c >= 0xC0 && c != 0xD7 && c != 0xF7);
    };
    return !id.empty() && std::all_of(id.begin(), id.end(), letter_or_digit);
}

std::optional<Json> command_body(std::string_view bytes) {
    const std::optional<std::string> text = json_utf8(bytes);
    if (!text)
        return std::nullopt;
    if (json_too_deep(*text))
        throw std::runtime_error("command body nested too deeply");
    return parse_json(*text);
}

bool H::_ok_host() const {
    const std::string host = header("Host");
    const std::size_t colon = host.find(':');
    const std::string_view name = std::string_view(host).substr(0, colon);
    return (name == "127.0.0.1" || name == "localhost") && colon != std::string::npos &&
           host.substr(colon + 1) == std::to_string(srv.port);
}

bool is_token(std::string_view given, std::string_view token) {
    if (given.size() != token.size())
        return false;
    // Every byte is looked at, whatever the first difference. The token is ASCII, so a byte
    // outside ASCII always differs.
    unsigned difference = 0;
    for (std::size_t i = 0; i < token.size(); ++i)
        difference |= static_cast<unsigned char>(given[i] ^ token[i]);
    return difference == 0;
}

bool carries_token(const Request& request, std::string_view token) {
    return is_token(request.header("X-Token"), token) ||
           is_token(query_value(split_target(request.target).query, "t").value_or(""), token);
}

bool H::_auth() const {
    return is_token(header("X-Token"), srv.token);
}

void H::_send(int code, std::string_view body, std::string_view ctype,
              const HeaderLines& extra) const {
    exchange_.write(answer_text(code, body, ctype, extra));
}

void H::_json(const Json& obj, int code) const {
    _send(code, line_text(obj));
}

void H::do_GET() const {
    if (!_ok_host())
        return _send(403);
    const auto [path, query] = split_target(this->path);
    const auto has_page_token = [this, query = query] {
        return is_token(query_value(query, "t").value_or(""), srv.token);
    };

    if (path == "/" || path == "/index.html") {
        if (!has_page_token())
            return _send(403, "Open Lumivane from its tray icon.", "text/plain");
        const std::optional<std::string> page = read_file(srv.ui_dir / "index.html");
        if (!page || !valid_utf8(*page))
            throw std::runtime_error("the page cannot be read");
        return _send(200, replace_all(*page, "__TOKEN__", srv.token), "text/html; charset=utf-8");
    }

    if (path.starts_with("/ui/")) {
        const std::optional<fs::path> file = ui_file(srv.ui_dir, path.substr(4));
        if (!file)
            return _send(404);
        const std::optional<std::string> bytes = read_file(*file);
        if (!bytes)
            throw std::runtime_error("a file of the page cannot be read");
        return _send(200, *bytes, media_type(*file));
    }

    if (path.starts_with("/thumb/")) {
        std::string_view id = path.substr(7);
        if (id.ends_with(".jpg"))
            id.remove_suffix(4);
        if (!is_thumb_id(id) || !has_page_token())
            return _send(404);
        const fs::path file = srv.app.thumbs / path_from_utf8(utf8_from_latin1(id) + ".jpg");
        std::error_code error;
        if (!fs::is_regular_file(file, error))
            return _send(404);
        const std::optional<std::string> bytes = read_file(file);
        if (!bytes)
            throw std::runtime_error("a thumbnail cannot be read");
        return _send(200, *bytes, "image/jpeg", {{"Cache-Control", "max-age=86400"}});
    }

    if (!_auth())
        return _send(403);
    if (path == "/api/state")
        return _json(srv.app.state());
    if (path == "/api/history")
        return _json(srv.app.history(query_value(query, "fav").value_or("0") == "1"));
    _send(404);
}

void H::do_POST() const {
    if (!_ok_host() || !_auth())
        return _send(403);
    const std::optional<std::uintmax_t> length = body_length(header("Content-Length"));
    if (!length)
        return _json(bad_json(), 400);
    std::string bytes = exchange_.body.read(std::min<std::uintmax_t>(*length, MAX_BODY));
    if (bytes.empty())
        bytes = "{}";
    const std::optional<Json> body = command_body(bytes);
    if (!body)
        return _json(bad_json(), 400);
    const std::string_view path = split_target(this->path).path;
    if (!path.starts_with("/api/"))
        return _send(404);
    const Json reply = srv.app.command(path.substr(5), *body);
    _json(reply.is_object() ? reply : Json{{"ok", true}});
}

}  // namespace lumivane

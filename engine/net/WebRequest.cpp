/*
 * Builds GET and form POST requests, with UrlEncode escaping the form's names and values, and
 * looks up headers in a response or sums it up for logs.
 */
#include "engine/net/WebRequest.h"

#include <fmt/format.h>

#include <strings.h>
#include <cctype>

namespace Engine {

WebRequest WebRequest::Get(std::string url) {
    WebRequest r;
    r.url = std::move(url);
    return r;
}

// Form encoding, byte by byte: "a b&c" becomes "a+b%26c".
std::string WebRequest::UrlEncode(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    // Unsigned, because isalnum is undefined for negative values other than EOF.
    for (unsigned char c : text) {
        if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~')
            out.push_back(static_cast<char>(c));
        else if (c == ' ')
            out.push_back('+');
        else
            out += fmt::format("%{:02X}", c);
    }
    return out;
}

WebRequest WebRequest::PostForm(std::string url,
                                const std::vector<std::pair<std::string, std::string>>& fields) {
    WebRequest r;
    r.method = "POST";
    r.url = std::move(url);
    for (const auto& [name, value] : fields) {
        // Each field adds at least "=", so an empty body marks the first field, even one with an
        // empty name and value.
        if (!r.body.empty())
            r.body.push_back('&');
        r.body += UrlEncode(name) + "=" + UrlEncode(value);
    }
    r.headers.emplace_back("Content-Type", "application/x-www-form-urlencoded");
    return r;
}

std::string WebResponse::Header(const std::string& name) const {
    for (const auto& [n, v] : headers)
        if (strcasecmp(n.c_str(), name.c_str()) == 0)
            return v;
    return "";
}

std::string WebResponse::Describe() const {
    // Cancellation is tested first, so it hides an error text that is also set.
    if (cancelled)
        return fmt::format("{} {}: cancelled", method, url);
    if (!error.empty())
        return fmt::format("{} {}: {}", method, url, error);
    return fmt::format("{} {}: HTTP {}", method, url, statusCode);
}

}  // namespace Engine

/*
 * Works on URIs purely as text. A reference and its base are each cut into scheme, authority,
 * path, query and fragment, merged piece by piece, and written back as one string. Resolution has
 * no error result: whatever fits no other piece lands in the path. Fragments pass through
 * resolution undecoded; turning one into JSON Pointer tokens is a separate step that undoes
 * percent-encoding first and ~0 / ~1 second. The functions share no state.
 */
#include "schema/URI.h"

namespace jsoncore::schema {

namespace {

struct Parts
{
    std::optional<std::string> scheme, authority, query, fragment;
    std::string path;
};

// Cuts from the end inwards. The fragment goes first, since a '?' after '#' belongs to it, and
// both go before the scheme test, so that a ':' or '/' inside them is not looked at.
Parts parse(std::string_view uri)
{
    Parts p;
    if (const auto hash = uri.find('#'); hash != std::string_view::npos) {
        p.fragment = std::string(uri.substr(hash + 1));
        uri = uri.substr(0, hash);
    }
    if (const auto question = uri.find('?'); question != std::string_view::npos) {
        p.query = std::string(uri.substr(question + 1));
        uri = uri.substr(0, question);
    }
    // A scheme is letters, digits, '+', '-', '.' before the first ':' and before any '/'.
    const auto colon = uri.find(':');
    // Without any '/', find gives npos, which is greater than every colon position, so "urn:x"
    // qualifies while "a/b:c" stays a path.
    if (colon != std::string_view::npos && colon > 0 && uri.find('/') > colon) {
        bool scheme = true;
        for (std::size_t i = 0; i < colon; ++i) {
            const char c = uri[i];
            const bool letter = (c | 0x20) >= 'a' && (c | 0x20) <= 'z';
            scheme = scheme
                && (letter
                    || (i > 0 && ((c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.')));
        }
        if (scheme) {
            p.scheme = std::string(uri.substr(0, colon));
            uri = uri.substr(colon + 1);
        }
    }
    if (uri.starts_with("//")) {
        const auto end = uri.find('/', 2);
        p.authority = std::string(uri.substr(2, end == std::string_view::npos ? end : end - 2));
        uri = end == std::string_view::npos ? std::string_view() : uri.substr(end);
    }
    p.path = std::string(uri);
    return p;
}

// Moves the path to the output one segment at a time: "/b/../d.json" writes "/b", drops it again
// at "/../", and ends as "/d.json".
std::string removeDotSegments(std::string_view in)
{
    std::string out;
    while (!in.empty()) {
        if (in.starts_with("../"))
            in.remove_prefix(3);
        else if (in.starts_with("./"))
            in.remove_prefix(2);
        else if (in.starts_with("/./"))
            in.remove_prefix(2);
        else if (in == "/.")
            in = "/";
        else if (in.starts_with("/../") || in == "/..") {
            in = in.size() == 3 ? std::string_view("/") : in.substr(3);
            // Drops the last segment written together with its slash. With nothing written there
            // is nothing to drop, so ".." cannot climb above the root: "/../x" gives "/x".
            const auto last = out.rfind('/');
            out.erase(last == std::string::npos ? 0 : last);
        } else if (in == "." || in == "..") {
            in = {};
        } else {
            // The search skips a leading '/', so a segment takes its own slash along and leaves
            // the next one to start the next segment. At least one character is taken, which keeps
            // the loop moving.
            const auto next = in.find('/', in.front() == '/' ? 1 : 0);
            const auto take = next == std::string_view::npos ? in.size() : next;
            out.append(in.substr(0, take));
            in.remove_prefix(take);
        }
    }
    return out;
}

std::string compose(const Parts &p)
{
    std::string out;
    if (p.scheme)
        out += *p.scheme + ':';
    if (p.authority)
        out += "//" + *p.authority;
    out += p.path;
    if (p.query)
        out += '?' + *p.query;
    if (p.fragment)
        out += '#' + *p.fragment;
    return out;
}

// Gives -1 for anything but a hex digit; pointerTokens tests for that before it combines two
// digits.
int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if ((c | 0x20) >= 'a' && (c | 0x20) <= 'f')
        return (c | 0x20) - 'a' + 10;
    return -1;
}

} // namespace

std::string resolveReference(std::string_view base, std::string_view reference)
{
    const Parts r = parse(reference);
    const Parts b = parse(base);
    Parts t;
    if (r.scheme) {
        t = r;
        t.path = removeDotSegments(r.path);
    } else {
        t.scheme = b.scheme;
        if (r.authority) {
            t.authority = r.authority;
            t.path = removeDotSegments(r.path);
            t.query = r.query;
        } else {
            t.authority = b.authority;
            // A reference such as "#/x" or "?q" stays on the base's own path, and inherits the
            // base's query only when it brings none.
            if (r.path.empty()) {
                t.path = b.path;
                t.query = r.query ? r.query : b.query;
            } else {
                if (r.path.front() == '/') {
                    t.path = removeDotSegments(r.path);
                } else {
                    std::string merged;
                    if (b.authority && b.path.empty())
                        merged = '/' + r.path;
                    else {
                        // The reference replaces what follows the base's last slash: "/b/c.json"
                        // with "../d.json" merges to "/b/../d.json".
                        const auto slash = b.path.rfind('/');
                        merged = (slash == std::string::npos ? std::string()
                                                             : b.path.substr(0, slash + 1))
                            + r.path;
                    }
                    t.path = removeDotSegments(merged);
                }
                t.query = r.query;
            }
        }
    }
    // The base's fragment is never inherited, even by an empty reference.
    t.fragment = r.fragment;
    return compose(t);
}

std::pair<std::string, std::string> splitFragment(std::string_view uri)
{
    const auto hash = uri.find('#');
    if (hash == std::string_view::npos)
        return {std::string(uri), {}};
    return {std::string(uri.substr(0, hash)), std::string(uri.substr(hash + 1))};
}

std::optional<std::vector<std::string>> pointerTokens(std::string_view fragment)
{
    std::string decoded;
    for (std::size_t i = 0; i < fragment.size(); ++i) {
        // A '%' without two hex digits after it is kept as an ordinary character instead of being
        // refused.
        if (fragment[i] == '%' && i + 2 < fragment.size() && hexValue(fragment[i + 1]) >= 0
            && hexValue(fragment[i + 2]) >= 0) {
            decoded.push_back(char(hexValue(fragment[i + 1]) * 16 + hexValue(fragment[i + 2])));
            i += 2;
        } else {
            decoded.push_back(fragment[i]);
        }
    }
    if (!decoded.empty() && decoded.front() != '/')
        return std::nullopt;
    std::vector<std::string> tokens;
    std::size_t at = 0;
    // Here at stands on the slash before a token. An empty pointer therefore gives no tokens,
    // while "/" gives one empty token, the member whose key is empty.
    while (at < decoded.size()) {
        const auto next = decoded.find('/', at + 1);
        const std::string_view raw = std::string_view(decoded).substr(
            at + 1, (next == std::string::npos ? decoded.size() : next) - at - 1);
        std::string token;
        for (std::size_t i = 0; i < raw.size(); ++i) {
            // One pass over the raw text keeps results from being decoded twice: "~01" becomes
            // "~1", not "/".
            if (raw[i] == '~' && i + 1 < raw.size() && (raw[i + 1] == '0' || raw[i + 1] == '1')) {
                token.push_back(raw[i + 1] == '0' ? '~' : '/');
                ++i;
            } else {
                token.push_back(raw[i]);
            }
        }
        tokens.push_back(std::move(token));
        at = next == std::string::npos ? decoded.size() : next;
    }
    return tokens;
}

std::string escapeToken(std::string_view token)
{
    std::string out;
    for (const char c : token) {
        if (c == '~')
            out += "~0";
        else if (c == '/')
            out += "~1";
        else
            out.push_back(c);
    }
    return out;
}

} // namespace jsoncore::schema

/*
 * Picks the Content-Type of a page answer. choose_content_type first asks sniff_content_type,
 * which checks the body against the binary signatures in table order and then against HTML
 * openings. The extension table decides only when nothing is sniffed or the path ends in svg, and
 * it gives text/html for anything it does not list.
 */
#include "core/content_type.hpp"

#include <algorithm>
#include <cctype>

namespace zelkora {
namespace {

struct Signature {
    size_t offset;
    std::string_view bytes;
    std::string_view type;
};

using namespace std::string_view_literals;

// Binary signatures: images, fonts, archives, documents and media.
constexpr Signature kSignatures[] = {
    {0, "\x89PNG\r\n\x1A\n"sv, "image/png"},
    {0, "\xFF\xD8\xFF"sv, "image/jpeg"},
    {0, "GIF87a"sv, "image/gif"},
    {0, "GIF89a"sv, "image/gif"},
    {8, "WEBP"sv, "image/webp"},
    {0, "\x00\x00\x01\x00"sv, "image/vnd.microsoft.icon"},
    {0, "wOFF"sv, "font/woff"},
    {0, "wOF2"sv, "font/woff2"},
    {0, "\x00\x01\x00\x00\x00"sv, "font/ttf"},
    {0, "OTTO"sv, "font/otf"},
    {0, "%PDF-"sv, "application/pdf"},
    {0, "PK\x03\x04"sv, "application/zip"},
    {0, "\x1F\x8B\x08"sv, "application/gzip"},
    {0, "\x1A\x45\xDF\xA3"sv, "video/webm"},
    {0, "OggS"sv, "audio/ogg"},
    {0, "ID3"sv, "audio/mpeg"},
    {8, "WAVE"sv, "audio/wav"},
    {4, "ftyp"sv, "video/mp4"},
    {0, "\x00asm"sv, "application/wasm"},
};

// Openings that mark an HTML document, compared without regard to case after leading white
// space; each must be followed by white space or ">" (so "<bodyguard" is no HTML).
constexpr std::string_view kHtmlOpenings[] = {
    "<!doctype html", "<html", "<head",  "<script", "<iframe", "<h1",   "<div", "<font",
    "<table",         "<a",    "<style", "<title",  "<b",      "<body", "<br",  "<p",
    "<!--",
};

// Each byte goes through unsigned char before tolower, since passing a negative char other than
// EOF to tolower is undefined.
bool starts_with_ignoring_case(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() &&
           std::equal(prefix.begin(), prefix.end(), text.begin(), [](char a, char b) {
               return std::tolower(static_cast<unsigned char>(a)) ==
                      std::tolower(static_cast<unsigned char>(b));
           });
}

bool looks_like_html(std::string_view body) {
    // A UTF-8 byte order mark is skipped before looking for the opening.
    if (body.starts_with("\xEF\xBB\xBF")) {
        body.remove_prefix(3);
    }
    size_t start = body.find_first_not_of(" \t\n\r\f");
    // An empty or all-white-space body is not HTML.
    if (start == std::string_view::npos) {
        return false;
    }
    body.remove_prefix(start);
    for (std::string_view opening : kHtmlOpenings) {
        if (!starts_with_ignoring_case(body, opening)) {
            continue;
        }
        // A comment opening needs nothing after it; every other opening must be followed by a
        // space, tab, newline, carriage return or '>', and a body ending right after the opening
        // does not match.
        if (opening == "<!--") {
            return true;
        }
        if (body.size() > opening.size()) {
            char next = body[opening.size()];
            if (next == ' ' || next == '>' || next == '\t' || next == '\n' || next == '\r') {
                return true;
            }
        }
    }
    return false;
}

std::string_view extension_of(std::string_view path) {
    // Gives the text after the last dot anywhere in the path, or an empty view when there is no
    // dot, which the table does not list.
    size_t dot = path.rfind('.');
    return dot == std::string_view::npos ? std::string_view{} : path.substr(dot + 1);
}

}  // namespace

std::string_view sniff_content_type(std::string_view body) {
    for (const Signature& signature : kSignatures) {
        // Signatures are tried in table order and the first whole match wins; a body shorter than
        // offset plus signature length is skipped rather than read past its end.
        if (body.size() >= signature.offset + signature.bytes.size() &&
            body.substr(signature.offset, signature.bytes.size()) == signature.bytes) {
            // RIFF containers share the opening; the type is told by the bytes at offset 8.
            if ((signature.type == "image/webp" || signature.type == "audio/wav") &&
                !body.starts_with("RIFF")) {
                continue;
            }
            return signature.type;
        }
    }
    // HTML is tested only after every binary signature has failed.
    if (looks_like_html(body)) {
        return "text/html";
    }
    return {};
}

std::string_view content_type_for_extension(std::string_view extension) {
    struct Entry {
        std::string_view extension;
        std::string_view type;
    };
    static constexpr Entry kTable[] = {
        {"js", "text/javascript"},
        {"mjs", "text/javascript"},
        {"css", "text/css"},
        {"less", "text/css"},
        {"sass", "text/css"},
        {"styl", "text/css"},
        {"html", "text/html"},
        {"json", "application/json"},
        {"jsonld", "application/ld+json"},
        {"csv", "text/csv"},
        {"ico", "image/vnd.microsoft.icon"},
        {"svg", "image/svg+xml"},
        {"txt", "text/plain"},
        {"rtf", "application/rtf"},
        {"mp4", "video/mp4"},
        {"bin", "application/octet-stream"},
    };
    for (const Entry& entry : kTable) {
        if (entry.extension == extension) {
            return entry.type;
        }
    }
    // Any extension not listed, including none at all, is typed text/html.
    return "text/html";
}

std::string_view choose_content_type(std::string_view path, std::string_view body) {
    std::string_view extension = extension_of(path);
    // An svg path is never sniffed, so /logo.svg whose body begins with <div is still
    // image/svg+xml, while /app.js with plain script text sniffs nothing and gets text/javascript.
    if (extension != "svg") {
        std::string_view sniffed = sniff_content_type(body);
        if (!sniffed.empty()) {
            return sniffed;
        }
    }
    return content_type_for_extension(extension);
}

}  // namespace zelkora

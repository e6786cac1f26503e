/*
 * Checks content type selection from a path and a body. A recognised signature in the body decides
 * first, and the file extension decides otherwise. A path with no extension or an unknown one
 * falls back to text/html.
 */
#include <gtest/gtest.h>

#include <string>

#include "core/content_type.hpp"

namespace {

TEST(ContentType, SignatureFirstThenExtension) {
    struct Case {
        const char* path;
        std::string body;
        const char* expected;
    };
    const std::string png("\x89PNG\r\n\x1A\n....", 12);
    // Rows with empty or neutral bodies show the extension alone deciding; the later rows pair a
    // misleading extension with a body whose signature wins.
    const Case cases[] = {
        {"app.js", "\"use strict\";", "text/javascript"},
        {"lib.mjs", "export {}", "text/javascript"},
        {"styles.css", "body { color: red }", "text/css"},
        {"x.less", "", "text/css"},
        {"x.sass", "", "text/css"},
        {"x.styl", "", "text/css"},
        {"data.json", "{}", "application/json"},
        {"data.jsonld", "{}", "application/ld+json"},
        {"t.csv", "a,b", "text/csv"},
        {"favicon.ico", "plain", "image/vnd.microsoft.icon"},
        {"notes.txt", "hello", "text/plain"},
        {"doc.rtf", "{\\rtf1", "application/rtf"},
        {"clip.mp4", "", "video/mp4"},
        {"blob.bin", "", "application/octet-stream"},
        {"index.html", "<!DOCTYPE html><html></html>", "text/html"},
        {"nada", "whatever", "text/html"},
        {"archive.tar", "whatever", "text/html"},
        // The body decides when it has a known signature, whatever the extension says.
        {"nada.css", "<!DOCTYPE html>\r\n<html lang=\"pt-BR\">", "text/html"},
        {"nada.css", "\xEF\xBB\xBF  <html>", "text/html"},
        {"picture.js", png, "image/png"},
        {"font.css", "wOF2....", "font/woff2"},
        {"x.txt", "GIF89a...", "image/gif"},
        {"x.txt", "RIFF....WEBPVP8 ", "image/webp"},
        {"x.js", "%PDF-1.7", "application/pdf"},
        // A text that merely begins like a tag name is not HTML.
        {"x.css", "<bodyguard>", "text/css"},
        // SVG is typed by its extension, never by sniffing.
        {"icon.svg", "<html>", "image/svg+xml"},
    };
    for (const Case& c : cases) {
        // Each failure message shows the path and body, so the failing row can be found in the
        // table.
        EXPECT_EQ(zelkora::choose_content_type(c.path, c.body), c.expected)
            << c.path << " / " << c.body;
    }
}

}  // namespace

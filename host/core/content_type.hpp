// The Content-Type of a page answer: a known file signature in the body decides first (except
// for ".svg" paths), then the extension of the requested path.
#pragma once

#include <string_view>

namespace zelkora {

// path is the decoded request path (not the key finally found), so /nada.css answered with the
// HTML fallback is typed by its content as "text/html".
std::string_view choose_content_type(std::string_view path, std::string_view body);

// The type for an extension alone ("js" -> "text/javascript"); unknown extensions give
// "text/html".
std::string_view content_type_for_extension(std::string_view extension);

// The type recognised from the body's opening bytes, or an empty view when nothing is recognised
// (plain text included).
std::string_view sniff_content_type(std::string_view body);

}  // namespace zelkora

#include "packer/page_packer.hpp"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <set>

#include <brotli/encode.h>
#include <glib.h>

#include "core/app_context.hpp"
#include "core/origins.hpp"

namespace zelkora::packer {
namespace {

std::string lower(std::string_view text) {
    std::string out(text);
    std::transform(out.begin(), out.end(), out.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return out;
}

// A C++ string literal for plain ASCII text.
std::string cpp_literal(std::string_view text) {
    std::string out = "\"";
    for (unsigned char c : text) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c < 0x20 || c >= 0x7F) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\%03o", c);
            out += escaped;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out + "\"";
}

std::string byte_array(std::string_view name, std::string_view bytes) {
    std::string out = "constexpr unsigned char " + std::string(name) + "[] = {";
    for (size_t i = 0; i < bytes.size(); ++i) {
        char hex[16];
        std::snprintf(hex, sizeof hex, "%s0x%02x,", i % 16 == 0 ? "\n    " : " ",
                      static_cast<unsigned char>(bytes[i]));
        out += hex;
    }
    return out + "\n};\n";
}

std::string string_views(std::string_view name, const std::vector<std::string>& items) {
    if (items.empty()) {
        return "constexpr std::span<const std::string_view> " + std::string(name) + "{};\n";
    }
    std::string out = "constexpr std::string_view " + std::string(name) + "[] = {\n";
    for (const std::string& item : items) {
        out += "    " + cpp_literal(item) + ",\n";
    }
    return out + "};\n";
}

// Text of each element named tag that has content, without the elements carrying src.
std::vector<std::string> element_texts(std::string_view html, std::string_view tag,
                                       bool skip_with_src) {
    std::vector<std::string> texts;
    const std::string lowered = lower(html);
    const std::string open = "<" + std::string(tag);
    const std::string close = "</" + std::string(tag);
    size_t at = 0;
    while ((at = lowered.find(open, at)) != std::string::npos) {
        size_t after_name = at + open.size();
        if (after_name >= lowered.size() ||
            (lowered[after_name] != '>' &&
             !std::isspace(static_cast<unsigned char>(lowered[after_name])))) {
            at = after_name;
            continue;
        }
        size_t tag_end = lowered.find('>', after_name);
        if (tag_end == std::string::npos) {
            break;
        }
        std::string_view attributes =
            std::string_view(lowered).substr(after_name, tag_end - after_name);
        bool has_src = attributes.find(" src") != std::string_view::npos ||
                       attributes.find("\tsrc") != std::string_view::npos ||
                       attributes.find("\nsrc") != std::string_view::npos;
        size_t content_end = lowered.find(close, tag_end + 1);
        if (content_end == std::string::npos) {
            content_end = lowered.size();
        }
        std::string_view content = html.substr(tag_end + 1, content_end - tag_end - 1);
        if (!content.empty() && !(skip_with_src && has_src)) {
            texts.emplace_back(content);
        }
        at = content_end;
    }
    return texts;
}

}  // namespace

std::string normalize_line_endings(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
            continue;
        }
        out.push_back(text[i]);
    }
    return out;
}

std::string hash_source(std::string_view text) {
    std::string normalized = normalize_line_endings(text);
    GChecksum* checksum = g_checksum_new(G_CHECKSUM_SHA256);
    g_checksum_update(checksum, reinterpret_cast<const guchar*>(normalized.data()),
                      static_cast<gssize>(normalized.size()));
    guint8 digest[32];
    gsize digest_size = sizeof digest;
    g_checksum_get_digest(checksum, digest, &digest_size);
    g_checksum_free(checksum);
    gchar* base64 = g_base64_encode(digest, digest_size);
    std::string source = "'sha256-" + std::string(base64) + "'";
    g_free(base64);
    return source;
}

std::set<std::string_view> fill_settings(std::string& text, const Settings& settings) {
    std::set<std::string_view> filled;
    for (std::string_view name : kSettingNames) {
        const std::string placeholder = "{{" + std::string(name) + "}}";
        const std::string& value = setting_value(settings, name);
        for (size_t at = text.find(placeholder); at != std::string::npos;
             at = text.find(placeholder, at + value.size())) {
            text.replace(at, placeholder.size(), value);
            filled.insert(name);
        }
    }
    return filled;
}

Status check_all_filled(const std::set<std::string_view>& filled) {
    std::string missing;
    for (std::string_view name : kSettingNames) {
        if (!filled.contains(name)) {
            missing += (missing.empty() ? "{{" : ", {{") + std::string(name) + "}}";
        }
    }
    if (!missing.empty()) {
        return Error{"placeholders not found: " + missing};
    }
    return {};
}

Result<std::string> substitute_settings(std::string_view text, const Settings& settings) {
    std::string out(text);
    if (Status filled = check_all_filled(fill_settings(out, settings)); !filled) {
        return filled.error();
    }
    return out;
}

InlineSources inline_sources(std::string_view key, std::string_view html) {
    InlineSources sources{std::string(key), {}, {}};
    for (const std::string& text : element_texts(html, "script", true)) {
        sources.script_hashes.push_back(hash_source(text));
    }
    for (const std::string& text : element_texts(html, "style", false)) {
        sources.style_hashes.push_back(hash_source(text));
    }
    return sources;
}

std::vector<std::pair<std::string, std::string>> policy_configuration(
    std::string_view service_sources) {
    auto scheme_and_origin = [](std::string_view scheme, std::string_view origin) {
        return std::string(scheme) + ": " + std::string(origin);
    };
    return {
        {"default-src", "'self'"},
        {"script-src", "'self'"},
        {"style-src", "'self' 'unsafe-inline'"},
        {"img-src", "'self' data: " + scheme_and_origin(kAssetScheme, kAssetOrigin)},
        {"connect-src", "'self' " + scheme_and_origin(kBridgeScheme, kBridgeOrigin) + " " +
                            std::string(service_sources)},
    };
}

Result<std::string> brotli_compress(std::string_view plain) {
    std::string compressed(BrotliEncoderMaxCompressedSize(plain.size()), '\0');
    size_t compressed_size = compressed.size();
    if (!BrotliEncoderCompress(BROTLI_MAX_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_TEXT,
                               plain.size(), reinterpret_cast<const uint8_t*>(plain.data()),
                               &compressed_size, reinterpret_cast<uint8_t*>(compressed.data()))) {
        return Error{"Brotli compression failed"};
    }
    compressed.resize(compressed_size);
    return compressed;
}

Result<PackedPage> pack_page(const std::vector<SourceFile>& sources, const Settings& settings,
                             std::string window_icon_rgba) {
    if (window_icon_rgba.size() != kWindowIconBytes) {
        return Error{"the window icon must be " + std::to_string(kWindowIconBytes) +
                     " bytes of 32 x 32 RGBA, is " + std::to_string(window_icon_rgba.size())};
    }
    auto connect_sources = service_sources(settings.supabase_url);
    if (!connect_sources) {
        return connect_sources.error();
    }
    PackedPage page;
    page.policy = policy_configuration(connect_sources.value());
    page.window_icon_rgba = std::move(window_icon_rgba);

    std::set<std::string_view> filled;
    for (const SourceFile& source : sources) {
        std::string text = source.text;
        if (source.key.ends_with(".js")) {
            auto filled_here = fill_settings(text, settings);
            filled.insert(filled_here.begin(), filled_here.end());
            page.script_hashes.push_back(hash_source(text));
        } else if (source.key.ends_with(".html")) {
            page.inline_sources.push_back(inline_sources(source.key, text));
        }
        auto compressed = brotli_compress(text);
        if (!compressed) {
            return Error{source.key + ": " + compressed.error().message};
        }
        page.files.push_back({source.key, std::move(compressed).value(), text.size()});
    }
    // Every setting has to reach the page; a script that lost a placeholder would fail at run time.
    if (Status all = check_all_filled(filled); !all) {
        return Error{"the page scripts lack deployment settings: " + all.error().message};
    }
    return page;
}

std::string generate_cpp(const PackedPage& page) {
    std::string out =
        "// Generated by zelkora-packer from the page sources and the deployment settings.\n"
        "// Do not edit: change src/ or the settings file and rebuild.\n"
        "#include \"core/app_context.hpp\"\n"
        "#include \"core/page_package.hpp\"\n\n"
        "namespace zelkora {\nnamespace {\n\n";
    for (size_t i = 0; i < page.files.size(); ++i) {
        out += byte_array("kBody" + std::to_string(i), page.files[i].compressed);
    }
    out += "\nconstexpr PackedAsset kAssets[] = {\n";
    for (size_t i = 0; i < page.files.size(); ++i) {
        out += "    {" + cpp_literal(page.files[i].key) + ", kBody" + std::to_string(i) + ", " +
               std::to_string(page.files[i].plain_size) + "},\n";
    }
    out += "};\n\n" + string_views("kScriptHashes", page.script_hashes);
    for (size_t i = 0; i < page.inline_sources.size(); ++i) {
        out += string_views("kInlineScripts" + std::to_string(i),
                            page.inline_sources[i].script_hashes);
        out +=
            string_views("kInlineStyles" + std::to_string(i), page.inline_sources[i].style_hashes);
    }
    if (page.inline_sources.empty()) {
        out += "constexpr std::span<const InlineHashes> kInlineHashes{};\n";
    } else {
        out += "constexpr InlineHashes kInlineHashes[] = {\n";
        for (size_t i = 0; i < page.inline_sources.size(); ++i) {
            out += "    {" + cpp_literal(page.inline_sources[i].key) + ", kInlineScripts" +
                   std::to_string(i) + ", kInlineStyles" + std::to_string(i) + "},\n";
        }
        out += "};\n";
    }
    out += "\nconstexpr PolicyDirective kPolicy[] = {\n";
    for (const auto& [name, sources] : page.policy) {
        out += "    {" + cpp_literal(name) + ", " + cpp_literal(sources) + "},\n";
    }
    out += "};\n\nalignas(4) " + byte_array("kWindowIcon", page.window_icon_rgba);
    out +=
        "\nconstexpr PagePackage kPage{kAssets, kScriptHashes, kInlineHashes, kPolicy};\n\n"
        "}  // namespace\n\n"
        "const PagePackage& packed_page() {\n    return kPage;\n}\n\n"
        "std::span<const unsigned char, kWindowIconBytes> packed_window_icon() {\n"
        "    return std::span<const unsigned char, kWindowIconBytes>(kWindowIcon, "
        "kWindowIconBytes);\n}\n\n"
        "}  // namespace zelkora\n";
    return out;
}

}  // namespace zelkora::packer

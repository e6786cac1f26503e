// zelkora-packer: turns the page sources and the deployment settings into C++ sources.
//
// Usage: zelkora-packer --settings FILE --icon FILE.rgba --page-dir DIR --output FILE.cpp NAME...
// Each NAME is a file below DIR, packed under the key "/NAME".
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "packer/page_packer.hpp"
#include "packer/settings.hpp"

namespace {

using zelkora::Error;
using zelkora::Result;
using zelkora::Status;

// Reads the whole file in binary mode, so CR LF pairs reach the packer as stored; both error
// messages name the path and the errno text, and the check after copying the buffer catches a read
// that fails midway.
Result<std::string> read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        return Error{"reading " + path + ": " + std::strerror(errno)};
    }
    std::ostringstream text;
    text << in.rdbuf();
    if (in.bad()) {
        return Error{"reading " + path + ": " + std::strerror(errno)};
    }
    return text.str();
}

// Writes beside the target and renames, so a failed run never leaves half a source file.
Status write_file(const std::string& path, const std::string& text) {
    // Any existing file with this ".tmp" name is overwritten, and it stays behind when the write
    // or the rename fails.
    const std::string temporary = path + ".tmp";
    {
        // The inner scope closes the stream before the rename, so the renamed file already holds
        // every byte.
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        out << text;
        // Flushing before the state check makes a failed write show up as an error here rather
        // than being lost when the stream closes.
        out.flush();
        if (!out) {
            return Error{"writing " + temporary + ": " + std::strerror(errno)};
        }
    }
    if (std::rename(temporary.c_str(), path.c_str()) != 0) {
        return Error{"renaming " + temporary + " to " + path + ": " + std::strerror(errno)};
    }
    return {};
}

// Returns 1 so that main can hand the result straight back as its exit status.
int fail(const std::string& message) {
    std::cerr << "zelkora-packer: " << message << "\n";
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    std::string settings_path, icon_path, page_dir, output_path;
    std::vector<std::string> names;
    for (int i = 1; i < argc; ++i) {
        std::string argument = argv[i];
        // A later repeat of an option overwrites the earlier value, so "--icon a.rgba --icon
        // b.rgba" keeps b.rgba.
        std::string* option = argument == "--settings"   ? &settings_path
                              : argument == "--icon"     ? &icon_path
                              : argument == "--page-dir" ? &page_dir
                              : argument == "--output"   ? &output_path
                                                         : nullptr;
        if (option != nullptr) {
            // An option given as the last argument has no value to take.
            if (i + 1 >= argc) {
                return fail(argument + " needs a value");
            }
            *option = argv[++i];
        } else if (argument.starts_with("--")) {
            // Any other argument beginning with "--" is an error, so a page name can never start
            // with "--".
            return fail("unknown option " + argument);
        } else {
            // Page names keep their command-line order, which becomes the order of the packed
            // files.
            names.push_back(argument);
        }
    }
    // All four options and at least one page name are required; otherwise the usage line is
    // printed.
    if (settings_path.empty() || icon_path.empty() || page_dir.empty() || output_path.empty() ||
        names.empty()) {
        return fail(
            "usage: zelkora-packer --settings FILE --icon FILE.rgba --page-dir DIR --output "
            "FILE.cpp NAME...");
    }

    auto settings_text = read_file(settings_path);
    if (!settings_text) {
        return fail("deployment settings: " + settings_text.error().message);
    }
    // The settings path is passed along so that parse errors read "path:line: ...".
    auto settings = zelkora::packer::parse_settings(settings_text.value(), settings_path);
    if (!settings) {
        return fail("bad deployment settings (" + settings_path + "):\n" +
                    settings.error().message);
    }
    // The icon bytes are read raw; pack_page rejects them unless their size is exactly that of a
    // 32 x 32 RGBA image.
    auto icon = read_file(icon_path);
    if (!icon) {
        return fail("window icon: " + icon.error().message);
    }
    std::vector<zelkora::packer::SourceFile> sources;
    for (const std::string& name : names) {
        auto text = read_file(page_dir + "/" + name);
        if (!text) {
            return fail("page: " + text.error().message);
        }
        // The key is "/" plus the name as given, so "js/app.js" is packed as "/js/app.js".
        sources.push_back({"/" + name, std::move(text).value()});
    }
    auto page = zelkora::packer::pack_page(sources, settings.value(), std::move(icon).value());
    if (!page) {
        return fail(page.error().message);
    }
    // The output is written only after every read, parse and pack step has succeeded, so any
    // failure leaves the previous output file untouched.
    if (Status written = write_file(output_path, zelkora::packer::generate_cpp(page.value()));
        !written) {
        return fail(written.error().message);
    }
    return 0;
}

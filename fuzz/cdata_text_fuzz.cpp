// cdata_text on any bytes: one line of well-formed CDATA sections and line-break references
// that read back to the decoded input.
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz_support.hpp"
#include "platform/environment.hpp"
#include "runner/report/junit_report.hpp"

namespace {

constexpr std::string_view open_section = "<![CDATA[";
constexpr std::string_view close_section = "]]>";
constexpr std::string_view line_break = "&#xA;";

// The character data an XML reader sees in `text`, which may hold only CDATA sections and
// line-break references.
std::string read_back(std::string_view text) {
    std::string out;
    while (!text.empty()) {
        if (text.starts_with(line_break)) {
            out += '\n';
            text.remove_prefix(line_break.size());
            continue;
        }
        if (!text.starts_with(open_section)) fuzz::broken("text outside a CDATA section");
        text.remove_prefix(open_section.size());
        const std::size_t end = text.find(close_section);
        if (end == std::string_view::npos) fuzz::broken("unclosed CDATA section");
        const std::string_view body = text.substr(0, end);
        // "<?" would begin a processing instruction for readers that scan past the section.
        if (body.find("<?") != std::string_view::npos) fuzz::broken("\"<?\" inside a section");
        out += body;
        text.remove_prefix(end + close_section.size());
    }
    return out;
}

// The input as the report may show it: decoded, with what XML forbids replaced by U+FFFD.
std::string xml_characters(std::string_view input) {
    const std::string decoded = runner::utf8_lossy(input);
    std::string out;
    for (std::size_t i = 0; i < decoded.size(); ++i) {
        const auto byte = static_cast<unsigned char>(decoded[i]);
        if (byte < 0x20 && byte != '\t' && byte != '\n' && byte != '\r') {
            out += "\xEF\xBF\xBD";
        } else if (decoded.compare(i, 3, "\xEF\xBF\xBE") == 0 || decoded.compare(i, 3, "\xEF\xBF\xBF") == 0) {
            out += "\xEF\xBF\xBD";
            i += 2;
        } else {
            out += decoded[i];
        }
    }
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input = fuzz::bytes(data, size);
    const std::string text = runner::cdata_text(input);
    // Carriage returns stay as they are inside the sections; line feeds must not.
    if (text.find('\n') != std::string::npos) fuzz::broken("raw line feed in the output");
    if (read_back(text) != xml_characters(input)) fuzz::broken("sections do not read back to the decoded input");
    return 0;
}

// bm_mkimage: writes a board-monitor image file and, for linking it into a
// program, a C++ source that holds the same bytes.

#include "bm_image_maker.h"

#include <cstdio>
#include <cstdlib>
#include <getopt.h>
#include <string>

namespace {

void usage(const char* program)
{
    std::fprintf(stderr,
                 "Usage: %s --type N --version a.b.c.d --size BYTES --out FILE\n"
                 "          [--processor N] [--header-len BYTES] [--crc N] [--seed N]\n"
                 "          [--source FILE.cpp --symbol NAME]\n",
                 program);
}

// Base 0 lets strtoul take hex and octal too: "0x1000" is 4096 and "010" is 8. Empty text and
// trailing characters, as in "12k", are refused.
bool parse_number(const char* text, unsigned long max, unsigned long& value)
{
    char* end = nullptr;
    value = std::strtoul(text, &end, 0);
    return *text && !*end && value <= max;
}

bool write_file(const std::string& path, const std::string& text)
{
    FILE* file = std::fopen(path.c_str(), "wb");
    if (!file)
        return false;
    bool ok = std::fwrite(text.data(), 1, text.size(), file) == text.size();
    // fclose runs first, so the file is closed even after a short write, and an error that shows
    // up only while flushing still counts as failure.
    return std::fclose(file) == 0 && ok;
}

std::string as_source(const std::vector<uint8_t>& image, const std::string& symbol)
{
    // The include matters for linking: a const at namespace scope is local to its source unless an
    // earlier extern declaration is visible, and the header provides those for the built-in
    // images' symbols.
    std::string text = "#include \"bm_builtin_images.h\"\n\nconst unsigned char " + symbol + "[] = {";
    char byte[16];
    for (size_t i = 0; i < image.size(); ++i) {
        // Starts a new line at every sixteenth byte. The longest piece, with newline and indent,
        // takes 10 characters and the terminator.
        std::snprintf(byte, sizeof byte, "%s0x%02x,", i % 16 ? " " : "\n    ", image[i]);
        text += byte;
    }
    text += "\n};\nconst std::size_t " + symbol + "_size = sizeof " + symbol + ";\n";
    return text;
}

}  // namespace

int main(int argc, char** argv)
{
    static const option options[] = {
        {"type", required_argument, nullptr, 't'},      {"version", required_argument, nullptr, 'v'},
        {"size", required_argument, nullptr, 's'},      {"out", required_argument, nullptr, 'o'},
        {"processor", required_argument, nullptr, 'p'}, {"header-len", required_argument, nullptr, 'h'},
        {"crc", required_argument, nullptr, 'c'},       {"seed", required_argument, nullptr, 'e'},
        {"source", required_argument, nullptr, 'S'},    {"symbol", required_argument, nullptr, 'n'},
        {nullptr, 0, nullptr, 0},
    };
    bm_image_spec_t spec;
    std::string out, source, symbol;
    bool have_version = false;
    int option;
    unsigned long value;
    // The empty short-option string leaves only long options; the letters are mere switch codes,
    // so 'h' is --header-len and not help.
    while ((option = getopt_long(argc, argv, "", options, nullptr)) != -1) {
        bool ok = true;
        switch (option) {
        case 't':
            ok = parse_number(optarg, 0xFFFF, value);
            // Stored before `ok` is looked at, which does no harm: a refused value ends the
            // program right after the switch.
            spec.image_type = static_cast<uint16_t>(value);
            break;
        case 'p':
            ok = parse_number(optarg, 0xFFFF, value);
            spec.processor = static_cast<uint16_t>(value);
            break;
        case 's':
            // Caps the image at 16 MiB before bm_make_image allocates it.
            ok = parse_number(optarg, 0x1000000, value);
            spec.size = static_cast<uint32_t>(value);
            break;
        case 'h':
            ok = parse_number(optarg, 0xFFFFFFFF, value);
            spec.header_len = static_cast<uint32_t>(value);
            break;
        case 'c':
            ok = parse_number(optarg, 0xFFFFFFFF, value);
            // Setting this turns off the CRC computation, so even a wrong value ends up in the
            // header.
            spec.crc = static_cast<uint32_t>(value);
            break;
        case 'e':
            ok = parse_number(optarg, 0xFF, value);
            spec.seed = static_cast<uint8_t>(value);
            break;
        case 'v': {
            auto version = bm_parse_version(optarg);
            ok = have_version = version.has_value();
            spec.version = version.value_or(0);
            break;
        }
        case 'o':
            out = optarg;
            break;
        case 'S':
            source = optarg;
            break;
        case 'n':
            symbol = optarg;
            break;
        default:
            ok = false;
        }
        if (!ok) {
            usage(argv[0]);
            return 1;
        }
    }
    // --source and --symbol must come together or not at all, since the generated source needs a
    // name for its array.
    if (optind != argc || out.empty() || !have_version || source.empty() != symbol.empty()) {
        usage(argv[0]);
        return 1;
    }
    std::vector<uint8_t> image = bm_make_image(spec);
    // Building the string from iterators keeps zero bytes in the image, which a C string would end
    // at.
    if (!write_file(out, std::string(image.begin(), image.end()))) {
        std::perror(out.c_str());
        return 1;
    }
    if (!source.empty() && !write_file(source, as_source(image, symbol))) {
        std::perror(source.c_str());
        return 1;
    }
    return 0;
}

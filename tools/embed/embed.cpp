// zelto-embed OUTPUT NAME BASE FILE...
//
// Compresses each FILE (a path relative to BASE) with Brotli at quality 11 and writes OUTPUT, a C++
// source that defines `std::vector<zelto::platform::PageFile> NAME()` returning the files in the
// order given, each under its relative path and with the content type of its extension. NAME may
// be qualified with namespaces ("zelto::page_files"). Exits non-zero, writing nothing, when a file
// cannot be read or has an extension without a known content type.

#include <brotli/encode.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

namespace {

struct Type {
  std::string_view extension;
  std::string_view content_type;
  bool text;
};

constexpr Type types[] = {
    {".html", "text/html; charset=utf-8", true},
    {".css", "text/css; charset=utf-8", true},
    {".js", "text/javascript; charset=utf-8", true},
    {".svg", "image/svg+xml", true},
    {".png", "image/png", false},
    {".json", "application/json", true},
};

const Type* type_of(std::string_view path) {
  for (const Type& type : types) {
    if (path.ends_with(type.extension)) return &type;
  }
  return nullptr;
}

bool fail(const std::string& message) {
  std::fprintf(stderr, "zelto-embed: %s\n", message.c_str());
  return false;
}

// Served paths are plain relative paths: no empty, "." or ".." segments, no backslashes.
bool valid_path(std::string_view path) {
  if (path.empty() || path.find('\\') != std::string_view::npos) return false;
  std::size_t start = 0;
  for (;;) {
    const std::size_t end = path.find('/', start);
    const std::string_view segment = path.substr(start, end - start);
    if (segment.empty() || segment == "." || segment == "..") return false;
    if (end == std::string_view::npos) return true;
    start = end + 1;
  }
}

bool valid_name(std::string_view name) {
  std::size_t start = 0;
  for (;;) {
    const std::size_t end = name.find("::", start);
    const std::string_view part = name.substr(start, end - start);
    if (part.empty() || (part[0] >= '0' && part[0] <= '9')) return false;
    for (char c : part) {
      if (!(c == '_' || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
            (c >= '0' && c <= '9'))) {
        return false;
      }
    }
    if (end == std::string_view::npos) return true;
    start = end + 2;
  }
}

std::optional<std::string> read(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return std::nullopt;
  std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) return std::nullopt;
  return content;
}

std::optional<std::string> compress(const std::string& content, bool text) {
  std::string out(BrotliEncoderMaxCompressedSize(content.size()) + 16, '\0');
  std::size_t size = out.size();
  if (!BrotliEncoderCompress(BROTLI_MAX_QUALITY, BROTLI_DEFAULT_WINDOW,
                             text ? BROTLI_MODE_TEXT : BROTLI_MODE_GENERIC, content.size(),
                             reinterpret_cast<const std::uint8_t*>(content.data()), &size,
                             reinterpret_cast<std::uint8_t*>(out.data()))) {
    return std::nullopt;
  }
  out.resize(size);
  return out;
}

std::string literal(std::string_view text) {
  std::string out = "\"";
  for (char c : text) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out + '"';
}

bool embed(const std::filesystem::path& output, std::string_view name,
           const std::filesystem::path& base, const std::vector<std::string>& files) {
  if (!valid_name(name)) return fail("not a C++ function name: " + std::string(name));
  std::ostringstream arrays;
  std::ostringstream entries;
  for (std::size_t i = 0; i < files.size(); ++i) {
    const std::string& path = files[i];
    if (!valid_path(path)) return fail("not a relative path: " + path);
    const Type* type = type_of(path);
    if (!type) return fail("no content type for " + path);
    const auto content = read(base / path);
    if (!content) return fail("cannot read " + (base / path).string());
    const auto compressed = compress(*content, type->text);
    if (!compressed) return fail("cannot compress " + path);

    arrays << "\n// " << path << ": " << content->size() << " bytes, " << compressed->size()
           << " compressed\nconst unsigned char file_" << i << "[] = {";
    for (std::size_t k = 0; k < compressed->size(); ++k) {
      arrays << (k % 16 == 0 ? "\n    " : " ")
             << static_cast<unsigned>(static_cast<unsigned char>((*compressed)[k])) << ',';
    }
    arrays << "\n};\n";
    entries << "      {" << literal(path) << ", " << literal(type->content_type)
            << ", std::string_view(reinterpret_cast<const char*>(file_" << i << "), sizeof file_"
            << i << ")},\n";
  }

  const std::size_t split = name.rfind("::");
  const std::string_view scope = split == std::string_view::npos ? "" : name.substr(0, split);
  const std::string_view function = split == std::string_view::npos ? name : name.substr(split + 2);
  std::ostringstream source;
  source << "// Generated by zelto-embed; do not edit.\n\n"
            "#include \"platform/platform.h\"\n\n"
            "#include <string_view>\n#include <vector>\n\nnamespace {\n"
         << arrays.str() << "\n}  // namespace\n\n";
  if (!scope.empty()) source << "namespace " << scope << " {\n\n";
  source << "std::vector<zelto::platform::PageFile> " << function << "();\n\n"
         << "std::vector<zelto::platform::PageFile> " << function << "() {\n  return {\n"
         << entries.str() << "  };\n}\n";
  if (!scope.empty()) source << "\n}  // namespace " << scope << "\n";

  // Written aside and renamed, so that a failed run leaves no half file for the build to take.
  std::filesystem::path temporary = output;
  temporary += ".part";
  {
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    out << source.str();
    if (!out.flush()) return fail("cannot write " + temporary.string());
  }
  std::error_code error;
  std::filesystem::rename(temporary, output, error);
  if (error) return fail("cannot write " + output.string() + ": " + error.message());
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fputs("usage: zelto-embed OUTPUT NAME BASE FILE...\n", stderr);
    return 2;
  }
  const std::vector<std::string> files(argv + 4, argv + argc);
  return embed(argv[1], argv[2], argv[3], files) ? 0 : 1;
}

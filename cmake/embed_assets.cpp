// Build tool: compresses every file of the front end's dist folder with gzip
// and writes one blob plus a C++ index that pulls the blob in with .incbin.
// Usage: embed_assets <dist dir> <out.cpp> <out.bin>
#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

std::string gzip(const std::string& in) {
  z_stream z{};
  if (deflateInit2(&z, 9, Z_DEFLATED, 15 + 16, 9, Z_DEFAULT_STRATEGY) != Z_OK) throw std::runtime_error("deflateInit2");
  std::string out(deflateBound(&z, in.size()) + 32, '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
  z.avail_in = static_cast<uInt>(in.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  const int rc = deflate(&z, Z_FINISH);
  deflateEnd(&z);
  if (rc != Z_STREAM_END) throw std::runtime_error("deflate");
  out.resize(z.total_out);
  return out;
}

std::string mime_of(const fs::path& p) {
  std::string ext = p.extension().string();
  std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  if (ext == ".html" || ext == ".htm") return "text/html; charset=utf-8";
  if (ext == ".js" || ext == ".mjs") return "text/javascript; charset=utf-8";
  if (ext == ".css") return "text/css; charset=utf-8";
  if (ext == ".json" || ext == ".map") return "application/json";
  if (ext == ".svg") return "image/svg+xml";
  if (ext == ".png") return "image/png";
  if (ext == ".jpg" || ext == ".jpeg") return "image/jpeg";
  if (ext == ".gif") return "image/gif";
  if (ext == ".webp") return "image/webp";
  if (ext == ".ico") return "image/x-icon";
  if (ext == ".woff2") return "font/woff2";
  if (ext == ".woff") return "font/woff";
  if (ext == ".ttf") return "font/ttf";
  if (ext == ".otf") return "font/otf";
  if (ext == ".wasm") return "application/wasm";
  if (ext == ".txt") return "text/plain; charset=utf-8";
  if (ext == ".md") return "text/markdown; charset=utf-8";
  return "application/octet-stream";
}

std::string cpp_quote(const std::string& s) {
  std::string out = "\"";
  for (unsigned char c : s) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20 || c >= 0x7f) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\%03o", c);
      out += buf;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out + "\"";
}

void write_if_changed(const fs::path& path, const std::string& content) {
  std::ifstream old(path, std::ios::binary);
  if (old) {
    std::string prev((std::istreambuf_iterator<char>(old)), {});
    if (prev == content) return;
  }
  const fs::path tmp = path.string() + ".tmp";
  {
    std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
    out << content;
    if (!out) throw std::runtime_error("cannot write " + tmp.string());
  }
  fs::rename(tmp, path);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::cerr << "usage: embed_assets <dist dir> <out.cpp> <out.bin>\n";
    return 2;
  }
  try {
    const fs::path dist = fs::canonical(argv[1]);
    std::vector<fs::path> files;
    for (const auto& e : fs::recursive_directory_iterator(dist)) {
      if (e.is_regular_file()) files.push_back(e.path());
    }
    std::vector<std::string> rel;
    for (const auto& f : files) rel.push_back("/" + fs::relative(f, dist).generic_string());
    std::vector<std::size_t> order(files.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
    std::sort(order.begin(), order.end(), [&](auto a, auto b) { return rel[a] < rel[b]; });

    std::string blob;
    std::ostringstream rows;
    for (auto i : order) {
      std::ifstream in(files[i], std::ios::binary);
      std::string raw((std::istreambuf_iterator<char>(in)), {});
      const std::string gz = gzip(raw);
      rows << "    {" << cpp_quote(rel[i]) << ", " << cpp_quote(mime_of(files[i])) << ", " << blob.size() << "u, "
           << gz.size() << "u, " << raw.size() << "u},\n";
      blob += gz;
    }
    if (blob.empty()) blob.push_back('\0');  // .incbin of an empty file leaves the label dangling

    const fs::path bin = fs::absolute(argv[3]);
    write_if_changed(bin, blob);
    std::ostringstream cpp;
    cpp << "// Generated from " << dist.generic_string() << " by embed_assets; do not edit.\n"
        << "#include \"shell/embedded_assets.h\"\n\n"
        << "#include <vector>\n\n"
        << "__asm__(\".pushsection .rodata.velto_frontend,\\\"a\\\",@progbits\\n\"\n"
        << "        \".balign 16\\n\"\n"
        << "        \".globl velto_frontend_blob\\n\"\n"
        << "        \".hidden velto_frontend_blob\\n\"\n"
        << "        \"velto_frontend_blob:\\n\"\n"
        << "        \".incbin \\\"" << bin.generic_string() << "\\\"\\n\"\n"
        << "        \".popsection\\n\");\n\n"
        << "extern \"C\" const char velto_frontend_blob[];\n\n"
        << "namespace velto::shell {\n\n"
        << "namespace {\n"
        << "struct Row {\n  const char* path;\n  const char* mime;\n  std::size_t offset;\n"
        << "  std::size_t gzip_size;\n  std::size_t raw_size;\n};\n"
        << "constexpr Row kRows[] = {\n"
        << rows.str() << "};\n"
        << "}  // namespace\n\n"
        << "std::span<const EmbeddedAsset> frontend_assets() {\n"
        << "  static const std::vector<EmbeddedAsset> assets = [] {\n"
        << "    std::vector<EmbeddedAsset> v;\n"
        << "    for (const Row& r : kRows) {\n"
        << "      v.push_back({r.path, r.mime, std::string_view(velto_frontend_blob + r.offset, r.gzip_size), "
           "r.raw_size});\n"
        << "    }\n"
        << "    return v;\n"
        << "  }();\n"
        << "  return assets;\n"
        << "}\n\n"
        << "}  // namespace velto::shell\n";
    write_if_changed(argv[2], cpp.str());
  } catch (const std::exception& e) {
    std::cerr << "embed_assets: " << e.what() << "\n";
    return 1;
  }
  return 0;
}

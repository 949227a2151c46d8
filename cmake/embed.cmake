# Writes OUTPUT, a C++ file that holds each of FILES (paths) as a byte array, reachable through
# rvl::embeddedFile(<file name>). Run with: cmake -DOUTPUT=... -DFILES="a;b" -P embed.cmake
set(table "")
set(arrays "")
set(index 0)
foreach(path IN LISTS FILES)
  get_filename_component(name ${path} NAME)
  file(READ ${path} hex HEX)
  string(LENGTH "${hex}" hexlen)
  math(EXPR size "${hexlen} / 2")
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "'\\\\x\\1'," bytes "${hex}")
  string(APPEND arrays "const char file${index}[] = {${bytes} 0};\n")
  string(APPEND table "    {\"${name}\", std::string_view(file${index}, ${size})},\n")
  math(EXPR index "${index} + 1")
endforeach()
file(WRITE ${OUTPUT}.tmp "// Generated at build time from the files named below; do not edit.
#include \"ui/embedded_page.h\"

#include <array>
#include <utility>

namespace rvl {
namespace {
${arrays}
const std::pair<std::string_view, std::string_view> files[] = {
${table}};
}  // namespace

std::optional<std::string_view> embeddedFile(std::string_view name) {
  for (const auto& [fileName, text] : files) {
    if (fileName == name) return text;
  }
  return std::nullopt;
}

}  // namespace rvl
")
file(COPY_FILE ${OUTPUT}.tmp ${OUTPUT} ONLY_IF_DIFFERENT)

# Writes a .cpp that holds a file's bytes as kBackgroundBitmap.
# cmake -DINPUT=<file> -DOUTPUT=<cpp> -P embed_bitmap.cmake
file(READ "${INPUT}" hex HEX)
string(LENGTH "${hex}" hex_length)
math(EXPR size "${hex_length} / 2")

# Sixteen bytes a line.
set(lines "")
foreach(offset RANGE 0 ${hex_length} 32)
  string(SUBSTRING "${hex}" ${offset} 32 chunk)
  if(chunk)
    string(REGEX REPLACE "(..)" "0x\\1," chunk "${chunk}")
    string(APPEND lines "  ${chunk}\n")
  endif()
endforeach()

get_filename_component(name "${INPUT}" NAME)
file(WRITE "${OUTPUT}.tmp"
  "// Made from ${name} at build time; edit the picture, not this file.\n"
  "#include \"resources/background_picture.h\"\n\n"
  "const unsigned char kBackgroundBitmap[] = {\n${lines}};\n"
  "const std::size_t kBackgroundBitmapSize = sizeof(kBackgroundBitmap);\n"
  "static_assert(sizeof(kBackgroundBitmap) == ${size});\n")
file(COPY_FILE "${OUTPUT}.tmp" "${OUTPUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUTPUT}.tmp")

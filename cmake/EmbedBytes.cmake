# Writes a C++ source defining `${NAME}`, an array of the bytes of ${INPUT},
# so that a table made by a script is compiled into the program that uses it.
#   cmake -DINPUT=file -DOUTPUT=file.cpp -DNAME=qualified::name -DHEADER=path -P EmbedBytes.cmake
file(READ "${INPUT}" hex HEX)
string(LENGTH "${hex}" digits)
math(EXPR size "${digits} / 2")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
file(WRITE "${OUTPUT}" "// Made from ${INPUT} by cmake/EmbedBytes.cmake.\n#include \"${HEADER}\"\n\nconst std::uint8_t ${NAME}[${size}] = {${bytes}};\n")

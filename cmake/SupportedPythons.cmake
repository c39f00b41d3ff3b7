# The CPython versions zorvane supports: those that pyproject.toml's
# classifiers name, the one place they are written. Sets
# ZORVANE_PYTHON_RANGE ("3.11...<3.14") for find_package(Python), and
# ZORVANE_OLDEST_PYTHON_HEX and ZORVANE_PYTHON_AFTER_NEWEST_HEX, which
# python/compat.hpp holds PY_VERSION_HEX to.
file(STRINGS "${CMAKE_SOURCE_DIR}/pyproject.toml" zorvane_classifiers
     REGEX "\"Programming Language :: Python :: 3\\.[0-9]+\"")
set(zorvane_minors "")
foreach(classifier IN LISTS zorvane_classifiers)
    string(REGEX REPLACE ".*Python :: 3\\.([0-9]+)\".*" "\\1" minor "${classifier}")
    list(APPEND zorvane_minors "${minor}")
endforeach()
if(NOT zorvane_minors)
    message(FATAL_ERROR "pyproject.toml names no Python version in its classifiers")
endif()
list(SORT zorvane_minors COMPARE NATURAL)
list(GET zorvane_minors 0 zorvane_oldest)
list(GET zorvane_minors -1 zorvane_newest)
math(EXPR zorvane_after_newest "${zorvane_newest} + 1")
set(ZORVANE_PYTHON_RANGE "3.${zorvane_oldest}...<3.${zorvane_after_newest}")
math(EXPR ZORVANE_OLDEST_PYTHON_HEX "0x03000000 + (${zorvane_oldest} << 16)" OUTPUT_FORMAT HEXADECIMAL)
math(EXPR ZORVANE_PYTHON_AFTER_NEWEST_HEX "0x03000000 + (${zorvane_after_newest} << 16)"
     OUTPUT_FORMAT HEXADECIMAL)

# A C++ compiler, looked for before project(): CMake's own error for a
# missing one names its settings, not what to install, and pip shows it deep
# in a box of build output. The one CXX names is looked for (pip's build
# backend sets it from the interpreter's own build settings), else any.
if(NOT CMAKE_CXX_COMPILER)
    set(zorvane_compilers c++ g++ clang++)
    if(DEFINED ENV{CXX})
        separate_arguments(zorvane_compilers UNIX_COMMAND "$ENV{CXX}")
        list(GET zorvane_compilers 0 zorvane_compilers)
    endif()
    find_program(zorvane_compiler NAMES ${zorvane_compilers} NO_CACHE)
    if(NOT zorvane_compiler)
        list(JOIN zorvane_compilers ", " zorvane_compilers)
        # The leading space keeps CMake from wrapping the line.
        message(FATAL_ERROR " zorvane is C++20 and no C++ compiler (${zorvane_compilers}) is on PATH: install "
                            "one, e.g. 'sudo apt-get install g++' (Debian, Ubuntu) or 'sudo dnf install gcc-c++' (Fedora)")
    endif()
endif()

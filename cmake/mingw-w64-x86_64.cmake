# Cross-compiles for Windows x86-64 with Debian's MinGW-w64 (posix threads, for std::thread).
#
#   cmake -S . -B build/windows -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake \
#         -DZELVORAN_WINDOWS_PREFIX=<the dependency cache that scripts/windows-deps made>
#
# Libraries, headers and packages are looked up only in the MinGW sysroot and the dependency cache, never
# in the host's /usr; programs (moc, rcc, pkg-config) come from the host.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(ZELVORAN_MINGW_TRIPLE x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${ZELVORAN_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${ZELVORAN_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${ZELVORAN_MINGW_TRIPLE}-windres)

# The cache folder is handed down to try_compile projects, which see only the variables named here.
if(NOT ZELVORAN_WINDOWS_PREFIX AND DEFINED ENV{ZELVORAN_WINDOWS_PREFIX})
  set(ZELVORAN_WINDOWS_PREFIX $ENV{ZELVORAN_WINDOWS_PREFIX})
endif()
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES ZELVORAN_WINDOWS_PREFIX)

set(CMAKE_FIND_ROOT_PATH /usr/${ZELVORAN_MINGW_TRIPLE})
if(ZELVORAN_WINDOWS_PREFIX)
  list(PREPEND CMAKE_FIND_ROOT_PATH ${ZELVORAN_WINDOWS_PREFIX})
  list(APPEND CMAKE_PREFIX_PATH ${ZELVORAN_WINDOWS_PREFIX})
  # pkg-config reads the cache's .pc files only, never the host's.
  set(ENV{PKG_CONFIG_LIBDIR} ${ZELVORAN_WINDOWS_PREFIX}/lib/pkgconfig)
  set(ENV{PKG_CONFIG_PATH} "")
endif()
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Qt's cross build takes its tools (moc, rcc, uic) from the host's Qt of the same version.
set(QT_HOST_PATH /usr CACHE PATH "The host's Qt, for moc and rcc")
set(QT_HOST_PATH_CMAKE_DIR /usr/lib/x86_64-linux-gnu/cmake CACHE PATH "The host Qt's CMake packages")

# The tests run under Wine (scripts/windows starts its server before ctest and ends it after).
find_program(ZELVORAN_WINE NAMES wine64 wine PATHS /usr/lib/wine NO_CMAKE_FIND_ROOT_PATH)
if(ZELVORAN_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${ZELVORAN_WINE})
endif()

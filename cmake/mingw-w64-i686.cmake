# Cross build for 32-bit Windows with Debian's MinGW-w64 (posix thread model, so
# std::thread and std::mutex work), tests run through Wine.
#
# Libraries built for the target (RE2, GoogleTest, ...) are found in the cache that
# scripts/setup fills: QVOD_WIN32_CACHE, from the environment or the command
# line, default ~/.cache/qvodgrab/win32 (the same default as the script).
#   find_package(re2 CONFIG)  -> re2::re2
#   pkg_check_modules(RE2 IMPORTED_TARGET re2) -> PkgConfig::RE2
#   find_package(GTest)       -> GTest::gtest, GTest::gtest_main, GTest::gmock, GTest::gmock_main
#   find_package(CURL)        -> CURL::libcurl (static, Schannel, zlib; defines CURL_STATICLIB)
#   find_package(benchmark)   -> benchmark::benchmark, benchmark::benchmark_main (static)

set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86)

set(CMAKE_C_COMPILER i686-w64-mingw32-gcc-posix)
set(CMAKE_CXX_COMPILER i686-w64-mingw32-g++-posix)
set(CMAKE_RC_COMPILER i686-w64-mingw32-windres)

if(NOT QVOD_WIN32_CACHE)
  if(DEFINED ENV{QVOD_WIN32_CACHE} AND NOT "$ENV{QVOD_WIN32_CACHE}" STREQUAL "")
    set(QVOD_WIN32_CACHE "$ENV{QVOD_WIN32_CACHE}")
  else()
    set(QVOD_WIN32_CACHE "$ENV{HOME}/.cache/qvodgrab/win32")
  endif()
endif()
set(QVOD_WIN32_CACHE "${QVOD_WIN32_CACHE}" CACHE PATH
  "Install prefix of the libraries built for 32-bit Windows by scripts/setup")
# try_compile projects read this file again; hand them the same cache.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES QVOD_WIN32_CACHE)

set(CMAKE_FIND_ROOT_PATH /usr/i686-w64-mingw32 "${QVOD_WIN32_CACHE}")
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# pkg-config sees only the target's .pc files, never the host's.
set(ENV{PKG_CONFIG_LIBDIR} "${QVOD_WIN32_CACHE}/lib/pkgconfig:/usr/i686-w64-mingw32/lib/pkgconfig")
set(ENV{PKG_CONFIG_PATH} "")
unset(ENV{PKG_CONFIG_SYSROOT_DIR})

# Windows 7 is the oldest system the programs run on: no API newer than it is
# declared, in our code or in the libraries built for the cache.
# The processor has SSE2 (Pentium 4, Athlon 64 and later; every processor that
# Windows 8 and later run on): the compiler's i686 default, a Pentium Pro, has
# no vector instructions, and the GBK text scans, which test sixteen bytes at a
# time with SSE2 where it is there, went byte by byte: ReplacePairs ran at a
# third of its Linux speed under Wine. Tuning stays generic (no -march).
set(CMAKE_C_FLAGS_INIT "-D_WIN32_WINNT=0x0601 -msse2")
set(CMAKE_CXX_FLAGS_INIT "-D_WIN32_WINNT=0x0601 -msse2")

# Debian's zlib for MinGW (libz-mingw-w64-dev) ships libz.a and an import
# library for zlib1.dll; libcurl links the static one.
set(ZLIB_USE_STATIC_LIBS ON)

# Everything static: each .exe imports only the system's own DLLs.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static-libgcc -static-libstdc++")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "-static-libgcc -static-libstdc++")

# Test programs run under Wine, in one Wine prefix per build folder.
if(NOT CMAKE_CROSSCOMPILING_EMULATOR)
  get_filename_component(_qvod_wine_run "${CMAKE_CURRENT_LIST_DIR}/../scripts/wine-run" ABSOLUTE)
  set(CMAKE_CROSSCOMPILING_EMULATOR "${_qvod_wine_run};--build-dir;${CMAKE_BINARY_DIR}")

  # The prefix is made once, at the first configure (about 10 s), so that no
  # test and no test discovery at build time (5 s limit) pays for it. Builds
  # that never run a program (the libraries in scripts/setup-win32-libs) turn
  # this off with QVOD_WINE_PREPARE=OFF.
  option(QVOD_WINE_PREPARE "Make the build folder's Wine prefix while configuring" ON)
  get_property(_qvod_in_try_compile GLOBAL PROPERTY IN_TRY_COMPILE)
  if(QVOD_WINE_PREPARE AND NOT _qvod_in_try_compile
     AND NOT EXISTS "${CMAKE_BINARY_DIR}/wineprefix/.qvod-ready")
    message(STATUS "Making the Wine prefix ${CMAKE_BINARY_DIR}/wineprefix")
    execute_process(COMMAND ${CMAKE_CROSSCOMPILING_EMULATOR} --prepare RESULT_VARIABLE _qvod_wine_result)
    if(NOT _qvod_wine_result EQUAL 0)
      message(FATAL_ERROR "Could not make the Wine prefix (scripts/setup installs Wine)")
    endif()
  endif()
  unset(_qvod_wine_run)
  unset(_qvod_in_try_compile)
  unset(_qvod_wine_result)
endif()

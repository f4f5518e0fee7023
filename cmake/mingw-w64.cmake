# Cross-building for 64-bit Windows with Debian's MinGW-w64 (POSIX thread model).
#
# The libraries the core needs (ICU's common library, brotli's decoder, the header-only JSON and
# Asio) are found under HLASIVO_WINDOWS_DEPS, a prefix that scripts/windows-deps.sh fills from
# Debian's sources; nothing of the build machine's own libraries is used.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(_triplet x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${_triplet}-gcc-posix)
set(CMAKE_CXX_COMPILER ${_triplet}-g++-posix)
set(CMAKE_RC_COMPILER ${_triplet}-windres)
set(CMAKE_AR ${_triplet}-ar CACHE FILEPATH "")
set(CMAKE_RANLIB ${_triplet}-ranlib CACHE FILEPATH "")

if(NOT HLASIVO_WINDOWS_DEPS)
  get_filename_component(HLASIVO_WINDOWS_DEPS "${CMAKE_CURRENT_LIST_DIR}/../build/win64-deps/prefix" ABSOLUTE)
endif()
set(HLASIVO_WINDOWS_DEPS "${HLASIVO_WINDOWS_DEPS}" CACHE PATH "Prefix of the libraries built for Windows")

set(CMAKE_FIND_ROOT_PATH /usr/${_triplet} ${HLASIVO_WINDOWS_DEPS})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# pkg-config answers for the Windows prefix only.
set(ENV{PKG_CONFIG_LIBDIR} "${HLASIVO_WINDOWS_DEPS}/lib/pkgconfig")
set(ENV{PKG_CONFIG_PATH} "")
set(ENV{PKG_CONFIG_SYSROOT_DIR} "")

# The executable needs only system DLLs (and the engine's loader): the C and C++ run-times and
# the thread library are linked in.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
# ICU is linked statically: its headers must not declare DLL imports.
set(CMAKE_C_FLAGS_INIT "-DU_STATIC_IMPLEMENTATION")
set(CMAKE_CXX_FLAGS_INIT "-DU_STATIC_IMPLEMENTATION")

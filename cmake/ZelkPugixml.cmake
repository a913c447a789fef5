# The XML library as every target of the build uses it: zelk::pugixml.
#
# The rule-set reader walks documents of millions of attributes, and each of the library's
# accessors is a call into its shared object that cannot be inlined: a walk of a large set file
# through calls takes about as long as its parse, and under a third of that with the accessors
# inlined. So the library is built into our own code from Debian's source package of the version
# Debian installs (the package's original tarball, checked against the SHA-256 that Debian's signed
# source index gives for it), in the library's header-only form: each of our translation units
# that includes it gets the definitions it uses, inline. The source package is fetched once into
# ZELK_DEPS_DIR, shared by every build folder, by name through apt's own client
# (cmake/apt-source.py: "apt-get source --download-only" with source entries derived from the
# package sources this machine is configured with); the repository names no server. When it cannot
# be had (no apt, no network, a hash that does not match) the build falls back to the installed
# shared library, with a warning: everything works the same, the start-up load is slower.

option(ZELK_PUGIXML_FROM_SOURCE "Build pugixml into our code from Debian's source package" ON)
set(ZELK_DEPS_DIR "${CMAKE_SOURCE_DIR}/.deps" CACHE PATH "Where fetched sources are kept")

set(ZELK_PUGIXML_VERSION 1.13)
set(ZELK_PUGIXML_SHA256 5c5ad5d7caeb791420408042a7d88c2c6180781bf218feca259fd9d840a888e1)

# Answers in ${out} the folder holding pugixml.hpp and pugixml.cpp, empty when it cannot be had.
function(zelk_pugixml_source out)
  set(${out} "" PARENT_SCOPE)
  set(source "${ZELK_DEPS_DIR}/pugixml-${ZELK_PUGIXML_VERSION}/src")
  if(EXISTS "${source}/pugixml.cpp" AND EXISTS "${source}/pugixml.hpp")
    set(${out} "${source}" PARENT_SCOPE)
    return()
  endif()
  set(tarball "${ZELK_DEPS_DIR}/pugixml_${ZELK_PUGIXML_VERSION}.orig.tar.gz")
  file(MAKE_DIRECTORY "${ZELK_DEPS_DIR}")
  if(EXISTS "${tarball}")
    file(SHA256 "${tarball}" have)
    if(NOT have STREQUAL ZELK_PUGIXML_SHA256)
      file(REMOVE "${tarball}")
    endif()
  endif()
  if(NOT EXISTS "${tarball}")
    # Into a folder of this configure run's own, the tarball renamed once whole and checked: build
    # folders configured at the same time never see a part of it. The source of the version the
    # installed package was built from, when dpkg knows it.
    string(RANDOM LENGTH 8 tag)
    set(fetch "${ZELK_DEPS_DIR}/fetch-${tag}")
    file(MAKE_DIRECTORY "${fetch}")
    set(request pugixml)
    execute_process(COMMAND dpkg-query -W "-f=\${source:Version}" libpugixml-dev
                    OUTPUT_VARIABLE installed RESULT_VARIABLE queried ERROR_QUIET)
    if(queried EQUAL 0 AND installed)
      set(request "pugixml=${installed}")
    endif()
    find_package(Python3 COMPONENTS Interpreter QUIET)
    set(code 1)
    set(reason "python3 is not installed")
    if(Python3_Interpreter_FOUND)
      message(STATUS "Fetching the source package ${request} through apt")
      execute_process(COMMAND "${Python3_EXECUTABLE}" "${CMAKE_CURRENT_LIST_DIR}/apt-source.py" "${request}"
                              "${fetch}"
                      RESULT_VARIABLE code ERROR_VARIABLE reason TIMEOUT 300)
    endif()
    set(part "${fetch}/pugixml_${ZELK_PUGIXML_VERSION}.orig.tar.gz")
    if(NOT code EQUAL 0 OR NOT EXISTS "${part}")
      string(STRIP "${reason}" reason)
      if(code EQUAL 0)
        set(reason "it holds no pugixml_${ZELK_PUGIXML_VERSION}.orig.tar.gz")
      endif()
      file(REMOVE_RECURSE "${fetch}")
      message(WARNING "pugixml's source could not be fetched (${reason}): using the installed shared library")
      return()
    endif()
    file(SHA256 "${part}" have)
    if(NOT have STREQUAL ZELK_PUGIXML_SHA256)
      file(REMOVE_RECURSE "${fetch}")
      message(WARNING "pugixml's source does not have the expected SHA-256 (${have}): "
                      "using the installed shared library")
      return()
    endif()
    file(RENAME "${part}" "${tarball}")
    file(REMOVE_RECURSE "${fetch}")
  endif()
  string(RANDOM LENGTH 8 tag)
  set(scratch "${ZELK_DEPS_DIR}/extract-${tag}")
  file(ARCHIVE_EXTRACT INPUT "${tarball}" DESTINATION "${scratch}"
       PATTERNS "pugixml-${ZELK_PUGIXML_VERSION}/src/*" "pugixml-${ZELK_PUGIXML_VERSION}/LICENSE.md")
  if(NOT EXISTS "${source}/pugixml.cpp")
    file(REMOVE_RECURSE "${ZELK_DEPS_DIR}/pugixml-${ZELK_PUGIXML_VERSION}")
    file(RENAME "${scratch}/pugixml-${ZELK_PUGIXML_VERSION}" "${ZELK_DEPS_DIR}/pugixml-${ZELK_PUGIXML_VERSION}"
         RESULT moved)
  endif()
  file(REMOVE_RECURSE "${scratch}")
  if(EXISTS "${source}/pugixml.cpp" AND EXISTS "${source}/pugixml.hpp")
    set(${out} "${source}" PARENT_SCOPE)
  else()
    message(WARNING "pugixml's source could not be unpacked: using the installed shared library")
  endif()
endfunction()

add_library(zelk_pugixml INTERFACE)
add_library(zelk::pugixml ALIAS zelk_pugixml)
set(ZELK_PUGIXML_SOURCE_DIR "")
if(ZELK_PUGIXML_FROM_SOURCE)
  zelk_pugixml_source(ZELK_PUGIXML_SOURCE_DIR)
endif()
if(ZELK_PUGIXML_SOURCE_DIR)
  message(STATUS "pugixml ${ZELK_PUGIXML_VERSION}: built in from ${ZELK_PUGIXML_SOURCE_DIR}")
  # A system folder: the library's own code is compiled with our warnings off.
  target_include_directories(zelk_pugixml SYSTEM INTERFACE "${ZELK_PUGIXML_SOURCE_DIR}")
  target_compile_definitions(zelk_pugixml INTERFACE PUGIXML_HEADER_ONLY)
else()
  find_package(pugixml REQUIRED)
  message(STATUS "pugixml: the installed shared library")
  target_link_libraries(zelk_pugixml INTERFACE pugixml::pugixml)
endif()

# The XML library as every target of the build uses it: zelk::pugixml.
#
# The rule-set reader walks documents of millions of attributes, and each of the library's
# accessors is a call into its shared object that cannot be inlined: a walk of a large set file
# through calls takes about as long as its parse, and under a third of that with the accessors
# inlined. So the library is built into our own code from Debian's source package of the version
# Debian installs (the package's original tarball, checked against the SHA-256 that Debian's signed
# source index gives for it), in the library's header-only form: each of our translation units
# that includes it gets the definitions it uses, inline. The tarball is fetched once into
# ZELK_DEPS_DIR, shared by every build folder. When it cannot be had (no network, a hash that does
# not match) the build falls back to the installed shared library, with a warning: everything
# works the same, the start-up load is slower.

option(ZELK_PUGIXML_FROM_SOURCE "Build pugixml into our code from Debian's source package" ON)
set(ZELK_DEPS_DIR "${CMAKE_SOURCE_DIR}/.deps" CACHE PATH "Where fetched sources are kept")

set(ZELK_PUGIXML_VERSION 1.13)
set(ZELK_PUGIXML_URL "http://deb.debian.org/debian/pool/main/p/pugixml/pugixml_${ZELK_PUGIXML_VERSION}.orig.tar.gz")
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
    # Into a file of this configure run's own, renamed once whole and checked: build folders
    # configured at the same time never see a part of it.
    string(RANDOM LENGTH 8 tag)
    set(part "${tarball}.${tag}.part")
    message(STATUS "Fetching ${ZELK_PUGIXML_URL}")
    file(DOWNLOAD "${ZELK_PUGIXML_URL}" "${part}" STATUS status TIMEOUT 120)
    list(GET status 0 code)
    if(NOT code EQUAL 0)
      list(GET status 1 reason)
      file(REMOVE "${part}")
      message(WARNING "pugixml's source could not be fetched (${reason}): using the installed shared library")
      return()
    endif()
    file(SHA256 "${part}" have)
    if(NOT have STREQUAL ZELK_PUGIXML_SHA256)
      file(REMOVE "${part}")
      message(WARNING "pugixml's source does not have the expected SHA-256 (${have}): "
                      "using the installed shared library")
      return()
    endif()
    file(RENAME "${part}" "${tarball}")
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

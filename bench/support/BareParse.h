// pugixml's bare parse of a file: the floor the module's readers are measured against.
#pragma once

#include <benchmark/benchmark.h>

#include <pugixml.hpp>

namespace benchsupport {

// Parses the file with pugixml's defaults and drops the document; false when it does not parse.
inline bool parseBare(const char* path)
{
    pugi::xml_document document;
    if (!document.load_file(path))
        return false;
    benchmark::DoNotOptimize(document.first_child());
    return true;
}

} // namespace benchsupport

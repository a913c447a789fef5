// A test that an item passes or not.
#pragma once

namespace UlmarGenerics {

template <typename T>
class IFilter {
public:
    virtual ~IFilter() = default;
    virtual bool matches(const T& item) = 0;
};

} // namespace UlmarGenerics

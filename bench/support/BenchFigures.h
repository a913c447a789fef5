// Small helpers the benchmark programs share for their figures.
#pragma once

#include <QByteArray>
#include <QFile>
#include <QList>

#include <unistd.h>

#include <algorithm>
#include <vector>

namespace benchsupport {

// The median of the values (0 for none): the figure quoted for a series of pairs.
inline double median(std::vector<double> values)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    const size_t mid = values.size() / 2;
    return values.size() % 2 ? values[mid] : (values[mid - 1] + values[mid]) / 2;
}

// The process's resident size now, in kilobytes (0 when it cannot be read).
inline long residentKilobytes()
{
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly))
        return 0;
    const QList<QByteArray> fields = statm.readAll().split(' ');
    return fields.size() > 1 ? fields.at(1).toLong() * (sysconf(_SC_PAGESIZE) / 1024) : 0;
}

} // namespace benchsupport

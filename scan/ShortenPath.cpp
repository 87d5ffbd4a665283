#include "scan/ShortenPath.h"

std::string ShortenPath(const std::string& source, size_t maximum)
{
    const size_t half = maximum / 2;
    if (source.size() <= maximum || half <= 1)
        return source;
    std::string shortened(maximum, '.');
    const size_t kept = half - 1;
    shortened.replace(0, kept, source, 0, kept);
    shortened.replace(maximum - half + 1, kept, source, source.size() - kept, kept);
    return shortened;
}

// What GDAL's ogrinfo prints about the exports, as the client tests look
// for it.

#ifndef CONV_TESTS_OGRINFO_H_
#define CONV_TESTS_OGRINFO_H_

#include <string>
#include <utility>
#include <vector>

namespace conv {

// "Extent: (minlon, minlat) - (maxlon, maxlat)\n", the line that ogrinfo
// writes for a layer of the points at lat_lon, in degrees.
std::string OgrExtent(const std::vector<std::pair<double, double>>& lat_lon);

// The lines that ogrinfo writes about the layer called name in info, its
// whole output; "" when there is none.
std::string OgrLayer(const std::string& info, const std::string& name);

}  // namespace conv

#endif  // CONV_TESTS_OGRINFO_H_

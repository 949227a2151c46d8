#include "config/config.h"

namespace rvl {

Config cfg;
Geom defGeom;

}  // namespace rvl

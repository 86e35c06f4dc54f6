#include "server/smarthome_api.hpp"

namespace orv {

void addSmartHomeRoutes(Routes&) {}

}  // namespace orv

// The application's compiled-in resources: icon and visual styles.
#pragma once

namespace corvand {

// Makes the resources reachable under ":/corvand/"; safe to call more than once.
void LoadResources();

}  // namespace corvand

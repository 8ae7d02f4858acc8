#include "resources.h"

#include <QtGlobal>

// The resources live in a static library, whose unreferenced objects the linker drops; this
// reference keeps them. It has to stand outside any namespace.
static void InitCorvandResources() {
  Q_INIT_RESOURCE(corvand);
}

namespace corvand {

void LoadResources() {
  static const bool loaded = [] {
    InitCorvandResources();
    return true;
  }();
  Q_UNUSED(loaded);
}

}  // namespace corvand

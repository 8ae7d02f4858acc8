// Built and run before the programs: refuses a build whose lookup site address the window
// would refuse at start, by asking the very function the window asks.
//
//   corvand-base-url-check ADDRESS          status 0 when the window takes ADDRESS, else 1
//   corvand-base-url-check --built ADDRESS  the same, and ADDRESS (as CMake holds it) must be
//                                           the text the programs were compiled with
#include "sites/site_settings.h"

#include <corvand/config.h>

#include <cstdio>
#include <cstring>

namespace {

int Refuse(const QByteArray& why) {
  std::fputs(("CORVAND_LOOKUP_BASE_URL: " + why + '\n').constData(), stderr);
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  const bool built = argc == 3 && std::strcmp(argv[1], "--built") == 0;
  if (argc != 2 && !built) {
    std::fputs("usage: corvand-base-url-check [--built] ADDRESS\n", stderr);
    return 2;
  }
  const char* address = argv[argc - 1];
  if (built && std::strcmp(address, corvand::config::kLookupBaseUrl) != 0) {
    return Refuse(
        QByteArray("\"") + address +
        "\" is not the text the programs were compiled with (a backslash does not survive)");
  }
  corvand::SiteSources sources;
  sources.buildDefault = QString::fromUtf8(address);
  const corvand::SiteChoice choice = corvand::ChooseSite(sources);
  if (choice.endpoint) return 0;
  return Refuse(choice.error.toUtf8());
}

#include "application.h"
#include "platform.h"

int main(int argc, char** argv) {
  // Messages and --help are bytes: LF stays LF on Windows too, and a standard stream the
  // window was started without is the null device rather than a descriptor something else
  // would take.
  corvand::platform::PrepareStandardStreams();
  return corvand::RunApplication(argc, argv);
}

#include "application.h"

int main(int argc, char** argv) {
  return corvand::RunApplication(argc, argv);
}

/*
 * Passes the command line to zv::startUp and returns its result.
 */
#include "app/gui/application.h"

int main(int argc, char** argv) {
  return zv::startUp(argc, argv);
}

#include <csignal>

#include "tidewrit/tidewrit.h"

int main(int argc, char** argv) {
  // A closed standard error must not end the run: the usage line's write
  // fails, unnoticed, and the exit status stays 1.
  static_cast<void>(std::signal(SIGPIPE, SIG_IGN));
  return tidewrit::runTidewrit(argc, argv);
}

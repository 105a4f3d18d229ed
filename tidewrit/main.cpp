#include "tidewrit/tidewrit.h"

int main(int argc, char** argv) { return tidewrit::runTidewrit(argc, argv); }

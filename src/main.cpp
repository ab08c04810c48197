// The process entry of mbfit: one run of the model in the current directory.
// Arguments are accepted and ignored; standard output is never written.
#include <iostream>

#include "model/run.h"

int main() { return model::run(".", std::cerr); }

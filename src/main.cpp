/*
 * Hands the command line to the application's run function.
 */
#include "app/run.hpp"

int main(int argc, char** argv) { qm::app::run(argc, argv); }

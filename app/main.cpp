/*
 * Hands the command line to app_main, whose result becomes the exit status.
 */
#include "app/main_loop.h"

int main(int argc, char** argv) { return app_main(argc, argv); }
